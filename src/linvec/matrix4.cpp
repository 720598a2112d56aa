// Matrix4: a 4x4 matrix of 64-bit floats, column-major. Storage, indexing,
// the buffer, pickling, products, inverse and the conversion to single
// precision come from the shared matrix template; this module adds the
// C-level method table, the factories (translation, scale, rotation,
// projection, view) and the products with vectors.
#include "linvec/matrix4.hpp"

#include <cmath>
#include <cstddef>

#include "linvec/detail/matrix_ops.hpp"
#include "linvec/detail/quaternion_ops.hpp"
#include "linvec/matrix4f.hpp"
#include "linvec/quaternion.hpp"
#include "linvec/vector3.hpp"
#include "linvec/vector4.hpp"

namespace linvec::matrix4 {
namespace {

// Builds the Python Matrix4 class on the shared matrix template through Traits, and adds vector
// products, static factories and exported C functions. Python calls enter through the py_
// wrappers, which check or parse arguments with read_xyz or frame::parse_vector. The C builders
// identity_with and create_from_quaternion then fill a 16-double array, which M::make wraps. The
// array is column-major: element (row, col) sits at m[col * 4 + row], as the product loops show.
// Failures set a Python error and return through f.fail or detail::made, each passed __LINE__.
PyObject* matmul_vector(PyObject* a, PyObject* b);

// The shared MatrixClass reads its element type, storage offset, names and hooks from this struct.
struct Traits : detail::Layout<Matrix4, double, offsetof(Matrix4, m)> {
    static constexpr const char* kModule = matrix4::kModule;
    static constexpr const char* kName = kClass;
    static constexpr const char* kFile = "linvec\\matrix4.cpp";
    static constexpr detail::Text kDocText = detail::matrix_doc<double>(
        kClass, " (its .T is the matrix in\n"
                "row-by-column order). m @ n is the product m x n, m @ Vector4 the\n"
                "transformed vector.");
    static constexpr const char* kDoc = kDocText.s;
    static constexpr const char* kSingleName = matrix4f::kClass;
    // Narrows each of the 16 doubles to float in place order and builds a Matrix4f, so both
    // classes keep the same column-major layout.
    static PyObject* to_single(const double* v) {
        float f[16];
        for (int i = 0; i < 16; ++i) f[i] = static_cast<float>(v[i]);
        return matrix4f::make(f);
    }
    // Defined below, once vtab exists; it gives each new instance the module's C method table.
    static void init(Obj* o);
    // Lets the template's @ hand a non-matrix right operand to the Vector4 product, which returns
    // NotImplemented for anything else.
    static PyObject* matmul_other(PyObject* a, PyObject* b) { return matmul_vector(a, b); }
};

using M = detail::MatrixClass<Traits>;

// The C-level method table, in the header's entry order.
Matrix4Vtab vtab = {M::multiply, M::to_float};
// Every instance points at this one shared table, so C callers reach M::multiply and M::to_float
// through the object.
void Traits::init(Obj* o) { o->vtab = &vtab; }

// ---------------------------------------------------------------- exported factories

// The identity with x, y, z at m[at], m[at + step] and m[at + 2 * step].
PyObject* identity_with(int at, int step, double x, double y, double z) {
    double m[16];
    detail::mat_identity(m);
    m[at] = x;
    m[at + step] = y;
    m[at + 2 * step] = z;
    return M::make(m);
}

// Column 3, rows 0 to 2: create_translation(2, 3, 4) sets m[12] = 2, m[13] = 3 and m[14] = 4.
PyObject* create_translation(double x, double y, double z) { return identity_with(12, 1, x, y, z); }
// Step 5 walks the diagonal: m[0], m[5] and m[10] receive x, y and z.
PyObject* create_scale(double x, double y, double z) { return identity_with(0, 5, x, y, z); }

PyObject* create_from_quaternion(double x, double y, double z, double w) {
    double m[16];
    // The false result is the zero-quaternion case named in the Python docstring, reported as
    // ZeroDivisionError.
    if (!detail::quat_to_matrix(x, y, z, w, m)) return detail::float_division();
    return M::make(m);
}

// ---------------------------------------------------------------- declarations

const frame::Function f_transform_point{
    M::kScope, "transform_point", "self, Vector3 v",
    "Vector3\n\nThe point v (w = 1) transformed and divided by the resulting w."};
const frame::Function f_transform_direction{
    M::kScope, "transform_direction", "self, Vector3 v",
    "Vector3\n\nThe direction v (w = 0) transformed: no translation."};
const frame::Function f_create_translation{
    M::kScope, "create_translation", "x, y, z",
    "Matrix4\n\nThe translation by (x, y, z), also given as one Vector3."};
const frame::Function f_create_scale{
    M::kScope, "create_scale", "x, y, z",
    "Matrix4\n\nThe scale by (x, y, z), also given as one Vector3 or one number for all three."};
const frame::Function f_create_rotation{
    M::kScope, "create_rotation", "Vector3 axis, double angle",
    "Matrix4\n\nThe rotation by angle radians about axis (right-handed); ZeroDivisionError for a "
    "zero axis."};
const frame::Function f_create_from_quaternion{
    M::kScope, "create_from_quaternion", "Quaternion q",
    "Matrix4\n\nThe rotation of q (normalised first); ZeroDivisionError for the zero quaternion."};
const frame::Function f_create_perspective{
    M::kScope, "create_perspective", "double fov_y, double aspect, double near, double far",
    "Matrix4\n\nThe GL perspective projection: vertical field of view in radians, width / height,\n"
    "near and far plane distances."};
const frame::Function f_create_look_at{
    M::kScope, "create_look_at", "Vector3 eye, Vector3 target, Vector3 up",
    "Matrix4\n\nThe view matrix of an eye looking at target (down its -z axis)."};

// ---------------------------------------------------------------- products with vectors

// m @ Vector4: the transformed vector.
PyObject* matmul_vector(PyObject* a, PyObject* b) {
    // Returning NotImplemented lets Python try the right operand's reflected @ instead of raising
    // here.
    if (!M::check(a) || !vector4::check(b)) return detail::not_implemented();
    const double* m = M::data(a);
    // Reads x and the three doubles that follow it as the vector's four components.
    const double* v = &reinterpret_cast<vector4::Vector4*>(b)->x;
    double r[4];
    // Row r is the sum over columns c of m[c * 4 + r] * v[c]. With the translation (2, 3, 4) and v
    // = (1, 1, 1, 1), the result is (3, 4, 5, 1).
    for (int row = 0; row < 4; ++row)
        r[row] = m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2] + m[12 + row] * v[3];
    return detail::made(M::f_matmul, vector4::make(r[0], r[1], r[2], r[3]), __LINE__);
}

// The point (w = 1, divided by the resulting w) or direction (w = 0).
PyObject* transform3(PyObject* self, PyObject* v, bool point, const frame::Function& f) {
    if (!frame::require_arg_type(v, vector3::api.type, "v")) return f.fail(__LINE__);
    const double* m = M::data(self);
    const auto* p = reinterpret_cast<vector3::Vector3*>(v);
    // w decides whether column 3 contributes. Translating by (2, 3, 4) maps the point (1, 0, 0) to
    // (3, 3, 4) but leaves the direction (1, 0, 0) unchanged.
    double w = point ? 1.0 : 0.0;
    double r[4];
    for (int row = 0; row < 4; ++row)
        r[row] = m[row] * p->x + m[4 + row] * p->y + m[8 + row] * p->z + m[12 + row] * w;
    if (point) {
        // Only points divide by w. Under create_perspective, w equals -z, so a point with z = 0
        // reaches this ZeroDivisionError.
        if (r[3] == 0) {
            detail::float_division();
            return f.fail(__LINE__);
        }
        for (int i = 0; i < 3; ++i) r[i] /= r[3];
    }
    return detail::made(f, vector3::make(r[0], r[1], r[2]), __LINE__);
}

PyObject* py_transform_point(PyObject* self, PyObject* v) {
    return transform3(self, v, true, f_transform_point);
}
PyObject* py_transform_direction(PyObject* self, PyObject* v) {
    return transform3(self, v, false, f_transform_direction);
}

// ---------------------------------------------------------------- factories

// Three components from one Vector3 or three numbers; with `uniform`, one
// number stands for all three. Positional only.
bool read_xyz(const frame::Function& f, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
              bool uniform, double* out) {
    // Any keyword is rejected, even one that names a parameter, because the factories are
    // positional only.
    if (kwnames && PyTuple_GET_SIZE(kwnames) > 0) {
        PyErr_Format(PyExc_TypeError, "%.200s() takes no keyword arguments", f.name());
        return false;
    }
    // Removes the vectorcall offset flag from nargs, leaving the plain argument count.
    const Py_ssize_t n = PyVectorcall_NARGS(nargs);
    if (n == 1) {
        PyObject* a = args[0];
        // A Vector3 is taken first, even for create_scale, so one argument is read as a number
        // only when it is not a Vector3.
        if (vector3::check(a)) {
            const auto* v = reinterpret_cast<vector3::Vector3*>(a);
            out[0] = v->x;
            out[1] = v->y;
            out[2] = v->z;
            return true;
        }
        // create_translation(2) therefore raises TypeError, while create_scale(2) gives (2, 2, 2).
        if (!uniform) return frame::require_arg_type(a, vector3::api.type, "v");
        if (!frame::to_double(a, &out[0])) return false;
        out[1] = out[2] = out[0];
        return true;
    }
    // Counts 0, 2 and 4 or more all report that 3 arguments were expected.
    if (n != 3) {
        frame::raise_arg_count(f.name(), 3, n);
        return false;
    }
    // Stops at the first argument that is not a number; the partly filled output is then discarded
    // by the caller.
    for (int i = 0; i < 3; ++i)
        if (!frame::to_double(args[i], &out[i])) return false;
    return true;
}

// create_translation and create_scale: `create` of the three components.
PyObject* xyz_factory(const frame::Function& f, PyObject* const* args, Py_ssize_t nargs,
                      PyObject* kwnames, bool uniform, PyObject* (*create)(double, double, double)) {
    double v[3];
    if (!read_xyz(f, args, nargs, kwnames, uniform, v)) return f.fail(__LINE__);
    return detail::made(f, create(v[0], v[1], v[2]), __LINE__);
}

PyObject* py_create_translation(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return xyz_factory(f_create_translation, args, nargs, kwnames, false, create_translation);
}

PyObject* py_create_scale(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return xyz_factory(f_create_scale, args, nargs, kwnames, true, create_scale);
}

PyObject* py_create_from_quaternion(PyObject*, PyObject* q) {
    const frame::Function& f = f_create_from_quaternion;
    if (!frame::require_arg_type(q, quaternion::api.type, "q")) return f.fail(__LINE__);
    const auto* p = reinterpret_cast<quaternion::Quaternion*>(q);
    return detail::made(f, create_from_quaternion(p->x, p->y, p->z, p->w), __LINE__);
}

PyObject* py_create_rotation(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const frame::Function& f = f_create_rotation;
    PyObject* axis;
    double angle;
    if (!frame::parse_vector(f, args, nargs, kwnames, frame::required(&axis, vector3::api.type), &angle))
        return f.fail(__LINE__);
    const auto* a = reinterpret_cast<vector3::Vector3*>(axis);
    // Dividing sin by len normalises the axis inside the quaternion. For axis (0, 0, 2) and angle
    // pi, s = 1/2 and the quaternion is (0, 0, 1, cos(pi/2)), about (0, 0, 1, 0).
    double len = std::sqrt(a->x * a->x + a->y * a->y + a->z * a->z);
    if (len == 0) {
        detail::float_division();
        return f.fail(__LINE__);
    }
    double s = std::sin(angle / 2) / len;
    return detail::made(f, create_from_quaternion(a->x * s, a->y * s, a->z * s, std::cos(angle / 2)),
                        __LINE__);
}

// The GL perspective projection (clip z from -1 at near to 1 at far).
PyObject* py_create_perspective(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const frame::Function& f = f_create_perspective;
    double fov, aspect, z_near, z_far;
    if (!frame::parse_vector(f, args, nargs, kwnames, &fov, &aspect, &z_near, &z_far))
        return f.fail(__LINE__);
    double t = std::tan(fov / 2);
    // A zero t comes from fov 0, and a zero aspect or near == far would divide by zero in fl /
    // aspect, m[10] or m[14].
    if (t == 0 || aspect == 0 || z_near == z_far) {
        detail::float_division();
        return f.fail(__LINE__);
    }
    double fl = 1.0 / t;
    // Zero-filled, so m[15] stays 0 and m[11] = -1 makes clip w equal to -z.
    double m[16] = {};
    m[0] = fl / aspect;
    m[5] = fl;
    // For fov pi/2 (fl = 1), near 1 and far 3: m[10] = -2 and m[14] = -3. z = -1 then gives clip z
    // -1 over w 1, and z = -3 gives 3 over 3, which is 1.
    m[10] = (z_far + z_near) / (z_near - z_far);
    m[11] = -1.0;
    m[14] = 2.0 * z_far * z_near / (z_near - z_far);
    return detail::made(f, M::make(m), __LINE__);
}

// The view matrix of an eye at `eye` looking at `target` with `up` upwards
// (the camera looks down its -z axis).
PyObject* py_create_look_at(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const frame::Function& f = f_create_look_at;
    PyTypeObject* v3 = vector3::api.type;
    PyObject *eye, *target, *up;
    if (!frame::parse_vector(f, args, nargs, kwnames, frame::required(&eye, v3),
                             frame::required(&target, v3), frame::required(&up, v3)))
        return f.fail(__LINE__);
    const auto* e = reinterpret_cast<vector3::Vector3*>(eye);
    const auto* t = reinterpret_cast<vector3::Vector3*>(target);
    const auto* u = reinterpret_cast<vector3::Vector3*>(up);
    // fw runs from eye to target; s = fw x up is the camera's right, and w = s x fw below is its
    // true up, already unit length because s and fw are orthonormal.
    double fw[3] = {t->x - e->x, t->y - e->y, t->z - e->z};
    double fl = std::sqrt(fw[0] * fw[0] + fw[1] * fw[1] + fw[2] * fw[2]);
    double s[3] = {fw[1] * u->z - fw[2] * u->y, fw[2] * u->x - fw[0] * u->z, fw[0] * u->y - fw[1] * u->x};
    double sl = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    if (fl == 0 || sl == 0) {  // eye on target, or up along the view direction
        detail::float_division();
        return f.fail(__LINE__);
    }
    for (int i = 0; i < 3; ++i) {
        fw[i] /= fl;
        s[i] /= sl;
    }
    double w[3] = {s[1] * fw[2] - s[2] * fw[1], s[2] * fw[0] - s[0] * fw[2], s[0] * fw[1] - s[1] * fw[0]};
    // The rows are s, w and -fw, and column 3 holds minus each row dotted with eye. For eye (0, 0,
    // 5), target at the origin and up (0, 1, 0): s = (1, 0, 0), w = (0, 1, 0) and m[14] = -5, so
    // the target lands at (0, 0, -5).
    double m[16] = {s[0], w[0], -fw[0], 0, s[1], w[1], -fw[1], 0, s[2], w[2], -fw[2], 0,
                    -(s[0] * e->x + s[1] * e->y + s[2] * e->z),
                    -(w[0] * e->x + w[1] * e->y + w[2] * e->z),
                    fw[0] * e->x + fw[1] * e->y + fw[2] * e->z, 1};
    return detail::made(f, M::make(m), __LINE__);
}

using detail::row;
// Static methods that take the vectorcall argument array plus a keyword-name tuple, matching the
// py_create_ signatures.
constexpr int kStaticFast = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;

// The zero row ends the table; the two METH_O entries receive their single argument directly.
PyMethodDef more_methods[] = {
    row(f_transform_point, py_transform_point, METH_O),
    row(f_transform_direction, py_transform_direction, METH_O),
    row(f_create_translation, py_create_translation, kStaticFast),
    row(f_create_scale, py_create_scale, kStaticFast),
    row(f_create_rotation, py_create_rotation, kStaticFast),
    row(f_create_from_quaternion, py_create_from_quaternion, METH_O | METH_STATIC),
    row(f_create_perspective, py_create_perspective, kStaticFast),
    row(f_create_look_at, py_create_look_at, kStaticFast),
    {nullptr, nullptr, 0, nullptr},
};

// ---------------------------------------------------------------- init

int register_classes(PyObject* module) {
    // The template's class gets these extra methods, its number protocol and the C table that
    // Traits::init installs.
    return M::register_class(module, {more_methods, &M::number, &vtab});
}

int import_classes(PyObject*) {
    // Stops at the first failed import. Code here reads matrix4f, vector3, vector4 and quaternion
    // through their APIs.
    if (matrix4f::import_api() < 0 || vector3::import_api() < 0 || vector4::import_api() < 0)
        return -1;
    return quaternion::import_api();
}

int body(PyObject* module) {
    // These C entry points serve other modules, such as the create_translation that transform.cpp
    // calls through matrix4::api.
    return detail::export_all(
        module, {detail::exported<MakeFn>(kMakeName, M::make, kMakeSig),
                 detail::exported<CreateTranslationFn>(kCreateTranslationName, create_translation,
                                                       kCreateTranslationSig),
                 detail::exported<CreateScaleFn>(kCreateScaleName, create_scale, kCreateScaleSig),
                 detail::exported<CreateFromQuaternionFn>(kCreateFromQuaternionName,
                                                          create_from_quaternion,
                                                          kCreateFromQuaternionSig)});
}

}  // namespace
}  // namespace linvec::matrix4

PyMODINIT_FUNC PyInit_matrix4() {
    using namespace linvec::matrix4;
    // init_module receives the module name, this file's name and the three steps: class
    // registration, imports and exports.
    return linvec::detail::init_module(kModule, Traits::kFile, {register_classes, import_classes, body});
}
