// Private to the sensor_sector_mesh module: what its two files share, and
// the emission of the builders' faces (faces.cpp).
//
// Every builder emits quads (v0, v1, v2, v3) = (u0 w0, u0 w1, u1 w0, u1 w1)
// of a face parameterised by (u, w); each quad brings four new vertices and
// the triangles (v0, v1, v2) and (v1, v3, v2). Angles are formed as
// step * k + lower for every k, never by accumulation, so neighbouring quads
// share bit-identical edges.
//
// Emission has two paths with the same result, both fed by one builder body
// through a sink:
//  * the general path (GeneralSink) builds Vector3 objects and calls
//    add_vertices / add_single through the method table for each quad (so a
//    Python subclass's override receives every quad, in order);
//  * the direct path (DirectSink) writes the records and indices straight
//    into the two buffers' arrays, reserved exactly for the builder's
//    counts, with no Python objects at all.
// A builder takes the direct path only when nothing could tell the two
// apart: neither add_vertices nor add_single (where used) is overridden,
// both buffers are the mesh's own exact classes, neither array has an
// exported view and the counts stay within the 32-bit index range. When the
// storage for the counts cannot be had, the builder reports that once (the
// general path could not have it either). The override check is made once
// per builder call: only an override that itself changes the class while a
// builder runs could make a per-quad check differ.
//
// Nothing here adds a traceback entry: a failed emission leaves its error
// pending and the builder reports it from its own line.
#pragma once

#include "vesk/scene/geometry/mesh_common.hpp"
#include "vesk/scene/geometry/sensor_sector_mesh.hpp"

#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vesk::sensor_sector_mesh {

// ------------------------------------------------------------------ shared between the files

// sensor_sector_mesh.cpp
extern ds_vertex_buffer::BufferClass cone_buffer;
extern mesh_common::Emission quads;

// faces.cpp: the six builders, as method-table entries and Python methods.
void build_x_faces(SensorSectorMesh* self, int skip);
void build_y_faces(SensorSectorMesh* self, int skip);
void build_z_faces(SensorSectorMesh* self, int skip);
void build_x_flat_faces(SensorSectorMesh* self, int skip);
void build_y_flat_faces(SensorSectorMesh* self, int skip);
void build_z_flat_faces(SensorSectorMesh* self, int skip);
PyObject* py_build_x_faces(PyObject* self, PyObject*);
PyObject* py_build_y_faces(PyObject* self, PyObject*);
PyObject* py_build_z_faces(PyObject* self, PyObject*);
PyObject* py_build_x_flat_faces(PyObject* self, PyObject*);
PyObject* py_build_y_flat_faces(PyObject* self, PyObject*);
PyObject* py_build_z_flat_faces(PyObject* self, PyObject*);
// Whether a builder, add_vertices or add_single may be replaced on `self`
// (a Python subclass): then the compiled builders' counts say nothing.
bool builders_replaced(SensorSectorMesh* self);

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kEps = 1e-7;

// ------------------------------------------------------------------ points

struct Pt {
    double x, y, z;
};

// P(az, el, r) from the cosines and sines, each product left to right.
inline Pt point(double ca, double sa, double ce, double se, double r) {
    return Pt{-((ca * ce) * r), se * r, (sa * ce) * r};
}

// Pf(az, el, r): P with the height taken from el_max whatever el is.
inline Pt flat_point(double ca, double sa, double ce, double se_max, double r) {
    return point(ca, sa, ce, se_max, r);
}

// cos and sin of step * k + lower for k = 0 .. n. A table when it can be
// had; the values are the same either way (the same double angle goes into
// the same libm call).
class Angles {
public:
    Angles(double step, double lower, int64_t n) : step_(step), lower_(lower) {
        if (n < 0 || n >= (int64_t(1) << 24)) return;
        cs_ = static_cast<double*>(PyMem_Malloc(sizeof(double) * 2 * static_cast<size_t>(n + 1)));
        if (!cs_) return;
        for (int64_t k = 0; k <= n; ++k) {
            double a = angle(k);
            cs_[2 * k] = std::cos(a);
            cs_[2 * k + 1] = std::sin(a);
        }
    }
    ~Angles() { PyMem_Free(cs_); }
    Angles(const Angles&) = delete;
    Angles& operator=(const Angles&) = delete;

    double angle(int64_t k) const { return step_ * static_cast<double>(k) + lower_; }
    void get(int64_t k, double* c, double* s) const {
        if (cs_) {
            *c = cs_[2 * k];
            *s = cs_[2 * k + 1];
        } else {
            double a = angle(k);
            *c = std::cos(a);
            *s = std::sin(a);
        }
    }

private:
    double step_, lower_;
    double* cs_ = nullptr;
};

inline int64_t nonneg(int32_t n) { return n > 0 ? n : 0; }

// *step = span / precision; false with ZeroDivisionError "float division"
// for a zero precision (the builder then emits nothing).
bool step_of(double span, int32_t precision, double* step);

// ------------------------------------------------------------------ sinks

// Streaming stores for the bulk copy: the arrays are written once, front to
// back, and are far larger than the caches, so writing around the caches
// saves reading every line before it is overwritten.
#if defined(__SSE2__)
inline bool stream_aligned(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }
inline void stream_fence() { _mm_sfence(); }
#else
inline bool stream_aligned(const void*) { return false; }
inline void stream_fence() {}
#endif

// The direct path: records and indices written in place.
struct DirectSink {
    ConeVertex* v;
    uint32_t* idx;
    uint32_t b;

    static void put(ConeVertex* out, const Pt& p) { out->_position = linvec::ds_math::split3(p.x, p.y, p.z); }
    // The quad's six indices (mesh_common::kQuadIndices from b); next quad.
    void quad_indices() {
        for (int k = 0; k < 6; ++k) idx[k] = b + mesh_common::kQuadIndices[k];
        v += 4;
        idx += 6;
        b += 4;
    }
    bool quad(const Pt& p0, const Pt& p1, const Pt& p2, const Pt& p3) {
        put(v, p0);
        put(v + 1, p1);
        put(v + 2, p2);
        put(v + 3, p3);
        quad_indices();
        return true;
    }
    // One quad of ready records; `stream` when `v` is 16-byte aligned (a
    // quad is 96 bytes, so it stays aligned).
    void copy_quad(const ConeVertex* r0, const ConeVertex* r1, const ConeVertex* r2, const ConeVertex* r3,
                   bool stream) {
#if defined(__SSE2__)
        if (stream) {
            // 4 records of 24 bytes = 6 aligned 16-byte stores.
            auto lo16 = [](const ConeVertex* r, int at) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(reinterpret_cast<const char*>(r) + at));
            };
            auto lo8 = [](const ConeVertex* r, int at) {
                return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(reinterpret_cast<const char*>(r) + at));
            };
            __m128i* out = reinterpret_cast<__m128i*>(v);
            _mm_stream_si128(out, lo16(r0, 0));
            _mm_stream_si128(out + 1, _mm_unpacklo_epi64(lo8(r0, 16), lo8(r1, 0)));
            _mm_stream_si128(out + 2, lo16(r1, 8));
            _mm_stream_si128(out + 3, lo16(r2, 0));
            _mm_stream_si128(out + 4, _mm_unpacklo_epi64(lo8(r2, 16), lo8(r3, 0)));
            _mm_stream_si128(out + 5, lo16(r3, 8));
            for (int k = 0; k < 6; ++k)
                _mm_stream_si32(reinterpret_cast<int*>(idx + k), static_cast<int>(b + mesh_common::kQuadIndices[k]));
            v += 4;
            idx += 6;
            b += 4;
            return;
        }
#endif
        (void)stream;
        v[0] = *r0;
        v[1] = *r1;
        v[2] = *r2;
        v[3] = *r3;
        quad_indices();
    }
    bool tri(const Pt& p0, const Pt& p1, const Pt& p2) {
        put(v, p0);
        put(v + 1, p1);
        put(v + 2, p2);
        v += 3;
        idx[0] = b;
        idx[1] = b + 1;
        idx[2] = b + 2;
        idx += 3;
        b += 3;
        return true;
    }
};

// The general path: Vector3 objects through the method table. Returns false
// with the error pending when a Vector3 cannot be built (the builder ends).
struct GeneralSink {
    SensorSectorMesh* self;

    static frame::Ref vec(const Pt& p) { return frame::Ref::steal(ds_vertex_buffer::make_vector3(p.x, p.y, p.z)); }
    bool quad(const Pt& p0, const Pt& p1, const Pt& p2, const Pt& p3) {
        frame::Ref v0 = vec(p0);
        if (!v0) return false;
        frame::Ref v1 = vec(p1);
        if (!v1) return false;
        frame::Ref v2 = vec(p2);
        if (!v2) return false;
        frame::Ref v3 = vec(p3);
        if (!v3) return false;
        self->vtab->add_vertices(self, v0.get(), v1.get(), v2.get(), v3.get(), 0);
        return true;
    }
    bool tri(const Pt& p0, const Pt& p1, const Pt& p2) {
        frame::Ref v0 = vec(p0);
        if (!v0) return false;
        frame::Ref v1 = vec(p1);
        if (!v1) return false;
        frame::Ref v2 = vec(p2);
        if (!v2) return false;
        self->vtab->add_single(self, v0.get(), v1.get(), v2.get(), 0);
        return true;
    }
};

// A quad of a face on the side where the (u, w) order turns outward: v1 and
// v2 trade places, which keeps the quad's diagonal and turns both triangles
// to face into the volume.
template <class Sink>
bool turned(Sink& sink, const Pt& p0, const Pt& p1, const Pt& p2, const Pt& p3) {
    return sink.quad(p0, p2, p1, p3);
}

// ------------------------------------------------------------------ running a builder

enum class Path { direct, general, failed };

// Set up the direct path for `nq` quads and `nt` triangles (Path::direct,
// *d ready); Path::general (nothing changed, no error) when the general path
// must run; Path::failed with MemoryError when the storage for the counts
// cannot be had.
Path begin_direct(SensorSectorMesh* self, int64_t nq, int64_t nt, DirectSink* d);
// The counters after a direct emission of `nq` quads and `nt` triangles.
void end_direct(SensorSectorMesh* self, const DirectSink& d, int64_t nq, int64_t nt);

// Run one builder's emission of `nq` quads and `nt` triangles through
// `body(sink)`. False with the error pending when the builder should report
// it: the storage could not be had, or a Vector3 could not be made on the
// general path (which then ends the builder).
template <class Body>
bool emit(SensorSectorMesh* self, int64_t nq, int64_t nt, Body&& body) {
    if (nq <= 0 && nt <= 0) return true;
    DirectSink d;
    switch (begin_direct(self, nq, nt, &d)) {
    case Path::direct:
        body(d);
        end_direct(self, d, nq, nt);
        return true;
    case Path::failed:
        return false;
    case Path::general:
        break;
    }
    GeneralSink g{self};
    return body(g);
}

}  // namespace vesk::sensor_sector_mesh
