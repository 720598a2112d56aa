"""OverlayDesk: stacking order, mouse routing, resizes and the frame, with
windows written in Python that log what the desk calls."""
import pickle

import pytest

from linvec.rectanglef import Rectanglef
from linvec.vector4f import Vector4f

DESK = "vesk.scene.ui.overlay_desk.OverlayDesk"


def orders(desk):
    return [(w.title, w.z_order) for w in desk.windows]


def titles(desk):
    return [w.title for w in desk.windows]


def calls(log, what):
    return [entry for entry in log if entry[1] == what]


@pytest.fixture
def context_log(gl, log):
    """A Context whose frame entries log into `log`; the desk's C-level calls
    reach these overrides. Its frame is ended after the test."""
    from vesk.opengl.context import Context

    class LoggingContext(Context):
        fail_draw = False

        def set_scene_state(self, scene_state):
            log.append(("context", "set_scene_state", scene_state))
            super().set_scene_state(scene_state)

        def draw(self, mode, count, draw_state):
            log.append(("context", "draw", mode, count))
            if self.fail_draw:
                raise RuntimeError("draw failed")
            super().draw(mode, count, draw_state)

        def end_frame(self):
            log.append(("context", "end_frame"))
            super().end_frame()

    context = LoggingContext()
    yield context
    Context.end_frame(context)


# ------------------------------------------------------------------ construction

def test_construction(gl):
    from vesk.opengl.buffers.frame_buffer import BackBuffer
    from vesk.opengl.buffers.texture import TextureArray2D, TextureParameters2D
    from vesk.opengl.scene_state import SceneState
    from vesk.scene.camera import Camera
    from vesk.scene.sprites.sprite_batch import SpriteBatch
    from vesk.scene.ui.overlay_desk import OverlayDesk

    desk = OverlayDesk(1, "ignored", key=None)
    assert desk.windows == [] and desk.cursor == 0 and desk.active_window is None
    assert desk.application_window == Rectanglef(0, 0, 1, 1)
    assert type(desk.scene_state) is SceneState and type(desk.camera) is Camera
    assert desk.scene_state.camera is desk.camera
    assert desk.camera.rectangle is desk.application_window
    assert type(desk.back_buffer) is BackBuffer and desk.scene_state.frame_buffer is desk.back_buffer
    assert (desk.back_buffer.width, desk.back_buffer.height) == (1, 1)
    assert desk.scene_state.clear_state.color == Vector4f(0.2, 0.5, 0.7, 1)
    assert type(desk.sprite_batch) is SpriteBatch and len(desk.sprite_batch) == 0
    t = desk.ui_texture
    assert type(t) is TextureArray2D and (t.width, t.height, t.layers) == (512, 512, 1)
    p, want = t.parameters, TextureParameters2D.NEAREST_CLAMP
    assert (p.min_filter, p.mag_filter, p.wrap_s, p.wrap_t) == (
        want.min_filter, want.mag_filter, want.wrap_s, want.wrap_t)
    assert desk.windows is desk.windows


@pytest.mark.parametrize("found, error, message", [
    (5, TypeError, "Expected str, got int"),
    (b"textures/ui/ui.png", TypeError, "Expected str, got bytes"),
    ("small", ValueError, None),  # an image of the wrong size
    ("missing", FileNotFoundError, None),
])
def test_a_failing_construction_makes_no_desk(gl, monkeypatch, tmp_path, found, error, message):
    from PIL import Image

    from vesk import resource
    from vesk.scene.ui.overlay_desk import OverlayDesk

    asked = []
    if found == "small":
        found = str(tmp_path / "small.png")
        Image.new("RGBA", (8, 8)).save(found)
    elif found == "missing":
        found = str(tmp_path / "missing.png")
    monkeypatch.setattr(resource, "get_path", lambda name: asked.append(name) or found)
    with pytest.raises(error) as e:
        OverlayDesk()
    assert asked == ["textures\\ui\\ui.png"]
    if message:
        assert str(e.value) == message


def test_docstrings_and_pickling(gl, desk):
    from vesk.scene.ui import overlay_desk
    from vesk.scene.ui.overlay_desk import OverlayDesk

    assert {name: getattr(OverlayDesk, name).__doc__ for name in (
        "draw", "resize_application", "on_mouse_move", "on_mouse_wheel", "on_mouse_press", "on_mouse_release",
        "add_window")} == {
        "draw": "OverlayDesk.draw(self, Context context, engine) -> void",
        "resize_application": "OverlayDesk.resize_application(self, Rectanglef application_window)",
        "on_mouse_move": "OverlayDesk.on_mouse_move(self, PointerStatus pointer_status)",
        "on_mouse_wheel": "OverlayDesk.on_mouse_wheel(self, PointerStatus pointer_status)",
        "on_mouse_press": "OverlayDesk.on_mouse_press(self, PointerStatus pointer_status)",
        "on_mouse_release": "OverlayDesk.on_mouse_release(self, PointerStatus pointer_status)",
        "add_window": "OverlayDesk.add_window(self, Window window) -> void",
    }
    assert overlay_desk.TextureParameters2D.__name__ == "TextureParameters2D"
    with pytest.raises(TypeError, match="no default __reduce__ due to non-trivial __cinit__"):
        pickle.dumps(desk)


def test_the_sort_key(gl):
    from vesk.scene.ui.overlay_desk import _z_order_key
    from vesk.scene.ui.window import Window

    key = _z_order_key()
    assert key.__name__ == "wrap" and key.__doc__ == "wrap(w: 'Window') -> 'int'"
    w = Window(Rectanglef(), "w")
    w.z_order = 42
    assert key(w) == 42
    with pytest.raises(TypeError) as e:
        key(3)
    assert str(e.value) == "Argument 'w' has incorrect type (expected vesk.scene.ui.window.Window, got int)"


@pytest.mark.parametrize("method, args, message", [
    ("add_window", (None,), "Argument 'window' has incorrect type (expected vesk.scene.ui.window.Window, got NoneType)"),
    ("add_window", (1,), "Argument 'window' has incorrect type (expected vesk.scene.ui.window.Window, got int)"),
    ("draw", (1, None), "Argument 'context' has incorrect type (expected vesk.opengl.context.Context, got int)"),
    ("resize_application", ((0, 0, 1, 1),),
     "Argument 'application_window' has incorrect type (expected linvec.rectanglef.Rectanglef, got tuple)"),
    ("on_mouse_move", (None,), "Argument 'pointer_status' has incorrect type "
                               "(expected vesk.scene.ui.pointer_status.PointerStatus, got NoneType)"),
    ("on_mouse_wheel", ("p",), "Argument 'pointer_status' has incorrect type "
                               "(expected vesk.scene.ui.pointer_status.PointerStatus, got str)"),
    ("on_mouse_press", (1,), "Argument 'pointer_status' has incorrect type "
                             "(expected vesk.scene.ui.pointer_status.PointerStatus, got int)"),
    ("on_mouse_release", (1,), "Argument 'pointer_status' has incorrect type "
                               "(expected vesk.scene.ui.pointer_status.PointerStatus, got int)"),
    ("on_mouse_press", (), "on_mouse_press() takes exactly 1 positional argument (0 given)"),
])
def test_argument_types(desk, method, args, message):
    with pytest.raises(TypeError) as e:
        getattr(desk, method)(*args)
    assert str(e.value) == message


# ------------------------------------------------------------------ stacking and presses

def test_the_a_b_c_press_sequence(desk, logged, log, pointer):
    a = logged("A", Rectanglef(0, 0, 100, 100))
    b = logged("B", Rectanglef(50, 50, 100, 100))
    c = logged("C", Rectanglef(200, 200, 50, 50))
    for w in (a, b, c):
        assert desk.add_window(w) is None
    assert orders(desk) == [("A", 0), ("B", 1), ("C", 2)]

    assert desk.on_mouse_press(pointer(220, 220)) is None
    assert log == [("A", "contains_point", 220.0, 220.0), ("B", "contains_point", 220.0, 220.0),
                   ("C", "contains_point", 220.0, 220.0), ("C", "press"), ("C", "set_active", True)]
    assert all(type(entry[2]) is float for entry in calls(log, "contains_point"))
    assert orders(desk) == [("C", 0), ("A", 1), ("B", 2)]
    assert desk.active_window is c and c.active

    log.clear()
    desk.on_mouse_press(pointer(220, 220))  # the active window again: no order change
    assert log == [("C", "contains_point", 220.0, 220.0), ("C", "press")]
    assert orders(desk) == [("C", 0), ("A", 1), ("B", 2)]

    log.clear()
    desk.on_mouse_press(pointer(10, 10))
    assert log[-3:] == [("A", "press"), ("C", "set_active", False), ("A", "set_active", True)]
    assert orders(desk) == [("A", 0), ("C", 1), ("B", 3)]
    assert desk.active_window is a and not c.active


def test_a_press_outside_every_window_changes_nothing(desk, logged, log, pointer):
    a = logged("A", Rectanglef(0, 0, 10, 10))
    desk.add_window(a)
    desk.on_mouse_press(pointer(50, 50))
    assert log == [("A", "contains_point", 50.0, 50.0)]
    assert desk.active_window is None and orders(desk) == [("A", 0)]


def test_overlap_routes_the_press_and_the_wheel_to_the_front_window(desk, logged, log, pointer):
    desk.add_window(logged("A", Rectanglef(0, 0, 100, 100)))
    desk.add_window(logged("B", Rectanglef(50, 50, 100, 100)))
    desk.on_mouse_wheel(pointer(75, 75, wheel=1.0))
    assert log == [("A", "contains_point", 75, 75), ("A", "wheel")]
    assert all(type(entry[2]) is int for entry in calls(log, "contains_point"))  # Python-level: ints
    log.clear()
    desk.on_mouse_press(pointer(75, 75))
    assert calls(log, "press") == [("A", "press")]
    assert "B" not in [entry[0] for entry in log]
    log.clear()
    desk.on_mouse_wheel(pointer(140, 140))  # B only
    assert log[-1] == ("B", "wheel")


def test_stays_behind_gets_99_on_every_focus_change(desk, logged, pointer):
    a = logged("A", Rectanglef(0, 0, 10, 10))
    b = logged("B", Rectanglef(20, 0, 10, 10))
    c = logged("C", Rectanglef(40, 0, 10, 10))
    for w in (a, b, c):
        desk.add_window(w)
    b.stays_behind = 1
    desk.on_mouse_press(pointer(25, 5))  # B itself: active, but behind
    assert orders(desk) == [("A", 1), ("C", 3), ("B", 99)]
    assert desk.active_window is b and b.active
    desk.on_mouse_press(pointer(45, 5))
    assert orders(desk) == [("C", 0), ("A", 2), ("B", 99)]


def test_a_hundred_focus_changes_send_a_window_behind_the_stays_behind_ones(desk, logged, pointer):
    p = logged("P", Rectanglef(0, 0, 10, 10))
    q = logged("Q", Rectanglef(20, 0, 10, 10))
    never = logged("N", Rectanglef(40, 0, 10, 10))
    behind = logged("S", Rectanglef(60, 0, 10, 10))
    for w in (p, q, never, behind):
        desk.add_window(w)
    behind.stays_behind = 1
    for i in range(100):
        desk.on_mouse_press(pointer(5 if i % 2 == 0 else 25, 5))
    assert never.z_order == 102
    assert titles(desk) == ["Q", "P", "S", "N"]
    assert orders(desk) == [("Q", 0), ("P", 1), ("S", 99), ("N", 102)]


def test_a_failure_after_the_orders_changed_leaves_them(desk, logged, pointer):
    a = logged("A", Rectanglef(0, 0, 10, 10))
    b = logged("B", Rectanglef(20, 0, 10, 10))
    desk.add_window(a)
    desk.add_window(b)

    def refuse(flag):
        raise RuntimeError("no focus")

    b.set_active = refuse
    with pytest.raises(RuntimeError, match="no focus"):
        desk.on_mouse_press(pointer(25, 5))
    assert orders(desk) == [("A", 1), ("B", 0)]  # changed, not sorted
    assert desk.active_window is b


def test_a_failing_window_press_is_reported_and_the_focus_still_moves(desk, logged, pointer, unraisable, capfd):
    a = logged("A", Rectanglef(0, 0, 10, 10))
    desk.add_window(logged("B", Rectanglef(20, 0, 10, 10)))
    desk.add_window(a)

    def broken(pointer_status):
        raise ValueError("press failed")

    a.on_mouse_press = broken
    desk.on_mouse_press(pointer(5, 5))
    assert [(u.exc_type, u.object) for u in unraisable] == [
        (ValueError, "vesk.scene.ui.window.Window.on_mouse_press")]
    assert "press failed" in capfd.readouterr().err
    assert titles(desk) == ["A", "B"] and desk.active_window is a


def test_a_failing_hit_test_propagates(desk, logged, pointer):
    a = logged("A", Rectanglef(0, 0, 10, 10))
    desk.add_window(a)
    a.contains_point = lambda x, y: 1 / 0
    with pytest.raises(ZeroDivisionError):
        desk.on_mouse_press(pointer(5, 5))
    desk.windows.append("not a window")
    a.contains_point = lambda x, y: False
    with pytest.raises(TypeError, match="Cannot convert str to vesk.scene.ui.window.Window"):
        desk.on_mouse_press(pointer(5, 5))


# ------------------------------------------------------------------ move, wheel, release, resize

def test_the_move_walk_stops_at_the_first_non_zero_code(desk, logged, log, pointer):
    for title, code in (("A", 0), ("B", 3), ("C", 5)):
        desk.add_window(logged(title, Rectanglef(), cursor=code))
    assert desk.on_mouse_move(pointer(1, 1)) is None
    assert log == [("A", "move"), ("B", "move")]
    assert desk.cursor == 3


def test_a_move_without_windows_or_with_a_bad_code(desk, logged, log, pointer):
    assert desk.on_mouse_move(pointer(1, 1)) is None and desk.cursor == 0
    desk.add_window(logged("A", Rectanglef(), cursor=4))
    desk.on_mouse_move(pointer(1, 1))
    assert desk.cursor == 4
    desk.windows[0].cursor_code = None
    with pytest.raises(TypeError, match="an integer is required"):
        desk.on_mouse_move(pointer(1, 1))
    assert desk.cursor == 0  # reset at the start of the event, nothing stored since


def test_release_calls_no_window(desk, logged, log, pointer):
    desk.add_window(logged("A", Rectanglef(0, 0, 10, 10)))
    assert desk.on_mouse_release(pointer(5, 5, left=False)) is None
    assert log == []


def test_no_windows_no_press_no_wheel(desk, pointer):
    desk.on_mouse_press(pointer(0, 0))
    desk.on_mouse_wheel(pointer(0, 0))
    assert desk.active_window is None


def test_resize_keeps_the_rectangle_and_tells_every_window(desk, logged, log, context_log):
    desk.add_window(logged("A", Rectanglef()))
    desk.add_window(logged("B", Rectanglef()))
    rect = Rectanglef(0, 0, 64, 48)
    assert desk.resize_application(rect) is None
    assert desk.application_window is rect
    assert desk.camera.rectangle == rect
    assert [(w, what, r is rect) for w, what, r in log] == [("A", "resize", True), ("B", "resize", True)]
    assert tuple(desk.scene_state.viewport) == (0, 0, 64, 48)


# ------------------------------------------------------------------ the frame

def test_the_frame_in_order(desk, logged, log, context_log):
    from vesk.scene.ui.window import Window

    desk.add_window(logged("A", Rectanglef()))
    desk.add_window(Window(Rectanglef(0, 0, 40, 30), "plain"))
    desk.add_window(logged("B", Rectanglef()))
    engine = object()
    assert desk.draw(context_log, engine) is None
    assert log == [("A", "draw_scene", engine), ("B", "draw_scene", engine),
                   ("context", "set_scene_state", desk.scene_state),
                   ("A", "draw_window"), ("B", "draw_window"),
                   ("context", "draw", 0, 4),  # the plain window's four sprites, one draw
                   ("context", "end_frame")]
    assert len(desk.sprite_batch) == 0


def test_a_frame_without_windows(desk, log, context_log):
    desk.draw(context_log, None)
    assert log == [("context", "set_scene_state", desk.scene_state), ("context", "end_frame")]


def test_appended_windows_are_drawn_with_their_own_order(desk, logged, log, context_log):
    w = logged("late", Rectanglef())
    w.z_order = 7
    desk.windows.append(w)
    desk.draw(context_log, None)
    assert ("late", "draw_window") in log and w.z_order == 7


def test_a_failing_draw_scene_skips_the_rest_of_the_frame(desk, logged, log, context_log, unraisable, capfd):
    a, b, c = (logged(t, Rectanglef()) for t in "ABC")
    for w in (a, b, c):
        desk.add_window(w)

    def broken(context, engine):
        raise KeyError("no scene")

    b.draw_scene = broken
    assert desk.draw(context_log, None) is None
    assert log == [("A", "draw_scene", None)]
    assert [(u.exc_type, u.object) for u in unraisable] == [(KeyError, DESK + ".draw")]
    err = capfd.readouterr().err
    assert "no scene" in err and "Traceback" in err


def test_a_failing_draw_window_drops_the_frames_sprites(desk, logged, log, context_log, unraisable):
    from vesk.scene.ui.window import Window

    desk.add_window(Window(Rectanglef(0, 0, 40, 30), "plain"))
    bad = logged("bad", Rectanglef())
    bad.draw_window = lambda context, batch: 1 / 0
    desk.add_window(bad)
    desk.draw(context_log, None)
    assert [entry[1] for entry in log if entry[0] == "context"] == ["set_scene_state"]
    assert [(u.exc_type, u.object) for u in unraisable] == [(ZeroDivisionError, DESK + ".draw")]
    assert len(desk.sprite_batch) == 0


def test_a_failing_draw_batch_skips_the_frame_end(desk, log, context_log, unraisable):
    from vesk.scene.ui.window import Window

    desk.add_window(Window(Rectanglef(0, 0, 40, 30), "plain"))
    context_log.fail_draw = True
    desk.draw(context_log, None)
    assert [entry[1] for entry in log] == ["set_scene_state", "draw"]
    assert [(u.exc_type, str(u.exc_value), u.object) for u in unraisable] == [
        (RuntimeError, "draw failed", DESK + ".draw")]


# ------------------------------------------------------------------ subclasses and plain windows

def test_a_subclass_override_may_call_the_base(gl, logged, log, pointer):
    from vesk.scene.ui.overlay_desk import OverlayDesk

    class Desk(OverlayDesk):
        def on_mouse_press(self, pointer_status):
            log.append(("desk", "press"))
            return super().on_mouse_press(pointer_status)

    desk = Desk()
    desk.add_window(logged("A", Rectanglef(0, 0, 10, 10)))
    desk.on_mouse_press(pointer(5, 5))
    assert log[0] == ("desk", "press") and desk.active_window is desk.windows[0]


def test_plain_windows_drag_by_the_title_bar_through_the_desk(desk, pointer):
    from vesk.scene.ui import window as module
    from vesk.scene.ui.window import Window

    w = Window(Rectanglef(10, 10, 100, 80), "W")
    desk.add_window(w)
    desk.add_window(Window(Rectanglef(0, 0, 300, 200), "behind"))
    desk.on_mouse_press(pointer(30, 15))  # W's title bar
    assert desk.active_window is w and w.dragging
    desk.on_mouse_move(pointer(60, 45, dx=30, dy=30))
    assert desk.cursor == module.CURSOR_MOVE
    assert w.rectangle == Rectanglef(40, 40, 100, 80)
    desk.on_mouse_move(pointer(60, 100, left=False))  # button up: the drag ends
    assert not w.dragging and desk.cursor == module.CURSOR_ARROW
    assert w.rectangle == Rectanglef(40, 40, 100, 80)
    desk.on_mouse_move(pointer(250, 180, left=False))  # only the window behind is there
    assert desk.cursor == module.CURSOR_ARROW
    desk.on_mouse_move(pointer(400, 400, left=False))
    assert desk.cursor == module.CURSOR_NONE
