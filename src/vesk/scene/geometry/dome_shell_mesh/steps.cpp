// The dome's build steps that both builds share: a patch (add_quadrant),
// a subdivision step (split), the whole geometry (create_geometry).
#include "surface.hpp"

#include "frame/messages.hpp"

namespace vesk::dome_shell_mesh {

namespace {

const frame::Scope kMesh{"vesk.scene.geometry.dome_shell_mesh.DomeShellMesh",
                         "vesk\\scene\\geometry\\dome_shell_mesh\\steps.cpp"};
frame::Function f_add_quadrant{kMesh, "add_quadrant", "self, double start, double end, double h, dict vertex_data"};
frame::Function f_split{kMesh, "split", "self, Vector3 v1, Vector3 v2, int depth, dict vertex_data", "void"};
frame::Function f_create_geometry{kMesh, "create_geometry", "self", "void"};

DomeShellMesh* cast(PyObject* o) { return reinterpret_cast<DomeShellMesh*>(o); }

// Indices one split step of `depth` appends with its recursion: 21 per step.
double split_indices(int32_t depth) { return 21.0 * (std::pow(2.0, depth > 0 ? depth + 1.0 : 1.0) - 1.0); }

// Whether `more` indices still fit the index buffer; OverflowError if not.
bool indices_fit(DomeShellMesh* self, double more) {
    if (static_cast<double>(index_buffer::index_count(ibuf(self))) + more <=
        static_cast<double>(index_buffer::kMaxIndices))
        return true;
    PyErr_Format(PyExc_OverflowError, "the mesh would need more than %zd indices", index_buffer::kMaxIndices);
    return false;
}

// Give back room reserved beyond what was used (nothing moves while views
// are exported; a failed shrink keeps the larger block).
void trim(frame::RecordArray* a) {
    if (a->exports > 0 || !a->begin || a->end == a->capacity || a->end == a->begin) return;
    const size_t used = static_cast<size_t>(a->end - a->begin);
    char* p = static_cast<char*>(PyMem_Realloc(a->begin, used));
    if (!p) return;
    a->begin = p;
    a->end = p + used;
    a->capacity = p + used;
}

}  // namespace

// ------------------------------------------------------------------ shared steps

// The odd row (three triangles) and the even row (four) below the edge
// v1-v2, then the two halves of the new edge, one level down.
void split_steps(Build& c, const Pt& v1, const Pt& v2, int32_t depth) {
    const frame::Function& f = f_split;
    const Pt o1 = down(v1), o2 = down(v2);
    const Pt vmid = half_sum(o1, o2);
    const Pt odd[9] = {v1, v2, vmid, v1, vmid, o1, o2, vmid, v2};
    for (const Pt& p : odd)
        if (c.cap_vertex(p) < 0) return f.report(__LINE__);
    const Pt e1 = down(o1), emid = down(vmid), e2 = down(o2);
    const Pt even[12] = {o1, vmid, e1, e1, vmid, emid, vmid, o2, emid, emid, o2, e2};
    for (const Pt& p : even)
        if (c.cap_vertex(p) < 0) return f.report(__LINE__);
    if (depth > 0) {
        if (c.split(e1, emid, depth - 1) < 0) return f.report(__LINE__);
        if (c.split(emid, e2, depth - 1) < 0) return f.report(__LINE__);
    }
}

int quadrant_steps(Build& c, DomeShellMesh* self, double start, double end, double h) {
    const frame::Function& f = f_add_quadrant;
    const Pt pole{0.0, 0.0, h}, va{start, 1.0, h}, vb{end, 1.0, h};
    const Pt& first = h > 0 ? vb : va;
    const Pt& second = h > 0 ? va : vb;
    for (const Pt* p : {&pole, &first, &second})
        if (c.cap_vertex(*p) < 0) return f.fail_status(__LINE__);
    if (c.split(second, first, self->depth - 1) < 0) return f.fail_status(__LINE__);
    if (c.band(start, h) < 0) return f.fail_status(__LINE__);
    return 0;
}

// ------------------------------------------------------------------ method table

PyObject* add_quadrant(DomeShellMesh* self, double start, double end, double h, PyObject* vertex_data) {
    const frame::Function& f = f_add_quadrant;
    if (!check_dict(vertex_data) || !buffers_ok(self)) return f.fail(__LINE__);
    DictBuild c(self, vertex_data);
    if (quadrant_steps(c, self, start, end, h) < 0) return nullptr;
    return frame::none();
}

void split(DomeShellMesh* self, PyObject* v1, PyObject* v2, int32_t depth, PyObject* vertex_data, int skip) {
    const frame::Function& f = f_split;
    if (!skip) {
        frame::Ref d = frame::Ref::steal(PyLong_FromLong(depth));
        if (!d) return f.report(__LINE__);
        if (f.dispatch_void(self, __LINE__, v1, v2, d.get(), vertex_data)) return;
    }
    if (!ds_vertex_buffer::require_vector3(v1, "v1") || !ds_vertex_buffer::require_vector3(v2, "v2") ||
        !check_dict(vertex_data) || !buffers_ok(self) || !indices_fit(self, split_indices(depth)))
        return f.report(__LINE__);
    DictBuild c(self, vertex_data);
    split_steps(c, point_of(v1), point_of(v2), depth);
}

PyObject* py_split(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const frame::Function& f = f_split;
    PyTypeObject* vector3 = ds_vertex_buffer::vector3_type();
    PyObject *v1, *v2, *vertex_data;
    int32_t depth;
    if (!frame::parse_vector(f, args, nargs, kwnames, frame::required(&v1, vector3), frame::required(&v2, vector3),
                             &depth, frame::required(&vertex_data, &PyDict_Type)))
        return f.fail(__LINE__);
    split(cast(self), v1, v2, depth, vertex_data, 1);
    return frame::none();
}

// ------------------------------------------------------------------ the whole geometry

bool geometry_replaced(DomeShellMesh* self) {
    return mesh_common::maybe_overridden(reinterpret_cast<PyObject*>(self), f_create_geometry, py_create_geometry);
}

// All eight patches. Whether `split` is overridden is decided once per
// call: only Python code run from inside the build (an unraisable hook
// while an error is reported) could change the class in between, and such
// a change takes effect at the next call.
void create_geometry(DomeShellMesh* self, int skip) {
    const frame::Function& f = f_create_geometry;
    if (!skip && f.dispatch_void(self, __LINE__)) return;
    if (!buffers_ok(self)) return f.report(__LINE__);
    const bool through_dict = mesh_common::maybe_overridden(reinterpret_cast<PyObject*>(self), f_split,
                                                            mesh_common::as_method(py_split));

    // Room for exactly the indices and at most the vertices of one build;
    // unused vertex room is given back at the end.
    frame::Ref vb_ref = frame::Ref::new_ref(self->vertex_buffer);
    frame::Ref ib_ref = frame::Ref::new_ref(self->indexbuffer);
    ds_vertex_buffer::Object* vb = vbuf(self);
    index_buffer::IndexBuffer* ib = ibuf(self);
    const Py_ssize_t nidx = mesh_indices(self);
    const Py_ssize_t nvert = mesh_vertex_bound(self);
    if (!indices_fit(self, static_cast<double>(nidx)) ||
        mesh_common::reserve_more(sphere_buffer, vb, ib, nvert, nidx) < 0)
        return f.report(__LINE__);

    if (through_dict) {
        frame::Ref vertex_data = frame::Ref::steal(PyDict_New());
        if (!vertex_data) {
            f.report(__LINE__);
        } else {
            for (int k = 0; k < 8; ++k) {
                const double h = k < 4 ? 1.0 : -1.0;
                const int q = k % 4;
                frame::Ref r = frame::Ref::steal(
                    self->vtab->add_quadrant(self, kQuadrants[q], kQuadrants[q + 1], h, vertex_data.get()));
                if (!r) {
                    f.report(__LINE__);
                    break;
                }
            }
        }
    } else if (build_natively(self, static_cast<size_t>(nvert)) < 0) {
        f.report(__LINE__);
    }
    trim(&vb->_vertices);
    trim(&ib->_indices);
}

PyObject* py_create_geometry(PyObject* self, PyObject*) {
    create_geometry(cast(self), 1);
    return frame::none();
}

}  // namespace vesk::dome_shell_mesh
