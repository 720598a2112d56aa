// A perspective camera in double precision, and its part of the scene block.
#include "camera.hpp"

#include "frame/function.hpp"
#include "frame/messages.hpp"
#include "linvec/matrix4.hpp"
#include "linvec/rectanglef.hpp"
#include "linvec/rectanglei.hpp"
#include "linvec/vector3f.hpp"

#include <cmath>
#include <cstddef>
#include <cstdio>

namespace vesk::camera {
namespace {

using linvec::vector3::Vector3;

constexpr const char* kFile = "vesk\\scene\\camera.cpp";
// Pi in double precision; vertical_fov defaults to kPi / 4 and must lie strictly between 0 and
// kPi.
constexpr double kPi = 3.14159265358979323846;

PyTypeObject type;
// Shared by all Camera instances; register_classes fills compute_depth and fill_scene_block before
// the class is registered.
CameraVtab vtab;

const frame::Scope kScope{"vesk.scene.camera.Camera", kFile};
frame::Function f_new{kScope, "__cinit__", "rectangle"};
frame::Function f_compute_depth{kScope, "compute_depth", "self, position", "double"};
frame::Function f_view{kScope, "view.__get__"};
frame::Function f_projection{kScope, "projection.__get__"};
frame::Function f_logz{kScope, "logz_fcoef.__get__"};

// A settable property: the field's offset and the setter's declaration.
struct Prop {
    // Byte offset used by slot; the whole Prop is the closure of its getset entry.
    size_t offset;
    frame::Function setter;
};
Prop p_eye{offsetof(Camera, eye), {kScope, "eye.__set__"}};
Prop p_target{offsetof(Camera, target), {kScope, "target.__set__"}};
Prop p_up{offsetof(Camera, up), {kScope, "up.__set__"}};
Prop p_fov{offsetof(Camera, vertical_fov), {kScope, "vertical_fov.__set__"}};
Prop p_near{offsetof(Camera, near), {kScope, "near.__set__"}};
Prop p_far{offsetof(Camera, far), {kScope, "far.__set__"}};
Prop p_rectangle{offsetof(Camera, rectangle), {kScope, "rectangle.__set__"}};

// ================================================================== arithmetic

struct V {
    // A plain double triple for the arithmetic below, copied out of Vector3 objects by of, so no
    // Python objects are touched.
    double x, y, z;
};

V of(const Vector3* v) { return {v->x, v->y, v->z}; }
V sub(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// The unit vector of v; ZeroDivisionError "float division" for a zero one.
bool unit(V v, V* out) {
    // Only an exact zero length raises, so a tiny nonzero vector is still scaled up to unit
    // length.
    double n = std::sqrt(dot(v, v));
    if (n == 0.0) return frame::raise(frame::Msg::float_division);
    *out = {v.x / n, v.y / n, v.z / n};
    return true;
}

// Column-major 4x4: element (row r, column c) is m[c * 4 + r].
void multiply(const double* a, const double* b, double* out) {
    // Computes out = a * b in the column-major layout, so out must be neither a nor b; element (0,
    // 0) is a[0]*b[0] + a[4]*b[1] + a[8]*b[2] + a[12]*b[3].
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k) s += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = s;
        }
}

// The matrices are built in double and narrowed to float only here, as they go into the block.
void to_floats(const double* m, float* out) {
    for (int i = 0; i < 16; ++i) out[i] = static_cast<float>(m[i]);
}

// ================================================================== the camera's matrices

Camera* as_camera(PyObject* o) { return reinterpret_cast<Camera*>(o); }

// The view direction (unit, eye towards target).
bool forward(const Camera* c, V* f) { return unit(sub(of(c->target), of(c->eye)), f); }

// The right-handed look-at view: the eye at the origin looking down -z, up
// towards +y.
bool view_matrix(const Camera* c, double* m) {
    // s is the right axis f x up, made unit; when up is parallel to the view direction, or eye
    // equals target, s or f is zero and ZeroDivisionError is raised; u = s x f is then orthogonal
    // to both even when up was not.
    V f{}, s{}, u{};
    if (!forward(c, &f) || !unit(cross(f, of(c->up)), &s)) return false;
    u = cross(s, f);
    V e = of(c->eye);
    // The rotation's rows are s, u and -f, stored column by column; the last column moves the eye
    // to the origin. Example: eye (0, 0, 1) looking at the origin with up +y gives s (1, 0, 0), u
    // (0, 1, 0), f (0, 0, -1) and translation (0, 0, -1).
    const double v[16] = {s.x, u.x, -f.x, 0.0,  s.y, u.y, -f.y, 0.0,  s.z, u.z, -f.z, 0.0,
                          -dot(s, e), -dot(u, e), dot(f, e), 1.0};
    for (int i = 0; i < 16; ++i) m[i] = v[i];
    return true;
}

bool check_planes(const Camera* c) {
    // NaN fails isfinite and is refused; near = far would make n - fa zero in projection_matrix.
    if (std::isfinite(c->near) && std::isfinite(c->far) && c->near > 0.0 && c->far > c->near)
        return true;
    char text[128];
    std::snprintf(text, sizeof text, "the camera needs 0 < near < far, not near=%.17g, far=%.17g",
                  c->near, c->far);
    PyErr_SetString(PyExc_ValueError, text);
    return false;
}

// width / height of the camera's rectangle.
bool aspect(const Camera* c, double* out) {
    // Accepts either rectangle type; any other object raises through raise_expected, and a zero
    // height raises ZeroDivisionError.
    double w = 0.0, h = 0.0;
    if (linvec::rectanglef::check(c->rectangle)) {
        auto* r = reinterpret_cast<const linvec::rectanglef::Rectanglef*>(c->rectangle);
        w = r->width;
        h = r->height;
    } else if (linvec::rectanglei::check(c->rectangle)) {
        auto* r = reinterpret_cast<const linvec::rectanglei::Rectanglei*>(c->rectangle);
        w = r->width;
        h = r->height;
    } else {
        return frame::raise_expected("Rectanglef", c->rectangle);
    }
    if (h == 0.0) return frame::raise(frame::Msg::float_division);
    *out = w / h;
    return true;
}

bool projection_matrix(const Camera* c, double* m) {
    double a = 0.0;
    if (!check_planes(c) || !aspect(c, &a)) return false;
    // Written as a negated conjunction so that NaN, which fails both comparisons, is refused too.
    if (!(c->vertical_fov > 0.0 && c->vertical_fov < kPi)) {
        char text[96];
        std::snprintf(text, sizeof text, "the camera needs 0 < vertical_fov < pi, not %.17g",
                      c->vertical_fov);
        PyErr_SetString(PyExc_ValueError, text);
        return false;
    }
    // A zero width gives aspect 0, which would make f / a a division by zero.
    if (a == 0.0) return frame::raise(frame::Msg::float_division);
    // Example: vertical_fov pi/2 gives f = 1 / tan(pi/4) = 1, so with a 16:9 rectangle m[0] =
    // 0.5625 and m[5] = 1.
    double f = 1.0 / std::tan(c->vertical_fov * 0.5);
    double n = c->near, fa = c->far;
    for (int i = 0; i < 16; ++i) m[i] = 0.0;
    m[0] = f / a;
    m[5] = f;
    // m[10], m[11] and m[14] are (row 2, col 2), (row 3, col 2) and (row 2, col 3): clip w becomes
    // -z, and after the divide the near plane maps to depth -1 and the far plane to +1.
    m[10] = (fa + n) / (n - fa);
    m[11] = -1.0;
    m[14] = 2.0 * fa * n / (n - fa);
    return true;
}

bool logz(const Camera* c, double* out) {
    if (!check_planes(c)) return false;
    *out = 2.0 / std::log2(c->far + 1.0);
    return true;
}

// Fills the camera's part of the block and leaves viewport as it was; every check runs before the
// first write, so on -1 out is unchanged.
int fill_scene_block(Camera* self, scene_state::SceneStateBlock* out) {
    double view[16] = {}, projection[16] = {}, rte[16], lz = 0.0;
    if (!view_matrix(self, view) || !projection_matrix(self, projection) || !logz(self, &lz))
        return -1;
    // Relative to the eye the view is its rotation alone.
    view[12] = view[13] = view[14] = 0.0;
    // With view holding only the rotation, rte = projection x rotation, for positions already
    // taken relative to the eye.
    multiply(projection, view, rte);
    to_floats(rte, out->view_projection_rte);
    to_floats(view, out->view_rotation);
    to_floats(projection, out->projection);
    const double eye[3] = {self->eye->x, self->eye->y, self->eye->z};
    for (int i = 0; i < 3; ++i) {
        // high is the eye rounded to float, low the float of what rounding lost: x = 100000000.3
        // gives high 100000000, since floats there are 8 apart, and low about 0.3.
        float high = static_cast<float>(eye[i]);
        out->eye_high[i] = high;
        out->eye_low[i] = static_cast<float>(eye[i] - static_cast<double>(high));
    }
    out->eye_high[3] = out->eye_low[3] = 0.0f;
    out->logz_fcoef = static_cast<float>(lz);
    out->near_plane = static_cast<float>(self->near);
    out->far_plane = static_cast<float>(self->far);
    out->pad_ = 0.0f;
    return 0;
}

// ================================================================== methods

PyObject* compute_depth(Camera* self, PyObject* position, int skip) {
    // Returns the signed distance of position along the view direction, dot(position - eye, unit
    // forward); eye (0, 0, 1), target at the origin and position (0, 0, -4) give 5, and points
    // behind the eye give negative values.
    const frame::Function& f = f_compute_depth;
    frame::Ref r;
    // With skip 0 a Python override answers first; py_compute_depth passes skip 1.
    if (!skip && f.dispatch(self, &r, position)) return f.result(std::move(r), __LINE__);
    V p{};
    if (linvec::vector3::check(position)) {
        p = of(reinterpret_cast<Vector3*>(position));
    } else if (linvec::vector3f::check(position)) {
        auto* v = reinterpret_cast<linvec::vector3f::Vector3f*>(position);
        p = {v->x, v->y, v->z};
    } else {
        frame::raise_expected("Vector3", position);
        return f.fail(__LINE__);
    }
    V dir{};
    if (!forward(self, &dir)) return f.fail(__LINE__);
    return PyFloat_FromDouble(dot(sub(p, of(self->eye)), dir));
}

PyObject* py_compute_depth(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* position;
    if (!frame::parse_vector(f_compute_depth, args, nargs, kwnames, &position))
        return f_compute_depth.fail(__LINE__);
    return compute_depth(as_camera(self), position, 1);
}

PyMethodDef methods[] = {
    {"compute_depth", (PyCFunction)(void (*)())py_compute_depth, METH_FASTCALL | METH_KEYWORDS,
     nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// ================================================================== properties

template <class T>
T* slot(PyObject* o, const Prop* p) {
    return reinterpret_cast<T*>(reinterpret_cast<char*>(o) + p->offset);
}

bool refuse_delete(PyObject* v) {
    if (v) return false;
    PyErr_SetString(PyExc_NotImplementedError, "__del__");
    return true;
}

PyObject* get_object(PyObject* o, void* closure) {
    PyObject* v = *slot<PyObject*>(o, static_cast<const Prop*>(closure));
    Py_INCREF(v);
    return v;
}

// A copy of the given Vector3, owned by the camera.
int set_vector(PyObject* o, PyObject* v, void* closure) {
    // The value is copied into a new Vector3, so later changes to the caller's vector do not move
    // the camera; the getter hands out the camera's own copy, and changing that copy in place
    // does.
    const Prop* p = static_cast<const Prop*>(closure);
    if (refuse_delete(v)) return p->setter.fail_status(__LINE__);
    if (!frame::require_convert(v, linvec::vector3::api.type)) return p->setter.fail_status(__LINE__);
    auto* src = reinterpret_cast<Vector3*>(v);
    frame::Ref copy = frame::Ref::steal(linvec::vector3::make(src->x, src->y, src->z));
    if (!copy) return p->setter.fail_status(__LINE__);
    frame::set_field(slot<PyObject*>(o, p), copy.get());
    return 0;
}

PyObject* get_number(PyObject* o, void* closure) {
    return PyFloat_FromDouble(*slot<double>(o, static_cast<const Prop*>(closure)));
}

// No range check here; near, far and vertical_fov are checked when a matrix or logz is next
// computed, so a bad value is reported there, not at assignment.
int set_number(PyObject* o, PyObject* v, void* closure) {
    const Prop* p = static_cast<const Prop*>(closure);
    if (refuse_delete(v)) return p->setter.fail_status(__LINE__);
    double d;
    if (!frame::to_double(v, &d)) return p->setter.fail_status(__LINE__);
    *slot<double>(o, p) = d;
    return 0;
}

bool check_rectangle(PyObject* r, const char* argname) {
    // Either linvec rectangle type passes; the TypeError names argname and the rejected type.
    if (linvec::rectanglef::check(r) || linvec::rectanglei::check(r)) return true;
    PyErr_Format(PyExc_TypeError,
                 "Argument '%.200s' has incorrect type (expected Rectanglef or Rectanglei, got %.200s)",
                 argname, Py_TYPE(r)->tp_name);
    return false;
}

// Stores the rectangle object itself, not a copy; scene_state's set_viewport also sets this field
// to its viewport rectangle.
int set_rectangle(PyObject* o, PyObject* v, void* closure) {
    const Prop* p = static_cast<const Prop*>(closure);
    if (refuse_delete(v)) return p->setter.fail_status(__LINE__);
    if (!check_rectangle(v, "rectangle")) return p->setter.fail_status(__LINE__);
    frame::set_field(&as_camera(o)->rectangle, v);
    return 0;
}

// Built afresh on each read from the current eye, target and up, so the read itself raises when
// they give no view.
PyObject* get_view(PyObject* o, void*) {
    double m[16] = {};
    if (!view_matrix(as_camera(o), m)) return f_view.fail(__LINE__);
    PyObject* r = linvec::matrix4::make(m);
    return r ? r : f_view.fail(__LINE__);
}

PyObject* get_projection(PyObject* o, void*) {
    double m[16] = {};
    if (!projection_matrix(as_camera(o), m)) return f_projection.fail(__LINE__);
    PyObject* r = linvec::matrix4::make(m);
    return r ? r : f_projection.fail(__LINE__);
}

PyObject* get_logz(PyObject* o, void*) {
    double v = 0.0;
    if (!logz(as_camera(o), &v)) return f_logz.fail(__LINE__);
    return PyFloat_FromDouble(v);
}

PyGetSetDef getset[] = {
    {"eye", get_object, set_vector, "Position of the eye (Vector3; a copy is kept).", &p_eye},
    {"target", get_object, set_vector, "The point looked at (Vector3; a copy is kept).", &p_target},
    {"up", get_object, set_vector, "The up direction (Vector3; a copy is kept).", &p_up},
    {"vertical_fov", get_number, set_number, "Vertical field of view in radians.", &p_fov},
    {"near", get_number, set_number, "Distance of the near clipping plane.", &p_near},
    {"far", get_number, set_number, "Distance of the far clipping plane.", &p_far},
    {"rectangle", get_object, set_rectangle,
     "The viewport rectangle (Rectanglef or Rectanglei) giving the aspect ratio.", &p_rectangle},
    {"view", get_view, nullptr, "The view matrix (a new Matrix4).", nullptr},
    {"projection", get_projection, nullptr, "The perspective projection (a new Matrix4).", nullptr},
    {"logz_fcoef", get_logz, nullptr, "2 / log2(far + 1), the logarithmic depth coefficient.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ================================================================== construction

PyObject* tp_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_new;
    PyObject* rectangle;
    if (!frame::parse(f, args, kwds, &rectangle)) return f.fail(__LINE__);
    // The rectangle is checked before allocation, so a bad argument creates no object.
    if (!check_rectangle(rectangle, "rectangle")) return f.fail(__LINE__);
    frame::Ref o = frame::Ref::steal(t->tp_alloc(t, 0));
    if (!o) return f.fail(__LINE__);
    Camera* self = as_camera(o.get());
    self->vtab = &vtab;
    // Defaults: a 45-degree field of view, near 0.1, far 1000, and eye (0, 0, 1) looking at the
    // origin with +y up.
    self->vertical_fov = kPi / 4.0;
    self->near = 0.1;
    self->far = 1000.0;
    Py_INCREF(rectangle);
    self->rectangle = rectangle;
    const V start[3] = {{0.0, 0.0, 1.0}, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0}};
    Vector3** fields[3] = {&self->eye, &self->target, &self->up};
    for (int i = 0; i < 3; ++i) {
        *fields[i] = reinterpret_cast<Vector3*>(linvec::vector3::make(start[i].x, start[i].y, start[i].z));
        // On failure the vector fields not yet made stay null as tp_alloc left them, and
        // tp_dealloc's Py_XDECREF frees the partly built camera without touching them.
        if (!*fields[i]) return f.fail(__LINE__);
    }
    return o.release();
}

// The fields hold vectors and a rectangle, which hold no references: the
// camera takes no part in cycles, and its fields are never cleared while
// it lives.
void tp_dealloc(PyObject* o) {
    Camera* self = as_camera(o);
    Py_XDECREF(self->eye);
    Py_XDECREF(self->target);
    Py_XDECREF(self->up);
    Py_XDECREF(self->rectangle);
    Py_TYPE(o)->tp_free(o);
}

int register_classes(PyObject* module) {
    // Filled before register_class, so the published vtable is complete when the first Camera
    // exists.
    vtab.compute_depth = compute_depth;
    vtab.fill_scene_block = fill_scene_block;
    frame::ClassSpec c{};
    c.type = &type;
    c.dotted = kScope.dotted;
    c.short_name = kClass;
    c.basicsize = sizeof(Camera);
    c.doc = "Camera(rectangle)\n\n"
            "A perspective camera looking from eye at target, in double precision;\n"
            "rectangle (a Rectanglef or Rectanglei) gives the aspect ratio.";
    c.tp_new = tp_new;
    c.tp_dealloc = tp_dealloc;
    c.methods = methods;
    c.getset = getset;
    c.vtable = &vtab;
    return frame::register_class(module, c);
}

int import_classes(PyObject*) {
    // The linvec APIs must be loaded before any Camera code calls check or make on vectors,
    // matrices or rectangles; any failure fails the module's initialisation.
    if (linvec::vector3::import_api() < 0 || linvec::vector3f::import_api() < 0 ||
        linvec::matrix4::import_api() < 0 || linvec::rectanglef::import_api() < 0 ||
        linvec::rectanglei::import_api() < 0)
        return -1;
    return 0;
}

PyModuleDef def = {PyModuleDef_HEAD_INIT, "camera", nullptr, -1, nullptr,
                   nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vesk::camera

PyMODINIT_FUNC PyInit_camera() {
    using namespace vesk::camera;
    frame::ModuleInit init{&def, kModule, kFile};
    init.register_classes = register_classes;
    init.import_classes = import_classes;
    return frame::init_module(init);
}
