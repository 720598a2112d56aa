// vesk.scene.ui.window: a 2-D window over the application's drawing area,
// managed by an OverlayDesk (vesk.scene.ui.overlay_desk).
//
// Coordinates are the overlay's pixels, the same as the host's mouse events
// (PointerStatus x, y): origin at the top-left corner of the application
// window, x to the right, y downward. A window's rectangle (a Rectanglef) has
// its top-left corner at (x, y). A plain Window(rectangle, title) draws, from
// the UI atlas ("textures\ui\ui.png" with its description "textures\ui\ui.txt"):
//
//     border    the whole rectangle ("window_border")
//     title bar kBorder px inside the border, kTitleBarHeight px tall
//               ("title_active" while active, "title_inactive" otherwise)
//     panel     the rest inside the border ("window_panel")
//     close     a kCloseSize px button at the right end of the title bar
//               ("close_button")
//
// and reacts to the mouse: a left press on the title bar starts a drag that
// follows the pointer on every move event while the left button is down; a
// left press on the close button hides the window (visible = False: it no
// longer draws or takes events). on_mouse_move returns kCursorMove over the
// title bar and while dragging, kCursorArrow elsewhere inside the window and
// kCursorNone (0: "not mine", the desk asks the next window) outside it.
//
// Layout and method table are cross-module contracts (sizes checked at
// import). Entries take the instance first and the skip flag last; with skip
// 0 a Python subclass's override of the method of that name runs. All are
// Python-visible and overridable, as are the Python-level methods
// on_mouse_wheel, on_mouse_move, resize_application, draw_scene and
// draw_window, which other modules call by name.
//
//     0  contains_point(x, y) -> 1, 0, or -1 with an exception
//            x, y 32-bit floats; true inside the rectangle (left and top
//            edges included) of a visible window
//     1  on_mouse_press(pointer_status) -> void
//            never raises: an error is printed and reported through
//            sys.unraisablehook under the method's dotted name
//     2  set_active(flag) -> None or nullptr
//            active = flag; losing the focus ends a drag
#pragma once

#include "frame/frame.hpp"

#include <cstdint>

namespace vesk::window {

struct Window;

struct WindowVtab {
    int (*contains_point)(Window* self, float x, float y, int skip);
    void (*on_mouse_press)(Window* self, PyObject* pointer_status, int skip);
    PyObject* (*set_active)(Window* self, int flag, int skip);
};

struct Window {
    PyObject_HEAD
    WindowVtab* vtab;
    int32_t z_order;       // stacking order, 0 in front; written by the desk (property z_order)
    int32_t stays_behind;  // non-zero: the desk gives it z_order 99 on every focus change
    float x;               // the rectangle in overlay pixels: top-left corner and size
    float y;
    float width;
    float height;
    PyObject* title;       // str or None
    int32_t active;        // 1 while it holds the focus (set_active)
    int32_t visible;       // 0 once closed: not drawn, takes no events
    int32_t dragging;      // 1 while the title bar is held
    float drag_x;          // the pointer minus the corner when the drag began
    float drag_y;
};

inline constexpr float kBorder = 2.0f;
inline constexpr float kTitleBarHeight = 22.0f;
inline constexpr float kCloseSize = 16.0f;
inline constexpr float kCloseMargin = 3.0f;  // from the title bar's right end

inline constexpr int kCursorNone = 0;
inline constexpr int kCursorArrow = 1;
inline constexpr int kCursorMove = 2;

inline constexpr const char* kModule = "vesk.scene.ui.window";
inline constexpr const char* kClass = "Window";
inline constexpr const char* kHeader = "vesk\\scene\\ui\\window.hpp";

// The UI atlas's size in pixels (the OverlayDesk's texture).
inline constexpr double kAtlasSize = 512.0;

}  // namespace vesk::window
