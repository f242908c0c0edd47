// type and object: PyType_Ready with slot inheritance and the MRO, classes
// made by calling type(name, bases, dict), attribute lookup through the MRO,
// super, and the start-up readying of every built-in type.
#include "Python.h"
#include "frameobject.h"
#include "structmember.h"
#include "internal/compare.h"
#include "internal/runtime.h"
#include "internal/typecache.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

// A class made by type(): the type object followed by the method structs it
// points into, and the name that tp_name shows.
typedef struct {
  // Has to stay first: the code casts between PyTypeObject * and PyHeapTypeObject *, which holds
  // only while both start at the same address. The cast is meaningful just for types flagged
  // Py_TPFLAGS_HEAPTYPE; a static type ends where this field ends.
  PyTypeObject ht_type;
  // type_new aims tp_as_number, tp_as_mapping, tp_as_sequence and tp_as_buffer at these embedded
  // structs. Each class made by type() thus has slots of its own, and update_one_slot can write
  // them without changing a base.
  PyNumberMethods as_number;
  PyMappingMethods as_mapping;
  PySequenceMethods as_sequence;
  PyBufferProcs as_buffer;
  // An owned string. tp_name points into its character buffer, so the two must be replaced
  // together, as type_set_name does.
  PyObject *ht_name;
  PyObject *ht_slots;
} PyHeapTypeObject;

// The bits that mark a type as derived from one of the core built-ins. inherit_special passes them
// down, so a test such as PyDict_Check stays a single flag test for subclasses too.
#define SUBCLASS_FLAGS                                                                                         \
  (Py_TPFLAGS_INT_SUBCLASS | Py_TPFLAGS_LONG_SUBCLASS | Py_TPFLAGS_LIST_SUBCLASS | Py_TPFLAGS_TUPLE_SUBCLASS | \
   Py_TPFLAGS_STRING_SUBCLASS | Py_TPFLAGS_UNICODE_SUBCLASS | Py_TPFLAGS_DICT_SUBCLASS |                       \
   Py_TPFLAGS_BASE_EXC_SUBCLASS | Py_TPFLAGS_TYPE_SUBCLASS)

static int object_init(PyObject *self, PyObject *args, PyObject *kwds);
// object_init and object_new compare a type's slots with each other's address to learn which of
// the two a class overrides, hence the declarations ahead of both.
static PyObject *object_new(PyTypeObject *type, PyObject *args, PyObject *kwds);
static void subtype_dealloc(PyObject *self);

/* ---- Subtypes and lookup ---------------------------------------------- */

int PyType_IsSubtype(PyTypeObject *a, PyTypeObject *b) {
  // With an MRO present the answer is membership in that tuple, which also covers multiple
  // inheritance; the tp_base chain followed below sees a single line of ancestors.
  PyObject *mro = a->tp_mro;
  if (mro != NULL) {
    Py_ssize_t n = PyTuple_GET_SIZE(mro);
    for (Py_ssize_t i = 0; i < n; i++) {
      if (PyTuple_GET_ITEM(mro, i) == (PyObject *)b) return 1;
    }
    return 0;
  }
  // Not ready yet: the tp_base chain.
  for (; a != NULL; a = a->tp_base) {
    if (a == b) return 1;
  }
  // The chain of a type that is not ready may end before object, because PyType_Ready is what
  // fills in a missing tp_base. Every type still counts as a subtype of object.
  return b == &PyBaseObject_Type;
}

/* ---- Attribute cache ---------------------------------------------------- */

// What _PyType_Lookup found (or that it found nothing) for a type and a name,
// as 2.7's method cache keeps it: most attribute fetches and special-method
// calls ask the same few questions again. An entry names its type by version
// tag, given once per type and never reused, so a freed type's entries match
// nothing; and its name by text, so a freed name's address does not matter.
// The value is borrowed from a watched dict (host/internal/typecache.h): it
// lives as long as the epoch does.
uint64_t pyhost_type_cache_epoch = 1;
uint64_t pyhost_interned_deaths;

namespace {

// 12 bits give 4096 entries. The count has to be a power of two, since cache_index reduces its
// hash with a mask.
const int cache_size_bits = 12;
const size_t cache_name_max = 40;  // longer names are looked up every time

struct CacheEntry {
  // An entry counts only while this equals pyhost_type_cache_epoch. That counter starts at 1, so
  // the zero-filled entries of a fresh table match nothing.
  uint64_t epoch;
  unsigned int version;
  // Compared before the text, which is stored without a terminator; without it a short name would
  // match the start of a longer one.
  unsigned int length;
  // NULL is a real answer here: the name was looked for and is in no dict of the MRO. Whether an
  // entry is valid must be read from epoch and version, not from this field.
  PyObject *value;
  // The interned name the entry was last matched with, and the count of
  // interned deaths then: while none has died since, that pointer can
  // only be the same string, and the text need not be compared.
  PyObject *name;
  uint64_t deaths;
  char text[cache_name_max];
};

CacheEntry type_cache[1 << cache_size_bits];
// Tag 0 means that a type has none yet, so numbering starts at 1. When the counter wraps round to
// 0 the tags are used up, and lookup_and_cache stops giving them out.
unsigned int next_version_tag = 1;

// Multiplying the tag spreads neighbouring types over the table before the name's hash is mixed
// in. Two pairs may share an index; the later one then overwrites the earlier, which costs a new
// walk but no wrong answer, as the entry's own fields are compared.
size_t cache_index(unsigned int version, long hash) {
  return ((size_t)version * 0x9E3779B1u ^ (size_t)hash) & ((1u << cache_size_bits) - 1);
}

// Returns a borrowed reference from the first dict along the MRO that has the name, or NULL
// without setting an exception. The caller must take a reference before running code that could
// change that dict.
PyObject *lookup_along_mro(PyTypeObject *type, PyObject *name, bool watch) {
  PyObject *mro = type->tp_mro;
  Py_ssize_t n = PyTuple_GET_SIZE(mro);
  for (Py_ssize_t i = 0; i < n; i++) {
    PyObject *base = PyTuple_GET_ITEM(mro, i);
    PyObject *dict;
    // Classic classes can stand in an MRO next to types, and they keep their attributes in
    // cl_dict.
    if (PyClass_Check(base))
      dict = ((PyClassObject *)base)->cl_dict;
    else
      dict = ((PyTypeObject *)base)->tp_dict;
    if (dict == NULL) continue;
    // Dicts that lack the name are watched as well: a later store into one of them would come
    // earlier in the MRO than the cached value, or would make a cached NULL untrue.
    if (watch) pyhost_watch_dict(dict);
    PyObject *res = PyDict_GetItem(dict, name);
    if (res != NULL) return res;
  }
  return NULL;
}

}  // namespace

// Everything but a hit by address: the text compared, or the MRO walked and
// the entry filled.
static PyObject *__attribute__((noinline)) lookup_and_cache(PyTypeObject *type, PyObject *name) {
  // Without an MRO there is nothing to walk, and lookup_along_mro would take the size of a NULL
  // tuple.
  if (type->tp_mro == NULL) return NULL;
  // A str subclass may bring its own hash and equality, so comparing bytes could not stand in for
  // the dict lookup. Longer names would not fit in the entry's text. Both are looked up unwatched
  // and uncached.
  if (!PyString_CheckExact(name) || PyString_GET_SIZE(name) > (Py_ssize_t)cache_name_max)
    return lookup_along_mro(type, name, false);
  // A hash of -1 means not computed yet. PyObject_Hash stores the result in the string, so the
  // next _PyType_Lookup with this object computes the same index straight from ob_shash.
  long hash = ((PyStringObject *)name)->ob_shash;
  if (hash == -1) hash = PyObject_Hash(name);
  if (type->tp_version_tag == 0) {
    // Once every tag has been given, types still without one go uncached.
    if (next_version_tag == 0) return lookup_along_mro(type, name, false);
    type->tp_version_tag = next_version_tag++;
  }
  CacheEntry *entry = &type_cache[cache_index(type->tp_version_tag, hash)];
  // Only an interned name may be remembered by address, because the death count covers interned
  // strings alone. Another string could be freed and its address reused with no sign of it here.
  bool interned = PyString_CHECK_INTERNED(name) != SSTATE_NOT_INTERNED;
  unsigned int length = (unsigned int)PyString_GET_SIZE(name);
  // The same text under a different string object, or after some interned string died. The answer
  // still holds, so only the address and the death count are refreshed for the next quick match.
  if (entry->epoch == pyhost_type_cache_epoch && entry->version == type->tp_version_tag && entry->length == length &&
      memcmp(entry->text, PyString_AS_STRING(name), length) == 0) {
    entry->name = interned ? name : NULL;
    entry->deaths = pyhost_interned_deaths;
    return entry->value;
  }
  // The walk comes with watch set, because its result is about to be kept. NULL is stored like any
  // other result, so repeated questions for an absent special method are cheap as well.
  PyObject *res = lookup_along_mro(type, name, true);
  entry->epoch = pyhost_type_cache_epoch;
  entry->version = type->tp_version_tag;
  entry->length = length;
  memcpy(entry->text, PyString_AS_STRING(name), length);
  entry->name = interned ? name : NULL;
  entry->deaths = pyhost_interned_deaths;
  entry->value = res;
  return res;
}

// Returns a borrowed reference, or NULL with no exception when the name is not found. Callers that
// need an AttributeError raise it themselves. The test by address needs no string comparison;
// whatever fails it goes to lookup_and_cache.
PyObject *_PyType_Lookup(PyTypeObject *type, PyObject *name) {
  // The common case first: an interned name met with this type before.
  unsigned int version = type->tp_version_tag;
  // Version 0 has to be excluded: such a type has had no entry filled for it. The exact string
  // check comes before the cast that reads ob_shash.
  if (version != 0 && PyString_CheckExact(name)) {
    CacheEntry *entry = &type_cache[cache_index(version, ((PyStringObject *)name)->ob_shash)];
    if (entry->name == name && entry->version == version && entry->epoch == pyhost_type_cache_epoch &&
        entry->deaths == pyhost_interned_deaths)
      return entry->value;
  }
  return lookup_and_cache(type, name);
}

// The epoch is shared by all types, so one increment retires every cached entry, those of
// subclasses included. The argument is not needed for that.
void PyType_Modified(PyTypeObject *type) { pyhost_type_cache_epoch++; }

unsigned int PyType_ClearCache(void) {
  pyhost_type_cache_epoch++;
  // The last tag given out: after tags 1 to 5 the counter stands at 6 and this returns 5. Once the
  // counter has wrapped to 0, the subtraction gives the largest unsigned value, which was indeed
  // the last tag.
  return next_version_tag - 1;
}

/* ---- Allocation ------------------------------------------------------- */

PyObject *PyType_GenericAlloc(PyTypeObject *type, Py_ssize_t nitems) {
  // One item more than asked for: room for a sentinel, as 2.7 allocates.
  const size_t size = _PyObject_VAR_SIZE(type, nitems + 1);
  PyObject *obj = (PyObject *)PyObject_MALLOC(size);
  if (obj == NULL) return PyErr_NoMemory();
  // Pointer fields of a new object start as NULL. super_init releases its old fields on a first
  // call too, and type_new's error path can drop a half-built type, both because of this.
  memset(obj, '\0', size);
  // An instance keeps its class alive. The matching release is the last step of subtype_dealloc.
  if (type->tp_flags & Py_TPFLAGS_HEAPTYPE) Py_INCREF(type);
  // Types with items also need their item count recorded in ob_size; the extra sentinel item is
  // not counted in nitems.
  if (type->tp_itemsize == 0)
    PyObject_INIT(obj, type);
  else
    (void)PyObject_INIT_VAR((PyVarObject *)obj, type, nitems);
  return obj;
}

// The arguments are left for tp_init to read. PySuper_Type pairs this with super_init in that way.
PyObject *PyType_GenericNew(PyTypeObject *type, PyObject *args, PyObject *kwds) { return type->tp_alloc(type, 0); }

/* ---- Method resolution order ------------------------------------------ */

static std::string type_names(const std::vector<PyObject *> &types) {
  std::string names;
  for (PyObject *t : types) {
    if (!names.empty()) names += ", ";
    names += PyType_Check(t) ? ((PyTypeObject *)t)->tp_name : "?";
  }
  return names;
}

// C3 linearisation of the type and its bases; the single-base chain is the
// common case and comes out of the same merge.
static PyObject *mro_implementation(PyTypeObject *type) {
  PyObject *bases = type->tp_bases;
  Py_ssize_t n = PyTuple_GET_SIZE(bases);
  std::vector<std::vector<PyObject *>> seqs;
  // These vectors hold borrowed pointers; references are taken when the result tuple is filled.
  std::vector<PyObject *> result{(PyObject *)type};
  std::vector<PyObject *> direct;

  for (Py_ssize_t i = 0; i < n; i++) {
    PyObject *base = PyTuple_GET_ITEM(bases, i);
    // Tested up front so that a repeated base gets its own message instead of the general one
    // about an inconsistent order.
    if (std::find(direct.begin(), direct.end(), base) != direct.end()) {
      PyErr_Format(PyExc_TypeError, "duplicate base class %s",
                   PyType_Check(base) ? ((PyTypeObject *)base)->tp_name : "?");
      return NULL;
    }
    direct.push_back(base);
    if (PyType_Check(base)) {
      PyTypeObject *b = (PyTypeObject *)base;
      // A base that is not ready has no MRO to merge, so it is readied on demand.
      if (b->tp_mro == NULL && PyType_Ready(b) < 0) return NULL;
      PyObject *bmro = b->tp_mro;
      seqs.emplace_back(&PyTuple_GET_ITEM(bmro, 0), &PyTuple_GET_ITEM(bmro, 0) + PyTuple_GET_SIZE(bmro));
    } else {
      // A classic class has no tp_mro and enters the merge as a sequence holding just itself.
      seqs.push_back({base});
    }
  }
  // The direct bases in the order written go in as the last sequence, which keeps that order in
  // the result.
  seqs.push_back(direct);

  for (;;) {
    PyObject *candidate = NULL;
    bool remaining = false;
    for (const auto &s : seqs) {
      if (s.empty()) continue;
      remaining = true;
      PyObject *head = s.front();
      // A head that stands later in some sequence must not be taken yet, or it would come before a
      // type that sequence puts ahead of it. The first sequence whose head passes wins, which
      // favours bases written further left.
      bool in_tail = std::any_of(seqs.begin(), seqs.end(), [head](const std::vector<PyObject *> &t) {
        return t.size() > 1 && std::find(t.begin() + 1, t.end(), head) != t.end();
      });
      if (!in_tail) {
        candidate = head;
        break;
      }
    }
    if (!remaining) break;
    // Sequences remain but every head is blocked. Bases (object, A) do this: object is in the tail
    // of [A, object], and A is in the tail of the direct list [object, A].
    if (candidate == NULL) {
      std::vector<PyObject *> heads;
      for (const auto &s : seqs)
        if (!s.empty() && std::find(heads.begin(), heads.end(), s.front()) == heads.end()) heads.push_back(s.front());
      PyErr_Format(PyExc_TypeError, "Cannot create a consistent method resolution\norder (MRO) for bases %s",
                   type_names(heads).c_str());
      return NULL;
    }
    result.push_back(candidate);
    // The chosen type is removed from every sequence it heads. It is in no tail, so it cannot turn
    // up a second time.
    for (auto &s : seqs)
      if (!s.empty() && s.front() == candidate) s.erase(s.begin());
  }

  PyObject *mro = PyTuple_New((Py_ssize_t)result.size());
  if (mro == NULL) return NULL;
  for (size_t i = 0; i < result.size(); i++) {
    Py_INCREF(result[i]);
    PyTuple_SET_ITEM(mro, (Py_ssize_t)i, result[i]);
  }
  return mro;
}

// Installs a newly computed MRO. On failure tp_mro is left as it was and the exception is set.
static int mro_internal(PyTypeObject *type) {
  PyObject *mro = mro_implementation(type);
  if (mro == NULL) return -1;
  // Without a collector a heap type must not own itself through its MRO:
  // the first entry is borrowed, and type_dealloc takes it back out.
  if (type->tp_flags & Py_TPFLAGS_HEAPTYPE) Py_DECREF(type);
  Py_XDECREF(type->tp_mro);
  type->tp_mro = mro;
  // The order of lookup has changed, so answers cached under the old MRO must go.
  PyType_Modified(type);
  return 0;
}

/* ---- PyType_Ready ----------------------------------------------------- */

// dict[name] = descr, taking over the new reference; -1 when descr is NULL
// (its maker failed) or the store fails.
static int add_descr(PyObject *dict, const char *name, PyObject *descr) {
  // Lets callers pass a descriptor maker's result straight in, with one check for both ways to
  // fail.
  if (descr == NULL) return -1;
  int status = PyDict_SetItemString(dict, name, descr);
  Py_DECREF(descr);
  return status < 0 ? -1 : 0;
}

static int add_methods(PyTypeObject *type, PyMethodDef *meth) {
  PyObject *dict = type->tp_dict;
  for (; meth->ml_name != NULL; meth++) {
    PyObject *descr;
    // A name already in the dict keeps its value. METH_COEXIST is the exception and makes the
    // table's method replace it.
    if (PyDict_GetItemString(dict, meth->ml_name) != NULL && !(meth->ml_flags & METH_COEXIST)) continue;
    if (meth->ml_flags & METH_CLASS) {
      if (meth->ml_flags & METH_STATIC) {
        PyErr_SetString(PyExc_ValueError, "method cannot be both class and static");
        return -1;
      }
      descr = PyDescr_NewClassMethod(type, meth);
    } else if (meth->ml_flags & METH_STATIC) {
      // The static method object holds its own reference to the C function, so the local one is
      // released whether or not the wrapper could be made.
      PyObject *cfunc = PyCFunction_New(meth, NULL);
      if (cfunc == NULL) return -1;
      descr = PyStaticMethod_New(cfunc);
      Py_DECREF(cfunc);
    } else {
      descr = PyDescr_NewMethod(type, meth);
    }
    if (add_descr(dict, meth->ml_name, descr) < 0) return -1;
  }
  return 0;
}

// The descriptors of a NULL-named table of members or getsets; a name the
// type's dict already has keeps its value.
template <typename Def>
static int add_named_descrs(PyTypeObject *type, Def *def, PyObject *(*make)(PyTypeObject *, Def *)) {
  // make binds each definition to the type. PyMemberDef and PyGetSetDef both end with an entry
  // whose name is NULL, and so one loop serves both tables.
  PyObject *dict = type->tp_dict;
  for (; def->name != NULL; def++) {
    if (PyDict_GetItemString(dict, def->name) != NULL) continue;
    if (add_descr(dict, def->name, make(type, def)) < 0) return -1;
  }
  return 0;
}

static int add_members(PyTypeObject *type, PyMemberDef *memb) {
  return add_named_descrs(type, memb, PyDescr_NewMember);
}

static int add_getset(PyTypeObject *type, PyGetSetDef *gsp) { return add_named_descrs(type, gsp, PyDescr_NewGetSet); }

// Copies what depends on the instance layout, and does so from tp_base alone, as the instance is
// laid out as an extension of that one base. inherit_slots handles the behaviour slots along the
// whole MRO.
static void inherit_special(PyTypeObject *type, PyTypeObject *base) {
  // A static type inherits object's tp_new only by asking for it; a static
  // type with a NULL tp_new under object cannot be instantiated.
  if (PyType_HasFeature(type, Py_TPFLAGS_HAVE_CLASS) && PyType_HasFeature(base, Py_TPFLAGS_HAVE_CLASS)) {
    if (base != &PyBaseObject_Type || (type->tp_flags & Py_TPFLAGS_HEAPTYPE)) {
      if (type->tp_new == NULL) type->tp_new = base->tp_new;
    }
  }
  // Zero means that the type did not state a size. type_new fills in basicsize before
  // PyType_Ready, so this matters for types that leave it out.
  if (type->tp_basicsize == 0) type->tp_basicsize = base->tp_basicsize;
  if (type->tp_itemsize == 0) type->tp_itemsize = base->tp_itemsize;
  // Fields guarded by a feature flag are read only when both types carry the flag, because a type
  // without it need not have the field.
  if (type->tp_flags & base->tp_flags & Py_TPFLAGS_HAVE_WEAKREFS) {
    if (type->tp_weaklistoffset == 0) type->tp_weaklistoffset = base->tp_weaklistoffset;
  }
  if (type->tp_flags & base->tp_flags & Py_TPFLAGS_HAVE_CLASS) {
    if (type->tp_dictoffset == 0) type->tp_dictoffset = base->tp_dictoffset;
  }
  type->tp_flags |= base->tp_flags & SUBCLASS_FLAGS;
}

// A slot is copied from a base in the MRO only where that base defines it
// afresh rather than inheriting it from its own base.
#define SLOTDEFINED(SLOT) (base->SLOT != 0 && (basebase == NULL || base->SLOT != basebase->SLOT))
// Relies on locals named type, base and basebase. With MRO (D, B, C, object), where C alone
// redefines tp_repr, B's slot equals object's and is passed over, so D gets C's. A plain copy from
// the first base with a non-NULL slot would have taken object's through B.
#define COPYSLOT(SLOT) \
  if (!type->SLOT && SLOTDEFINED(SLOT)) type->SLOT = base->SLOT

#define COPYNUM(SLOT) COPYSLOT(tp_as_number->SLOT)
#define COPYSEQ(SLOT) COPYSLOT(tp_as_sequence->SLOT)
#define COPYMAP(SLOT) COPYSLOT(tp_as_mapping->SLOT)
#define COPYBUF(SLOT) COPYSLOT(tp_as_buffer->SLOT)

// PyType_Ready calls this for each type in the MRO after the first, nearest first. A slot filled
// by one call is left alone by the later ones, so the nearest definition wins.
static void inherit_slots(PyTypeObject *type, PyTypeObject *base) {
  PyTypeObject *basebase;

  // Runs only if the type has a method struct of its own. One that has none is given its base's
  // whole struct at the end of PyType_Ready.
  if (type->tp_as_number != NULL && base->tp_as_number != NULL) {
    basebase = base->tp_base;
    // The macros read basebase->tp_as_number->SLOT, so a grandparent without the struct has to
    // count as no grandparent, or a NULL pointer would be followed.
    if (basebase != NULL && basebase->tp_as_number == NULL) basebase = NULL;
    COPYNUM(nb_add);
    COPYNUM(nb_subtract);
    COPYNUM(nb_multiply);
    COPYNUM(nb_divide);
    COPYNUM(nb_remainder);
    COPYNUM(nb_divmod);
    COPYNUM(nb_power);
    COPYNUM(nb_negative);
    COPYNUM(nb_positive);
    COPYNUM(nb_absolute);
    COPYNUM(nb_nonzero);
    COPYNUM(nb_invert);
    COPYNUM(nb_lshift);
    COPYNUM(nb_rshift);
    COPYNUM(nb_and);
    COPYNUM(nb_xor);
    COPYNUM(nb_or);
    COPYNUM(nb_coerce);
    COPYNUM(nb_int);
    COPYNUM(nb_long);
    COPYNUM(nb_float);
    COPYNUM(nb_oct);
    COPYNUM(nb_hex);
    COPYNUM(nb_inplace_add);
    COPYNUM(nb_inplace_subtract);
    COPYNUM(nb_inplace_multiply);
    COPYNUM(nb_inplace_divide);
    COPYNUM(nb_inplace_remainder);
    COPYNUM(nb_inplace_power);
    COPYNUM(nb_inplace_lshift);
    COPYNUM(nb_inplace_rshift);
    COPYNUM(nb_inplace_and);
    COPYNUM(nb_inplace_xor);
    COPYNUM(nb_inplace_or);
    COPYNUM(nb_floor_divide);
    COPYNUM(nb_true_divide);
    COPYNUM(nb_inplace_floor_divide);
    COPYNUM(nb_inplace_true_divide);
    COPYNUM(nb_index);
  }
  if (type->tp_as_sequence != NULL && base->tp_as_sequence != NULL) {
    basebase = base->tp_base;
    if (basebase != NULL && basebase->tp_as_sequence == NULL) basebase = NULL;
    COPYSEQ(sq_length);
    COPYSEQ(sq_concat);
    COPYSEQ(sq_repeat);
    COPYSEQ(sq_item);
    COPYSEQ(sq_slice);
    COPYSEQ(sq_ass_item);
    COPYSEQ(sq_ass_slice);
    COPYSEQ(sq_contains);
    COPYSEQ(sq_inplace_concat);
    COPYSEQ(sq_inplace_repeat);
  }
  if (type->tp_as_mapping != NULL && base->tp_as_mapping != NULL) {
    basebase = base->tp_base;
    if (basebase != NULL && basebase->tp_as_mapping == NULL) basebase = NULL;
    COPYMAP(mp_length);
    COPYMAP(mp_subscript);
    COPYMAP(mp_ass_subscript);
  }
  if (type->tp_as_buffer != NULL && base->tp_as_buffer != NULL) {
    basebase = base->tp_base;
    if (basebase != NULL && basebase->tp_as_buffer == NULL) basebase = NULL;
    COPYBUF(bf_getreadbuffer);
    COPYBUF(bf_getwritebuffer);
    COPYBUF(bf_getsegcount);
    COPYBUF(bf_getcharbuffer);
    COPYBUF(bf_getbuffer);
    COPYBUF(bf_releasebuffer);
  }

  // From here the slots sit in the type object itself, so basebase needs no check for a missing
  // struct.
  basebase = base->tp_base;

  COPYSLOT(tp_dealloc);
  COPYSLOT(tp_print);
  // The char * and the object form of attribute access travel as a pair. Filling just one could
  // join a type's own hook with an unrelated one from a base. The setattr pair below follows the
  // same rule.
  if (type->tp_getattr == NULL && type->tp_getattro == NULL) {
    type->tp_getattr = base->tp_getattr;
    type->tp_getattro = base->tp_getattro;
  }
  if (type->tp_setattr == NULL && type->tp_setattro == NULL) {
    type->tp_setattr = base->tp_setattr;
    type->tp_setattro = base->tp_setattro;
  }
  COPYSLOT(tp_repr);
  COPYSLOT(tp_call);
  COPYSLOT(tp_str);
  // Equality and hash belong together: a type that defines either keeps
  // its own view of both.
  if (type->tp_flags & base->tp_flags & Py_TPFLAGS_HAVE_RICHCOMPARE) {
    // The three move together or not at all. For a class made by type() they are all still NULL
    // here, since fixup_slot_dispatchers runs after PyType_Ready and then overrides single slots.
    if (type->tp_compare == NULL && type->tp_richcompare == NULL && type->tp_hash == NULL) {
      type->tp_compare = base->tp_compare;
      type->tp_richcompare = base->tp_richcompare;
      type->tp_hash = base->tp_hash;
    }
  } else {
    COPYSLOT(tp_compare);
  }
  if (type->tp_flags & base->tp_flags & Py_TPFLAGS_HAVE_ITER) {
    COPYSLOT(tp_iter);
    COPYSLOT(tp_iternext);
  }
  if (type->tp_flags & base->tp_flags & Py_TPFLAGS_HAVE_CLASS) {
    COPYSLOT(tp_descr_get);
    COPYSLOT(tp_descr_set);
    COPYSLOT(tp_dictoffset);
    COPYSLOT(tp_init);
    COPYSLOT(tp_alloc);
    COPYSLOT(tp_is_gc);
    // The function that frees must suit the way the object was allocated, so tp_free is copied
    // only between types that agree on Py_TPFLAGS_HAVE_GC. A collected type over a base that uses
    // PyObject_Free gets PyObject_GC_Del.
    if ((type->tp_flags & Py_TPFLAGS_HAVE_GC) == (base->tp_flags & Py_TPFLAGS_HAVE_GC)) {
      COPYSLOT(tp_free);
    } else if ((type->tp_flags & Py_TPFLAGS_HAVE_GC) && type->tp_free == NULL && base->tp_free == PyObject_Free)
      type->tp_free = PyObject_GC_Del;
  }
}

// Fills in a type in a fixed order: base, bases, dict, descriptors, MRO, inherited slots, then
// shared method structs. The MRO needs the bases, and slot inheritance needs the MRO. A second
// call returns 0 at once, so callers may ready a type on demand.
int PyType_Ready(PyTypeObject *type) {
  // Declared before the first goto, because C++ does not allow a jump past an initialised variable
  // that is still in scope at the label.
  PyObject *dict, *bases, *mro;
  PyTypeObject *base;

  if (type->tp_flags & Py_TPFLAGS_READY) return 0;
  type->tp_flags |= Py_TPFLAGS_READYING;

  base = type->tp_base;
  if (base == NULL && type != &PyBaseObject_Type) {
    base = type->tp_base = &PyBaseObject_Type;
    // tp_base was NULL and now holds object, so a reference is taken for the field; type_dealloc
    // gives such a reference back for heap types.
    Py_INCREF(base);
  }
  if (base != NULL && base->tp_dict == NULL && PyType_Ready(base) < 0) goto error;
  // Extension types often leave ob_type to be filled in here.
  if (Py_TYPE(type) == NULL && base != NULL) Py_TYPE(type) = Py_TYPE(base);

  bases = type->tp_bases;
  if (bases == NULL) {
    // object gets an empty tuple. Other types that name no tp_bases get the single tp_base.
    bases = base == NULL ? PyTuple_New(0) : PyTuple_Pack(1, (PyObject *)base);
    if (bases == NULL) goto error;
    type->tp_bases = bases;
  }
  dict = type->tp_dict;
  if (dict == NULL) {
    dict = PyDict_New();
    if (dict == NULL) goto error;
    type->tp_dict = dict;
  }
  if (type->tp_methods != NULL && add_methods(type, type->tp_methods) < 0) goto error;
  if (type->tp_members != NULL && add_members(type, type->tp_members) < 0) goto error;
  if (type->tp_getset != NULL && add_getset(type, type->tp_getset) < 0) goto error;

  if (mro_internal(type) < 0) goto error;
  if (type->tp_base != NULL) inherit_special(type, type->tp_base);
  mro = type->tp_mro;
  // Starts at 1 because entry 0 is the type itself. Classic classes in the MRO have no slots to
  // copy and are skipped.
  for (Py_ssize_t i = 1; i < PyTuple_GET_SIZE(mro); i++) {
    PyObject *b = PyTuple_GET_ITEM(mro, i);
    if (PyType_Check(b)) inherit_slots(type, (PyTypeObject *)b);
  }

  // Stored even when there is no text. Without an entry of its own, a lookup of __doc__ would go
  // on along the MRO and show a base's documentation.
  if (PyDict_GetItemString(type->tp_dict, "__doc__") == NULL) {
    int status;
    if (type->tp_doc != NULL) {
      PyObject *doc = PyString_FromString(type->tp_doc);
      if (doc == NULL) goto error;
      status = PyDict_SetItemString(type->tp_dict, "__doc__", doc);
      Py_DECREF(doc);
    } else {
      status = PyDict_SetItemString(type->tp_dict, "__doc__", Py_None);
    }
    if (status < 0) goto error;
  }

  // Method structs the type lacks altogether are shared with the base.
  base = type->tp_base;
  if (base != NULL) {
    if (type->tp_as_number == NULL) type->tp_as_number = base->tp_as_number;
    if (type->tp_as_sequence == NULL) type->tp_as_sequence = base->tp_as_sequence;
    if (type->tp_as_mapping == NULL) type->tp_as_mapping = base->tp_as_mapping;
    if (type->tp_as_buffer == NULL) type->tp_as_buffer = base->tp_as_buffer;
  }

  type->tp_flags = (type->tp_flags & ~Py_TPFLAGS_READYING) | Py_TPFLAGS_READY;
  return 0;

error:
  // READY stays unset on this path, so a later call goes through the steps again and keeps what
  // has already been filled in.
  type->tp_flags &= ~Py_TPFLAGS_READYING;
  return -1;
}

/* ---- Special methods of classes made by type() ------------------------ */

// The special method `name` of self's type, bound to self; NULL without an
// exception when the type has none.
static PyObject *lookup_special(PyObject *self, const char *name) {
  // The lookup starts at the type and does not consult the instance's own dict, so a __len__
  // stored on one object does not affect len().
  PyObject *nameobj = PyString_FromString(name);
  if (nameobj == NULL) return NULL;
  PyObject *res = _PyType_Lookup(Py_TYPE(self), nameobj);
  Py_DECREF(nameobj);
  if (res == NULL) return NULL;
  // Functions are descriptors, and calling tp_descr_get with self gives the bound method. A value
  // without the slot is returned as it is, with a new reference to match the other path.
  descrgetfunc f = Py_TYPE(res)->tp_descr_get;
  if (f == NULL) {
    Py_INCREF(res);
    return res;
  }
  return f(res, self, (PyObject *)Py_TYPE(self));
}

// Calls self.name(*args) looked up on the type; args is borrowed and may be
// NULL for no arguments. A missing method is an AttributeError.
static PyObject *call_special(PyObject *self, const char *name, PyObject *args, PyObject *kwds = NULL) {
  PyObject *func = lookup_special(self, name);
  PyObject *empty = NULL;
  PyObject *res = NULL;
  if (func == NULL) {
    // NULL from lookup_special can also mean that a descriptor or an allocation failed; in that
    // case the exception already set is kept.
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_AttributeError, name);
    return NULL;
  }
  if (args == NULL) {
    args = empty = PyTuple_New(0);
    if (args == NULL) goto done;
  }
  res = PyObject_Call(func, args, kwds);
done:
  Py_XDECREF(empty);
  Py_DECREF(func);
  return res;
}

static PyObject *call_special_1(PyObject *self, const char *name, PyObject *arg) {
  PyObject *args = PyTuple_Pack(1, arg);
  if (args == NULL) return NULL;
  PyObject *res = call_special(self, name, args);
  Py_DECREF(args);
  return res;
}

static PyObject *slot_tp_repr(PyObject *self) {
  PyObject *func = lookup_special(self, "__repr__");
  if (func != NULL) {
    PyObject *res = PyObject_CallObject(func, NULL);
    Py_DECREF(func);
    return res;
  }
  if (PyErr_Occurred()) return NULL;
  // Reached when the type has no __repr__ to find. slot_tp_str comes here too when __str__ is
  // missing.
  return PyString_FromFormat("<%s object at %p>", Py_TYPE(self)->tp_name, (void *)self);
}

static PyObject *slot_tp_str(PyObject *self) {
  PyObject *func = lookup_special(self, "__str__");
  if (func != NULL) {
    PyObject *res = PyObject_CallObject(func, NULL);
    Py_DECREF(func);
    return res;
  }
  if (PyErr_Occurred()) return NULL;
  return slot_tp_repr(self);
}

static PyObject *slot_tp_call(PyObject *self, PyObject *args, PyObject *kwds) {
  return call_special(self, "__call__", args, kwds);
}

static long slot_tp_hash(PyObject *self) {
  PyObject *res = call_special(self, "__hash__", NULL);
  long h;
  if (res == NULL) return -1;
  if (PyLong_Check(res)) {
    // A long may exceed a C long, so its own hash is used in place of a conversion that could
    // overflow.
    h = PyObject_Hash(res);
  } else if (PyInt_Check(res)) {
    h = PyInt_AsLong(res);
  } else {
    PyErr_SetString(PyExc_TypeError, "__hash__() should return an int");
    h = -1;
  }
  Py_DECREF(res);
  // -1 is the error return of tp_hash. A __hash__ that really gives -1 is therefore reported as
  // -2, the same value that int uses.
  if (h == -1 && !PyErr_Occurred()) h = -2;
  return h;
}

static PyObject *slot_tp_getattr_hook(PyObject *self, PyObject *name) {
  // Normal lookup goes first. __getattr__ is tried only after an AttributeError; any other
  // exception passes through untouched.
  PyObject *res = PyObject_GenericGetAttr(self, name);
  if (res != NULL || !PyErr_ExceptionMatches(PyExc_AttributeError)) return res;
  PyObject *getattr = lookup_special(self, "__getattr__");
  if (getattr == NULL) return NULL;  // the AttributeError stands
  PyErr_Clear();
  res = PyObject_CallFunctionObjArgs(getattr, name, NULL);
  Py_DECREF(getattr);
  return res;
}

static PyObject *slot_tp_iter(PyObject *self) {
  PyObject *func = lookup_special(self, "__iter__");
  // An __iter__ of None is treated like a missing one, and the test then moves on to __getitem__.
  if (func != NULL && func != Py_None) {
    PyObject *res = PyObject_CallObject(func, NULL);
    Py_DECREF(func);
    return res;
  }
  Py_XDECREF(func);
  if (PyErr_Occurred()) return NULL;
  func = lookup_special(self, "__getitem__");
  if (func == NULL) {
    if (!PyErr_Occurred()) PyErr_Format(PyExc_TypeError, "'%.200s' object is not iterable", Py_TYPE(self)->tp_name);
    return NULL;
  }
  // Only the presence of __getitem__ mattered. The sequence iterator calls it with 0, 1, 2 and so
  // on through the object itself.
  Py_DECREF(func);
  return PySeqIter_New(self);
}

// __new__(cls, *args): found on the type, a static method since type_new.
static PyObject *slot_tp_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  PyObject *func, *newargs = NULL, *res = NULL;
  Py_ssize_t n = PyTuple_GET_SIZE(args);

  // The static method unwraps to the plain function, so the class is not bound in and has to be
  // put first by hand: C(1, 2) becomes __new__(C, 1, 2).
  func = PyObject_GetAttrString((PyObject *)type, "__new__");
  if (func == NULL) return NULL;
  newargs = PyTuple_New(n + 1);
  if (newargs == NULL) goto done;
  Py_INCREF(type);
  PyTuple_SET_ITEM(newargs, 0, (PyObject *)type);
  for (Py_ssize_t i = 0; i < n; i++) {
    PyObject *x = PyTuple_GET_ITEM(args, i);
    Py_INCREF(x);
    PyTuple_SET_ITEM(newargs, i + 1, x);
  }
  res = PyObject_Call(func, newargs, kwds);
done:
  Py_XDECREF(newargs);
  Py_DECREF(func);
  return res;
}

static PyObject *slot_tp_iternext(PyObject *self) { return call_special(self, "next", NULL); }

static int slot_tp_init(PyObject *self, PyObject *args, PyObject *kwds) {
  PyObject *res = call_special(self, "__init__", args, kwds);
  if (res == NULL) return -1;
  if (res != Py_None) {
    PyErr_Format(PyExc_TypeError, "__init__() should return None, not '%.200s'", Py_TYPE(res)->tp_name);
    Py_DECREF(res);
    return -1;
  }
  Py_DECREF(res);
  return 0;
}

static Py_ssize_t slot_sq_length(PyObject *self) {
  PyObject *res = call_special(self, "__len__", NULL);
  if (res == NULL) return -1;
  Py_ssize_t len = PyInt_AsSsize_t(res);
  Py_DECREF(res);
  // A negative length cannot be passed on, since -1 signals an error to the caller. A conversion
  // that failed keeps its own exception, and a plain negative number becomes a ValueError.
  if (len < 0) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "__len__() should return >= 0");
    return -1;
  }
  return len;
}

static PyObject *slot_mp_subscript(PyObject *self, PyObject *key) { return call_special_1(self, "__getitem__", key); }

static PyObject *slot_sq_item(PyObject *self, Py_ssize_t i) {
  // The sequence slot receives a C index, while __getitem__ expects an object. Both item slots
  // thus end in the same Python method.
  PyObject *index = PyInt_FromSsize_t(i);
  if (index == NULL) return NULL;
  PyObject *res = call_special_1(self, "__getitem__", index);
  Py_DECREF(index);
  return res;
}

static int slot_mp_ass_subscript(PyObject *self, PyObject *key, PyObject *value) {
  // A NULL value means deletion: del x[k] calls __delitem__(k), and x[k] = v calls __setitem__(k,
  // v).
  PyObject *args = value == NULL ? PyTuple_Pack(1, key) : PyTuple_Pack(2, key, value);
  if (args == NULL) return -1;
  PyObject *res = call_special(self, value == NULL ? "__delitem__" : "__setitem__", args);
  Py_DECREF(args);
  if (res == NULL) return -1;
  Py_DECREF(res);
  return 0;
}

static int slot_sq_contains(PyObject *self, PyObject *value) {
  PyObject *func = lookup_special(self, "__contains__");
  PyObject *res, *it, *item;
  int found;
  if (func != NULL) {
    res = PyObject_CallFunctionObjArgs(func, value, NULL);
    Py_DECREF(func);
    if (res == NULL) return -1;
    found = PyObject_IsTrue(res);
    Py_DECREF(res);
    return found;
  }
  if (PyErr_Occurred()) return -1;
  // No __contains__: search by iteration.
  it = PyObject_GetIter(self);
  if (it == NULL) return -1;
  found = 0;
  // The loop ends on a match (1), on a failed comparison (-1) or when the iterator gives NULL.
  while (found == 0 && (item = PyIter_Next(it)) != NULL) {
    found = PyObject_RichCompareBool(item, value, Py_EQ);
    Py_DECREF(item);
  }
  Py_DECREF(it);
  // NULL from PyIter_Next stands for both exhaustion and an error, and the pending exception tells
  // them apart.
  if (found == 0 && PyErr_Occurred()) return -1;
  return found;
}

static int slot_nb_nonzero(PyObject *self) {
  const char *name = "__nonzero__";
  PyObject *func = lookup_special(self, name);
  PyObject *res;
  int result;
  if (func == NULL) {
    if (PyErr_Occurred()) return -1;
    name = "__len__";
    func = lookup_special(self, name);
    // An object with neither __nonzero__ nor __len__ is true.
    if (func == NULL) return PyErr_Occurred() ? -1 : 1;
  }
  res = PyObject_CallObject(func, NULL);
  Py_DECREF(func);
  if (res == NULL) return -1;
  // name[2] is 'l' for __len__ and 'n' for __nonzero__, so a long is accepted as a length but
  // refused as a truth value.
  if (!PyInt_Check(res) && !PyBool_Check(res) && !(name[2] == 'l' && PyLong_Check(res))) {
    PyErr_Format(PyExc_TypeError, "%s should return bool or int, returned %s", name, Py_TYPE(res)->tp_name);
    Py_DECREF(res);
    return -1;
  }
  result = PyObject_IsTrue(res);
  Py_DECREF(res);
  return result;
}

// Indexed by the comparison opcode, so the order must follow Py_LT (0) to Py_GE (5); Py_EQ is 2
// and picks __eq__.
static const char *const richcmp_names[] = {"__lt__", "__le__", "__eq__", "__ne__", "__gt__", "__ge__"};

static PyObject *slot_tp_richcompare(PyObject *self, PyObject *other, int op) {
  PyObject *func = lookup_special(self, richcmp_names[op]);
  if (func == NULL) {
    if (PyErr_Occurred()) return NULL;
    // NotImplemented is a result, not an error: it lets the comparison go on to the other operand.
    Py_INCREF(Py_NotImplemented);
    return Py_NotImplemented;
  }
  PyObject *res = PyObject_CallFunctionObjArgs(func, other, NULL);
  Py_DECREF(func);
  return res;
}

static PyObject *slot_tp_descr_get(PyObject *self, PyObject *obj, PyObject *type) {
  PyObject *name = PyString_FromString("__get__");
  if (name == NULL) return NULL;
  // Looked up without binding, so self is passed explicitly as the first argument. lookup_special
  // would itself go through a descriptor's tp_descr_get to bind.
  PyObject *get = _PyType_Lookup(Py_TYPE(self), name);
  Py_DECREF(name);
  if (get == NULL) {
    Py_INCREF(self);
    return self;
  }
  // The C slot uses NULL for a missing instance or owner, and the Python method sees None instead.
  return PyObject_CallFunctionObjArgs(get, self, obj != NULL ? obj : Py_None, type != NULL ? type : Py_None, NULL);
}

static int slot_tp_descr_set(PyObject *self, PyObject *target, PyObject *value) {
  // As with items, a NULL value means deletion and selects __delete__ in place of __set__.
  PyObject *args = value == NULL ? PyTuple_Pack(1, target) : PyTuple_Pack(2, target, value);
  if (args == NULL) return -1;
  PyObject *res = call_special(self, value == NULL ? "__delete__" : "__set__", args);
  Py_DECREF(args);
  if (res == NULL) return -1;
  Py_DECREF(res);
  return 0;
}

// Points the slot behind a special name at its dispatcher. Returns 0 for a
// name that is not special.
static int update_one_slot(PyTypeObject *type, const char *name, PyObject *value) {
  // Valid for heap types only, as it writes to the embedded method structs. type_setattro turns
  // static types away first, and fixup_slot_dispatchers is called on the class type_new has just
  // made. value matters for __hash__ alone, where None makes instances unhashable.
  PyHeapTypeObject *et = (PyHeapTypeObject *)type;
  if (strcmp(name, "__repr__") == 0)
    type->tp_repr = slot_tp_repr;
  else if (strcmp(name, "__str__") == 0)
    type->tp_str = slot_tp_str;
  else if (strcmp(name, "__call__") == 0)
    type->tp_call = slot_tp_call;
  else if (strcmp(name, "__hash__") == 0)
    type->tp_hash = value == Py_None ? PyObject_HashNotImplemented : slot_tp_hash;
  else if (strcmp(name, "__getattr__") == 0)
    type->tp_getattro = slot_tp_getattr_hook;
  else if (strcmp(name, "__iter__") == 0)
    type->tp_iter = slot_tp_iter;
  else if (strcmp(name, "next") == 0)
    type->tp_iternext = slot_tp_iternext;
  else if (strcmp(name, "__init__") == 0)
    type->tp_init = slot_tp_init;
  else if (strcmp(name, "__new__") == 0)
    type->tp_new = slot_tp_new;
  else if (strcmp(name, "__len__") == 0)
    et->as_sequence.sq_length = et->as_mapping.mp_length = slot_sq_length;
  else if (strcmp(name, "__getitem__") == 0) {
    // Both protocols are wired, since subscripting can arrive with a key object or with a C index.
    et->as_mapping.mp_subscript = slot_mp_subscript;
    et->as_sequence.sq_item = slot_sq_item;
  } else if (strcmp(name, "__setitem__") == 0 || strcmp(name, "__delitem__") == 0)
    et->as_mapping.mp_ass_subscript = slot_mp_ass_subscript;
  else if (strcmp(name, "__contains__") == 0)
    et->as_sequence.sq_contains = slot_sq_contains;
  else if (strcmp(name, "__nonzero__") == 0)
    et->as_number.nb_nonzero = slot_nb_nonzero;
  else if (strcmp(name, "__get__") == 0)
    type->tp_descr_get = slot_tp_descr_get;
  else if (strcmp(name, "__set__") == 0 || strcmp(name, "__delete__") == 0)
    type->tp_descr_set = slot_tp_descr_set;
  else if (std::any_of(std::begin(richcmp_names), std::end(richcmp_names),
                       [name](const char *n) { return strcmp(name, n) == 0; }))
    type->tp_richcompare = slot_tp_richcompare;
  else
    return 0;
  return 1;
}

// The special names that update_one_slot knows.
static const char *const special_names[] = {
    "__repr__", "__str__",    "__call__",    "__hash__",    "__getattr__", "__iter__",     "next",        "__init__",
    "__new__",  "__len__",    "__getitem__", "__setitem__", "__delitem__", "__contains__", "__nonzero__", "__get__",
    "__set__",  "__delete__", "__lt__",      "__le__",      "__eq__",      "__ne__",       "__gt__",      "__ge__",
};

// Points every slot whose special method the class or a base defines at its
// dispatcher. type_new has reset tp_getattro and the like, so a hook such as
// __getattr__ defined by a base class is found here again.
static int fixup_slot_dispatchers(PyTypeObject *type) {
  // special_names must list every name that update_one_slot handles. One left out would be wired
  // when assigned to a finished class, but not when the class body or a base defines it.
  for (const char *name : special_names) {
    PyObject *nameobj = PyString_FromString(name);
    if (nameobj == NULL) return -1;
    PyObject *value = _PyType_Lookup(type, nameobj);
    Py_DECREF(nameobj);
    if (value != NULL) update_one_slot(type, name, value);
  }
  return 0;
}

/* ---- Instances of classes made by type() ------------------------------ */

static void subtype_dealloc(PyObject *self) {
  // Read before self is freed, because the last line still needs the type to give back the
  // reference the instance held.
  PyTypeObject *type = Py_TYPE(self);
  // Walks past every class whose tp_dealloc is this function to the first ancestor with a
  // different one. Calling a parent's subtype_dealloc instead would start the same search again
  // and recurse without end.
  PyTypeObject *base = type;

  while (base->tp_dealloc == subtype_dealloc) base = base->tp_base;
  // Release the dict this class added; a base that has one releases it.
  if (type->tp_dictoffset != 0 && base->tp_dictoffset == 0) {
    PyObject **dictptr = _PyObject_GetDictPtr(self);
    if (dictptr != NULL && *dictptr != NULL) {
      // The slot is cleared before the release, because destroying the dict can run code that
      // reaches the object again.
      PyObject *dict = *dictptr;
      *dictptr = NULL;
      Py_DECREF(dict);
    }
  }
  // This ancestor releases the fields it knows and frees the memory through the tp_free of the
  // object's own type. self must not be touched after it.
  base->tp_dealloc(self);
  if (type->tp_flags & Py_TPFLAGS_HEAPTYPE) Py_DECREF(type);
}

static PyObject *subtype_dict(PyObject *obj, void *context) {
  PyObject **dictptr = _PyObject_GetDictPtr(obj);
  if (dictptr == NULL) {
    PyErr_SetString(PyExc_AttributeError, "This object has no __dict__");
    return NULL;
  }
  // The dict is made on first request, so an instance that has had no attribute stored may still
  // have NULL here.
  if (*dictptr == NULL) {
    *dictptr = PyDict_New();
    if (*dictptr == NULL) return NULL;
  }
  Py_INCREF(*dictptr);
  return *dictptr;
}

static int subtype_setdict(PyObject *obj, PyObject *value, void *context) {
  PyObject **dictptr = _PyObject_GetDictPtr(obj);
  if (dictptr == NULL) {
    PyErr_SetString(PyExc_AttributeError, "This object has no __dict__");
    return -1;
  }
  // NULL is accepted and means deletion. The next read through subtype_dict then makes a new empty
  // dict.
  if (value != NULL && !PyDict_Check(value)) {
    PyErr_Format(PyExc_TypeError, "__dict__ must be set to a dictionary, not a '%.200s'", Py_TYPE(value)->tp_name);
    return -1;
  }
  // The new dict is in place before the old one is released, since that release may run code that
  // reads the attribute.
  PyObject *old = *dictptr;
  Py_XINCREF(value);
  *dictptr = value;
  Py_XDECREF(old);
  return 0;
}

// type_new installs this table only in a class that adds the dict slot itself; its subclasses find
// the descriptor through the MRO.
static PyGetSetDef subtype_getsets_dict[] = {
    {(char *)"__dict__", subtype_dict, subtype_setdict, (char *)"dictionary for instance variables (if defined)", NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

/* ---- type ------------------------------------------------------------- */

// The part of tp_name a static type gives as its module, or NULL.
static const char *static_module_end(PyTypeObject *type) { return strrchr(type->tp_name, '.'); }

static PyObject *type_name(PyTypeObject *type, void *context) {
  if (type->tp_flags & Py_TPFLAGS_HEAPTYPE) {
    PyObject *name = ((PyHeapTypeObject *)type)->ht_name;
    Py_INCREF(name);
    return name;
  }
  const char *dot = static_module_end(type);
  // A static type keeps its module in tp_name: for "pkg.mod.Thing" this gives "Thing", and
  // type_module gives "pkg.mod".
  return PyString_FromString(dot != NULL ? dot + 1 : type->tp_name);
}

static int type_set_name(PyTypeObject *type, PyObject *value, void *context) {
  PyHeapTypeObject *et = (PyHeapTypeObject *)type;
  if (!(type->tp_flags & Py_TPFLAGS_HEAPTYPE)) {
    PyErr_Format(PyExc_TypeError, "can't set %s.__name__", type->tp_name);
    return -1;
  }
  if (value == NULL) {
    PyErr_Format(PyExc_TypeError, "can't delete %s.__name__", type->tp_name);
    return -1;
  }
  if (!PyString_Check(value)) {
    PyErr_Format(PyExc_TypeError, "can only assign string to %s.__name__, not '%s'", type->tp_name,
                 Py_TYPE(value)->tp_name);
    return -1;
  }
  // tp_name is read as a C string, so a name with an embedded null byte would be cut short
  // wherever it is shown.
  if (strlen(PyString_AS_STRING(value)) != (size_t)PyString_GET_SIZE(value)) {
    PyErr_Format(PyExc_ValueError, "__name__ must not contain null bytes");
    return -1;
  }
  // Taken before the old name is released, so assigning the same string object again does not free
  // it in between.
  Py_INCREF(value);
  Py_DECREF(et->ht_name);
  et->ht_name = value;
  type->tp_name = PyString_AS_STRING(value);
  return 0;
}

static PyObject *type_module(PyTypeObject *type, void *context) {
  if (type->tp_flags & Py_TPFLAGS_HEAPTYPE) {
    // Reads the class's own dict, not the MRO, so a base's module is not reported by mistake.
    // type_new normally stores the entry.
    PyObject *mod = PyDict_GetItemString(type->tp_dict, "__module__");
    if (mod == NULL) {
      PyErr_Format(PyExc_AttributeError, "__module__");
      return NULL;
    }
    Py_INCREF(mod);
    return mod;
  }
  const char *dot = static_module_end(type);
  if (dot != NULL) return PyString_FromStringAndSize(type->tp_name, (Py_ssize_t)(dot - type->tp_name));
  return PyString_FromString("__builtin__");
}

static int type_set_module(PyTypeObject *type, PyObject *value, void *context) {
  if (!(type->tp_flags & Py_TPFLAGS_HEAPTYPE)) {
    PyErr_Format(PyExc_TypeError, "can't set %s.__module__", type->tp_name);
    return -1;
  }
  if (value == NULL) {
    PyErr_Format(PyExc_TypeError, "can't delete %s.__module__", type->tp_name);
    return -1;
  }
  return PyDict_SetItemString(type->tp_dict, "__module__", value);
}

static PyObject *type_get_bases(PyTypeObject *type, void *context) {
  Py_INCREF(type->tp_bases);
  return type->tp_bases;
}

static PyObject *type_dict(PyTypeObject *type, void *context) {
  if (type->tp_dict == NULL) Py_RETURN_NONE;
  // Hands out a read-only proxy. Writes have to go through type_setattro, which also updates the
  // slots.
  return PyDictProxy_New(type->tp_dict);
}

static PyObject *type_get_doc(PyTypeObject *type, void *context) {
  PyObject *result;
  if (!(type->tp_flags & Py_TPFLAGS_HEAPTYPE) && type->tp_doc != NULL) return PyString_FromString(type->tp_doc);
  result = PyDict_GetItemString(type->tp_dict, "__doc__");
  if (result == NULL) {
    Py_RETURN_NONE;
  }
  // A __doc__ that is a descriptor is evaluated with no instance, as type_getattro does for other
  // attributes.
  if (Py_TYPE(result)->tp_descr_get != NULL) return Py_TYPE(result)->tp_descr_get(result, NULL, (PyObject *)type);
  Py_INCREF(result);
  return result;
}

static PyGetSetDef type_getsets[] = {
    {(char *)"__name__", (getter)type_name, (setter)type_set_name, NULL, NULL},
    {(char *)"__bases__", (getter)type_get_bases, NULL, NULL, NULL},
    {(char *)"__module__", (getter)type_module, (setter)type_set_module, NULL, NULL},
    {(char *)"__dict__", (getter)type_dict, NULL, NULL, NULL},
    {(char *)"__doc__", (getter)type_get_doc, NULL, NULL, NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

// T_OBJECT reads a NULL field as None, which is what object.__base__ gives.
static PyMemberDef type_members[] = {
    {(char *)"__basicsize__", T_PYSSIZET, offsetof(PyTypeObject, tp_basicsize), READONLY, NULL},
    {(char *)"__itemsize__", T_PYSSIZET, offsetof(PyTypeObject, tp_itemsize), READONLY, NULL},
    {(char *)"__flags__", T_LONG, offsetof(PyTypeObject, tp_flags), READONLY, NULL},
    {(char *)"__weakrefoffset__", T_PYSSIZET, offsetof(PyTypeObject, tp_weaklistoffset), READONLY, NULL},
    {(char *)"__base__", T_OBJECT, offsetof(PyTypeObject, tp_base), READONLY, NULL},
    {(char *)"__dictoffset__", T_PYSSIZET, offsetof(PyTypeObject, tp_dictoffset), READONLY, NULL},
    {(char *)"__mro__", T_OBJECT, offsetof(PyTypeObject, tp_mro), READONLY, NULL},
    {NULL, 0, 0, 0, NULL},
};

// What the reprs of a type and of its instances show: its __module__ (NULL
// when it has none or a non-string one) and its __name__; -1 when the name
// fails, with nothing held.
static int repr_module_and_name(PyTypeObject *type, PyObject **mod, PyObject **name) {
  *mod = type_module(type, NULL);
  // A missing __module__ is acceptable in a repr, so its exception is cleared and *mod stays NULL.
  if (*mod == NULL)
    PyErr_Clear();
  else if (!PyString_Check(*mod))
    Py_CLEAR(*mod);
  *name = type_name(type, NULL);
  if (*name == NULL) {
    Py_XDECREF(*mod);
    return -1;
  }
  return 0;
}

static PyObject *type_repr(PyTypeObject *type) {
  PyObject *mod, *name, *rtn;
  const char *kind;

  if (repr_module_and_name(type, &mod, &name) < 0) return NULL;
  // Built-ins print as <type 'int'>, and classes made by type() as <class '__main__.C'>.
  kind = (type->tp_flags & Py_TPFLAGS_HEAPTYPE) ? "class" : "type";
  if (mod != NULL && strcmp(PyString_AS_STRING(mod), "__builtin__") != 0)
    rtn = PyString_FromFormat("<%s '%s.%s'>", kind, PyString_AS_STRING(mod), PyString_AS_STRING(name));
  else
    rtn = PyString_FromFormat("<%s '%s'>", kind, type->tp_name);
  Py_XDECREF(mod);
  Py_DECREF(name);
  return rtn;
}

static PyObject *type_call(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  PyObject *obj;

  if (type->tp_new == NULL) {
    PyErr_Format(PyExc_TypeError, "cannot create '%.100s' instances", type->tp_name);
    return NULL;
  }
  obj = type->tp_new(type, args, kwds);
  if (obj == NULL) return NULL;
  // type(x) gives x's type, which is not to be initialised again.
  if (type == &PyType_Type && PyTuple_Check(args) && PyTuple_GET_SIZE(args) == 1 &&
      (kwds == NULL || (PyDict_Check(kwds) && PyDict_Size(kwds) == 0)))
    return obj;
  // __new__ may give an object of another type: it is returned as is.
  if (!PyType_IsSubtype(Py_TYPE(obj), type)) return obj;
  // The initialiser comes from the type of the object made, which may be a subtype of the one
  // called.
  type = Py_TYPE(obj);
  if (PyType_HasFeature(type, Py_TPFLAGS_HAVE_CLASS) && type->tp_init != NULL && type->tp_init(obj, args, kwds) < 0) {
    Py_DECREF(obj);
    obj = NULL;
  }
  return obj;
}

static PyObject *type_getattro(PyTypeObject *type, PyObject *name) {
  PyTypeObject *metatype = Py_TYPE(type);
  PyObject *meta_attribute, *attribute;
  descrgetfunc meta_get = NULL;

  if (!PyString_Check(name)) {
    PyErr_Format(PyExc_TypeError, "attribute name must be string, not '%.200s'", Py_TYPE(name)->tp_name);
    return NULL;
  }
  if (type->tp_dict == NULL && PyType_Ready(type) < 0) return NULL;

  // The order is: data descriptor on the metatype, then the type's own MRO, then anything else on
  // the metatype. C.__name__ therefore runs type_name even if C's dict has an entry called
  // __name__.
  meta_attribute = _PyType_Lookup(metatype, name);
  if (meta_attribute != NULL) {
    meta_get = Py_TYPE(meta_attribute)->tp_descr_get;
    if (meta_get != NULL && PyDescr_IsData(meta_attribute))
      return meta_get(meta_attribute, (PyObject *)type, (PyObject *)metatype);
    // The lookup gave a borrowed reference. It is held over the second lookup and then released,
    // or passed to the caller on the last path.
    Py_INCREF(meta_attribute);
  }

  attribute = _PyType_Lookup(type, name);
  if (attribute != NULL) {
    descrgetfunc local_get = Py_TYPE(attribute)->tp_descr_get;
    Py_XDECREF(meta_attribute);
    // No instance: a function found here gives an unbound method.
    if (local_get != NULL) return local_get(attribute, NULL, (PyObject *)type);
    Py_INCREF(attribute);
    return attribute;
  }

  if (meta_get != NULL) {
    PyObject *res = meta_get(meta_attribute, (PyObject *)type, (PyObject *)metatype);
    Py_DECREF(meta_attribute);
    return res;
  }
  if (meta_attribute != NULL) return meta_attribute;
  PyErr_Format(PyExc_AttributeError, "type object '%.50s' has no attribute '%.400s'", type->tp_name,
               PyString_AS_STRING(name));
  return NULL;
}

static int type_setattro(PyTypeObject *type, PyObject *name, PyObject *value) {
  if (!(type->tp_flags & Py_TPFLAGS_HEAPTYPE)) {
    PyErr_Format(PyExc_TypeError, "can't set attributes of built-in/extension type '%s'", type->tp_name);
    return -1;
  }
  // Data descriptors of the metatype get the first chance, so setting __name__ reaches
  // type_set_name. Other names go into tp_dict, which the generic code finds through the
  // tp_dictoffset of PyType_Type.
  if (PyObject_GenericSetAttr((PyObject *)type, name, value) < 0) return -1;
  // Keeps the C slots in step with the dict: after C.__len__ = f, len() on an instance reaches f
  // through slot_sq_length.
  if (value != NULL && PyString_Check(name)) update_one_slot(type, PyString_AS_STRING(name), value);
  return 0;
}

static PyObject *type_richcompare(PyObject *v, PyObject *w, int op) {
  // Types order by address; a metatype with __cmp__ decides for itself.
  if (!PyType_Check(v) || !PyType_Check(w) || Py_TYPE(v)->tp_compare || Py_TYPE(w)->tp_compare) {
    Py_INCREF(Py_NotImplemented);
    return Py_NotImplemented;
  }
  Py_uintptr_t vv = (Py_uintptr_t)v, ww = (Py_uintptr_t)w;
  return PyBool_FromLong(pyhost_compare_holds(vv, op, ww));
}

// The layout-defining ancestor: the nearest type that adds fields of its own.
static int extra_ivars(PyTypeObject *type, PyTypeObject *base) {
  // Tells whether type adds fields beyond those of base. A trailing __dict__ pointer does not
  // count. If object takes 16 bytes, a plain class has basicsize 24 and dictoffset 16; as 16 + 8
  // is 24, the size compared drops to 16 and the answer is no.
  size_t t_size = (size_t)type->tp_basicsize;
  size_t b_size = (size_t)base->tp_basicsize;
  // With items involved, any difference in either size counts; the allowance for a dict pointer is
  // not applied.
  if (type->tp_itemsize || base->tp_itemsize) return t_size != b_size || type->tp_itemsize != base->tp_itemsize;
  if (type->tp_dictoffset && base->tp_dictoffset == 0 && type->tp_dictoffset + sizeof(PyObject *) == t_size &&
      (type->tp_flags & Py_TPFLAGS_HEAPTYPE))
    t_size -= sizeof(PyObject *);
  return t_size != b_size;
}

static PyTypeObject *solid_base(PyTypeObject *type) {
  // The recursion ends at the type without a tp_base, which is then compared with object. The
  // result is the nearest ancestor, or the type itself, with fields of its own.
  PyTypeObject *base = type->tp_base != NULL ? solid_base(type->tp_base) : &PyBaseObject_Type;
  return extra_ivars(type, base) ? type : base;
}

// Picks the base whose layout the new class extends, as a borrowed reference. With bases (A, B),
// where A is a plain class and B derives from dict, the solid bases are object and dict, so B is
// chosen although it comes second.
static PyTypeObject *best_base(PyObject *bases) {
  Py_ssize_t n = PyTuple_GET_SIZE(bases);
  PyTypeObject *base = NULL, *winner = NULL;
  for (Py_ssize_t i = 0; i < n; i++) {
    PyObject *base_proto = PyTuple_GET_ITEM(bases, i);
    if (PyClass_Check(base_proto)) continue;
    if (!PyType_Check(base_proto)) {
      PyErr_SetString(PyExc_TypeError, "bases must be types");
      return NULL;
    }
    PyTypeObject *base_i = (PyTypeObject *)base_proto;
    if (base_i->tp_dict == NULL && PyType_Ready(base_i) < 0) return NULL;
    PyTypeObject *candidate = solid_base(base_i);
    if (winner == NULL) {
      winner = candidate;
      base = base_i;
    } else if (PyType_IsSubtype(winner, candidate)) {
      ;
    } else if (PyType_IsSubtype(candidate, winner)) {
      winner = candidate;
      base = base_i;
    } else {
      // Neither layout extends the other, so one instance could not hold both sets of fields at
      // their expected offsets.
      PyErr_SetString(PyExc_TypeError, "multiple bases have instance lay-out conflict");
      return NULL;
    }
  }
  // Reached with no base when all entries were classic classes, which define no layout to build
  // on.
  if (base == NULL) PyErr_SetString(PyExc_TypeError, "a new-style class can't have only classic bases");
  return base;
}

static PyObject *type_new(PyTypeObject *metatype, PyObject *args, PyObject *kwds) {
  static char *kwlist[] = {(char *)"name", (char *)"bases", (char *)"dict", NULL};
  PyObject *name, *bases, *dict;
  PyTypeObject *type = NULL, *base, *winner;
  PyHeapTypeObject *et;
  Py_ssize_t nbases, slotoffset;
  int add_dict;

  if (PyType_CheckExact(metatype) && PyTuple_Check(args)) {
    Py_ssize_t nargs = PyTuple_GET_SIZE(args);
    Py_ssize_t nkwds = kwds == NULL ? 0 : PyDict_Size(kwds);
    if (nargs == 1 && nkwds == 0) {
      PyObject *x = PyTuple_GET_ITEM(args, 0);
      // type(x) hands out a new reference to the existing type. type_call recognises the same
      // argument shape and skips tp_init.
      Py_INCREF(Py_TYPE(x));
      return (PyObject *)Py_TYPE(x);
    }
    if (nargs + nkwds != 1 && nargs != 3) {
      PyErr_SetString(PyExc_TypeError, "type() takes 1 or 3 arguments");
      return NULL;
    }
  }
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "SO!O!:type", kwlist, &name, &PyTuple_Type, &bases, &PyDict_Type, &dict))
    return NULL;

  // The most derived metatype of the bases makes the class.
  nbases = PyTuple_GET_SIZE(bases);
  winner = metatype;
  for (Py_ssize_t i = 0; i < nbases; i++) {
    PyObject *tmp = PyTuple_GET_ITEM(bases, i);
    PyTypeObject *tmptype = Py_TYPE(tmp);
    // Classic classes have a metatype that is unrelated to type, and they take no part in the
    // choice.
    if (tmptype == &PyClass_Type) continue;
    if (PyType_IsSubtype(winner, tmptype)) continue;
    if (PyType_IsSubtype(tmptype, winner)) {
      winner = tmptype;
      continue;
    }
    PyErr_SetString(PyExc_TypeError,
                    "metaclass conflict: the metaclass of a derived class must be a "
                    "(non-strict) subclass of the metaclasses of all its bases");
    return NULL;
  }
  if (winner != metatype) {
    // A metatype with its own tp_new takes over the whole call with the original arguments.
    // Otherwise this function goes on, and the class is allocated as an instance of the winner.
    if (winner->tp_new != type_new) return winner->tp_new(winner, args, kwds);
    metatype = winner;
  }

  if (nbases == 0) {
    // From here on bases is an owned reference, released at the error label. The exits above
    // return directly, because until now it was borrowed from args.
    bases = PyTuple_Pack(1, (PyObject *)&PyBaseObject_Type);
    if (bases == NULL) return NULL;
    nbases = 1;
    base = &PyBaseObject_Type;
  } else {
    Py_INCREF(bases);
    base = best_base(bases);
    if (base == NULL) goto error;
    if (!PyType_HasFeature(base, Py_TPFLAGS_BASETYPE)) {
      PyErr_Format(PyExc_TypeError, "type '%.100s' is not an acceptable base type", base->tp_name);
      goto error;
    }
  }

  // Comes back zero-filled, so if a later step fails type_dealloc meets NULL in the fields not set
  // yet.
  type = (PyTypeObject *)metatype->tp_alloc(metatype, 0);
  if (type == NULL) goto error;
  et = (PyHeapTypeObject *)type;
  Py_INCREF(name);
  et->ht_name = name;
  type->tp_name = PyString_AS_STRING(name);
  // The CHECKTYPES bit is taken from the base because inherited number slots must be called under
  // the same rules as in the base.
  type->tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HEAPTYPE | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC |
                   (base->tp_flags & (Py_TPFLAGS_CHECKTYPES | Py_TPFLAGS_HAVE_NEWBUFFER));
  type->tp_as_number = &et->as_number;
  type->tp_as_sequence = &et->as_sequence;
  type->tp_as_mapping = &et->as_mapping;
  type->tp_as_buffer = &et->as_buffer;
  type->tp_bases = bases;
  // The type now owns the tuple. Clearing the local keeps the error path from releasing it twice.
  bases = NULL;
  Py_INCREF(base);
  type->tp_base = base;

  // A copy, so the descriptors and defaults added below do not appear in the caller's dict, and
  // later changes to that dict do not reach the class.
  type->tp_dict = dict = PyDict_Copy(dict);
  if (dict == NULL) goto error;
  if (PyDict_GetItemString(dict, "__module__") == NULL) {
    // The module is taken from the globals of the running frame, so a class statement in a script
    // gets "__main__". Without a frame the entry is left out.
    PyObject *globals = PyEval_GetGlobals();
    if (globals != NULL) {
      PyObject *modname = PyDict_GetItemString(globals, "__name__");
      if (modname != NULL && PyDict_SetItemString(dict, "__module__", modname) < 0) goto error;
    }
  }
  {
    // tp_doc is a copy the type owns, as for any heap type.
    PyObject *doc = PyDict_GetItemString(dict, "__doc__");
    if (doc != NULL && PyString_Check(doc)) {
      // One byte more for the terminator. type_dealloc frees this buffer, so it cannot point into
      // the string object.
      size_t n = (size_t)PyString_GET_SIZE(doc) + 1;
      char *tp_doc = (char *)PyObject_MALLOC(n);
      if (tp_doc == NULL) {
        PyErr_NoMemory();
        goto error;
      }
      memcpy(tp_doc, PyString_AS_STRING(doc), n);
      type->tp_doc = tp_doc;
    }
  }
  {
    // __new__ is a static method even when given as a plain function.
    PyObject *tmp = PyDict_GetItemString(dict, "__new__");
    if (tmp != NULL && PyFunction_Check(tmp)) {
      tmp = PyStaticMethod_New(tmp);
      if (tmp == NULL) goto error;
      int status = PyDict_SetItemString(dict, "__new__", tmp);
      Py_DECREF(tmp);
      if (status < 0) goto error;
    }
  }

  // Instances get a __dict__ unless a base already gives them one.
  slotoffset = base->tp_basicsize;
  add_dict = base->tp_dictoffset == 0;
  if (add_dict) {
    // For fixed-size instances the dict pointer goes right after the base's fields: a basicsize of
    // 16 gives offset 16 and a new size of 24 with 8-byte pointers. With items the end varies, so
    // a negative offset counts back from it.
    type->tp_dictoffset = base->tp_itemsize ? -(Py_ssize_t)sizeof(PyObject *) : slotoffset;
    slotoffset += sizeof(PyObject *);
    type->tp_getset = subtype_getsets_dict;
  }
  type->tp_basicsize = slotoffset;
  type->tp_itemsize = base->tp_itemsize;

  // Set before PyType_Ready, which fills only empty slots. subtype_dealloc must be on every class
  // made here, for its search past such classes depends on finding it.
  type->tp_dealloc = subtype_dealloc;
  type->tp_getattro = PyObject_GenericGetAttr;
  type->tp_setattro = PyObject_GenericSetAttr;
  type->tp_alloc = PyType_GenericAlloc;
  type->tp_free = PyObject_GC_Del;

  // Readying has to come first: the lookups in fixup_slot_dispatchers need the MRO, and the
  // dispatchers are meant to replace slots just copied from the bases.
  if (PyType_Ready(type) < 0 || fixup_slot_dispatchers(type) < 0) goto error;
  return (PyObject *)type;

error:
  Py_XDECREF(bases);
  Py_XDECREF(type);
  return NULL;
}

// type_new has already done the work; this only repeats the check on the argument count for calls
// that reach the initialiser.
static int type_init(PyObject *cls, PyObject *args, PyObject *kwds) {
  if (kwds != NULL && PyDict_Check(kwds) && PyDict_Size(kwds) != 0) {
    PyErr_SetString(PyExc_TypeError, "type.__init__() takes no keyword arguments");
    return -1;
  }
  if (args != NULL && PyTuple_Check(args) && PyTuple_GET_SIZE(args) != 1 && PyTuple_GET_SIZE(args) != 3) {
    PyErr_SetString(PyExc_TypeError, "type.__init__() takes 1 or 3 arguments");
    return -1;
  }
  return 0;
}

static void type_dealloc(PyTypeObject *type) {
  PyHeapTypeObject *et = (PyHeapTypeObject *)type;
  PyObject *mro = type->tp_mro;

  // Only heap types die. Hand back the MRO's borrowed first entry so that
  // the tuple does not release the type a second time.
  if (mro != NULL && PyTuple_GET_SIZE(mro) > 0 && PyTuple_GET_ITEM(mro, 0) == (PyObject *)type) {
    // SET_ITEM overwrites without releasing, which suits a borrowed entry. The tuple will release
    // whatever stands there, so None is given a reference of its own.
    Py_INCREF(Py_None);
    PyTuple_SET_ITEM(mro, 0, Py_None);
  }
  Py_XDECREF(type->tp_base);
  Py_XDECREF(type->tp_dict);
  Py_XDECREF(type->tp_bases);
  Py_XDECREF(type->tp_mro);
  Py_XDECREF(type->tp_cache);
  Py_XDECREF(type->tp_subclasses);
  PyObject_Free((char *)type->tp_doc);
  Py_XDECREF(et->ht_name);
  Py_XDECREF(et->ht_slots);
  // Freed through the metatype, which also allocated it. It comes last because the fields above
  // live in this memory.
  Py_TYPE(type)->tp_free((PyObject *)type);
}

// tp_basicsize is that of PyHeapTypeObject, so each class allocated through this type has room for
// its method structs. tp_dictoffset points at tp_dict, which makes generic attribute storage on a
// class write to its own dict.
PyTypeObject PyType_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "type",
    /* tp_basicsize */ sizeof(PyHeapTypeObject),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ (destructor)type_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ (reprfunc)type_repr,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ 0,
    /* tp_as_mapping */ 0,
    /* tp_hash */ (hashfunc)_Py_HashPointer,
    /* tp_call */ (ternaryfunc)type_call,
    /* tp_str */ 0,
    /* tp_getattro */ (getattrofunc)type_getattro,
    /* tp_setattro */ (setattrofunc)type_setattro,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_TYPE_SUBCLASS,
    /* tp_doc */ "type(object) -> the object's type\ntype(name, bases, dict) -> a new type",
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ type_richcompare,
    /* tp_weaklistoffset */ 0,
    /* tp_iter */ 0,
    /* tp_iternext */ 0,
    /* tp_methods */ 0,
    /* tp_members */ type_members,
    /* tp_getset */ type_getsets,
    /* tp_base */ 0,
    /* tp_dict */ 0,
    /* tp_descr_get */ 0,
    /* tp_descr_set */ 0,
    /* tp_dictoffset */ offsetof(PyTypeObject, tp_dict),
    /* tp_init */ type_init,
    /* tp_alloc */ PyType_GenericAlloc,
    /* tp_new */ type_new,
    /* tp_free */ PyObject_GC_Del,
    /* tp_is_gc */ 0,
    /* tp_bases */ 0,
    /* tp_mro */ 0,
    /* tp_cache */ 0,
    /* tp_subclasses */ 0,
    /* tp_weaklist */ 0,
    /* tp_del */ 0,
    /* tp_version_tag */ 0,
};

/* ---- object ----------------------------------------------------------- */

static int excess_args(PyObject *args, PyObject *kwds) {
  // Nonzero if there is any positional argument or a non-empty keyword dict; kwds may be NULL.
  return PyTuple_GET_SIZE(args) || (kwds != NULL && PyDict_Check(kwds) && PyDict_Size(kwds));
}

// object() takes no arguments unless a subclass overrides exactly one of
// __new__ and __init__ to take them.
static int object_init(PyObject *self, PyObject *args, PyObject *kwds) {
  int err = 0;
  if (excess_args(args, kwds)) {
    PyTypeObject *type = Py_TYPE(self);
    // With both methods overridden, the arguments were probably just passed along, so this is a
    // warning; PyErr_WarnEx gives -1 when warnings are turned into errors. With only __new__
    // overridden neither branch applies and the arguments are accepted, since __new__ is the one
    // that uses them.
    if (type->tp_init != object_init && type->tp_new != object_new) {
      err = PyErr_WarnEx(PyExc_DeprecationWarning, "object.__init__() takes no parameters", 1);
    } else if (type->tp_init != object_init || type->tp_new == object_new) {
      PyErr_SetString(PyExc_TypeError, "object.__init__() takes no parameters");
      err = -1;
    }
  }
  return err;
}

static PyObject *object_new(PyTypeObject *type, PyObject *args, PyObject *kwds) {
  int err = 0;
  if (excess_args(args, kwds)) {
    // The mirror of object_init: a class that overrides only __init__ passes silently, one that
    // overrides both is warned, and a type that overrides neither is refused.
    if (type->tp_new != object_new && type->tp_init != object_init) {
      err = PyErr_WarnEx(PyExc_DeprecationWarning, "object() takes no parameters", 1);
    } else if (type->tp_new != object_new || type->tp_init == object_init) {
      PyErr_SetString(PyExc_TypeError, "object() takes no parameters");
      err = -1;
    }
  }
  if (err < 0) return NULL;
  return type->tp_alloc(type, 0);
}

// Goes through the object's own type, so an instance of a subclass is freed with the function that
// matches its allocation.
static void object_dealloc(PyObject *self) { Py_TYPE(self)->tp_free(self); }

static PyObject *object_repr(PyObject *self) {
  PyTypeObject *type = Py_TYPE(self);
  PyObject *mod, *name, *rtn;

  if (repr_module_and_name(type, &mod, &name) < 0) return NULL;
  if (mod != NULL && strcmp(PyString_AS_STRING(mod), "__builtin__") != 0)
    rtn = PyString_FromFormat("<%s.%s object at %p>", PyString_AS_STRING(mod), PyString_AS_STRING(name), (void *)self);
  else
    rtn = PyString_FromFormat("<%s object at %p>", type->tp_name, (void *)self);
  Py_XDECREF(mod);
  Py_DECREF(name);
  return rtn;
}

static PyObject *object_str(PyObject *self) {
  // str() falls back on the type's own repr, so a class that defines only __repr__ shows the same
  // text for both.
  reprfunc f = Py_TYPE(self)->tp_repr;
  if (f == NULL) f = object_repr;
  return f(self);
}

static PyObject *object_get_class(PyObject *self, void *closure) {
  Py_INCREF(Py_TYPE(self));
  return (PyObject *)Py_TYPE(self);
}

static PyGetSetDef object_getsets[] = {
    {(char *)"__class__", object_get_class, NULL, (char *)"the object's class", NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

// The root of the hierarchy: PyType_Ready leaves its tp_base NULL, and walks up the base chain
// stop here.
PyTypeObject PyBaseObject_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "object",
    /* tp_basicsize */ sizeof(PyObject),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ object_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ object_repr,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ 0,
    /* tp_as_mapping */ 0,
    /* tp_hash */ (hashfunc)_Py_HashPointer,
    /* tp_call */ 0,
    /* tp_str */ object_str,
    /* tp_getattro */ PyObject_GenericGetAttr,
    /* tp_setattro */ PyObject_GenericSetAttr,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    /* tp_doc */ "The most base type",
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ 0,
    /* tp_weaklistoffset */ 0,
    /* tp_iter */ 0,
    /* tp_iternext */ 0,
    /* tp_methods */ 0,
    /* tp_members */ 0,
    /* tp_getset */ object_getsets,
    /* tp_base */ 0,
    /* tp_dict */ 0,
    /* tp_descr_get */ 0,
    /* tp_descr_set */ 0,
    /* tp_dictoffset */ 0,
    /* tp_init */ object_init,
    /* tp_alloc */ PyType_GenericAlloc,
    /* tp_new */ object_new,
    /* tp_free */ PyObject_Free,
    /* tp_is_gc */ 0,
    /* tp_bases */ 0,
    /* tp_mro */ 0,
    /* tp_cache */ 0,
    /* tp_subclasses */ 0,
    /* tp_weaklist */ 0,
    /* tp_del */ 0,
    /* tp_version_tag */ 0,
};

/* ---- super ------------------------------------------------------------ */

typedef struct {
  PyObject_HEAD
  PyTypeObject *type;
  // The instance or class given as second argument, owned; NULL for an unbound super(type).
  PyObject *obj;
  // The type whose MRO is searched. It equals obj when a class was given, which is how
  // super_getattro tells the two cases apart, and it is NULL when unbound.
  PyTypeObject *obj_type;
} superobject;

static PyMemberDef super_members[] = {
    {(char *)"__thisclass__", T_OBJECT, offsetof(superobject, type), READONLY, NULL},
    {(char *)"__self__", T_OBJECT, offsetof(superobject, obj), READONLY, NULL},
    {(char *)"__self_class__", T_OBJECT, offsetof(superobject, obj_type), READONLY, NULL},
    {NULL, 0, 0, 0, NULL},
};

static void super_dealloc(PyObject *self) {
  superobject *su = (superobject *)self;
  Py_XDECREF(su->obj);
  Py_XDECREF(su->type);
  Py_XDECREF(su->obj_type);
  Py_TYPE(self)->tp_free(self);
}

static PyObject *super_repr(PyObject *self) {
  superobject *su = (superobject *)self;
  if (su->obj_type != NULL)
    return PyString_FromFormat("<super: <class '%s'>, <%s object>>", su->type != NULL ? su->type->tp_name : "NULL",
                               su->obj_type->tp_name);
  return PyString_FromFormat("<super: <class '%s'>, NULL>", su->type != NULL ? su->type->tp_name : "NULL");
}

// Looks past su->type in the MRO of the object's type.
static PyObject *super_getattro(PyObject *self, PyObject *name) {
  superobject *su = (superobject *)self;
  // __class__ is answered for the super object itself and not for the object it wraps.
  bool skip = su->obj_type == NULL || (PyString_Check(name) && strcmp(PyString_AS_STRING(name), "__class__") == 0);
  if (!skip && su->obj_type->tp_mro != NULL) {
    PyObject *mro = su->obj_type->tp_mro;
    Py_ssize_t n = PyTuple_GET_SIZE(mro), i;
    // Stops at su->type or at the last index, and the next loop starts one further. With MRO (D,
    // B, C, object) and su->type B, i is 1 and the search begins at C. If the type is absent or
    // last, nothing is left to search and the generic lookup answers.
    for (i = 0; i + 1 < n; i++) {
      if ((PyObject *)su->type == PyTuple_GET_ITEM(mro, i)) break;
    }
    for (i++; i < n; i++) {
      PyObject *base = PyTuple_GET_ITEM(mro, i);
      PyObject *dict = PyType_Check(base)    ? ((PyTypeObject *)base)->tp_dict
                       : PyClass_Check(base) ? ((PyClassObject *)base)->cl_dict
                                             : NULL;
      PyObject *res = dict != NULL ? PyDict_GetItem(dict, name) : NULL;
      if (res == NULL) continue;
      descrgetfunc f = Py_TYPE(res)->tp_descr_get;
      if (f == NULL) {
        Py_INCREF(res);
        return res;
      }
      // With a class as second argument no instance is passed, so a function comes back unbound
      // while a class method still gets its class.
      return f(res, su->obj == (PyObject *)su->obj_type ? NULL : su->obj, (PyObject *)su->obj_type);
    }
  }
  return PyObject_GenericGetAttr(self, name);
}

static int super_init(PyObject *self, PyObject *args, PyObject *kwds) {
  superobject *su = (superobject *)self;
  PyTypeObject *type;
  PyObject *obj = NULL;
  PyTypeObject *obj_type = NULL;

  if (!PyArg_ParseTuple(args, "O!|O:super", &PyType_Type, &type, &obj)) return -1;
  // An explicit None is the same as leaving the object out.
  if (obj == Py_None) obj = NULL;
  if (obj != NULL) {
    // A class is first tried as a subtype of type. If that fails, it may still be an instance of
    // it, as happens when type is a metatype.
    if (PyType_Check(obj) && PyType_IsSubtype((PyTypeObject *)obj, type)) {
      obj_type = (PyTypeObject *)obj;
    } else if (PyType_IsSubtype(Py_TYPE(obj), type)) {
      obj_type = Py_TYPE(obj);
    } else {
      PyErr_SetString(PyExc_TypeError, "super(type, obj): obj must be an instance or subtype of type");
      return -1;
    }
    Py_INCREF(obj_type);
  }
  // New references are taken before the old ones go, so calling __init__ again with the same
  // objects does not free them.
  Py_INCREF(type);
  Py_XINCREF(obj);
  Py_XDECREF(su->type);
  Py_XDECREF(su->obj);
  Py_XDECREF(su->obj_type);
  su->type = type;
  su->obj = obj;
  su->obj_type = obj_type;
  return 0;
}

PyTypeObject PySuper_Type = {
    PyVarObject_HEAD_INIT(&PyType_Type, 0)
    /* tp_name */ "super",
    /* tp_basicsize */ sizeof(superobject),
    /* tp_itemsize */ 0,
    /* tp_dealloc */ super_dealloc,
    /* tp_print */ 0,
    /* tp_getattr */ 0,
    /* tp_setattr */ 0,
    /* tp_compare */ 0,
    /* tp_repr */ super_repr,
    /* tp_as_number */ 0,
    /* tp_as_sequence */ 0,
    /* tp_as_mapping */ 0,
    /* tp_hash */ 0,
    /* tp_call */ 0,
    /* tp_str */ 0,
    /* tp_getattro */ super_getattro,
    /* tp_setattro */ 0,
    /* tp_as_buffer */ 0,
    /* tp_flags */ Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_BASETYPE,
    /* tp_doc */ "super(type, obj) -> bound super object; requires isinstance(obj, type)",
    /* tp_traverse */ 0,
    /* tp_clear */ 0,
    /* tp_richcompare */ 0,
    /* tp_weaklistoffset */ 0,
    /* tp_iter */ 0,
    /* tp_iternext */ 0,
    /* tp_methods */ 0,
    /* tp_members */ super_members,
    /* tp_getset */ 0,
    /* tp_base */ 0,
    /* tp_dict */ 0,
    /* tp_descr_get */ 0,
    /* tp_descr_set */ 0,
    /* tp_dictoffset */ 0,
    /* tp_init */ super_init,
    /* tp_alloc */ PyType_GenericAlloc,
    /* tp_new */ PyType_GenericNew,
    /* tp_free */ PyObject_GC_Del,
    /* tp_is_gc */ 0,
    /* tp_bases */ 0,
    /* tp_mro */ 0,
    /* tp_cache */ 0,
    /* tp_subclasses */ 0,
    /* tp_weaklist */ 0,
    /* tp_del */ 0,
    /* tp_version_tag */ 0,
};

/* ---- Start-up --------------------------------------------------------- */

int pyhost_init_types(void) {
  // Bases before their subtypes; object first of all. The exception
  // classes are readied by pyhost_init_exceptions.
  PyTypeObject *const builtin_types[] = {
      &PyBaseObject_Type,
      &PyType_Type,
      &PySuper_Type,
      Py_TYPE(Py_None),
      Py_TYPE(Py_NotImplemented),
      &PyInt_Type,
      &PyBool_Type,
      &PyLong_Type,
      &PyFloat_Type,
      &PyBaseString_Type,
      &PyString_Type,
      &PyUnicode_Type,
      &PyTuple_Type,
      &PyList_Type,
      &PyDict_Type,
      &PySlice_Type,
      &PyEllipsis_Type,
      &PyModule_Type,
      &PyCFunction_Type,
      &PyFunction_Type,
      &PyClassMethod_Type,
      &PyStaticMethod_Type,
      &PyMethod_Type,
      &PyClass_Type,
      &PyInstance_Type,
      &PyCode_Type,
      &PyFrame_Type,
      &PyTraceBack_Type,
      &PyFile_Type,
      &PyCapsule_Type,
      &PySeqIter_Type,
      &PyCallIter_Type,
      &PyMethodDescr_Type,
      &PyClassMethodDescr_Type,
      &PyMemberDescr_Type,
      &PyGetSetDescr_Type,
      &PyDictProxy_Type,
      &_PyWeakref_RefType,
  };
  // PyType_Ready readies a missing base by itself and returns at once for a finished type, so a
  // type met earlier as a base does no harm here. The first failure stops start-up and prints the
  // pending exception.
  for (PyTypeObject *type : builtin_types) {
    if (PyType_Ready(type) < 0) {
      fprintf(stderr, "pyhost: cannot ready type '%s'\n", type->tp_name);
      PyErr_Print();
      return -1;
    }
  }
  return 0;
}
