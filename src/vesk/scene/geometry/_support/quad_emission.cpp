// add_vertices and add_single of the sector and frustum meshes.
#include "frame/messages.hpp"
#include "vesk/scene/geometry/mesh_common.hpp"

namespace vesk::mesh_common {

namespace {

// Source path given to the scope, under which errors from these methods are reported.
constexpr const char* kFile = "vesk\\scene\\geometry\\_support\\quad_emission.cpp";

}  // namespace

// vertices_ is kept by reference, so the BufferClass must live as long as the Emission; the two
// offsets are stored for later use.
Emission::Emission(const char* mesh_dotted, ds_vertex_buffer::BufferClass& vertices, size_t next_index_at,
                   size_t index_count_at) noexcept
    : scope_{mesh_dotted, kFile},
      f_add_vertices_{scope_, "add_vertices", "self, Vector3 v0, Vector3 v1, Vector3 v2, Vector3 v3", "void"},
      f_add_single_{scope_, "add_single", "self, Vector3 v0, Vector3 v1, Vector3 v2", "void"},
      vertices_(vertices),
      next_index_at_(next_index_at),
      index_count_at_(index_count_at) {}

// Returns nothing, so a failed emit is reported through f.report instead of being passed to the
// caller.
void Emission::add_vertices(PyObject* self, PyObject* v0, PyObject* v1, PyObject* v2, PyObject* v3, int skip) {
    const frame::Function& f = f_add_vertices_;
    // The py_ wrappers pass skip = 1, so a call that arrives from Python runs the compiled emit
    // without looking for an override again.
    if (!skip && f.dispatch_void(self, __LINE__, v0, v1, v2, v3)) return;
    PyObject* const corners[] = {v0, v1, v2, v3};
    if (emit(self, corners, 4, kQuadIndices, 6) < 0) f.report(__LINE__);
}

void Emission::add_single(PyObject* self, PyObject* v0, PyObject* v1, PyObject* v2, int skip) {
    const frame::Function& f = f_add_single_;
    if (!skip && f.dispatch_void(self, __LINE__, v0, v1, v2)) return;
    PyObject* const corners[] = {v0, v1, v2};
    if (emit(self, corners, 3, kTriangleIndices, 3) < 0) f.report(__LINE__);
}

// All four corners must be Vector3 objects; on a parse failure the method returns null with the
// error set.
PyObject* Emission::py_add_vertices(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const frame::Function& f = f_add_vertices_;
    PyTypeObject* vector3 = ds_vertex_buffer::vector3_type();
    PyObject *v0, *v1, *v2, *v3;
    // A vertex needs a real position: None is refused.
    if (!frame::parse_vector(f, args, nargs, kwnames, frame::required(&v0, vector3), frame::required(&v1, vector3),
                             frame::required(&v2, vector3), frame::required(&v3, vector3)))
        return f.fail(__LINE__);
    add_vertices(self, v0, v1, v2, v3, 1);
    return frame::none();
}

PyObject* Emission::py_add_single(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const frame::Function& f = f_add_single_;
    PyTypeObject* vector3 = ds_vertex_buffer::vector3_type();
    PyObject *v0, *v1, *v2;
    if (!frame::parse_vector(f, args, nargs, kwnames, frame::required(&v0, vector3), frame::required(&v1, vector3),
                             frame::required(&v2, vector3)))
        return f.fail(__LINE__);
    add_single(self, v0, v1, v2, 1);
    return frame::none();
}

// Short-circuits: when the quad entry may be overridden, the triangle entry is not looked up.
bool Emission::maybe_replaced(PyObject* self, bool quads, bool triangles) const {
    return (quads && maybe_overridden(self, f_add_vertices_, quad_entry_)) ||
           (triangles && maybe_overridden(self, f_add_single_, single_entry_));
}

// Appends the n corners as vertices, then npattern indices, each being the pattern value offset by
// the first new vertex's index; with next = 8 and four corners, vertices 8 to 11 are added, and
// next becomes 12 while count grows by 6.
int Emission::emit(PyObject* self, PyObject* const* v, int n, const uint32_t* pattern, int npattern) {
    MeshHead* mesh = reinterpret_cast<MeshHead*>(self);
    if (!has_buffers(mesh, vertices_.type())) return -1;
    uint32_t* next = next_index(self);
    int32_t* count = index_count(self);
    // Checks the range before anything is appended; for example, with count at INT32_MAX - 5, a
    // quad's 6 indices are refused.
    if (!indices_fit(*next, n) || *count > INT32_MAX - npattern) {
        frame::raise(frame::Msg::index_range);
        return -1;
    }
    // Held for the call: Python code reached from here (an override, an
    // unraisable hook) may run anything.
    frame::Ref vb_ref = frame::Ref::new_ref(mesh->vertex_buffer);
    frame::Ref ib_ref = frame::Ref::new_ref(mesh->indexbuffer);
    auto* vb = ds_vertex_buffer::cast(vb_ref.get());
    auto* vb_vtab = reinterpret_cast<ds_vertex_buffer::PositionVtab*>(vb->base.vtab);
    // If an add fails partway, vertices already appended stay in the buffer while next and count
    // stay unchanged.
    for (int k = 0; k < n; ++k) {
        frame::Ref r = frame::Ref::steal(vb_vtab->add(vb, v[k], 0));
        if (!r) return -1;
    }
    auto* ib = reinterpret_cast<index_buffer::IndexBuffer*>(ib_ref.get());
    // Base index taken before any index is added, so every pattern entry is offset from the same
    // first vertex.
    const uint32_t b = *next;
    for (int k = 0; k < npattern; ++k) {
        frame::Ref r = frame::Ref::steal(ib->vtab->add(ib, static_cast<int64_t>(b) + pattern[k], 0));
        if (!r) return -1;
    }
    *next += static_cast<uint32_t>(n);
    *count += npattern;
    return 0;
}

}  // namespace vesk::mesh_common
