// The mesh modules' imports, registration and construction steps.
#include "vesk/scene/geometry/mesh_common.hpp"

#include <cstring>

namespace vesk::mesh_common {

namespace ab = attrib_binding;
namespace ib = index_buffer;

namespace {

// Component type given to every vertex attribute that upload_and_bind creates, so all attributes
// are read as floats.
constexpr unsigned kGlFloat = 5126;

// Reads a T stored `offset` bytes into the object, where the offset arrives as the void* closure
// of a getset entry; memcpy makes the read independent of the field's alignment.
template <class T>
T field_value(PyObject* o, void* offset) {
    T v;
    std::memcpy(&v, reinterpret_cast<const char*>(o) + reinterpret_cast<size_t>(offset), sizeof v);
    return v;
}

}  // namespace

// Filled by import_classes; has_buffers, make_buffers and upload_and_bind read these class
// pointers, so the import must succeed before any mesh is built.
Imported imported;

// Imports linvec first, then each class in table order together with its vtable, stopping at the
// first failure with -1; classes imported before that failure stay set in `imported`.
int import_classes(PyObject*) {
    if (ds_vertex_buffer::import_linvec() < 0) return -1;
    struct Want {
        const char* module;
        const char* name;
        size_t size;
        const char* header;
        PyTypeObject** out;
    } const want[] = {
        {ib::kModule, ib::kIntIndexBuffer, sizeof(ib::IntIndexBuffer), ib::kHeader, &imported.int_index_buffer},
        {ab::kModule, ab::kVertexDescription, sizeof(ab::VertexDescription), ab::kHeader,
         &imported.vertex_description},
        {ab::kModule, ab::kVertexAttribute, sizeof(ab::VertexAttribute), ab::kHeader, &imported.vertex_attribute},
        {ab::kModule, ab::kAttribBinding, sizeof(ab::AttribBinding), ab::kHeader, &imported.attrib_binding},
    };
    for (const Want& w : want) {
        *w.out = frame::import_class(w.module, w.name, static_cast<Py_ssize_t>(w.size), w.header);
        // A class that is found but whose vtable cannot be imported also fails the whole import.
        if (!*w.out || !frame::import_vtable(*w.out)) return -1;
    }
    return 0;
}

// Hands the module's own register_classes and this file's import_classes to frame's module setup,
// so every mesh module shares the same imports.
PyObject* init_module(PyModuleDef* def, const char* dotted, const char* file, int (*register_classes)(PyObject*)) {
    frame::ModuleInit init{def, dotted, file};
    init.register_classes = register_classes;
    init.import_classes = import_classes;
    return frame::init_module(init);
}

// ---------------------------------------------------------------- the mesh object

int register_mesh(PyObject* module, const MeshSpec& mesh) {
    frame::ClassSpec class_spec{};
    class_spec.type = mesh.type;
    class_spec.dotted = mesh.dotted;
    class_spec.short_name = mesh.short_name;
    class_spec.basicsize = mesh.basicsize;
    class_spec.doc = mesh.doc;
    class_spec.tp_new = mesh.tp_new;
    // Adds the fields every mesh shares through MeshHead; the mesh's own methods, getset table and
    // vtable are set after them.
    MeshFields::install(&class_spec);
    class_spec.methods = mesh.methods;
    class_spec.getset = mesh.getset;
    class_spec.vtable = mesh.vtable;
    return frame::register_class(module, class_spec);
}

// The three getters back read-only getset entries whose closure is a byte offset, as built by
// frame::at(offsetof(...)); each returns a new Python number, or null if that allocation fails.
PyObject* get_double(PyObject* o, void* offset) { return PyFloat_FromDouble(field_value<double>(o, offset)); }
PyObject* get_int32(PyObject* o, void* offset) { return PyLong_FromLong(field_value<int32_t>(o, offset)); }
PyObject* get_uint32(PyObject* o, void* offset) {
    return PyLong_FromUnsignedLong(field_value<uint32_t>(o, offset));
}

// ---------------------------------------------------------------- construction

bool has_buffers(const MeshHead* self, PyTypeObject* vertex_buffer_type) {
    // Both fields must hold the expected types or subclasses of them; a field that is None or
    // holds another object raises RuntimeError instead.
    if (PyObject_TypeCheck(self->vertex_buffer, vertex_buffer_type) &&
        PyObject_TypeCheck(self->indexbuffer, imported.int_index_buffer))
        return true;
    PyErr_SetString(PyExc_RuntimeError, "the mesh has no vertex or index buffer");
    return false;
}

// The index buffer is made and stored first, so if the vertex buffer fails, self->indexbuffer
// stays set; the caller's Refs own a reference to each new buffer.
int make_buffers(MeshHead* self, PyTypeObject* vertex_buffer_type, frame::Ref* vb, frame::Ref* ib) {
    *ib = frame::Ref::steal(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(imported.int_index_buffer)));
    if (!*ib) return -1;
    frame::set_field(&self->indexbuffer, ib->get());
    *vb = frame::Ref::steal(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(vertex_buffer_type)));
    if (!*vb) return -1;
    frame::set_field(&self->vertex_buffer, vb->get());
    return 0;
}

int reserve_more(const ds_vertex_buffer::BufferClass& vertices, ds_vertex_buffer::Object* vb,
                 index_buffer::IndexBuffer* ib, int64_t nverts, int64_t nindices) {
    // Both reservations are relative to what is already stored: a buffer holding 100 vertices
    // asked for 50 more reserves 150, and the index storage grows by nindices 4-byte records.
    if (vertices.reserve(vb, vertices.count(vb) + nverts) < 0) return -1;
    return ds_vertex_buffer::reserve_records(&ib->_indices, sizeof(uint32_t), index_buffer::index_count(ib) + nindices);
}

// Uploads the vertex data and then the index data, makes a VertexDescription and stores it on the
// mesh, adds one float attribute per entry, and stores the AttribBinding of description and index
// buffer last; any failure returns -1 with the fields set so far left in place.
int upload_and_bind(MeshHead* self, PyObject* vb, PyObject* ib, const Attribute* attrs, size_t nattrs) {
    auto* vbo = ds_vertex_buffer::cast(vb);
    auto* vtab = reinterpret_cast<ds_vertex_buffer::UploadVtab*>(vbo->base.vtab);
    frame::Ref r = frame::Ref::steal(vtab->buffer_data(vbo, 0));
    if (!r) return -1;
    auto* ibo = reinterpret_cast<index_buffer::IndexBuffer*>(ib);
    r = frame::Ref::steal(ibo->vtab->buffer_data(ibo, 0));
    if (!r) return -1;

    frame::Ref desc = frame::Ref::steal(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(imported.vertex_description)));
    if (!desc) return -1;
    frame::set_field(&self->description, desc.get());
    auto* d = reinterpret_cast<attrib_binding::VertexDescription*>(desc.get());
    // One type object is shared by all attributes of the loop.
    frame::Ref type = frame::Ref::steal(PyLong_FromLong(kGlFloat));
    if (!type) return -1;
    for (size_t k = 0; k < nattrs; ++k) {
        const Attribute& a = attrs[k];
        frame::Ref loc = frame::Ref::steal(PyLong_FromLong(a.location));
        frame::Ref count = frame::Ref::steal(PyLong_FromLong(a.count));
        frame::Ref off = frame::Ref::steal(PyLong_FromLong(a.offset));
        if (!loc || !count || !off) return -1;
        // For the dome's entry {2, 3, 24} this makes attribute location 2, three components,
        // starting 24 bytes into each vertex record.
        frame::Ref attr = frame::Ref::steal(
            call_type(imported.vertex_attribute, vb, loc.get(), count.get(), type.get(), Py_False, off.get()));
        if (!attr) return -1;
        r = frame::Ref::steal(d->vtab->add(d, attr.get(), 0));
        if (!r) return -1;
    }

    frame::Ref binding = frame::Ref::steal(call_type(imported.attrib_binding, desc.get(), ib));
    if (!binding) return -1;
    frame::set_field(&self->binding, binding.get());
    return 0;
}

bool maybe_overridden(PyObject* self, const frame::Function& f, PyCFunction) {
    // A failed lookup counts as overridden: the per-call path then reports it.
    int r = f.overridden(self);
    // Clearing the error leaves the caller only a boolean and no pending exception.
    if (r < 0) PyErr_Clear();
    return r != 0;
}

}  // namespace vesk::mesh_common
