// Recording stand-in for numpy.
#include "recording.h"

namespace {

const standin::Function functions[] = {{"hstack", nullptr}};
// make_module deduces the array's length, and C++ allows no empty array, hence one entry.
const std::pair<const char*, long> constants[] = {{"_standin", 1}};

}  // namespace

PyMODINIT_FUNC initnumpy(void) { standin::make_module("numpy", functions, constants); }
