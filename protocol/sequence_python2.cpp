// 2.7's sequence-slice slot.
#include "protocol/helpers.h"

namespace tonesplit {

sequence_slice_function sequence_slice_of(PyTypeObject *type) {
  return type->tp_as_sequence != NULL ? type->tp_as_sequence->sq_slice : NULL;
}

}  // namespace tonesplit
