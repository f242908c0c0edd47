/* The address space left under a limit (ulimit -v, RLIMIT_AS). Every thread
 * counts against it with its stack and its malloc arena, so a limit is what
 * makes a thread fail to start, and a thread that cannot start ends the
 * process inside OpenCV's thread pool and hangs the window toolkit. */
#include "cv2.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

bool cv2_address_space_limited(void) {
  struct rlimit limit;
  return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

long long cv2_address_space_left(long long *limit_bytes) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  /* The first field of statm is the whole mapped size, in pages. */
  unsigned long long pages = 0;
  FILE *statm = fopen("/proc/self/statm", "r");
  bool read = statm != NULL && fscanf(statm, "%llu", &pages) == 1;
  if (statm != NULL) fclose(statm);
  if (!read) return -1;
  long long used = (long long)pages * sysconf(_SC_PAGESIZE);
  *limit_bytes = (long long)limit.rlim_cur;
  return used < *limit_bytes ? *limit_bytes - used : 0;
}
