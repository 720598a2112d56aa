// vesk.scene.ui.overlay_desk: the manager of the 2-D UI windows over the
// application's drawing area. It keeps the windows front to back, routes the
// host's mouse events to them, forwards resizes, and draws every frame: each
// window's scene, then each window's 2-D drawing into one sprite batch drawn
// with the UI texture.
//
// Windows are vesk.scene.ui.window.Window instances (or Python subclasses);
// the desk calls their C-level contains_point, on_mouse_press and set_active
// entries (which reach Python overrides), reads and writes their z_order and
// stays_behind fields, and calls contains_point, on_mouse_wheel,
// on_mouse_move, resize_application, draw_scene and draw_window by name.
//
// Stacking: `windows` is front first. add_window gives the new window
// z_order = the number of windows before it and appends it (behind all). A
// press that hits a window other than the active one is a focus change:
// every window's z_order grows by one (99 for a stays_behind window), the
// pressed window's becomes 0 (99 when it stays behind), the old active
// window gets set_active(False), the pressed one set_active(True), and the
// list is sorted by z_order, stably, with the key callable `wrap`.
//
// Layout and method table are cross-module contracts (size checked at
// import). Entries take the instance first and the skip flag last; with
// skip 0 a Python subclass's override of the method runs. "-> void" entries
// never raise: an error is printed and reported through sys.unraisablehook
// under the method's dotted name, and the method returns at once. The others
// return None or nullptr with the exception set.
//
//     0  add_window(window) -> void
//     1  draw(context, engine) -> void      draw_scene of every window;
//                                           context.set_scene_state(scene_state);
//                                           draw_window of every window;
//                                           sprite_batch.draw_batch(context,
//                                           camera, ui_texture); context.end_frame()
//     2  resize_application(application_window)
//     3  on_mouse_move(pointer_status)      cursor = first non-zero code, front first
//     4  on_mouse_wheel(pointer_status)     to the front-most window containing the pointer
//     5  on_mouse_press(pointer_status)     hit test, press, focus change
//     6  on_mouse_release(pointer_status)   nothing
#pragma once

#include "frame/frame.hpp"

#include <cstdint>

namespace vesk::overlay_desk {

struct OverlayDesk;

struct OverlayDeskVtab {
    void (*add_window)(OverlayDesk* self, PyObject* window, int skip);
    void (*draw)(OverlayDesk* self, PyObject* context, PyObject* engine, int skip);
    PyObject* (*resize_application)(OverlayDesk* self, PyObject* application_window, int skip);
    PyObject* (*on_mouse_move)(OverlayDesk* self, PyObject* pointer_status, int skip);
    PyObject* (*on_mouse_wheel)(OverlayDesk* self, PyObject* pointer_status, int skip);
    PyObject* (*on_mouse_press)(OverlayDesk* self, PyObject* pointer_status, int skip);
    PyObject* (*on_mouse_release)(OverlayDesk* self, PyObject* pointer_status, int skip);
};

struct OverlayDesk {
    PyObject_HEAD
    OverlayDeskVtab* vtab;
    PyObject* application_window;  // Rectanglef: the last one given to resize_application
    PyObject* windows;             // list of Window, front first
    PyObject* active_window;       // Window or None
    PyObject* scene_state;         // SceneState of the overlay pass
    PyObject* camera;              // Camera of the overlay pass
    PyObject* back_buffer;         // BackBuffer(1, 1): the pass's frame buffer at first
    int32_t cursor;                // the code of the last move event
    PyObject* sprite_batch;        // SpriteBatch every window draws into
    PyObject* ui_texture;          // TextureArray2D 512 x 512 x 1: "textures\ui\ui.png"
};

inline constexpr int32_t kStaysBehindOrder = 99;

inline constexpr const char* kModule = "vesk.scene.ui.overlay_desk";
inline constexpr const char* kClass = "OverlayDesk";
inline constexpr const char* kHeader = "vesk\\scene\\ui\\overlay_desk.hpp";

}  // namespace vesk::overlay_desk
