// The threshold pipeline: the module body, script lines 20 to 28.
#ifndef TONESPLIT_PIPELINE_PIPELINE_H
#define TONESPLIT_PIPELINE_PIPELINE_H

namespace tonesplit {

// Runs while the module is imported, as the script's body runs. 0, or -1
// with the exception set and the failing statement's line recorded.
int run_threshold_pipeline(void);

}  // namespace tonesplit

#endif  // TONESPLIT_PIPELINE_PIPELINE_H
