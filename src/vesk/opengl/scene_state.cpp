// Scene states: the frame buffer, clear values, viewport, camera and uniform
// buffer of one pass of drawing.
#include "scene_state.hpp"

#include "frame/function.hpp"
#include "linvec/rectanglef.hpp"
#include "linvec/rectanglei.hpp"
#include "linvec/vector4f.hpp"
#include "vesk/scene/camera.hpp"

#include <cmath>
#include <cstddef>

namespace vesk::scene_state {
namespace {

constexpr const char* kFile = "vesk\\opengl\\scene_state.cpp";

// Empty until register_classes passes each one to frame::register_class, in the order ClearState,
// UniformBuffer, SceneState.
PyTypeObject clear_type;
PyTypeObject buffer_type;
PyTypeObject state_type;
// Shared by every instance: buffer_new and state_new point each object's vtab here, and
// register_classes fills the entries before the classes are registered.
UniformBufferVtab buffer_vtab;
SceneStateVtab state_vtab;

// Set by register_classes from the camera module; set_camera and set_viewport test values against
// it.
PyTypeObject* camera_type;  // imported

const frame::Scope kClearScope{"vesk.opengl.scene_state.ClearState", kFile};
const frame::Scope kBufferScope{"vesk.opengl.scene_state.UniformBuffer", kFile};
const frame::Scope kStateScope{"vesk.opengl.scene_state.SceneState", kFile};

frame::Function f_clear_new{kClearScope, "__cinit__"};
frame::Function f_buffer_new{kBufferScope, "__cinit__"};
frame::Function f_state_new{kStateScope, "__cinit__"};
frame::Function f_set_viewport{kStateScope, "set_viewport", "self, rectangle"};
frame::Function f_viewport{kStateScope, "viewport.__get__"};

// Passed to glsupport::usable so that its error names which buffer cannot be used.
constexpr const char* kBufferWhat = "SceneState's uniform buffer";

// A settable property: the field's offset and the setter's declaration.
struct Prop {
    // Offset of the field in the instance, used as a raw byte offset by slot; the whole Prop is
    // the closure of a PyGetSetDef entry.
    size_t offset;
    frame::Function setter;
};

template <class T>
T* slot(PyObject* o, const Prop* p) {
    // Reinterprets the bytes at p->offset as a T; nothing checks that T matches the field, so each
    // getter and setter must name the field's real type.
    return reinterpret_cast<T*>(reinterpret_cast<char*>(o) + p->offset);
}

// Returns true, with NotImplementedError set, when v is null, which is how a property deletion
// reaches a setter; every setter calls it first, so no field is ever cleared that way.
bool refuse_delete(PyObject* v) {
    if (v) return false;
    PyErr_SetString(PyExc_NotImplementedError, "__del__");
    return true;
}

// Returns a new reference to the object held in the field itself, so changing the result in place
// changes the state it came from.
PyObject* get_object(PyObject* o, void* closure) {
    PyObject* v = *slot<PyObject*>(o, static_cast<const Prop*>(closure));
    Py_INCREF(v);
    return v;
}

// ================================================================== ClearState

const Py_ssize_t clear_offsets[] = {offsetof(ClearState, color)};
// Only color is a PyObject field of ClearState; depth, stencil and id are plain numbers, so
// alloc_instance and the installed field set get this one offset.
constexpr frame::Fields clear_fields{clear_offsets, 1};

Prop p_color{offsetof(ClearState, color), {kClearScope, "color.__set__"}};
Prop p_depth{offsetof(ClearState, depth), {kClearScope, "depth.__set__"}};
Prop p_stencil{offsetof(ClearState, stencil), {kClearScope, "stencil.__set__"}};
Prop p_id{offsetof(ClearState, id), {kClearScope, "id.__set__"}};

// Accepts only what frame::require_convert allows for the Vector4f type and stores that object
// itself, not a copy, so later changes to it change the clear colour.
int set_color(PyObject* o, PyObject* v, void* closure) {
    const Prop* p = static_cast<const Prop*>(closure);
    if (refuse_delete(v)) return p->setter.fail_status(__LINE__);
    if (!frame::require_convert(v, linvec::vector4f::api.type)) return p->setter.fail_status(__LINE__);
    frame::set_field(slot<PyObject*>(o, p), v);
    return 0;
}

PyObject* get_depth(PyObject* o, void* closure) {
    return PyFloat_FromDouble(*slot<double>(o, static_cast<const Prop*>(closure)));
}
int set_depth(PyObject* o, PyObject* v, void* closure) {
    const Prop* p = static_cast<const Prop*>(closure);
    if (refuse_delete(v)) return p->setter.fail_status(__LINE__);
    double d;
    if (!frame::to_double(v, &d)) return p->setter.fail_status(__LINE__);
    *slot<double>(o, p) = d;
    return 0;
}

PyObject* get_stencil(PyObject* o, void* closure) {
    return PyLong_FromLong(*slot<int32_t>(o, static_cast<const Prop*>(closure)));
}
int set_stencil(PyObject* o, PyObject* v, void* closure) {
    const Prop* p = static_cast<const Prop*>(closure);
    if (refuse_delete(v)) return p->setter.fail_status(__LINE__);
    int32_t i;
    if (!frame::to_int32(v, &i)) return p->setter.fail_status(__LINE__);
    *slot<int32_t>(o, p) = i;
    return 0;
}

// The id is kept as a 32-bit float, so a value reads back widened from float: setting 0.1 reads
// back as 0.10000000149011612.
PyObject* get_id(PyObject* o, void* closure) {
    return PyFloat_FromDouble(*slot<float>(o, static_cast<const Prop*>(closure)));
}
int set_id(PyObject* o, PyObject* v, void* closure) {
    const Prop* p = static_cast<const Prop*>(closure);
    if (refuse_delete(v)) return p->setter.fail_status(__LINE__);
    float f;
    if (!frame::to_float(v, &f)) return p->setter.fail_status(__LINE__);
    *slot<float>(o, p) = f;
    return 0;
}

PyGetSetDef clear_getset[] = {
    {"color", get_object, set_color,
     "Colour of colour attachment 0 (a Vector4f, the object itself; (0, 0, 0, 0)).", &p_color},
    {"depth", get_depth, set_depth, "Depth value (1.0).", &p_depth},
    {"stencil", get_stencil, set_stencil, "Stencil value (0).", &p_stencil},
    {"id", get_id, set_id,
     "Value of colour attachment 1, the id attachment: the id read where no\n"
     "object was drawn (-1.0, a 32-bit float).",
     &p_id},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Sets the defaults given in clear_getset; color is a fresh Vector4f for each instance, so two
// ClearStates share a colour only if one is assigned to both.
PyObject* clear_new(PyTypeObject* t, PyObject*, PyObject*) {
    const frame::Function& f = f_clear_new;
    // frame::Ref releases its object on the early returns, so a failed colour allocation frees the
    // half-built instance.
    frame::Ref o = frame::Ref::steal(frame::alloc_instance(t, clear_fields));
    if (!o) return f.fail(__LINE__);
    auto* self = reinterpret_cast<ClearState*>(o.get());
    frame::Ref color = frame::Ref::steal(linvec::vector4f::make(0.0f, 0.0f, 0.0f, 0.0f));
    if (!color) return f.fail(__LINE__);
    frame::set_field(&self->color, color.get());
    self->depth = 1.0;
    self->stencil = 0;
    self->id = -1.0f;
    return o.release();
}

// ================================================================== UniformBuffer

// The copy-write binding restored when the scope ends, so the upload
// leaves no binding of its own behind.
struct CopyWriteBinding {
    // The binding GL had before the upload, put back by the destructor on every way out of the
    // scope.
    GLint previous = 0;
    explicit CopyWriteBinding(GLuint id) {
        glGetIntegerv(GL_COPY_WRITE_BUFFER_BINDING, &previous);
        glBindBuffer(GL_COPY_WRITE_BUFFER, id);
    }
    ~CopyWriteBinding() { glBindBuffer(GL_COPY_WRITE_BUFFER, static_cast<GLuint>(previous)); }
};

// Writes size bytes at offset into the data store through the copy-write binding, once
// glsupport::usable allows the buffer; returns 0, or -1 with an exception set.
int buffer_write(UniformBuffer* self, int32_t offset, int32_t size, const void* data) {
    if (!glsupport::usable(self->_owned, kBufferWhat)) return -1;
    // Written as offset > self->size - size so no sum is formed that could overflow int32; with
    // the 256-byte store, offset 240 and size 32 give 240 > 224 and are refused, while offset 224
    // and size 32 pass.
    if (offset < 0 || size < 0 || offset > self->size - size) {
        PyErr_Format(PyExc_ValueError, "bytes %d .. %d lie outside the %d-byte uniform buffer",
                     (int)offset, (int)offset + (int)size, (int)self->size);
        return -1;
    }
    // Declared before the upload so that its destructor, which restores the old binding, runs
    // after glBufferSubData.
    CopyWriteBinding bound(self->_owned.id);
    glBufferSubData(GL_COPY_WRITE_BUFFER, offset, size, data);
    return 0;
}

// Ignores its arguments; require_context is checked first, so without a current GL context no
// object is allocated.
PyObject* buffer_new(PyTypeObject* t, PyObject*, PyObject*) {
    const frame::Function& f = f_buffer_new;
    if (!glsupport::require_context()) return f.fail(__LINE__);
    frame::Ref o = frame::Ref::steal(t->tp_alloc(t, 0));
    if (!o) return f.fail(__LINE__);
    auto* self = reinterpret_cast<UniformBuffer*>(o.get());
    self->vtab = &buffer_vtab;
    GLuint id = 0;
    glGenBuffers(1, &id);
    // The name goes to _owned straight after glGenBuffers, so buffer_dealloc releases it even if a
    // later step fails.
    glsupport::own(&self->_owned, glsupport::NameKind::buffer, id);
    self->_gl_id = id;
    // The store is always sizeof(SceneStateBlock), 256 bytes, and buffer_write bounds every write
    // by this value.
    self->size = static_cast<int32_t>(sizeof(SceneStateBlock));
    // Value-initialised, so the store starts as 256 zero bytes.
    const SceneStateBlock zero{};
    CopyWriteBinding bound(id);
    glBufferData(GL_COPY_WRITE_BUFFER, sizeof zero, &zero, GL_DYNAMIC_DRAW);
    return o.release();
}

// Releases the GL name through glsupport before the Python object is freed.
void buffer_dealloc(PyObject* o) {
    glsupport::release(&reinterpret_cast<UniformBuffer*>(o)->_owned);
    Py_TYPE(o)->tp_free(o);
}

PyObject* buffer_gl_id(PyObject* o, void*) {
    return PyLong_FromUnsignedLong(reinterpret_cast<UniformBuffer*>(o)->_gl_id);
}
PyObject* buffer_size(PyObject* o, void*) {
    return PyLong_FromLong(reinterpret_cast<UniformBuffer*>(o)->size);
}

PyGetSetDef buffer_getset[] = {
    {"_gl_id", buffer_gl_id, nullptr, "The GL buffer name (what UniformBlock.bind binds).", nullptr},
    {"size", buffer_size, nullptr, "Bytes of the data store: the size of SceneStateBlock.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ================================================================== SceneState

const Py_ssize_t state_offsets[] = {offsetof(SceneState, clear_state), offsetof(SceneState, frame_buffer),
                                    offsetof(SceneState, camera), offsetof(SceneState, uniform_buffer)};
// The four PyObject fields of SceneState; the viewport fields and auto_clear are plain ints and
// are not listed.
constexpr frame::Fields state_fields{state_offsets, 4};

SceneState* as_state(PyObject* o) { return reinterpret_cast<SceneState*>(o); }

// Whole pixels of a float rectangle: rounded, finite, within int32.
bool to_pixels(double v, int32_t* out) {
    // std::nearbyint rounds in the current rounding mode, by default to nearest with ties to even:
    // 2.5 gives 2, 3.5 gives 4, -0.4 gives 0; NaN, infinities and values such as 3e9 raise
    // ValueError.
    double r = std::nearbyint(v);
    if (!std::isfinite(r) || r < -2147483648.0 || r > 2147483647.0) {
        PyErr_SetString(PyExc_ValueError, "the viewport needs finite pixel coordinates within int32");
        return false;
    }
    *out = static_cast<int32_t>(r);
    return true;
}

PyObject* set_viewport(SceneState* self, PyObject* rectangle, int skip) {
    const frame::Function& f = f_set_viewport;
    frame::Ref r;
    // With skip 0, f.dispatch first lets a Python subclass's override handle the call and returns
    // its result; py_set_viewport passes skip 1.
    if (!skip && f.dispatch(self, &r, rectangle)) return f.result(std::move(r), __LINE__);
    int32_t v[4];
    // A Rectanglei is taken as it is; a Rectanglef has each of its four values rounded separately,
    // so x 0.5 and width 99.5 become 0 and 100.
    if (linvec::rectanglei::check(rectangle)) {
        auto* ri = reinterpret_cast<linvec::rectanglei::Rectanglei*>(rectangle);
        v[0] = ri->x, v[1] = ri->y, v[2] = ri->width, v[3] = ri->height;
    } else if (linvec::rectanglef::check(rectangle)) {
        auto* rf = reinterpret_cast<linvec::rectanglef::Rectanglef*>(rectangle);
        const double d[4] = {rf->x, rf->y, rf->width, rf->height};
        for (int i = 0; i < 4; ++i)
            if (!to_pixels(d[i], &v[i])) return f.fail(__LINE__);
    } else {
        PyErr_Format(PyExc_TypeError,
                     "Argument 'rectangle' has incorrect type (expected Rectanglef or Rectanglei, got %.200s)",
                     Py_TYPE(rectangle)->tp_name);
        return f.fail(__LINE__);
    }
    // Checked after rounding, so a width of -0.4 rounds to 0 and passes while -0.6 rounds to -1
    // and is refused; zero sizes are allowed.
    if (v[2] < 0 || v[3] < 0) {
        PyErr_Format(PyExc_ValueError, "the viewport size must not be negative, not %d x %d", (int)v[2],
                     (int)v[3]);
        return f.fail(__LINE__);
    }
    // The fields change only after every check, so a failed call leaves the previous viewport in
    // place; a camera that is not a Camera, such as None, is left alone.
    self->viewport_x = v[0];
    self->viewport_y = v[1];
    self->viewport_width = v[2];
    self->viewport_height = v[3];
    // The camera's aspect follows the viewport.
    if (PyObject_TypeCheck(self->camera, camera_type))
        frame::set_field(&reinterpret_cast<camera::Camera*>(self->camera)->rectangle, rectangle);
    return frame::none();
}

// Parses the one rectangle argument, by position or keyword, then calls set_viewport with skip 1.
PyObject* py_set_viewport(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* rectangle;
    if (!frame::parse_vector(f_set_viewport, args, nargs, kwnames, &rectangle))
        return f_set_viewport.fail(__LINE__);
    return set_viewport(as_state(self), rectangle, 1);
}

PyMethodDef state_methods[] = {
    {"set_viewport", (PyCFunction)(void (*)())py_set_viewport, METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

Prop p_clear_state{offsetof(SceneState, clear_state), {kStateScope, "clear_state.__set__"}};
Prop p_frame_buffer{offsetof(SceneState, frame_buffer), {kStateScope, "frame_buffer.__set__"}};
Prop p_camera{offsetof(SceneState, camera), {kStateScope, "camera.__set__"}};
Prop p_uniform_buffer{offsetof(SceneState, uniform_buffer), {kStateScope, "uniform_buffer.__set__"}};
Prop p_auto_clear{offsetof(SceneState, auto_clear), {kStateScope, "auto_clear.__set__"}};

// Only what frame::require_convert allows for ClearState is stored, so clear_state stays a
// ClearState.
int set_clear_state(PyObject* o, PyObject* v, void* closure) {
    const Prop* p = static_cast<const Prop*>(closure);
    if (refuse_delete(v)) return p->setter.fail_status(__LINE__);
    if (!frame::require_convert(v, &clear_type)) return p->setter.fail_status(__LINE__);
    frame::set_field(slot<PyObject*>(o, p), v);
    return 0;
}

// Any object is stored, None included; whether it has bind() is found out only when the pass uses
// it.
int set_frame_buffer(PyObject* o, PyObject* v, void* closure) {
    const Prop* p = static_cast<const Prop*>(closure);
    if (refuse_delete(v)) return p->setter.fail_status(__LINE__);
    frame::set_field(slot<PyObject*>(o, p), v);
    return 0;
}

// Checked with frame::check_convert against the imported camera type, where the colour and
// clear-state setters use require_convert.
int set_camera(PyObject* o, PyObject* v, void* closure) {
    const Prop* p = static_cast<const Prop*>(closure);
    if (refuse_delete(v)) return p->setter.fail_status(__LINE__);
    if (!frame::check_convert(v, camera_type)) return p->setter.fail_status(__LINE__);
    frame::set_field(slot<PyObject*>(o, p), v);
    return 0;
}

PyObject* get_auto_clear(PyObject* o, void*) { return PyBool_FromLong(as_state(o)->auto_clear); }
// Any value frame::to_bool accepts is stored as 1 or 0, so get_auto_clear always returns a real
// bool.
int set_auto_clear(PyObject* o, PyObject* v, void* closure) {
    const Prop* p = static_cast<const Prop*>(closure);
    if (refuse_delete(v)) return p->setter.fail_status(__LINE__);
    bool b;
    if (!frame::to_bool(v, &b)) return p->setter.fail_status(__LINE__);
    as_state(o)->auto_clear = b ? 1 : 0;
    return 0;
}

// Width -1 is the mark state_new leaves until the first set_viewport; set_viewport refuses
// negative sizes, so a negative width only ever means unset.
PyObject* get_viewport(PyObject* o, void*) {
    SceneState* s = as_state(o);
    if (s->viewport_width < 0) Py_RETURN_NONE;
    PyObject* r = linvec::rectanglei::make(s->viewport_x, s->viewport_y, s->viewport_width,
                                           s->viewport_height);
    return r ? r : f_viewport.fail(__LINE__);
}

PyGetSetDef state_getset[] = {
    {"clear_state", get_object, set_clear_state, "The ClearState of the pass.", &p_clear_state},
    {"frame_buffer", get_object, set_frame_buffer,
     "What the pass draws into: any object with bind() (a FrameBuffer, a\n"
     "BackBuffer), or None to draw into whatever is bound.",
     &p_frame_buffer},
    {"camera", get_object, set_camera, "The Camera of the pass, or None.", &p_camera},
    {"uniform_buffer", get_object, nullptr,
     "The UniformBuffer holding the SceneStateBlock (bind it to a program's block).",
     &p_uniform_buffer},
    {"viewport", get_viewport, nullptr,
     "The viewport set by set_viewport (a new Rectanglei), or None before.", nullptr},
    {"auto_clear", get_auto_clear, set_auto_clear,
     "Whether Context.set_scene_state clears with clear_state (True).", &p_auto_clear},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Builds the state with the viewport unset, auto_clear on, a fresh ClearState and a fresh
// UniformBuffer; as buffer_new needs a current GL context, so does constructing a SceneState.
PyObject* state_new(PyTypeObject* t, PyObject*, PyObject*) {
    const frame::Function& f = f_state_new;
    frame::Ref o = frame::Ref::steal(frame::alloc_instance(t, state_fields));
    if (!o) return f.fail(__LINE__);
    SceneState* self = as_state(o.get());
    self->vtab = &state_vtab;
    self->viewport_x = self->viewport_y = 0;
    self->viewport_width = self->viewport_height = -1;
    self->auto_clear = 1;
    // clear_new and buffer_new are called directly with the base types, so subclasses play no part
    // and no arguments are parsed.
    frame::Ref clear = frame::Ref::steal(clear_new(&clear_type, nullptr, nullptr));
    if (!clear) return f.fail(__LINE__);
    frame::set_field(&self->clear_state, clear.get());
    frame::Ref buffer = frame::Ref::steal(buffer_new(&buffer_type, nullptr, nullptr));
    if (!buffer) return f.fail(__LINE__);
    frame::set_field(&self->uniform_buffer, buffer.get());
    return o.release();
}

// ================================================================== registration

int register_classes(PyObject* module) {
    // The camera class is needed by the property setters at registration.
    camera_type = frame::import_class(camera::kModule, camera::kClass, sizeof(camera::Camera),
                                      camera::kHeader);
    // If the camera class cannot be imported, none of the three classes is registered.
    if (!camera_type) return -1;
    // The vtable entries are set before register_class publishes the tables, so no instance sees
    // an empty entry.
    buffer_vtab.write = buffer_write;
    state_vtab.set_viewport = set_viewport;

    frame::ClassSpec c{};
    c.type = &clear_type;
    c.dotted = kClearScope.dotted;
    c.short_name = kClearState;
    c.basicsize = sizeof(ClearState);
    c.doc = "ClearState()\n\nThe values a pass is cleared to: colour (attachment 0), id\n"
            "(attachment 1), depth and stencil.";
    c.tp_new = clear_new;
    frame::FieldSet<clear_fields>::install(&c);
    c.getset = clear_getset;
    // Each failed registration returns -1 at once, so a later class is never registered without
    // the earlier ones.
    if (frame::register_class(module, c) < 0) return -1;

    frame::ClassSpec b{};
    b.type = &buffer_type;
    b.dotted = kBufferScope.dotted;
    b.short_name = kUniformBuffer;
    b.basicsize = sizeof(UniformBuffer);
    b.doc = "UniformBuffer()\n\nA GL uniform buffer the size of SceneStateBlock, zero-filled.\n"
            "Needs a current GL context.";
    b.tp_new = buffer_new;
    b.tp_dealloc = buffer_dealloc;
    b.getset = buffer_getset;
    b.vtable = &buffer_vtab;
    if (frame::register_class(module, b) < 0) return -1;

    frame::ClassSpec s{};
    s.type = &state_type;
    s.dotted = kStateScope.dotted;
    s.short_name = kSceneState;
    s.basicsize = sizeof(SceneState);
    s.doc = "SceneState()\n\nThe frame buffer, clear values, viewport, camera and uniform buffer\n"
            "of a pass of drawing. Needs a current GL context (its uniform buffer).";
    s.tp_new = state_new;
    frame::FieldSet<state_fields>::install(&s);
    s.methods = state_methods;
    s.getset = state_getset;
    s.vtable = &state_vtab;
    return frame::register_class(module, s);
}

// Loads the linvec APIs whose check, make and type entries set_color, set_viewport and
// get_viewport use; any failure fails the module's initialisation.
int import_classes(PyObject*) {
    if (linvec::vector4f::import_api() < 0 || linvec::rectanglef::import_api() < 0 ||
        linvec::rectanglei::import_api() < 0)
        return -1;
    return 0;
}

PyModuleDef def = {PyModuleDef_HEAD_INIT, "scene_state", nullptr, -1, nullptr,
                   nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vesk::scene_state

PyMODINIT_FUNC PyInit_scene_state() {
    using namespace vesk::scene_state;
    frame::ModuleInit init{&def, kModule, kFile};
    init.register_classes = register_classes;
    init.import_classes = import_classes;
    return frame::init_module(init);
}
