// The dome shell renderable: a DomeShellMesh drawn translucent with the cone
// shaders. The construction after the mesh and the draw are the translucent
// mesh renderables' (_support/translucent_mesh.cpp).
#include "dome_shell.hpp"

#include "frame/function.hpp"
#include "vesk/scene/geometry/dome_shell_mesh.hpp"
#include "vesk/scene/geometry/mesh_common.hpp"

#include <cmath>

namespace vesk::dome_shell {
namespace {

namespace tm = translucent_mesh;
namespace dsm = dome_shell_mesh;
static_assert(mesh_common::kHasHead<dsm::DomeShellMesh>, "the support library reads the mesh head");

constexpr const char* kFile = "vesk\\scene\\renderable\\dome_shell.cpp";
constexpr const char* kDotted = "vesk.scene.renderable.dome_shell.DomeShell";

tm::TranslucentClass dome_class{{
    kDotted,
    kClass,
    "DomeShell(eccentricity, radius, depth, color)\n\n"
    "An ellipsoid of revolution drawn translucent in one colour (a Vector4f,\n"
    "kept as given) with a pick id: the DomeShellMesh of the eccentricity, the\n"
    "equatorial radius (scene units) and the subdivision depth, in its own frame\n"
    "(centred at the origin, the axis along z), placed at draw time by a\n"
    "Transform. Needs a current GL context.",
    "cone\\cone_vs.glsl",
    "cone\\cone_fs.glsl",
    {dsm::kModule, dsm::kDomeShellMesh, sizeof(dsm::DomeShellMesh), dsm::kHeader},
    {dsm::kModule, dsm::kCappedSphereVertexBuffer, sizeof(dsm::CappedSphereVertexBuffer), dsm::kHeader},
}};
using Entries = tm::TranslucentEntries<dome_class>;
DomeShellVtab vtab;

const frame::Scope kScope{kDotted, kFile};
frame::Function f_new{kScope, "__cinit__", "double eccentricity, double radius, int depth, Vector4f color"};

// ValueError of `format` with the repr of x (its %R); false.
bool refuse(const char* format, double x) {
    frame::Ref v = frame::Ref::steal(PyFloat_FromDouble(x));
    if (v) PyErr_Format(PyExc_ValueError, format, v.get());
    return false;
}

// Arguments that make a closed ellipsoid whose faces turn outward; written
// so that a NaN fails every test.
bool check(double eccentricity, double radius, int32_t depth) {
    if (!(0.0 <= eccentricity && eccentricity < 1.0))
        return refuse("eccentricity must satisfy 0 <= eccentricity < 1, got %R", eccentricity);
    if (!(0.0 < radius && std::isfinite(radius))) return refuse("radius must be positive and finite, got %R", radius);
    if (depth < 1) {
        PyErr_Format(PyExc_ValueError, "depth must be at least 1, got %d", depth);
        return false;
    }
    return true;
}

PyObject* tp_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_new;
    double eccentricity, radius;
    int32_t depth;
    PyObject* color;
    // A dome without a colour could never draw: None is refused.
    if (!frame::parse(f, args, kwds, &eccentricity, &radius, &depth, frame::required(&color, tm::color_type())))
        return f.fail(__LINE__);
    if (!check(eccentricity, radius, depth)) return f.fail(__LINE__);
    frame::Ref o = frame::Ref::steal(dome_class.alloc(t));
    if (!o) return f.fail(__LINE__);
    auto* self = reinterpret_cast<DomeShell*>(o.get());

    // The mesh, then the colour; then the program, render state, draw state.
    frame::Ref e = frame::Ref::steal(PyFloat_FromDouble(eccentricity));
    frame::Ref r = frame::Ref::steal(PyFloat_FromDouble(radius));
    frame::Ref d = frame::Ref::steal(PyLong_FromLong(depth));
    if (!e || !r || !d) return f.fail(__LINE__);
    frame::Ref mesh = frame::Ref::steal(mesh_common::call_type(dome_class.mesh_type(), e.get(), r.get(), d.get()));
    if (!mesh) return f.fail(__LINE__);
    frame::set_field(&self->geometry, mesh.get());
    frame::set_field(&self->color, color);
    if (dome_class.build(self) < 0) return f.fail(__LINE__);
    return o.release();
}

int register_classes(PyObject* module) {
    return dome_class.register_class(module, &vtab, Entries::entries(tp_new), nullptr);
}

int import_classes(PyObject*) { return dome_class.import_classes(); }

PyModuleDef def = {PyModuleDef_HEAD_INIT, "dome_shell", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vesk::dome_shell

PyMODINIT_FUNC PyInit_dome_shell() {
    using namespace vesk::dome_shell;
    frame::ModuleInit init{&def, kModule, kFile};
    init.register_classes = register_classes;
    init.import_classes = import_classes;
    return frame::init_module(init);
}
