// The far-first batch: requests queued with their depth, drawn farthest
// first.
#include "far_first_batch.hpp"

#include "frame/function.hpp"
#include "frame/sequence.hpp"
#include "linvec/transform.hpp"
#include "vesk/opengl/buffers/attrib_binding.hpp"
#include "vesk/opengl/context.hpp"
#include "vesk/opengl/glsl/shader.hpp"
#include "vesk/opengl/render_state/side_ref_ops.hpp"
#include "vesk/opengl/scene_state.hpp"
#include "vesk/scene/camera.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace vesk::far_first_batch {
namespace {

using camera::Camera;
using linvec::transform::Transform;

constexpr const char* kFile = "vesk\\scene\\renderable\\far_first_batch.cpp";

PyTypeObject batch_type;
FarFirstBatchVtab vtab;

// Imported at init.
PyTypeObject* scene_state_type;
PyTypeObject* context_type;
PyTypeObject* camera_type;

PyObject* s_camera;
PyObject* s_compute_depth;
PyObject* s_draw;

const frame::Scope kScope{"vesk.scene.renderable.far_first_batch.FarFirstBatch", kFile};
frame::Function f_new{kScope, "__cinit__"};
frame::Function f_draw{kScope, "draw", "self, Context context", "void"};
frame::Function f_queue_draw{
    kScope, "queue_draw", "self, renderable, SceneState scene_state, Transform transform, float id",
    "void"};

const Py_ssize_t offsets[] = {offsetof(FarFirstBatch, depth_keys),
                              offsetof(FarFirstBatch, requests)};
constexpr frame::Fields fields{offsets, 2};

// The fields of a request tuple.
enum : Py_ssize_t { kDepth, kRenderable, kSceneState, kTransform, kId, kRequestSize };

FarFirstBatch* cast(PyObject* o) { return reinterpret_cast<FarFirstBatch*>(o); }

// A list field, or TypeError when the collector cleared it.
bool check_list(PyObject* o, const char* name) {
    if (FRAME_LIKELY(PyList_CheckExact(o))) return true;
    PyErr_Format(PyExc_TypeError, "the batch's %s list is gone (%.200s)", name,
                 Py_TYPE(o)->tp_name);
    return false;
}

// ================================================================== queue_draw

// The camera's depth of the transform's position, as a new reference to
// what compute_depth returned. The camera is read the way Python reads
// `scene_state.camera`; a Camera's compute_depth goes through its method
// table (which runs a Python subclass's override).
frame::Ref camera_depth(PyObject* scene_state, PyObject* transform) {
    frame::Ref cam;
    if (Py_IS_TYPE(scene_state, scene_state_type))
        cam = frame::Ref::new_ref(reinterpret_cast<scene_state::SceneState*>(scene_state)->camera);
    else
        cam = frame::Ref::steal(PyObject_GetAttr(scene_state, s_camera));
    if (!cam) return cam;
    if (transform == Py_None) {
        PyErr_SetString(PyExc_AttributeError, "'NoneType' object has no attribute 'position'");
        return frame::Ref();
    }
    // A C-level caller's argument has not been checked yet.
    if (!frame::check_convert(transform, linvec::transform::api.type)) return frame::Ref();
    frame::Ref position =
        frame::Ref::new_ref(reinterpret_cast<PyObject*>(reinterpret_cast<Transform*>(transform)->position));
    if (PyObject_TypeCheck(cam.get(), camera_type)) {
        auto* c = reinterpret_cast<Camera*>(cam.get());
        return frame::Ref::steal(c->vtab->compute_depth(c, position.get(), 0));
    }
    return frame::Ref::steal(PyObject_CallMethodOneArg(cam.get(), s_compute_depth, position.get()));
}

void queue_draw(FarFirstBatch* self, PyObject* renderable, PyObject* scene_state,
                PyObject* transform, float id, int skip) {
    const frame::Function& f = f_queue_draw;
    if (!skip && frame::Function::may_override(reinterpret_cast<PyObject*>(self))) {
        frame::Ref boxed = frame::Ref::steal(PyFloat_FromDouble(id));
        if (!boxed) return f.report(__LINE__);
        if (f.dispatch_void(self, __LINE__, renderable, scene_state, transform, boxed.get())) return;
    }
    frame::Ref result = camera_depth(scene_state, transform);
    if (!result) return f.report(__LINE__);
    float depth;
    if (!frame::to_float(result.get(), &depth)) return f.report(__LINE__);

    frame::Ref depth_obj = frame::Ref::steal(PyFloat_FromDouble(depth));
    frame::Ref id_obj = frame::Ref::steal(PyFloat_FromDouble(id));
    if (!depth_obj || !id_obj) return f.report(__LINE__);
    PyObject* items[kRequestSize] = {depth_obj.get(), renderable, scene_state, transform,
                                     id_obj.get()};
    frame::Ref request = frame::Ref::steal(PyTuple_New(kRequestSize));
    if (!request) return f.report(__LINE__);
    for (Py_ssize_t i = 0; i < kRequestSize; ++i) {
        Py_INCREF(items[i]);
        PyTuple_SET_ITEM(request.get(), i, items[i]);
    }
    // The lists may have been replaced by the calls above (a compute_depth
    // that queues or draws): read them now.
    frame::Ref keys = frame::Ref::new_ref(self->depth_keys);
    frame::Ref requests = frame::Ref::new_ref(self->requests);
    if (!check_list(keys.get(), "depth key") || !check_list(requests.get(), "request"))
        return f.report(__LINE__);
    frame::Ref index = frame::Ref::steal(PyLong_FromSsize_t(PyList_GET_SIZE(requests.get())));
    if (!index) return f.report(__LINE__);
    frame::Ref key = frame::Ref::steal(PyTuple_Pack(2, depth_obj.get(), index.get()));
    if (!key || PyList_Append(keys.get(), key.get()) < 0) return f.report(__LINE__);
    if (PyList_Append(requests.get(), request.get()) < 0) {
        // Keep the lists the same length.
        Py_ssize_t n = PyList_GET_SIZE(keys.get());
        PyList_SetSlice(keys.get(), n - 1, n, nullptr);
        return f.report(__LINE__);
    }
}

PyObject* py_queue_draw(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
    const frame::Function& f = f_queue_draw;
    PyObject *renderable, *scene_state, *transform;
    float id;
    if (!frame::parse_vector(f, args, nargs, kwnames, &renderable,
                             frame::typed(&scene_state, scene_state_type),
                             frame::typed(&transform, linvec::transform::api.type), &id))
        return f.fail(__LINE__);
    queue_draw(cast(self), renderable, scene_state, transform, id, 1);
    Py_RETURN_NONE;
}

// ================================================================== draw

// One key of the sort.
struct Key {
    double depth;
    Py_ssize_t index;
    PyObject* pair;  // the (depth, index) tuple, borrowed from the key list
};

// Farther first; of equal depths the later request first. NaN orders after
// every number, so the order is total (std::sort needs that).
bool draws_before(const Key& a, const Key& b) {
    const bool a_nan = std::isnan(a.depth), b_nan = std::isnan(b.depth);
    if (a_nan != b_nan) return b_nan;
    if (a_nan || a.depth == b.depth) return a.index > b.index;
    return a.depth > b.depth;
}

// The keys of `list` (the batch's own (float, int) tuples).
bool read_key(PyObject* pair, Py_ssize_t count, Key* out) {
    if (!PyTuple_CheckExact(pair) || PyTuple_GET_SIZE(pair) != 2 ||
        !PyFloat_CheckExact(PyTuple_GET_ITEM(pair, 0))) {
        PyErr_SetString(PyExc_SystemError, "malformed depth key in FarFirstBatch");
        return false;
    }
    out->depth = PyFloat_AS_DOUBLE(PyTuple_GET_ITEM(pair, 0));
    out->index = PyLong_AsSsize_t(PyTuple_GET_ITEM(pair, 1));
    if (out->index == -1 && PyErr_Occurred()) return false;
    if (out->index < 0 || out->index >= count) {
        PyErr_Format(PyExc_SystemError, "depth key index %zd outside the %zd requests", out->index,
                     count);
        return false;
    }
    out->pair = pair;
    return true;
}

// Sort `keys` (a list no one else holds) in drawing order, in place.
// Returns the sorted keys (PyMem, the caller frees) or nullptr with an
// error set.
Key* sort_keys(PyObject* keys, Py_ssize_t request_count) {
    const Py_ssize_t n = PyList_GET_SIZE(keys);
    Key* sorted = PyMem_New(Key, n > 0 ? n : 1);
    if (!sorted) {
        PyErr_NoMemory();
        return nullptr;
    }
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (!read_key(PyList_GET_ITEM(keys, i), request_count, &sorted[i])) {
            PyMem_Free(sorted);
            return nullptr;
        }
    }
    std::sort(sorted, sorted + n, draws_before);
    // The same items, permuted: no reference changes hands.
    for (Py_ssize_t i = 0; i < n; ++i) PyList_SET_ITEM(keys, i, sorted[i].pair);
    return sorted;
}

// ValueError as unpacking a request of the wrong size would raise.
void raise_unpack(PyObject* request) {
    if (!PyTuple_Check(request)) {
        PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object",
                     Py_TYPE(request)->tp_name);
    } else if (PyTuple_GET_SIZE(request) > kRequestSize) {
        PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zd)", kRequestSize);
    } else {
        PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected %zd, got %zd)",
                     kRequestSize, PyTuple_GET_SIZE(request));
    }
}

// Draw the requests in `order`; -1 with the error of the first request
// that failed.
int draw_requests(const Key* order, Py_ssize_t n, PyObject* requests, PyObject* context) {
    for (Py_ssize_t i = 0; i < n; ++i) {
        frame::Ref request = frame::Ref::new_ref(PyList_GET_ITEM(requests, order[i].index));
        PyObject* r = request.get();
        if (!PyTuple_Check(r) || PyTuple_GET_SIZE(r) != kRequestSize) {
            raise_unpack(r);
            return -1;
        }
        PyObject* args[] = {PyTuple_GET_ITEM(r, kRenderable), context,
                            PyTuple_GET_ITEM(r, kSceneState), PyTuple_GET_ITEM(r, kTransform),
                            PyTuple_GET_ITEM(r, kId)};
        frame::Ref result = frame::Ref::steal(PyObject_VectorcallMethod(
            s_draw, args, 5 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
        if (!result) return -1;
    }
    return 0;
}

// After a failed draw: the frame's requests (`keys` sorted, `requests`)
// queued again in front of whatever was queued while it ran, whose indices
// move up by the frame's count. The pending error is kept.
void requeue(FarFirstBatch* self, PyObject* keys, PyObject* requests) {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    frame::Ref later_keys = frame::Ref::new_ref(self->depth_keys);
    frame::Ref later_requests = frame::Ref::new_ref(self->requests);
    const Py_ssize_t offset = PyList_GET_SIZE(requests);
    bool ok = true;
    if (PyList_CheckExact(later_keys.get()) && PyList_CheckExact(later_requests.get())) {
        frame::Items k, q;  // snapshots: nothing below runs Python code, but stay safe
        ok = k.take(later_keys.get()) && q.take(later_requests.get());
        for (Py_ssize_t i = 0; ok && i < q.size() && i < k.size(); ++i) {
            Key key;
            ok = read_key(k[i], q.size(), &key);
            if (!ok) break;
            frame::Ref index = frame::Ref::steal(PyLong_FromSsize_t(key.index + offset));
            frame::Ref pair = index ? frame::Ref::steal(PyTuple_Pack(2, PyTuple_GET_ITEM(k[i], 0),
                                                                     index.get()))
                                    : frame::Ref();
            ok = pair && PyList_Append(keys, pair.get()) == 0 &&
                 PyList_Append(requests, q[i]) == 0;
        }
    }
    if (!ok) PyErr_Clear();  // the frame's own requests stay queued at least
    frame::set_field(&self->depth_keys, keys);
    frame::set_field(&self->requests, requests);
    PyErr_Restore(type, value, tb);
}

void draw(FarFirstBatch* self, PyObject* context, int skip) {
    const frame::Function& f = f_draw;
    if (!skip && f.dispatch_void(self, __LINE__, context)) return;
    if (!check_list(self->depth_keys, "depth key") || !check_list(self->requests, "request"))
        return f.report(__LINE__);
    // The frame's requests leave the batch while they are drawn: a
    // renderable's draw that queues again queues for the next frame.
    frame::Ref fresh_keys = frame::Ref::steal(PyList_New(0));
    frame::Ref fresh_requests = frame::Ref::steal(PyList_New(0));
    if (!fresh_keys || !fresh_requests) return f.report(__LINE__);
    frame::Ref keys = frame::Ref::new_ref(self->depth_keys);
    frame::Ref requests = frame::Ref::new_ref(self->requests);
    frame::set_field(&self->depth_keys, fresh_keys.get());
    frame::set_field(&self->requests, fresh_requests.get());

    Key* order = sort_keys(keys.get(), PyList_GET_SIZE(requests.get()));
    if (!order) {
        requeue(self, keys.get(), requests.get());
        return f.report(__LINE__);
    }
    int status = draw_requests(order, PyList_GET_SIZE(keys.get()), requests.get(), context);
    PyMem_Free(order);
    if (status < 0) {
        requeue(self, keys.get(), requests.get());
        return f.report(__LINE__);
    }
}

PyObject* py_draw(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    const frame::Function& f = f_draw;
    if (nargs != 1) {
        frame::raise_arg_count("draw", 1, nargs);
        return f.fail(__LINE__);
    }
    if (!frame::check_arg_type(args[0], context_type, "context")) return f.fail(__LINE__);
    draw(cast(self), args[0], 1);
    Py_RETURN_NONE;
}

// ================================================================== construction

// Takes no arguments and ignores any given.
PyObject* tp_new(PyTypeObject* t, PyObject*, PyObject*) {
    const frame::Function& f = f_new;
    frame::Ref o = frame::Ref::steal(frame::alloc_instance(t, fields));
    if (!o) return f.fail(__LINE__);
    FarFirstBatch* self = cast(o.get());
    self->vtab = &vtab;
    frame::Ref keys = frame::Ref::steal(PyList_New(0));
    frame::Ref requests = frame::Ref::steal(PyList_New(0));
    if (!keys || !requests) return f.fail(__LINE__);
    frame::set_field(&self->depth_keys, keys.get());
    frame::set_field(&self->requests, requests.get());
    return o.release();
}

PyMethodDef methods[] = {
    {"draw", (PyCFunction)(void (*)())py_draw, METH_FASTCALL, nullptr},
    {"queue_draw", (PyCFunction)(void (*)())py_queue_draw, METH_FASTCALL | METH_KEYWORDS,
     nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// ================================================================== registration

int register_classes(PyObject* module) {
    s_camera = frame::intern("camera");
    s_compute_depth = frame::intern("compute_depth");
    s_draw = frame::intern("draw");
    if (!s_camera || !s_compute_depth || !s_draw) return -1;
    vtab.draw = draw;
    vtab.queue_draw = queue_draw;

    frame::ClassSpec c{};
    c.type = &batch_type;
    c.dotted = kScope.dotted;
    c.short_name = kClass;
    c.basicsize = sizeof(FarFirstBatch);
    c.doc =
        "Draw requests of a frame, drawn far to near: queue_draw() stores each\n"
        "request with its camera depth, draw(context) draws them farthest first\n"
        "(of equal depths the later one first) and empties the queue.";
    c.tp_new = tp_new;
    frame::FieldSet<fields>::install(&c);
    c.methods = methods;
    c.vtable = &vtab;
    return frame::register_class(module, c);
}

// The classes the batch checks its arguments against and calls, and those
// it binds to as types.
int import_classes(PyObject*) {
    struct Wanted {
        const char* module;
        const char* name;
        Py_ssize_t size;
        const char* header;
        PyTypeObject** out;
        bool vtable;
    };
    PyTypeObject* unused = nullptr;
    const Wanted wanted[] = {
        {attrib_binding::kModule, attrib_binding::kVertexDescription,
         sizeof(attrib_binding::VertexDescription), attrib_binding::kHeader, &unused, true},
        {attrib_binding::kModule, attrib_binding::kVertexAttribute,
         sizeof(attrib_binding::VertexAttribute), attrib_binding::kHeader, &unused, true},
        {attrib_binding::kModule, attrib_binding::kAttribBinding,
         sizeof(attrib_binding::AttribBinding), attrib_binding::kHeader, &unused, true},
        {shader::kModule, shader::kClass, sizeof(shader::Shader), shader::kHeader, &unused, true},
        {side_ref_ops::kModule, "SideRefOps", sizeof(side_ref_ops::SideRefOps),
         side_ref_ops::kHeader, &unused, false},
        {scene_state::kModule, scene_state::kSceneState, sizeof(scene_state::SceneState),
         scene_state::kHeader, &scene_state_type, true},
        {context::kModule, context::kContext, sizeof(context::Context), context::kHeader,
         &context_type, true},
        {camera::kModule, camera::kClass, sizeof(Camera), camera::kHeader, &camera_type, true},
    };
    for (const Wanted& w : wanted) {
        PyTypeObject* t = frame::import_class(w.module, w.name, w.size, w.header);
        if (!t || (w.vtable && !frame::import_vtable(t))) return -1;
        *w.out = t;
    }
    return linvec::transform::import_api();
}

PyModuleDef def = {PyModuleDef_HEAD_INIT, "far_first_batch", nullptr, -1, nullptr,
                   nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vesk::far_first_batch

PyMODINIT_FUNC PyInit_far_first_batch() {
    using namespace vesk::far_first_batch;
    frame::ModuleInit init{&def, kModule, kFile};
    init.register_classes = register_classes;
    init.import_classes = import_classes;
    return frame::init_module(init);
}
