// The scattering globe: construction (programs, cube, textures, vertex
// layout, render and draw state), the cube mesh and the draw.
#include "scattering_globe/internal.hpp"

#include "frame/messages.hpp"
#include "glsupport/glsupport.hpp"
#include "linvec/vector3f.hpp"
#include "vesk/opengl/buffers/attrib_binding.hpp"
#include "vesk/opengl/buffers/index_buffer.hpp"
#include "vesk/opengl/buffers/texture.hpp"
#include "vesk/opengl/buffers/vertex_types.hpp"
#include "vesk/opengl/context.hpp"
#include "vesk/opengl/glsl/program.hpp"
#include "vesk/opengl/glsl/shader.hpp"
#include "vesk/opengl/render_state/draw_state.hpp"
#include "vesk/opengl/render_state/render_state.hpp"
#include "vesk/opengl/render_state/side_ref_ops.hpp"

#include <cstddef>

namespace vesk::scattering_globe {
namespace detail {

PyTypeObject* program_type;
PyTypeObject* uniform_type;

}  // namespace detail

namespace {

using namespace detail;
using frame::Ref;

constexpr const char* kFile = "vesk\\scene\\renderable\\scattering_globe.cpp";

PyTypeObject globe_type;
ScatteringGlobeVtab vtab;

// Imported at init.
PyTypeObject* description_type;
PyTypeObject* attribute_type;
PyTypeObject* binding_type;
PyTypeObject* shader_type;
PyTypeObject* side_ref_ops_type;
PyTypeObject* pos_vertex_buffer_type;
PyTypeObject* int_index_buffer_type;
PyTypeObject* texture2d_type;
PyObject* texture_parameters;  // the TextureParameters2D presets
PyTypeObject* render_state_type;
PyTypeObject* facet_culling_type;
PyTypeObject* depth_test_type;
PyTypeObject* draw_state_type;
PyTypeObject* context_type;
PyTypeObject* texture_units_type;
PyObject* resource_module;  // vesk.resource

const frame::Scope kScope{kDotted, kFile};
frame::Function f_new{kScope, "__cinit__"};
frame::Function f_build_mesh_data{kScope, "_build_mesh_data", "self"};
frame::Function f_draw{kScope, "draw", "self, context, orbit_camera"};

// Constant strings: data file names, attribute and method names.
PyObject* s_outer_vs;
PyObject* s_outer_fs;
PyObject* s_inner_vs;
PyObject* s_inner_fs;
PyObject* s_day;
PyObject* s_night;
PyObject* s_get_texture_path;
PyObject* s_from_file;
PyObject* s_linear_mipmap_wrap;
PyObject* s_eye;
PyObject* s_magnitude;
PyObject* s_texture_units;
PyObject* s_set_texture;
PyObject* s_draw;
PyObject* s_unbind;

ScatteringGlobe* as_globe(PyObject* o) { return reinterpret_cast<ScatteringGlobe*>(o); }

const Py_ssize_t field_offsets[] = {
    offsetof(ScatteringGlobe, outer_program), offsetof(ScatteringGlobe, inner_program),
    offsetof(ScatteringGlobe, vertex_buffer), offsetof(ScatteringGlobe, index_buffer),
    offsetof(ScatteringGlobe, day_texture),   offsetof(ScatteringGlobe, night_texture),
    offsetof(ScatteringGlobe, render_state),  offsetof(ScatteringGlobe, binding),
    offsetof(ScatteringGlobe, draw_state),    offsetof(ScatteringGlobe, description),
};
constexpr frame::Fields fields{field_offsets, 10};

// type(*args): a new object of a class of another module.
template <class... A>
PyObject* make(PyTypeObject* type, A*... args) {
    PyObject* argv[] = {nullptr, reinterpret_cast<PyObject*>(args)...};
    return PyObject_Vectorcall(reinterpret_cast<PyObject*>(type), argv + 1,
                               sizeof...(A) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
}
PyObject* make(PyTypeObject* type) { return PyObject_CallNoArgs(reinterpret_cast<PyObject*>(type)); }

// ================================================================== mesh

// Corner i has x = +1 when bit 0 of i is set, y by bit 1, z by bit 2 (else
// -1), scaled by A. Every triangle turns counter-clockwise seen from inside.
constexpr int kCorners = 8;
constexpr uint32_t kIndices[36] = {
    0, 1, 2, 2, 1, 3,  // z = -A
    4, 6, 5, 5, 6, 7,  // z = +A
    0, 4, 1, 1, 4, 5,  // y = -A
    2, 3, 6, 6, 3, 7,  // y = +A
    0, 2, 4, 4, 2, 6,  // x = -A
    1, 5, 3, 3, 5, 7,  // x = +A
};

PyObject* build_mesh_data(ScatteringGlobe* self, int skip) {
    const frame::Function& f = f_build_mesh_data;
    Ref r;
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    Ref vb_ref = Ref::new_ref(self->vertex_buffer);
    Ref ib_ref = Ref::new_ref(self->index_buffer);
    if (!frame::require_convert(vb_ref.get(), pos_vertex_buffer_type) ||
        !frame::require_convert(ib_ref.get(), int_index_buffer_type))
        return f.fail(__LINE__);
    auto* vb = reinterpret_cast<vertex_types::PosVertexBuffer*>(vb_ref.get());
    auto* vb_vtab = reinterpret_cast<vertex_types::PosVertexBufferVtab*>(vb->base.vtab);
    auto* ib = reinterpret_cast<index_buffer::IndexBuffer*>(ib_ref.get());

    for (int i = 0; i < kCorners; ++i) {
        const float x = (i & 1) ? 1.0f : -1.0f, y = (i & 2) ? 1.0f : -1.0f, z = (i & 4) ? 1.0f : -1.0f;
        Ref unit = Ref::steal(linvec::vector3f::make(x, y, z));
        if (!unit) return f.fail(__LINE__);
        auto* u = reinterpret_cast<linvec::vector3f::Vector3f*>(unit.get());
        Ref corner = Ref::steal(u->vtab->mul(u, constants.outer_a));
        if (!corner) return f.fail(__LINE__);
        r = Ref::steal(vb_vtab->add(vb, corner.get(), 0));
        if (!r) return f.fail(__LINE__);
    }
    r = Ref::steal(vb_vtab->buffer_data(vb, 0));
    if (!r) return f.fail(__LINE__);
    for (uint32_t index : kIndices) {
        r = Ref::steal(ib->vtab->add(ib, index, 0));
        if (!r) return f.fail(__LINE__);
    }
    r = Ref::steal(ib->vtab->buffer_data(ib, 0));
    if (!r) return f.fail(__LINE__);
    return frame::none();
}

PyObject* py_build_mesh_data(PyObject* self, PyObject*) { return build_mesh_data(as_globe(self), 1); }

// ================================================================== construction

// The texture `name` through vesk.resource (which names the package to
// install when the imagery is missing), loaded with mipmaps and wrapping.
PyObject* load_texture(PyObject* name) {
    Ref path = Ref::steal(PyObject_CallMethodOneArg(resource_module, s_get_texture_path, name));
    if (!path) return nullptr;
    Ref parameters = Ref::steal(PyObject_GetAttr(texture_parameters, s_linear_mipmap_wrap));
    if (!parameters) return nullptr;
    PyObject* argv[] = {reinterpret_cast<PyObject*>(texture2d_type), path.get(), parameters.get()};
    Ref texture = Ref::steal(PyObject_VectorcallMethod(s_from_file, argv, 3, nullptr));
    if (!texture) return nullptr;
    if (!frame::check_convert(texture.get(), texture2d_type)) return nullptr;
    // Without its imagery the earth would be drawn black: refused instead.
    if (texture.get() == Py_None) {
        PyErr_Format(PyExc_RuntimeError,
                     "the globe's texture %R could not be loaded from %R (the imagery comes with the Debian "
                     "package xplanet-images: apt-get install xplanet-images)",
                     name, path.get());
        return nullptr;
    }
    return texture.release();
}

// The construction steps after allocation, in order; each failing step
// leaves the traceback entry of its line.
int build(ScatteringGlobe* self) {
    const frame::Function& f = f_new;
    Ref o = Ref::steal(make(program_type, s_outer_vs, s_outer_fs, Py_None));
    if (!o) return f.fail_status(__LINE__);
    frame::set_field(&self->outer_program, o.get());
    o = Ref::steal(make(program_type, s_inner_vs, s_inner_fs, Py_None));
    if (!o) return f.fail_status(__LINE__);
    frame::set_field(&self->inner_program, o.get());

    o = Ref::steal(make(pos_vertex_buffer_type));
    if (!o) return f.fail_status(__LINE__);
    frame::set_field(&self->vertex_buffer, o.get());
    o = Ref::steal(make(int_index_buffer_type));
    if (!o) return f.fail_status(__LINE__);
    frame::set_field(&self->index_buffer, o.get());
    o = Ref::steal(self->vtab->_build_mesh_data(self, 0));
    if (!o) return f.fail_status(__LINE__);

    o = Ref::steal(load_texture(s_day));
    if (!o) return f.fail_status(__LINE__);
    frame::set_field(&self->day_texture, o.get());
    o = Ref::steal(load_texture(s_night));
    if (!o) return f.fail_status(__LINE__);
    frame::set_field(&self->night_texture, o.get());

    // Position: location 0, three floats at offset 0. The fields passed on
    // are held: the calls run Python code.
    Ref description = Ref::steal(make(description_type));
    if (!description) return f.fail_status(__LINE__);
    frame::set_field(&self->description, description.get());
    {
        Ref vertex_buffer = Ref::new_ref(self->vertex_buffer);
        Ref location = Ref::steal(PyLong_FromLong(0));
        Ref count = Ref::steal(PyLong_FromLong(3));
        Ref type = Ref::steal(PyLong_FromLong(GL_FLOAT));
        Ref offset = Ref::steal(PyLong_FromLong(0));
        if (!location || !count || !type || !offset) return f.fail_status(__LINE__);
        Ref attribute = Ref::steal(make(attribute_type, vertex_buffer.get(), location.get(), count.get(),
                                        type.get(), Py_False, offset.get()));
        if (!attribute || !frame::require_convert(description.get(), description_type))
            return f.fail_status(__LINE__);
        auto* d = reinterpret_cast<attrib_binding::VertexDescription*>(description.get());
        o = Ref::steal(d->vtab->add(d, attribute.get(), 0));
        if (!o) return f.fail_status(__LINE__);
    }
    Ref index_buffer = Ref::new_ref(self->index_buffer);
    Ref binding = Ref::steal(make(binding_type, description.get(), index_buffer.get()));
    if (!binding) return f.fail_status(__LINE__);
    frame::set_field(&self->binding, binding.get());

    Ref render_state = Ref::steal(make(render_state_type));
    if (!render_state) return f.fail_status(__LINE__);
    frame::set_field(&self->render_state, render_state.get());
    auto* rs = reinterpret_cast<render_state::RenderState*>(render_state.get());
    if (!frame::require_convert(rs->facet_culling, facet_culling_type) ||
        !frame::require_convert(rs->depth_test, depth_test_type))
        return f.fail_status(__LINE__);
    // Seen from outside and from inside the cube.
    reinterpret_cast<render_state::FacetCulling*>(rs->facet_culling)->enabled = 0;
    // The fragment stages' depth is kept only with the depth test on; the
    // sky writes the far plane, which LEQUAL lets through a fresh clear.
    auto* depth = reinterpret_cast<render_state::DepthTest*>(rs->depth_test);
    depth->enabled = 1;
    depth->function = GL_LEQUAL;

    Ref outer = Ref::new_ref(self->outer_program);
    o = Ref::steal(make(draw_state_type, render_state.get(), outer.get(), binding.get()));
    if (!o) return f.fail_status(__LINE__);
    frame::set_field(&self->draw_state, o.get());
    return 0;
}

// Takes no arguments and ignores any given.
PyObject* globe_new(PyTypeObject* t, PyObject*, PyObject*) {
    const frame::Function& f = f_new;
    if (!glsupport::require_context()) return f.fail(__LINE__);
    Ref o = Ref::steal(frame::FieldSet<fields>::alloc(t));
    if (!o) return f.fail(__LINE__);
    as_globe(o.get())->vtab = &vtab;
    if (build(as_globe(o.get())) < 0) return nullptr;
    return o.release();
}

// ================================================================== draw

// context.texture_units.set_texture(unit, texture): through the units'
// table for a Context, by name for any other object.
int set_texture(PyObject* context, int unit, PyObject* texture) {
    if (PyObject_TypeCheck(context, context_type)) {
        Ref units = Ref::new_ref(reinterpret_cast<context::Context*>(context)->texture_units);
        if (PyObject_TypeCheck(units.get(), texture_units_type)) {
            auto* u = reinterpret_cast<context::TextureUnits*>(units.get());
            Ref r = Ref::steal(u->vtab->set_texture(u, unit, texture, 0));
            return r ? 0 : -1;
        }
    }
    Ref units = Ref::steal(PyObject_GetAttr(context, s_texture_units));
    if (!units) return -1;
    Ref number = Ref::steal(PyLong_FromLong(unit));
    if (!number) return -1;
    PyObject* argv[] = {units.get(), number.get(), texture};
    Ref r = Ref::steal(PyObject_VectorcallMethod(s_set_texture, argv, 3, nullptr));
    return r ? 0 : -1;
}

// context.draw(mode, count, draw_state), errors passed on.
int context_draw(PyObject* context, uint32_t mode, int32_t count, PyObject* draw_state) {
    if (PyObject_TypeCheck(context, context_type)) {
        auto* c = reinterpret_cast<context::Context*>(context);
        return c->vtab->draw_checked(c, mode, count, draw_state);
    }
    Ref m = Ref::steal(PyLong_FromUnsignedLong(mode));
    Ref n = Ref::steal(PyLong_FromLong(count));
    if (!m || !n) return -1;
    PyObject* argv[] = {context, m.get(), n.get(), draw_state};
    Ref r = Ref::steal(PyObject_VectorcallMethod(s_draw, argv, 4, nullptr));
    return r ? 0 : -1;
}

PyObject* draw(ScatteringGlobe* self, PyObject* context, PyObject* orbit_camera, int skip) {
    const frame::Function& f = f_draw;
    Ref r;
    if (!skip && f.dispatch(self, &r, context, orbit_camera)) return f.result(std::move(r), __LINE__);
    // Held: overrides called below may replace the fields.
    Ref ds_ref = Ref::new_ref(self->draw_state);
    if (!frame::require_convert(ds_ref.get(), draw_state_type)) return f.fail(__LINE__);
    auto* ds = reinterpret_cast<draw_state::DrawState*>(ds_ref.get());

    // Outside the atmosphere only when strictly farther than A.
    Ref eye = Ref::steal(PyObject_GetAttr(orbit_camera, s_eye));
    if (!eye) return f.fail(__LINE__);
    Ref magnitude = Ref::steal(PyObject_CallMethodNoArgs(eye.get(), s_magnitude));
    double distance;
    if (!magnitude || !frame::to_double(magnitude.get(), &distance)) return f.fail(__LINE__);
    frame::set_field(&ds->program, distance > constants.outer_a ? self->outer_program : self->inner_program);

    Ref program = Ref::new_ref(ds->program);
    r = Ref::steal(self->vtab->_set_uniform_constants(self, program.get(), 0));
    if (!r) return f.fail(__LINE__);
    r = Ref::steal(self->vtab->_set_uniform_variable(self, program.get(), orbit_camera, 0));
    if (!r) return f.fail(__LINE__);

    Ref day = Ref::new_ref(self->day_texture);
    Ref night = Ref::new_ref(self->night_texture);
    if (set_texture(context, 0, day.get()) < 0) return f.fail(__LINE__);
    if (set_texture(context, 1, night.get()) < 0) return f.fail(__LINE__);

    Ref ib = Ref::new_ref(self->index_buffer);
    const Py_ssize_t n = PyObject_Length(ib.get());
    if (n < 0) return f.fail(__LINE__);
    if (n > index_buffer::kMaxIndices) {
        frame::raise(frame::Msg::count_range);
        return f.fail(__LINE__);
    }
    if (context_draw(context, GL_TRIANGLES, static_cast<int32_t>(n), ds_ref.get()) < 0) return f.fail(__LINE__);

    Ref binding = Ref::new_ref(self->binding);
    if (PyObject_TypeCheck(binding.get(), binding_type)) {
        auto* b = reinterpret_cast<attrib_binding::AttribBinding*>(binding.get());
        r = Ref::steal(b->vtab->unbind(b, 0));
    } else {
        r = Ref::steal(PyObject_CallMethodNoArgs(binding.get(), s_unbind));
    }
    if (!r) return f.fail(__LINE__);
    return frame::none();
}

PyObject* py_draw(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const frame::Function& f = f_draw;
    PyObject* context;
    PyObject* orbit_camera;
    if (!frame::parse_vector(f, args, nargs, kwnames, &context, &orbit_camera)) return f.fail(__LINE__);
    return draw(as_globe(self), context, orbit_camera, 1);
}

// ================================================================== registration

PyMethodDef methods[] = {
    {"_build_mesh_data", py_build_mesh_data, METH_NOARGS, nullptr},
    {"_set_uniform_constants", (PyCFunction)(void (*)())py_set_uniform_constants, METH_FASTCALL, nullptr},
    {"_set_uniform_variable", (PyCFunction)(void (*)())py_set_uniform_variable, METH_FASTCALL | METH_KEYWORDS,
     nullptr},
    {"draw", (PyCFunction)(void (*)())py_draw, METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

int register_classes(PyObject* module) {
    vtab._build_mesh_data = build_mesh_data;
    vtab._set_uniform_constants = set_uniform_constants;
    vtab._set_uniform_variable = set_uniform_variable;
    vtab.draw = draw;
    frame::ClassSpec c{};
    c.type = &globe_type;
    c.dotted = kDotted;
    c.short_name = kClass;
    c.basicsize = sizeof(ScatteringGlobe);
    c.doc =
        "ScatteringGlobe()\n\n"
        "The earth (WGS 84, kilometres, z the polar axis) with day and night\n"
        "imagery and a scattering atmosphere, ray-traced in the fragment stages\n"
        "over a cube that encloses the atmosphere. Needs a current GL context;\n"
        "loads \"earth\\day_8192.png\" and \"earth\\night_8192.png\" through\n"
        "vesk.resource. draw(context, orbit_camera) draws it with the outer or\n"
        "the inner program by the eye's distance from the centre.";
    c.tp_new = globe_new;
    frame::FieldSet<fields>::install(&c);
    c.methods = methods;
    c.vtable = &vtab;
    return frame::register_class(module, c);
}

int import_classes(PyObject*) {
    namespace AB = attrib_binding;
    namespace RS = render_state;
    struct Want {
        PyTypeObject** out;
        const char* module;
        const char* name;
        Py_ssize_t size;
        const char* header;
        bool vtable;
    };
    const Want want[] = {
        {&description_type, AB::kModule, AB::kVertexDescription, sizeof(AB::VertexDescription), AB::kHeader, true},
        {&attribute_type, AB::kModule, AB::kVertexAttribute, sizeof(AB::VertexAttribute), AB::kHeader, true},
        {&binding_type, AB::kModule, AB::kAttribBinding, sizeof(AB::AttribBinding), AB::kHeader, true},
        {&shader_type, shader::kModule, shader::kClass, sizeof(shader::Shader), shader::kHeader, true},
        {&side_ref_ops_type, side_ref_ops::kModule, "SideRefOps", sizeof(side_ref_ops::SideRefOps),
         side_ref_ops::kHeader, false},
        {&program_type, program::kModule, program::kProgramClass, sizeof(program::Program), program::kHeader,
         false},
        {&pos_vertex_buffer_type, vertex_types::kModule, vertex_types::kPosVertexBuffer,
         sizeof(vertex_types::PosVertexBuffer), vertex_types::kHeader, true},
        {&int_index_buffer_type, index_buffer::kModule, index_buffer::kIntIndexBuffer,
         sizeof(index_buffer::IntIndexBuffer), index_buffer::kHeader, true},
        {&texture2d_type, texture::kModule, texture::kTexture2D, sizeof(texture::Texture2D), texture::kHeader,
         true},
        {&render_state_type, RS::kModule, RS::kRenderState, sizeof(RS::RenderState), RS::kHeader, false},
        {&facet_culling_type, RS::kModule, RS::kFacetCulling, sizeof(RS::FacetCulling), RS::kHeader, false},
        {&depth_test_type, RS::kModule, RS::kDepthTest, sizeof(RS::DepthTest), RS::kHeader, false},
        {&draw_state_type, draw_state::kModule, draw_state::kClass, sizeof(draw_state::DrawState),
         draw_state::kHeader, false},
        {&context_type, context::kModule, context::kContext, sizeof(context::Context), context::kHeader, true},
        {&texture_units_type, context::kModule, context::kTextureUnits, sizeof(context::TextureUnits),
         context::kHeader, true},
    };
    for (const Want& w : want) {
        *w.out = frame::import_class(w.module, w.name, w.size, w.header);
        if (!*w.out || (w.vtable && !frame::import_vtable(*w.out))) return -1;
    }
    if (linvec::vector3f::import_api() < 0 || import_uniform_classes() < 0) return -1;
    Ref texture_module = Ref::steal(PyImport_ImportModule(texture::kModule));
    if (!texture_module) return -1;
    texture_parameters = PyObject_GetAttrString(texture_module.get(), texture::kTextureParameters2D);
    if (!texture_parameters) return -1;
    resource_module = PyImport_ImportModule("vesk.resource");
    return resource_module ? 0 : -1;
}

// The constants and the names the methods use.
int body(PyObject*) {
    if (prepare_uniforms() < 0) return -1;
    struct Name {
        PyObject** out;
        const char* text;
    };
    const Name names[] = {
        {&s_outer_vs, "earth_ray_traced\\earth_ray_outer_vs.glsl"},
        {&s_outer_fs, "earth_ray_traced\\earth_ray_outer_fs.glsl"},
        {&s_inner_vs, "earth_ray_traced\\earth_ray_inner_vs.glsl"},
        {&s_inner_fs, "earth_ray_traced\\earth_ray_inner_fs.glsl"},
        {&s_day, "earth\\day_8192.png"},
        {&s_night, "earth\\night_8192.png"},
        {&s_get_texture_path, "get_texture_path"},
        {&s_from_file, "from_file"},
        {&s_linear_mipmap_wrap, "LINEAR_MIPMAP_WRAP"},
        {&s_eye, "eye"},
        {&s_magnitude, "magnitude"},
        {&s_texture_units, "texture_units"},
        {&s_set_texture, "set_texture"},
        {&s_draw, "draw"},
        {&s_unbind, "unbind"},
    };
    for (const Name& n : names)
        if (!(*n.out = frame::intern(n.text))) return -1;
    return 0;
}

PyModuleDef def = {PyModuleDef_HEAD_INIT, "scattering_globe", nullptr, -1, nullptr,
                   nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vesk::scattering_globe

PyMODINIT_FUNC PyInit_scattering_globe() {
    using namespace vesk::scattering_globe;
    frame::ModuleInit init{&def, kModule, kFile};
    init.register_classes = register_classes;
    init.import_classes = import_classes;
    init.body = body;
    return frame::init_module(init);
}
