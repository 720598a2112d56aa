// The Context: draws, scene states, clears and frame ends, through a cache
// of the GL state it set.
#include "context/internal.hpp"

#include "frame/messages.hpp"
#include "linvec/vector4f.hpp"
#include "vesk/opengl/buffers/attrib_binding.hpp"
#include "vesk/opengl/buffers/index_buffer.hpp"
#include "vesk/opengl/buffers/texture.hpp"
#include "vesk/opengl/glsl/program.hpp"
#include "vesk/opengl/glsl/program/internal.hpp"  // the program's name link, for its context
#include "vesk/opengl/render_state/draw_state.hpp"
#include "vesk/opengl/render_state/render_state.hpp"
#include "vesk/opengl/render_state/side_ref_ops.hpp"
#include "vesk/opengl/scene_state.hpp"
#include "vesk/scene/camera.hpp"

#include <cstddef>
#include <cstdio>

namespace vesk::context {
namespace detail {

// Static storage for the Context class; the pointers below stay null until import_classes fills
// them from the other modules.
PyTypeObject context_type;
PyTypeObject* render_state_type;
PyTypeObject* blending_type;
PyTypeObject* culling_type;
PyTypeObject* depth_type;
PyTypeObject* stencil_type;
PyTypeObject* mask_type;
PyTypeObject* side_type;
PyTypeObject* draw_state_type;
PyTypeObject* program_type;
PyTypeObject* binding_type;
PyTypeObject* index_buffer_type;
PyTypeObject* texture_type;
PyTypeObject* scene_state_type;
PyTypeObject* clear_state_type;
PyTypeObject* uniform_buffer_type;
PyTypeObject* camera_type;
PyTypeObject* vector4f_type;

// True at once when the token's context is current; otherwise it raises, telling no current
// context apart from a different one, and returns false with the error set.
bool usable(const glsupport::ContextToken& t, const char* what) {
    if (FRAME_LIKELY(glsupport::is_current(t))) return true;
    if (!glsupport::current_context().valid()) return frame::raise(frame::Msg::no_context);
    return frame::raise_other_context(what);
}

}  // namespace detail

namespace {

using namespace detail;
using attrib_binding::AttribBinding;
using draw_state::DrawState;
using index_buffer::IndexBuffer;
using program::Program;

// Names the object in the error raised when another context is current.
constexpr const char* kFile = "vesk\\opengl\\context.cpp";
constexpr const char* kWhat = "Context";

ContextVtab vtab;

const frame::Scope kScope{kContextDotted, kFile};
frame::Function f_new{kScope, "__cinit__"};
// draw, set_scene_state and end_frame return void at C level, so their errors are reported through
// f.report rather than raised to the caller.
frame::Function f_draw{kScope, "draw", "self, GLenum mode, int count, DrawState draw_state", "void"};
frame::Function f_set_scene_state{kScope, "set_scene_state", "self, SceneState scene_state", "void"};
frame::Function f_end_frame{kScope, "end_frame", "self", "void"};
frame::Function f_clear{kScope, "clear", "self, ClearState clear_state"};
frame::Function f_reset{kScope, "reset_state_cache", "self"};

Context* as_context(PyObject* o) { return reinterpret_cast<Context*>(o); }

// An object field of its class, or TypeError naming it ("the draw state's
// program is NoneType, not ...").
template <class T>
T* field(PyObject* o, PyTypeObject* type, const char* whose, const char* name) {
    // The exact-type test skips the subclass walk in the common case; subclasses still pass.
    if (FRAME_LIKELY(Py_IS_TYPE(o, type) || PyObject_TypeCheck(o, type)))
        return reinterpret_cast<T*>(o);
    PyErr_Format(PyExc_TypeError, "the %s's %s is %.200s, not %.200s", whose, name,
                 Py_TYPE(o)->tp_name, type->tp_name);
    return nullptr;
}

// The program may be made current: alive and of the current context.
bool program_usable(const Program* p) {
    // Three conditions: the program has a link, its name is not 0, and the name's context is the
    // current one.
    if (FRAME_LIKELY(p->link && p->link->name.id != 0 && glsupport::is_current(p->link->name.context)))
        return true;
    char what[32];
    // 32 bytes hold "Program " plus any unsigned 32-bit id.
    std::snprintf(what, sizeof what, "Program %u", (unsigned)p->_gl_id);
    if (!p->link) {
        PyErr_Format(PyExc_RuntimeError, "%s has no OpenGL object", what);
        return false;
    }
    // A link exists but failed a check; usable_slow raises the matching error.
    return glsupport::usable_slow(p->link->name, what);
}

void use_program(Context* self, PyObject* program, GLuint id) {
    // Skips glUseProgram when both the cached object and its id match; a changed id on the same
    // object still issues the call.
    if (self->program == program && self->program_id == id) return;
    glUseProgram(id);
    // The reference keeps the program, and so its name, alive while the
    // cache says it is current.
    Py_INCREF(program);
    // The INCREF comes first, so when the old and new program are the same object the XSETREF's
    // decref cannot free it.
    Py_XSETREF(self->program, program);
    self->program_id = id;
}

void forget_program(Context* self) {
    // Leaves nothing cached, so the next use_program always issues glUseProgram.
    Py_CLEAR(self->program);
    self->program_id = 0;
}

TextureUnits* units_of(Context* self) {
    PyObject* u = self->texture_units;
    // Only the exact TextureUnits type counts; callers skip the unit steps on nullptr.
    return Py_IS_TYPE(u, &units_type) ? reinterpret_cast<TextureUnits*>(u) : nullptr;
}

// A C-level call with skip 0 on an instance of a Python subclass that
// replaced `f`: run the replacement with (mode, count, draw_state). True
// when it ran (*out its result, empty with the error set).
bool dispatch_draw(const frame::Function& f, Context* self, uint32_t mode, int32_t count,
                   PyObject* draw_state, frame::Ref* out) {
    // No Python subclass can have replaced the method, so the caller runs the C body.
    if (FRAME_LIKELY(!frame::Function::may_override(reinterpret_cast<PyObject*>(self)))) return false;
    frame::Ref m = frame::Ref::steal(PyLong_FromUnsignedLong(mode));
    frame::Ref c = frame::Ref::steal(PyLong_FromLong(count));
    // A conversion failure counts as handled, with an empty result, so the caller reports the
    // error instead of drawing.
    if (!m || !c) {
        *out = frame::Ref();
        return true;
    }
    return f.dispatch(self, out, m.get(), c.get(), draw_state);
}

// ================================================================== draw

constexpr uint32_t kLastPrimitive = 0x000E;  // GL_PATCHES

int draw_body(Context* self, uint32_t mode, int32_t count, PyObject* draw_state) {
    if (!usable(self->gl_context, kWhat)) return -1;
    if (!frame::require_convert(draw_state, draw_state_type)) return -1;
    // Modes above GL_PATCHES are rejected here, before any GL call.
    if (mode > kLastPrimitive) {
        PyErr_Format(PyExc_ValueError, "0x%04x is not a primitive mode", (unsigned)mode);
        return -1;
    }
    // Negative counts would reach glDraw* as an error; a count of 0 passes and draws nothing.
    if (count < 0) {
        PyErr_Format(PyExc_ValueError, "count must not be negative, not %d", (int)count);
        return -1;
    }
    auto* ds = reinterpret_cast<DrawState*>(draw_state);
    // Held: binding the vertex array may run Python code (an override of
    // bind) that changes the draw state.
    frame::Ref rs_ref = frame::Ref::new_ref(ds->render_state);
    frame::Ref program_ref = frame::Ref::new_ref(ds->program);
    frame::Ref binding_ref = frame::Ref::new_ref(ds->binding);
    constexpr const char* kDs = "draw state";
    // Only the render state's type is checked here; read_render_state reads it after bind.
    if (!field<PyObject>(rs_ref.get(), render_state_type, kDs, "render_state")) return -1;
    auto* program = field<Program>(program_ref.get(), program_type, kDs, "program");
    if (!program) return -1;
    auto* binding = field<AttribBinding>(binding_ref.get(), binding_type, kDs, "binding");
    if (!binding) return -1;

    frame::Ref index_ref;
    const IndexBuffer* ib = nullptr;
    if (binding->has_index_buffer) {
        index_ref = frame::Ref::new_ref(binding->index_buffer);
        ib = field<IndexBuffer>(index_ref.get(), index_buffer_type, "binding", "index_buffer");
        if (!ib) return -1;
        // Only these three types are accepted, so glDrawElements gets a valid index type.
        if (ib->index_type != GL_UNSIGNED_INT && ib->index_type != GL_UNSIGNED_SHORT &&
            ib->index_type != GL_UNSIGNED_BYTE) {
            PyErr_SetString(PyExc_TypeError, "the binding's index buffer has no index type");
            return -1;
        }
        // More indices than the buffer holds would read beyond it.
        Py_ssize_t n = index_buffer::index_count(ib);
        // Example: a count of 10 with 6 indices raises ValueError; a count of 6 draws all of them.
        if (count > n) {
            PyErr_Format(PyExc_ValueError, "count %d exceeds the %zd indices of the index buffer",
                         (int)count, n);
            return -1;
        }
    }

    // A skip of 0 lets a Python subclass's bind replace the C one; this is the only Python code
    // before the draw.
    frame::Ref r = frame::Ref::steal(binding->vtab->bind(binding, 0));
    if (!r) return -1;
    // From here on no Python code runs until the draw is issued.
    if (!usable(self->gl_context, kWhat) || !program_usable(program)) return -1;
    StateCache want;
    // apply compares want with the cache and changes only what differs; an error leaves the draw
    // unissued.
    if (!read_render_state(rs_ref.get(), &want) || !apply(&self->cache, want)) return -1;
    // The id is read again here, after the checks, from the held program.
    use_program(self, program_ref.get(), program->_gl_id);
    if (ib)
        glDrawElements(mode, count, ib->index_type, nullptr);
    else
        glDrawArrays(mode, 0, count);
    return 0;
}

void draw(Context* self, uint32_t mode, int32_t count, PyObject* draw_state, int skip) {
    const frame::Function& f = f_draw;
    frame::Ref r;
    // The override's own error is reported here too, since draw cannot return one.
    if (!skip && dispatch_draw(f, self, mode, count, draw_state, &r)) {
        if (!r) f.report(__LINE__);
        return;
    }
    if (draw_body(self, mode, count, draw_state) < 0) f.report(__LINE__);
}

// For C callers that handle errors themselves: -1 with the exception still set instead of a
// report.
int draw_checked(Context* self, uint32_t mode, int32_t count, PyObject* draw_state) {
    frame::Ref r;
    if (dispatch_draw(f_draw, self, mode, count, draw_state, &r)) return r ? 0 : -1;
    return draw_body(self, mode, count, draw_state);
}

PyObject* py_draw(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const frame::Function& f = f_draw;
    uint32_t mode;
    int32_t count;
    PyObject* draw_state;
    if (!frame::parse_vector(f, args, nargs, kwnames, &mode, &count,
                             frame::required(&draw_state, draw_state_type)))
        return f.fail(__LINE__);
    // Python resolved the method already, so the body runs without dispatch.
    if (draw_body(as_context(self), mode, count, draw_state) < 0) return f.fail(__LINE__);
    Py_RETURN_NONE;
}

// ================================================================== clear

int clear_body(Context* self, PyObject* clear_state) {
    if (!usable(self->gl_context, kWhat)) return -1;
    if (!frame::require_convert(clear_state, clear_state_type)) return -1;
    auto* cs = reinterpret_cast<scene_state::ClearState*>(clear_state);
    auto* c = field<linvec::vector4f::Vector4f>(cs->color, vector4f_type, "clear state", "color");
    if (!c) return -1;
    // Called before clearing, since glClearBuffer honors the color, depth and stencil write masks.
    enable_writes(&self->cache);
    const GLfloat color[4] = {c->x, c->y, c->z, c->w};
    // Attachment 1 gets the id value in all four channels; attachment 0 gets the color.
    const GLfloat id[4] = {cs->id, cs->id, cs->id, cs->id};
    glClearBufferfv(GL_COLOR, 0, color);
    glClearBufferfv(GL_COLOR, 1, id);
    // Depth and stencil are cleared in one call, the depth narrowed to a float.
    glClearBufferfi(GL_DEPTH_STENCIL, 0, static_cast<GLfloat>(cs->depth), cs->stencil);
    return 0;
}

PyObject* clear(Context* self, PyObject* clear_state, int skip) {
    const frame::Function& f = f_clear;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r, clear_state)) return f.result(std::move(r), __LINE__);
    if (clear_body(self, clear_state) < 0) return f.fail(__LINE__);
    return frame::none();
}

PyObject* py_clear(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* clear_state;
    if (!frame::parse_vector(f_clear, args, nargs, kwnames,
                             frame::required(&clear_state, clear_state_type)))
        return f_clear.fail(__LINE__);
    return clear(as_context(self), clear_state, 1);
}

// ================================================================== scene state

PyObject* s_bind;

int scene_body(Context* self, PyObject* scene_state) {
    using scene_state::SceneStateBlock;
    if (!usable(self->gl_context, kWhat)) return -1;
    if (!frame::require_convert(scene_state, scene_state_type)) return -1;
    // Held for the whole body: the bind call below runs Python code that may drop the caller's
    // last reference.
    frame::Ref held = frame::Ref::new_ref(scene_state);
    auto* ss = reinterpret_cast<scene_state::SceneState*>(scene_state);
    frame::Ref frame_buffer = frame::Ref::new_ref(ss->frame_buffer);
    // None leaves whatever frame buffer is bound in place.
    if (frame_buffer.get() != Py_None) {
        // By name: a FrameBuffer, a BackBuffer or a host's object.
        frame::Ref r = frame::Ref::steal(PyObject_CallMethodNoArgs(frame_buffer.get(), s_bind));
        // Rechecked because the Python bind may have changed the current context.
        if (!r || !usable(self->gl_context, kWhat)) return -1;
    }
    frame::Ref camera = frame::Ref::new_ref(ss->camera);
    frame::Ref buffer = frame::Ref::new_ref(ss->uniform_buffer);
    constexpr const char* kSs = "scene state";
    auto* ub = field<scene_state::UniformBuffer>(buffer.get(), uniform_buffer_type, kSs, "uniform_buffer");
    if (!ub) return -1;

    SceneStateBlock block{};
    // A negative width keeps the current viewport, read back from GL for the block: a width of -1
    // takes the bound viewport as it is.
    if (ss->viewport_width >= 0) {
        glViewport(ss->viewport_x, ss->viewport_y, ss->viewport_width, ss->viewport_height);
        const int32_t v[4] = {ss->viewport_x, ss->viewport_y, ss->viewport_width, ss->viewport_height};
        for (int i = 0; i < 4; ++i) block.viewport[i] = static_cast<float>(v[i]);
    } else {
        GLint v[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, v);
        for (int i = 0; i < 4; ++i) block.viewport[i] = static_cast<float>(v[i]);
    }
    // Writes only the viewport part at its offset, leaving the rest of the uniform buffer
    // unchanged.
    if (camera.get() == Py_None) {
        // No camera: the viewport alone.
        if (ub->vtab->write(ub, offsetof(SceneStateBlock, viewport), sizeof block.viewport,
                            block.viewport) < 0)
            return -1;
    } else {
        auto* cam = field<camera::Camera>(camera.get(), camera_type, kSs, "camera");
        // The camera fills the block first, including the viewport set above; the block is then
        // written whole from offset 0.
        if (!cam || cam->vtab->fill_scene_block(cam, &block) < 0) return -1;
        if (ub->vtab->write(ub, 0, sizeof block, &block) < 0) return -1;
    }
    // auto_clear off ends here; otherwise clear_body runs the same checks as clear().
    if (!ss->auto_clear) return 0;
    frame::Ref clear_state = frame::Ref::new_ref(ss->clear_state);
    return clear_body(self, clear_state.get());
}

void set_scene_state(Context* self, PyObject* scene_state, int skip) {
    const frame::Function& f = f_set_scene_state;
    // dispatch_void runs an override and reports its error itself; true means it ran.
    if (!skip && f.dispatch_void(self, __LINE__, scene_state)) return;
    if (scene_body(self, scene_state) < 0) f.report(__LINE__);
}

PyObject* py_set_scene_state(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const frame::Function& f = f_set_scene_state;
    PyObject* scene_state;
    if (!frame::parse_vector(f, args, nargs, kwnames, frame::required(&scene_state, scene_state_type)))
        return f.fail(__LINE__);
    if (scene_body(as_context(self), scene_state) < 0) return f.fail(__LINE__);
    Py_RETURN_NONE;
}

// ================================================================== frame end and cache

int end_frame_body(Context* self) {
    if (!usable(self->gl_context, kWhat)) return -1;
    // glUseProgram(0) and forget_program go together so the cache matches GL.
    glUseProgram(0);
    forget_program(self);
    glBindVertexArray(0);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    if (TextureUnits* units = units_of(self)) unbind_units(units);
    // default_state gives the values the frame is reset to; apply issues only those that differ
    // from the cache.
    StateCache defaults;
    default_state(&defaults);
    if (!apply(&self->cache, defaults)) return -1;
    // The host may change GL state before the next frame.
    forget(&self->cache);
    return 0;
}

void end_frame(Context* self, int skip) {
    const frame::Function& f = f_end_frame;
    if (!skip && f.dispatch_void(self, __LINE__)) return;
    if (end_frame_body(self) < 0) f.report(__LINE__);
}

PyObject* py_end_frame(PyObject* self, PyObject*) {
    if (end_frame_body(as_context(self)) < 0) return f_end_frame.fail(__LINE__);
    Py_RETURN_NONE;
}

// Issues no GL state calls: only what the context, program and texture units believe is dropped,
// so the next use sets the state again.
PyObject* reset_state_cache(Context* self, int skip) {
    const frame::Function& f = f_reset;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    if (!usable(self->gl_context, kWhat)) return f.fail(__LINE__);
    forget(&self->cache);
    forget_program(self);
    if (TextureUnits* units = units_of(self)) forget_units(units);
    return frame::none();
}

PyObject* py_reset(PyObject* self, PyObject*) { return reset_state_cache(as_context(self), 1); }

// The fastcall entries are cast through void(*)() because their signatures differ from
// PyCFunction.
PyMethodDef methods[] = {
    {"draw", (PyCFunction)(void (*)())py_draw, METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"set_scene_state", (PyCFunction)(void (*)())py_set_scene_state, METH_FASTCALL | METH_KEYWORDS,
     nullptr},
    {"clear", (PyCFunction)(void (*)())py_clear, METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"end_frame", py_end_frame, METH_NOARGS, nullptr},
    {"reset_state_cache", py_reset, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Read-only; get_object_at reads the object at the Context's texture_units offset.
PyGetSetDef getset[] = {
    {"texture_units", frame::get_object_at, nullptr, "The TextureUnits of this context.",
     frame::at(offsetof(Context, texture_units))},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ================================================================== construction

// Takes no arguments and ignores any given.
PyObject* tp_new(PyTypeObject* t, PyObject*, PyObject*) {
    const frame::Function& f = f_new;
    // A Context exists only for a current GL context, whose token is kept for usable().
    if (!glsupport::require_context()) return f.fail(__LINE__);
    frame::Ref o = frame::Ref::steal(t->tp_alloc(t, 0));
    if (!o) return f.fail(__LINE__);
    Context* self = as_context(o.get());
    // The fields are set before make_units can fail, so a failed construction still deallocs
    // through the Ref with valid fields.
    self->vtab = &vtab;
    self->gl_context = glsupport::current_context();
    self->program = nullptr;
    self->program_id = 0;
    // The GL state at creation is unknown, so nothing is cached.
    forget(&self->cache);
    self->texture_units = make_units(self->gl_context);
    if (!self->texture_units) return f.fail(__LINE__);
    return o.release();
}

// Both owned references are visited so the GC can find cycles through the units or the program.
int tp_traverse(PyObject* o, visitproc visit, void* arg) {
    Py_VISIT(as_context(o)->texture_units);
    Py_VISIT(as_context(o)->program);
    return 0;
}

int tp_clear(PyObject* o) {
    Context* self = as_context(o);
    // The units stay (never None): methods may still run on a cleared
    // object; what they held is dropped.
    if (TextureUnits* units = units_of(self)) forget_units(units);
    forget_program(self);
    return 0;
}

// Untracked first so the GC never visits a half-freed object.
void tp_dealloc(PyObject* o) {
    PyObject_GC_UnTrack(o);
    Context* self = as_context(o);
    forget_program(self);
    Py_CLEAR(self->texture_units);
    Py_TYPE(o)->tp_free(o);
}

int register_classes(PyObject* module) {
    // Interned once for scene_body's method call; it must exist before any scene state is set.
    s_bind = frame::intern("bind");
    if (!s_bind) return -1;
    // The table is filled before register_class publishes it with the class.
    vtab.draw = draw;
    vtab.set_scene_state = set_scene_state;
    vtab.end_frame = end_frame;
    vtab.clear = clear;
    vtab.reset_state_cache = reset_state_cache;
    vtab.draw_checked = draw_checked;
    // The TextureUnits class registers first; Context instances make units when constructed.
    if (register_units(module) < 0) return -1;
    frame::ClassSpec c{};
    c.type = &context_type;
    c.dotted = kContextDotted;
    c.short_name = kContext;
    c.basicsize = sizeof(Context);
    c.doc = "Context()\n\n"
            "The GL context current now, as the package draws into it: applies\n"
            "render states (only what changed since the last draw), makes programs\n"
            "current, binds vertex arrays and textures, draws, sets scene states,\n"
            "clears and ends frames. Used while another GL context is current it\n"
            "raises RuntimeError.";
    c.tp_new = tp_new;
    c.tp_dealloc = tp_dealloc;
    c.tp_traverse = tp_traverse;
    c.tp_clear = tp_clear;
    c.methods = methods;
    c.getset = getset;
    c.vtable = &vtab;
    return frame::register_class(module, c);
}

// ================================================================== imports

PyTypeObject* import(const char* module, const char* name, Py_ssize_t size, const char* header) {
    return frame::import_class(module, name, size, header);
}

// Each class is imported with its C struct's size for the import to check; the first failure
// returns -1 and leaves the later pointers null.
int import_classes(PyObject*) {
    namespace RS = vesk::render_state;
    struct Want {
        PyTypeObject** out;
        const char* module;
        const char* name;
        Py_ssize_t size;
        const char* header;
    };
    const Want want[] = {
        {&render_state_type, RS::kModule, RS::kRenderState, sizeof(RS::RenderState), RS::kHeader},
        {&blending_type, RS::kModule, RS::kBlending, sizeof(RS::Blending), RS::kHeader},
        {&culling_type, RS::kModule, RS::kFacetCulling, sizeof(RS::FacetCulling), RS::kHeader},
        {&depth_type, RS::kModule, RS::kDepthTest, sizeof(RS::DepthTest), RS::kHeader},
        {&stencil_type, RS::kModule, RS::kStencilTest, sizeof(RS::StencilTest), RS::kHeader},
        {&mask_type, RS::kModule, RS::kColorMask, sizeof(RS::ColorMask), RS::kHeader},
        {&side_type, side_ref_ops::kModule, "SideRefOps", sizeof(side_ref_ops::SideRefOps),
         side_ref_ops::kHeader},
        {&draw_state_type, draw_state::kModule, draw_state::kClass, sizeof(DrawState),
         draw_state::kHeader},
        {&program_type, program::kModule, program::kProgramClass, sizeof(Program), program::kHeader},
        {&binding_type, attrib_binding::kModule, attrib_binding::kAttribBinding, sizeof(AttribBinding),
         attrib_binding::kHeader},
        {&index_buffer_type, index_buffer::kModule, index_buffer::kIndexBuffer, sizeof(IndexBuffer),
         index_buffer::kHeader},
        {&texture_type, texture::kModule, texture::kTexture, sizeof(texture::Texture), texture::kHeader},
        {&scene_state_type, scene_state::kModule, scene_state::kSceneState,
         sizeof(scene_state::SceneState), scene_state::kHeader},
        {&clear_state_type, scene_state::kModule, scene_state::kClearState,
         sizeof(scene_state::ClearState), scene_state::kHeader},
        {&uniform_buffer_type, scene_state::kModule, scene_state::kUniformBuffer,
         sizeof(scene_state::UniformBuffer), scene_state::kHeader},
        {&camera_type, camera::kModule, camera::kClass, sizeof(camera::Camera), camera::kHeader},
        {&vector4f_type, linvec::vector4f::kModule, linvec::vector4f::kClass,
         sizeof(linvec::vector4f::Vector4f), linvec::vector4f::kHeader},
    };
    for (const Want& w : want) {
        *w.out = import(w.module, w.name, w.size, w.header);
        if (!*w.out) return -1;
    }
    return 0;
}

// An m_size of -1: the state lives in this file's globals.
PyModuleDef def = {PyModuleDef_HEAD_INIT, "context", nullptr, -1, nullptr,
                   nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vesk::context

PyMODINIT_FUNC PyInit_context() {
    using namespace vesk::context;
    frame::ModuleInit init{&def, kModule, kFile};
    init.register_classes = register_classes;
    init.import_classes = import_classes;
    // Runs register_classes and import_classes; either one's -1 fails the module import.
    return frame::init_module(init);
}
