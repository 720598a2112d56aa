// The overlay desk: the UI windows' stacking order, mouse routing, resizes
// and the per-frame drawing of their scenes and of their 2-D parts.
#include "overlay_desk.hpp"

#include "frame/function.hpp"
#include "frame/sequence.hpp"
#include "linvec/rectanglef.hpp"
#include "linvec/vector4f.hpp"
#include "vesk/opengl/buffers/attrib_binding.hpp"
#include "vesk/opengl/buffers/frame_buffer.hpp"
#include "vesk/opengl/buffers/texture.hpp"
#include "vesk/opengl/context.hpp"
#include "vesk/opengl/glsl/shader.hpp"
#include "vesk/opengl/render_state/side_ref_ops.hpp"
#include "vesk/opengl/scene_state.hpp"
#include "vesk/scene/camera.hpp"
#include "vesk/scene/sprites/icon_sheet.hpp"
#include "vesk/scene/sprites/sprite_batch.hpp"
#include "vesk/scene/ui/pointer_status.hpp"
#include "vesk/scene/ui/window.hpp"

#include <climits>
#include <cstddef>

namespace vesk::overlay_desk {
namespace {

using window::Window;

// Passed into every frame::Scope, so errors from this module can name their source file.
constexpr const char* kFile = "vesk\\scene\\ui\\overlay_desk.cpp";
// Resolved through resource.get_path when the desk is built; the image is loaded into layer 0 of
// the UI texture.
constexpr const char* kUiImage = "textures\\ui\\ui.png";

PyTypeObject desk_type;
// Filled with the C entry points in register_classes before the class is registered, and set on
// every instance in desk_new before construct runs.
OverlayDeskVtab vtab;

// Imported at init.
PyTypeObject* window_type;
PyTypeObject* pointer_type;
PyTypeObject* context_type;
PyTypeObject* scene_state_type;
PyTypeObject* camera_type;
PyTypeObject* back_buffer_type;
PyTypeObject* batch_type;
PyTypeObject* texture_array_type;
PyObject* resource;            // vesk.resource (get_path)
PyObject* texture_parameters;  // TextureParameters2D

// The interned attribute and method names, made once in register_classes. All of them must exist
// before any desk method runs.
PyObject* s_x;
PyObject* s_y;
PyObject* s_contains_point;
PyObject* s_on_mouse_wheel;
PyObject* s_on_mouse_move;
PyObject* s_resize_application;
PyObject* s_draw_scene;
PyObject* s_draw_window;
PyObject* s_sort;
PyObject* s_key;
PyObject* s_get_path;

const frame::Scope kScope{"vesk.scene.ui.overlay_desk.OverlayDesk", kFile};
const frame::Scope kModuleScope{kModule, kFile};
frame::Function f_new{kScope, "__cinit__"};
frame::Function f_add_window{kScope, "add_window", "self, Window window", "void"};
frame::Function f_draw{kScope, "draw", "self, Context context, engine", "void"};
frame::Function f_resize{kScope, "resize_application", "self, Rectanglef application_window"};
frame::Function f_move{kScope, "on_mouse_move", "self, PointerStatus pointer_status"};
frame::Function f_wheel{kScope, "on_mouse_wheel", "self, PointerStatus pointer_status"};
frame::Function f_press{kScope, "on_mouse_press", "self, PointerStatus pointer_status"};
frame::Function f_release{kScope, "on_mouse_release", "self, PointerStatus pointer_status"};
// Uses the module scope because the key function and its factory belong to the module, not to the
// class.
frame::Function f_key{kModuleScope, "window_z_order_key"};
frame::Function f_key_factory{kModuleScope, "_z_order_key"};

OverlayDesk* cast(PyObject* o) { return reinterpret_cast<OverlayDesk*>(o); }
Window* as_window(PyObject* o) { return reinterpret_cast<Window*>(o); }

// ================================================================== helpers

// The windows as they are now, in a snapshot: a window's method may change
// the list while the walk goes on.
bool snapshot(OverlayDesk* self, frame::Items* items) {
    // The extra reference keeps the list alive even if a window replaces self->windows during the
    // walk.
    frame::Ref list = frame::Ref::new_ref(self->windows);
    if (!PyList_Check(list.get())) {
        PyErr_Format(PyExc_TypeError, "the OverlayDesk's windows is %.200s, not a list",
                     Py_TYPE(list.get())->tp_name);
        return false;
    }
    // The items are copied out, so appends or sorts made by window methods do not affect the walk
    // in progress.
    return items->take(list.get());
}

// The sort key, turned into a Python callable for list.sort.
PyObject* wrap(PyObject*, PyObject* w) {
    // Only Window instances have a z_order, so any other element makes list.sort fail with this
    // error.
    if (!frame::require_arg_type(w, window_type, "w")) return f_key.fail(__LINE__);
    return PyLong_FromLong(as_window(w)->z_order);
}

PyMethodDef wrap_def = {"wrap", wrap, METH_O, "wrap(w: 'Window') -> 'int'"};

// windows.sort(key=wrap): ascending z_order, stable.
bool sort_windows(OverlayDesk* self) {
    frame::Ref list = frame::Ref::new_ref(self->windows);
    // A fresh callable is made for each sort; wrap_def has no self, so nullptr is passed.
    frame::Ref key = frame::Ref::steal(PyCFunction_New(&wrap_def, nullptr));
    if (!key) return false;
    frame::Ref sort = frame::Ref::steal(PyObject_GetAttr(list.get(), s_sort));
    if (!sort) return false;
    // Vectorcall with 0 positional arguments and one keyword name ("key") takes its value from
    // this array, which is the same as calling sort(key=wrap).
    PyObject* kwnames_args[] = {key.get()};
    frame::Ref kwnames = frame::Ref::steal(PyTuple_Pack(1, s_key));
    if (!kwnames) return false;
    frame::Ref r = frame::Ref::steal(PyObject_Vectorcall(sort.get(), kwnames_args, 0, kwnames.get()));
    // An empty result means sort raised, and the error stays set for the caller.
    return static_cast<bool>(r);
}

PyObject* py_z_order_key(PyObject*, PyObject*) {
    // Returns the same key callable that sort_windows uses, so Python code can order windows the
    // way the desk does.
    PyObject* key = PyCFunction_New(&wrap_def, nullptr);
    return key ? key : f_key_factory.fail(__LINE__);
}

// One more step back, saturating (99 for a window that stays behind).
void step_back(Window* w) {
    // A window that stays behind is pinned to its fixed order instead of being moved back, so it
    // always sorts behind the ordinary windows. The INT32_MAX guard stops the increment from
    // overflowing.
    if (w->stays_behind) w->z_order = kStaysBehindOrder;
    else if (w->z_order < INT32_MAX) w->z_order += 1;
}

bool one_argument(const frame::Function& f, Py_ssize_t nargs) {
    if (nargs == 1) return true;
    // Raises the usual argument-count error for the named function.
    frame::raise_arg_count(f.name(), 1, nargs);
    return false;
}

// ================================================================== windows

void add_window(OverlayDesk* self, PyObject* window, int skip) {
    const frame::Function& f = f_add_window;
    // A dispatched call replaces the C body entirely.
    if (!skip && f.dispatch_void(self, __LINE__, window)) return;
    if (!frame::require_arg_type(window, window_type, "window")) return f.report(__LINE__);
    frame::Ref list = frame::Ref::new_ref(self->windows);
    if (!PyList_Check(list.get())) {
        PyErr_SetString(PyExc_TypeError, "the OverlayDesk has no window list");
        return f.report(__LINE__);
    }
    const Py_ssize_t n = PyList_GET_SIZE(list.get());
    // The new window's order equals the current length, which puts it last. For example, with
    // three windows already present it gets 3 and sorts behind orders 0 to 2. The clamp keeps the
    // value inside int32_t.
    as_window(window)->z_order = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
    // The order is written before the append, so a failed append still leaves the window's z_order
    // changed.
    if (PyList_Append(list.get(), window) < 0) return f.report(__LINE__);
}

PyObject* py_add_window(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    const frame::Function& f = f_add_window;
    // None would be used as a window: refused here.
    if (!one_argument(f, nargs) || !frame::require_arg_type(args[0], window_type, "window"))
        return f.fail(__LINE__);
    // skip 1 bypasses dispatch because the wrapper is itself the Python entry.
    add_window(cast(self), args[0], 1);
    Py_RETURN_NONE;
}

// ================================================================== drawing

// w.<name>(a, b) for every window of a fresh snapshot, front first.
bool each_window(OverlayDesk* self, PyObject* name, PyObject* a, PyObject* b) {
    // Each caller gets its own snapshot, so changes made by one pass are seen by the next.
    frame::Items items;
    if (!snapshot(self, &items)) return false;
    for (Py_ssize_t i = 0; i < items.size(); ++i) {
        // a and b go to every window in the same positions, so draw_scene and draw_window each
        // receive (context, second argument).
        frame::Ref r = frame::Ref::steal(PyObject_CallMethodObjArgs(items[i], name, a, b, nullptr));
        // The first failing window stops the walk, and the windows after it are not called.
        if (!r) return false;
    }
    return true;
}

void draw(OverlayDesk* self, PyObject* context, PyObject* engine, int skip) {
    const frame::Function& f = f_draw;
    if (!skip && f.dispatch_void(self, __LINE__, context, engine)) return;
    if (!frame::require_arg_type(context, context_type, "context")) return f.report(__LINE__);
    // Keeps the context alive while window methods run, because they may drop other references to
    // it.
    frame::Ref held = frame::Ref::new_ref(context);
    auto* ctx = reinterpret_cast<context::Context*>(context);
    // Every window's scene is drawn before the overlay pass's scene state is set.
    if (!each_window(self, s_draw_scene, context, engine)) return f.report(__LINE__);

    frame::Ref scene_state = frame::Ref::new_ref(self->scene_state);
    // The overlay pass's SceneState, with its clear colour, frame buffer and camera, is applied
    // before the windows add their sprites.
    ctx->vtab->set_scene_state(ctx, scene_state.get(), 0);

    frame::Ref batch = frame::Ref::new_ref(self->sprite_batch);
    // Raises when the stored sprite_batch is not a SpriteBatch; the cast below relies on this
    // check.
    if (!frame::require_convert(batch.get(), batch_type)) return f.report(__LINE__);
    auto* sprites = reinterpret_cast<sprite_batch::SpriteBatch*>(batch.get());
    // Every window appends its 2-D parts to the one shared batch, which is then drawn as a single
    // call.
    if (!each_window(self, s_draw_window, context, batch.get())) {
        // What the windows added so far belongs to no frame.
        f.report(__LINE__);
        // Clearing stops a later frame from drawing sprites left over from this failed pass. A
        // failure of the clear is reported as well.
        frame::Ref r = frame::Ref::steal(sprites->vtab->clear(sprites, 0));
        if (!r) f.report(__LINE__);
        return;
    }
    frame::Ref camera = frame::Ref::new_ref(self->camera);
    frame::Ref texture = frame::Ref::new_ref(self->ui_texture);
    // Draws the whole batch with the overlay camera and the UI atlas.
    frame::Ref r = frame::Ref::steal(sprites->vtab->draw_batch(sprites, context, camera.get(), texture.get(), 0));
    if (!r) return f.report(__LINE__);
    // The frame ends only after the batch has been drawn; every earlier failure returns before
    // this point.
    ctx->vtab->end_frame(ctx, 0);
}

// context is checked against the Context type while parsing; engine may be any object and is only
// passed on to draw_scene.
PyObject* py_draw(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const frame::Function& f = f_draw;
    PyObject *context, *engine;
    if (!frame::parse_vector(f, args, nargs, kwnames, frame::required(&context, context_type), &engine))
        return f.fail(__LINE__);
    draw(cast(self), context, engine, 1);
    Py_RETURN_NONE;
}

// ================================================================== resize

PyObject* resize_application(OverlayDesk* self, PyObject* application_window, int skip) {
    const frame::Function& f = f_resize;
    frame::Ref r;
    // Same pattern as in draw: a dispatched result is returned and the steps below are skipped.
    if (!skip && f.dispatch(self, &r, application_window)) return f.result(std::move(r), __LINE__);
    if (!frame::require_arg_type(application_window, linvec::rectanglef::api.type, "application_window"))
        return f.fail(__LINE__);
    // Stored before the viewport update, so application_window already holds the new rectangle
    // even if a later step fails.
    frame::set_field(&self->application_window, application_window);
    frame::Ref scene_state = frame::Ref::new_ref(self->scene_state);
    if (!frame::require_convert(scene_state.get(), scene_state_type)) return f.fail(__LINE__);
    auto* ss = reinterpret_cast<scene_state::SceneState*>(scene_state.get());
    // The overlay pass's viewport follows the application rectangle; the windows are told after
    // that.
    r = frame::Ref::steal(ss->vtab->set_viewport(ss, application_window, 0));
    if (!r) return f.fail(__LINE__);
    frame::Items items;
    if (!snapshot(self, &items)) return f.fail(__LINE__);
    for (Py_ssize_t i = 0; i < items.size(); ++i) {
        r = frame::Ref::steal(
            PyObject_CallMethodObjArgs(items[i], s_resize_application, application_window, nullptr));
        if (!r) return f.fail(__LINE__);
    }
    return frame::none();
}

// ================================================================== mouse

PyObject* on_mouse_move(OverlayDesk* self, PyObject* pointer_status, int skip) {
    const frame::Function& f = f_move;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r, pointer_status)) return f.result(std::move(r), __LINE__);
    if (!frame::require_arg_type(pointer_status, pointer_type, "pointer_status")) return f.fail(__LINE__);
    // Reset on every move, so a move that no window claims leaves cursor at 0.
    self->cursor = 0;
    frame::Items items;
    if (!snapshot(self, &items)) return f.fail(__LINE__);
    for (Py_ssize_t i = 0; i < items.size(); ++i) {
        // The check comes before each call, so the window that returned a non-zero code is the
        // last one called. For example, if the windows return 0, 3 and 5, cursor becomes 3 and the
        // third window is never called.
        if (self->cursor != 0) break;  // the first window with an opinion decides
        r = frame::Ref::steal(PyObject_CallMethodObjArgs(items[i], s_on_mouse_move, pointer_status, nullptr));
        if (!r) return f.fail(__LINE__);
        int32_t code;
        // A result that does not fit in int32_t raises, and cursor keeps the last stored code.
        if (!frame::to_int32(r.get(), &code)) return f.fail(__LINE__);
        self->cursor = code;
    }
    return frame::none();
}

PyObject* on_mouse_wheel(OverlayDesk* self, PyObject* pointer_status, int skip) {
    const frame::Function& f = f_wheel;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r, pointer_status)) return f.result(std::move(r), __LINE__);
    if (!frame::require_arg_type(pointer_status, pointer_type, "pointer_status")) return f.fail(__LINE__);
    frame::Items items;
    if (!snapshot(self, &items)) return f.fail(__LINE__);
    for (Py_ssize_t i = 0; i < items.size(); ++i) {
        // Position is read through Python attributes here, unlike on_mouse_press, which reads the
        // struct fields.
        frame::Ref x = frame::Ref::steal(PyObject_GetAttr(pointer_status, s_x));
        if (!x) return f.fail(__LINE__);
        frame::Ref y = frame::Ref::steal(PyObject_GetAttr(pointer_status, s_y));
        if (!y) return f.fail(__LINE__);
        r = frame::Ref::steal(PyObject_CallMethodObjArgs(items[i], s_contains_point, x.get(), y.get(), nullptr));
        if (!r) return f.fail(__LINE__);
        // Any truthy result counts as a hit; -1 means the truth test raised.
        int hit = PyObject_IsTrue(r.get());
        if (hit < 0) return f.fail(__LINE__);
        if (!hit) continue;
        // Only the front-most window that contains the point gets the wheel event; the break ends
        // the walk.
        r = frame::Ref::steal(PyObject_CallMethodObjArgs(items[i], s_on_mouse_wheel, pointer_status, nullptr));
        if (!r) return f.fail(__LINE__);
        break;
    }
    return frame::none();
}

// The front-most window containing the point, or an empty Ref (error set
// when the walk failed).
frame::Ref hit_test(OverlayDesk* self, float x, float y) {
    frame::Items items;
    // An empty Ref is returned both when nothing is hit and on error, so callers tell the two
    // apart with PyErr_Occurred.
    if (!snapshot(self, &items)) return {};
    for (Py_ssize_t i = 0; i < items.size(); ++i) {
        // A non-Window element raises, which stops the hit test.
        if (!frame::require_convert(items[i], window_type)) return {};
        Window* w = as_window(items[i]);
        // Returns 1 for a hit, 0 for a miss and -1 with an error set.
        const int hit = w->vtab->contains_point(w, x, y, 0);
        if (hit < 0) return {};
        // Returns an owned reference, so the window stays alive even if the list changes
        // afterwards.
        if (hit) return frame::Ref::new_ref(items[i]);
    }
    return {};
}

PyObject* on_mouse_press(OverlayDesk* self, PyObject* pointer_status, int skip) {
    const frame::Function& f = f_press;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r, pointer_status)) return f.result(std::move(r), __LINE__);
    if (!frame::require_arg_type(pointer_status, pointer_type, "pointer_status")) return f.fail(__LINE__);
    const auto* p = reinterpret_cast<const pointer_status::PointerStatus*>(pointer_status);
    frame::Ref hit = hit_test(self, static_cast<float>(p->x), static_cast<float>(p->y));
    // A press outside every window does nothing and returns None.
    if (!hit) return PyErr_Occurred() ? f.fail(__LINE__) : frame::none();
    Window* pressed = as_window(hit.get());
    // The pressed window is sent the press before any order or focus change.
    pressed->vtab->on_mouse_press(pressed, pointer_status, 0);

    // Pressing the active window again changes no order.
    frame::Ref active = frame::Ref::new_ref(self->active_window);
    // With no active window, active is None, and the comparison makes any hit count as different.
    r = frame::Ref::steal(PyObject_RichCompare(hit.get(), active.get(), Py_NE));
    if (!r) return f.fail(__LINE__);
    const int differs = PyObject_IsTrue(r.get());
    if (differs < 0) return f.fail(__LINE__);
    // Returns here when the pressed window is already active, so a repeated press leaves the order
    // and focus as they are.
    if (!differs) return frame::none();

    frame::Items items;
    if (!snapshot(self, &items)) return f.fail(__LINE__);
    for (Py_ssize_t i = 0; i < items.size(); ++i) {
        if (!frame::require_convert(items[i], window_type)) return f.fail(__LINE__);
        // Every window, the pressed one included, moves one step back.
        step_back(as_window(items[i]));
    }
    // The pressed window then goes to the front unless it stays behind. For example, orders 0, 1
    // and 2 with the window at 2 pressed become 1, 2 and 3 after the steps; the pressed window is
    // set to 0, and the sort gives pressed, 1, 2.
    pressed->z_order = pressed->stays_behind ? kStaysBehindOrder : 0;
    // None is false, so before the first focus change no window is deactivated.
    const int had_active = PyObject_IsTrue(active.get());
    if (had_active < 0) return f.fail(__LINE__);
    if (had_active) {
        if (!frame::require_convert(active.get(), window_type)) return f.fail(__LINE__);
        Window* old = as_window(active.get());
        // The old window is deactivated before the new one is activated.
        r = frame::Ref::steal(old->vtab->set_active(old, 0, 0));
        if (!r) return f.fail(__LINE__);
    }
    // The field is updated before the new window is activated, so active_window names it even if
    // set_active fails.
    frame::set_field(&self->active_window, hit.get());
    r = frame::Ref::steal(pressed->vtab->set_active(pressed, 1, 0));
    if (!r) return f.fail(__LINE__);
    // Re-sorting makes the list front first again, to match the new orders.
    if (!sort_windows(self)) return f.fail(__LINE__);
    return frame::none();
}

// No window receives release events from the desk.
PyObject* on_mouse_release(OverlayDesk* self, PyObject* pointer_status, int skip) {
    const frame::Function& f = f_release;
    frame::Ref r;
    if (!skip && f.dispatch(self, &r, pointer_status)) return f.result(std::move(r), __LINE__);
    // Only the argument type is checked, so a wrong argument still raises.
    if (!frame::require_arg_type(pointer_status, pointer_type, "pointer_status")) return f.fail(__LINE__);
    return frame::none();
}

// The Python wrappers of the one-argument entries.
template <PyObject* (*Entry)(OverlayDesk*, PyObject*, int), const frame::Function& F>
PyObject* one_argument_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    // Checks the count before args[0] is read. The entry gets skip 1, so dispatch is bypassed.
    if (!one_argument(F, nargs)) return F.fail(__LINE__);
    return Entry(cast(self), args[0], 1);
}

// Gives the three trailing PyMethodDef fields for a one-argument fast-call method with no
// docstring. The cast through void(*)() matches the PyCFunction slot type.
#define ONE_ARGUMENT(entry, f) \
    (PyCFunction)(void (*)())one_argument_method<entry, f>, METH_FASTCALL, nullptr

PyMethodDef methods[] = {
    {"add_window", (PyCFunction)(void (*)())py_add_window, METH_FASTCALL, nullptr},
    {"draw", (PyCFunction)(void (*)())py_draw, METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"resize_application", ONE_ARGUMENT(resize_application, f_resize)},
    {"on_mouse_move", ONE_ARGUMENT(on_mouse_move, f_move)},
    {"on_mouse_wheel", ONE_ARGUMENT(on_mouse_wheel, f_wheel)},
    {"on_mouse_press", ONE_ARGUMENT(on_mouse_press, f_press)},
    {"on_mouse_release", ONE_ARGUMENT(on_mouse_release, f_release)},
    {nullptr, nullptr, 0, nullptr},
};
#undef ONE_ARGUMENT

// cursor has no setter, so only on_mouse_move changes it.
PyObject* get_cursor(PyObject* o, void*) { return PyLong_FromLong(cast(o)->cursor); }

// Every entry has a null setter, so all these attributes are read-only from Python. The objects
// they return can still be changed.
PyGetSetDef getset[] = {
    {"windows", frame::get_object_at, nullptr,
     "The managed windows, front first: the desk's own list (not a copy).",
     frame::at(offsetof(OverlayDesk, windows))},
    {"cursor", get_cursor, nullptr, "The cursor code of the last move event (0: none).", nullptr},
    {"active_window", frame::get_object_at, nullptr, "The window of the last focus change, or None.",
     frame::at(offsetof(OverlayDesk, active_window))},
    {"application_window", frame::get_object_at, nullptr,
     "The Rectanglef last given to resize_application.", frame::at(offsetof(OverlayDesk, application_window))},
    {"scene_state", frame::get_object_at, nullptr,
     "The SceneState of the overlay pass (its frame_buffer is the pass's target).",
     frame::at(offsetof(OverlayDesk, scene_state))},
    {"camera", frame::get_object_at, nullptr, "The Camera of the overlay pass.",
     frame::at(offsetof(OverlayDesk, camera))},
    {"back_buffer", frame::get_object_at, nullptr, "The BackBuffer(1, 1) made by the constructor.",
     frame::at(offsetof(OverlayDesk, back_buffer))},
    {"sprite_batch", frame::get_object_at, nullptr, "The SpriteBatch every window draws into.",
     frame::at(offsetof(OverlayDesk, sprite_batch))},
    {"ui_texture", frame::get_object_at, nullptr, "The TextureArray2D of the UI atlas.",
     frame::at(offsetof(OverlayDesk, ui_texture))},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ================================================================== construction

const Py_ssize_t offsets[] = {
    offsetof(OverlayDesk, application_window), offsetof(OverlayDesk, windows),
    offsetof(OverlayDesk, active_window),      offsetof(OverlayDesk, scene_state),
    offsetof(OverlayDesk, camera),             offsetof(OverlayDesk, back_buffer),
    offsetof(OverlayDesk, sprite_batch),       offsetof(OverlayDesk, ui_texture)};
// The count must equal the number of offsets listed above.
constexpr frame::Fields fields{offsets, 8};

// type(args...); any argument null (a failed step before) fails the call.
template <class... A>
frame::Ref call(PyTypeObject* type, A... args) {
    // Slot 0 stays free for PY_VECTORCALL_ARGUMENTS_OFFSET, which lets the callee use it
    // temporarily. The real arguments start at argv + 1.
    PyObject* argv[] = {nullptr, args...};
    for (size_t i = 1; i < sizeof...(A) + 1; ++i)
        if (!argv[i]) return {};
    // A null argument means an earlier allocation failed with its error already set, so an empty
    // Ref is returned without calling.
    return frame::Ref::steal(PyObject_Vectorcall(reinterpret_cast<PyObject*>(type), argv + 1,
                                                 sizeof...(A) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

// The steps in their order; false with the error set.
bool construct(OverlayDesk* self) {
    // The steps depend on each other: the scene state must exist before its frame buffer and
    // camera are set, and the texture must exist before its layer is loaded.
    frame::Ref list = frame::Ref::steal(PyList_New(0));
    if (!list) return false;
    frame::set_field(&self->windows, list.get());
    // A unit rectangle until resize_application stores the real one. The camera below is built
    // from this same object.
    frame::Ref application = frame::Ref::steal(linvec::rectanglef::make(0.0f, 0.0f, 1.0f, 1.0f));
    if (!application) return false;
    frame::set_field(&self->application_window, application.get());
    // None marks that no window has been activated yet; on_mouse_press relies on its falsiness.
    frame::set_field(&self->active_window, Py_None);

    frame::Ref scene_state = call(scene_state_type);
    if (!scene_state) return false;
    frame::set_field(&self->scene_state, scene_state.get());
    frame::Ref clear_state = frame::Ref::steal(PyObject_GetAttrString(scene_state.get(), "clear_state"));
    frame::Ref color = frame::Ref::steal(linvec::vector4f::make(0.2f, 0.5f, 0.7f, 1.0f));
    // The three results are checked together, so a failed attribute lookup or vector creation
    // stops construction before the set.
    if (!clear_state || !color || PyObject_SetAttrString(clear_state.get(), "color", color.get()) < 0)
        return false;

    // The value 1 is reused as the BackBuffer's two arguments and as the third TextureArray2D
    // argument.
    frame::Ref one = frame::Ref::steal(PyLong_FromLong(1));
    // BackBuffer(1, 1) becomes the overlay pass's default target.
    frame::Ref back_buffer = call(back_buffer_type, one.get(), one.get());
    if (!back_buffer) return false;
    frame::set_field(&self->back_buffer, back_buffer.get());
    // The scene state draws into this buffer until a host sets another frame_buffer.
    if (PyObject_SetAttrString(scene_state.get(), "frame_buffer", back_buffer.get()) < 0) return false;

    // The camera is made from the same Rectanglef object that application_window holds at this
    // point.
    frame::Ref camera = call(camera_type, application.get());
    if (!camera) return false;
    frame::set_field(&self->camera, camera.get());
    if (PyObject_SetAttrString(scene_state.get(), "camera", camera.get()) < 0) return false;
    self->cursor = 0;

    frame::Ref batch = call(batch_type);
    if (!batch) return false;
    frame::set_field(&self->sprite_batch, batch.get());

    // Passed as both of the first two TextureArray2D arguments.
    frame::Ref size = frame::Ref::steal(PyLong_FromLong(512));
    frame::Ref preset = frame::Ref::steal(PyObject_GetAttrString(texture_parameters, "NEAREST_CLAMP"));
    // Traced: TextureArray2D(512, 512, 1, TextureParameters2D.NEAREST_CLAMP). If the PyLong or the
    // preset could not be made, call returns empty without calling.
    frame::Ref texture = call(texture_array_type, size.get(), size.get(), one.get(), preset.get());
    if (!texture) return false;
    frame::set_field(&self->ui_texture, texture.get());

    frame::Ref name = frame::Ref::steal(PyUnicode_FromString(kUiImage));
    if (!name) return false;
    frame::Ref path = frame::Ref::steal(PyObject_CallMethodObjArgs(resource, s_get_path, name.get(), nullptr));
    if (!path) return false;
    // get_path may return None or an exact str; anything else is refused before the texture is
    // touched.
    if (path.get() != Py_None && !PyUnicode_CheckExact(path.get())) {
        PyErr_Format(PyExc_TypeError, "Expected %.16s, got %.200s", "str", Py_TYPE(path.get())->tp_name);
        return false;
    }
    auto* array = reinterpret_cast<texture::TextureArray2D*>(texture.get());
    // The texture's table is reached through the base vtab field and cast to the TextureArray2D
    // table.
    auto* array_vtab = static_cast<texture::TextureArray2DVtab*>(array->base.vtab);
    // Loads the image into layer 0; the result of construct is whether this load succeeded.
    frame::Ref r = frame::Ref::steal(array_vtab->load_layer(array, 0, path.get(), 0));
    return static_cast<bool>(r);
}

// Takes no arguments and ignores any given; needs a current GL context.
PyObject* desk_new(PyTypeObject* t, PyObject*, PyObject*) {
    const frame::Function& f = f_new;
    // The instance is owned by o, so a failure in any construct step releases it.
    frame::Ref o = frame::Ref::steal(frame::alloc_instance(t, fields));
    if (!o) return f.fail(__LINE__);
    // Set before construct, so the instance's table is in place even while construction is still
    // running.
    cast(o.get())->vtab = &vtab;
    if (!construct(cast(o.get()))) return f.fail(__LINE__);
    // Ownership passes to the caller only once every step has succeeded.
    return o.release();
}

// ================================================================== registration

PyMethodDef module_functions[] = {
    {"_z_order_key", py_z_order_key, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

int register_classes(PyObject* module) {
    // All seven entries are filled before register_class exports the table.
    vtab.add_window = add_window;
    vtab.draw = draw;
    vtab.resize_application = resize_application;
    vtab.on_mouse_move = on_mouse_move;
    vtab.on_mouse_wheel = on_mouse_wheel;
    vtab.on_mouse_press = on_mouse_press;
    vtab.on_mouse_release = on_mouse_release;
    const struct {
        PyObject** out;
        const char* text;
    } strings[] = {{&s_x, "x"},
                   {&s_y, "y"},
                   {&s_contains_point, "contains_point"},
                   {&s_on_mouse_wheel, "on_mouse_wheel"},
                   {&s_on_mouse_move, "on_mouse_move"},
                   {&s_resize_application, "resize_application"},
                   {&s_draw_scene, "draw_scene"},
                   {&s_draw_window, "draw_window"},
                   {&s_sort, "sort"},
                   {&s_key, "key"},
                   {&s_get_path, "get_path"}};
    // The names are interned once; a failure stops registration with the error set.
    for (const auto& s : strings)
        if (!(*s.out = frame::intern(s.text))) return -1;

    frame::ClassSpec c{};
    c.type = &desk_type;
    c.dotted = kScope.dotted;
    c.short_name = kClass;
    c.basicsize = sizeof(OverlayDesk);
    c.doc =
        "The manager of the 2-D UI windows over the application's drawing area.\n\n"
        "windows is front first. Mouse events (PointerStatus) go to the windows:\n"
        "a press to the front-most window containing the pointer, which comes to\n"
        "the front and becomes active; the wheel likewise, without a focus\n"
        "change; a move to each window in turn until one returns a non-zero\n"
        "cursor code (cursor). draw(context, engine) draws every window's scene,\n"
        "then every window's sprites over the overlay pass (scene_state: cleared\n"
        "to (0.2, 0.5, 0.7, 1), drawn into back_buffer unless a host sets another\n"
        "frame buffer) with the UI atlas, and ends the frame. Needs a current GL\n"
        "context.";
    c.tp_new = desk_new;
    // Installs the layout of the eight object fields listed in offsets.
    frame::FieldSet<fields>::install(&c);
    c.methods = methods;
    c.getset = getset;
    // The same table that desk_new stores on each instance.
    c.vtable = &vtab;
    return frame::register_class(module, c);
}

PyTypeObject* import_type(const char* module, const char* name, Py_ssize_t size, const char* header,
                          bool vtable) {
    PyTypeObject* t = frame::import_class(module, name, size, header);
    // A missing vtable turns the whole import into a failure even when the type itself was found.
    if (t && vtable && !frame::import_vtable(t)) return nullptr;
    return t;
}

int import_classes(PyObject*) {
    namespace ab = attrib_binding;
    namespace is = icon_sheet;
    // Receives the types that are imported only to be loaded and checked; each such row overwrites
    // it.
    PyTypeObject* ignored;
    struct Row {
        PyTypeObject** out;
        const char* module;
        const char* name;
        Py_ssize_t size;
        const char* header;
        bool vtable;
    };
    // The order matters only for which failure is reported first; the first row that fails stops
    // the rest.
    const Row rows[] = {
        {&pointer_type, pointer_status::kModule, "PointerStatus", sizeof(pointer_status::PointerStatus),
         pointer_status::kHeader, false},
        {&ignored, is::kModule, is::kIconSheet, sizeof(is::IconSheet), is::kHeader, true},
        {&ignored, is::kModule, is::kSprite, sizeof(is::Sprite), is::kHeader, false},
        {&ignored, ab::kModule, ab::kVertexDescription, sizeof(ab::VertexDescription), ab::kHeader, true},
        {&ignored, ab::kModule, ab::kVertexAttribute, sizeof(ab::VertexAttribute), ab::kHeader, true},
        {&ignored, ab::kModule, ab::kAttribBinding, sizeof(ab::AttribBinding), ab::kHeader, true},
        {&ignored, shader::kModule, shader::kClass, sizeof(shader::Shader), shader::kHeader, true},
        {&ignored, side_ref_ops::kModule, "SideRefOps", sizeof(side_ref_ops::SideRefOps), side_ref_ops::kHeader,
         false},
        {&window_type, window::kModule, window::kClass, sizeof(Window), window::kHeader, true},
        {&batch_type, sprite_batch::kModule, sprite_batch::kSpriteBatch, sizeof(sprite_batch::SpriteBatch),
         sprite_batch::kHeader, true},
        {&context_type, context::kModule, context::kContext, sizeof(context::Context), context::kHeader, true},
        {&scene_state_type, scene_state::kModule, scene_state::kSceneState, sizeof(scene_state::SceneState),
         scene_state::kHeader, true},
        {&camera_type, camera::kModule, camera::kClass, sizeof(camera::Camera), camera::kHeader, true},
        {&back_buffer_type, frame_buffer::kModule, frame_buffer::kBackBuffer, sizeof(frame_buffer::BackBuffer),
         frame_buffer::kHeader, true},
        {&texture_array_type, texture::kModule, texture::kTextureArray2D, sizeof(texture::TextureArray2D),
         texture::kHeader, true},
    };
    for (const Row& r : rows)
        if (!(*r.out = import_type(r.module, r.name, r.size, r.header, r.vtable))) return -1;
    // The rectangle and vector C APIs must be loaded before construct can call rectanglef::make
    // and vector4f::make.
    if (linvec::rectanglef::import_api() < 0 || linvec::vector4f::import_api() < 0) return -1;
    return 0;
}

// from vesk import resource; from vesk.opengl.buffers.texture import TextureParameters2D
int body(PyObject* module) {
    // The module is kept through resource, so its reference is never released.
    frame::Ref vesk = frame::Ref::steal(PyImport_ImportModule("vesk.resource"));
    if (!vesk) return -1;
    resource = vesk.release();  // kept for the process
    // Also exposed as the module attribute resource.
    if (PyObject_SetAttrString(module, "resource", resource) < 0) return -1;
    frame::Ref texture_module = frame::Ref::steal(PyImport_ImportModule(texture::kModule));
    if (!texture_module) return -1;
    // A new reference kept for the life of the process; construct reads NEAREST_CLAMP from it.
    texture_parameters = PyObject_GetAttrString(texture_module.get(), texture::kTextureParameters2D);
    if (!texture_parameters) return -1;
    // Returns the result of setting the attribute: 0, or -1 with the error set.
    return PyObject_SetAttrString(module, texture::kTextureParameters2D, texture_parameters);
}

// m_size -1 means the module keeps its state in these static globals and not in per-module state.
PyModuleDef def = {PyModuleDef_HEAD_INIT, "overlay_desk", nullptr, -1, module_functions,
                   nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vesk::overlay_desk

PyMODINIT_FUNC PyInit_overlay_desk() {
    using namespace vesk::overlay_desk;
    // Registration, imports and body run as the stages of frame::init_module, which returns the
    // module or null.
    frame::ModuleInit init{&def, kModule, kFile};
    init.register_classes = register_classes;
    init.import_classes = import_classes;
    init.body = body;
    return frame::init_module(init);
}
