// Read-back of one float per pixel through a pixel-pack buffer, mapped once
// per read-back.
#include "pixel_buffer.hpp"

#include "frame/function.hpp"
#include "vesk/opengl/buffers/frame_buffer.hpp"

#include <utility>

namespace vesk::pixel_buffer {
namespace {

constexpr const char* kFile = "vesk\\opengl\\buffers\\pixel_buffer.cpp";

PyTypeObject pixel_buffer_type;
PixelBufferVtab vtab;

const frame::Scope kScope{"vesk.opengl.buffers.pixel_buffer.PixelBuffer", kFile};
// Each Function below pairs a method name with its signature text. The same object serves the C
// entry's override dispatch, the Python wrapper's argument parsing and the failure entries, so
// both call paths report under one dotted name.
frame::Function f_new{kScope, "__cinit__", "int width, int height"};
frame::Function f_bind{kScope, "bind", "self"};
frame::Function f_unbind{kScope, "unbind", "self"};
frame::Function f_read_bytes{kScope, "read_bytes", "self", "bytes"};
frame::Function f_read_attachment{kScope, "read_attachment",
                                  "self, int index, int width, int height"};
frame::Function f_get_float{kScope, "get_float", "self, int x, int y", "float"};
frame::Function f_resize{kScope, "resize", "self, int width, int height"};

// An unchecked cast. It is applied only to a method's self or to the tp_alloc result of this type.
PixelBuffer* cast(PyObject* o) { return reinterpret_cast<PixelBuffer*>(o); }

// Errors name the object by its class's dotted name.
const char* what(const PixelBuffer* self) { return Py_TYPE(self)->tp_name; }

// A C-level call with skip 0 on an instance of a Python subclass that
// replaced the method: the override gets the integers as Python ints. False
// when there is none; true with *out set, or empty with the error set.
template <size_t... K>
bool dispatch_boxed(const frame::Function& f, PixelBuffer* self, frame::Ref* out,
                    const long (&values)[sizeof...(K)], std::index_sequence<K...>) {
    // Every value is boxed before any is checked. For read_attachment's (index, width, height)
    // three Python ints are made. If one PyLong_FromLong fails, its Ref is empty, the loop returns
    // true with *out left empty and the Python error set, and the Refs drop the boxes already
    // made.
    frame::Ref boxed[] = {frame::Ref::steal(PyLong_FromLong(values[K]))...};
    for (const frame::Ref& b : boxed)
        if (!b) return true;
    // The override receives the ints after self, in the C call's argument order.
    return f.dispatch(self, out, boxed[K].get()...);
}

template <class... I>
bool dispatch_ints(const frame::Function& f, PixelBuffer* self, frame::Ref* out, I... values) {
    // This is the fast path. When may_override rules out an override, no int is boxed, and false
    // sends the caller on to the C body.
    if (FRAME_LIKELY(!frame::Function::may_override(reinterpret_cast<PyObject*>(self))))
        return false;
    // The values are widened to long for PyLong_FromLong; int32 values fit unchanged.
    const long v[] = {static_cast<long>(values)...};
    return dispatch_boxed(f, self, out, v, std::index_sequence_for<I...>{});
}

size_t area_bytes(int32_t width, int32_t height) {
    // The product is taken in size_t, so the largest size check_size allows cannot overflow int.
    // With a limit of 16384, a 16384 x 16384 buffer is 1,073,741,824 bytes.
    return (size_t)width * (size_t)height * sizeof(float);
}

// ------------------------------------------------------------------ GL helpers

// The pack-buffer binding and the pixel-store state a read depends on, saved
// so the read can set its own and put the caller's back.
struct PackState {
    // There is one GLint per value, matching glGetIntegerv. apply never writes buffer back:
    // read_attachment rebinds it itself at the end.
    GLint buffer, alignment, row_length, skip_pixels, skip_rows, swap_bytes;

    static PackState save() {
        PackState s;
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &s.buffer);
        glGetIntegerv(GL_PACK_ALIGNMENT, &s.alignment);
        glGetIntegerv(GL_PACK_ROW_LENGTH, &s.row_length);
        glGetIntegerv(GL_PACK_SKIP_PIXELS, &s.skip_pixels);
        glGetIntegerv(GL_PACK_SKIP_ROWS, &s.skip_rows);
        glGetIntegerv(GL_PACK_SWAP_BYTES, &s.swap_bytes);
        return s;
    }
    // Tightly packed native floats (rows of floats need no more than 4-byte
    // alignment).
    void set_tight() const { apply(PackState{buffer, 4, 0, 0, 0, GL_FALSE}, *this); }
    // restore swaps the two states that set_tight used, so only the fields set_tight changed are
    // written back. Both calls must use the same saved state.
    void restore() const { apply(*this, PackState{buffer, 4, 0, 0, 0, GL_FALSE}); }

private:
    // Sets the values of `to` that differ from `from`.
    static void apply(const PackState& to, const PackState& from) {
        // Equal values are skipped, so a caller that already packs tightly pays no glPixelStorei
        // call.
        if (to.alignment != from.alignment) glPixelStorei(GL_PACK_ALIGNMENT, to.alignment);
        if (to.row_length != from.row_length) glPixelStorei(GL_PACK_ROW_LENGTH, to.row_length);
        if (to.skip_pixels != from.skip_pixels) glPixelStorei(GL_PACK_SKIP_PIXELS, to.skip_pixels);
        if (to.skip_rows != from.skip_rows) glPixelStorei(GL_PACK_SKIP_ROWS, to.skip_rows);
        if (to.swap_bytes != from.swap_bytes) glPixelStorei(GL_PACK_SWAP_BYTES, to.swap_bytes);
    }
};

// With the buffer bound to GL_PIXEL_PACK_BUFFER: end the mapping, if any.
void unmap_bound(PixelBuffer* self) {
    // Nothing happens when nothing is mapped, so callers may call this unconditionally before
    // rebinding or reallocating.
    if (!self->mapped) return;
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    // Clearing the pointer makes the next get_float or read_bytes map the buffer again.
    self->mapped = nullptr;
}

// Map the read area for reading; the pack binding is restored. Waits for the
// read to finish (the only wait of a read-back).
bool map_read_area(PixelBuffer* self) {
    GLint previous = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previous);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, self->gl_id);
    // Only the read area is mapped, read_width x read_height floats, not the whole capacity: a 64
    // x 32 read-back in a 1920 x 1080 buffer maps 8192 bytes. The area is never empty here,
    // because read_bytes returns early on zero bytes and get_float's bounds check fails whenever a
    // read size is 0.
    void* p = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0,
                               (GLsizeiptr)area_bytes(self->read_width, self->read_height),
                               GL_MAP_READ_BIT);
    // The caller's binding is put back before the result is tested, so a failed map also leaves it
    // as found.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, (GLuint)previous);
    if (!p) {
        PyErr_Format(PyExc_RuntimeError, "the PixelBuffer could not be mapped (GL error 0x%x)",
                     (unsigned)glGetError());
        return false;
    }
    // The pointer stays valid until unmap_bound or tp_dealloc, and every later get_float loads
    // through it.
    self->mapped = static_cast<const float*>(p);
    return true;
}

// Sizes from 0 up to what a texture (so a colour attachment) can have.
bool check_size(int32_t width, int32_t height) {
    GLint max_size = 0;
    // The limit is queried on each call, so it is that of the current context.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    // Zero is accepted on either side. The store is then zero bytes, and every get_float raises
    // IndexError.
    if (width >= 0 && height >= 0 && width <= max_size && height <= max_size) return true;
    PyErr_Format(PyExc_ValueError, "PixelBuffer size must lie in 0 .. %d, got %d x %d",
                 (int)max_size, (int)width, (int)height);
    return false;
}

// New storage of width x height floats; the last read-back is discarded.
void allocate(PixelBuffer* self, int32_t width, int32_t height) {
    GLint previous = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previous);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, self->gl_id);
    // Unmapping happens before glBufferData replaces the store, so mapped never points into
    // storage that was replaced.
    unmap_bound(self);
    glBufferData(GL_PIXEL_PACK_BUFFER, (GLsizeiptr)area_bytes(width, height), nullptr,
                 GL_STREAM_READ);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, (GLuint)previous);
    self->width = width;
    self->height = height;
    // The new store holds no read-back. Until the next read_attachment, get_float raises
    // IndexError and read_bytes returns empty bytes.
    self->read_width = 0;
    self->read_height = 0;
}

// The bound read frame buffer must be one of ours (not the default one),
// complete, with a colour attachment at `index`.
bool check_read_source(int32_t index) {
    GLint framebuffer = 0, max_attachments = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &framebuffer);
    // Binding 0 is the default frame buffer, whose buffers are not numbered colour attachments.
    if (framebuffer == 0) {
        PyErr_SetString(PyExc_RuntimeError,
                        "read_attachment needs a frame buffer bound for reading; "
                        "the default frame buffer is bound");
        return false;
    }
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &max_attachments);
    GLint type = GL_NONE;
    // The attachment is queried only for an index below GL_MAX_COLOR_ATTACHMENTS. Any other index,
    // negative ones included, leaves type at GL_NONE and gets the same ValueError as a missing
    // attachment.
    if (index >= 0 && index < max_attachments)
        glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + index,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    if (type == GL_NONE) {
        PyErr_Format(PyExc_ValueError, "the bound frame buffer has no colour attachment %d",
                     (int)index);
        return false;
    }
    // Completeness is tested last, so a missing attachment is reported as such and not as an
    // incomplete frame buffer.
    const GLenum status = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        const char* name = frame_buffer::status_name(status);
        // status_name can return null; the status is then reported in hex.
        if (name) {
            PyErr_Format(PyExc_RuntimeError, "the frame buffer bound for reading is incomplete: %s",
                         name);
        } else {
            PyErr_Format(PyExc_RuntimeError,
                         "the frame buffer bound for reading is incomplete (status 0x%x)",
                         (unsigned)status);
        }
        return false;
    }
    return true;
}

// ------------------------------------------------------------------ methods

PyObject* bind(PixelBuffer* self, int skip) {
    const frame::Function& f = f_bind;
    frame::Ref r;
    // With skip 0, an override on a Python subclass answers instead of the body below, and
    // f.result passes on its value or its error.
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    // The name must belong to the current context before it is bound.
    if (!glsupport::usable(self->_owned, what(self))) return f.fail(__LINE__);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, self->gl_id);
    // The host's pack operations need the buffer unmapped; entry 4 maps again.
    unmap_bound(self);
    return frame::none();
}

PyObject* unbind(PixelBuffer* self, int skip) {
    const frame::Function& f = f_unbind;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    // Only a current context is needed, since binding 0 touches no name of this object.
    if (!glsupport::require_context()) return f.fail(__LINE__);
    // This leaves pack binding 0, whatever was bound before; the other entries restore the
    // caller's binding.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    return frame::none();
}

PyObject* read_bytes(PixelBuffer* self, int skip) {
    const frame::Function& f = f_read_bytes;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    if (!glsupport::usable(self->_owned, what(self))) return f.fail(__LINE__);
    // The size covers only the read area, not the capacity; rows lie read_width floats apart.
    size_t bytes = area_bytes(self->read_width, self->read_height);
    if (bytes == 0) return PyBytes_FromStringAndSize(nullptr, 0);
    // The buffer is mapped once per read-back; a second call reuses the mapping.
    if (!self->mapped && !map_read_area(self)) return f.fail(__LINE__);
    // The mapped bytes are copied, so the bytes object outlives the mapping.
    PyObject* out = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(self->mapped),
                                              (Py_ssize_t)bytes);
    return out ? out : f.fail(__LINE__);
}

PyObject* read_attachment(PixelBuffer* self, int32_t index, int32_t width, int32_t height,
                          int skip) {
    const frame::Function& f = f_read_attachment;
    frame::Ref r;
    if (!skip && dispatch_ints(f, self, &r, index, width, height))
        return f.result(std::move(r), __LINE__);
    if (!glsupport::usable(self->_owned, what(self))) return f.fail(__LINE__);
    // The request is checked against the capacity's area, not its shape. With a 100 x 100
    // capacity, a 200 x 50 read passes (10,000 floats), because the read is packed tightly at
    // width floats a row. The products are taken in int64, so 65536 x 65536 cannot wrap.
    if (width < 0 || height < 0 ||
        (int64_t)width * height > (int64_t)self->width * self->height) {
        PyErr_Format(PyExc_ValueError,
                     "cannot read %d x %d pixels into a PixelBuffer of %d x %d", (int)width,
                     (int)height, (int)self->width, (int)self->height);
        return f.fail(__LINE__);
    }
    // Every check runs before any GL state is saved or changed, so a failure leaves both GL and
    // the recorded read area untouched.
    if (!check_read_source(index)) return f.fail(__LINE__);

    // The state is saved before this buffer is bound, so pack.buffer holds the caller's binding
    // that is put back at the end.
    const PackState pack = PackState::save();
    glBindBuffer(GL_PIXEL_PACK_BUFFER, self->gl_id);
    // Any mapping of the previous read-back ends before the buffer becomes the target of
    // glReadPixels. The next get_float then maps the new area.
    unmap_bound(self);
    // A read of zero area issues no GL read but still records 0 x 0 below.
    if (width > 0 && height > 0) {
        GLint read_buffer = GL_NONE;
        // The caller's read buffer is saved so that it can be put back after glReadBuffer switches
        // to the attachment.
        glGetIntegerv(GL_READ_BUFFER, &read_buffer);
        pack.set_tight();
        glReadBuffer(GL_COLOR_ATTACHMENT0 + index);
        // With a pack buffer bound, the last argument is byte offset 0 into it. The copy runs on
        // the GPU, and nothing waits for it until the buffer is mapped.
        glReadPixels(0, 0, width, height, GL_RED, GL_FLOAT, nullptr);
        glReadBuffer((GLenum)read_buffer);
        pack.restore();
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, (GLuint)pack.buffer);
    // The sizes are recorded after the read; get_float and read_bytes index by them.
    self->read_width = width;
    self->read_height = height;
    return frame::none();
}

PyObject* get_float(PixelBuffer* self, int32_t x, int32_t y, int skip) {
    const frame::Function& f = f_get_float;
    frame::Ref r;
    if (!skip && dispatch_ints(f, self, &r, x, y)) return f.result(std::move(r), __LINE__);
    // Also guards the mapping: it is gone with the context that made it.
    if (!glsupport::usable(self->_owned, what(self))) return f.fail(__LINE__);
    // The unsigned casts fold the negative case into the same comparison: x = -1 becomes
    // 4294967295, which is never below read_width. With a 0 x 0 read area every pixel fails here.
    if (FRAME_UNLIKELY((uint32_t)x >= (uint32_t)self->read_width ||
                       (uint32_t)y >= (uint32_t)self->read_height)) {
        PyErr_Format(PyExc_IndexError, "pixel (%d, %d) lies outside the last read-back (%d x %d)",
                     (int)x, (int)y, (int)self->read_width, (int)self->read_height);
        return f.fail(__LINE__);
    }
    // The first call after a read-back maps the buffer and waits for the GPU copy; later calls
    // reuse the mapping.
    if (FRAME_UNLIKELY(!self->mapped) && !map_read_area(self)) return f.fail(__LINE__);
    // The data is row-major with read_width as the stride: in a read-back 100 pixels wide, pixel
    // (3, 2) is float 2 * 100 + 3 = 203.
    PyObject* out = PyFloat_FromDouble(self->mapped[(size_t)y * (size_t)self->read_width + x]);
    return out ? out : f.fail(__LINE__);
}

PyObject* resize(PixelBuffer* self, int32_t width, int32_t height, int skip) {
    const frame::Function& f = f_resize;
    frame::Ref r;
    if (!skip && dispatch_ints(f, self, &r, width, height)) return f.result(std::move(r), __LINE__);
    if (!glsupport::usable(self->_owned, what(self))) return f.fail(__LINE__);
    // The size is checked before allocate, so a rejected size changes nothing.
    if (!check_size(width, height)) return f.fail(__LINE__);
    allocate(self, width, height);
    return frame::none();
}

// ------------------------------------------------------------------ Python entry points

PyObject* py_bind(PyObject* self, PyObject*) { return bind(cast(self), 1); }
// The Python wrappers pass skip 1 because the call already came from Python. The C body runs
// directly, and this is also where an override's super() call lands.
PyObject* py_unbind(PyObject* self, PyObject*) { return unbind(cast(self), 1); }
PyObject* py_read_bytes(PyObject* self, PyObject*) { return read_bytes(cast(self), 1); }

PyObject* py_read_attachment(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
    const frame::Function& f = f_read_attachment;
    int32_t index, width, height;
    // parse_vector converts the three arguments to int32; on failure, f.fail adds this method's
    // traceback entry to its error.
    if (!frame::parse_vector(f, args, nargs, kwnames, &index, &width, &height))
        return f.fail(__LINE__);
    return read_attachment(cast(self), index, width, height, 1);
}

PyObject* py_get_float(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) {
    const frame::Function& f = f_get_float;
    int32_t x, y;
    if (!frame::parse_vector(f, args, nargs, kwnames, &x, &y)) return f.fail(__LINE__);
    return get_float(cast(self), x, y, 1);
}

PyObject* py_resize(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const frame::Function& f = f_resize;
    int32_t width, height;
    if (!frame::parse_vector(f, args, nargs, kwnames, &width, &height)) return f.fail(__LINE__);
    return resize(cast(self), width, height, 1);
}

// ------------------------------------------------------------------ allocation

PyObject* tp_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_new;
    int32_t width, height;
    if (!frame::parse(f, args, kwds, &width, &height)) return f.fail(__LINE__);
    // The context is checked before the size, because check_size queries GL.
    if (!glsupport::require_context()) return f.fail(__LINE__);
    if (!check_size(width, height)) return f.fail(__LINE__);
    // The object is allocated only after validation, so a rejected size creates neither an object
    // nor a GL name.
    frame::Ref o = frame::Ref::steal(t->tp_alloc(t, 0));
    if (!o) return f.fail(__LINE__);
    PixelBuffer* self = cast(o.get());
    self->vtab = &vtab;
    GLuint id = 0;
    // The name is generated only once the object exists, so a failed tp_alloc leaves no GL name
    // behind.
    glGenBuffers(1, &id);
    self->gl_id = id;
    // This records the name with the current context. usable() in each entry but unbind compares
    // against it, and release in tp_dealloc frees it.
    glsupport::own(&self->_owned, glsupport::NameKind::buffer, id);
    // allocate also sets the capacity fields and the empty 0 x 0 read area.
    allocate(self, width, height);
    return o.release();
}

// Deleting the name also ends a mapping.
void tp_dealloc(PyObject* o) {
    PixelBuffer* self = cast(o);
    // The pointer is cleared before release, so no pointer into the store remains and no unmap
    // call is made here.
    self->mapped = nullptr;
    glsupport::release(&self->_owned);
    Py_TYPE(o)->tp_free(o);
}

PyObject* tp_repr(PyObject* o) {
    PixelBuffer* self = cast(o);
    return PyUnicode_FromFormat("<%s gl_id=%u %dx%d read=%dx%d>", Py_TYPE(o)->tp_name,
                                (unsigned)self->gl_id, (int)self->width, (int)self->height,
                                (int)self->read_width, (int)self->read_height);
}

PyObject* get_gl_id(PyObject* o, void*) { return PyLong_FromUnsignedLong(cast(o)->gl_id); }
PyObject* get_width(PyObject* o, void*) { return PyLong_FromLong(cast(o)->width); }
PyObject* get_height(PyObject* o, void*) { return PyLong_FromLong(cast(o)->height); }
PyObject* get_read_width(PyObject* o, void*) { return PyLong_FromLong(cast(o)->read_width); }
PyObject* get_read_height(PyObject* o, void*) { return PyLong_FromLong(cast(o)->read_height); }

// read_attachment, get_float and resize take fastcall arguments with keywords, which parse_vector
// reads. The cast through void (*)() fits them into the PyCFunction slot.
PyMethodDef methods[] = {
    {"bind", py_bind, METH_NOARGS, nullptr},
    {"unbind", py_unbind, METH_NOARGS, nullptr},
    {"read_bytes", py_read_bytes, METH_NOARGS, nullptr},
    {"read_attachment", (PyCFunction)(void (*)())py_read_attachment,
     METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"get_float", (PyCFunction)(void (*)())py_get_float, METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"resize", (PyCFunction)(void (*)())py_resize, METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// No property has a setter, so the sizes change only through resize and read_attachment.
PyGetSetDef getset[] = {
    {"gl_id", get_gl_id, nullptr, "The GL buffer name, as an int.", nullptr},
    {"width", get_width, nullptr, "Capacity: pixels a row.", nullptr},
    {"height", get_height, nullptr, "Capacity: rows.", nullptr},
    {"read_width", get_read_width, nullptr,
     "Width of the last read-back; 0 when there is none.", nullptr},
    {"read_height", get_read_height, nullptr,
     "Height of the last read-back; 0 when there is none.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

int register_classes(PyObject* module) {
    // The table is filled before register_class, so the one published with the class already holds
    // all six entries.
    vtab.bind = bind;
    vtab.unbind = unbind;
    vtab.read_bytes = read_bytes;
    vtab.read_attachment = read_attachment;
    vtab.get_float = get_float;
    vtab.resize = resize;

    frame::ClassSpec c{};
    c.type = &pixel_buffer_type;
    c.dotted = kScope.dotted;
    c.short_name = kClass;
    // basicsize is the whole struct, whose size other modules check at import.
    c.basicsize = sizeof(PixelBuffer);
    c.doc =
        "A GL_PIXEL_PACK_BUFFER holding width x height 32-bit floats (a GL context\n"
        "must be current). read_attachment() copies the red channel of a colour\n"
        "attachment of the bound read frame buffer into it; get_float(x, y) then\n"
        "answers one pixel of that read-back (origin at the bottom left), mapping\n"
        "the buffer once per read-back.";
    c.tp_new = tp_new;
    c.tp_dealloc = tp_dealloc;
    c.tp_repr = tp_repr;
    c.methods = methods;
    c.getset = getset;
    c.vtable = &vtab;
    return frame::register_class(module, c);
}

// m_size -1 means the module's state is kept in the file-level globals above.
PyModuleDef def = {PyModuleDef_HEAD_INIT, "pixel_buffer", nullptr, -1, nullptr,
                   nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vesk::pixel_buffer

PyMODINIT_FUNC PyInit_pixel_buffer() {
    using namespace vesk::pixel_buffer;
    frame::ModuleInit init{&def, kModule, kFile};
    init.register_classes = register_classes;
    return frame::init_module(init);
}
