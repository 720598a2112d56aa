// The globe's uniforms: the model constants, derived once at module init,
// and the two entries that write them (fixed values) and the camera's
// values (per frame) into a program.
#include "internal.hpp"

#include "frame/messages.hpp"
#include "linvec/vector3f.hpp"
#include "vesk/opengl/glsl/program.hpp"

#include <cstddef>

namespace vesk::scattering_globe::detail {

Constants constants;

namespace {

using frame::Ref;

constexpr const char* kFile = "vesk\\scene\\renderable\\scattering_globe\\uniforms.cpp";
const frame::Scope kScope{kDotted, kFile};
frame::Function f_set_uniform_constants{kScope, "_set_uniform_constants", "self, program"};
frame::Function f_set_uniform_variable{kScope, "_set_uniform_variable", "self, program, orbit_camera"};

// ------------------------------------------------------------------ constants

bool divide(float numerator, float divisor, float* out) {
    if (divisor == 0.0f) return frame::raise(frame::Msg::float_division);
    *out = numerator / divisor;
    return true;
}

// Squared in 64-bit precision, then rounded to 32 bits.
float squared64(float v) {
    const double d = v;
    return static_cast<float>(d * d);
}

// Every value in 32-bit arithmetic unless said otherwise (x86-64 evaluates
// float expressions in float).
int derive_constants(Constants* c) {
    c->a = 6378.137f;
    c->f = 0.0033528106f;
    c->b = c->a * (1.0f - c->f);
    c->atmosphere_scale = 1.025f;
    c->outer_a = c->a * c->atmosphere_scale;
    c->outer_b = c->b * c->atmosphere_scale;
    c->a2 = squared64(c->a);
    c->b2 = squared64(c->b);
    c->outer_a2 = squared64(c->outer_a);
    c->outer_b2 = squared64(c->outer_b);
    c->wavelength[0] = 0.65f;
    c->wavelength[1] = 0.57f;
    c->wavelength[2] = 0.475f;
    for (int i = 0; i < 3; ++i)
        if (!divide(1.0f, c->wavelength[i], &c->inv_wavelength[i])) return -1;
    c->kr = 0.0025f;
    c->km = 0.001f;
    c->esun = 20.0f;
    c->kr_esun = c->kr * c->esun;
    c->km_esun = c->km * c->esun;
    const float pi = 3.1415926f;
    c->kr_4pi = c->kr * 4.0f * pi;
    c->km_4pi = c->km * 4.0f * pi;
    c->g = -0.99f;
    c->g2 = squared64(c->g);
    if (!divide(1.0f, c->outer_a - c->a, &c->scale)) return -1;  // A - a = 159.453125
    c->scale_depth = 0.25f;
    if (!divide(c->scale, c->scale_depth, &c->scale_over_scale_depth)) return -1;
    if (!divide(1.0f, c->a2, &c->radii[0]) || !divide(1.0f, c->b2, &c->radii[2])) return -1;
    c->radii[1] = c->radii[0];
    if (!divide(1.0f, c->outer_a2, &c->outer_radii[0]) || !divide(1.0f, c->outer_b2, &c->outer_radii[2]))
        return -1;
    c->outer_radii[1] = c->outer_radii[0];
    return 0;
}

// ------------------------------------------------------------------ uniform values

// One fixed uniform: its name and the value written, both made at init and
// kept for the process (scalars as Python floats holding the 32-bit value,
// vectors as Vector3f objects, sampler units as ints).
struct Fixed {
    const char* name;
    PyObject* key;
    PyObject* value;
};

// In the order _set_uniform_constants writes them.
Fixed fixed[] = {
    {"in_texture1", nullptr, nullptr},        // unit of the day texture
    {"in_texture2", nullptr, nullptr},        // unit of the night texture
    {"v3InvWavelength", nullptr, nullptr},
    {"fOuterRadius", nullptr, nullptr},
    {"fInnerRadius", nullptr, nullptr},
    {"fKrESun", nullptr, nullptr},
    {"fKmESun", nullptr, nullptr},
    {"fKr4PI", nullptr, nullptr},
    {"fKm4PI", nullptr, nullptr},
    {"fScale", nullptr, nullptr},
    {"fScaleDepth", nullptr, nullptr},
    {"fScaleOverScaleDepth", nullptr, nullptr},
    {"g", nullptr, nullptr},
    {"g2", nullptr, nullptr},
    {"u_ellipsoid_radii", nullptr, nullptr},
    {"u_ellipsoid_outer_radii", nullptr, nullptr},
};

// The per-frame uniforms' names and the sun direction.
PyObject* k_logz_fcoef;
PyObject* k_wvp;
PyObject* k_light_pos;
PyObject* k_eye;
PyObject* k_eye_squared;
PyObject* light_pos;  // Vector3f(-1, 1, 0) normalised in 32 bits: (-0.70710677, 0.70710677, 0)

// Camera attributes and methods, and the generic uniform path.
PyObject* s_logz_fcoef;
PyObject* s_projection;
PyObject* s_view;
PyObject* s_multiply;
PyObject* s_to_float;
PyObject* s_eye;
PyObject* s_x;
PyObject* s_y;
PyObject* s_z;
PyObject* s_uniforms;
PyObject* s_value;

PyObject* make_vector(const float (&v)[3]) { return linvec::vector3f::make(v[0], v[1], v[2]); }

int build_values(const Constants& c) {
    PyObject* values[] = {
        PyLong_FromLong(0),
        PyLong_FromLong(1),
        make_vector(c.inv_wavelength),
        PyFloat_FromDouble(c.outer_a),
        PyFloat_FromDouble(c.a),
        PyFloat_FromDouble(c.kr_esun),
        PyFloat_FromDouble(c.km_esun),
        PyFloat_FromDouble(c.kr_4pi),
        PyFloat_FromDouble(c.km_4pi),
        PyFloat_FromDouble(c.scale),
        PyFloat_FromDouble(c.scale_depth),
        PyFloat_FromDouble(c.scale_over_scale_depth),
        PyFloat_FromDouble(c.g),
        PyFloat_FromDouble(c.g2),
        make_vector(c.radii),
        make_vector(c.outer_radii),
    };
    static_assert(sizeof values / sizeof values[0] == sizeof fixed / sizeof fixed[0], "one value per uniform");
    bool ok = true;
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
        ok = ok && values[i] && (fixed[i].key = frame::intern(fixed[i].name)) != nullptr;
        Py_XSETREF(fixed[i].value, values[i]);
    }
    return ok ? 0 : -1;
}

// ------------------------------------------------------------------ writing uniforms

// The uniforms of `program`: the Program's own dict (set through the
// Uniform's table below), or for any other object its `uniforms` mapping,
// written by item lookup and `value` assignment.
struct Target {
    Ref program;
    Ref uniforms;
    bool native = false;

    int open(PyObject* p) {
        program = Ref::new_ref(p);
        if (PyObject_TypeCheck(p, program_type)) {
            uniforms = Ref::new_ref(reinterpret_cast<program::Program*>(p)->uniforms);
            native = PyDict_Check(uniforms.get());
            if (native) return 0;
        }
        uniforms = Ref::steal(PyObject_GetAttr(p, s_uniforms));
        return uniforms ? 0 : -1;
    }

    // uniforms[key].value = value; KeyError for a name the program lacks.
    int set(PyObject* key, PyObject* value) const {
        if (!native) {
            Ref u = Ref::steal(PyObject_GetItem(uniforms.get(), key));
            return u ? PyObject_SetAttr(u.get(), s_value, value) : -1;
        }
        Ref u = Ref::new_ref(PyDict_GetItemWithError(uniforms.get(), key));
        if (!u) {
            if (!PyErr_Occurred()) PyErr_SetObject(PyExc_KeyError, key);
            return -1;
        }
        if (!PyObject_TypeCheck(u.get(), uniform_type)) {
            PyErr_Format(PyExc_TypeError, "uniform %R of the program is %.200s, not a Uniform", key,
                         Py_TYPE(u.get())->tp_name);
            return -1;
        }
        auto* uniform = reinterpret_cast<program::Uniform*>(u.get());
        return uniform->vtab->set_value(uniform, value);
    }
};

// A float of a number-like attribute value.
bool component(PyObject* owner, PyObject* name, double* out) {
    Ref v = Ref::steal(PyObject_GetAttr(owner, name));
    return v && frame::to_double(v.get(), out);
}

}  // namespace

// ------------------------------------------------------------------ entries

PyObject* set_uniform_constants(ScatteringGlobe* self, PyObject* program, int skip) {
    const frame::Function& f = f_set_uniform_constants;
    Ref r;
    if (!skip && f.dispatch(self, &r, program)) return f.result(std::move(r), __LINE__);
    Target target;
    if (target.open(program) < 0) return f.fail(__LINE__);
    for (const Fixed& u : fixed)
        if (target.set(u.key, u.value) < 0) return f.fail(__LINE__);
    return frame::none();
}

PyObject* set_uniform_variable(ScatteringGlobe* self, PyObject* program, PyObject* orbit_camera, int skip) {
    const frame::Function& f = f_set_uniform_variable;
    Ref r;
    if (!skip && f.dispatch(self, &r, program, orbit_camera)) return f.result(std::move(r), __LINE__);
    Target target;
    if (target.open(program) < 0) return f.fail(__LINE__);

    // The camera computes the coefficient; it is passed on unchanged.
    Ref logz = Ref::steal(PyObject_GetAttr(orbit_camera, s_logz_fcoef));
    if (!logz || target.set(k_logz_fcoef, logz.get()) < 0) return f.fail(__LINE__);

    // projection x view in 64 bits, then rounded: the globe's frame is the world frame.
    Ref projection = Ref::steal(PyObject_GetAttr(orbit_camera, s_projection));
    if (!projection) return f.fail(__LINE__);
    Ref view = Ref::steal(PyObject_GetAttr(orbit_camera, s_view));
    if (!view) return f.fail(__LINE__);
    Ref wvp = Ref::steal(PyObject_CallMethodOneArg(projection.get(), s_multiply, view.get()));
    if (!wvp) return f.fail(__LINE__);
    Ref wvp_f = Ref::steal(PyObject_CallMethodNoArgs(wvp.get(), s_to_float));
    if (!wvp_f || target.set(k_wvp, wvp_f.get()) < 0) return f.fail(__LINE__);

    if (target.set(k_light_pos, light_pos) < 0) return f.fail(__LINE__);

    Ref eye = Ref::steal(PyObject_GetAttr(orbit_camera, s_eye));
    if (!eye) return f.fail(__LINE__);
    Ref eye_f = Ref::steal(PyObject_CallMethodNoArgs(eye.get(), s_to_float));
    if (!eye_f || target.set(k_eye, eye_f.get()) < 0) return f.fail(__LINE__);

    // Squared in 64 bits before rounding: the shaders' ray-ellipsoid terms
    // near the ground lose their digits otherwise.
    double x, y, z;
    if (!component(eye.get(), s_x, &x) || !component(eye.get(), s_y, &y) || !component(eye.get(), s_z, &z))
        return f.fail(__LINE__);
    Ref squared = Ref::steal(linvec::vector3f::make(static_cast<float>(x * x), static_cast<float>(y * y),
                                                    static_cast<float>(z * z)));
    if (!squared || target.set(k_eye_squared, squared.get()) < 0) return f.fail(__LINE__);
    return frame::none();
}

PyObject* py_set_uniform_constants(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    if (nargs != 1) {
        frame::raise_arg_count(f_set_uniform_constants.name(), 1, nargs);
        return f_set_uniform_constants.fail(__LINE__);
    }
    return set_uniform_constants(reinterpret_cast<ScatteringGlobe*>(self), args[0], 1);
}

PyObject* py_set_uniform_variable(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const frame::Function& f = f_set_uniform_variable;
    PyObject* program;
    PyObject* orbit_camera;
    if (!frame::parse_vector(f, args, nargs, kwnames, &program, &orbit_camera)) return f.fail(__LINE__);
    return set_uniform_variable(reinterpret_cast<ScatteringGlobe*>(self), program, orbit_camera, 1);
}

// ------------------------------------------------------------------ init

int import_uniform_classes() {
    if (linvec::vector3f::import_api() < 0) return -1;
    uniform_type = frame::import_class(program::kModule, program::kUniformClass, sizeof(program::Uniform),
                                       program::kHeader);
    if (!uniform_type || !frame::import_vtable(uniform_type)) return -1;
    return 0;
}

int prepare_uniforms() {
    if (derive_constants(&constants) < 0 || build_values(constants) < 0) return -1;
    struct Name {
        PyObject** out;
        const char* text;
    };
    const Name names[] = {
        {&k_logz_fcoef, "u_logz_fcoef"}, {&k_wvp, "u_wvp"}, {&k_light_pos, "v3LightPos"},
        {&k_eye, "u_eye"}, {&k_eye_squared, "u_eye_squared"}, {&s_logz_fcoef, "logz_fcoef"},
        {&s_projection, "projection"}, {&s_view, "view"}, {&s_multiply, "multiply"},
        {&s_to_float, "to_float"}, {&s_eye, "eye"}, {&s_x, "x"}, {&s_y, "y"}, {&s_z, "z"},
        {&s_uniforms, "uniforms"}, {&s_value, "value"},
    };
    for (const Name& n : names)
        if (!(*n.out = frame::intern(n.text))) return -1;
    Ref sun = Ref::steal(linvec::vector3f::make(-1.0f, 1.0f, 0.0f));
    if (!sun) return -1;
    auto* v = reinterpret_cast<linvec::vector3f::Vector3f*>(sun.get());
    Py_XSETREF(light_pos, v->vtab->normalized(v));
    return light_pos ? 0 : -1;
}

}  // namespace vesk::scattering_globe::detail
