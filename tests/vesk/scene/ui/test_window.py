"""Window: hit tests in 32-bit floats, cursor codes, dragging by the title
bar, the close button, resizes, and its sprites from the UI atlas."""
import os
import pickle
import runpy

import numpy as np
import pytest

from linvec.rectanglef import Rectanglef
from vesk.scene.ui import window as module
from vesk.scene.ui.window import Window

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))))


@pytest.mark.parametrize("x, y, inside", [
    (10, 20, True),                 # the top-left corner is inside
    (39.99, 59.99, True),
    (40, 20, False),                # the right edge is not
    (10, 60, False),                # nor the bottom edge
    (9.999, 30, False),
    (9.9999999999, 30, True),       # 32-bit: rounds to 10.0
    (39.999999999, 30, False),      # rounds to 40.0
])
def test_contains_point(x, y, inside):
    w = Window(Rectanglef(10, 20, 30, 40), "w")
    assert w.contains_point(x, y) is inside
    w.visible = False
    assert w.contains_point(x, y) is False


def cursor_points():
    # The window at (100, 50), 200 x 150: the title bar strip is y 50 .. 74.
    return [
        ((150, 55), module.CURSOR_MOVE),
        ((101, 51), module.CURSOR_MOVE),                # on the border above the title bar
        ((150, 73), module.CURSOR_MOVE),
        ((150, 74), module.CURSOR_ARROW),               # the panel
        ((300 - 2 - 3 - 8, 50 + 2 + 11), module.CURSOR_ARROW),  # the close button's centre
        ((99, 55), module.CURSOR_NONE),
        ((150, 200), module.CURSOR_NONE),
    ]


@pytest.mark.parametrize("point, code", cursor_points())
def test_cursor_codes(pointer, point, code):
    w = Window(Rectanglef(100, 50, 200, 150), "w")
    assert w.on_mouse_move(pointer(*point, left=False)) == code


def test_dragging_follows_the_pointer_while_the_left_button_is_down(pointer):
    w = Window(Rectanglef(100, 50, 200, 150), "w")
    w.on_mouse_press(pointer(120, 60, left=False))  # no left button: no drag
    assert not w.dragging
    w.on_mouse_press(pointer(150, 200))  # the panel: no drag
    assert not w.dragging
    w.on_mouse_press(pointer(120, 60))
    assert w.dragging
    assert w.on_mouse_move(pointer(20, 10)) == module.CURSOR_MOVE  # even outside the window
    assert w.rectangle == Rectanglef(0, 0, 200, 150)
    assert w.on_mouse_move(pointer(25, 12)) == module.CURSOR_MOVE
    assert w.rectangle == Rectanglef(5, 2, 200, 150)
    w.set_active(False)  # losing the focus ends the drag
    assert not w.dragging
    assert w.on_mouse_move(pointer(500, 500)) == module.CURSOR_NONE
    assert w.rectangle == Rectanglef(5, 2, 200, 150)


def test_the_close_button_hides_the_window(gl, pointer):
    from vesk.scene.sprites.sprite_batch import SpriteBatch

    w = Window(Rectanglef(100, 50, 200, 150), "w")
    w.on_mouse_press(pointer(300 - 2 - 3 - 8, 50 + 2 + 11))
    assert not w.visible and not w.dragging
    assert not w.contains_point(150, 100)
    assert w.on_mouse_move(pointer(150, 100)) == module.CURSOR_NONE
    batch = SpriteBatch()
    w.draw_window(None, batch)
    assert len(batch) == 0
    w.visible = True
    w.draw_window(None, batch)
    assert len(batch) == 4


@pytest.mark.parametrize("start, application, end", [
    ((10, 10), (0, 0, 640, 480), (10, 10)),
    ((600, 470), (0, 0, 320, 240), (320 - 32, 240 - 24)),
    ((-300, -50), (0, 0, 320, 240), (32 - 100, 0)),
    ((10, 10), (0, 0, 0, 0), (10, 10)),  # no area: left alone
])
def test_resize_keeps_the_title_bar_reachable(start, application, end):
    w = Window(Rectanglef(*start, 100, 80), "w")
    assert w.resize_application(Rectanglef(*application)) is None
    assert w.rectangle == Rectanglef(*end, 100, 80)


def ui_regions():
    """The texture rectangles of the atlas sprites, through IconSheet's reading
    of the description (an image's top row at v = 0)."""
    from vesk import resource
    from vesk.scene.sprites.icon_sheet import IconSheet

    sheet = IconSheet(resource.get_path("textures\\ui\\ui.txt"), resource.get_path("textures\\ui\\ui.png"))
    regions = {}
    for name, s in sheet.sprites.items():
        lo, hi = s.texture_bounds_min, s.texture_bounds_max
        regions[name] = Rectanglef(lo.x, hi.y, hi.x - lo.x, lo.y - hi.y)
    return regions


def test_draw_window_adds_its_parts_front_to_back(gl):
    from vesk.scene.sprites.sprite_batch import SpriteBatch

    added = []

    class Recording(SpriteBatch):
        def add(self, rectangle, texture_rectangle, layer, color):
            added.append((rectangle, texture_rectangle, layer, tuple(color)))
            return super().add(rectangle, texture_rectangle, layer, color)

    regions = ui_regions()
    w = Window(Rectanglef(100, 50, 200, 150), "w")
    batch = Recording()
    assert w.draw_window(None, batch) is None
    white = (1.0, 1.0, 1.0, 1.0)
    assert added == [
        (Rectanglef(300 - 2 - 3 - 16, 50 + 2 + 3, 16, 16), regions["close_button"], 0, white),
        (Rectanglef(102, 52, 196, 22), regions["title_inactive"], 0, white),
        (Rectanglef(102, 74, 196, 124), regions["window_panel"], 0, white),
        (Rectanglef(100, 50, 200, 150), regions["window_border"], 0, white),
    ]
    assert len(batch) == 4
    added.clear()
    w.set_active(True)
    w.draw_window(None, batch)
    assert added[1][1] == regions["title_active"]


def test_the_atlas_is_what_the_script_draws(tmp_path):
    from PIL import Image

    runpy.run_path(os.path.join(ROOT, "tools", "make_ui_atlas.py"), run_name="make_ui_atlas")["main"](
        ["make_ui_atlas.py", str(tmp_path)])
    from vesk import resource

    shipped = resource.get_path("textures\\ui\\ui.png")
    ours = np.asarray(Image.open(tmp_path / "ui.png"))
    assert Image.open(shipped).size == (512, 512) and Image.open(shipped).mode == "RGBA"
    assert np.array_equal(np.asarray(Image.open(shipped)), ours)
    with open(resource.get_path("textures\\ui\\ui.txt")) as f:
        assert f.read() == (tmp_path / "ui.txt").read_text()


@pytest.mark.parametrize("name, value, error", [
    ("z_order", 2 ** 31, OverflowError),
    ("z_order", "1", TypeError),
    ("stays_behind", None, TypeError),
    ("title", 5, TypeError),
    ("rectangle", (0, 0, 1, 1), TypeError),
    ("active", True, AttributeError),
    ("dragging", True, AttributeError),
])
def test_property_errors(name, value, error):
    w = Window(Rectanglef(1, 2, 3, 4), "w")
    with pytest.raises(error):
        setattr(w, name, value)


def test_properties():
    w = Window(Rectanglef(1, 2, 3, 4), "w")
    assert (w.z_order, w.stays_behind, w.title, w.active, w.visible, w.dragging) == (0, 0, "w", False, True, False)
    w.z_order, w.stays_behind, w.title = -5, 1, "other"
    assert (w.z_order, w.stays_behind, w.title) == (-5, 1, "other")
    w.rectangle = Rectanglef(5, 6, 7, 8)
    r = w.rectangle
    assert r == Rectanglef(5, 6, 7, 8) and r is not w.rectangle
    w.set_active(True)
    assert w.active


@pytest.mark.parametrize("args, message", [
    ((), "__cinit__() takes exactly 2 positional arguments (0 given)"),
    ((None, "t"), "Argument 'rectangle' has incorrect type (expected linvec.rectanglef.Rectanglef, got NoneType)"),
    ((Rectanglef(), 5), "Argument 'title' has incorrect type (expected str, got int)"),
])
def test_constructor_errors(args, message):
    with pytest.raises(TypeError) as e:
        Window(*args)
    assert str(e.value) == message


def test_docstrings_and_pickling():
    assert {name: getattr(Window, name).__doc__ for name in (
        "contains_point", "on_mouse_press", "set_active", "on_mouse_wheel", "on_mouse_move",
        "resize_application", "draw_scene", "draw_window")} == {
        "contains_point": "Window.contains_point(self, float x, float y) -> bool",
        "on_mouse_press": "Window.on_mouse_press(self, PointerStatus pointer_status) -> void",
        "set_active": "Window.set_active(self, bool flag)",
        "on_mouse_wheel": "Window.on_mouse_wheel(self, PointerStatus pointer_status)",
        "on_mouse_move": "Window.on_mouse_move(self, PointerStatus pointer_status) -> int",
        "resize_application": "Window.resize_application(self, Rectanglef application_window)",
        "draw_scene": "Window.draw_scene(self, Context context, engine)",
        "draw_window": "Window.draw_window(self, Context context, SpriteBatch sprite_batch)",
    }
    with pytest.raises(TypeError, match="no default __reduce__ due to non-trivial __cinit__"):
        pickle.dumps(Window(Rectanglef(), "w"))
