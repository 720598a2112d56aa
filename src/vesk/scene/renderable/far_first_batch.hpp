// vesk.scene.renderable.far_first_batch: draw requests collected during a
// frame and drawn at its end from far to near, the order blended,
// translucent objects need.
//
// queue_draw(renderable, scene_state, transform, id) computes the depth of
// the request at once, scene_state.camera.compute_depth(transform's
// position) rounded to a 32-bit float, and queues the request; draw(context)
// sorts the queue once, farthest first (of equal depths the one queued later
// first), calls renderable.draw(context, scene_state, transform, id) for
// each, and empties the queue. The depth is taken at queue time: moving the
// camera or the transform before draw does not change that frame's order.
// A NaN depth orders after every number (drawn last).
//
// Layout (cross-module contract; the instance size is checked at import):
//
//     PyObject_HEAD
//     FarFirstBatchVtab* vtab;
//     PyObject* depth_keys;  list of (depth, index) tuples, one per request:
//                            depth a float holding a 32-bit value, index the
//                            request's position in `requests`
//     PyObject* requests;    list of 5-tuples (depth, renderable, scene_state,
//                            transform, id) in the order queued; id a float
//                            holding a 32-bit value
// Neither field is visible from Python. Between frames both lists have the
// same length and the k-th key in queue order has index k.
//
// Method table, in entry order; instance first, skip flag last; with skip 0
// a Python subclass's override of the method of that name runs. Both are
// Python-visible under these names, and never raise: an error is printed and
// reported through sys.unraisablehook under the method's dotted name
// (vesk.scene.renderable.far_first_batch.FarFirstBatch.draw), and the call
// returns.
//     0  draw(context) -> void
//            a renderable's draw that raises ends the drawing there: the
//            requests after it are not drawn and the whole frame's requests
//            stay queued (sorted), to be drawn with the next frame's
//     1  queue_draw(renderable, scene_state, transform, float id) -> void
//            a failing depth computation (no camera or compute_depth, a
//            result that is no number, a None transform) queues nothing
// Requests queued while draw runs (by a renderable's draw) are kept for the
// next draw; a draw called from inside a renderable's draw draws only those.
#pragma once

#include "frame/frame.hpp"

namespace vesk::far_first_batch {

struct FarFirstBatch;

struct FarFirstBatchVtab {
    void (*draw)(FarFirstBatch* self, PyObject* context, int skip);
    void (*queue_draw)(FarFirstBatch* self, PyObject* renderable, PyObject* scene_state,
                       PyObject* transform, float id, int skip);
};

struct FarFirstBatch {
    PyObject_HEAD
    FarFirstBatchVtab* vtab;
    PyObject* depth_keys;
    PyObject* requests;
};

inline constexpr const char* kModule = "vesk.scene.renderable.far_first_batch";
inline constexpr const char* kClass = "FarFirstBatch";
inline constexpr const char* kHeader = "vesk\\scene\\renderable\\far_first_batch.hpp";

}  // namespace vesk::far_first_batch
