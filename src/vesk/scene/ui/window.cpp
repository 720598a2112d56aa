// A 2-D window of the overlay: hit tests, focus, dragging by the title bar,
// and its drawing from the UI atlas into a sprite batch.
#include "window.hpp"

#include "frame/function.hpp"
#include "linvec/rectanglef.hpp"
#include "linvec/vector2.hpp"
#include "linvec/vector4f.hpp"
#include "vesk/opengl/context.hpp"
#include "vesk/scene/sprites/icon_sheet.hpp"
#include "vesk/scene/sprites/sprite_batch.hpp"
#include "vesk/scene/ui/pointer_status.hpp"

#include <algorithm>
#include <cstddef>

namespace vesk::window {
namespace {

using linvec::rectanglef::Rectanglef;
using pointer_status::PointerStatus;
using sprite_batch::SpriteBatch;

constexpr const char* kFile = "vesk\\scene\\ui\\window.cpp";
// Resolved through vesk.resource.get_path the first time a visible window is drawn.
constexpr const char* kAtlasDescription = "textures\\ui\\ui.txt";

PyTypeObject window_type;
// Holds the three C-level entries that register_classes fills. window_new points every instance at
// it.
WindowVtab vtab;

// Imported at init.
PyTypeObject* pointer_type;
PyTypeObject* context_type;
PyTypeObject* batch_type;
PyTypeObject* sprite_type;
// Fetched by import_functions. load_regions calls it to fill a dict that maps sprite names to
// Sprite objects.
icon_sheet::ReadDescriptionFn read_description;
PyObject* get_path;  // vesk.resource.get_path

const frame::Scope kScope{"vesk.scene.ui.window.Window", kFile};
// Each Function couples a method name under kScope with its parameter text. The code below passes
// it to the parsers and to fail, dispatch and report.
frame::Function f_new{kScope, "__cinit__", "Rectanglef rectangle, str title"};
frame::Function f_contains{kScope, "contains_point", "self, float x, float y", "bool"};
frame::Function f_press{kScope, "on_mouse_press", "self, PointerStatus pointer_status", "void"};
frame::Function f_set_active{kScope, "set_active", "self, bool flag"};
frame::Function f_wheel{kScope, "on_mouse_wheel", "self, PointerStatus pointer_status"};
frame::Function f_move{kScope, "on_mouse_move", "self, PointerStatus pointer_status", "int"};
frame::Function f_resize{kScope, "resize_application", "self, Rectanglef application_window"};
frame::Function f_draw_scene{kScope, "draw_scene", "self, Context context, engine"};
frame::Function f_draw_window{kScope, "draw_window", "self, Context context, SpriteBatch sprite_batch"};
frame::Function f_rectangle_set{kScope, "rectangle.__set__"};
frame::Function f_title_set{kScope, "title.__set__"};

Window* cast(PyObject* o) { return reinterpret_cast<Window*>(o); }
// The object must already have passed a PointerStatus type check; the cast itself checks nothing.
const PointerStatus* pointer(PyObject* o) { return reinterpret_cast<const PointerStatus*>(o); }

// ================================================================== geometry

struct Box {
    // Top-left corner and size in overlay pixels, with y pointing down.
    float x, y, width, height;
    bool contains(float px, float py) const {
        // The box is half-open. With x 10 and width 100 it contains 10 and 109.5 but not 110, so
        // two boxes that share an edge never both claim a point on it.
        return px >= x && px < x + width && py >= y && py < y + height;
    }
};

Box whole(const Window* w) { return {w->x, w->y, w->width, w->height}; }
Box title_bar(const Window* w) {
    // Inset by the border on the left, top and right, and kTitleBarHeight tall.
    return {w->x + kBorder, w->y + kBorder, w->width - 2 * kBorder, kTitleBarHeight};
}
Box panel(const Window* w) {
    const float top = kBorder + kTitleBarHeight;
    // The panel starts below the title bar and is inset by the border on every side, so a window
    // of height h gets a panel h - 2*kBorder - kTitleBarHeight tall.
    return {w->x + kBorder, w->y + top, w->width - 2 * kBorder, w->height - top - kBorder};
}
Box close_button(const Window* w) {
    // Right-aligned inside the title bar, kCloseMargin in from the border, and centred vertically
    // in the bar.
    return {w->x + w->width - kBorder - kCloseMargin - kCloseSize,
            w->y + kBorder + (kTitleBarHeight - kCloseSize) / 2, kCloseSize, kCloseSize};
}

// The strip a drag starts from: the top of the window down to the title
// bar's lower edge, border included, close button excluded.
bool on_title(const Window* w, float px, float py) {
    // The strip spans the full width and includes the top border, so a press on the border above
    // the title bar also starts a drag.
    const Box strip{w->x, w->y, w->width, kBorder + kTitleBarHeight};
    return strip.contains(px, py) && !close_button(w).contains(px, py);
}

// ================================================================== the UI atlas

enum Part { kBorderPart, kPanelPart, kTitleActivePart, kTitleInactivePart, kClosePart, kPartCount };
// regions is indexed by Part, so these names must stay in the same order as the enum.
const char* const kPartNames[kPartCount] = {"window_border", "window_panel", "title_active",
                                            "title_inactive", "close_button"};

// Texture rectangles of the parts (x, y: the texel at a sprite's top-left
// corner), read once from the atlas description.
float regions[kPartCount][4];
// Set only after all five regions have been read. A failed load leaves regions as it was, and the
// next draw tries again.
bool regions_loaded = false;

// A Sprite's texture bounds as a top-left-first texture rectangle: the
// description's minimum corner holds the region's lower row.
bool region_of(PyObject* sprite, float out[4]) {
    if (!PyObject_TypeCheck(sprite, sprite_type)) return frame::require_convert(sprite, sprite_type);
    auto* s = reinterpret_cast<const icon_sheet::Sprite*>(sprite);
    PyTypeObject* v2 = linvec::vector2::api.type;
    if (!frame::require_convert(s->texture_bounds_min, v2) || !frame::require_convert(s->texture_bounds_max, v2))
        return false;
    auto* lo = reinterpret_cast<const linvec::vector2::Vector2*>(s->texture_bounds_min);
    auto* hi = reinterpret_cast<const linvec::vector2::Vector2*>(s->texture_bounds_max);
    // Worked example: min (0, 64) and max (32, 32) give x 0, y 32, width 32, height 32. The
    // top-left texel is taken from the max corner's y.
    out[0] = static_cast<float>(lo->x);
    out[1] = static_cast<float>(hi->y);
    out[2] = static_cast<float>(hi->x - lo->x);
    out[3] = static_cast<float>(lo->y - hi->y);
    return true;
}

bool load_regions() {
    if (regions_loaded) return true;
    frame::Ref path = frame::Ref::steal(PyObject_CallFunction(get_path, "s", kAtlasDescription));
    if (!path) return false;
    frame::Ref sprites = frame::Ref::steal(PyDict_New());
    // The atlas is described as kAtlasSize texels on each side. A negative return means an
    // exception is set.
    if (!sprites || read_description(path.get(), kAtlasSize, kAtlasSize, sprites.get()) < 0) return false;
    // The regions are gathered locally and copied only when every part succeeded, so regions is
    // never left half-updated.
    float loaded[kPartCount][4];
    for (int i = 0; i < kPartCount; ++i) {
        // PyDict_GetItemString returns a borrowed reference and sets no error on a miss, so the
        // missing name is raised here as a KeyError.
        PyObject* sprite = PyDict_GetItemString(sprites.get(), kPartNames[i]);
        if (!sprite) {
            PyErr_Format(PyExc_KeyError, "the UI atlas %U has no sprite '%s'", path.get(), kPartNames[i]);
            return false;
        }
        if (!region_of(sprite, loaded[i])) return false;
    }
    std::copy(&loaded[0][0], &loaded[0][0] + kPartCount * 4, &regions[0][0]);
    regions_loaded = true;
    return true;
}

// ================================================================== C-level entries

int contains_point(Window* self, float x, float y, int skip) {
    const frame::Function& f = f_contains;
    // With skip 0, dispatch may run a Python override. When it does, the override's result
    // decides; otherwise the C test below runs.
    if (!skip && frame::Function::may_override(reinterpret_cast<PyObject*>(self))) {
        frame::Ref px = frame::Ref::steal(PyFloat_FromDouble(x));
        frame::Ref py = frame::Ref::steal(PyFloat_FromDouble(y));
        if (!px || !py) return f.fail_status(__LINE__);
        frame::Ref r;
        if (f.dispatch(self, &r, px.get(), py.get())) {
            // dispatch ran but produced no result: the override raised.
            if (!r) return f.fail_status(__LINE__);
            int truth = PyObject_IsTrue(r.get());
            // PyObject_IsTrue returns a negative value when computing the truth value fails.
            return truth < 0 ? f.fail_status(__LINE__) : truth;
        }
    }
    // A hidden window contains no point, so it is never hit-tested as pressed.
    return self->visible && whole(self).contains(x, y);
}

void on_mouse_press(Window* self, PyObject* pointer_status, int skip) {
    const frame::Function& f = f_press;
    // When dispatch_void reports the call as handled by an override, nothing more runs here.
    if (!skip && f.dispatch_void(self, __LINE__, pointer_status)) return;
    // This entry returns nothing, so a wrong argument type is reported through f.report rather
    // than returned.
    if (!frame::require_arg_type(pointer_status, pointer_type, "pointer_status")) return f.report(__LINE__);
    const PointerStatus* p = pointer(pointer_status);
    // Only a left press on a visible window does anything.
    if (!self->visible || !p->left_pressed) return;
    const float px = static_cast<float>(p->x), py = static_cast<float>(p->y);
    // Closing hides the window and ends any drag in progress.
    if (close_button(self).contains(px, py)) {
        self->visible = 0;
        self->dragging = 0;
    } else if (on_title(self, px, py)) {
        self->dragging = 1;
        // The grab offset keeps the same point under the pointer. With the window at x 100 and a
        // press at 130, drag_x is 30, and a later move to 200 puts x at 170.
        self->drag_x = px - self->x;
        self->drag_y = py - self->y;
    }
}

PyObject* set_active(Window* self, int flag, int skip) {
    const frame::Function& f = f_set_active;
    if (!skip && frame::Function::may_override(reinterpret_cast<PyObject*>(self))) {
        frame::Ref r;
        // An override's return value is passed back as the result of this call.
        if (f.dispatch(self, &r, flag ? Py_True : Py_False)) return f.result(std::move(r), __LINE__);
    }
    self->active = flag != 0;
    // Losing focus ends a drag, so the window stops following the pointer once another window
    // takes the focus.
    if (!flag) self->dragging = 0;
    return frame::none();
}

// ================================================================== Python-level methods

PyObject* py_contains_point(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const frame::Function& f = f_contains;
    float x, y;
    if (!frame::parse_vector(f, args, nargs, kwnames, &x, &y)) return f.fail(__LINE__);
    // Skip 1 runs the C test itself. With 0, a subclass override that calls the base method would
    // be dispatched to again.
    return frame::py_bool(contains_point(cast(self), x, y, 1));
}

// The one argument of a one-argument method, with the fixed count message.
bool one_argument(const frame::Function& f, Py_ssize_t nargs) {
    // A one-argument method needs exactly one positional; any other count raises the standard
    // argument-count error.
    if (nargs == 1) return true;
    frame::raise_arg_count(f.name(), 1, nargs);
    return false;
}

PyObject* py_on_mouse_press(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    const frame::Function& f = f_press;
    if (!one_argument(f, nargs) || !frame::check_arg_type(args[0], pointer_type, "pointer_status"))
        return f.fail(__LINE__);
    // Skip 1, for the same reason as in py_contains_point.
    on_mouse_press(cast(self), args[0], 1);
    Py_RETURN_NONE;
}

PyObject* py_set_active(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    const frame::Function& f = f_set_active;
    if (!one_argument(f, nargs)) return f.fail(__LINE__);
    // Any value with a truth value is accepted as the flag.
    int flag = PyObject_IsTrue(args[0]);
    if (flag < 0) return f.fail(__LINE__);
    return set_active(cast(self), flag, 1);
}

// A plain window does nothing with the wheel.
PyObject* py_on_mouse_wheel(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    const frame::Function& f = f_wheel;
    // The argument is still type-checked, so a wrong call raises even though nothing else happens.
    if (!one_argument(f, nargs) || !frame::check_arg_type(args[0], pointer_type, "pointer_status"))
        return f.fail(__LINE__);
    Py_RETURN_NONE;
}

PyObject* py_on_mouse_move(PyObject* o, PyObject* const* args, Py_ssize_t nargs) {
    const frame::Function& f = f_move;
    if (!one_argument(f, nargs) || !frame::require_arg_type(args[0], pointer_type, "pointer_status"))
        return f.fail(__LINE__);
    Window* self = cast(o);
    const PointerStatus* p = pointer(args[0]);
    const float px = static_cast<float>(p->x), py = static_cast<float>(p->y);
    // A hidden window returns kCursorNone, so the cursor choice falls to windows behind it.
    if (!self->visible) return PyLong_FromLong(kCursorNone);
    // While dragging, the window follows the pointer even outside its own rectangle.
    if (self->dragging) {
        if (p->left_pressed) {
            self->x = px - self->drag_x;
            self->y = py - self->drag_y;
            return PyLong_FromLong(kCursorMove);
        }
        self->dragging = 0;  // the button came up outside any event of ours
    }
    // Outside the window the code is kCursorNone.
    if (!whole(self).contains(px, py)) return PyLong_FromLong(kCursorNone);
    // Over the top strip the code is kCursorMove; anywhere else inside the window it is
    // kCursorArrow.
    return PyLong_FromLong(on_title(self, px, py) ? kCursorMove : kCursorArrow);
}

// Keeps the title bar reachable inside the new application window.
PyObject* py_resize_application(PyObject* o, PyObject* const* args, Py_ssize_t nargs) {
    const frame::Function& f = f_resize;
    if (!one_argument(f, nargs) ||
        !frame::require_arg_type(args[0], linvec::rectanglef::api.type, "application_window"))
        return f.fail(__LINE__);
    Window* self = cast(o);
    const auto* app = reinterpret_cast<const Rectanglef*>(args[0]);
    // A zero-sized or negative application rectangle leaves the window where it is.
    if (!(app->width > 0.0f && app->height > 0.0f)) Py_RETURN_NONE;
    constexpr float kKeep = 32.0f;  // pixels of the title bar that stay on screen
    // With the application at x 0 and width 800, and a window 300 wide, x is kept between 32 - 300
    // = -268 and 800 - 32 = 768. So at least kKeep pixels of the window stay inside horizontally.
    self->x = std::min(std::max(self->x, app->x + kKeep - self->width), app->x + app->width - kKeep);
    // y is kept between the application's top and the point where the border plus title bar still
    // fits above the bottom edge. For a height of 600, that is 600 - (kBorder + kTitleBarHeight).
    self->y = std::min(std::max(self->y, app->y), app->y + app->height - (kBorder + kTitleBarHeight));
    Py_RETURN_NONE;
}

// A plain window has no scene of its own.
PyObject* py_draw_scene(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const frame::Function& f = f_draw_scene;
    PyObject *context, *engine;
    // context is type-checked even though a plain window draws nothing here.
    if (!frame::parse_vector(f, args, nargs, kwnames, frame::typed(&context, context_type), &engine))
        return f.fail(__LINE__);
    Py_RETURN_NONE;
}

// One part through the batch's add entry (a Python subclass of SpriteBatch
// sees every sprite).
bool add_part(SpriteBatch* batch, const Box& box, Part part, PyObject* white) {
    // A part with no area is skipped. For example, a window narrower than 2*kBorder adds no title
    // bar or panel.
    if (!(box.width > 0.0f && box.height > 0.0f)) return true;
    // regions is valid here only because draw_window calls load_regions first.
    const float* t = regions[part];
    frame::Ref rect = frame::Ref::steal(linvec::rectanglef::make(box.x, box.y, box.width, box.height));
    frame::Ref texture = frame::Ref::steal(linvec::rectanglef::make(t[0], t[1], t[2], t[3]));
    if (!rect || !texture) return false;
    // Only the result's nullness is checked. A failure stops the remaining parts through the
    // short-circuit in draw_window.
    frame::Ref r = frame::Ref::steal(batch->vtab->add(batch, rect.get(), texture.get(), 0, white, 0));
    return static_cast<bool>(r);
}

PyObject* py_draw_window(PyObject* o, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const frame::Function& f = f_draw_window;
    PyObject *context, *sprite_batch;
    if (!frame::parse_vector(f, args, nargs, kwnames, frame::typed(&context, context_type),
                             frame::required(&sprite_batch, batch_type)))
        return f.fail(__LINE__);
    Window* self = cast(o);
    // This is checked before load_regions, so hidden windows never trigger the atlas load.
    if (!self->visible) Py_RETURN_NONE;
    if (!load_regions()) return f.fail(__LINE__);
    // Every part is added with the same colour, all four channels at 1.
    frame::Ref white = frame::Ref::steal(linvec::vector4f::make(1.0f, 1.0f, 1.0f, 1.0f));
    if (!white) return f.fail(__LINE__);
    // Front to back, as the batch wants them (an earlier sprite is drawn in
    // front of a later one): close button, title bar, panel, border.
    auto* batch = reinterpret_cast<SpriteBatch*>(sprite_batch);
    frame::Ref held = frame::Ref::new_ref(sprite_batch);
    if (!add_part(batch, close_button(self), kClosePart, white.get()) ||
        !add_part(batch, title_bar(self), self->active ? kTitleActivePart : kTitleInactivePart, white.get()) ||
        !add_part(batch, panel(self), kPanelPart, white.get()) ||
        !add_part(batch, whole(self), kBorderPart, white.get()))
        return f.fail(__LINE__);
    Py_RETURN_NONE;
}

// Only the methods parsed with parse_vector accept keywords; the one-argument methods take
// positionals only.
PyMethodDef methods[] = {
    {"contains_point", (PyCFunction)(void (*)())py_contains_point, METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"on_mouse_press", (PyCFunction)(void (*)())py_on_mouse_press, METH_FASTCALL, nullptr},
    {"set_active", (PyCFunction)(void (*)())py_set_active, METH_FASTCALL, nullptr},
    {"on_mouse_wheel", (PyCFunction)(void (*)())py_on_mouse_wheel, METH_FASTCALL, nullptr},
    {"on_mouse_move", (PyCFunction)(void (*)())py_on_mouse_move, METH_FASTCALL, nullptr},
    {"resize_application", (PyCFunction)(void (*)())py_resize_application, METH_FASTCALL, nullptr},
    {"draw_scene", (PyCFunction)(void (*)())py_draw_scene, METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"draw_window", (PyCFunction)(void (*)())py_draw_window, METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// ================================================================== properties

PyObject* get_int(PyObject* o, void* offset) {
    // The closure holds the byte offset of an int32 field, supplied by frame::at in the table
    // below.
    return PyLong_FromLong(*reinterpret_cast<int32_t*>(reinterpret_cast<char*>(o) + (size_t)offset));
}

int set_int(PyObject* o, PyObject* v, void* offset) {
    // A null value means the attribute is being deleted.
    if (!v) {
        PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
        return -1;
    }
    int32_t value;
    // If the conversion fails, the field keeps its old value.
    if (!frame::to_int32(v, &value)) return -1;
    *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(o) + (size_t)offset) = value;
    return 0;
}

PyObject* get_flag(PyObject* o, void* offset) {
    return frame::py_bool(*reinterpret_cast<int32_t*>(reinterpret_cast<char*>(o) + (size_t)offset));
}

int set_visible(PyObject* o, PyObject* v, void*) {
    if (!v) {
        PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
        return -1;
    }
    int truth = PyObject_IsTrue(v);
    if (truth < 0) return -1;
    cast(o)->visible = truth;
    // Hiding a window ends any drag, just as the close button does.
    if (!truth) cast(o)->dragging = 0;
    return 0;
}

PyObject* get_rectangle(PyObject* o, void*) {
    const Window* w = cast(o);
    // Each read builds a new Rectanglef from the four floats, so changing the returned object does
    // not move the window.
    return linvec::rectanglef::make(w->x, w->y, w->width, w->height);
}

int set_rectangle(PyObject* o, PyObject* v, void*) {
    if (!frame::require_arg_type(v, linvec::rectanglef::api.type, "rectangle"))
        return f_rectangle_set.fail_status(__LINE__);
    const auto* r = reinterpret_cast<const Rectanglef*>(v);
    Window* w = cast(o);
    w->x = r->x, w->y = r->y, w->width = r->width, w->height = r->height;
    return 0;
}

int set_title(PyObject* o, PyObject* v, void*) {
    // A null value (deletion) and any value other than str or None raise TypeError.
    if (!v || (v != Py_None && !PyUnicode_Check(v))) {
        PyErr_Format(PyExc_TypeError, "Expected %.16s, got %.200s", "str", v ? Py_TYPE(v)->tp_name : "NULL");
        return f_title_set.fail_status(__LINE__);
    }
    frame::set_field(&cast(o)->title, v);
    return 0;
}

// active and dragging are read-only from Python; set_active and the mouse methods change them.
PyGetSetDef getset[] = {
    {"z_order", get_int, set_int, "Stacking order, 0 in front (the desk writes it on focus changes).",
     frame::at(offsetof(Window, z_order))},
    {"stays_behind", get_int, set_int,
     "Non-zero: the desk gives this window z_order 99 on every focus change.",
     frame::at(offsetof(Window, stays_behind))},
    {"rectangle", get_rectangle, set_rectangle,
     "The window's rectangle in overlay pixels (top-left corner, size): a new Rectanglef.", nullptr},
    {"title", frame::get_object_at, set_title, "The window's title (str or None).",
     frame::at(offsetof(Window, title))},
    {"active", get_flag, nullptr, "True while the window holds the focus.", frame::at(offsetof(Window, active))},
    {"visible", get_flag, set_visible, "False once closed: the window is not drawn and takes no events.",
     frame::at(offsetof(Window, visible))},
    {"dragging", get_flag, nullptr, "True while the title bar is held.", frame::at(offsetof(Window, dragging))},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ================================================================== construction

const Py_ssize_t offsets[] = {offsetof(Window, title)};
// title is the one object field. offsets gives its position to alloc_instance and
// FieldSet::install.
constexpr frame::Fields fields{offsets, 1};

PyObject* window_new(PyTypeObject* t, PyObject* args, PyObject* kwds) {
    const frame::Function& f = f_new;
    PyObject *rectangle, *title;
    // rectangle must be a Rectanglef. title accepts any object here and is checked next.
    if (!frame::parse(f, args, kwds, frame::required(&rectangle, linvec::rectanglef::api.type), &title))
        return f.fail(__LINE__);
    if (title != Py_None && !PyUnicode_Check(title)) {
        PyErr_Format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)",
                     "title", "str", Py_TYPE(title)->tp_name);
        return f.fail(__LINE__);
    }
    PyObject* o = frame::alloc_instance(t, fields);
    if (!o) return f.fail(__LINE__);
    Window* self = cast(o);
    // Each instance points at the shared vtab, which the desk's C-level calls go through.
    self->vtab = &vtab;
    const auto* r = reinterpret_cast<const Rectanglef*>(rectangle);
    // The rectangle's four floats are copied; the Rectanglef object itself is not kept.
    self->x = r->x, self->y = r->y, self->width = r->width, self->height = r->height;
    frame::set_field(&self->title, title);
    self->visible = 1;
    return o;
}

// ================================================================== registration

int register_classes(PyObject* module) {
    // These are the entries the desk calls at C level. Every other method is reached by name.
    vtab.contains_point = contains_point;
    vtab.on_mouse_press = on_mouse_press;
    vtab.set_active = set_active;
    frame::ClassSpec c{};
    c.type = &window_type;
    c.dotted = kScope.dotted;
    c.short_name = kClass;
    c.basicsize = sizeof(Window);
    c.doc =
        "A 2-D window over the application's drawing area, managed by an OverlayDesk.\n\n"
        "rectangle is in overlay pixels: origin at the top-left corner of the\n"
        "application window, y downward (the coordinates of PointerStatus), (x, y)\n"
        "the window's top-left corner. A plain Window draws a border, a title bar\n"
        "(coloured while active), a panel and a close button from the UI atlas; a\n"
        "left press on the title bar drags it, one on the close button hides it.\n"
        "on_mouse_move returns CURSOR_MOVE over the title bar and while dragging,\n"
        "CURSOR_ARROW elsewhere inside, CURSOR_NONE (0) outside. Subclasses\n"
        "override any method; the desk's C-level calls reach the overrides.";
    c.tp_new = window_new;
    frame::FieldSet<fields>::install(&c);
    c.methods = methods;
    c.getset = getset;
    c.vtable = &vtab;
    if (frame::register_class(module, c) < 0) return -1;
    // integer decides whether a constant is exported as an int or a float.
    const struct {
        const char* name;
        double value;
        bool integer;
    } constants[] = {{"CURSOR_NONE", kCursorNone, true},         {"CURSOR_ARROW", kCursorArrow, true},
                     {"CURSOR_MOVE", kCursorMove, true},         {"BORDER", kBorder, false},
                     {"TITLE_BAR_HEIGHT", kTitleBarHeight, false}, {"CLOSE_SIZE", kCloseSize, false}};
    for (const auto& k : constants) {
        PyObject* v = k.integer ? PyLong_FromLong((long)k.value) : PyFloat_FromDouble(k.value);
        if (!v || PyModule_AddObject(module, k.name, v) < 0) {
            // PyModule_AddObject steals the reference only on success, so on failure the value is
            // released here.
            Py_XDECREF(v);
            return -1;
        }
    }
    return 0;
}

int import_classes(PyObject*) {
    // The size of the local struct is passed in so the imported type's size can be checked against
    // it.
    pointer_type = frame::import_class(pointer_status::kModule, "PointerStatus", sizeof(PointerStatus),
                                       pointer_status::kHeader);
    context_type = frame::import_class(context::kModule, context::kContext, sizeof(context::Context),
                                       context::kHeader);
    if (!pointer_type || !context_type || !frame::import_vtable(context_type)) return -1;
    batch_type = frame::import_class(sprite_batch::kModule, sprite_batch::kSpriteBatch, sizeof(SpriteBatch),
                                     sprite_batch::kHeader);
    // draw_window calls through the batch's vtab, so that table must be imported along with the
    // type.
    if (!batch_type || !frame::import_vtable(batch_type)) return -1;
    sprite_type = frame::import_class(icon_sheet::kModule, icon_sheet::kSprite, sizeof(icon_sheet::Sprite),
                                      icon_sheet::kHeader);
    if (!sprite_type) return -1;
    // These APIs supply the Rectanglef, Vector2 and Vector4f types and the make functions used
    // above.
    if (linvec::rectanglef::import_api() < 0 || linvec::vector2::import_api() < 0 ||
        linvec::vector4f::import_api() < 0)
        return -1;
    return 0;
}

int import_functions(PyObject*) {
    // The parse function is looked up by name and by its signature text in the icon_sheet module.
    read_description = reinterpret_cast<icon_sheet::ReadDescriptionFn>(frame::import_function(
        icon_sheet::kModule, icon_sheet::kReadDescriptionName, icon_sheet::kReadDescriptionSig));
    return read_description ? 0 : -1;
}

// from vesk import resource (its get_path finds the atlas description).
int body(PyObject*) {
    // The import happens once, at module init; get_path is then kept in the global.
    frame::Ref resource = frame::Ref::steal(PyImport_ImportModule("vesk.resource"));
    if (!resource) return -1;
    get_path = PyObject_GetAttrString(resource.get(), "get_path");  // kept for the process
    return get_path ? 0 : -1;
}

PyModuleDef def = {PyModuleDef_HEAD_INIT, "window", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace vesk::window

PyMODINIT_FUNC PyInit_window() {
    using namespace vesk::window;
    // The module is created and filled by init_module through the four hooks set below.
    frame::ModuleInit init{&def, kModule, kFile};
    init.register_classes = register_classes;
    init.import_classes = import_classes;
    init.import_functions = import_functions;
    init.body = body;
    return frame::init_module(init);
}
