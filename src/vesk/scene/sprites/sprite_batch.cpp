// The sprites of one frame, collected as one record each and drawn with one
// draw call (a point per sprite, a quad from the geometry stage).
#include "sprite_batch/internal.hpp"

#include "frame/function.hpp"
#include "linvec/rectanglef.hpp"
#include "linvec/rectanglei.hpp"
#include "linvec/vector4f.hpp"
#include "vesk/opengl/buffers/attrib_binding.hpp"
#include "vesk/opengl/buffers/texture.hpp"
#include "vesk/opengl/context.hpp"
#include "vesk/opengl/glsl/program.hpp"
#include "vesk/opengl/render_state/draw_state.hpp"
#include "vesk/opengl/render_state/render_state.hpp"
#include "vesk/scene/camera.hpp"

#include <algorithm>
#include <cstddef>

namespace vesk::sprite_batch {
namespace {

using namespace detail;
using attrib_binding::AttribBinding;

// Source path given to the function scope and to the module init below, alongside each dotted
// name.
constexpr const char* kFile = "vesk\\scene\\sprites\\sprite_batch.cpp";

// Filled by register_classes through frame::register_class; batch_new allocates instances of it.
PyTypeObject batch_type;
// Entries are assigned in register_classes before the class is registered; each instance's vtab
// points here from batch_new on.
SpriteBatchVtab batch_vtab;

// Imported at init.
PyTypeObject* attribute_type;
// These stay null until import_classes has run; every one is filled there, and the first failed
// import ends module init.
PyTypeObject* description_type;
PyTypeObject* binding_type;
PyTypeObject* program_type;
PyTypeObject* render_state_type;
PyTypeObject* blending_type;
PyTypeObject* draw_state_type;
PyTypeObject* context_type;
PyTypeObject* units_type;
PyTypeObject* camera_type;
PyTypeObject* texture_type;
PyTypeObject* texture2d_type;
PyTypeObject* texture_array_type;
PyTypeObject* uniform_type;

// Shared by the Function records below so that their errors name SpriteBatch and this file.
const frame::Scope kBatchScope{"vesk.scene.sprites.sprite_batch.SpriteBatch", kFile};

frame::Function f_batch_new{kBatchScope, "__cinit__"};
// The signature string lists the parameter names that parse_vector matches keywords against.
frame::Function f_draw_batch{kBatchScope, "draw_batch", "self, Context context, Camera camera, texture"};
frame::Function f_add{kBatchScope, "add",
                      "self, Rectanglef rectangle, Rectanglef texture_rectangle, int layer, Vector4f color"};
frame::Function f_clear{kBatchScope, "clear", "self"};

// Both passes share this vertex shader and the geometry shader; only the fragment shader differs.
// The array one is used for a TextureArray2D and the 2d one for a Texture2D, as batch_new pairs
// them.
constexpr const char* kVertexShader = "sprites\\sprite_vs.glsl";
constexpr const char* kGeometryShader = "sprites\\sprite_gs.glsl";
constexpr const char* kArrayFragmentShader = "sprites\\sprite_fs.glsl";
constexpr const char* kFlatFragmentShader = "sprites\\sprite_2d_fs.glsl";

// Unchecked cast: callers must pass a SpriteBatch, as the method table and the vtable do.
SpriteBatch* as_batch(PyObject* o) { return reinterpret_cast<SpriteBatch*>(o); }

// ================================================================== SpriteBatch: collecting

const Py_ssize_t batch_offsets[] = {
    offsetof(SpriteBatch, vertex_buffer),    offsetof(SpriteBatch, binding),
    offsetof(SpriteBatch, render_state),     offsetof(SpriteBatch, array_draw_state),
    offsetof(SpriteBatch, flat_draw_state),  offsetof(SpriteBatch, array_screen),
    offsetof(SpriteBatch, flat_screen)};
// The seven object slots listed above. They are handed to alloc_instance and installed on the
// class, so a collector clear can leave them holding something other than their usual type, which
// store_of and is_field check for.
constexpr frame::Fields batch_fields{batch_offsets, 7};

// The batch's record store, or TypeError (only after a collector clear).
SpriteVertexBuffer* store_of(SpriteBatch* self) {
    // An exact type test, so only the buffer type registered alongside this class counts as a
    // store, not a subclass of it.
    if (FRAME_LIKELY(Py_IS_TYPE(self->vertex_buffer, &buffer_type))) return as_buffer(self->vertex_buffer);
    PyErr_SetString(PyExc_TypeError, "the SpriteBatch has no vertex buffer");
    return nullptr;
}

// Maps 0 .. 1 to 0 .. 255 with rounding. For example, 0.5 gives 127.5 + 0.5 = 128 after
// truncation; 1.3 gives 255; -0.2 and NaN give 0, because NaN > 0 is false.
uint8_t channel(float v) {
    if (!(v > 0.0f)) return 0;  // NaN too
    if (v >= 1.0f) return 255;
    return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

PyObject* add(SpriteBatch* self, PyObject* rectangle, PyObject* texture_rectangle, int32_t layer,
              PyObject* color, int skip) {
    const frame::Function& f = f_add;
    // may_override is checked first, so the layer is boxed into a Python int only when a subclass
    // could supply its own add.
    if (!skip && frame::Function::may_override(reinterpret_cast<PyObject*>(self))) {
        frame::Ref r;
        frame::Ref l = frame::Ref::steal(PyLong_FromLong(layer));
        if (!l) return f.fail(__LINE__);
        // When dispatch finds and runs an override, its result is returned. Otherwise control
        // falls through to the native code with the arguments unchanged.
        if (f.dispatch(self, &r, rectangle, texture_rectangle, l.get(), color))
            return f.result(std::move(r), __LINE__);
    }
    using linvec::rectanglef::Rectanglef;
    PyTypeObject* rect_type = linvec::rectanglef::api.type;
    // Only rectangle goes through require_arg_type. texture_rectangle and color use
    // check_arg_type, and the code below gives None a meaning for both of them.
    if (!frame::require_arg_type(rectangle, rect_type, "rectangle") ||
        !frame::check_arg_type(texture_rectangle, rect_type, "texture_rectangle") ||
        !frame::check_arg_type(color, linvec::vector4f::api.type, "color"))
        return f.fail(__LINE__);
    SpriteVertexBuffer* store = store_of(self);
    if (!store) return f.fail(__LINE__);
    SpriteVertex v;
    const auto* r = reinterpret_cast<const Rectanglef*>(rectangle);
    // Stored as corners, not size: Rectanglef(10, 20, 30, 40) becomes rect = (10, 20, 40, 60).
    v.rect[0] = r->x;
    v.rect[1] = r->y;
    v.rect[2] = r->x + r->width;
    v.rect[3] = r->y + r->height;
    // None selects the whole texture, u and v from 0 to 1.
    if (texture_rectangle == Py_None) {
        v.texture[0] = v.texture[1] = 0.0f;
        v.texture[2] = v.texture[3] = 1.0f;
    } else {
        const auto* t = reinterpret_cast<const Rectanglef*>(texture_rectangle);
        v.texture[0] = t->x;
        v.texture[1] = t->y;
        v.texture[2] = t->x + t->width;
        v.texture[3] = t->y + t->height;
    }
    v.layer = static_cast<float>(layer);
    // None gives opaque white, 255 in all four channels, which leaves the texel unchanged when
    // multiplied.
    if (color == Py_None) {
        v.color[0] = v.color[1] = v.color[2] = v.color[3] = 255;
    } else {
        const auto* c = reinterpret_cast<const linvec::vector4f::Vector4f*>(color);
        v.color[0] = channel(c->x);
        v.color[1] = channel(c->y);
        v.color[2] = channel(c->z);
        v.color[3] = channel(c->w);
    }
    // Appends one 40-byte SpriteVertex, bounded by kMaxSprites. A negative result leaves the error
    // set by record_append and fails the call.
    if (frame::record_append(&store->_vertices, &v, sizeof v, kMaxSprites) < 0) return f.fail(__LINE__);
    return frame::none();
}

// The common call (four positional arguments) converts only the layer.
PyObject* py_add(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const frame::Function& f = f_add;
    PyObject *rectangle, *texture_rectangle, *color;
    int32_t layer;
    // Four positional arguments skip the general parser; only the layer needs converting, and the
    // three objects are checked later in add.
    if (FRAME_LIKELY(!kwnames && nargs == 4)) {
        rectangle = args[0];
        texture_rectangle = args[1];
        color = args[3];
        if (!frame::to_int32(args[2], &layer)) return f.fail(__LINE__);
    } else if (!frame::parse_vector(f, args, nargs, kwnames, &rectangle, &texture_rectangle, &layer, &color)) {
        return f.fail(__LINE__);
    }
    // The skip flag is 1 because this Python entry is itself the method being called, so add must
    // not dispatch to an override again.
    return add(as_batch(self), rectangle, texture_rectangle, layer, color, 1);
}

// Drop the records (the storage is kept for the next frame).
void empty(SpriteBatch* self) {
    // A replaced vertex buffer leaves nothing to empty.
    if (!Py_IS_TYPE(self->vertex_buffer, &buffer_type)) return;
    frame::RecordArray& a = as_buffer(self->vertex_buffer)->_vertices;
    // While a buffer export of the records is alive, they are kept rather than resized. clear
    // reports that case; draw_batch does not.
    if (a.exports == 0) a.end = a.begin;
}

PyObject* clear(SpriteBatch* self, int skip) {
    const frame::Function& f = f_clear;
    frame::Ref r;
    // Unlike add, dispatch is attempted without a may_override test first.
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    SpriteVertexBuffer* store = store_of(self);
    if (!store) return f.fail(__LINE__);
    // Checked here so that an explicit clear raises BufferError instead of leaving the records in
    // place as empty would.
    if (store->_vertices.exports > 0) {
        PyErr_SetString(PyExc_BufferError, "Existing exports of data: object cannot be re-sized");
        return f.fail(__LINE__);
    }
    empty(self);
    return frame::none();
}

PyObject* py_clear(PyObject* self, PyObject*) { return clear(as_batch(self), 1); }

// len() of the batch is the sprite count, or 0 when the vertex buffer has been replaced.
Py_ssize_t batch_length(PyObject* o) {
    PyObject* vb = as_batch(o)->vertex_buffer;
    return Py_IS_TYPE(vb, &buffer_type) ? sprite_count(as_buffer(vb)) : 0;
}

// Only the length slot is filled, which is enough for len().
PySequenceMethods batch_sequence = {batch_length, nullptr, nullptr, nullptr, nullptr,
                                    nullptr,      nullptr, nullptr, nullptr, nullptr};

// ================================================================== SpriteBatch: drawing

// The camera's rectangle as x, y, width, height.
bool camera_rectangle(PyObject* camera, float out[4]) {
    // The Camera's rectangle may be a Rectanglef, including a subclass, or a Rectanglei converted
    // to float; anything else raises TypeError.
    PyObject* r = reinterpret_cast<camera::Camera*>(camera)->rectangle;
    if (PyObject_TypeCheck(r, linvec::rectanglef::api.type)) {
        const auto* f = reinterpret_cast<const linvec::rectanglef::Rectanglef*>(r);
        out[0] = f->x, out[1] = f->y, out[2] = f->width, out[3] = f->height;
        return true;
    }
    if (PyObject_TypeCheck(r, linvec::rectanglei::api.type)) {
        const auto* i = reinterpret_cast<const linvec::rectanglei::Rectanglei*>(r);
        out[0] = (float)i->x, out[1] = (float)i->y, out[2] = (float)i->width, out[3] = (float)i->height;
        return true;
    }
    PyErr_Format(PyExc_TypeError, "the camera's rectangle is %.200s, not a Rectanglef or Rectanglei",
                 Py_TYPE(r)->tp_name);
    return false;
}

// A field of the batch of its class, or TypeError (only after a collector clear).
bool is_field(PyObject* o, PyTypeObject* type, const char* name) {
    if (FRAME_LIKELY(PyObject_TypeCheck(o, type))) return true;
    PyErr_Format(PyExc_TypeError, "the SpriteBatch's %s is %.200s, not %.200s", name, Py_TYPE(o)->tp_name,
                 type->tp_name);
    return false;
}

// Unbind the vertex array after a draw, keeping an error already set.
int unbind(PyObject* binding, int status) {
    // The pending error, if any, is taken out so that the unbind call runs with no error set.
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    auto* b = reinterpret_cast<AttribBinding*>(binding);
    frame::Ref r = frame::Ref::steal(b->vtab->unbind(b, 0));
    // If the draw had already failed, an error from unbind is discarded and the original error
    // restored, so the caller sees the first failure.
    if (type) {
        if (!r) PyErr_Clear();
        PyErr_Restore(type, value, tb);
        return -1;
    }
    // Without an earlier error, a failed unbind turns status into -1; otherwise the draw's status
    // is passed through.
    return r ? status : -1;
}

int draw_body(SpriteBatch* self, PyObject* context, PyObject* camera, PyObject* texture) {
    if (!frame::require_arg_type(context, context_type, "context") ||
        !frame::require_arg_type(camera, camera_type, "camera") ||
        !frame::require_arg_type(texture, texture_type, "texture"))
        return -1;
    SpriteVertexBuffer* store = store_of(self);
    if (!store) return -1;
    const Py_ssize_t count = sprite_count(store);
    float screen[4];
    // The camera rectangle is read before the empty test, so a bad camera rectangle raises even
    // when there is nothing to draw.
    if (!camera_rectangle(camera, screen)) return -1;
    // A NaN width or height also fails the > test, so it counts as no area. The texture's kind is
    // only checked after this, when something will be drawn.
    if (count == 0 || !(screen[2] > 0.0f && screen[3] > 0.0f)) return 0;  // nothing to see
    // TextureArray2D is tested first; the chosen kind picks the draw state and the u_screen
    // uniform of the matching program.
    const bool array = PyObject_TypeCheck(texture, texture_array_type);
    if (!array && !PyObject_TypeCheck(texture, texture2d_type)) {
        PyErr_Format(PyExc_TypeError, "a SpriteBatch draws with a TextureArray2D or a Texture2D, not %.200s",
                     Py_TYPE(texture)->tp_name);
        return -1;
    }
    // Held: the draw may run Python code (a Context subclass's draw).
    frame::Ref held = frame::Ref::new_ref(self->vertex_buffer);
    frame::Ref draw_state = frame::Ref::new_ref(array ? self->array_draw_state : self->flat_draw_state);
    frame::Ref uniform = frame::Ref::new_ref(array ? self->array_screen : self->flat_screen);
    frame::Ref binding = frame::Ref::new_ref(self->binding);
    frame::Ref units = frame::Ref::new_ref(reinterpret_cast<context::Context*>(context)->texture_units);
    // These checks run on the held references, so a field replaced during the draw cannot free the
    // object being used.
    if (!is_field(draw_state.get(), draw_state_type, "draw state") ||
        !is_field(uniform.get(), uniform_type, "u_screen uniform") ||
        !is_field(binding.get(), binding_type, "binding") || !is_field(units.get(), units_type, "texture units"))
        return -1;

    // Painted last to first: the sprite added first ends on top, as callers
    // walking their windows front first expect. The records go after the
    // draw, so their order may change here.
    auto* first = reinterpret_cast<SpriteVertex*>(store->_vertices.begin);
    // For example, sprites added A, B, C are uploaded as C, B, A and painted in that order,
    // leaving A on top. Since empty runs after every draw, the reversed order is never seen again.
    std::reverse(first, first + count);
    if (upload(store) < 0) return -1;
    // u_screen receives the camera rectangle as (x, y, width, height), for example (0, 0, 1280,
    // 720).
    frame::Ref value = frame::Ref::steal(linvec::vector4f::make(screen[0], screen[1], screen[2], screen[3]));
    if (!value) return -1;
    auto* u = reinterpret_cast<program::Uniform*>(uniform.get());
    if (u->vtab->set_value(u, value.get()) < 0) return -1;
    auto* tu = reinterpret_cast<context::TextureUnits*>(units.get());
    // Unit 0 matches the u_texture sampler value that make_pass sets once at construction.
    frame::Ref r = frame::Ref::steal(tu->vtab->set_texture(tu, 0, texture, 0));
    if (!r) return -1;
    auto* ctx = reinterpret_cast<context::Context*>(context);
    // One point per record; draw_checked uses the DrawState of the pass chosen above.
    const int status = ctx->vtab->draw_checked(ctx, GL_POINTS, static_cast<int32_t>(count), draw_state.get());
    // unbind runs even if an earlier step after upload failed, but only when the draw has been
    // reached.
    return unbind(binding.get(), status);
}

// The records are emptied after the native draw whether it succeeded or failed. When an override
// handles the call, they are left for it to manage.
PyObject* draw_batch(SpriteBatch* self, PyObject* context, PyObject* camera, PyObject* texture, int skip) {
    const frame::Function& f = f_draw_batch;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r, context, camera, texture)) return f.result(std::move(r), __LINE__);
    const int status = draw_body(self, context, camera, texture);
    empty(self);  // the sprites were this frame's, drawn or not
    if (status < 0) return f.fail(__LINE__);
    return frame::none();
}

PyObject* py_draw_batch(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const frame::Function& f = f_draw_batch;
    PyObject *context, *camera, *texture;
    // Context and Camera are type-checked while parsing; texture is accepted as any object here
    // and checked in draw_body.
    if (!frame::parse_vector(f, args, nargs, kwnames, frame::typed(&context, context_type),
                             frame::typed(&camera, camera_type), &texture))
        return f.fail(__LINE__);
    return draw_batch(as_batch(self), context, camera, texture, 1);
}

// ================================================================== SpriteBatch: construction

// type(args...); any argument null (a failed step before) fails the call.
template <class... A>
frame::Ref call(PyTypeObject* type, A... args) {
    // argv[0] is the spare slot that PY_VECTORCALL_ARGUMENTS_OFFSET allows the callee to use.
    PyObject* argv[] = {nullptr, args...};
    // A null argument means an earlier helper failed and already set the error. An empty Ref is
    // returned without calling type, so steps can be chained and checked once.
    for (size_t i = 1; i < sizeof...(A) + 1; ++i)
        if (!argv[i]) return {};
    return frame::Ref::steal(PyObject_Vectorcall(reinterpret_cast<PyObject*>(type), argv + 1,
                                                 sizeof...(A) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

// Both helpers return an empty Ref on failure, and call turns that into its own failure.
frame::Ref integer(long v) { return frame::Ref::steal(PyLong_FromLong(v)); }
frame::Ref text(const char* s) { return frame::Ref::steal(PyUnicode_FromString(s)); }

// The vertex layout of SpriteVertex, locations 0 .. 3.
frame::Ref make_description(PyObject* buffer) {
    struct Row {
        long location, count, type, normalized;
        size_t offset;
    };
    // The offsets follow the struct: rect at 0, texture at 16, layer at 32 and color at 36, within
    // the 40-byte record. Color is normalised, so 255 is read as 1.0.
    const Row rows[] = {
        {0, 4, GL_FLOAT, 0, offsetof(SpriteVertex, rect)},
        {1, 4, GL_FLOAT, 0, offsetof(SpriteVertex, texture)},
        {2, 1, GL_FLOAT, 0, offsetof(SpriteVertex, layer)},
        {3, 4, GL_UNSIGNED_BYTE, 1, offsetof(SpriteVertex, color)},
    };
    frame::Ref description = call(description_type);
    if (!description) return {};
    auto* d = reinterpret_cast<attrib_binding::VertexDescription*>(description.get());
    for (const Row& row : rows) {
        frame::Ref l = integer(row.location), c = integer(row.count), t = integer(row.type),
                   n = integer(row.normalized), o = integer((long)row.offset);
        frame::Ref attribute = call(attribute_type, buffer, l.get(), c.get(), t.get(), n.get(), o.get());
        if (!attribute) return {};
        // The skip flag is 0, so a VertexDescription subclass's add override would run here.
        frame::Ref r = frame::Ref::steal(d->vtab->add(d, attribute.get(), 0));
        if (!r) return {};
    }
    return description;
}

// Alpha blending over what is drawn; no depth test, no depth writes.
frame::Ref make_render_state() {
    // The RenderState is built with its defaults, then its Blending and depth mask are changed in
    // place.
    frame::Ref rs = call(render_state_type);
    if (!rs) return {};
    auto* state = reinterpret_cast<render_state::RenderState*>(rs.get());
    // Blending is written through a cast below, so its type is confirmed first.
    if (!PyObject_TypeCheck(state->blending, blending_type)) {
        PyErr_SetString(PyExc_TypeError, "RenderState() made no Blending");
        return {};
    }
    auto* b = reinterpret_cast<render_state::Blending*>(state->blending);
    // For colour, result = src * src_alpha + dst * (1 - src_alpha); for example, alpha 0.5
    // averages the sprite and the background. Alpha is src_alpha + dst_alpha * (1 - src_alpha).
    b->equation = GL_FUNC_ADD;
    b->source_rgb_factor = GL_SRC_ALPHA;
    b->source_alpha_factor = GL_ONE;
    b->destination_rgb_factor = GL_ONE_MINUS_SRC_ALPHA;
    b->destination_alpha_factor = GL_ONE_MINUS_SRC_ALPHA;
    b->enabled = 1;
    state->depth_mask = 0;
    return rs;
}

// The program for one kind of texture, its draw state and its u_screen.
bool make_pass(SpriteBatch* self, const char* fragment, PyObject** draw_state_slot, PyObject** screen_slot) {
    // The program is constructed with arguments in the order vertex, fragment, geometry.
    frame::Ref vs = text(kVertexShader), fs = text(fragment), gs = text(kGeometryShader);
    frame::Ref program = call(program_type, vs.get(), fs.get(), gs.get());
    if (!program) return false;
    // Both passes share the batch's render state and binding, so those fields must already be set
    // before make_pass is called.
    frame::Ref draw_state = call(draw_state_type, self->render_state, program.get(), self->binding);
    if (!draw_state) return false;
    PyObject* uniforms = reinterpret_cast<program::Program*>(program.get())->uniforms;
    // These are borrowed references from the program's uniforms dict. A missing entry or a wrong
    // type for either uniform fails the pass with RuntimeError.
    PyObject* screen = PyDict_GetItemString(uniforms, "u_screen");
    PyObject* sampler = PyDict_GetItemString(uniforms, "u_texture");
    if (!screen || !sampler || !PyObject_TypeCheck(screen, uniform_type) ||
        !PyObject_TypeCheck(sampler, uniform_type)) {
        PyErr_Format(PyExc_RuntimeError, "the sprite program of %s lacks u_screen or u_texture", fragment);
        return false;
    }
    frame::Ref unit = integer(0);
    auto* s = reinterpret_cast<program::Uniform*>(sampler);
    if (!unit || s->vtab->set_value(s, unit.get()) < 0) return false;
    // The slots are written only after every check has passed, so a failed pass leaves both slots
    // unchanged.
    frame::set_field(draw_state_slot, draw_state.get());
    frame::set_field(screen_slot, screen);
    return true;
}

// Takes no arguments and ignores any given. Needs a current GL context.
PyObject* batch_new(PyTypeObject* t, PyObject*, PyObject*) {
    const frame::Function& f = f_batch_new;
    // A current GL context is required before any GL object is created.
    if (!glsupport::require_context()) return f.fail(__LINE__);
    frame::Ref o = frame::Ref::steal(frame::alloc_instance(t, batch_fields));
    if (!o) return f.fail(__LINE__);
    SpriteBatch* self = as_batch(o.get());
    // The vtab is set before the fields are filled, so that C callers can rely on it as soon as
    // the object exists.
    self->vtab = &batch_vtab;
    frame::Ref buffer = call(&buffer_type);
    if (!buffer) return f.fail(__LINE__);
    // The buffer is stored first because make_description builds attributes over it.
    frame::set_field(&self->vertex_buffer, buffer.get());
    frame::Ref description = make_description(buffer.get());
    if (!description) return f.fail(__LINE__);
    frame::Ref binding = call(binding_type, description.get(), Py_None);
    if (!binding) return f.fail(__LINE__);
    frame::set_field(&self->binding, binding.get());
    // The render state and binding must be stored before make_pass, which passes both to
    // DrawState.
    frame::Ref rs = make_render_state();
    if (!rs) return f.fail(__LINE__);
    frame::set_field(&self->render_state, rs.get());
    if (!make_pass(self, kArrayFragmentShader, &self->array_draw_state, &self->array_screen))
        return f.fail(__LINE__);
    if (!make_pass(self, kFlatFragmentShader, &self->flat_draw_state, &self->flat_screen))
        return f.fail(__LINE__);
    // On any earlier failure, o is dropped together with whatever fields were already set.
    return o.release();
}

PyMethodDef batch_methods[] = {
    {"draw_batch", (PyCFunction)(void (*)())py_draw_batch, METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"add", (PyCFunction)(void (*)())py_add, METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"clear", py_clear, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Both attributes are read-only, since their setter is null.
PyGetSetDef batch_getset[] = {
    {"vertex_buffer", frame::get_object_at, nullptr, "The SpriteVertexBuffer holding this frame's sprites.",
     frame::at(offsetof(SpriteBatch, vertex_buffer))},
    {"render_state", frame::get_object_at, nullptr,
     "The RenderState of the draw: alpha blending, no depth test, no depth writes.",
     frame::at(offsetof(SpriteBatch, render_state))},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ================================================================== registration

int register_classes(PyObject* module) {
    // The vertex buffer class is registered first, because batch_new instantiates it.
    if (detail::register_vertex_buffer(module) < 0) return -1;
    // The vtable is filled before register_class so that it is complete when the class is
    // published.
    batch_vtab.draw_batch = draw_batch;
    batch_vtab.add = add;
    batch_vtab.clear = clear;

    frame::ClassSpec c{};
    c.type = &batch_type;
    c.dotted = kBatchScope.dotted;
    c.short_name = kSpriteBatch;
    c.basicsize = sizeof(SpriteBatch);
    c.doc =
        "The 2-D sprites of one frame, drawn with one draw call.\n\n"
        "add(rectangle, texture_rectangle, layer, color) collects a sprite: its\n"
        "rectangle in pixels with the origin at the top-left corner of the\n"
        "camera's rectangle, y growing downward; the texture coordinates drawn at\n"
        "its top-left (x, y) and bottom-right (x + width, y + height) corners\n"
        "(None: the whole texture); the atlas layer; a colour multiplying the\n"
        "texel (None: white). draw_batch(context, camera, texture) draws them all,\n"
        "alpha-blended without depth test, through the context, and empties the\n"
        "batch. A sprite added earlier is drawn in front of one added later: add\n"
        "front to back. Needs a current GL context. len() is the number of sprites.";
    c.tp_new = batch_new;
    frame::FieldSet<batch_fields>::install(&c);
    c.methods = batch_methods;
    c.getset = batch_getset;
    c.as_sequence = &batch_sequence;
    c.vtable = &batch_vtab;
    return frame::register_class(module, c);
}

PyTypeObject* import_type(const char* module, const char* name, Py_ssize_t size, const char* header,
                          bool vtable) {
    // The size and header are checked against this module's layout; the vtable is imported only
    // for rows that ask for it.
    PyTypeObject* t = frame::import_class(module, name, size, header);
    if (t && vtable && !frame::import_vtable(t)) return nullptr;
    return t;
}

int import_classes(PyObject*) {
    namespace ab = attrib_binding;
    namespace rs = render_state;
    namespace tx = texture;
    namespace cx = context;
    struct Row {
        PyTypeObject** out;
        const char* module;
        const char* name;
        Py_ssize_t size;
        const char* header;
        bool vtable;
    };
    const Row rows[] = {
        {&attribute_type, ab::kModule, ab::kVertexAttribute, sizeof(ab::VertexAttribute), ab::kHeader, true},
        {&description_type, ab::kModule, ab::kVertexDescription, sizeof(ab::VertexDescription), ab::kHeader, true},
        {&binding_type, ab::kModule, ab::kAttribBinding, sizeof(ab::AttribBinding), ab::kHeader, true},
        {&program_type, program::kModule, program::kProgramClass, sizeof(program::Program), program::kHeader,
         false},
        {&uniform_type, program::kModule, program::kUniformClass, sizeof(program::Uniform), program::kHeader,
         true},
        {&render_state_type, rs::kModule, rs::kRenderState, sizeof(rs::RenderState), rs::kHeader, false},
        {&blending_type, rs::kModule, rs::kBlending, sizeof(rs::Blending), rs::kHeader, false},
        {&draw_state_type, draw_state::kModule, draw_state::kClass, sizeof(draw_state::DrawState),
         draw_state::kHeader, false},
        {&context_type, cx::kModule, cx::kContext, sizeof(cx::Context), cx::kHeader, true},
        {&units_type, cx::kModule, cx::kTextureUnits, sizeof(cx::TextureUnits), cx::kHeader, true},
        {&camera_type, camera::kModule, camera::kClass, sizeof(camera::Camera), camera::kHeader, true},
        {&texture_type, tx::kModule, tx::kTexture, sizeof(tx::Texture), tx::kHeader, true},
        {&texture2d_type, tx::kModule, tx::kTexture2D, sizeof(tx::Texture2D), tx::kHeader, true},
        {&texture_array_type, tx::kModule, tx::kTextureArray2D, sizeof(tx::TextureArray2D), tx::kHeader, true},
    };
    // The first failed import returns -1, leaving the types imported before it set.
    for (const Row& r : rows)
        if (!(*r.out = import_type(r.module, r.name, r.size, r.header, r.vtable))) return -1;
    if (linvec::rectanglef::import_api() < 0 || linvec::rectanglei::import_api() < 0 ||
        linvec::vector4f::import_api() < 0)
        return -1;
    return 0;
}

// The module uses no per-module state (size -1) and has no module-level functions; its classes
// come from register_classes.
PyModuleDef def = {PyModuleDef_HEAD_INIT, "sprite_batch", nullptr, -1, nullptr,
                   nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vesk::sprite_batch

PyMODINIT_FUNC PyInit_sprite_batch() {
    using namespace vesk::sprite_batch;
    // init_module runs the two hooks set below, importing the other modules' classes and
    // registering SpriteBatch.
    frame::ModuleInit init{&def, kModule, kFile};
    init.register_classes = register_classes;
    init.import_classes = import_classes;
    return frame::init_module(init);
}
