/* The host's interpreter interface: the names, types and layouts of a 64-bit
 * CPython 2.7, so that an extension module builds unchanged against either. */
#ifndef Py_PYTHON_H
#define Py_PYTHON_H

#include <assert.h>
#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "pyport.h"
#include "pymem.h"
#include "object.h"
#include "objimpl.h"

#include "intobject.h"
#include "boolobject.h"
#include "longobject.h"
#include "floatobject.h"
#include "stringobject.h"
#include "unicodeobject.h"
#include "tupleobject.h"
#include "listobject.h"
#include "dictobject.h"
#include "sliceobject.h"
#include "methodobject.h"
#include "moduleobject.h"
#include "funcobject.h"
#include "classobject.h"
#include "fileobject.h"
#include "pycapsule.h"
#include "traceback.h"
#include "descrobject.h"
#include "iterobject.h"
#include "code.h"
#include "weakrefobject.h"

#include "pyerrors.h"
#include "pystate.h"
#include "modsupport.h"
#include "pythonrun.h"
#include "ceval.h"
#include "intrcheck.h"
#include "sysmodule.h"
#include "import.h"
#include "abstract.h"
#include "warnings.h"

#endif /* !Py_PYTHON_H */
