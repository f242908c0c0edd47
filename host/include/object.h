/* Objects, types and reference counting, laid out as a 64-bit CPython 2.7. */
#ifndef Py_OBJECT_H
#define Py_OBJECT_H

#define PyObject_HEAD   \
  Py_ssize_t ob_refcnt; \
  struct _typeobject *ob_type;

#define PyObject_HEAD_INIT(type) 1, type,
#define PyVarObject_HEAD_INIT(type, size) PyObject_HEAD_INIT(type) size,

#define PyObject_VAR_HEAD \
  PyObject_HEAD           \
  Py_ssize_t ob_size; /* number of items in variable part */

typedef struct _object {
  PyObject_HEAD
} PyObject;

typedef struct {
  PyObject_VAR_HEAD
} PyVarObject;

#define Py_REFCNT(ob) (((PyObject *)(ob))->ob_refcnt)
#define Py_TYPE(ob) (((PyObject *)(ob))->ob_type)
/* Meaningful only for objects that begin with PyObject_VAR_HEAD; on others it would read their
   first own field. */
#define Py_SIZE(ob) (((PyVarObject *)(ob))->ob_size)

/* Slots that return an object give a new reference, or NULL with an exception set; most that
   return an int use -1 for failure. */
typedef PyObject *(*unaryfunc)(PyObject *);
typedef PyObject *(*binaryfunc)(PyObject *, PyObject *);
typedef PyObject *(*ternaryfunc)(PyObject *, PyObject *, PyObject *);
typedef int (*inquiry)(PyObject *);
typedef Py_ssize_t (*lenfunc)(PyObject *);
/* Takes the addresses of both operands so that it can replace them with a converted pair. It
   returns 0 when it did, 1 when it cannot convert them, and -1 on error. */
typedef int (*coercion)(PyObject **, PyObject **);
typedef PyObject *(*intargfunc)(PyObject *, int);
typedef PyObject *(*intintargfunc)(PyObject *, int, int);
typedef PyObject *(*ssizeargfunc)(PyObject *, Py_ssize_t);
typedef PyObject *(*ssizessizeargfunc)(PyObject *, Py_ssize_t, Py_ssize_t);
typedef int (*intobjargproc)(PyObject *, int, PyObject *);
typedef int (*intintobjargproc)(PyObject *, int, int, PyObject *);
typedef int (*ssizeobjargproc)(PyObject *, Py_ssize_t, PyObject *);
typedef int (*ssizessizeobjargproc)(PyObject *, Py_ssize_t, Py_ssize_t, PyObject *);
/* A NULL last argument asks for the item to be deleted, so one slot serves both assignment and
   deletion. */
typedef int (*objobjargproc)(PyObject *, PyObject *, PyObject *);
typedef int (*readbufferproc)(PyObject *, Py_ssize_t, void **);
typedef int (*writebufferproc)(PyObject *, Py_ssize_t, void **);
typedef int (*segcountproc)(PyObject *, Py_ssize_t *);
typedef int (*charbufferproc)(PyObject *, Py_ssize_t, char **);

typedef struct bufferinfo {
  void *buf;
  /* The exporter that owns the memory; the view holds a reference until it is released. */
  PyObject *obj;
  Py_ssize_t len;
  Py_ssize_t itemsize;
  int readonly;
  int ndim;
  char *format;
  Py_ssize_t *shape;
  Py_ssize_t *strides;
  Py_ssize_t *suboffsets;
  /* Room for a one-dimensional shape and stride. Because those pointers may aim into this very
     structure, a plain copy of it can still refer to the old one. */
  Py_ssize_t smalltable[2];
  void *internal;
} Py_buffer;

typedef int (*getbufferproc)(PyObject *, Py_buffer *, int);
typedef void (*releasebufferproc)(PyObject *, Py_buffer *);
typedef int (*objobjproc)(PyObject *, PyObject *);
/* A nonzero result stops the traversal and is passed back by the traverseproc. */
typedef int (*visitproc)(PyObject *, void *);
typedef int (*traverseproc)(PyObject *, visitproc, void *);

/* Slot order is part of the binary layout, and static tables are often filled by position, so a
   slot moved or inserted here would shift every later one. */
typedef struct {
  binaryfunc nb_add;
  binaryfunc nb_subtract;
  binaryfunc nb_multiply;
  binaryfunc nb_divide;
  binaryfunc nb_remainder;
  binaryfunc nb_divmod;
  ternaryfunc nb_power;
  unaryfunc nb_negative;
  unaryfunc nb_positive;
  unaryfunc nb_absolute;
  inquiry nb_nonzero;
  unaryfunc nb_invert;
  binaryfunc nb_lshift;
  binaryfunc nb_rshift;
  binaryfunc nb_and;
  binaryfunc nb_xor;
  binaryfunc nb_or;
  coercion nb_coerce;
  unaryfunc nb_int;
  unaryfunc nb_long;
  unaryfunc nb_float;
  unaryfunc nb_oct;
  unaryfunc nb_hex;
  binaryfunc nb_inplace_add;
  binaryfunc nb_inplace_subtract;
  binaryfunc nb_inplace_multiply;
  binaryfunc nb_inplace_divide;
  binaryfunc nb_inplace_remainder;
  ternaryfunc nb_inplace_power;
  binaryfunc nb_inplace_lshift;
  binaryfunc nb_inplace_rshift;
  binaryfunc nb_inplace_and;
  binaryfunc nb_inplace_xor;
  binaryfunc nb_inplace_or;
  binaryfunc nb_floor_divide;
  binaryfunc nb_true_divide;
  binaryfunc nb_inplace_floor_divide;
  binaryfunc nb_inplace_true_divide;
  /* Consulted only when the type has Py_TPFLAGS_HAVE_INDEX. */
  unaryfunc nb_index;
} PyNumberMethods;

typedef struct {
  lenfunc sq_length;
  binaryfunc sq_concat;
  ssizeargfunc sq_repeat;
  /* An IndexError from here is what ends iteration over a plain sequence. */
  ssizeargfunc sq_item;
  ssizessizeargfunc sq_slice;
  ssizeobjargproc sq_ass_item;
  ssizessizeobjargproc sq_ass_slice;
  objobjproc sq_contains;
  binaryfunc sq_inplace_concat;
  ssizeargfunc sq_inplace_repeat;
} PySequenceMethods;

typedef struct {
  lenfunc mp_length;
  binaryfunc mp_subscript;
  objobjargproc mp_ass_subscript;
} PyMappingMethods;

typedef struct {
  readbufferproc bf_getreadbuffer;
  writebufferproc bf_getwritebuffer;
  segcountproc bf_getsegcount;
  charbufferproc bf_getcharbuffer;
  /* This slot and the next are used only when tp_flags has Py_TPFLAGS_HAVE_NEWBUFFER. */
  getbufferproc bf_getbuffer;
  releasebufferproc bf_releasebuffer;
} PyBufferProcs;

typedef void (*freefunc)(void *);
typedef void (*destructor)(PyObject *);
typedef int (*printfunc)(PyObject *, FILE *, int);
typedef PyObject *(*getattrfunc)(PyObject *, char *);
typedef PyObject *(*getattrofunc)(PyObject *, PyObject *);
typedef int (*setattrfunc)(PyObject *, char *, PyObject *);
typedef int (*setattrofunc)(PyObject *, PyObject *, PyObject *);
typedef int (*cmpfunc)(PyObject *, PyObject *);
typedef PyObject *(*reprfunc)(PyObject *);
/* -1 is reserved for errors, so a hash that works out to -1 must be changed to another value. */
typedef long (*hashfunc)(PyObject *);
typedef PyObject *(*richcmpfunc)(PyObject *, PyObject *, int);
typedef PyObject *(*getiterfunc)(PyObject *);
typedef PyObject *(*iternextfunc)(PyObject *);
typedef PyObject *(*descrgetfunc)(PyObject *, PyObject *, PyObject *);
typedef int (*descrsetfunc)(PyObject *, PyObject *, PyObject *);
typedef int (*initproc)(PyObject *, PyObject *, PyObject *);
typedef PyObject *(*newfunc)(struct _typeobject *, PyObject *, PyObject *);
typedef PyObject *(*allocfunc)(struct _typeobject *, Py_ssize_t);

typedef struct _typeobject {
  PyObject_VAR_HEAD
  const char *tp_name; /* "module.name" for printing */
  /* An instance needs tp_basicsize plus its item count times tp_itemsize: with 24 and 4, three
     items take 36 bytes before rounding. */
  Py_ssize_t tp_basicsize, tp_itemsize;

  destructor tp_dealloc;
  printfunc tp_print;
  getattrfunc tp_getattr;
  setattrfunc tp_setattr;
  cmpfunc tp_compare;
  reprfunc tp_repr;

  PyNumberMethods *tp_as_number;
  PySequenceMethods *tp_as_sequence;
  PyMappingMethods *tp_as_mapping;

  hashfunc tp_hash;
  ternaryfunc tp_call;
  reprfunc tp_str;
  getattrofunc tp_getattro;
  setattrofunc tp_setattro;

  PyBufferProcs *tp_as_buffer;
  long tp_flags;
  const char *tp_doc;

  /* Reports the objects this one refers to, so that the collector can find cycles; used with
     Py_TPFLAGS_HAVE_GC. */
  traverseproc tp_traverse;
  inquiry tp_clear;
  richcmpfunc tp_richcompare;
  /* Byte offset of the weak reference list in an instance, or 0 when there is none. */
  Py_ssize_t tp_weaklistoffset;

  getiterfunc tp_iter;
  /* May return NULL with no exception set to mean that the items have run out. */
  iternextfunc tp_iternext;

  struct PyMethodDef *tp_methods;
  struct PyMemberDef *tp_members;
  struct PyGetSetDef *tp_getset;
  struct _typeobject *tp_base;
  /* After a direct change to this dictionary, call PyType_Modified, or cached lookups may go on
     returning the old attribute. */
  PyObject *tp_dict;
  descrgetfunc tp_descr_get;
  descrsetfunc tp_descr_set;
  /* 0 means no instance dictionary; a negative offset counts from the end of a variable-size
     object. */
  Py_ssize_t tp_dictoffset;
  initproc tp_init;
  allocfunc tp_alloc;
  newfunc tp_new;
  freefunc tp_free;
  inquiry tp_is_gc;
  PyObject *tp_bases;
  PyObject *tp_mro;
  PyObject *tp_cache;
  PyObject *tp_subclasses;
  PyObject *tp_weaklist;
  destructor tp_del;
  /* Valid only while Py_TPFLAGS_VALID_VERSION_TAG is set. */
  unsigned int tp_version_tag;
} PyTypeObject;

/* Type flags (tp_flags). */
#define Py_TPFLAGS_HAVE_GETCHARBUFFER (1L << 0)
#define Py_TPFLAGS_HAVE_SEQUENCE_IN (1L << 1)
/* Zero, so adding it to tp_flags changes nothing; Py_TPFLAGS_HAVE_GC is the bit that counts. */
#define Py_TPFLAGS_GC 0
#define Py_TPFLAGS_HAVE_INPLACEOPS (1L << 3)
/* Tells the number slots to expect operands of mixed types. It is not in the default set, so a
   type must add it itself. */
#define Py_TPFLAGS_CHECKTYPES (1L << 4)
#define Py_TPFLAGS_HAVE_RICHCOMPARE (1L << 5)
#define Py_TPFLAGS_HAVE_WEAKREFS (1L << 6)
#define Py_TPFLAGS_HAVE_ITER (1L << 7)
#define Py_TPFLAGS_HAVE_CLASS (1L << 8)
#define Py_TPFLAGS_HEAPTYPE (1L << 9)
#define Py_TPFLAGS_BASETYPE (1L << 10)
#define Py_TPFLAGS_READY (1L << 12)
#define Py_TPFLAGS_READYING (1L << 13)
#define Py_TPFLAGS_HAVE_GC (1L << 14)
#define Py_TPFLAGS_HAVE_STACKLESS_EXTENSION 0
#define Py_TPFLAGS_HAVE_INDEX (1L << 17)
#define Py_TPFLAGS_HAVE_VERSION_TAG (1L << 18)
#define Py_TPFLAGS_VALID_VERSION_TAG (1L << 19)
#define Py_TPFLAGS_IS_ABSTRACT (1L << 20)
#define Py_TPFLAGS_HAVE_NEWBUFFER (1L << 21)
/* These bits mark descendants of the common builtin types, so a check reads one flag instead of
   searching the base types. */
#define Py_TPFLAGS_INT_SUBCLASS (1L << 23)
#define Py_TPFLAGS_LONG_SUBCLASS (1L << 24)
#define Py_TPFLAGS_LIST_SUBCLASS (1L << 25)
#define Py_TPFLAGS_TUPLE_SUBCLASS (1L << 26)
#define Py_TPFLAGS_STRING_SUBCLASS (1L << 27)
#define Py_TPFLAGS_UNICODE_SUBCLASS (1L << 28)
#define Py_TPFLAGS_DICT_SUBCLASS (1L << 29)
#define Py_TPFLAGS_BASE_EXC_SUBCLASS (1L << 30)
/* Stays positive only where long is wider than 32 bits, as on 64-bit Unix systems. */
#define Py_TPFLAGS_TYPE_SUBCLASS (1L << 31)

/* Combines bits 0, 1, 3, 5 to 8 and 17, which gives 0x201EB. */
#define Py_TPFLAGS_DEFAULT_EXTERNAL                                                                        \
  (Py_TPFLAGS_HAVE_GETCHARBUFFER | Py_TPFLAGS_HAVE_SEQUENCE_IN | Py_TPFLAGS_HAVE_INPLACEOPS |              \
   Py_TPFLAGS_HAVE_RICHCOMPARE | Py_TPFLAGS_HAVE_WEAKREFS | Py_TPFLAGS_HAVE_ITER | Py_TPFLAGS_HAVE_CLASS | \
   Py_TPFLAGS_HAVE_STACKLESS_EXTENSION | Py_TPFLAGS_HAVE_INDEX | 0)
#define Py_TPFLAGS_DEFAULT_CORE (Py_TPFLAGS_DEFAULT_EXTERNAL | Py_TPFLAGS_HAVE_VERSION_TAG)
#define Py_TPFLAGS_DEFAULT Py_TPFLAGS_DEFAULT_EXTERNAL

/* With several bits in f, the result is true as soon as one of them is set. */
#define PyType_HasFeature(t, f) (((t)->tp_flags & (f)) != 0)
/* The flag is tested first because the offset counts only for types that announce it. */
#define PyType_SUPPORTS_WEAKREFS(t) (PyType_HasFeature(t, Py_TPFLAGS_HAVE_WEAKREFS) && ((t)->tp_weaklistoffset > 0))
/* Adds the offset in bytes, hence the char cast: an object at 1000 with offset 72 keeps its list
   pointer at 1072. Check PyType_SUPPORTS_WEAKREFS first. */
#define PyObject_GET_WEAKREFS_LISTPTR(o) ((PyObject **)(((char *)(o)) + Py_TYPE(o)->tp_weaklistoffset))
#define PyType_FastSubclass(t, f) PyType_HasFeature(t, f)

/* Rich comparison operators. */
#define Py_LT 0
#define Py_LE 1
#define Py_EQ 2
#define Py_NE 3
#define Py_GT 4
#define Py_GE 5

#define Py_PRINT_RAW 1 /* print str(x), not repr(x) */

PyAPI_DATA(PyTypeObject) PyType_Type;
PyAPI_DATA(PyTypeObject) PyBaseObject_Type;
PyAPI_DATA(PyTypeObject) PySuper_Type;

#define PyType_Check(op) PyType_FastSubclass(Py_TYPE(op), Py_TPFLAGS_TYPE_SUBCLASS)
#define PyType_CheckExact(op) (Py_TYPE(op) == &PyType_Type)

PyAPI_FUNC(int) PyType_IsSubtype(PyTypeObject *, PyTypeObject *);
/* An exact match avoids the function call. The argument ob may be evaluated twice, so it must have
   no side effects. */
#define PyObject_TypeCheck(ob, tp) (Py_TYPE(ob) == (tp) || PyType_IsSubtype(Py_TYPE(ob), (tp)))
PyAPI_FUNC(int) PyType_Ready(PyTypeObject *);
PyAPI_FUNC(PyObject *) PyType_GenericAlloc(PyTypeObject *, Py_ssize_t);
PyAPI_FUNC(PyObject *) PyType_GenericNew(PyTypeObject *, PyObject *, PyObject *);
/* Searches the type and its bases in method resolution order. The result is borrowed, and a miss
   gives NULL without an exception. */
PyAPI_FUNC(PyObject *) _PyType_Lookup(PyTypeObject *, PyObject *);
PyAPI_FUNC(unsigned int) PyType_ClearCache(void);
PyAPI_FUNC(void) PyType_Modified(PyTypeObject *);

/* Generic object protocol. */
PyAPI_FUNC(int) PyObject_Print(PyObject *, FILE *, int);
PyAPI_FUNC(PyObject *) PyObject_Repr(PyObject *);
PyAPI_FUNC(PyObject *) PyObject_Str(PyObject *);
PyAPI_FUNC(PyObject *) PyObject_Unicode(PyObject *);
PyAPI_FUNC(int) PyObject_Compare(PyObject *, PyObject *);
PyAPI_FUNC(PyObject *) PyObject_RichCompare(PyObject *, PyObject *, int);
/* Treats an object as equal to itself without calling its comparison, and returns -1 on error. */
PyAPI_FUNC(int) PyObject_RichCompareBool(PyObject *, PyObject *, int);
PyAPI_FUNC(PyObject *) PyObject_GetAttrString(PyObject *, const char *);
PyAPI_FUNC(int) PyObject_SetAttrString(PyObject *, const char *, PyObject *);
/* Deletion is a set with a NULL value, so both reach the same slot. */
#define PyObject_DelAttrString(O, A) PyObject_SetAttrString((O), (A), NULL)
#define PyObject_DelAttr(O, A) PyObject_SetAttr((O), (A), NULL)
PyAPI_FUNC(int) PyObject_HasAttrString(PyObject *, const char *);
PyAPI_FUNC(PyObject *) PyObject_GetAttr(PyObject *, PyObject *);
PyAPI_FUNC(int) PyObject_SetAttr(PyObject *, PyObject *, PyObject *);
PyAPI_FUNC(int) PyObject_HasAttr(PyObject *, PyObject *);
PyAPI_FUNC(PyObject **) _PyObject_GetDictPtr(PyObject *);
PyAPI_FUNC(PyObject *) PyObject_SelfIter(PyObject *);
PyAPI_FUNC(PyObject *) PyObject_GenericGetAttr(PyObject *, PyObject *);
PyAPI_FUNC(int) PyObject_GenericSetAttr(PyObject *, PyObject *, PyObject *);
PyAPI_FUNC(long) PyObject_Hash(PyObject *);
PyAPI_FUNC(long) PyObject_HashNotImplemented(PyObject *);
PyAPI_FUNC(long) _Py_HashPointer(void *);
PyAPI_FUNC(long) _Py_HashDouble(double);
/* Returns -1 on error, which a bare if would take for true. */
PyAPI_FUNC(int) PyObject_IsTrue(PyObject *);
PyAPI_FUNC(int) PyObject_Not(PyObject *);
PyAPI_FUNC(int) PyCallable_Check(PyObject *);
PyAPI_FUNC(PyObject *) PyObject_Dir(PyObject *);
/* Returns nonzero when the object is already being printed, which stops endless recursion in
   containers that hold themselves. Call Py_ReprLeave only after a result of 0. */
PyAPI_FUNC(int) Py_ReprEnter(PyObject *);
PyAPI_FUNC(void) Py_ReprLeave(PyObject *);

/* Reference counting. The host counts every reference taken or dropped, as
 * the interpreter's reference-debugging build does, so that tests can show an
 * operation leaves nothing behind. */
PyAPI_DATA(Py_ssize_t) _Py_RefTotal;
PyAPI_FUNC(void) _Py_NewReference(PyObject *);
PyAPI_FUNC(void) _Py_Dealloc(PyObject *);

/* A single expression, so it can be used inside a larger one, as Py_RETURN_NONE does. */
#define Py_INCREF(op) ((void)(_Py_RefTotal++, ((PyObject *)(op))->ob_refcnt++))
/* The temporary makes op evaluated just once. Reaching zero can run destructors and other code, so
   the caller must not rely on the object afterwards. */
#define Py_DECREF(op)                                                    \
  do {                                                                   \
    PyObject *_py_decref_tmp = (PyObject *)(op);                         \
    _Py_RefTotal--;                                                      \
    if (--(_py_decref_tmp)->ob_refcnt == 0) _Py_Dealloc(_py_decref_tmp); \
  } while (0)
#define Py_XINCREF(op)                                       \
  do {                                                       \
    PyObject *_py_xincref_tmp = (PyObject *)(op);            \
    if (_py_xincref_tmp != NULL) Py_INCREF(_py_xincref_tmp); \
  } while (0)
#define Py_XDECREF(op)                                       \
  do {                                                       \
    PyObject *_py_xdecref_tmp = (PyObject *)(op);            \
    if (_py_xdecref_tmp != NULL) Py_DECREF(_py_xdecref_tmp); \
  } while (0)
/* Empties the variable before dropping the reference, because a destructor may come back and look
   at it; in the other order it would find a dying object. Since op is evaluated several times and
   assigned to, it must be a plain variable or field. */
#define Py_CLEAR(op)                        \
  do {                                      \
    if (op) {                               \
      PyObject *_py_tmp = (PyObject *)(op); \
      (op) = NULL;                          \
      Py_DECREF(_py_tmp);                   \
    }                                       \
  } while (0)

/* Function forms for callers that cannot use the macros; both accept NULL. */
PyAPI_FUNC(void) Py_IncRef(PyObject *);
PyAPI_FUNC(void) Py_DecRef(PyObject *);

/* None, NotImplemented and Ellipsis. */
PyAPI_DATA(PyObject) _Py_NoneStruct;
#define Py_None (&_Py_NoneStruct)
/* None is counted like other objects, so the caller gets a reference of its own. The comma
   expression keeps this one statement, usable after an if without braces. */
#define Py_RETURN_NONE return Py_INCREF(Py_None), Py_None

PyAPI_DATA(PyObject) _Py_NotImplementedStruct;
#define Py_NotImplemented (&_Py_NotImplementedStruct)

PyAPI_DATA(PyObject) _Py_EllipsisObject;
#define Py_Ellipsis (&_Py_EllipsisObject)

#endif /* !Py_OBJECT_H */
