// The screen cover: a texture drawn over the viewport from one point that
// the geometry stage turns into the covering quad.
#include "screen_cover.hpp"

#include "frame/function.hpp"
#include "linvec/vector3f.hpp"
#include "vesk/opengl/buffers/attrib_binding.hpp"
#include "vesk/opengl/buffers/texture.hpp"
#include "vesk/opengl/buffers/vertex_types.hpp"
#include "vesk/opengl/context.hpp"
#include "vesk/opengl/glsl/program.hpp"
#include "vesk/opengl/glsl/shader.hpp"
#include "vesk/opengl/render_state/draw_state.hpp"
#include "vesk/opengl/render_state/render_state.hpp"
#include "vesk/opengl/render_state/side_ref_ops.hpp"

#include <cstddef>
#include <initializer_list>
#include <utility>

namespace vesk::screen_cover {
namespace {

using attrib_binding::AttribBinding;
using attrib_binding::VertexDescription;
using context::Context;
using context::TextureUnits;
using program::Program;
using program::Uniform;
using render_state::Blending;
using render_state::RenderState;
using vertex_types::PosVertexBuffer;

// The file path that kScope and the module init carry along with the dotted names, so failures
// report where they come from.
constexpr const char* kFile = "vesk\\scene\\display\\screen_cover.cpp";

// Filled in by frame::register_class through the ClassSpec built in register_classes.
PyTypeObject cover_type;
// The single method table shared by every instance: register_classes sets its draw entry and
// tp_new points each new instance's vtab at it.
ScreenCoverVtab vtab;

// Imported at init.
PyTypeObject* program_type;
// Every class pointer below is set by import_classes before any instance can be built; a failed
// import stops module init, so none is null when tp_new or draw runs.
PyTypeObject* uniform_type;
PyTypeObject* pos_buffer_type;
PyTypeObject* description_type;
PyTypeObject* attribute_type;
PyTypeObject* binding_type;
PyTypeObject* render_state_type;
PyTypeObject* blending_type;
PyTypeObject* draw_state_type;
PyTypeObject* texture2d_type;
PyTypeObject* context_type;
PyTypeObject* units_type;

// Interned once in register_classes and used as the key into the program's uniforms dict.
PyObject* s_sampler;  // "u_s_tex"

// The signature text given to f_draw matches the Python-visible signature stated in the header.
const frame::Scope kScope{"vesk.scene.display.screen_cover.ScreenCover", kFile};
frame::Function f_new{kScope, "__cinit__"};
frame::Function f_draw{kScope, "draw", "self, Texture2D texture, Context context, orbit_camera"};

// Same order as the struct, and the count 6 in `fields` must match this array's length.
const Py_ssize_t offsets[] = {
    offsetof(ScreenCover, program),        offsetof(ScreenCover, vertex_buffer),
    offsetof(ScreenCover, render_state),   offsetof(ScreenCover, attrib_binding),
    offsetof(ScreenCover, draw_state),     offsetof(ScreenCover, vertex_description),
};
constexpr frame::Fields fields{offsets, 6};

// Used both as the sampler's value and as the unit set_texture binds, so the fragment stage
// samples the texture draw was given.
constexpr int32_t kTextureUnit = 0;

// Valid only for instances of cover_type or a subclass, which is all tp_new, py_draw and the vtab
// entry receive.
ScreenCover* cast(PyObject* o) { return reinterpret_cast<ScreenCover*>(o); }

// A field as its class, held by `hold` (a field the collector cleared to
// None raises TypeError).
template <class T>
T* held(PyObject* field, PyTypeObject* type, frame::Ref* hold) {
    *hold = frame::Ref::new_ref(field);
    // The reference is taken before the check, so the object stays alive while the caller uses it
    // even if Python code run later replaces the field; on failure the Ref in `hold` releases it.
    if (!frame::require_convert(hold->get(), type)) return nullptr;
    return reinterpret_cast<T*>(hold->get());
}

// ================================================================== draw

// The sampler uniform on texture unit 0, through the uniform's own table.
bool set_sampler(ScreenCover* self) {
    frame::Ref program_ref;
    auto* program = held<Program>(self->program, program_type, &program_ref);
    if (!program) return false;
    // PyDict_GetItemWithError below needs a real dict.
    if (!PyDict_Check(program->uniforms)) {
        PyErr_SetString(PyExc_TypeError, "the program has no uniform table");
        return false;
    }
    // A borrowed result: a null with no error set means the key is absent, which becomes
    // KeyError('u_s_tex'); a null with an error set passes that error on.
    PyObject* found = PyDict_GetItemWithError(program->uniforms, s_sampler);
    if (!found) {
        if (!PyErr_Occurred()) PyErr_SetObject(PyExc_KeyError, s_sampler);
        return false;
    }
    frame::Ref uniform_ref;
    // Holding `found` matters because the borrowed reference could die if set_value runs code that
    // changes the uniforms dict.
    auto* uniform = held<Uniform>(found, uniform_type, &uniform_ref);
    if (!uniform) return false;
    frame::Ref unit = frame::Ref::steal(PyLong_FromLong(kTextureUnit));
    // A null `unit` means PyLong_FromLong failed with an error already set; set_value reports
    // failure with a nonzero result.
    return unit && uniform->vtab->set_value(uniform, unit.get()) == 0;
}

PyObject* draw(ScreenCover* self, PyObject* texture, PyObject* context, PyObject* orbit_camera,
               int skip) {
    const frame::Function& f = f_draw;
    frame::Ref r;
    // With skip 0 a Python override of draw, if any, runs instead and its result is returned;
    // py_draw passes skip 1 because its call already reached this class.
    if (!skip && f.dispatch(self, &r, texture, context, orbit_camera))
        return f.result(std::move(r), __LINE__);
    // None passes a declared class, but there is nothing to draw with it.
    if (!frame::require_arg_type(texture, texture2d_type, "texture") ||
        !frame::require_arg_type(context, context_type, "context"))
        return f.fail(__LINE__);
    // Both arguments are held for the whole call, since the table calls below may run Python code
    // that drops the caller's references.
    frame::Ref texture_ref = frame::Ref::new_ref(texture);
    frame::Ref context_ref = frame::Ref::new_ref(context);
    auto* ctx = reinterpret_cast<Context*>(context);

    // The sampler is set first: if it fails, no texture is bound and nothing is drawn.
    if (!set_sampler(self)) return f.fail(__LINE__);

    frame::Ref units_ref;
    auto* units = held<TextureUnits>(ctx->texture_units, units_type, &units_ref);
    if (!units) return f.fail(__LINE__);
    // Only the returned object's presence matters: null means set_texture raised.
    r = frame::Ref::steal(units->vtab->set_texture(units, kTextureUnit, texture, 0));
    if (!r) return f.fail(__LINE__);

    // The draw reports its own errors (it never raises).
    frame::Ref vb_ref, ds_ref;
    auto* vb = held<PosVertexBuffer>(self->vertex_buffer, pos_buffer_type, &vb_ref);
    if (!vb) return f.fail(__LINE__);
    ds_ref = frame::Ref::new_ref(self->draw_state);
    // build_vertex_buffer adds one point, so this count is 1 unless the buffer has been changed
    // since.
    const int32_t count = static_cast<int32_t>(vertex_types::vertex_count(vb));
    // The result is ignored on purpose, so control always reaches the unbind below once the draw
    // is issued.
    ctx->vtab->draw(ctx, GL_POINTS, count, ds_ref.get(), 0);

    frame::Ref binding_ref;
    auto* binding = held<AttribBinding>(self->attrib_binding, binding_type, &binding_ref);
    if (!binding) return f.fail(__LINE__);
    // Skip flag 0 lets a Python override of unbind run.
    r = frame::Ref::steal(binding->vtab->unbind(binding, 0));
    if (!r) return f.fail(__LINE__);
    return frame::none();
}

PyObject* py_draw(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const frame::Function& f = f_draw;
    PyObject *texture, *context, *orbit_camera;
    // The type checks happen here, and orbit_camera accepts any object.
    if (!frame::parse_vector(f, args, nargs, kwnames, frame::typed(&texture, texture2d_type),
                             frame::typed(&context, context_type), &orbit_camera))
        return f.fail(__LINE__);
    return draw(cast(self), texture, context, orbit_camera, 1);
}

// ================================================================== construction

// `type` called with `args`.
PyObject* make(PyTypeObject* type, std::initializer_list<PyObject*> args) {
    // Positional arguments only (no kwnames); an empty list makes a call with no arguments.
    return PyObject_Vectorcall(reinterpret_cast<PyObject*>(type), args.begin(), args.size(),
                               nullptr);
}

// Each step stores its object in the field as soon as it exists.
bool build_program(ScreenCover* self) {
    // Program takes the file names in vertex, fragment, geometry order.
    frame::Ref vs = frame::Ref::steal(PyUnicode_FromString(kVertexShader));
    frame::Ref fs = frame::Ref::steal(PyUnicode_FromString(kFragmentShader));
    frame::Ref gs = frame::Ref::steal(PyUnicode_FromString(kGeometryShader));
    if (!vs || !fs || !gs) return false;
    frame::Ref program = frame::Ref::steal(make(program_type, {vs.get(), fs.get(), gs.get()}));
    if (!program) return false;
    // Stored before returning, so a later builder that fails still leaves this object owned by the
    // partial instance, which is released with it.
    frame::set_field(&self->program, program.get());
    return true;
}

// One point, (0, 0, 0), uploaded.
bool build_vertex_buffer(ScreenCover* self) {
    frame::Ref o = frame::Ref::steal(make(pos_buffer_type, {}));
    if (!o) return false;
    // Stored before add and buffer_data run, so a failure in either still leaves the buffer in the
    // instance.
    frame::set_field(&self->vertex_buffer, o.get());
    auto* vb = reinterpret_cast<PosVertexBuffer*>(o.get());
    // The base's vtab pointer is read as the PosVertexBuffer table so its add and buffer_data
    // entries can be reached.
    auto* table = reinterpret_cast<vertex_types::PosVertexBufferVtab*>(vb->base.vtab);
    frame::Ref origin = frame::Ref::steal(linvec::vector3f::make(0.0f, 0.0f, 0.0f));
    if (!origin) return false;
    frame::Ref r = frame::Ref::steal(table->add(vb, origin.get(), 0));
    if (!r) return false;
    // Uploads the single point; this needs the current GL context the class documentation asks
    // for.
    r = frame::Ref::steal(table->buffer_data(vb, 0));
    return bool(r);
}

// Location 0: three GL_FLOATs, not normalised, at offset 0.
bool build_description(ScreenCover* self) {
    frame::Ref o = frame::Ref::steal(make(description_type, {}));
    if (!o) return false;
    frame::set_field(&self->vertex_description, o.get());
    frame::Ref location = frame::Ref::steal(PyLong_FromLong(0));
    frame::Ref count = frame::Ref::steal(PyLong_FromLong(3));
    frame::Ref type = frame::Ref::steal(PyLong_FromLong(GL_FLOAT));
    frame::Ref offset = frame::Ref::steal(PyLong_FromLong(0));
    if (!location || !count || !type || !offset) return false;
    // The attribute reads from self->vertex_buffer, so build_vertex_buffer must have run first;
    // Py_False is the normalised flag.
    frame::Ref attribute = frame::Ref::steal(make(
        attribute_type,
        {self->vertex_buffer, location.get(), count.get(), type.get(), Py_False, offset.get()}));
    if (!attribute) return false;
    auto* d = reinterpret_cast<VertexDescription*>(o.get());
    frame::Ref r = frame::Ref::steal(d->vtab->add(d, attribute.get(), 0));
    return bool(r);
}

bool build_binding(ScreenCover* self) {
    // Depends on vertex_description, so it must run after build_description; None means no index
    // buffer.
    frame::Ref o = frame::Ref::steal(make(binding_type, {self->vertex_description, Py_None}));
    if (!o) return false;
    frame::set_field(&self->attrib_binding, o.get());
    return true;
}

// A new render state whose blending copies the fragment: the five fields
// after the equation are source rgb, source alpha, destination rgb,
// destination alpha and enabled.
bool build_render_state(ScreenCover* self) {
    frame::Ref o = frame::Ref::steal(make(render_state_type, {}));
    if (!o) return false;
    frame::set_field(&self->render_state, o.get());
    frame::Ref blending_ref;
    // Writing the fields directly changes the Blending object that render_state holds, so no
    // render-state setter is involved.
    auto* b = held<Blending>(reinterpret_cast<RenderState*>(o.get())->blending, blending_type,
                             &blending_ref);
    if (!b) return false;
    b->source_rgb_factor = 1;         // GL_ONE
    b->source_alpha_factor = 1;       // GL_ONE
    b->destination_rgb_factor = 0;    // GL_ZERO
    b->destination_alpha_factor = 0;  // GL_ZERO
    b->enabled = 1;
    return true;
}

bool build_draw_state(ScreenCover* self) {
    frame::Ref o = frame::Ref::steal(
        make(draw_state_type, {self->render_state, self->program, self->attrib_binding}));
    if (!o) return false;
    frame::set_field(&self->draw_state, o.get());
    return true;
}

// Takes no arguments and ignores any given.
PyObject* tp_new(PyTypeObject* t, PyObject*, PyObject*) {
    const frame::Function& f = f_new;
    frame::Ref o = frame::Ref::steal(frame::alloc_instance(t, fields));
    if (!o) return f.fail(__LINE__);
    ScreenCover* self = cast(o.get());
    // Set before the builders so the instance has its table however far construction gets.
    self->vtab = &vtab;
    // Order is required: each builder reads fields filled by the ones before it; on any failure
    // `o` drops the partial instance.
    if (!build_program(self)) return f.fail(__LINE__);
    if (!build_vertex_buffer(self)) return f.fail(__LINE__);
    if (!build_description(self)) return f.fail(__LINE__);
    if (!build_binding(self)) return f.fail(__LINE__);
    if (!build_render_state(self)) return f.fail(__LINE__);
    if (!build_draw_state(self)) return f.fail(__LINE__);
    return o.release();
}

PyMethodDef methods[] = {
    {"draw", (PyCFunction)(void (*)())py_draw, METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// ================================================================== registration

int register_classes(PyObject* module) {
    // Interned before the class is registered, so draw never looks up the uniform with a null key.
    s_sampler = frame::intern("u_s_tex");
    if (!s_sampler) return -1;
    // Filled before register_class hands the table out.
    vtab.draw = draw;

    frame::ClassSpec c{};
    c.type = &cover_type;
    c.dotted = kScope.dotted;
    c.short_name = kClass;
    c.basicsize = sizeof(ScreenCover);
    c.doc =
        "A 2-D texture drawn over the whole viewport (a GL context must be\n"
        "current): draw(texture, context, orbit_camera) binds the texture to\n"
        "unit 0 and draws one point that the geometry stage turns into the\n"
        "covering quad, the texture's first row at the top of the viewport.";
    c.tp_new = tp_new;
    // The field offsets are handed to the class spec; the header notes none of them is visible
    // from Python.
    frame::FieldSet<fields>::install(&c);
    c.methods = methods;
    c.vtable = &vtab;
    return frame::register_class(module, c);
}

// One class to import: the module and name to look up, the instance size and header checked
// against it, where to store it and whether its method table is needed too.
struct Wanted {
    const char* module;
    const char* name;
    Py_ssize_t size;
    const char* header;
    PyTypeObject** out;
    bool vtable;
};

int import_classes(PyObject*) {
    // Shader and SideRefOps are imported only for their layout checks, and their pointers are
    // discarded.
    PyTypeObject* unused = nullptr;
    const Wanted wanted[] = {
        {program::kModule, program::kProgramClass, sizeof(Program), program::kHeader,
         &program_type, false},
        {program::kModule, program::kUniformClass, sizeof(Uniform), program::kHeader,
         &uniform_type, true},
        {vertex_types::kModule, vertex_types::kPosVertexBuffer, sizeof(PosVertexBuffer),
         vertex_types::kHeader, &pos_buffer_type, true},
        {attrib_binding::kModule, attrib_binding::kVertexDescription, sizeof(VertexDescription),
         attrib_binding::kHeader, &description_type, true},
        {attrib_binding::kModule, attrib_binding::kVertexAttribute,
         sizeof(attrib_binding::VertexAttribute), attrib_binding::kHeader, &attribute_type, true},
        {attrib_binding::kModule, attrib_binding::kAttribBinding, sizeof(AttribBinding),
         attrib_binding::kHeader, &binding_type, true},
        {render_state::kModule, render_state::kRenderState, sizeof(RenderState),
         render_state::kHeader, &render_state_type, false},
        {render_state::kModule, render_state::kBlending, sizeof(Blending), render_state::kHeader,
         &blending_type, false},
        {draw_state::kModule, draw_state::kClass, sizeof(draw_state::DrawState),
         draw_state::kHeader, &draw_state_type, false},
        {texture::kModule, texture::kTexture2D, sizeof(texture::Texture2D), texture::kHeader,
         &texture2d_type, true},
        {context::kModule, context::kContext, sizeof(Context), context::kHeader, &context_type,
         true},
        {context::kModule, context::kTextureUnits, sizeof(TextureUnits), context::kHeader,
         &units_type, true},
        {shader::kModule, shader::kClass, sizeof(shader::Shader), shader::kHeader, &unused, true},
        {side_ref_ops::kModule, "SideRefOps", sizeof(side_ref_ops::SideRefOps),
         side_ref_ops::kHeader, &unused, false},
    };
    for (const Wanted& w : wanted) {
        PyTypeObject* t = frame::import_class(w.module, w.name, w.size, w.header);
        // The first failure ends the import with -1, and entries stored before it remain set.
        if (!t || (w.vtable && !frame::import_vtable(t))) return -1;
        *w.out = t;
    }
    // Needed for linvec::vector3f::make in build_vertex_buffer.
    return linvec::vector3f::import_api();
}

// A size of -1 means the module keeps its state in the globals above and takes no per-module
// state.
PyModuleDef def = {PyModuleDef_HEAD_INIT, "screen_cover", nullptr, -1, nullptr,
                   nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vesk::screen_cover

PyMODINIT_FUNC PyInit_screen_cover() {
    using namespace vesk::screen_cover;
    // frame::init_module runs the registration and import hooks assigned below.
    frame::ModuleInit init{&def, kModule, kFile};
    init.register_classes = register_classes;
    init.import_classes = import_classes;
    return frame::init_module(init);
}
