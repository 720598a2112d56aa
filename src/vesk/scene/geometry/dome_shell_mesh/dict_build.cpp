// The dome's documented build: vertices shared through the Python dict
// `vertex_data`, split and the vertex creation reached through the method
// table.
#include "surface.hpp"

#include "frame/messages.hpp"

namespace vesk::dome_shell_mesh {

namespace {

const frame::Scope kMesh{"vesk.scene.geometry.dome_shell_mesh.DomeShellMesh",
                         "vesk\\scene\\geometry\\dome_shell_mesh\\dict_build.cpp"};
// Method-table entries only (no Python methods).
frame::Function f_add_quad{kMesh, "add_quad", "self, double start, int i, int j, double h, dict vertex_data"};
frame::Function f_add_vector{kMesh, "add_vector", "self, Vector3 point, dict vertex_data"};
frame::Function f_convert{kMesh, "convert", "self, Vector3 point, dict vertex_data"};

// The vertex with this key from `dict`, or a new one stored under it.
// Returns the index, or -1 with an error set. The dict is the caller's:
// every object taken from it is held while Python code may run.
int64_t dict_vertex(DomeShellMesh* self, PyObject* dict, const Lat& lat, const Lon& lon) {
    CappedSphereVertex rec;
    Key k;
    make_vertex(lat, lon, &rec, &k);
    frame::Ref key = frame::Ref::steal(PyTuple_New(5));
    if (!key) return -1;
    for (int n = 0; n < 5; ++n) {
        PyObject* f = PyFloat_FromDouble(k.v[n]);
        if (!f) return -1;
        PyTuple_SET_ITEM(key.get(), n, f);
    }
    frame::Ref found = frame::Ref::new_ref(PyDict_GetItemWithError(dict, key.get()));
    if (found) {
        uint32_t idx;
        if (!frame::to_gluint(found.get(), &idx)) return -1;
        return idx;
    }
    if (PyErr_Occurred()) return -1;
    ds_vertex_buffer::Object* vb = vbuf(self);
    auto* vt = reinterpret_cast<CappedSphereVertexBufferVtab*>(vb->base.vtab);
    frame::Ref r = frame::Ref::steal(vt->add(vb, rec));
    if (!r) return -1;
    const int32_t idx = vt->get_last_index(vb, 0);
    frame::Ref value = frame::Ref::steal(PyLong_FromLong(idx));
    if (!value || PyDict_SetItem(dict, key.get(), value.get()) < 0) return -1;
    return static_cast<uint32_t>(idx);
}

// The index of the vertex at latitude `phi` and the longitude of `p` from
// `dict`, made when missing; an error is reported as `f` (convert or
// add_vector) and index 0 used.
uint32_t dict_index(DomeShellMesh* self, PyObject* dict, double phi, const Pt& p, const frame::Function& f) {
    const Lat lat = latitude(self, phi);
    if (!lat.ok) {
        frame::raise(frame::Msg::float_division);
        f.report(__LINE__);
        return 0;
    }
    const int64_t idx = dict_vertex(self, dict, lat, longitude(p.x));
    if (idx < 0) {
        f.report(__LINE__);
        return 0;
    }
    return static_cast<uint32_t>(idx);
}

// Cap mapping.
uint32_t dict_convert(DomeShellMesh* self, PyObject* dict, const Pt& p) {
    return dict_index(self, dict, cap_phi(self, p), p, f_convert);
}

// Band mapping.
uint32_t dict_add_vector(DomeShellMesh* self, PyObject* dict, const Pt& p) {
    return dict_index(self, dict, band_phi(p.z, p.y), p, f_add_vector);
}

int dict_add_quad(DomeShellMesh* self, PyObject* dict, Sink& sink, double start, int32_t i, int32_t j, double h) {
    const frame::Function& f = f_add_quad;
    if (self->segments == 0) {
        frame::raise(frame::Msg::float_division);
        return f.fail_status(__LINE__);
    }
    const double step = 1.0 / self->segments;
    const double lam[2] = {static_cast<double>(j) * step * kPi * 0.5 + start,
                           static_cast<double>(static_cast<int64_t>(j) + 1) * step * kPi * 0.5 + start};
    const double y[2] = {step * i, (i + 1.0) * step};
    for (const Corner& c : h > 0 ? kNorthQuad : kSouthQuad) {
        const uint32_t idx = dict_add_vector(self, dict, Pt{lam[c.dj], y[c.di], h});
        if (sink.put(idx) < 0) return f.fail_status(__LINE__);
    }
    return 0;
}

}  // namespace

// ------------------------------------------------------------------ the build

int DictBuild::cap_vertex(const Pt& p) { return sink_.put(dict_convert(self_, dict_, p)); }

int DictBuild::split(const Pt& a, const Pt& b, int32_t depth) {
    frame::Ref va = frame::Ref::steal(ds_vertex_buffer::make_vector3(a.x, a.y, a.z));
    if (!va) return -1;
    frame::Ref vb = frame::Ref::steal(ds_vertex_buffer::make_vector3(b.x, b.y, b.z));
    if (!vb) return -1;
    self_->vtab->split(self_, va.get(), vb.get(), depth, dict_, 0);
    return 0;
}

int DictBuild::band(double start, double h) {
    for (int32_t i = self_->band_start; i < self_->segments; ++i)
        for (int32_t j = 0; j < self_->segments; ++j)
            if (dict_add_quad(self_, dict_, sink_, start, i, j, h) < 0) return -1;
    return 0;
}

// ------------------------------------------------------------------ method table

PyObject* add_quad(DomeShellMesh* self, double start, int32_t i, int32_t j, double h, PyObject* vertex_data) {
    const frame::Function& f = f_add_quad;
    if (self->segments == 0) {
        frame::raise(frame::Msg::float_division);
        return f.fail(__LINE__);
    }
    if (!check_dict(vertex_data) || !buffers_ok(self)) return f.fail(__LINE__);
    Sink sink(self);
    if (dict_add_quad(self, vertex_data, sink, start, i, j, h) < 0) return nullptr;
    return frame::none();
}

uint32_t add_vector(DomeShellMesh* self, PyObject* point, PyObject* vertex_data) {
    if (!ds_vertex_buffer::require_vector3(point, "point") || !check_dict(vertex_data) || !buffers_ok(self)) {
        f_add_vector.report(__LINE__);
        return 0;
    }
    return dict_add_vector(self, vertex_data, point_of(point));
}

uint32_t convert(DomeShellMesh* self, PyObject* point, PyObject* vertex_data) {
    if (!ds_vertex_buffer::require_vector3(point, "point") || !check_dict(vertex_data) || !buffers_ok(self)) {
        f_convert.report(__LINE__);
        return 0;
    }
    return dict_convert(self, vertex_data, point_of(point));
}

}  // namespace vesk::dome_shell_mesh
