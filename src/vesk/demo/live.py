"""`python -m vesk demo --window`: the demo scene live in a GLFW window.

Drag with the left button to orbit the camera, turn the wheel to zoom, click
to pick: the pick window shows the object under the pointer. The UI windows
can be dragged by their title bars and closed. Mouse events go to the
`OverlayDesk` as `PointerStatus` snapshots; what no UI window takes reaches
the scene view behind them. Each frame is drawn into the pick surface (the
scene, then the UI) and copied to the window.

GLFW comes from the PyPI package `glfw` (`pip install 'vesk[demo]'`), imported
only here, when the window is opened. `--frames N` closes the window after N
frames (for tests under Xvfb)."""
from __future__ import annotations

import gc
import statistics
import sys
import time
from typing import Any

from .headless import format_id

# Context versions to ask for, newest first: a compatibility context like
# the hidden one, else a core one.
CONTEXT_CHOICES = ((4, 6, "compat"), (4, 5, "compat"), (4, 3, "compat"), (4, 6, "core"), (4, 3, "core"))


def _import_glfw() -> Any:
    try:
        import glfw
    except ImportError as e:
        raise RuntimeError(f"the windowed demo needs the glfw package (pip install 'vesk[demo]'): {e}") from None
    return glfw


def open_window(glfw: Any, width: int, height: int) -> Any:
    """A window of width x height with the newest OpenGL 4.x context GLFW
    can make (GLFW's failures while asking go unreported); RuntimeError
    when there is none."""
    reporting = glfw.ERROR_REPORTING
    glfw.ERROR_REPORTING = "ignore"
    try:
        for major, minor, profile in CONTEXT_CHOICES:
            glfw.default_window_hints()
            glfw.window_hint(glfw.CONTEXT_VERSION_MAJOR, major)
            glfw.window_hint(glfw.CONTEXT_VERSION_MINOR, minor)
            if profile == "core":
                glfw.window_hint(glfw.OPENGL_PROFILE, glfw.OPENGL_CORE_PROFILE)
                glfw.window_hint(glfw.OPENGL_FORWARD_COMPAT, True)
            else:
                glfw.window_hint(glfw.OPENGL_PROFILE, glfw.OPENGL_COMPAT_PROFILE)
            window = glfw.create_window(width, height, "vesk demo", None, None)
            if window:
                return window
    finally:
        glfw.ERROR_REPORTING = reporting
    raise RuntimeError("no OpenGL 4.x context could be created for the window")


class Mouse:
    """GLFW's mouse callbacks turned into PointerStatus events for the desk.
    The buttons held are tracked from the button events; positions are in
    frame-buffer pixels (window coordinates scaled), origin top left."""

    BUTTONS = (0, 2, 1)  # GLFW's left, middle, right button numbers

    def __init__(self, glfw: Any, window: Any, scene: Any) -> None:
        self.glfw, self.window, self.scene = glfw, window, scene
        self.held = {b: False for b in self.BUTTONS}
        self.x, self.y = self._scaled(*glfw.get_cursor_pos(window))
        self.cursors = {1: glfw.create_standard_cursor(glfw.ARROW_CURSOR),
                        2: glfw.create_standard_cursor(glfw.HAND_CURSOR)}
        glfw.set_cursor_pos_callback(window, self.on_move)
        glfw.set_mouse_button_callback(window, self.on_button)
        glfw.set_scroll_callback(window, self.on_scroll)

    def detach(self) -> None:
        for setter in (self.glfw.set_cursor_pos_callback, self.glfw.set_mouse_button_callback,
                       self.glfw.set_scroll_callback):
            setter(self.window, None)

    def _scaled(self, x: float, y: float) -> tuple[int, int]:
        ww, wh = self.glfw.get_window_size(self.window)
        fw, fh = self.glfw.get_framebuffer_size(self.window)
        return int(x * fw / max(1, ww)), int(y * fh / max(1, wh))

    def status(self, dx: int = 0, dy: int = 0, wheel: float = 0.0) -> Any:
        from vesk.scene.ui.pointer_status import PointerStatus

        left, middle, right = (self.held[b] for b in self.BUTTONS)
        return PointerStatus(left, middle, right, self.x, self.y, dx, dy, wheel)

    def on_move(self, window: Any, x: float, y: float) -> None:
        x, y = self._scaled(x, y)
        dx, dy = x - self.x, y - self.y
        self.x, self.y = x, y
        desk = self.scene.desk
        desk.on_mouse_move(self.status(dx, dy))
        self.glfw.set_cursor(window, self.cursors.get(desk.cursor))

    def on_button(self, window: Any, button: int, action: int, mods: int) -> None:
        if button not in self.held:
            return
        self.held[button] = action == self.glfw.PRESS
        if action == self.glfw.PRESS:
            self.scene.desk.on_mouse_press(self.status())
            if button == self.glfw.MOUSE_BUTTON_LEFT and self.scene.scene_view.held:
                print(f"pick {self.x},{self.y} read {format_id(self.scene.picked)}", flush=True)
        else:
            self.scene.desk.on_mouse_release(self.status())
            if button == self.glfw.MOUSE_BUTTON_LEFT:
                self.scene.scene_view.release()

    def on_scroll(self, window: Any, _xoffset: float, yoffset: float) -> None:
        self.scene.desk.on_mouse_wheel(self.status(wheel=yoffset))


class LiveDemo:
    """The demo scene in an open GLFW window whose context is current."""

    def __init__(self, glfw: Any, window: Any) -> None:
        from .scene import DemoScene

        self.glfw, self.window = glfw, window
        width, height = glfw.get_framebuffer_size(window)
        self.scene = DemoScene(width, height)
        self.mouse = Mouse(glfw, window, self.scene)
        glfw.set_framebuffer_size_callback(window, self.on_resize)
        self.times: list[float] = []

    def on_resize(self, _window: Any, width: int, height: int) -> None:
        if width > 0 and height > 0:
            self.scene.resize(width, height)

    def frame(self) -> None:
        """Draw one frame into the pick surface, copy it to the window, show it."""
        from . import gl

        start = time.perf_counter()
        self.scene.frame()
        gl.blit_to_window(self.scene.width, self.scene.height)
        self.glfw.swap_buffers(self.window)
        self.times.append(time.perf_counter() - start)

    def run(self, frames: int | None) -> int:
        """Poll and draw until the window is closed or `frames` more are drawn."""
        drawn = 0
        while not self.glfw.window_should_close(self.window) and (frames is None or drawn < frames):
            self.glfw.poll_events()
            self.frame()
            drawn += 1
        return drawn

    def close(self) -> None:
        """Let go of the callbacks and the scene's GL objects (the window's
        context must still be current)."""
        self.mouse.detach()
        self.glfw.set_framebuffer_size_callback(self.window, None)
        del self.mouse, self.scene
        gc.collect()


def run(width: int, height: int, frames: int | None) -> int:
    try:
        glfw = _import_glfw()
    except RuntimeError as e:
        print(f"vesk demo: {e}", file=sys.stderr)
        return 1
    reporting = glfw.ERROR_REPORTING
    glfw.ERROR_REPORTING = "ignore"
    try:
        ready = glfw.init()
        reason = None if ready else glfw.get_error()[1]
    finally:
        glfw.ERROR_REPORTING = reporting
    if not ready:
        why = reason.decode(errors="replace") if isinstance(reason, bytes) else reason
        print(f"vesk demo: GLFW could not open a display ({why or 'no reason given'}); "
              "without one, run it under xvfb-run", file=sys.stderr)
        return 1
    try:
        try:
            window = open_window(glfw, width, height)
        except RuntimeError as e:
            print(f"vesk demo: {e}", file=sys.stderr)
            return 1
        try:
            glfw.make_context_current(window)
            glfw.swap_interval(1)
            return _show(glfw, window, frames)
        finally:
            glfw.make_context_current(None)
            glfw.destroy_window(window)
    finally:
        glfw.terminate()


def _show(glfw: Any, window: Any, frames: int | None) -> int:
    from vesk.__main__ import gl_status

    status = gl_status()
    if not status.ok:
        print(f"vesk demo: {status.description}", file=sys.stderr)
        return 1
    width, height = glfw.get_framebuffer_size(window)
    print(f"vesk demo: window {width}x{height} on {status.description}", flush=True)
    demo = LiveDemo(glfw, window)
    try:
        drawn = demo.run(frames)
    finally:
        demo.close()
    if demo.times:
        print(f"frames {drawn}, frame time {statistics.median(demo.times) * 1000.0:.1f} ms (median)")
    return 0
