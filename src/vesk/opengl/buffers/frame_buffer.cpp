// Frame buffer objects whose attachments are Texture2D objects of the frame
// buffer's size, kept in the order added and resized in place.
#include "frame_buffer/internal.hpp"

#include "frame/messages.hpp"
#include "frame/sequence.hpp"
#include "vesk/opengl/buffers/texture.hpp"

#include <cstddef>

namespace vesk::frame_buffer {
namespace {

using texture::Texture2D;
using texture::Texture2DVtab;

constexpr const char* kFile = "vesk\\opengl\\buffers\\frame_buffer.cpp";

// register_classes fills in the vtab before registration, so every instance's vtab entries are
// set.
PyTypeObject frame_buffer_type;
FrameBufferVtab vtab;

// Imported at init.
PyTypeObject* texture2d_type;
// import_classes creates this object once, and every depth texture made by initialize uses it. The
// module keeps its reference for the life of the process.
PyObject* depth_parameters;  // TextureParameter2D: nearest, clamped to the edge

// All the Function objects share this scope. They carry each method's name and signature for
// override dispatch and for error reports with a line.
const frame::Scope kScope{"vesk.opengl.buffers.frame_buffer.FrameBuffer", kFile};
frame::Function f_new{kScope, "__cinit__", "int width, int height"};
frame::Function f_check_status{kScope, "check_status", "self"};
frame::Function f_get_attachment{kScope, "get_attachment", "self, name", "Texture2D"};
frame::Function f_initialize{kScope, "initialize", "self"};
// The three GLenum arguments reach Python overrides as ints, which add_color_attachment boxes
// itself.
frame::Function f_add_color_attachment{
    kScope, "add_color_attachment",
    "self, name, TextureParameter2D parameters, GLenum internal_format, GLenum pixel_format, "
    "GLenum pixel_type"};
frame::Function f_bind{kScope, "bind", "self"};
frame::Function f_unbind{kScope, "unbind", "self"};
frame::Function f_resize{kScope, "resize", "self, int width, int height"};

// The three object fields are depth_texture (None until initialize), the list of colour textures
// in attachment order, and the dict from name to the same texture objects.
const Py_ssize_t offsets[] = {offsetof(FrameBuffer, depth_texture),
                              offsetof(FrameBuffer, color_attachments),
                              offsetof(FrameBuffer, attachment_names)};
constexpr frame::Fields fields{offsets, 3};

// The cast is unchecked, so callers must pass a FrameBuffer or a subclass instance.
FrameBuffer* cast(PyObject* o) { return reinterpret_cast<FrameBuffer*>(o); }

// Errors name the object by its class's dotted name.
const char* what(const FrameBuffer* self) { return Py_TYPE(self)->tp_name; }

// The colour attachments: 0 after the collector cleared the list.
Py_ssize_t attachment_count(const FrameBuffer* self) {
    return PyList_Check(self->color_attachments) ? PyList_GET_SIZE(self->color_attachments) : 0;
}

// A C-level call with skip 0 on an instance of a Python subclass that
// replaced the method: the override gets the integers as Python ints.
bool dispatch_size(const frame::Function& f, FrameBuffer* self, frame::Ref* out, int32_t width,
                   int32_t height) {
    // The override check comes before any ints are boxed, so the common case allocates nothing.
    // For example, resize(640, 480) from C on an overriding subclass calls the override with the
    // ints 640 and 480.
    if (FRAME_LIKELY(!frame::Function::may_override((PyObject*)self))) return false;
    frame::Ref w = frame::Ref::steal(PyLong_FromLong(width));
    frame::Ref h = frame::Ref::steal(w ? PyLong_FromLong(height) : nullptr);
    if (!h) return true;  // *out stays empty: the error propagates
    return f.dispatch(self, out, w.get(), h.get());
}

// ------------------------------------------------------------------ GL helpers

// 1 .. the largest texture and frame buffer GL makes.
bool check_size(int32_t width, int32_t height) {
    // Each limit is capped at the texture limit, and a reported framebuffer limit of 0 also falls
    // back to it. For example, with a texture limit of 16384 and a framebuffer width limit of
    // 32768, the largest allowed size is 16384x16384, and a 0x480 request fails with that range in
    // the message.
    GLint max_texture = 0, max_width = 0, max_height = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
    glGetIntegerv(GL_MAX_FRAMEBUFFER_WIDTH, &max_width);
    glGetIntegerv(GL_MAX_FRAMEBUFFER_HEIGHT, &max_height);
    if (max_width > max_texture || max_width == 0) max_width = max_texture;
    if (max_height > max_texture || max_height == 0) max_height = max_texture;
    if (width >= 1 && height >= 1 && width <= max_width && height <= max_height) return true;
    PyErr_Format(PyExc_ValueError, "FrameBuffer size must lie in 1x1 .. %dx%d, got %dx%d",
                 (int)max_width, (int)max_height, (int)width, (int)height);
    return false;
}

// With the frame buffer bound as the draw frame buffer: draw buffers 0 .. n-1
// are the first n colour attachments.
void set_draw_buffers(Py_ssize_t n) {
    // There is room for 32 entries, matching the cap in max_color_attachments.
    GLenum buffers[32];
    if (n > 32) n = 32;  // add_color_attachment never goes past GL's limit, at most 32
    // With no colour attachments, drawing goes to no colour buffer, so a depth-only frame buffer
    // stays usable.
    if (n == 0) {
        glDrawBuffer(GL_NONE);
        return;
    }
    // For example, n = 3 lists GL_COLOR_ATTACHMENT0, 1 and 2 in that order, which matches item i
    // of color_attachments.
    for (Py_ssize_t i = 0; i < n; ++i) buffers[i] = GL_COLOR_ATTACHMENT0 + (GLenum)i;
    glDrawBuffers((GLsizei)n, buffers);
}

// How many colour attachments a frame buffer can draw to.
Py_ssize_t max_color_attachments() {
    // The limit is the smaller of the two GL limits, capped at 32. For example, 8 colour
    // attachments and 16 draw buffers give 8.
    GLint attachments = 0, draw_buffers = 0;
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &attachments);
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &draw_buffers);
    GLint n = attachments < draw_buffers ? attachments : draw_buffers;
    return n < 32 ? n : 32;
}

// A new Texture2D of the frame buffer's size, made by calling the class.
frame::Ref make_texture(FrameBuffer* self, uint32_t internal_format, uint32_t pixel_format,
                        uint32_t pixel_type, PyObject* parameters) {
    // The six arguments are the frame buffer's width and height, the three GL enums and the
    // parameters. The Refs release them on every exit, and a failed conversion returns an empty
    // Ref with its error left set.
    frame::Ref args[] = {
        frame::Ref::steal(PyLong_FromLong(self->width)),
        frame::Ref::steal(PyLong_FromLong(self->height)),
        frame::Ref::steal(PyLong_FromUnsignedLong(internal_format)),
        frame::Ref::steal(PyLong_FromUnsignedLong(pixel_format)),
        frame::Ref::steal(PyLong_FromUnsignedLong(pixel_type)),
        frame::Ref::new_ref(parameters),
    };
    PyObject* argv[6];
    for (size_t i = 0; i < 6; ++i) {
        if (!args[i]) return frame::Ref();
        argv[i] = args[i].get();
    }
    // Calling the class lets a Texture2D subclass take part. The result is still checked, so a
    // constructor returning another type fails instead of being cast.
    frame::Ref t = frame::Ref::steal(
        PyObject_Vectorcall(reinterpret_cast<PyObject*>(texture2d_type), argv, 6, nullptr));
    if (t && !frame::require_convert(t.get(), texture2d_type)) return frame::Ref();
    return t;
}

// Attach `texture` (or detach with nullptr) at `attachment` of the frame
// buffer bound as the draw frame buffer.
void attach(GLenum attachment, const Texture2D* texture) {
    // Level 0 of the texture is attached, and name 0 detaches whatever is at that attachment
    // point.
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, GL_TEXTURE_2D,
                           texture ? texture->base.gl_id : 0, 0);
}

// ------------------------------------------------------------------ methods

PyObject* check_status(FrameBuffer* self, int skip) {
    const frame::Function& f = f_check_status;
    frame::Ref r;
    // With skip 0, a Python override of check_status runs instead of the checks below.
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    if (!glsupport::usable(self->_owned, what(self))) return f.fail(__LINE__);
    // DrawScratch is held for this frame buffer's name while the status is checked. The attach and
    // status calls in this file are always made with one held.
    detail::DrawScratch scratch(self->gl_id);
    if (!detail::check_draw_status(what(self))) return f.fail(__LINE__);
    return frame::none();
}

PyObject* get_attachment(FrameBuffer* self, PyObject* name, int skip) {
    const frame::Function& f = f_get_attachment;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r, name)) return f.result(std::move(r), __LINE__);
    // After the collector clears the field, the dict is gone and every lookup ends in KeyError.
    PyObject* texture = PyDict_Check(self->attachment_names)
                            ? PyDict_GetItemWithError(self->attachment_names, name)
                            : nullptr;
    if (!texture) {
        // A missing key returns null without an error, and only then is KeyError raised with the
        // name. An error from hashing the name is kept as it is.
        if (!PyErr_Occurred()) PyErr_SetObject(PyExc_KeyError, name);
        return f.fail(__LINE__);
    }
    // The dict lends its reference, so a new one is taken for the caller.
    return frame::Ref::new_ref(texture).release();
}

PyObject* initialize(FrameBuffer* self, int skip) {
    const frame::Function& f = f_initialize;
    frame::Ref r;
    // With skip 0, an overriding initialize in a subclass runs here.
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    if (!glsupport::usable(self->_owned, what(self))) return f.fail(__LINE__);
    if (self->depth_texture != Py_None) return frame::none();  // made once
    // The depth texture has the frame buffer's current size, GL_DEPTH_COMPONENT24 storage and the
    // shared depth parameters.
    frame::Ref depth = make_texture(self, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT,
                                    GL_UNSIGNED_INT, depth_parameters);
    if (!depth) return f.fail(__LINE__);
    auto* t = reinterpret_cast<Texture2D*>(depth.get());
    // If this check fails, the new texture is dropped with its Ref and depth_texture stays None,
    // so initialize can be called again.
    if (!texture::usable(&t->base, "the depth texture")) return f.fail(__LINE__);
    // The texture's constructor ran no Python code, but stay exact anyway.
    if (self->depth_texture != Py_None) return frame::none();
    {
        detail::DrawScratch scratch(self->gl_id);
        attach(GL_DEPTH_ATTACHMENT, t);
        // The draw buffers are set to the current colour attachments before the check, because the
        // status depends on them.
        set_draw_buffers(attachment_count(self));
        if (!detail::check_draw_status(what(self))) {
            // An incomplete frame buffer gets the depth texture detached again, and because
            // depth_texture is never set, a later initialize starts afresh.
            attach(GL_DEPTH_ATTACHMENT, nullptr);
            return f.fail(__LINE__);
        }
    }
    // depth_texture is stored only after the status check has passed.
    frame::set_field(&self->depth_texture, depth.get());
    return frame::none();
}

PyObject* add_color_attachment(FrameBuffer* self, PyObject* name, PyObject* parameters,
                               uint32_t internal_format, uint32_t pixel_format,
                               uint32_t pixel_type, int skip) {
    const frame::Function& f = f_add_color_attachment;
    frame::Ref r;
    // The ints for the override are boxed only when an override is possible. If boxing fails, the
    // method fails before the override runs.
    if (!skip && frame::Function::may_override((PyObject*)self)) {
        frame::Ref a = frame::Ref::steal(PyLong_FromUnsignedLong(internal_format));
        frame::Ref b = frame::Ref::steal(a ? PyLong_FromUnsignedLong(pixel_format) : nullptr);
        frame::Ref c = frame::Ref::steal(b ? PyLong_FromUnsignedLong(pixel_type) : nullptr);
        if (!c) return f.fail(__LINE__);
        if (f.dispatch(self, &r, name, parameters, a.get(), b.get(), c.get()))
            return f.result(std::move(r), __LINE__);
    }
    if (!glsupport::usable(self->_owned, what(self))) return f.fail(__LINE__);
    // Attachment names must be str, checked exactly. A name that is not a str raises before any
    // texture is made.
    if (!PyUnicode_Check(name)) {
        frame::raise_expected("str", name);
        return f.fail(__LINE__);
    }
    // After collector clearing, the list or dict is gone. The method refuses instead of leaving
    // the two out of step.
    if (!PyList_Check(self->color_attachments) || !PyDict_Check(self->attachment_names)) {
        PyErr_SetString(PyExc_TypeError, "FrameBuffer has no attachment list");
        return f.fail(__LINE__);
    }
    frame::Ref texture = make_texture(self, internal_format, pixel_format, pixel_type, parameters);
    if (!texture) return f.fail(__LINE__);
    auto* t = reinterpret_cast<Texture2D*>(texture.get());
    if (!texture::usable(&t->base, "the colour texture")) return f.fail(__LINE__);

    // Checked with the texture made: nothing ran in between from here on.
    PyObject* list = self->color_attachments;
    // The new attachment takes the next free slot. For example, with two attachments the index is
    // 2, which means GL_COLOR_ATTACHMENT2.
    const Py_ssize_t index = PyList_GET_SIZE(list);
    int known = PyDict_Contains(self->attachment_names, name);
    if (known < 0) return f.fail(__LINE__);
    // A duplicate name raises ValueError, and the texture already made is simply dropped.
    if (known) {
        PyErr_Format(PyExc_ValueError, "%s already has a colour attachment named %R", what(self),
                     name);
        return f.fail(__LINE__);
    }
    const Py_ssize_t limit = max_color_attachments();
    // For example, with a limit of 8 and 8 attachments already held, index 8 is refused.
    if (index >= limit) {
        PyErr_Format(PyExc_ValueError, "%s can hold at most %zd colour attachments", what(self),
                     limit);
        return f.fail(__LINE__);
    }
    // The texture goes into the list first and the dict second. If the dict insert fails, the list
    // entry is sliced off again, so the list and the dict keep the same textures.
    if (PyList_Append(list, texture.get()) < 0) return f.fail(__LINE__);
    if (PyDict_SetItem(self->attachment_names, name, texture.get()) < 0) {
        PyList_SetSlice(list, index, index + 1, nullptr);
        return f.fail(__LINE__);
    }
    detail::DrawScratch scratch(self->gl_id);
    attach(GL_COLOR_ATTACHMENT0 + (GLenum)index, t);
    // The draw buffers are widened to index + 1 so that the new attachment is drawn and the status
    // check sees it.
    set_draw_buffers(index + 1);
    if (!detail::check_draw_status(what(self))) {
        // As it was: the texture detached and dropped.
        attach(GL_COLOR_ATTACHMENT0 + (GLenum)index, nullptr);
        // The previous draw buffer count is restored, matching the detach above.
        set_draw_buffers(index);
        PyObject *type, *value, *tb;
        // The status error is parked while the dict and list entries are removed. Errors from that
        // cleanup are cleared, so the caller sees the status failure.
        PyErr_Fetch(&type, &value, &tb);
        if (PyDict_DelItem(self->attachment_names, name) < 0) PyErr_Clear();
        if (PyList_SetSlice(list, index, index + 1, nullptr) < 0) PyErr_Clear();
        PyErr_Restore(type, value, tb);
        return f.fail(__LINE__);
    }
    return frame::none();
}

PyObject* bind(FrameBuffer* self, int skip) {
    const frame::Function& f = f_bind;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    if (!glsupport::usable(self->_owned, what(self))) return f.fail(__LINE__);
    // GL_FRAMEBUFFER sets both the read and the draw binding. The draw buffers are reset on every
    // bind, so every colour attachment is drawn.
    glBindFramebuffer(GL_FRAMEBUFFER, self->gl_id);
    set_draw_buffers(attachment_count(self));
    return frame::none();
}

PyObject* unbind(FrameBuffer* self, int skip) {
    const frame::Function& f = f_unbind;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    // Like bind, unbind checks that the frame buffer's name is still usable before
    // detail::bind_default switches away from it.
    if (!glsupport::usable(self->_owned, what(self))) return f.fail(__LINE__);
    detail::bind_default();
    return frame::none();
}

// Each texture through its own entry 1: the names, and so the attachments,
// stay.
bool resize_texture(PyObject* o, int32_t width, int32_t height) {
    // None means initialize has not made a depth texture yet, so there is nothing to resize.
    if (o == Py_None) return true;  // no depth texture yet
    if (!frame::require_convert(o, texture2d_type)) return false;
    auto* t = reinterpret_cast<Texture2D*>(o);
    // resize is called through the texture's own vtab with skip 0, so a Python override of the
    // texture's resize runs.
    frame::Ref r = frame::Ref::steal(static_cast<Texture2DVtab*>(t->base.vtab)->resize(t, width, height, 0));
    return bool(r);
}

PyObject* resize(FrameBuffer* self, int32_t width, int32_t height, int skip) {
    const frame::Function& f = f_resize;
    frame::Ref r;
    if (!skip && dispatch_size(f, self, &r, width, height)) return f.result(std::move(r), __LINE__);
    if (!glsupport::usable(self->_owned, what(self))) return f.fail(__LINE__);
    // The size is validated before any texture changes, so a bad size leaves everything as it was.
    if (!check_size(width, height)) return f.fail(__LINE__);
    // The textures held when resize began.
    frame::Ref depth = frame::Ref::new_ref(self->depth_texture);
    frame::Items colors;
    if (PyList_Check(self->color_attachments) && !colors.take(self->color_attachments))
        return f.fail(__LINE__);
    // The depth texture is resized first, then the colours in attachment order. If one fails
    // partway, the textures before it already have the new size while width and height still hold
    // the old one.
    if (!resize_texture(depth.get(), width, height)) return f.fail(__LINE__);
    for (Py_ssize_t i = 0; i < colors.size(); ++i)
        if (!resize_texture(colors[i], width, height)) return f.fail(__LINE__);
    // width and height are updated only after every texture has resized, and before the status
    // check.
    self->width = width;
    self->height = height;
    detail::DrawScratch scratch(self->gl_id);
    if (!detail::check_draw_status(what(self))) return f.fail(__LINE__);
    return frame::none();
}

// ------------------------------------------------------------------ Python entry points

PyObject* py_check_status(PyObject* self, PyObject*) { return check_status(cast(self), 1); }
// METH_O passes the single name argument through unchanged.
PyObject* py_get_attachment(PyObject* self, PyObject* name) {
    return get_attachment(cast(self), name, 1);
}
PyObject* py_initialize(PyObject* self, PyObject*) { return initialize(cast(self), 1); }
PyObject* py_bind(PyObject* self, PyObject*) { return bind(cast(self), 1); }
PyObject* py_unbind(PyObject* self, PyObject*) { return unbind(cast(self), 1); }

// The keyword-capable entry parses the name, parameters and three GLenums, then calls with skip 1.
PyObject* py_add_color_attachment(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
    const frame::Function& f = f_add_color_attachment;
    PyObject *name, *parameters;
    uint32_t internal_format, pixel_format, pixel_type;
    if (!frame::parse_vector(f, args, nargs, kwnames, &name, &parameters, &internal_format,
                             &pixel_format, &pixel_type))
        return f.fail(__LINE__);
    return add_color_attachment(cast(self), name, parameters, internal_format, pixel_format,
                                pixel_type, 1);
}

PyObject* py_resize(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const frame::Function& f = f_resize;
    int32_t width, height;
    // Both sizes are read as int32. The range check happens inside resize.
    if (!frame::parse_vector(f, args, nargs, kwnames, &width, &height)) return f.fail(__LINE__);
    return resize(cast(self), width, height, 1);
}

// ------------------------------------------------------------------ allocation

PyObject* tp_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_new;
    int32_t width, height;
    if (!frame::parse(f, args, kwds, &width, &height)) return f.fail(__LINE__);
    // A current context must exist before check_size, because check_size queries GL limits.
    if (!glsupport::require_context()) return f.fail(__LINE__);
    if (!check_size(width, height)) return f.fail(__LINE__);
    frame::Ref list = frame::Ref::steal(PyList_New(0));
    // The dict is attempted only if the list was made, so one null check covers both.
    frame::Ref names = frame::Ref::steal(list ? PyDict_New() : nullptr);
    if (!names) return f.fail(__LINE__);
    frame::Ref o = frame::Ref::steal(frame::alloc_instance(t, fields));
    if (!o) return f.fail(__LINE__);
    FrameBuffer* self = cast(o.get());
    // The vtab is set right after allocation, before anything can call through it.
    self->vtab = &vtab;
    self->width = width;
    self->height = height;
    frame::set_field(&self->color_attachments, list.get());
    frame::set_field(&self->attachment_names, names.get());
    GLuint id = 0;
    // The GL name is created last, after every Python step that could fail. own() then ties it to
    // _owned for release in tp_dealloc.
    glGenFramebuffers(1, &id);
    self->gl_id = id;
    glsupport::own(&self->_owned, glsupport::NameKind::framebuffer, id);
    return o.release();
}

// The frame buffer object goes first; the textures follow with the fields.
void tp_dealloc(PyObject* o) {
    glsupport::release(&cast(o)->_owned);
    frame::dealloc_instance(o, fields);
}

PyObject* tp_repr(PyObject* o) {
    FrameBuffer* self = cast(o);
    // An example result is "<...FrameBuffer gl_id=3 640x480 colour attachments=2>".
    return PyUnicode_FromFormat("<%s gl_id=%u %dx%d colour attachments=%zd>", Py_TYPE(o)->tp_name,
                                (unsigned)self->gl_id, (int)self->width, (int)self->height,
                                attachment_count(self));
}

PyObject* get_gl_id(PyObject* o, void*) { return PyLong_FromUnsignedLong(cast(o)->gl_id); }
PyObject* get_width(PyObject* o, void*) { return PyLong_FromLong(cast(o)->width); }
PyObject* get_height(PyObject* o, void*) { return PyLong_FromLong(cast(o)->height); }

// Callers get a new list, so changes they make never reach the frame buffer's own list.
PyObject* get_color_attachments(PyObject* o, void*) {
    PyObject* list = cast(o)->color_attachments;
    return PyList_Check(list) ? PyList_GetSlice(list, 0, PyList_GET_SIZE(list)) : PyList_New(0);
}

// Callers get a new dict copy, which keeps insertion order and so the order the attachments were
// added.
PyObject* get_attachments(PyObject* o, void*) {
    PyObject* names = cast(o)->attachment_names;
    return PyDict_Check(names) ? PyDict_Copy(names) : PyDict_New();
}

// resize and add_color_attachment use the fastcall entries with keywords. The others take none or
// one argument.
PyMethodDef methods[] = {
    {"check_status", py_check_status, METH_NOARGS, nullptr},
    {"get_attachment", py_get_attachment, METH_O, nullptr},
    {"initialize", py_initialize, METH_NOARGS, nullptr},
    {"add_color_attachment", (PyCFunction)(void (*)())py_add_color_attachment,
     METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"bind", py_bind, METH_NOARGS, nullptr},
    {"unbind", py_unbind, METH_NOARGS, nullptr},
    {"resize", (PyCFunction)(void (*)())py_resize, METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// depth_texture is read straight from its field by the generic getter, so it shows None before
// initialize.
PyGetSetDef getset[] = {
    {"gl_id", get_gl_id, nullptr, "The frame buffer object's GL name, as an int.", nullptr},
    {"width", get_width, nullptr, "Width of every texture, in pixels.", nullptr},
    {"height", get_height, nullptr, "Height of every texture, in pixels.", nullptr},
    {"depth_texture", frame::get_object_at, nullptr,
     "The depth Texture2D (None before initialize()).",
     frame::at(offsetof(FrameBuffer, depth_texture))},
    {"color_attachments", get_color_attachments, nullptr,
     "A new list of the colour attachments' Texture2D objects; item i is\n"
     "GL_COLOR_ATTACHMENT0 + i.",
     nullptr},
    {"attachments", get_attachments, nullptr,
     "A new dict: attachment name -> Texture2D, in the order added.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

int register_classes(PyObject* module) {
    // The vtab is filled before the class is registered, so any instance made afterwards finds
    // every entry set.
    vtab.check_status = check_status;
    vtab.get_attachment = get_attachment;
    vtab.initialize = initialize;
    vtab.add_color_attachment = add_color_attachment;
    vtab.bind = bind;
    vtab.unbind = unbind;
    vtab.resize = resize;

    frame::ClassSpec c{};
    c.type = &frame_buffer_type;
    c.dotted = kScope.dotted;
    c.short_name = kFrameBuffer;
    c.basicsize = sizeof(FrameBuffer);
    c.doc =
        "A GL frame buffer object (a GL context must be current): initialize()\n"
        "gives it a depth texture, add_color_attachment() colour textures of its\n"
        "size in order; bind() makes it the render target with every colour\n"
        "attachment drawn, resize() resizes every texture in place.";
    c.tp_new = tp_new;
    c.tp_dealloc = tp_dealloc;
    c.tp_traverse = frame::FieldSet<fields>::traverse;
    c.tp_clear = frame::FieldSet<fields>::clear;
    c.tp_repr = tp_repr;
    c.methods = methods;
    c.getset = getset;
    c.vtable = &vtab;
    if (frame::register_class(module, c) < 0) return -1;
    // detail::register_back_buffer adds its class to the same module after FrameBuffer. Its status
    // becomes the result of the whole function.
    return detail::register_back_buffer(module);
}

int import_classes(PyObject*) {
    // The Texture2D vtable is imported because resize_texture calls resize through it.
    // TextureParameter2D needs no vtable because it is only called as a class.
    texture2d_type = frame::import_class(texture::kModule, texture::kTexture2D, sizeof(Texture2D),
                                         texture::kHeader);
    if (!texture2d_type || !frame::import_vtable(texture2d_type)) return -1;
    PyTypeObject* parameter_type =
        frame::import_class(texture::kModule, texture::kTextureParameter2D,
                            sizeof(texture::TextureParameter2D), texture::kHeader);
    if (!parameter_type) return -1;
    // The four GL enums are passed positionally to the TextureParameter2D constructor.
    const unsigned long values[] = {GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE};
    frame::Ref args[4];
    PyObject* argv[4];
    for (size_t i = 0; i < 4; ++i) {
        args[i] = frame::Ref::steal(PyLong_FromUnsignedLong(values[i]));
        if (!args[i]) return -1;
        argv[i] = args[i].get();
    }
    depth_parameters =
        PyObject_Vectorcall(reinterpret_cast<PyObject*>(parameter_type), argv, 4, nullptr);
    // The module keeps the new reference for good. A failed constructor call fails module init.
    return depth_parameters ? 0 : -1;
}

// m_size is -1, so the module's state lives in the globals above.
PyModuleDef def = {PyModuleDef_HEAD_INIT, "frame_buffer", nullptr, -1, nullptr,
                   nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vesk::frame_buffer

PyMODINIT_FUNC PyInit_frame_buffer() {
    using namespace vesk::frame_buffer;
    // init_module receives this module's def, name and file together with the registration and
    // import hooks.
    frame::ModuleInit init{&def, kModule, kFile};
    init.register_classes = register_classes;
    init.import_classes = import_classes;
    return frame::init_module(init);
}
