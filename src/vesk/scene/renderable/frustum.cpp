// The frustum renderable: a ViewPyramidMesh drawn translucent with the cone
// shaders. The construction after the mesh and the draw are the translucent
// mesh renderables' (_support/translucent_mesh.cpp).
#include "frustum.hpp"

#include "frame/function.hpp"
#include "vesk/scene/geometry/mesh_common.hpp"
#include "vesk/scene/geometry/view_pyramid_mesh.hpp"

#include <cmath>

namespace vesk::frustum {
namespace {

namespace tm = translucent_mesh;
namespace vpm = view_pyramid_mesh;

constexpr const char* kFile = "vesk\\scene\\renderable\\frustum.cpp";
constexpr const char* kDotted = "vesk.scene.renderable.frustum.Frustum";

tm::TranslucentClass frustum_class{{
    kDotted,
    kClass,
    "Frustum(left, right, bottom, top, near, far, color)\n\n"
    "A view frustum drawn translucent in one colour (a Vector4f, kept as given)\n"
    "with a pick id: the ViewPyramidMesh of the six bounds, in its own frame\n"
    "(apex at the origin, looking along +z), placed at draw time by a Transform.\n"
    "Needs a current GL context.",
    "cone\\cone_vs.glsl",
    "cone\\cone_fs.glsl",
    {vpm::kModule, vpm::kViewPyramidMesh, sizeof(vpm::ViewPyramidMesh), vpm::kHeader},
    {vpm::kModule, vpm::kFrustumVertexBuffer, sizeof(vpm::FrustumVertexBuffer), vpm::kHeader},
}};
using Entries = tm::TranslucentEntries<frustum_class>;
FrustumVtab vtab;

const frame::Scope kScope{kDotted, kFile};
frame::Function f_new{kScope, "__cinit__",
                      "double left, double right, double bottom, double top, double near, double far, "
                      "Vector4f color"};
frame::Function f_create_from_fov_aspect{
    kScope, "create_from_fov_aspect",
    "double vertical_fov_rad, double aspect_ratio, double near, double far, Vector4f color"};

// A new Python float for each of the n values.
bool floats(const double* v, frame::Ref* out, int n) {
    for (int i = 0; i < n; ++i)
        if (!(out[i] = frame::Ref::steal(PyFloat_FromDouble(v[i])))) return false;
    return true;
}

PyObject* tp_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_new;
    double bounds[6];
    PyObject* color;
    // A frustum without a colour could never draw: None is refused.
    if (!frame::parse(f, args, kwds, &bounds[0], &bounds[1], &bounds[2], &bounds[3], &bounds[4], &bounds[5],
                      frame::required(&color, tm::color_type())))
        return f.fail(__LINE__);
    frame::Ref o = frame::Ref::steal(frustum_class.alloc(t));
    if (!o) return f.fail(__LINE__);
    auto* self = reinterpret_cast<Frustum*>(o.get());

    // The mesh, then the colour; then the program, render state, draw state.
    frame::Ref b[6];
    if (!floats(bounds, b, 6)) return f.fail(__LINE__);
    frame::Ref mesh = frame::Ref::steal(mesh_common::call_type(frustum_class.mesh_type(), b[0].get(), b[1].get(),
                                                               b[2].get(), b[3].get(), b[4].get(), b[5].get()));
    if (!mesh) return f.fail(__LINE__);
    frame::set_field(&self->geometry, mesh.get());
    frame::set_field(&self->color, color);
    if (frustum_class.build(self) < 0) return f.fail(__LINE__);
    return o.release();
}

PyObject* create_from_fov_aspect(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const frame::Function& f = f_create_from_fov_aspect;
    double fov, aspect, near, far;
    PyObject* color;
    if (!frame::parse_vector(f, args, nargs, kwnames, &fov, &aspect, &near, &far,
                             frame::required(&color, tm::color_type())))
        return f.fail(__LINE__);
    const double tangent = std::tan(fov * 0.5);
    const double height = tangent * near;
    const double width = height * aspect;
    const double bounds[6] = {-width, width, -height, height, near, far};
    frame::Ref b[6];
    if (!floats(bounds, b, 6)) return f.fail(__LINE__);
    PyObject* r = mesh_common::call_type(frustum_class.type(), b[0].get(), b[1].get(), b[2].get(), b[3].get(),
                                         b[4].get(), b[5].get(), color);
    return r ? r : f.fail(__LINE__);
}

const PyMethodDef more_methods[] = {
    {"create_from_fov_aspect", mesh_common::as_method(create_from_fov_aspect),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

int register_classes(PyObject* module) {
    return frustum_class.register_class(module, &vtab, Entries::entries(tp_new), more_methods);
}

int import_classes(PyObject*) { return frustum_class.import_classes(); }

PyModuleDef def = {PyModuleDef_HEAD_INIT, "frustum", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vesk::frustum

PyMODINIT_FUNC PyInit_frustum() {
    using namespace vesk::frustum;
    frame::ModuleInit init{&def, kModule, kFile};
    init.register_classes = register_classes;
    init.import_classes = import_classes;
    return frame::init_module(init);
}
