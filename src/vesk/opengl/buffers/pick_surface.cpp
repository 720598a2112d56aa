// The pick surface: a frame buffer with a colour and an id attachment, and
// the pixel buffer the ids are read back into.
#include "pick_surface.hpp"

#include "frame/function.hpp"
#include "vesk/opengl/buffers/frame_buffer.hpp"
#include "vesk/opengl/buffers/pixel_buffer.hpp"
#include "vesk/opengl/buffers/texture.hpp"

#include <cstddef>
#include <utility>

namespace vesk::pick_surface {
namespace {

using frame_buffer::FrameBuffer;
using pixel_buffer::PixelBuffer;

constexpr const char* kFile = "vesk\\opengl\\buffers\\pick_surface.cpp";

// The registered type and the shared method table, both filled in register_classes.
PyTypeObject surface_type;
PickSurfaceVtab vtab;

// Imported at init.
PyTypeObject* frame_buffer_type;
// Set by import_classes. tp_new calls these types to build the buffers, and the held_* helpers and
// attachment check fields against them.
PyTypeObject* pixel_buffer_type;
PyTypeObject* texture2d_type;
PyTypeObject* parameter_type;

// The module's globals, where the presets are looked up by name.
PyObject* module_dict;
// Interned in register_classes. The two preset strings are also the names under which body adds
// the presets to the module.
PyObject* s_linear_preset;
PyObject* s_nearest_preset;
// The attachment names passed to add_color_attachment.
PyObject* s_color;
PyObject* s_id;

const frame::Scope kScope{"vesk.opengl.buffers.pick_surface.PickSurface", kFile};
// The signatures are strings only; the methods' C types are the int32_t parameters used below.
frame::Function f_new{kScope, "__cinit__", "int width, int height"};
frame::Function f_begin{kScope, "begin", "self", "void"};
frame::Function f_end{kScope, "end", "self", "void"};
frame::Function f_get_pixel_id{kScope, "get_pixel_id", "self, int x, int y", "float"};
frame::Function f_resize{kScope, "resize", "self, int width, int height", "void"};

// The two attachments, in attachment order.
struct Attachment {
    // Pointers to the interned-string globals, because those are set only in register_classes,
    // after this static table is initialised.
    PyObject** name;
    PyObject** preset;
    uint32_t internal_format, pixel_format, pixel_type;
};
// The order gives the attachment index: colour becomes 0 and id becomes 1. tp_new reads them back
// by those indices.
const Attachment kAttachments[] = {
    {&s_color, &s_linear_preset, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
    {&s_id, &s_nearest_preset, GL_R32F, GL_RED, GL_FLOAT},
};

// The five object fields, passed to alloc_instance and FieldSet::install; the count of 5 in fields
// must match this array.
const Py_ssize_t offsets[] = {
    offsetof(PickSurface, depth_texture), offsetof(PickSurface, color_texture),
    offsetof(PickSurface, id_texture),    offsetof(PickSurface, pixel_buffer),
    offsetof(PickSurface, frame_buffer),
};
constexpr frame::Fields fields{offsets, 5};

PickSurface* cast(PyObject* o) { return reinterpret_cast<PickSurface*>(o); }

// A C-level call with skip 0 on an instance of a Python subclass that
// replaced `f`: the replacement gets the two integers as Python ints. False
// when there is none; true with *out set, or empty with the error set.
bool dispatch_ints(const frame::Function& f, PickSurface* self, frame::Ref* out, int32_t a,
                   int32_t b) {
    if (FRAME_LIKELY(!frame::Function::may_override(reinterpret_cast<PyObject*>(self))))
        return false;
    frame::Ref first = frame::Ref::steal(PyLong_FromLong(a));
    frame::Ref second = frame::Ref::steal(PyLong_FromLong(b));
    // A failed int allocation counts as "handled" with an empty result, so the caller propagates
    // the error instead of running the C body.
    if (!first || !second) {
        *out = frame::Ref();
        return true;
    }
    return f.dispatch(self, out, first.get(), second.get());
}

// The buffers as their classes, held by the caller's Ref: an override of
// one of their methods may run any code, replacing the surface's fields
// even. A field the collector cleared to None raises TypeError.
FrameBuffer* held_frame_buffer(PickSurface* self, frame::Ref* hold) {
    *hold = frame::Ref::new_ref(self->frame_buffer);
    // A field that is not a FrameBuffer makes this return nullptr with the conversion error set.
    if (!frame::require_convert(hold->get(), frame_buffer_type)) return nullptr;
    return reinterpret_cast<FrameBuffer*>(hold->get());
}
PixelBuffer* held_pixel_buffer(PickSurface* self, frame::Ref* hold) {
    *hold = frame::Ref::new_ref(self->pixel_buffer);
    if (!frame::require_convert(hold->get(), pixel_buffer_type)) return nullptr;
    return reinterpret_cast<PixelBuffer*>(hold->get());
}

// ================================================================== methods

void begin(PickSurface* self, int skip) {
    const frame::Function& f = f_begin;
    // A Python override of begin replaces the whole body when called at C level with skip 0.
    if (!skip && f.dispatch_void(self, __LINE__)) return;
    frame::Ref fb_ref;
    FrameBuffer* fb = held_frame_buffer(self, &fb_ref);
    if (!fb) return f.report(__LINE__);
    // The bind goes through the frame buffer's own table with skip 0, so an override of its bind
    // is honoured.
    frame::Ref r = frame::Ref::steal(fb->vtab->bind(fb, 0));
    if (!r) return f.report(__LINE__);
}

void end(PickSurface* self, int skip) {
    const frame::Function& f = f_end;
    if (!skip && f.dispatch_void(self, __LINE__)) return;
    frame::Ref fb_ref, pb_ref;
    FrameBuffer* fb = held_frame_buffer(self, &fb_ref);
    if (!fb) return f.report(__LINE__);
    // The read-back needs the frame buffer still bound for reading.
    PixelBuffer* pb = held_pixel_buffer(self, &pb_ref);
    // A missing pixel buffer is reported, but end still goes on to unbind the frame buffer.
    if (!pb) {
        f.report(__LINE__);
    } else {
        frame::Ref r = frame::Ref::steal(
            pb->vtab->read_attachment(pb, kIdAttachment, self->width, self->height, 0));
        if (!r) f.report(__LINE__);
    }
    // Unbound whatever the read did: a failed read must not leave the
    // surface as the render target of what the host draws next.
    frame::Ref r = frame::Ref::steal(fb->vtab->unbind(fb, 0));
    if (!r) return f.report(__LINE__);
}

// The answer comes from the pixel buffer's copy, which only end() refreshes, not from the id
// texture.
PyObject* get_pixel_id(PickSurface* self, int32_t x, int32_t y, int skip) {
    const frame::Function& f = f_get_pixel_id;
    frame::Ref r;
    if (!skip && dispatch_ints(f, self, &r, x, y)) return f.result(std::move(r), __LINE__);
    frame::Ref pb_ref;
    PixelBuffer* pb = held_pixel_buffer(self, &pb_ref);
    if (!pb) return f.fail(__LINE__);
    // A null result from get_float is passed on; f.result handles the empty Ref.
    r = frame::Ref::steal(pb->vtab->get_float(pb, x, y, 0));
    return f.result(std::move(r), __LINE__);
}

// Put the surface back to the size its frame buffer has, the pixel buffer
// included, after a failed resize; the pending error is kept.
void keep_old_size(PickSurface* self, FrameBuffer* fb, PixelBuffer* pb, bool pixels_resized) {
    // The frame buffer is resized last, so on either failure path it still has the old size to
    // restore from.
    self->width = fb->width;
    self->height = fb->height;
    // When it was the pixel buffer's own resize that failed, only the two fields need restoring.
    if (!pixels_resized) return;
    PyObject *type, *value, *tb;
    // The pending error is set aside so the restoring resize runs without an exception set. It is
    // then put back so the caller sees the original failure, and any error from the restore is
    // dropped.
    PyErr_Fetch(&type, &value, &tb);
    frame::Ref r = frame::Ref::steal(pb->vtab->resize(pb, self->width, self->height, 0));
    if (!r) PyErr_Clear();
    PyErr_Restore(type, value, tb);
}

void resize(PickSurface* self, int32_t width, int32_t height, int skip) {
    const frame::Function& f = f_resize;
    frame::Ref r;
    if (!skip && dispatch_ints(f, self, &r, width, height)) {
        if (!r) f.report(__LINE__);
        return;
    }
    frame::Ref fb_ref, pb_ref;
    FrameBuffer* fb = held_frame_buffer(self, &fb_ref);
    if (!fb) return f.report(__LINE__);
    PixelBuffer* pb = held_pixel_buffer(self, &pb_ref);
    if (!pb) return f.report(__LINE__);
    // The fields take the new size before either buffer is resized; both failure paths restore
    // them from fb.
    self->width = width;
    self->height = height;
    // Example: going from 800x600 to 1024x768, the pixel buffer is resized first. If the frame
    // buffer then fails, the pixel buffer is resized back to 800x600.
    r = frame::Ref::steal(pb->vtab->resize(pb, width, height, 0));
    if (!r) {
        keep_old_size(self, fb, pb, false);
        return f.report(__LINE__);
    }
    r = frame::Ref::steal(fb->vtab->resize(fb, self->width, self->height, 0));
    if (!r) {
        keep_old_size(self, fb, pb, true);
        return f.report(__LINE__);
    }
}

// ------------------------------------------------------------------ Python entry points

PyObject* py_begin(PyObject* self, PyObject*) {
    // begin returns void and sends its failures to f.report; the Python call returns None.
    begin(cast(self), 1);
    Py_RETURN_NONE;
}

PyObject* py_end(PyObject* self, PyObject*) {
    end(cast(self), 1);
    Py_RETURN_NONE;
}

PyObject* py_get_pixel_id(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
    const frame::Function& f = f_get_pixel_id;
    int32_t x, y;
    // kwnames is passed, so x and y may also be given by keyword.
    if (!frame::parse_vector(f, args, nargs, kwnames, &x, &y)) return f.fail(__LINE__);
    return get_pixel_id(cast(self), x, y, 1);
}

PyObject* py_resize(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const frame::Function& f = f_resize;
    int32_t width, height;
    if (!frame::parse_vector(f, args, nargs, kwnames, &width, &height)) return f.fail(__LINE__);
    resize(cast(self), width, height, 1);
    Py_RETURN_NONE;
}

// ------------------------------------------------------------------ construction

// A buffer class called with (width, height).
PyObject* make_sized(PyTypeObject* type, int32_t width, int32_t height) {
    // For example PixelBuffer(640, 480), called through vectorcall with two positional ints.
    frame::Ref w = frame::Ref::steal(PyLong_FromLong(width));
    frame::Ref h = frame::Ref::steal(PyLong_FromLong(height));
    if (!w || !h) return nullptr;
    PyObject* argv[] = {w.get(), h.get()};
    return PyObject_Vectorcall(reinterpret_cast<PyObject*>(type), argv, 2, nullptr);
}

// The module attribute `name` as a TextureParameter2D (or None), looked up
// when it is used.
PyObject* preset(PyObject* name) {
    // The preset is looked up on each construction, so rebinding LINEAR_CLAMP_TO_EDGE in the
    // module affects surfaces created afterwards.
    PyObject* p = PyDict_GetItemWithError(module_dict, name);
    if (!p) {
        // A null result means either a missing key or an error; NameError is set only when no
        // error is pending.
        if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
        return nullptr;
    }
    // A borrowed reference, which the module dict keeps alive while tp_new uses it.
    return frame::check_convert(p, parameter_type) ? p : nullptr;
}

// Colour attachment `i` of the frame buffer's list, as a Texture2D or None.
PyObject* attachment(PyObject* list, Py_ssize_t i) {
    // The item is fetched with PyObject_GetItem and an int key, so any subscriptable object in
    // color_attachments works.
    frame::Ref index = frame::Ref::steal(PyLong_FromSsize_t(i));
    if (!index) return nullptr;
    frame::Ref item = frame::Ref::steal(PyObject_GetItem(list, index.get()));
    if (!item || !frame::check_convert(item.get(), texture2d_type)) return nullptr;
    return item.release();
}

PyObject* tp_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_new;
    int32_t width, height;
    if (!frame::parse(f, args, kwds, &width, &height)) return f.fail(__LINE__);
    // The Ref owns the new instance, so each early return below drops the partly built surface.
    frame::Ref o = frame::Ref::steal(frame::alloc_instance(t, fields));
    if (!o) return f.fail(__LINE__);
    PickSurface* self = cast(o.get());
    self->vtab = &vtab;
    self->width = width;
    self->height = height;

    // The pixel buffer is built before the frame buffer, with the same width and height.
    frame::Ref pb = frame::Ref::steal(make_sized(pixel_buffer_type, width, height));
    if (!pb) return f.fail(__LINE__);
    frame::set_field(&self->pixel_buffer, pb.get());
    frame::Ref fb_ref = frame::Ref::steal(make_sized(frame_buffer_type, width, height));
    if (!fb_ref) return f.fail(__LINE__);
    frame::set_field(&self->frame_buffer, fb_ref.get());
    auto* fb = reinterpret_cast<FrameBuffer*>(fb_ref.get());
    // The frame buffer is initialised before any attachment is added to it.
    frame::Ref r = frame::Ref::steal(fb->vtab->initialize(fb, 0));
    if (!r) return f.fail(__LINE__);
    for (const Attachment& a : kAttachments) {
        PyObject* parameters = preset(*a.preset);
        if (!parameters) return f.fail(__LINE__);
        r = frame::Ref::steal(fb->vtab->add_color_attachment(
            fb, *a.name, parameters, a.internal_format, a.pixel_format, a.pixel_type, 0));
        if (!r) return f.fail(__LINE__);
    }
    // Read from the frame buffer after both attachments exist.
    frame::set_field(&self->depth_texture, fb->depth_texture);
    // A new reference keeps the list alive while its items are fetched, even if fetching them
    // replaces fb->color_attachments.
    frame::Ref list = frame::Ref::new_ref(fb->color_attachments);
    frame::Ref color = frame::Ref::steal(attachment(list.get(), 0));
    if (!color) return f.fail(__LINE__);
    frame::set_field(&self->color_texture, color.get());
    frame::Ref id = frame::Ref::steal(attachment(list.get(), 1));
    if (!id) return f.fail(__LINE__);
    frame::set_field(&self->id_texture, id.get());
    return o.release();
}

PyObject* tp_repr(PyObject* o) {
    PickSurface* self = cast(o);
    // Produces text such as "<vesk.opengl.buffers.pick_surface.PickSurface 640x480>".
    return PyUnicode_FromFormat("<%s %dx%d>", Py_TYPE(o)->tp_name, (int)self->width,
                                (int)self->height);
}

PyMethodDef methods[] = {
    {"begin", py_begin, METH_NOARGS, nullptr},
    {"end", py_end, METH_NOARGS, nullptr},
    {"get_pixel_id", (PyCFunction)(void (*)())py_get_pixel_id, METH_FASTCALL | METH_KEYWORDS,
     nullptr},
    {"resize", (PyCFunction)(void (*)())py_resize, METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// All four properties are read-only: each reads the object field at its offset through
// get_object_at.
PyGetSetDef getset[] = {
    {"depth_texture", frame::get_object_at, nullptr, "The frame buffer's depth texture.",
     frame::at(offsetof(PickSurface, depth_texture))},
    {"color_texture", frame::get_object_at, nullptr,
     "Colour attachment 0: GL_RGBA8, linear filtering.",
     frame::at(offsetof(PickSurface, color_texture))},
    {"id_texture", frame::get_object_at, nullptr,
     "Colour attachment 1: the ids, GL_R32F, nearest filtering.",
     frame::at(offsetof(PickSurface, id_texture))},
    {"pixel_buffer", frame::get_object_at, nullptr,
     "The PixelBuffer that end() reads the id attachment into.",
     frame::at(offsetof(PickSurface, pixel_buffer))},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ================================================================== registration

int register_classes(PyObject* module) {
    // PyModule_GetDict returns a borrowed reference; the extra reference keeps the dict that
    // preset reads alive.
    module_dict = PyModule_GetDict(module);
    Py_INCREF(module_dict);
    s_linear_preset = frame::intern("LINEAR_CLAMP_TO_EDGE");
    s_nearest_preset = frame::intern("NEAREST_CLAMP_TO_EDGE");
    s_color = frame::intern("color");
    s_id = frame::intern("id");
    // Interning failures are checked together before the table is filled.
    if (!s_linear_preset || !s_nearest_preset || !s_color || !s_id) return -1;
    vtab.begin = begin;
    vtab.end = end;
    vtab.get_pixel_id = get_pixel_id;
    vtab.resize = resize;

    frame::ClassSpec c{};
    c.type = &surface_type;
    c.dotted = kScope.dotted;
    c.short_name = kClass;
    c.basicsize = sizeof(PickSurface);
    c.doc =
        "An off-screen render target for picking (a GL context must be current):\n"
        "a frame buffer with a colour attachment (0, RGBA8) and an id attachment\n"
        "(1, R32F), and a pixel buffer. Draw between begin() and end(); end()\n"
        "copies the ids, and get_pixel_id(x, y) answers from that copy.";
    c.tp_new = tp_new;
    // Installs the handling of the five object fields listed in fields.
    frame::FieldSet<fields>::install(&c);
    c.tp_repr = tp_repr;
    c.methods = methods;
    c.getset = getset;
    c.vtable = &vtab;
    return frame::register_class(module, c);
}

// The vtables of the two buffer classes and Texture2D are imported. TextureParameter2D is only
// constructed and type-checked, so its class alone is imported.
int import_classes(PyObject*) {
    frame_buffer_type = frame::import_class(frame_buffer::kModule, frame_buffer::kFrameBuffer,
                                            sizeof(FrameBuffer), frame_buffer::kHeader);
    if (!frame_buffer_type || !frame::import_vtable(frame_buffer_type)) return -1;
    pixel_buffer_type = frame::import_class(pixel_buffer::kModule, pixel_buffer::kClass,
                                            sizeof(PixelBuffer), pixel_buffer::kHeader);
    if (!pixel_buffer_type || !frame::import_vtable(pixel_buffer_type)) return -1;
    texture2d_type = frame::import_class(texture::kModule, texture::kTexture2D,
                                         sizeof(texture::Texture2D), texture::kHeader);
    if (!texture2d_type || !frame::import_vtable(texture2d_type)) return -1;
    parameter_type = frame::import_class(texture::kModule, texture::kTextureParameter2D,
                                         sizeof(texture::TextureParameter2D), texture::kHeader);
    return parameter_type ? 0 : -1;
}

// The presets: TextureParameter2D(min_filter, mag_filter, wrap_s, wrap_t).
int add_preset(PyObject* module, const char* name, uint32_t filter) {
    // In argument order: min_filter, mag_filter, wrap_s, wrap_t; both filters are set to the one
    // given.
    const unsigned long values[] = {filter, filter, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE};
    frame::Ref args[4];
    PyObject* argv[4];
    for (size_t i = 0; i < 4; ++i) {
        args[i] = frame::Ref::steal(PyLong_FromUnsignedLong(values[i]));
        if (!args[i]) return -1;
        argv[i] = args[i].get();
    }
    frame::Ref p = frame::Ref::steal(
        PyObject_Vectorcall(reinterpret_cast<PyObject*>(parameter_type), argv, 4, nullptr));
    if (!p) return -1;
    // PyModule_AddObjectRef takes its own reference, and p's reference is dropped on return.
    return PyModule_AddObjectRef(module, name, p.get());
}

int body(PyObject* module) {
    // Both presets must exist before a PickSurface is constructed, since tp_new looks them up in
    // the module dict.
    if (add_preset(module, "LINEAR_CLAMP_TO_EDGE", GL_LINEAR) < 0) return -1;
    return add_preset(module, "NEAREST_CLAMP_TO_EDGE", GL_NEAREST);
}

PyModuleDef def = {PyModuleDef_HEAD_INIT, "pick_surface", nullptr, -1, nullptr,
                   nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vesk::pick_surface

PyMODINIT_FUNC PyInit_pick_surface() {
    using namespace vesk::pick_surface;
    frame::ModuleInit init{&def, kModule, kFile};
    // Three hooks: class registration, class imports, and body, which adds the presets.
    init.register_classes = register_classes;
    init.import_classes = import_classes;
    init.body = body;
    return frame::init_module(init);
}
