// 3.x has no sequence-slice slot: a slice is a subscript there.
#include "protocol/helpers.h"

namespace tonesplit {

sequence_slice_function sequence_slice_of(PyTypeObject *) { return NULL; }

}  // namespace tonesplit
