// Vertex buffers with fixed record types, stored in their uploaded layout.
#include "vertex_types.hpp"

#include "frame/function.hpp"
#include "linvec/vector3f.hpp"
#include "records_view.hpp"

namespace vesk::vertex_types {
namespace {

using vertex_buffer::VertexBuffer;
using vertex_buffer::VertexBufferVtab;

// Source path passed to the scope below and to the module init, so errors raised here can name
// this file.
constexpr const char* kFile = "vesk\\opengl\\buffers\\vertex_types.cpp";

// Static storage for the class object; frame::register_class fills it from the ClassSpec built in
// register_classes.
PyTypeObject pos_type;
// The base table's entries copied in first, then this class's three entries, so a
// VertexBuffer-typed caller and a PosVertexBuffer-typed caller can share one table.
PosVertexBufferVtab pos_vtab;
// Null until register_classes runs; pos_new and pos_dealloc chain through it, so no instance can
// exist before registration.
PyTypeObject* vertex_buffer_type;  // the imported base

// Each Function pairs a Python-visible name (with its signature) with this class's scope; dispatch
// looks the name up on the instance's type to find a Python override.
const frame::Scope kPos{"vesk.opengl.buffers.vertex_types.PosVertexBuffer", kFile};
frame::Function f_new{kPos, "__cinit__"};
frame::Function f_buffer_data{kPos, "buffer_data", "self"};
frame::Function f_add{kPos, "add", "self, Vector3f position"};
frame::Function f_get_stride_size{kPos, "get_stride_size", "self"};
frame::Function f_raw_get{kPos, "raw.__get__"};
frame::Function f_vertices_get{kPos, "vertices.__get__"};
frame::Function f_records_get{kPos, "records.__get__"};
frame::Function f_record_fields_get{kPos, "record_fields.__get__"};

// 12 / 4 = 3 floats per vertex, the row width of `records` and the shape of the `position` field.
constexpr Py_ssize_t kFloatsPerRecord = sizeof(PosVertex) / sizeof(float);

// Valid because PosVertexBuffer starts with VertexBuffer, whose layout starts with the object
// header.
PosVertexBuffer* cast(PyObject* o) { return reinterpret_cast<PosVertexBuffer*>(o); }

// ------------------------------------------------------------------ methods

PyObject* buffer_data(PosVertexBuffer* self, int skip) {
    const frame::Function& f = f_buffer_data;
    frame::Ref r;
    // A skip of 0 comes from C callers through the table; a Python subclass's buffer_data then
    // runs instead of this body.
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    VertexBuffer* base = &self->base;
    // Bind goes through the table, so an overriding bind can replace it; it returns a new
    // reference or nullptr with the error set.
    r = frame::Ref::steal(base->vtab->bind(base, 0));
    if (!r) return f.fail(__LINE__);
    // An overriding bind may succeed without checking the name.
    if (!glsupport::usable_as(base->_owned, base->_gl_id, Py_TYPE(self)->tp_name))
        return f.fail(__LINE__);
    // Count times 12: 100 vertices upload 1200 bytes.
    size_t bytes = frame::record_bytes(self->_vertices);
    // With no vertices the store is allocated empty from a null pointer, since an empty
    // RecordArray's begin is not read.
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)bytes, bytes ? self->_vertices.begin : nullptr,
                 GL_STATIC_DRAW);
    // Unbinding runs only after the upload succeeded; the same table lookup as bind applies.
    r = frame::Ref::steal(base->vtab->unbind(base, 0));
    if (!r) return f.fail(__LINE__);
    return frame::none();
}

PyObject* add(PosVertexBuffer* self, PyObject* position, int skip) {
    const frame::Function& f = f_add;
    frame::Ref r;
    // The override receives the original Vector3f argument unchanged.
    if (!skip && f.dispatch(self, &r, position)) return f.result(std::move(r), __LINE__);
    // Accepts only the imported Vector3f type or a subclass of it, so the reinterpret_cast below
    // sees its x, y and z fields.
    if (!frame::require_arg_type(position, linvec::vector3f::api.type, "position"))
        return f.fail(__LINE__);
    auto* v = reinterpret_cast<linvec::vector3f::Vector3f*>(position);
    // Components are copied in x, y, z order, the order `records` rows and the GL attribute read
    // them.
    PosVertex record{v->x, v->y, v->z};
    // A negative result already carries the exception: BufferError while any view is exported, or
    // failure at kMaxVertices records.
    if (frame::record_append(&self->_vertices, &record, sizeof record, kMaxVertices) < 0)
        return f.fail(__LINE__);
    return frame::none();
}

PyObject* get_stride_size(PosVertexBuffer* self, int skip) {
    const frame::Function& f = f_get_stride_size;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r)) return f.result(std::move(r), __LINE__);
    // Always 12 from this body; only an override can return anything else.
    return PyLong_FromLong((long)sizeof(PosVertex));
}

// Python already found this method on the type, so skip is 1; a subclass calling it through
// super() runs this body instead of looping back into its own override.
PyObject* py_buffer_data(PyObject* self, PyObject*) { return buffer_data(cast(self), 1); }
PyObject* py_get_stride_size(PyObject* self, PyObject*) { return get_stride_size(cast(self), 1); }

PyObject* py_add(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    PyObject* position;
    // Exactly one positional argument; nullptr for the keyword names because the entry is plain
    // METH_FASTCALL.
    if (!frame::parse_vector(f_add, args, nargs, nullptr, &position)) return f_add.fail(__LINE__);
    return add(cast(self), position, 1);
}

// ------------------------------------------------------------------ protocols

Py_ssize_t sq_length(PyObject* o) { return vertex_count(cast(o)); }

int bf_getbuffer(PyObject* o, Py_buffer* view, int flags) {
    // Exports the records in place as 4-byte "f" items; the RecordArray counts exports so add can
    // refuse to move them.
    return frame::record_get_buffer(o, &cast(o)->_vertices, view, flags, "f", sizeof(float));
}

void bf_releasebuffer(PyObject* o, Py_buffer* view) {
    // Must pair with every successful getbuffer, or add keeps raising BufferError.
    frame::record_release_buffer(&cast(o)->_vertices, view);
}

// Only the length slot is set, so len() gives the vertex count but the sequence protocol offers no
// indexing.
PySequenceMethods as_sequence = {sq_length, nullptr, nullptr, nullptr, nullptr,
                                 nullptr,   nullptr, nullptr, nullptr, nullptr};
PyBufferProcs as_buffer = {bf_getbuffer, bf_releasebuffer};

// ------------------------------------------------------------------ properties

PyObject* get_raw(PyObject* o, void*) {
    // A 1-D float view over the same bytes the buffer protocol exports; an empty array raises
    // ValueError with this message.
    PyObject* v = frame::record_memoryview(o, cast(o)->_vertices, "the buffer holds no vertices");
    return v ? v : f_raw_get.fail(__LINE__);
}

PyObject* get_records(PyObject* o, void*) {
    // Rows of kFloatsPerRecord floats: 5 vertices give shape (5, 3).
    PyObject* v = records_view::view(o, cast(o)->_vertices, "f", sizeof(float), kFloatsPerRecord);
    return v ? v : f_records_get.fail(__LINE__);
}

// Independent of the instance; a new one-element list is built on each access.
PyObject* get_record_fields(PyObject*, void*) {
    frame::Ref field = frame::Ref::steal(records_view::float_field("position", kFloatsPerRecord));
    if (!field) return f_record_fields_get.fail(__LINE__);
    PyObject* list = PyList_New(1);
    if (!list) return f_record_fields_get.fail(__LINE__);
    // PyList_SET_ITEM steals the reference, so the Ref gives it up instead of releasing it too.
    PyList_SET_ITEM(list, 0, field.release());
    return list;
}

PyObject* get_vertices(PyObject* o, void*) {
    const frame::Function& f = f_vertices_get;
    PosVertexBuffer* self = cast(o);
    Py_ssize_t n = vertex_count(self);
    // Pre-sized to n; if a dict fails, the Ref frees the list, whose unfilled slots are still
    // null.
    frame::Ref list = frame::Ref::steal(PyList_New(n));
    if (!list) return f.fail(__LINE__);
    // Reads the records in their stored layout; with n of 0 the loop never touches begin.
    auto* records = reinterpret_cast<const PosVertex*>(self->_vertices.begin);
    for (Py_ssize_t i = 0; i < n; ++i) {
        // Each 32-bit float is widened to a double for a Python float.
        PyObject* item = Py_BuildValue("{sdsdsd}", "x", (double)records[i].x, "y",
                                       (double)records[i].y, "z", (double)records[i].z);
        if (!item) return f.fail(__LINE__);
        PyList_SET_ITEM(list.get(), i, item);
    }
    return list.release();
}

// ------------------------------------------------------------------ allocation

// VertexBuffer's allocation step first (it generates the GL name), then the
// own fields, which the base left zero-filled.
PyObject* pos_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_new;
    // The base allocates the full basicsize of t and so also zero-fills _vertices, which is then
    // already an empty array.
    PyObject* o = vertex_buffer_type->tp_new(t, args, kwds);
    if (!o) return f.fail(__LINE__);
    // Replaces the base table so table calls made through `base` reach this class's buffer_data,
    // add and get_stride_size.
    cast(o)->base.vtab = &pos_vtab.base;
    return o;
}

void pos_dealloc(PyObject* o) {
    // The records go first; the base dealloc frees the object memory that holds the RecordArray.
    frame::record_free(&cast(o)->_vertices);
    vertex_buffer_type->tp_dealloc(o);
}

// add is cast through void(*)() because its fastcall signature differs from PyCFunction.
PyMethodDef pos_methods[] = {
    {"buffer_data", py_buffer_data, METH_NOARGS, nullptr},
    {"add", (PyCFunction)(void (*)())py_add, METH_FASTCALL, nullptr},
    {"get_stride_size", py_get_stride_size, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Every property is read-only: none has a setter.
PyGetSetDef pos_getset[] = {
    {"raw", get_raw, nullptr,
     "A writable memory view of 32-bit floats over the records in place, three per\n"
     "vertex (ValueError when empty). While any view is alive add() raises BufferError.",
     nullptr},
    {"records", get_records, nullptr,
     "A writable memory view of the records in place, shape (len, 3), format 'f':\n"
     "row i is vertex i (x, y, z); numpy.asarray(vb.records) is a float32 (n, 3)\n"
     "array over the buffer. An empty buffer gives shape (0, 3). While any view\n"
     "is alive add() raises BufferError.",
     nullptr},
    {"record_fields", get_record_fields, nullptr,
     "The record as numpy fields, [('position', 'f4', (3,))]:\n"
     "numpy.frombuffer(vb.records, numpy.dtype(vb.record_fields)) names them.",
     nullptr},
    {"vertices", get_vertices, nullptr,
     "A new list with one {'x', 'y', 'z'} dict of floats per vertex, in order.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The base class must be known when the class is registered, so it is
// imported here rather than in the import step.
int register_classes(PyObject* module) {
    // The import checks the base's size against sizeof(VertexBuffer), so the embedded base layout
    // matches the other module.
    vertex_buffer_type = frame::import_class(vertex_buffer::kModule, vertex_buffer::kClass,
                                             sizeof(VertexBuffer), vertex_buffer::kHeader);
    if (!vertex_buffer_type) return -1;
    auto* base_vtab = static_cast<VertexBufferVtab*>(frame::import_vtable(vertex_buffer_type));
    if (!base_vtab) return -1;
    // Copies bind and unbind (entries 0 and 1) from the base, then appends this class's entries in
    // the header's order.
    pos_vtab.base = *base_vtab;
    pos_vtab.buffer_data = buffer_data;
    pos_vtab.add = add;
    pos_vtab.get_stride_size = get_stride_size;

    frame::ClassSpec class_spec{};
    class_spec.type = &pos_type;
    class_spec.dotted = kPos.dotted;
    class_spec.short_name = kPosVertexBuffer;
    // The extra size over the base is the RecordArray, freed in pos_dealloc.
    class_spec.basicsize = sizeof(PosVertexBuffer);
    class_spec.doc =
        "PosVertexBuffer()\n\n"
        "A vertex buffer of positions: three 32-bit floats (12 bytes) per vertex.\n"
        "len() is the number of vertices; numpy.asarray(vb.records) is a float32\n"
        "(len, 3) array over them.";
    class_spec.base = vertex_buffer_type;
    class_spec.tp_new = pos_new;
    class_spec.tp_dealloc = pos_dealloc;
    class_spec.methods = pos_methods;
    class_spec.getset = pos_getset;
    class_spec.as_sequence = &as_sequence;
    class_spec.as_buffer = &as_buffer;
    // Published with the class so other modules can read this table as a PosVertexBufferVtab.
    class_spec.vtable = &pos_vtab;
    return frame::register_class(module, class_spec);
}

// add's type check reads linvec::vector3f::api.type, which this import provides.
int import_classes(PyObject*) { return linvec::vector3f::import_api(); }

// An m_size of -1: the module keeps its state in the globals above, not in per-module state.
PyModuleDef def = {PyModuleDef_HEAD_INIT, "vertex_types", nullptr, -1, nullptr,
                   nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vesk::vertex_types

PyMODINIT_FUNC PyInit_vertex_types() {
    using namespace vesk::vertex_types;
    frame::ModuleInit init{&def, kModule, kFile};
    init.register_classes = register_classes;
    init.import_classes = import_classes;
    // init_module drives the steps set above; either step returning -1 fails the import.
    return frame::init_module(init);
}
