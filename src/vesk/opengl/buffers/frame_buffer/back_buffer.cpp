// BackBuffer: the default frame buffer of the current context, and the
// status check and default binding FrameBuffer shares with it.
#include "internal.hpp"

namespace vesk::frame_buffer {

namespace detail {

// Returns true when the frame buffer bound to GL_DRAW_FRAMEBUFFER is complete, so callers must
// bind their target first. Otherwise it sets RuntimeError and returns false. The message names the
// status when status_name knows it, and otherwise gives the raw status together with the pending
// GL error.
bool check_draw_status(const char* what) {
    const GLenum status = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE) return true;
    if (const char* name = status_name(status)) {
        PyErr_Format(PyExc_RuntimeError, "%s is incomplete: %s", what, name);
    } else {
        // 0: the check itself failed.
        PyErr_Format(PyExc_RuntimeError, "%s: the completeness check failed (status 0x%x, GL error 0x%x)",
                     what, (unsigned)status, (unsigned)glGetError());
    }
    return false;
}

namespace {

// The default frame buffer's draw buffer, for the context it was asked in.
glsupport::ContextToken asked_in;
// Holds the answer of ask_draw_buffer for the context recorded in asked_in; bind_default refreshes
// both together, and GL_BACK stands until the first ask.
GLenum default_draw_buffer = GL_BACK;

// Reads the attachments of whatever is bound to GL_DRAW_FRAMEBUFFER, so frame buffer 0 must
// already be bound. A back-left buffer gives GL_BACK, only a front-left one gives GL_FRONT, and
// neither gives GL_NONE.
GLenum ask_draw_buffer() {
    // With the default frame buffer bound: which colour buffers it has.
    GLint type = GL_NONE;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_BACK_LEFT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    if (type != GL_NONE) return GL_BACK;
    // Reached only when the back-left query left type at GL_NONE; the same variable takes the
    // front-left answer.
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_FRONT_LEFT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    return type != GL_NONE ? GL_FRONT : GL_NONE;
}

}  // namespace

// Binds frame buffer 0 for both draw and read, then selects its draw buffer. The bind comes first
// because ask_draw_buffer inspects the draw binding. The query runs once per context: after a
// switch to a single-buffered context, is_current(asked_in) is false, GL_FRONT is asked and
// stored, and later binds in that context reuse it without querying.
void bind_default() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!glsupport::is_current(asked_in)) {
        default_draw_buffer = ask_draw_buffer();
        asked_in = glsupport::current_context();
    }
    // glDrawBuffer acts on the bound draw frame buffer, so it has to follow the bind on frame
    // buffer 0.
    glDrawBuffer(default_draw_buffer);
}

}  // namespace detail

namespace {

constexpr const char* kFile = "vesk\\opengl\\buffers\\frame_buffer\\back_buffer.cpp";
constexpr const char* kWhat = "BackBuffer's default frame buffer";

PyTypeObject back_buffer_type;
BackBufferVtab vtab;

const frame::Scope kScope{detail::kBackBufferDotted, kFile};
frame::Function f_new{kScope, "__cinit__", "int width, int height"};
frame::Function f_check_status{kScope, "check_status", "self"};
frame::Function f_bind{kScope, "bind", "self"};
frame::Function f_unbind{kScope, "unbind", "self"};
frame::Function f_resize{kScope, "resize", "self, int width, int height"};

BackBuffer* cast(PyObject* o) { return reinterpret_cast<BackBuffer*>(o); }

// Zero is allowed here, unlike FrameBuffer's lower bound of 1. A 0x0 size is accepted, while -1x5
// raises ValueError before anything is stored.
bool check_size(int32_t width, int32_t height) {
    if (width >= 0 && height >= 0) return true;
    PyErr_Format(PyExc_ValueError, "BackBuffer size %dx%d is negative", (int)width, (int)height);
    return false;
}

// With skip 0, a Python override named check_status runs instead. Otherwise a current context is
// required, and the scratch object constructed with 0 makes the default frame buffer the draw
// binding for the duration of the check.
PyObject* check_status(BackBuffer* self, int skip) {
    const frame::Function& f = f_check_status;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    if (!glsupport::require_context()) return f.fail(__LINE__);
    detail::DrawScratch scratch(0);
    if (!detail::check_draw_status(kWhat)) return f.fail(__LINE__);
    return frame::none();
}

PyObject* bind(BackBuffer* self, int skip) {
    const frame::Function& f = f_bind;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    if (!glsupport::require_context()) return f.fail(__LINE__);
    // unbind below does the same as this, so both leave frame buffer 0 as the target with the
    // per-context draw buffer.
    detail::bind_default();
    return frame::none();
}

PyObject* unbind(BackBuffer* self, int skip) {
    const frame::Function& f = f_unbind;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    if (!glsupport::require_context()) return f.fail(__LINE__);
    detail::bind_default();
    return frame::none();
}

// Makes no GL call, so it works without a context. The ints are boxed only when may_override says
// a subclass could override. If boxing width fails, h is null as well, so one check covers both
// failures.
PyObject* resize(BackBuffer* self, int32_t width, int32_t height, int skip) {
    const frame::Function& f = f_resize;
    frame::Ref r;
    if (!skip && frame::Function::may_override((PyObject*)self)) {
        frame::Ref w = frame::Ref::steal(PyLong_FromLong(width));
        frame::Ref h = frame::Ref::steal(w ? PyLong_FromLong(height) : nullptr);
        if (!h) return f.fail(__LINE__);
        if (f.dispatch(self, &r, w.get(), h.get())) return f.result(std::move(r), __LINE__);
    }
    if (!check_size(width, height)) return f.fail(__LINE__);
    self->width = width;
    self->height = height;
    return frame::none();
}

// These wrappers pass skip 1, so a call from Python runs the built-in body directly; override
// dispatch happens only for callers going through the vtab with skip 0.
PyObject* py_check_status(PyObject* self, PyObject*) { return check_status(cast(self), 1); }
PyObject* py_bind(PyObject* self, PyObject*) { return bind(cast(self), 1); }
PyObject* py_unbind(PyObject* self, PyObject*) { return unbind(cast(self), 1); }

PyObject* py_resize(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const frame::Function& f = f_resize;
    int32_t width, height;
    // Fills both int32 values from positional or keyword arguments, then calls resize with skip 1
    // like the other wrappers.
    if (!frame::parse_vector(f, args, nargs, kwnames, &width, &height)) return f.fail(__LINE__);
    return resize(cast(self), width, height, 1);
}

// No GL call: a BackBuffer may be made before its context exists.
PyObject* tp_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_new;
    int32_t width, height;
    if (!frame::parse(f, args, kwds, &width, &height)) return f.fail(__LINE__);
    // Validation happens before tp_alloc, so bad sizes allocate nothing.
    if (!check_size(width, height)) return f.fail(__LINE__);
    PyObject* o = t->tp_alloc(t, 0);
    if (!o) return f.fail(__LINE__);
    // Without this pointer, C callers going through the instance's vtab would find no entries.
    cast(o)->vtab = &vtab;
    cast(o)->width = width;
    cast(o)->height = height;
    return o;
}

PyObject* tp_repr(PyObject* o) {
    return PyUnicode_FromFormat("<%s %dx%d>", Py_TYPE(o)->tp_name, (int)cast(o)->width,
                                (int)cast(o)->height);
}

PyObject* get_width(PyObject* o, void*) { return PyLong_FromLong(cast(o)->width); }
PyObject* get_height(PyObject* o, void*) { return PyLong_FromLong(cast(o)->height); }

PyMethodDef methods[] = {
    {"check_status", py_check_status, METH_NOARGS, nullptr},
    {"bind", py_bind, METH_NOARGS, nullptr},
    {"unbind", py_unbind, METH_NOARGS, nullptr},
    {"resize", (PyCFunction)(void (*)())py_resize, METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef getset[] = {
    {"width", get_width, nullptr, "The width last given, in pixels.", nullptr},
    {"height", get_height, nullptr, "The height last given, in pixels.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// Fills vtab before register_class, so the table published as c.vtable is complete once the class
// is registered. It returns register_class's result unchanged.
int detail::register_back_buffer(PyObject* module) {
    vtab.check_status = check_status;
    vtab.bind = bind;
    vtab.unbind = unbind;
    vtab.resize = resize;

    frame::ClassSpec c{};
    c.type = &back_buffer_type;
    c.dotted = kScope.dotted;
    c.short_name = kBackBuffer;
    c.basicsize = sizeof(BackBuffer);
    c.doc =
        "The default frame buffer of the current GL context as a render target:\n"
        "bind() makes it the draw and read frame buffer with its back buffer as\n"
        "draw buffer (the front one when it has none); resize() records the size.\n"
        "Owns no GL object.";
    c.tp_new = tp_new;
    c.tp_repr = tp_repr;
    c.methods = methods;
    c.getset = getset;
    c.vtable = &vtab;
    return frame::register_class(module, c);
}

}  // namespace vesk::frame_buffer
