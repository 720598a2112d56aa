// The common shape of the double-single vertex buffers (ConeVertexBuffer,
// CappedSphereVertexBuffer, FrustumVertexBuffer): a VertexBuffer subclass
// that keeps its records, in exactly the uploaded layout, in one contiguous
// frame::RecordArray and uploads them with one glBufferData call.
//
// The code lives in the area's support library (_support/ds_vertex_buffer.cpp,
// linked into each mesh module, so every module has its own copy and its own
// class objects). A module describes its class once in a BufferClass and
// instantiates the entry points for it with BufferEntries<Record, its class>:
//
//     ds_vertex_buffer::BufferClass cone{{
//         "vesk.scene.geometry.sensor_sector_mesh.ConeVertexBuffer", "ConeVertexBuffer", doc,
//         kConeVertexFields, 1, sizeof(ConeVertex), kMaxRecords, ds_vertex_buffer::Adds::position}};
//     using ConeEntries = ds_vertex_buffer::BufferEntries<ConeVertex, cone>;
//     ...  ConeEntries::register_class(module, &cone_vtab)   (register_classes step)
//
// Instance layout (the module's .hpp publishes it under its class name):
//
//     struct Object {
//         vesk::vertex_buffer::VertexBuffer base;    // head, vtab, _gl_id, _owned
//         frame::RecordArray _vertices;              // the records, in order
//     };
//
// Method tables (entries 0 and 1 are VertexBuffer's bind/unbind, copied):
//
//     PositionVtab        2 buffer_data, 3 add(PyObject* position),
//                         4 get_stride_size                     (cone, frustum)
//     RecordVtab<Record>  2 buffer_data, 3 add(Record) (table only),
//                         4 get_stride_size, 5 get_last_index   (dome)
//
// What the class offers (names as Python sees them):
//     buffer_data()      the name's context checked; bind (entry 0, skip 0);
//                        glBufferData(GL_ARRAY_BUFFER, count * record size,
//                        records or null, GL_STATIC_DRAW); unbind (entry 1, skip 0)
//     add(position)      Adds::position only: to_double_single3(position)
//                        becomes the record's leading `_position`
//     get_stride_size()  the record size
//     get_last_index()   Adds::record only: count - 1 (-1 when empty)
//     vertices           list of dicts, one per record, by the field description
//     raw                writable memoryview of 32-bit floats over the records
//                        in place; ValueError when empty. While any view is
//                        alive the array refuses to grow or be replaced
//                        (BufferError), so a view never points at freed storage
//     records            the same records shaped (count, floats per record),
//                        format "f" (numpy.asarray gives a float32 array, row
//                        i = record i); shape (0, floats) when empty. Its
//                        docstring lists the columns (vesk/opengl/buffers/
//                        records_view.hpp)
//     record_fields      the record as numpy fields, one per float vector of
//                        the description, named by its path without the
//                        leading underscore: [("position_hi", "f4", (3,)),
//                        ("position_lo", "f4", (3,)), ...]
//     _capacity          records the storage holds room for
//     pickling           state (_gl_id, _vertices), checksum 0xd66f295,
//                        unpickle_<Class> in the module
//
// C++-level storage for the meshes (no Python objects per record), all
// leaving the array unchanged on failure:
//     cls.count(obj), cls.records(obj)
//     cls.reserve(obj, n)    capacity of exactly n records unless already larger
//     cls.extend(obj, n)     n uninitialised records appended (capacity grown
//                            exactly); their address, or nullptr with
//                            BufferError/OverflowError/MemoryError
//     cls.append(obj, rec)   one record (grows by doubling); 0 / -1
//     reserve_records(array, record_size, n)   any RecordArray (index buffers too)
//
// linvec is bound once per module, in _support/vectors.cpp: its binding
// headers keep their function pointers per translation unit, so every other
// file of the area reaches Vector3 and to_double_single3 through the
// functions declared here.
//
// Traceback entries: every function of a class is declared once in its
// BufferClass, with the support file as its file, and the code that raises
// is in that file. The helpers below that return -1 / nullptr / false set
// the error and add no entry; their caller adds its own.
#pragma once

#include "frame/function.hpp"
#include "frame/record_array.hpp"
#include "linvec/ds_math.hpp"
#include "vesk/opengl/buffers/vertex_buffer.hpp"

#include <cstdint>

namespace vesk::ds_vertex_buffer {

// ---------------------------------------------------------------- linvec, bound per module

// Vector3 and ds_math's functions, imported in the module's import step
// (mesh_common::import_classes).
int import_linvec();
PyTypeObject* vector3_type();
// A new exact Vector3, or nullptr with the error set.
PyObject* make_vector3(double x, double y, double z);
// The split of a Vector3 (the caller has checked the class).
linvec::ds_math::double_single3 to_double_single3(PyObject* vector3);
// The class check of a Vector3 argument, refusing None as well: a vertex
// needs a real position. TypeError "Argument '<argname>' has incorrect type
// (expected linvec.vector3.Vector3, got <class>)".
bool require_vector3(PyObject* o, const char* argname);

// ---------------------------------------------------------------- record descriptions

// One named member of a record: a 32-bit float leaf (sub == nullptr) or a
// nested record described by `sub[0..nsub)`. Offsets are in bytes from the
// start of the enclosing record.
struct Field {
    const char* name;
    size_t offset;
    const Field* sub;
    int nsub;
};

inline constexpr Field kFloat2Fields[] = {
    {"x", 0, nullptr, 0},
    {"y", 4, nullptr, 0},
};
inline constexpr Field kFloat3Fields[] = {
    {"x", 0, nullptr, 0},
    {"y", 4, nullptr, 0},
    {"z", 8, nullptr, 0},
};
// linvec double_single3 = {hi: float3, lo: float3}
inline constexpr Field kDoubleSingle3Fields[] = {
    {"hi", 0, kFloat3Fields, 3},
    {"lo", 12, kFloat3Fields, 3},
};

// ---------------------------------------------------------------- layouts and tables

struct Object {
    vertex_buffer::VertexBuffer base;
    frame::RecordArray _vertices;
};

struct PositionVtab {
    vertex_buffer::VertexBufferVtab base;                             // 0, 1
    PyObject* (*buffer_data)(Object* self, int skip);                 // 2
    PyObject* (*add)(Object* self, PyObject* position, int skip);     // 3
    PyObject* (*get_stride_size)(Object* self, int skip);             // 4
};

template <class Record>
struct RecordVtab {
    vertex_buffer::VertexBufferVtab base;                             // 0, 1
    PyObject* (*buffer_data)(Object* self, int skip);                 // 2
    PyObject* (*add)(Object* self, Record vertex);                    // 3, table only
    PyObject* (*get_stride_size)(Object* self, int skip);             // 4
    // 5: the index of the last record; -1 when empty. Never raises: an
    // error (in a Python override) is reported as unraisable and -1 returned.
    int32_t (*get_last_index)(Object* self, int skip);
};

// The entries every table starts with (2: buffer_data at the same place).
struct UploadVtab {
    vertex_buffer::VertexBufferVtab base;
    PyObject* (*buffer_data)(Object* self, int skip);
};

inline Object* cast(PyObject* o) { return reinterpret_cast<Object*>(o); }

// ---------------------------------------------------------------- storage

// Grow `a` to hold exactly `n` records of `record_size` bytes unless it
// already holds room for them. Moving storage under an exported view would
// free memory the view reads, so any growth is refused while views exist
// (BufferError); MemoryError when the storage cannot be had.
int reserve_records(frame::RecordArray* a, size_t record_size, Py_ssize_t n);

// ---------------------------------------------------------------- one class

enum class Adds { position, record };

// What a module says about its class.
struct Description {
    const char* dotted;       // "vesk.scene.geometry.sensor_sector_mesh.ConeVertexBuffer"
    const char* short_name;   // "ConeVertexBuffer"
    const char* doc;          // the class docstring
    const Field* fields;      // the record, for `vertices` and pickling
    int nfields;
    size_t record_size;       // plain 32-bit floats only
    Py_ssize_t max_records;   // appending refuses beyond (OverflowError)
    Adds adds;
};

// The C entry points of one class, which only a template can give a fixed
// class (BufferEntries below): register_class puts them into the class's
// method table, Python methods, allocation and pickling state.
struct EntryPoints {
    newfunc tp_new;
    destructor tp_dealloc;
    PyCFunction py_buffer_data;
    PyCFunction py_add;              // Adds::position
    PyCFunction py_get_stride_size;
    PyCFunction py_get_last_index;   // Adds::record
    PyObject* (*state_vertices)(PyObject* self);
    int (*restore_vertices)(PyObject* self, PyObject* value);
};

class BufferClass {
public:
    explicit BufferClass(const Description& d) noexcept;
    BufferClass(const BufferClass&) = delete;
    BufferClass& operator=(const BufferClass&) = delete;

    const Description& description() const { return d_; }
    PyTypeObject* type() { return &type_; }

    // Records held and their address.
    Py_ssize_t count(const Object* self) const { return frame::record_count(self->_vertices, d_.record_size); }
    char* records(Object* self) const { return self->_vertices.begin; }
    int reserve(Object* self, Py_ssize_t n) const { return reserve_records(&self->_vertices, d_.record_size, n); }
    int append(Object* self, const void* record) const {
        return frame::record_append(&self->_vertices, record, d_.record_size, d_.max_records);
    }
    void* extend(Object* self, Py_ssize_t n) const;

    // The entries, for BufferEntries.
    PyObject* tp_new(PyTypeObject* t, PyObject* args, PyObject* kwds);
    void tp_dealloc(PyObject* o);
    PyObject* buffer_data(Object* self, int skip);
    PyObject* add_position(Object* self, PyObject* position, int skip);
    PyObject* py_add(PyObject* self, PyObject* position);
    PyObject* add_record(Object* self, const void* record);
    PyObject* get_stride_size(Object* self, int skip);
    int32_t get_last_index(Object* self, int skip);
    PyObject* py_get_last_index(PyObject* self);
    PyObject* state_vertices(PyObject* self);
    int restore_vertices(PyObject* self, PyObject* value);

    // Import VertexBuffer, copy its two entries into the head of `vtab` (the
    // module's table, whose own entries are filled) and register the class
    // in `module`.
    int register_class(PyObject* module, vertex_buffer::VertexBufferVtab* vtab, const EntryPoints& e);

private:
    static PyObject* get_vertices(PyObject* o, void* cls);
    static PyObject* get_raw(PyObject* o, void* cls);
    static PyObject* get_records(PyObject* o, void* cls);
    static PyObject* get_record_fields(PyObject* o, void* cls);
    static PyObject* get_capacity(PyObject* o, void* cls);

    // The record's float vectors in order, flattened from the description
    // (record_fields and the `records` docstring).
    struct Column {
        char name[40];      // "position_hi"
        Py_ssize_t first;   // first float of the record
        Py_ssize_t count;   // floats
    };
    void add_columns(const Field* fields, int n, size_t base, const char* prefix) noexcept;

    const Description d_;
    frame::Scope scope_;
    frame::Function f_new_, f_buffer_data_, f_add_, f_get_stride_size_, f_get_last_index_,
        f_vertices_, f_raw_, f_records_, f_record_fields_;
    char what_[96];  // "<Class>'s GL buffer", for the context check
    Column columns_[8]{};
    int ncolumns_ = 0;
    bool columns_fit_ = true;  // the description filled columns_ without overflow
    char records_doc_[512];
    PyTypeObject type_{};
    PyTypeObject* base_type_ = nullptr;            // VertexBuffer
    vertex_buffer::VertexBufferVtab* vtab_ = nullptr;  // the module's table
    PyMethodDef methods_[5]{};
    PyGetSetDef getset_[6]{};
    PyBufferProcs as_buffer_{};
    frame::StateField state_[2]{};
};

// The entry points of the class `C` whose records are `Record`: thin
// forwarders, one instance per module class.
template <class Record, BufferClass& C>
struct BufferEntries {
    static PyObject* tp_new(PyTypeObject* t, PyObject* args, PyObject* kwds) { return C.tp_new(t, args, kwds); }
    static void tp_dealloc(PyObject* o) { C.tp_dealloc(o); }
    static PyObject* buffer_data(Object* self, int skip) { return C.buffer_data(self, skip); }
    static PyObject* py_buffer_data(PyObject* self, PyObject*) { return C.buffer_data(cast(self), 1); }
    static PyObject* add(Object* self, PyObject* position, int skip) { return C.add_position(self, position, skip); }
    static PyObject* py_add(PyObject* self, PyObject* position) { return C.py_add(self, position); }
    static PyObject* add_record(Object* self, Record vertex) { return C.add_record(self, &vertex); }
    static PyObject* get_stride_size(Object* self, int skip) { return C.get_stride_size(self, skip); }
    static PyObject* py_get_stride_size(PyObject* self, PyObject*) { return C.get_stride_size(cast(self), 1); }
    static int32_t get_last_index(Object* self, int skip) { return C.get_last_index(self, skip); }
    static PyObject* py_get_last_index(PyObject* self, PyObject*) { return C.py_get_last_index(self); }
    static PyObject* state_vertices(PyObject* self) { return C.state_vertices(self); }
    static int restore_vertices(PyObject* self, PyObject* v) { return C.restore_vertices(self, v); }

    static constexpr EntryPoints kEntries{tp_new,           tp_dealloc,        py_buffer_data,
                                          py_add,           py_get_stride_size, py_get_last_index,
                                          state_vertices,   restore_vertices};

    static int register_class(PyObject* module, PositionVtab* vtab) {
        vtab->buffer_data = buffer_data;
        vtab->add = add;
        vtab->get_stride_size = get_stride_size;
        return C.register_class(module, &vtab->base, kEntries);
    }
    static int register_class(PyObject* module, RecordVtab<Record>* vtab) {
        static_assert(sizeof(Record) % sizeof(float) == 0, "records are plain 32-bit floats");
        vtab->buffer_data = buffer_data;
        vtab->add = add_record;
        vtab->get_stride_size = get_stride_size;
        vtab->get_last_index = get_last_index;
        return C.register_class(module, &vtab->base, kEntries);
    }
};

}  // namespace vesk::ds_vertex_buffer
