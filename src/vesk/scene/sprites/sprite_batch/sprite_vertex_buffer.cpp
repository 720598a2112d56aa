// SpriteVertexBuffer: the records of a SpriteBatch, one per sprite, in the
// uploaded layout.
#include "internal.hpp"

#include "frame/function.hpp"

namespace vesk::sprite_batch::detail {

// The type object that register_vertex_buffer fills in through frame::register_class; as_buffer
// assumes every instance has the SpriteVertexBuffer layout.
PyTypeObject buffer_type;

namespace {

using vertex_buffer::VertexBuffer;
using vertex_buffer::VertexBufferVtab;

constexpr const char* kFile = "vesk\\scene\\sprites\\sprite_batch\\sprite_vertex_buffer.cpp";

// Starts as a copy of the imported VertexBuffer table. register_vertex_buffer then overwrites
// buffer_data and get_stride_size, so calls made through the base table reach this file's
// versions.
SpriteVertexBufferVtab buffer_vtab;
PyTypeObject* vertex_buffer_type;  // the imported base

const frame::Scope kBufferScope{"vesk.scene.sprites.sprite_batch.SpriteVertexBuffer", kFile};
frame::Function f_buffer_new{kBufferScope, "__cinit__"};
frame::Function f_buffer_data{kBufferScope, "buffer_data", "self"};
frame::Function f_stride{kBufferScope, "get_stride_size", "self"};

}  // namespace

// glBufferData through GL_COPY_WRITE_BUFFER, whose binding is put back: no
// binding the context or a vertex array relies on changes.
int upload(SpriteVertexBuffer* self) {
    VertexBuffer* base = &self->base;
    // Fails with the error already set before any GL call, so no binding is changed when the
    // context cannot be used.
    if (!glsupport::usable_as(base->_owned, base->_gl_id, Py_TYPE(self)->tp_name)) return -1;
    GLint previous = 0;
    // The current binding is saved so that it can be put back after the upload.
    glGetIntegerv(GL_COPY_WRITE_BUFFER_BINDING, &previous);
    glBindBuffer(GL_COPY_WRITE_BUFFER, base->_gl_id);
    // With zero records the size is 0 and a null pointer is passed, which still gives the buffer
    // an empty store.
    const size_t bytes = frame::record_bytes(self->_vertices);
    // A new data store every frame: the driver need not wait for the last
    // frame's draw to finish reading the old one.
    glBufferData(GL_COPY_WRITE_BUFFER, (GLsizeiptr)bytes, bytes ? self->_vertices.begin : nullptr,
                 GL_STREAM_DRAW);
    // Puts back the saved binding, which may be 0.
    glBindBuffer(GL_COPY_WRITE_BUFFER, static_cast<GLuint>(previous));
    return 0;
}

namespace {

PyObject* buffer_data(SpriteVertexBuffer* self, int skip) {
    const frame::Function& f = f_buffer_data;
    frame::Ref r;
    // With skip 0, dispatch may produce the result itself, and then the upload below does not run.
    // The Python wrappers pass 1 to go straight to the C body.
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    if (upload(self) < 0) return f.fail(__LINE__);
    return frame::none();
}

PyObject* get_stride_size(SpriteVertexBuffer* self, int skip) {
    const frame::Function& f = f_stride;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    // The stride is the fixed record size and does not depend on how many sprites are held.
    return PyLong_FromLong((long)sizeof(SpriteVertex));
}

PyObject* py_buffer_data(PyObject* self, PyObject*) { return buffer_data(as_buffer(self), 1); }
PyObject* py_get_stride_size(PyObject* self, PyObject*) { return get_stride_size(as_buffer(self), 1); }

// len() counts sprites, not bytes.
Py_ssize_t buffer_length(PyObject* o) { return sprite_count(as_buffer(o)); }

int buffer_getbuffer(PyObject* o, Py_buffer* view, int flags) {
    // Exposes the records as a flat view of unsigned bytes (format "B", item size 1), so a
    // consumer sees sizeof(SpriteVertex) bytes per sprite.
    return frame::record_get_buffer(o, &as_buffer(o)->_vertices, view, flags, "B", 1);
}

void buffer_releasebuffer(PyObject* o, Py_buffer* view) {
    frame::record_release_buffer(&as_buffer(o)->_vertices, view);
}

// Only the length slot is set, so len() works but indexing is not offered.
PySequenceMethods buffer_sequence = {buffer_length, nullptr, nullptr, nullptr, nullptr,
                                     nullptr,       nullptr, nullptr, nullptr, nullptr};
PyBufferProcs buffer_procs = {buffer_getbuffer, buffer_releasebuffer};

PyObject* buffer_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    // The base allocates with t, so a subclass gets its own basicsize.
    PyObject* o = vertex_buffer_type->tp_new(t, args, kwds);
    if (!o) return f_buffer_new.fail(__LINE__);
    // Set after the base has installed its own table, so inherited code that calls through vtab
    // reaches this class's entries.
    as_buffer(o)->base.vtab = &buffer_vtab.base;
    return o;
}

void buffer_dealloc(PyObject* o) {
    // The records are freed first, because the base dealloc releases the object memory that holds
    // _vertices.
    frame::record_free(&as_buffer(o)->_vertices);
    vertex_buffer_type->tp_dealloc(o);
}

PyMethodDef buffer_methods[] = {
    {"buffer_data", py_buffer_data, METH_NOARGS, nullptr},
    {"get_stride_size", py_get_stride_size, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

int register_vertex_buffer(PyObject* module) {
    // The base class must be known when the class is registered.
    vertex_buffer_type = frame::import_class(vertex_buffer::kModule, vertex_buffer::kClass,
                                             sizeof(VertexBuffer), vertex_buffer::kHeader);
    if (!vertex_buffer_type) return -1;
    // Fails when the base exports no vtable; the copy below needs one.
    auto* base_vtab = static_cast<VertexBufferVtab*>(frame::import_vtable(vertex_buffer_type));
    if (!base_vtab) return -1;
    // The copy keeps every base entry, and the two assignments after it replace only the entries
    // this class overrides.
    buffer_vtab.base = *base_vtab;
    buffer_vtab.buffer_data = buffer_data;
    buffer_vtab.get_stride_size = get_stride_size;

    // Zero-initialised, so any slot not set below stays empty.
    frame::ClassSpec b{};
    b.type = &buffer_type;
    b.dotted = kBufferScope.dotted;
    b.short_name = kSpriteVertexBuffer;
    b.basicsize = sizeof(SpriteVertexBuffer);
    b.doc =
        "The records of a SpriteBatch: one 40-byte SpriteVertex per sprite (screen\n"
        "rectangle, texture rectangle, layer: floats; colour: 4 bytes). len() is\n"
        "the number of sprites; the buffer protocol gives the bytes in place.";
    b.base = vertex_buffer_type;
    b.tp_new = buffer_new;
    b.tp_dealloc = buffer_dealloc;
    b.methods = buffer_methods;
    b.as_sequence = &buffer_sequence;
    b.as_buffer = &buffer_procs;
    b.vtable = &buffer_vtab;
    return frame::register_class(module, b);
}

}  // namespace vesk::sprite_batch::detail
