// What the mesh modules (sensor_sector_mesh, dome_shell_mesh,
// view_pyramid_mesh) share besides their vertex buffers (ds_vertex_buffer.hpp):
// the classes they import, the mesh object's head and registration, the
// construction steps around the geometry, and the emission of one quad or
// triangle through the buffers' method tables.
//
// The code is in the area's support library (_support/mesh_common.cpp and
// _support/quad_emission.cpp), linked into each mesh module: every module
// has its own imported classes and its own Emission.
//
// A mesh class (`Mesh`) begins with MeshHead:
//     PyObject_HEAD, <its vtab>* vtab,
//     PyObject* binding, description, vertex_buffer, indexbuffer
// (static_assert(mesh_common::kHasHead<Mesh>)), and the Emission also uses
// its `uint32_t next_index` and `int32_t index_count`.
//
// Traceback entries: the helpers return -1 / nullptr / false with the error
// set and add none; the constructor that calls them adds its own. The
// Emission's methods are declared with the support file as their file and
// add their entries there.
#pragma once

#include "frame/function.hpp"
#include "vesk/opengl/buffers/attrib_binding.hpp"
#include "vesk/opengl/buffers/index_buffer.hpp"
#include "vesk/scene/geometry/ds_vertex_buffer.hpp"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace vesk::mesh_common {

// Vertex indices and the next-vertex counter are unsigned 32-bit: a mesh's
// vertices take the indices 0 .. 2**32 - 2 and the counter never wraps
// (0xffffffff stays free, the fixed primitive-restart index).
inline constexpr int64_t kMaxVertices = UINT32_MAX;
inline bool indices_fit(uint32_t next_index, int64_t n) {
    return n >= 0 && n <= kMaxVertices - static_cast<int64_t>(next_index);
}

// ---------------------------------------------------------------- imported classes

struct Imported {
    PyTypeObject* int_index_buffer = nullptr;
    PyTypeObject* vertex_description = nullptr;
    PyTypeObject* vertex_attribute = nullptr;
    PyTypeObject* attrib_binding = nullptr;
};
extern Imported imported;  // this module's

// The modules' import_classes step: linvec's Vector3 and ds_math, then
// IntIndexBuffer, VertexDescription, VertexAttribute and AttribBinding, each
// with its layout size checked and its method table present.
int import_classes(PyObject* module);

// The module's init: its classes, then the imports above.
PyObject* init_module(PyModuleDef* def, const char* dotted, const char* file, int (*register_classes)(PyObject*));

// ---------------------------------------------------------------- the mesh object

struct MeshHead {
    PyObject_HEAD
    void* vtab;
    PyObject* binding;
    PyObject* description;
    PyObject* vertex_buffer;
    PyObject* indexbuffer;
};

template <class Mesh>
inline constexpr bool kHasHead =
    offsetof(Mesh, vtab) == offsetof(MeshHead, vtab) && offsetof(Mesh, binding) == offsetof(MeshHead, binding) &&
    offsetof(Mesh, description) == offsetof(MeshHead, description) &&
    offsetof(Mesh, vertex_buffer) == offsetof(MeshHead, vertex_buffer) &&
    offsetof(Mesh, indexbuffer) == offsetof(MeshHead, indexbuffer);

template <class Mesh>
MeshHead* head(Mesh* m) {
    static_assert(kHasHead<Mesh>, "a mesh begins with MeshHead");
    return reinterpret_cast<MeshHead*>(m);
}

// The four object fields: None each at allocation, GC traversal and clear,
// deallocation.
inline constexpr Py_ssize_t kMeshOffsets[4] = {
    offsetof(MeshHead, binding),
    offsetof(MeshHead, description),
    offsetof(MeshHead, vertex_buffer),
    offsetof(MeshHead, indexbuffer),
};
inline constexpr frame::Fields kMeshFields{kMeshOffsets, 4};
using MeshFields = frame::FieldSet<kMeshFields>;

// Register a mesh class (pickling refused, as for any class with a
// non-trivial constructor).
struct MeshSpec {
    PyTypeObject* type;
    const char* dotted;
    const char* short_name;
    Py_ssize_t basicsize;
    const char* doc;
    newfunc tp_new;
    PyMethodDef* methods;
    PyGetSetDef* getset;
    void* vtable;
};
int register_mesh(PyObject* module, const MeshSpec& mesh);

// Property getters of plain fields; the closure is frame::at(offsetof(...)).
PyObject* get_double(PyObject* o, void* offset);
PyObject* get_int32(PyObject* o, void* offset);
PyObject* get_uint32(PyObject* o, void* offset);

// ---------------------------------------------------------------- construction

// Both buffer fields hold their classes (they are None after a
// garbage-collector clear); RuntimeError if not.
bool has_buffers(const MeshHead* self, PyTypeObject* vertex_buffer_type);

// The first construction step: IntIndexBuffer() into `indexbuffer`, then
// the vertex buffer class's instance into `vertex_buffer`; *ib and *vb hold
// them for the caller.
int make_buffers(MeshHead* self, PyTypeObject* vertex_buffer_type, frame::Ref* vb, frame::Ref* ib);

// Room for `nverts` more records and `nindices` more 32-bit indices, grown
// exactly; -1 with MemoryError, or BufferError while a view is exported.
int reserve_more(const ds_vertex_buffer::BufferClass& vertices, ds_vertex_buffer::Object* vb,
                 index_buffer::IndexBuffer* ib, int64_t nverts, int64_t nindices);

// One float attribute of the vertex record.
struct Attribute {
    long location;
    long count;
    long offset;
};

// The steps after the geometry: the vertex buffer's buffer_data (entry 2,
// skip 0), then the index buffer's; a new VertexDescription in
// `description` with VertexAttribute(vb, location, count, GL_FLOAT, False,
// offset) for each of `attrs` in order, added through the description's
// table (entry 0, skip 0); AttribBinding(description, ib) in `binding`.
int upload_and_bind(MeshHead* self, PyObject* vb, PyObject* ib, const Attribute* attrs, size_t nattrs);
template <size_t N>
int upload_and_bind(MeshHead* self, PyObject* vb, PyObject* ib, const Attribute (&attrs)[N]) {
    return upload_and_bind(self, vb, ib, attrs, N);
}

// t(*args) by the vectorcall protocol, the argument array sized by the
// argument count.
template <class... A>
PyObject* call_type(PyTypeObject* t, A*... args) {
    static_assert((std::is_convertible_v<A*, PyObject*> && ...), "arguments are objects");
    PyObject* argv[sizeof...(A) + 1] = {nullptr, args...};
    return PyObject_Vectorcall(reinterpret_cast<PyObject*>(t), argv + 1,
                               sizeof...(A) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
}

// Whether `self` may resolve the method `f` (whose C entry is `entry`) to
// something other than the built-in one: a Python subclass's override or
// an instance attribute. A failed look-up counts as overridden (the call
// then meets the same failure); no error is left set.
bool maybe_overridden(PyObject* self, const frame::Function& f, PyCFunction entry);

template <class F>
PyCFunction as_method(F* f) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

// ---------------------------------------------------------------- quad emission

inline constexpr uint32_t kQuadIndices[6] = {0, 1, 2, 1, 3, 2};
inline constexpr uint32_t kTriangleIndices[3] = {0, 1, 2};

// The overridable "-> void" methods add_vertices(v0, v1, v2, v3) and
// add_single(v0, v1, v2) of a mesh whose vertex buffer is an Adds::position
// class and whose index buffer is an IntIndexBuffer:
//   - v0 .. v3 through the vertex buffer's add (entry 3, skip 0);
//   - with b = next_index, b, b+1, b+2, b+1, b+3, b+2 through the index
//     buffer's add (entry 3, skip 0): triangles (v0, v1, v2), (v1, v3, v2);
//   - next_index += 4, index_count += 6;
// and for add_single v0 .. v2, b, b+1, b+2, += 3 and += 3. Refused before
// anything is appended (OverflowError) when an index or a counter would
// leave its 32-bit range. A failure ends the emission where it happened,
// the counters untouched, and is reported as unraisable under the method's
// dotted name (as is a failing override); Python callers get None.
// Corner arguments: Vector3, None refused.
//
// One per mesh class; EmissionEntries<Mesh, it> gives the C entries.
class Emission {
public:
    Emission(const char* mesh_dotted, ds_vertex_buffer::BufferClass& vertices, size_t next_index_at,
             size_t index_count_at) noexcept;
    Emission(const Emission&) = delete;
    Emission& operator=(const Emission&) = delete;

    void add_vertices(PyObject* self, PyObject* v0, PyObject* v1, PyObject* v2, PyObject* v3, int skip);
    void add_single(PyObject* self, PyObject* v0, PyObject* v1, PyObject* v2, int skip);
    PyObject* py_add_vertices(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
    PyObject* py_add_single(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

    // Whether add_vertices (quads) or add_single (triangles) may be
    // replaced on `self` (maybe_overridden): a fast path that writes the
    // arrays itself applies only when neither is.
    bool maybe_replaced(PyObject* self, bool quads, bool triangles) const;

    uint32_t* next_index(PyObject* self) const {
        return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(self) + next_index_at_);
    }
    int32_t* index_count(PyObject* self) const {
        return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(self) + index_count_at_);
    }

    void set_entries(PyCFunction quads, PyCFunction single) {
        quad_entry_ = quads;
        single_entry_ = single;
    }

private:
    int emit(PyObject* self, PyObject* const* v, int n, const uint32_t* pattern, int npattern);

    frame::Scope scope_;
    frame::Function f_add_vertices_, f_add_single_;
    ds_vertex_buffer::BufferClass& vertices_;
    size_t next_index_at_, index_count_at_;
    PyCFunction quad_entry_ = nullptr, single_entry_ = nullptr;
};

template <class Mesh, Emission& E>
struct EmissionEntries {
    static PyObject* self_of(Mesh* m) { return reinterpret_cast<PyObject*>(head(m)); }

    static void add_vertices(Mesh* self, PyObject* v0, PyObject* v1, PyObject* v2, PyObject* v3, int skip) {
        E.add_vertices(self_of(self), v0, v1, v2, v3, skip);
    }
    static void add_single(Mesh* self, PyObject* v0, PyObject* v1, PyObject* v2, int skip) {
        E.add_single(self_of(self), v0, v1, v2, skip);
    }
    static PyObject* py_add_vertices(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        return E.py_add_vertices(self, args, nargs, kwnames);
    }
    static PyObject* py_add_single(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        return E.py_add_single(self, args, nargs, kwnames);
    }

    // The two rows of the class's method table.
    static PyMethodDef add_vertices_row() {
        return {"add_vertices", as_method(py_add_vertices), METH_FASTCALL | METH_KEYWORDS, nullptr};
    }
    static PyMethodDef add_single_row() {
        return {"add_single", as_method(py_add_single), METH_FASTCALL | METH_KEYWORDS, nullptr};
    }

    // The two method-table entries.
    template <class Vtab>
    static void install(Vtab* vtab) {
        vtab->add_vertices = add_vertices;
        vtab->add_single = add_single;
        E.set_entries(as_method(py_add_vertices), as_method(py_add_single));
    }
};

}  // namespace vesk::mesh_common
