// Placeholder until the threshold pipeline lands.
#include "pipeline/pipeline.h"

namespace tonesplit {

int run_threshold_pipeline(void) { return 0; }

}  // namespace tonesplit
