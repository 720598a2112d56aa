// Double-single numbers: 64-bit values carried as a high and a low 32-bit
// float (hi = the value rounded to single precision, lo = the remainder
// rounded to single precision), for GPUs that compute in single precision.
// The module defines the record double_single3 and the classes
// DoubleSingle, Vector3ds, Vector4ds and Matrix4ds, and exports the C
// functions to_double_single3 and to_matrix4ds.
#include "linvec/ds_math.hpp"

#include <cstddef>

#include "linvec/detail/matrix_ops.hpp"
#include "linvec/detail/object_pair.hpp"
#include "linvec/vector4.hpp"

namespace linvec::ds_math {
namespace {

// The file name that Here and kModuleScope place into each scope of this module.
constexpr const char* kFile = "linvec\\ds_math.cpp";
using math_structs::Float3;
using detail::made;
using detail::Text;

// The module's own functions.
constexpr frame::Scope kModuleScope{kModule, kFile};

// The classes of this module, by name.
template <class O, class E, int N, size_t Offset>
struct Here : detail::Record<O, E, N, Offset> {
    // Gives each Record-based traits struct this module's name and file.
    static constexpr const char* kModule = ds_math::kModule;
    static constexpr const char* kFile = ds_math::kFile;
};

// ================================================================ double_single3

struct Ds3Traits : Here<DoubleSingle3, float, 6, offsetof(DoubleSingle3, v)> {
    // Six floats that start at v: first hi (x, y, z), then lo.
    static constexpr const char* kName = kDoubleSingle3Class;
    static constexpr const char* kDoc =
        "double_single3(hi=None, lo=None)\n\n"
        "The plain record {hi: float3, lo: float3} of a double-single 3-vector, the\n"
        "24-byte vertex record (numpy.asarray gives float32, shape (2, 3)).";
};
// Make and view read six consecutive floats, so the record must hold exactly those.
static_assert(sizeof(double_single3) == 6 * sizeof(float), "six floats");

using Ds3 = detail::NumericClass<Ds3Traits, 6>;

// The array is indexed by the lo flag: 0 for hi, 1 for lo.
const frame::Function f_ds3_new{Ds3::kScope, "__cinit__", "float3 hi=None, float3 lo=None"};
const frame::Function f_ds3_set[2] = {{Ds3::kScope, "hi.__set__"}, {Ds3::kScope, "lo.__set__"}};
const frame::Function f_ds3_to_vector3{Ds3::kScope, "to_vector3", "self",
                                       "Vector3\n\nhi + lo per component, in double precision."};

// The caller must hold a double_single3 instance; this function does not check.
DoubleSingle3* ds3(PyObject* o) { return reinterpret_cast<DoubleSingle3*>(o); }

// Passes the address of hi.x, so make reads hi and then lo as six contiguous floats.
PyObject* make_ds3(double_single3 v) { return Ds3::make(&v.hi.x); }

// to_double_single3(v) for other modules: no error return.
double_single3 to_double_single3_c(vector3::Vector3* v) { return split3(v->x, v->y, v->z); }

// A float3 argument (None: zeros) into `out`.
bool read_float3(PyObject* o, const char* argname, math_structs::float3* out) {
    // Only float3 or None gets past the check; None becomes three zeros.
    if (!frame::check_arg_type(o, math_structs::api.float3_type, argname)) return false;
    *out = o == Py_None ? math_structs::float3{0.0f, 0.0f, 0.0f} : reinterpret_cast<Float3*>(o)->v;
    return true;
}

// double_single3(hi=None, lo=None)
PyObject* ds3_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_ds3_new;
    PyObject* hi = Py_None;
    PyObject* lo = Py_None;
    // Both arguments default to None, which read_float3 turns into zeros.
    if (!frame::parse(f, args, kwds, &hi, &lo)) return f.fail(__LINE__);
    double_single3 r;
    // A bad hi stops the call before lo is read.
    if (!read_float3(hi, "hi", &r.hi) || !read_float3(lo, "lo", &r.lo)) return f.fail(__LINE__);
    return made(f, Ds3::make_in(t, &r.hi.x), __LINE__);
}

// hi and lo read as new float3 objects (the record holds values, not objects).
PyObject* ds3_get(PyObject* o, void* closure) {
    // A non-null closure selects lo. The new float3 is a copy, so changing it does not change the
    // record.
    return math_structs::make_float3(closure ? ds3(o)->v.lo : ds3(o)->v.hi);
}
int ds3_store(PyObject* o, PyObject* v, bool lo) {
    // The type is checked before the cast on the next line; a failure leaves the record unchanged.
    if (!frame::require_convert(v, math_structs::api.float3_type)) return -1;
    (lo ? ds3(o)->v.lo : ds3(o)->v.hi) = reinterpret_cast<Float3*>(v)->v;
    return 0;
}
// A null v is a deletion, which is refused. The descriptor of the chosen field then reports the
// error and returns -1.
int ds3_set(PyObject* o, PyObject* v, void* closure) {
    const bool lo = closure != nullptr;
    if (v && ds3_store(o, v, lo) == 0) return 0;
    if (!v) detail::no_delete();
    return f_ds3_set[lo].fail_status(__LINE__);
}

// The closure value 1 marks lo for the shared getter and setter.
PyGetSetDef ds3_getset[] = {
    {"hi", ds3_get, ds3_set, "The high part, a float3 (a copy).", nullptr},
    {"lo", ds3_get, ds3_set, "The low part, a float3 (a copy).", reinterpret_cast<void*>(1)},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Each lo is promoted to double before the sum, so bits that a float sum would round away are
// kept. For example, hi = 1.0f and lo = 1e-8f give about 1.00000001.
PyObject* ds3_to_vector3(PyObject* o, PyObject*) {
    const double_single3& d = ds3(o)->v;
    return made(f_ds3_to_vector3,
                vector3::make(double(d.hi.x) + d.lo.x, double(d.hi.y) + d.lo.y,
                              double(d.hi.z) + d.lo.z),
                __LINE__);
}

PyMethodDef ds3_methods[] = {
    detail::row(f_ds3_to_vector3, ds3_to_vector3, METH_NOARGS),
    {nullptr, nullptr, 0, nullptr},
};

PyObject* ds3_repr(PyObject* o) {
    detail::ReprText s;
    s.add(detail::type_name(o)).add("(float3(");
    const float* f = Ds3::data(o);
    // A separator goes before every number but the first. At index 3 it closes the hi float3 and
    // opens the lo float3.
    for (int i = 0; i < 6; ++i) {
        if (i == 3) s.add("), float3(");
        else if (i) s.add(", ");
        s.add(f[i]);
    }
    return s.add("))").str();
}

// numpy.asarray(d): float32, shape (2, 3), rows hi and lo: the vertex record.
int ds3_getbuffer(PyObject* o, Py_buffer* view, int flags) {
    // Static, because the view keeps pointers to these arrays after the call returns. Rows are 12
    // bytes apart and elements 4 bytes apart.
    static Py_ssize_t shape[2] = {2, 3};
    static Py_ssize_t strides[2] = {3 * sizeof(float), sizeof(float)};
    return Ds3::view(o, view, flags, 2, shape, strides);
}
// No release function is given.
PyBufferProcs ds3_buffer = {ds3_getbuffer, nullptr};

// The pickle accessors reuse the getter and the store, with the same hi/lo selection.
PyObject* ds3_state_hi(PyObject* o) { return ds3_get(o, nullptr); }
PyObject* ds3_state_lo(PyObject* o) { return ds3_get(o, reinterpret_cast<void*>(1)); }
int ds3_state_set_hi(PyObject* o, PyObject* v) { return ds3_store(o, v, false); }
int ds3_state_set_lo(PyObject* o, PyObject* v) { return ds3_store(o, v, true); }
const frame::StateField ds3_state[] = {
    {"hi", ds3_state_hi, ds3_state_set_hi},
    {"lo", ds3_state_lo, ds3_state_set_lo},
};
// The order of names must match ds3_state: hi, then lo.
constexpr detail::StateNames kHiLoState = detail::state_names("hi, lo");

// ================================================================ DoubleSingle

struct DsTraits : Here<DoubleSingle, float, 2, offsetof(DoubleSingle, hi)> {
    // Two floats from hi: first hi, then lo.
    static constexpr const char* kName = kDoubleSingleClass;
    static constexpr const char* kFields[N] = {"hi", "lo"};
    static constexpr const char* kDoc =
        "DoubleSingle(value=0.0)\n\n"
        "One 64-bit value split into hi (the value rounded to single precision)\n"
        "and lo (the remainder rounded to single precision); float() gives hi + lo.";
};
// Make and the layout read lo directly after hi.
static_assert(offsetof(DoubleSingle, lo) == offsetof(DoubleSingle, hi) + sizeof(float), "contiguous");

using Ds = detail::NumericClass<DsTraits, 2>;

const frame::Function f_dsingle_new{Ds::kScope, "__cinit__", "double value=0.0"};
// The text signature with the number default (the frame would show "=None").
constexpr Text kDsingleDoc = Text(kDoubleSingleClass) + "(value=0.0)\n--\n\n" + DsTraits::kDoc;

DoubleSingle* dsingle(PyObject* o) { return reinterpret_cast<DoubleSingle*>(o); }
// The parts are summed in double, so the low part is not lost.
double dsingle_value(PyObject* o) { return double(dsingle(o)->hi) + double(dsingle(o)->lo); }

// DoubleSingle(value=0.0)
PyObject* dsingle_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_dsingle_new;
    double value = 0.0;
    if (!frame::parse(f, args, kwds, &value)) return f.fail(__LINE__);
    float parts[2];
    // The value is split into its high and low parts, which are stored in that order.
    split(value, &parts[0], &parts[1]);
    return made(f, Ds::make_in(t, parts), __LINE__);
}

PyObject* dsingle_get(PyObject* o, void* closure) {
    // A non-null closure selects lo. The getset entries have no setter, so hi, lo and value are
    // read-only.
    return PyFloat_FromDouble(closure ? dsingle(o)->lo : dsingle(o)->hi);
}
PyObject* dsingle_get_value(PyObject* o, void*) { return PyFloat_FromDouble(dsingle_value(o)); }

PyGetSetDef dsingle_getset[] = {
    {"hi", dsingle_get, nullptr, "The high part: the value rounded to single precision.", nullptr},
    {"lo", dsingle_get, nullptr, "The low part: the remainder rounded to single precision.",
     reinterpret_cast<void*>(1)},
    {"value", dsingle_get_value, nullptr, "hi + lo in double precision.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyObject* dsingle_repr(PyObject* o) {
    detail::ReprText s;
    return s.add(detail::type_name(o)).add("(").add(dsingle_value(o)).add(")").str();
}

PyObject* dsingle_float(PyObject* o) { return PyFloat_FromDouble(dsingle_value(o)); }
// Only nb_float is set; every other number slot stays zero, so float(d) works but arithmetic is
// not supported.
PyNumberMethods dsingle_number = [] {
    PyNumberMethods n{};
    n.nb_float = dsingle_float;
    return n;
}();

// ================================================================ Vector3ds, Vector4ds, Matrix4ds

// A high and a low part of one class (`Part`), split from a 64-bit source
// class (`Source`), N numbers each. Both parts are exact objects created
// here: no reference cycle can pass through them, so the classes need no
// garbage-collection support.
//
//   struct Traits : Split<Traits, Obj, N> {
//       static constexpr const char* kName, *kArg, *kSource, *kDoc, *kJoin, *kJoinDoc;
//           // (VectorSplit gives all but kName for the vector pairs;
//           //  kJoinDoc is the join method's result and docstring text)
//       using Part = Layout<...>;  static constexpr auto& part = ...::api;
//       using Source = Layout<...>;  static constexpr auto& source = ...::api;
//   };
template <class D, class O, int Count>
struct Split {
    using Obj = O;
    // Count is the number of values per part, for example 16 for Matrix4ds.
    static constexpr int N = Count;
    static constexpr const char* kModule = ds_math::kModule;
    static constexpr const char* kFile = ds_math::kFile;
    static constexpr const char* kFields[2] = {"hi", "lo"};
    // The offsets of the two stored part objects inside O.
    static constexpr Py_ssize_t kOffsets[2] = {offsetof(O, hi), offsetof(O, lo)};
    static constexpr const char* kFieldDocs[2] = {"The high part (the object itself).",
                                                  "The low part (the object itself)."};
    static constexpr bool kSettable = false;
    // %R inserts the repr of each part object.
    static constexpr const char* kRepr = "%s(hi=%R, lo=%R)";
    // The source a missing argument stands for: zeros.
    static void fill_default(double* v) {
        // Called as P::fill_default, so a traits struct may hide it; Matrix4dsTraits supplies the
        // identity.
        for (int i = 0; i < N; ++i) v[i] = 0.0;
    }

    // Reads the part object through the traits' Part layout; the caller must pass the part class.
    static const float* part_data(PyObject* p) {
        return D::Part::data(reinterpret_cast<typename D::Part::Obj*>(p));
    }
    // The fields hold parts; restoring a pickled state stores exact copies.
    static PyTypeObject* field_type(int) { return D::part.type; }
    // Makes a fresh part from p's numbers, so a restored state never shares the object it was
    // given.
    static PyObject* copy(int, PyObject* p) { return detail::call_with(D::part.make, part_data(p)); }
};

template <class P>
struct Pair : detail::ObjectPair<P> {
    using Base = detail::ObjectPair<P>;
    using Obj = typename P::Obj;
    static constexpr int N = P::N;

    // "Vector3 v=None"
    static constexpr Text kNewParams = Text(P::kSource) + " " + P::kArg + "=None";
    // Takes an optional source object, for example "Vector3 v=None".
    static inline const frame::Function f_new{Base::kScope, "__cinit__", kNewParams.s};
    static inline const frame::Function f_join{Base::kScope, P::kJoin, "self", P::kJoinDoc};

    // A fresh instance from `source` (null or None: the zero vector or the
    // identity).
    static PyObject* build(PyTypeObject* t, PyObject* source) {
        double s[N];
        // A null source and None both take the default.
        if (source && source != Py_None) {
            const double* d = P::Source::data(reinterpret_cast<typename P::Source::Obj*>(source));
            for (int i = 0; i < N; ++i) s[i] = d[i];
        } else {
            P::fill_default(s);
        }
        float hi[N], lo[N];
        // Each double is split into its float high and low parts.
        for (int i = 0; i < N; ++i) ds_math::split(s[i], &hi[i], &lo[i]);
        PyObject* h = detail::call_with(P::part.make, hi);
        // If hi fails, lo is not made, and both pointers go to Base::build.
        PyObject* l = h ? detail::call_with(P::part.make, lo) : nullptr;
        return Base::build(t, h, l);
    }

    static PyObject* tp_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
        PyObject* source = nullptr;
        // source stays null when the argument is missing and must be of the source class.
        if (!frame::parse(f_new, args, kwds, frame::typed(&source, P::source.type)))
            return f_new.fail(__LINE__);
        return made(f_new, build(t, source), __LINE__);
    }

    // hi + lo per number, as the source class.
    static PyObject* py_join(PyObject* o, PyObject*) {
        // Field 0 holds hi and field 1 holds lo.
        const float* h = P::part_data(*Base::field(o, 0));
        const float* l = P::part_data(*Base::field(o, 1));
        double s[N];
        // Each low float is promoted to double before the sum.
        for (int i = 0; i < N; ++i) s[i] = double(h[i]) + l[i];
        return made(f_join, detail::call_with(P::source.make, s), __LINE__);
    }

    // Builds the class from ObjectPair's spec, adds this tp_new and the join method, then
    // registers it.
    static int register_class(PyObject* module) {
        static PyMethodDef methods[] = {
            detail::row(f_join, py_join, METH_NOARGS),
            {nullptr, nullptr, 0, nullptr},
        };
        frame::ClassSpec class_spec = Base::describe();
        class_spec.tp_new = tp_new;
        class_spec.methods = methods;
        return frame::register_class(module, class_spec);
    }
};

// "Vector3" of "Vector3ds", and "to_vector3".
constexpr Text less_ds(const char* name) {
    Text t(name);
    t.n -= 2;
    t.s[t.n] = '\0';
    return t;
}
constexpr Text join_name(const char* name) {
    Text t = Text("to_") + less_ds(name);
    // Lowercases the first letter after "to_" with ASCII arithmetic: "to_Vector3" becomes
    // "to_vector3". This holds only for an uppercase ASCII first letter.
    t.s[3] = static_cast<char>(t.s[3] - 'A' + 'a');
    return t;
}

// Vector3ds and Vector4ds: <Source>ds splits a <Source> per component into
// two <Source>f; the join method and the docstrings follow from the name.
template <class D, class O, class SourceObj, class PartObj, int N>
struct VectorSplit : Split<D, O, N> {
    using Part = detail::Layout<PartObj, float, offsetof(PartObj, x)>;
    using Source = detail::Layout<SourceObj, double, offsetof(SourceObj, x)>;
    static constexpr const char* kArg = "v";

    // Everything here is derived from D::kName at compile time. For example, Vector4ds gives the
    // source "Vector4", the join "to_vector4" and the part "Vector4f" in the docstring.
    static constexpr Text kSourceText = less_ds(D::kName);
    static constexpr const char* kSource = kSourceText.s;
    static constexpr Text kJoinText = join_name(D::kName);
    static constexpr const char* kJoin = kJoinText.s;
    static constexpr Text kJoinDocText = kSourceText + "\n\nhi + lo per component, in double precision.";
    static constexpr const char* kJoinDoc = kJoinDocText.s;
    static constexpr Text kDocText = Text(D::kName) + "(v=None)\n\nA " + kSourceText +
                                     " split into a high and a low " + kSourceText +
                                     "f (hi + lo carries about 48\nbits); None gives the zero vector.";
    static constexpr const char* kDoc = kDocText.s;
};

// Both layouts start at x: double components for the source and float components for the parts.
struct Vector3dsTraits : VectorSplit<Vector3dsTraits, Vector3ds, vector3::Vector3, vector3f::Vector3f, 3> {
    static constexpr const char* kName = kVector3dsClass;
    static constexpr auto& part = vector3f::api;
    static constexpr auto& source = vector3::api;
};

struct Vector4dsTraits : VectorSplit<Vector4dsTraits, Vector4ds, vector4::Vector4, vector4f::Vector4f, 4> {
    static constexpr const char* kName = kVector4dsClass;
    static constexpr auto& part = vector4f::api;
    static constexpr auto& source = vector4::api;
};

// Sixteen elements; both layouts start at m, and None gives the identity rather than zeros.
struct Matrix4dsTraits : Split<Matrix4dsTraits, Matrix4ds, 16> {
    static constexpr const char* kName = kMatrix4dsClass;
    static constexpr const char* kArg = "m";
    static constexpr const char* kSource = matrix4::kClass;
    static constexpr const char* kJoin = "to_matrix4";
    static constexpr const char* kJoinDoc = "Matrix4\n\nhi + lo per element, in double precision.";
    static constexpr const char* kDoc =
        "Matrix4ds(m=None)\n\n"
        "A Matrix4 split per element into a high and a low Matrix4f (for the\n"
        "uniforms u_world_hi and u_world_lo); None gives the identity.";
    using Part = detail::Layout<matrix4f::Matrix4f, float, offsetof(matrix4f::Matrix4f, m)>;
    static constexpr auto& part = matrix4f::api;
    using Source = detail::Layout<matrix4::Matrix4, double, offsetof(matrix4::Matrix4, m)>;
    static constexpr auto& source = matrix4::api;
    static void fill_default(double* v) { detail::mat_identity(v); }
};

using V3ds = Pair<Vector3dsTraits>;
using V4ds = Pair<Vector4dsTraits>;
using M4ds = Pair<Matrix4dsTraits>;

// to_matrix4ds(m) for other modules: a new Matrix4ds or nullptr with an error.
PyObject* to_matrix4ds_c(matrix4::Matrix4* m) {
    // Reads m without a type check, so callers must pass a Matrix4; py_to_matrix4ds checks first.
    return M4ds::build(&M4ds::type, reinterpret_cast<PyObject*>(m));
}

// ================================================================ module functions

const frame::Function f_to_double_single3{kModuleScope, "to_double_single3", "Vector3 v",
                                          "double_single3\n\nThe split of each component."};
const frame::Function f_to_matrix4ds{kModuleScope, "to_matrix4ds", "Matrix4 m",
                                     "Matrix4ds\n\nThe split of each element."};

PyObject* py_to_double_single3(PyObject*, PyObject* v) {
    const frame::Function& f = f_to_double_single3;
    // The type must be checked first, because to_double_single3_c reads the fields without
    // checking.
    if (!frame::require_arg_type(v, vector3::api.type, "v")) return f.fail(__LINE__);
    // The split itself cannot fail; a failed make_ds3 is reported through made.
    return made(f, make_ds3(to_double_single3_c(reinterpret_cast<vector3::Vector3*>(v))), __LINE__);
}

PyObject* py_to_matrix4ds(PyObject*, PyObject* m) {
    const frame::Function& f = f_to_matrix4ds;
    if (!frame::require_arg_type(m, matrix4::api.type, "m")) return f.fail(__LINE__);
    return made(f, to_matrix4ds_c(reinterpret_cast<matrix4::Matrix4*>(m)), __LINE__);
}

PyMethodDef functions[] = {
    detail::row(f_to_double_single3, py_to_double_single3, METH_O),
    detail::row(f_to_matrix4ds, py_to_matrix4ds, METH_O),
    {nullptr, nullptr, 0, nullptr},
};

// ================================================================ init

int register_classes(PyObject* module) {
    // Classes are registered in order, and the first failure returns -1 and skips the rest.
    frame::ClassSpec d3 = Ds3::describe(ds3_methods, {});
    d3.tp_new = ds3_new;
    d3.getset = ds3_getset;
    d3.as_buffer = &ds3_buffer;
    d3.tp_repr = ds3_repr;
    // Pickling stores the two fields hi and lo.
    detail::pickle_state(d3, kHiLoState, ds3_state, 2);
    if (frame::register_class(module, d3) < 0) return -1;

    // No method table; only the number slots, which give float().
    frame::ClassSpec ds = Ds::describe(nullptr, {nullptr, &dsingle_number});
    ds.tp_new = dsingle_new;
    ds.getset = dsingle_getset;
    ds.tp_repr = dsingle_repr;
    detail::pickle_state(ds, kHiLoState, Ds::state_fields(), 2);
    if (frame::register_class(module, ds) < 0) return -1;
    // The "--" line after the signature is the form CPython parses into __text_signature__.
    Ds::type.tp_doc = kDsingleDoc.s;  // read for __text_signature__ only

    if (V3ds::register_class(module) < 0 || V4ds::register_class(module) < 0) return -1;
    return M4ds::register_class(module);
}

int import_classes(PyObject*) {
    // Loads the APIs of every dependent module; the first failure short-circuits to -1.
    if (math_structs::import_api() < 0 || vector3::import_api() < 0 || vector3f::import_api() < 0 ||
        vector4::import_api() < 0 || vector4f::import_api() < 0 || matrix4::import_api() < 0)
        return -1;
    return matrix4f::import_api();
}

int body(PyObject* module) {
    // Exports the three C functions, each under its name and signature, for other modules.
    return detail::export_all(
        module,
        {detail::exported<ToDoubleSingle3Fn>(kToDoubleSingle3Name, to_double_single3_c,
                                             kToDoubleSingle3Sig),
         detail::exported<ToMatrix4dsFn>(kToMatrix4dsName, to_matrix4ds_c, kToMatrix4dsSig),
         detail::exported<MakeDoubleSingle3Fn>(kMakeDoubleSingle3Name, make_ds3,
                                               kMakeDoubleSingle3Sig)});
}

}  // namespace
}  // namespace linvec::ds_math

PyMODINIT_FUNC PyInit_ds_math() {
    using namespace linvec::ds_math;
    // Hands the module name, file, the three setup steps and the module functions to init_module.
    return linvec::detail::init_module(kModule, kFile, {register_classes, import_classes, body, functions});
}
