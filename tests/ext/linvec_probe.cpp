// A test-only module that binds to linvec the way the package's modules do
// (headers, import_api(), method tables, exported C functions, direct field
// reads), so that tests can drive the C-level contract from Python.
#include "linvec/ds_math.hpp"
#include "linvec/math_structs.hpp"
#include "linvec/matrix4.hpp"
#include "linvec/matrix4f.hpp"
#include "linvec/quaternion.hpp"
#include "linvec/quaternionf.hpp"
#include "linvec/rectanglef.hpp"
#include "linvec/rectanglei.hpp"
#include "linvec/transform.hpp"
#include "linvec/vector2.hpp"
#include "linvec/vector2f.hpp"
#include "linvec/vector3.hpp"
#include "linvec/vector3f.hpp"
#include "linvec/vector4.hpp"
#include "linvec/vector4f.hpp"

#include <cstring>
#include <type_traits>

namespace probe {
namespace {

using namespace linvec;

// String equality, used for the name and kind selectors below.
bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// PyObject_TypeCheck also accepts subclasses; on a mismatch TypeError names the required type.
bool need(PyObject* o, PyTypeObject* t) {
    if (PyObject_TypeCheck(o, t)) return true;
    PyErr_Format(PyExc_TypeError, "probe needs %s", t->tp_name);
    return false;
}

// Builds an n-tuple of the values widened to double; a failed PyTuple_New returns NULL.
PyObject* floats(const float* f, int n) {
    PyObject* t = PyTuple_New(n);
    for (int i = 0; t && i < n; ++i) PyTuple_SET_ITEM(t, i, PyFloat_FromDouble(f[i]));
    return t;
}
PyObject* doubles(const double* d, int n) {
    PyObject* t = PyTuple_New(n);
    for (int i = 0; t && i < n; ++i) PyTuple_SET_ITEM(t, i, PyFloat_FromDouble(d[i]));
    return t;
}

// ---------------------------------------------------------------- layouts

PyObject* sizes(PyObject*, PyObject*) {
    // A dict from each struct name to its C sizeof, so a test can compare this module's view of
    // each layout with the other modules'; each size is cast to Py_ssize_t to match the "n" format
    // code.
    return Py_BuildValue(
        "{s:n,s:n,s:n,s:n,s:n,s:n,s:n,s:n,s:n,s:n,s:n,s:n,s:n,s:n,s:n,s:n,s:n,s:n,s:n,s:n}",
        "Vector2", (Py_ssize_t)sizeof(vector2::Vector2), "Vector2f", (Py_ssize_t)sizeof(vector2f::Vector2f),
        "Vector3", (Py_ssize_t)sizeof(vector3::Vector3), "Vector3f", (Py_ssize_t)sizeof(vector3f::Vector3f),
        "Vector4", (Py_ssize_t)sizeof(vector4::Vector4), "Vector4f", (Py_ssize_t)sizeof(vector4f::Vector4f),
        "Matrix4", (Py_ssize_t)sizeof(matrix4::Matrix4), "Matrix4f", (Py_ssize_t)sizeof(matrix4f::Matrix4f),
        "Quaternion", (Py_ssize_t)sizeof(quaternion::Quaternion),
        "Quaternionf", (Py_ssize_t)sizeof(quaternionf::Quaternionf),
        "Transform", (Py_ssize_t)sizeof(transform::Transform),
        "Rectanglef", (Py_ssize_t)sizeof(rectanglef::Rectanglef),
        "Rectanglei", (Py_ssize_t)sizeof(rectanglei::Rectanglei),
        "float2", (Py_ssize_t)sizeof(math_structs::Float2), "float3", (Py_ssize_t)sizeof(math_structs::Float3),
        "double_single3", (Py_ssize_t)sizeof(ds_math::DoubleSingle3),
        "DoubleSingle", (Py_ssize_t)sizeof(ds_math::DoubleSingle),
        "Vector3ds", (Py_ssize_t)sizeof(ds_math::Vector3ds), "Vector4ds", (Py_ssize_t)sizeof(ds_math::Vector4ds),
        "Matrix4ds", (Py_ssize_t)sizeof(ds_math::Matrix4ds));
}

// The components read directly from the layout, as other modules read
// them: through the named fields of each header's struct.
template <class V>
PyObject* xy(PyObject* o) {
    // Each component is cast to double, so a single "d" format code serves both the float and the
    // double structs.
    auto* v = (V*)o;
    return Py_BuildValue("(dd)", (double)v->x, (double)v->y);
}
template <class V>
PyObject* xyz(PyObject* o) {
    auto* v = (V*)o;
    return Py_BuildValue("(ddd)", (double)v->x, (double)v->y, (double)v->z);
}
template <class V>
PyObject* xyzw(PyObject* o) {
    auto* v = (V*)o;
    return Py_BuildValue("(dddd)", (double)v->x, (double)v->y, (double)v->z, (double)v->w);
}
template <class R>
PyObject* rectangle(PyObject* o) {
    auto* r = (R*)o;
    // Rectanglei has integer fields, so its branch builds with "i" codes; Rectanglef falls through
    // to the double branch.
    if constexpr (std::is_integral_v<decltype(r->x)>)
        return Py_BuildValue("(iiii)", r->x, r->y, r->width, r->height);
    return Py_BuildValue("(dddd)", (double)r->x, (double)r->y, (double)r->width, (double)r->height);
}
template <class P>
PyObject* hi_lo(PyObject* o) {
    // hi and lo are object pointers; the "O" code returns them with new references in a pair.
    auto* d = (P*)o;
    return Py_BuildValue("(OO)", (PyObject*)d->hi, (PyObject*)d->lo);
}
PyObject* matrix4_m(PyObject* o) { return doubles(((matrix4::Matrix4*)o)->m, 16); }
PyObject* matrix4f_m(PyObject* o) { return floats(((matrix4f::Matrix4f*)o)->m, 16); }
// Reads two consecutive floats starting at v.x, so it depends on the components being stored
// together in order.
PyObject* float2_v(PyObject* o) { return floats(&((math_structs::Float2*)o)->v.x, 2); }
PyObject* float3_v(PyObject* o) { return floats(&((math_structs::Float3*)o)->v.x, 3); }
// Six floats from hi.x: the three hi components followed by the three lo components.
PyObject* double_single3_v(PyObject* o) { return floats(&((ds_math::DoubleSingle3*)o)->v.hi.x, 6); }
PyObject* double_single(PyObject* o) {
    auto* d = (ds_math::DoubleSingle*)o;
    return Py_BuildValue("(dd)", (double)d->hi, (double)d->lo);
}
PyObject* transform_fields(PyObject* o) {
    auto* t = (transform::Transform*)o;
    return Py_BuildValue("(OO)", (PyObject*)t->position, (PyObject*)t->matrix);
}

// Built on each call so the type pointers are read after import_classes has filled them.
PyObject* fields(PyObject*, PyObject* o) {
    const struct {
        PyTypeObject* type;
        PyObject* (*read)(PyObject*);
    } readers[] = {
        {vector2::api.type, xy<vector2::Vector2>},
        {vector2f::api.type, xy<vector2f::Vector2f>},
        {vector3::api.type, xyz<vector3::Vector3>},
        {vector3f::api.type, xyz<vector3f::Vector3f>},
        {vector4::api.type, xyzw<vector4::Vector4>},
        {vector4f::api.type, xyzw<vector4f::Vector4f>},
        {quaternion::api.type, xyzw<quaternion::Quaternion>},
        {quaternionf::api.type, xyzw<quaternionf::Quaternionf>},
        {matrix4::api.type, matrix4_m},
        {matrix4f::api.type, matrix4f_m},
        {rectanglef::api.type, rectangle<rectanglef::Rectanglef>},
        {rectanglei::api.type, rectangle<rectanglei::Rectanglei>},
        {math_structs::api.float2_type, float2_v},
        {math_structs::api.float3_type, float3_v},
        {ds_math::api.double_single3_type, double_single3_v},
        {ds_math::api.double_single_type, double_single},
        {transform::api.type, transform_fields},
        {ds_math::api.matrix4ds_type, hi_lo<ds_math::Matrix4ds>},
        {ds_math::api.vector3ds_type, hi_lo<ds_math::Vector3ds>},
        {ds_math::api.vector4ds_type, hi_lo<ds_math::Vector4ds>},
    };
    // Returns the reader of the first table entry whose type check passes; subclasses match too.
    for (const auto& r : readers)
        if (PyObject_TypeCheck(o, r.type)) return r.read(o);
    PyErr_SetString(PyExc_TypeError, "not a linvec object");
    return nullptr;
}

// ---------------------------------------------------------------- method tables

// vector3_call(name, a, b) / vector3f_call: one entry of the class's
// C-level table; b is the other vector or the number where the entry takes one.
template <class Vec, class Scalar>
PyObject* vector_call(PyTypeObject* type, PyObject* args) {
    const char* name;
    PyObject *a, *b = Py_None;
    // b defaults to None, so the unary entries may be called with just a name and a vector.
    if (!PyArg_ParseTuple(args, "sO|O", &name, &a, &b) || !need(a, type)) return nullptr;
    auto* v = (Vec*)a;
    if (is(name, "mul")) {
        // Read as a double and narrowed to Scalar, float for Vector3f; -1.0 with an exception set
        // is a failed conversion.
        double s = PyFloat_AsDouble(b);
        if (s == -1.0 && PyErr_Occurred()) return nullptr;
        return v->vtab->mul(v, (Scalar)s);
    }
    if (is(name, "magnitude")) return PyFloat_FromDouble(v->vtab->magnitude(v));
    // Vector3's table is called with to_float here and Vector3f's with normalized; the branch not
    // taken is never compiled for that class.
    if constexpr (std::is_same_v<Vec, vector3::Vector3>) {
        if (is(name, "to_float")) return v->vtab->to_float(v);
    } else {
        if (is(name, "normalized")) return v->vtab->normalized(v);
    }
    // The binary entries need b to be the same vector type; an omitted b is None and fails here
    // with TypeError.
    if (!need(b, type)) return nullptr;
    auto* w = (Vec*)b;
    if (is(name, "add")) return v->vtab->add(v, w);
    if (is(name, "sub")) return v->vtab->sub(v, w);
    if (is(name, "dot")) return PyFloat_FromDouble(v->vtab->dot(v, w));
    // An unknown name raises ValueError with the name as its message.
    PyErr_SetString(PyExc_ValueError, name);
    return nullptr;
}

PyObject* vector3_call(PyObject*, PyObject* args) {
    return vector_call<vector3::Vector3, double>(vector3::api.type, args);
}
PyObject* vector3f_call(PyObject*, PyObject* args) {
    return vector_call<vector3f::Vector3f, float>(vector3f::api.type, args);
}

// Both operands must be Matrix4 instances before the entry is called through a's table.
PyObject* matrix4_multiply(PyObject*, PyObject* args) {
    PyObject *a, *b;
    if (!PyArg_ParseTuple(args, "OO", &a, &b) || !need(a, matrix4::api.type) || !need(b, matrix4::api.type))
        return nullptr;
    return ((matrix4::Matrix4*)a)->vtab->multiply((matrix4::Matrix4*)a, (matrix4::Matrix4*)b);
}

PyObject* matrix4_to_float(PyObject*, PyObject* a) {
    if (!need(a, matrix4::api.type)) return nullptr;
    return ((matrix4::Matrix4*)a)->vtab->to_float((matrix4::Matrix4*)a);
}

// ---------------------------------------------------------------- exported functions

PyObject* create(PyObject*, PyObject* args) {
    // Selects one of the three matrix4 constructors by name; "quaternion" passes four numbers and
    // the others three.
    const char* name;
    // w defaults to 0 and is only read by the quaternion constructor.
    double x, y, z, w = 0;
    if (!PyArg_ParseTuple(args, "sddd|d", &name, &x, &y, &z, &w)) return nullptr;
    if (is(name, "translation")) return matrix4::api.create_translation(x, y, z);
    if (is(name, "scale")) return matrix4::api.create_scale(x, y, z);
    if (is(name, "quaternion")) return matrix4::api.create_from_quaternion(x, y, z, w);
    PyErr_SetString(PyExc_ValueError, name);
    return nullptr;
}

// make(kind, *numbers): each module's exported constructor.
PyObject* make(PyObject*, PyObject* args) {
    const char* kind;
    // Numbers left out default to 0; kind picks the exported constructor, and the float and
    // integer types narrow each value.
    double a = 0, b = 0, c = 0, d = 0;
    if (!PyArg_ParseTuple(args, "s|dddd", &kind, &a, &b, &c, &d)) return nullptr;
    if (is(kind, "Vector2")) return vector2::make(a, b);
    if (is(kind, "Vector2f")) return vector2f::make((float)a, (float)b);
    if (is(kind, "Vector3")) return vector3::make(a, b, c);
    if (is(kind, "Vector3f")) return vector3f::make((float)a, (float)b, (float)c);
    if (is(kind, "Vector4")) return vector4::make(a, b, c, d);
    if (is(kind, "Vector4f")) return vector4f::make((float)a, (float)b, (float)c, (float)d);
    if (is(kind, "Quaternion")) return quaternion::make(a, b, c, d);
    if (is(kind, "Quaternionf")) return quaternionf::make((float)a, (float)b, (float)c, (float)d);
    if (is(kind, "Rectanglef")) return rectanglef::make((float)a, (float)b, (float)c, (float)d);
    // The casts to int32_t drop any fraction: 2.7 becomes 2.
    if (is(kind, "Rectanglei")) return rectanglei::make((int32_t)a, (int32_t)b, (int32_t)c, (int32_t)d);
    if (is(kind, "float2")) return math_structs::make_float2({(float)a, (float)b});
    if (is(kind, "float3")) return math_structs::make_float3({(float)a, (float)b, (float)c});
    // hi is (a, b, c) and lo is (d, 0, 0).
    if (is(kind, "double_single3")) return ds_math::make_double_single3({{(float)a, (float)b, (float)c}, {(float)d, 0, 0}});
    if (is(kind, "Matrix4")) {
        double m[16];
        for (int i = 0; i < 16; ++i) m[i] = i;
        // A non-zero a passes the values 0 to 15 in storage order; with a zero or omitted, nullptr
        // is passed.
        return matrix4::make(a ? m : nullptr);
    }
    if (is(kind, "Matrix4f")) {
        float m[16];
        for (int i = 0; i < 16; ++i) m[i] = (float)i;
        return matrix4f::make(a ? m : nullptr);
    }
    PyErr_SetString(PyExc_ValueError, kind);
    return nullptr;
}

PyObject* make_transform(PyObject*, PyObject* args) {
    // Each argument stays nullptr when omitted and is passed to transform::make as is.
    PyObject *p = nullptr, *m = nullptr;
    if (!PyArg_ParseTuple(args, "|OO", &p, &m)) return nullptr;
    return transform::make(p, m);
}

// to_double_single3 by value: (hi.x, hi.y, hi.z, lo.x, lo.y, lo.z).
PyObject* to_double_single3(PyObject*, PyObject* v) {
    if (!need(v, vector3::api.type)) return nullptr;
    // The result comes back by value; floats then reads its six values starting at hi.x.
    ds_math::double_single3 d = ds_math::to_double_single3((vector3::Vector3*)v);
    return floats(&d.hi.x, 6);
}

PyObject* to_matrix4ds(PyObject*, PyObject* m) {
    if (!need(m, matrix4::api.type)) return nullptr;
    return ds_math::to_matrix4ds((matrix4::Matrix4*)m);
}

PyObject* import_again(PyObject*, PyObject*) {
    // A second bind is a no-op.
    if (vector3::import_api() < 0 || ds_math::import_api() < 0) return nullptr;
    Py_RETURN_NONE;
}

PyMethodDef functions[] = {
    {"sizes", sizes, METH_NOARGS, nullptr},
    {"fields", fields, METH_O, nullptr},
    {"vector3_call", vector3_call, METH_VARARGS, nullptr},
    {"vector3f_call", vector3f_call, METH_VARARGS, nullptr},
    {"matrix4_multiply", matrix4_multiply, METH_VARARGS, nullptr},
    {"matrix4_to_float", matrix4_to_float, METH_O, nullptr},
    {"create", create, METH_VARARGS, nullptr},
    {"make", make, METH_VARARGS, nullptr},
    {"make_transform", make_transform, METH_VARARGS, nullptr},
    {"to_double_single3", to_double_single3, METH_O, nullptr},
    {"to_matrix4ds", to_matrix4ds, METH_O, nullptr},
    {"import_again", import_again, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Binds each linvec module's C API in turn, returning -1 at the first failure; ds_math is bound
// last and its result is the function's result.
int import_classes(PyObject*) {
    if (vector2::import_api() < 0 || vector2f::import_api() < 0 || vector3::import_api() < 0 ||
        vector3f::import_api() < 0 || vector4::import_api() < 0 || vector4f::import_api() < 0 ||
        matrix4::import_api() < 0 || matrix4f::import_api() < 0 || quaternion::import_api() < 0 ||
        quaternionf::import_api() < 0 || rectanglef::import_api() < 0 || rectanglei::import_api() < 0 ||
        transform::import_api() < 0 || math_structs::import_api() < 0)
        return -1;
    return ds_math::import_api();
}

PyModuleDef def = {PyModuleDef_HEAD_INIT, "linvec_probe", nullptr, -1, functions,
                   nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace probe

// Module entry: it registers no classes of its own and uses the import_classes hook to bind linvec
// before the functions can run.
PyMODINIT_FUNC PyInit_linvec_probe() {
    using namespace probe;
    frame::ModuleInit init{&def, "vesk._testing.linvec_probe", "vesk\\_testing\\linvec_probe.cpp"};
    init.import_classes = import_classes;
    return frame::init_module(init);
}
