"""The demo's UI windows, Python subclasses of `vesk.scene.ui.window.Window`
drawn by an `OverlayDesk`:

* `SceneView`, the whole drawing area at the back: draws the 3-D scene in
  `draw_scene`, marks the pointer, and turns the mouse events no other
  window takes into orbit drags, zoom and picks;
* `Legend`, the objects of the scene: one row per object, a swatch of its
  colour and its id;
* `PickPanel`, the id picked under the pointer: a swatch of the picked
  object's colour and the id, or a dash when nothing was hit.

Everything is drawn from the UI atlas's flat "white" region, tinted: the
swatches, and the ids as seven-segment digits, since the atlas holds no
glyphs. Each window adds its content before calling the plain window's
`draw_window`: a sprite added earlier is drawn in front."""
from __future__ import annotations

from typing import TYPE_CHECKING, Any, Callable, Sequence, SupportsFloat

from linvec.rectanglef import Rectanglef
from linvec.vector4f import Vector4f
from vesk import resource
from vesk.scene.sprites.icon_sheet import IconSheet
from vesk.scene.ui.window import BORDER, CURSOR_ARROW, CURSOR_MOVE, TITLE_BAR_HEIGHT, Window

if TYPE_CHECKING:
    from vesk.scene.sprites.sprite_batch import SpriteBatch
    from vesk.scene.ui.pointer_status import PointerStatus

Color = Sequence[float]

# Seven segments: a top, b top right, c bottom right, d bottom, e bottom
# left, f top left, g middle.
SEGMENTS = {
    "0": "abcdef", "1": "bc", "2": "abdeg", "3": "abcdg", "4": "bcfg", "5": "acdfg",
    "6": "acdefg", "7": "abc", "8": "abcdefg", "9": "abcdfg", "-": "g",
}
NO_PICK_COLOR = (0.30, 0.32, 0.36, 1.0)  # the pick panel's swatch when nothing is hit
DIGIT_COLOR = (0.92, 0.94, 0.97, 1.0)


def white_region() -> Rectanglef:
    """The texture rectangle (top-left first) of the atlas's flat white
    region, read from the UI atlas description through IconSheet."""
    sheet = IconSheet(resource.get_path("textures\\ui\\ui.txt"), resource.get_path("textures\\ui\\ui.png"))
    white = sheet.sprites["white"]
    lo, hi = white.texture_bounds_min, white.texture_bounds_max
    if lo is None or hi is None:
        raise ValueError("the UI atlas's white region has no texture bounds")
    # The description's minimum corner holds the region's lower row.
    return Rectanglef(lo.x, hi.y, hi.x - lo.x, lo.y - hi.y)


def id_text(object_id: float | None) -> str:
    """The digits shown for an id: whole ids without a fraction, a dash for none."""
    if object_id is None:
        return "-"
    return str(int(object_id)) if float(object_id).is_integer() else f"{object_id:g}"


class Painter:
    """Flat tinted rectangles into a sprite batch, in whole pixels."""

    def __init__(self, white: Rectanglef) -> None:
        self.white = white

    def rect(self, batch: SpriteBatch, x: float, y: float, w: float, h: float, color: Color) -> None:
        batch.add(Rectanglef(round(x), round(y), max(1, round(w)), max(1, round(h))), self.white, 0,
                  Vector4f(*color))

    def digits(self, batch: SpriteBatch, text: str, x: float, y: float, height: float, color: Color) -> None:
        """Seven-segment characters with their top-left corner at (x, y)."""
        for _, _, (sx, sy, sw, sh) in segment_rects(text, x, y, height):
            self.rect(batch, sx, sy, sw, sh, color)


def segment_rects(text: str, x: float, y: float, height: float) -> list[tuple[int, str, tuple[int, int, int, int]]]:
    """The lit segments of `text` in seven-segment characters from (x, y)
    (top left) of the given height: (character index, segment letter,
    (x, y, width, height)) in whole pixels."""
    h = max(5, round(height))
    w = max(3, round(h * 0.55))
    t = max(1, round(h * 0.14))
    half = (h + 1) // 2
    places = {
        "a": (0, 0, w, t), "d": (0, h - t, w, t), "g": (0, (h - t) // 2, w, t),
        "f": (0, 0, t, half), "b": (w - t, 0, t, half),
        "e": (0, h - half, t, half), "c": (w - t, h - half, t, half),
    }
    x0, y0 = round(x), round(y)
    out = []
    for i, ch in enumerate(text):
        for seg in SEGMENTS.get(ch, ""):
            dx, dy, sw, sh = places[seg]
            out.append((i, seg, (x0 + dx, y0 + dy, sw, sh)))
        x0 += w + max(2, t + 1)
    return out


class Layout:
    """Sizes of the UI for a drawing area: a few pixel measures scaled with
    its height, never below what stays legible."""

    def __init__(self, height: float) -> None:
        s = height / 720.0
        self.margin = max(4, round(12 * s))
        self.pad = max(3, round(8 * s))
        self.row = max(11, round(30 * s))
        self.swatch_w = max(14, round(40 * s))
        self.digit = max(7, round(20 * s))
        self.big_swatch = max(16, round(56 * s))
        self.big_digit = max(9, round(34 * s))
        self.top = BORDER + TITLE_BAR_HEIGHT  # the panel's top below the window's top


class DemoWindow(Window):
    """A Window whose constructor takes more than the plain window's
    (rectangle, title): the compiled constructor gets those two, the
    subclass's __init__ all of them."""

    def __new__(cls, rectangle: Rectanglef, title: str | None, *args: Any, **kwargs: Any) -> DemoWindow:
        construct: Any = super().__new__  # the compiled class builds in __new__
        window: DemoWindow = construct(cls, rectangle, title)
        return window


class Legend(DemoWindow):
    """The scene's objects: per row a swatch of the object's colour (opaque)
    and its id."""

    def __init__(self, rectangle: Rectanglef, title: str, rows: Sequence[tuple[float, Color]],
                 painter: Painter, layout: Layout) -> None:
        self.rows = list(rows)
        self.painter = painter
        self.layout = layout

    @staticmethod
    def size(rows: int, layout: Layout) -> tuple[float, float]:
        width = 2 * BORDER + 2 * layout.pad + layout.swatch_w + layout.pad + 3 * layout.digit
        height = layout.top + BORDER + 2 * layout.pad + rows * layout.row
        return width, height

    def swatch_at(self, index: int) -> Rectanglef:
        """The overlay rectangle of row `index`'s swatch."""
        lay = self.layout
        r = self.rectangle
        y = r.y + lay.top + lay.pad + index * lay.row + round(lay.row * 0.15)
        return Rectanglef(round(r.x + BORDER + lay.pad), round(y), lay.swatch_w, max(1, round(lay.row * 0.7)))

    def digits_at(self, index: int) -> tuple[float, float, float]:
        """Where row `index`'s id is written: top-left corner and height."""
        sw = self.swatch_at(index)
        return sw.x + sw.width + self.layout.pad, sw.y + (sw.height - self.layout.digit) / 2, self.layout.digit

    def draw_window(self, context: Any, sprite_batch: SpriteBatch) -> None:
        if not self.visible:
            return
        for i, (object_id, color) in enumerate(self.rows):
            sw = self.swatch_at(i)
            self.painter.rect(sprite_batch, sw.x, sw.y, sw.width, sw.height, (*color[:3], 1.0))
            self.painter.digits(sprite_batch, id_text(object_id), *self.digits_at(i), DIGIT_COLOR)
        super().draw_window(context, sprite_batch)


class PickPanel(DemoWindow):
    """The id picked under the pointer: a swatch of the picked object's
    colour (opaque; grey when nothing was hit) and its id (a dash). It keeps
    its distance from the drawing area's right edge when that is resized."""

    def __init__(self, rectangle: Rectanglef, title: str, painter: Painter, layout: Layout,
                 picked: Callable[[], tuple[float | None, Color | None]]) -> None:
        self.painter = painter
        self.layout = layout
        self.picked = picked
        self.area_width: float | None = None

    def resize_application(self, application_window: Rectanglef) -> None:
        if self.area_width is not None:
            r = self.rectangle
            self.rectangle = Rectanglef(r.x + application_window.width - self.area_width, r.y, r.width, r.height)
        self.area_width = application_window.width

    @staticmethod
    def size(layout: Layout) -> tuple[float, float]:
        width = 2 * BORDER + 3 * layout.pad + layout.big_swatch + 3 * round(layout.big_digit * 0.8)
        height = layout.top + BORDER + 2 * layout.pad + layout.big_swatch
        return width, height

    def swatch(self) -> Rectanglef:
        lay = self.layout
        r = self.rectangle
        return Rectanglef(round(r.x + BORDER + lay.pad), round(r.y + lay.top + lay.pad), lay.big_swatch,
                          lay.big_swatch)

    def digits_at(self) -> tuple[float, float, float]:
        """Where the id is written: top-left corner and height."""
        sw = self.swatch()
        lay = self.layout
        return sw.x + sw.width + lay.pad, sw.y + (sw.height - lay.big_digit) / 2, lay.big_digit

    def draw_window(self, context: Any, sprite_batch: SpriteBatch) -> None:
        if not self.visible:
            return
        object_id, color = self.picked()
        sw = self.swatch()
        self.painter.digits(sprite_batch, id_text(object_id), *self.digits_at(), DIGIT_COLOR)
        self.painter.rect(sprite_batch, sw.x, sw.y, sw.width, sw.height,
                          NO_PICK_COLOR if color is None else (*color[:3], 1.0))
        super().draw_window(context, sprite_batch)


class SceneView(DemoWindow):
    """The drawing area behind every other window (it stays behind): draws
    the 3-D scene through `draw_scene`, marks the pointer with a cross, and
    takes the mouse events the windows in front do not: a left press picks
    and starts an orbit drag, moves while the left button is down drag, the
    wheel zooms. The host ends a drag with `release` (the desk does not pass
    releases on)."""

    def __init__(self, rectangle: Rectanglef, title: str | None, painter: Painter, layout: Layout,
                 scene: Any) -> None:
        self.painter = painter
        self.layout = layout
        self.scene = scene
        self.pointer: tuple[int, int] | None = None  # the cross, in overlay pixels
        self.held = False

    def contains_point(self, x: SupportsFloat, y: SupportsFloat) -> bool:
        return True

    def resize_application(self, application_window: Rectanglef) -> None:
        self.rectangle = Rectanglef(0, 0, application_window.width, application_window.height)

    def on_mouse_press(self, pointer_status: PointerStatus) -> None:
        if pointer_status.left_pressed:
            self.held = True
            self.pointer = (pointer_status.x, pointer_status.y)
            self.scene.pick_at(pointer_status.x, pointer_status.y)

    def on_mouse_move(self, pointer_status: PointerStatus) -> int:
        if self.held and pointer_status.left_pressed:
            self.scene.view.orbit(pointer_status.dx, pointer_status.dy)
            return CURSOR_MOVE
        return CURSOR_ARROW

    def on_mouse_wheel(self, pointer_status: PointerStatus) -> None:
        self.scene.view.zoom(pointer_status.wheel)

    def release(self) -> None:
        self.held = False

    def draw_scene(self, context: Any, engine: Any) -> None:
        self.scene.draw_scene()

    def draw_window(self, context: Any, sprite_batch: SpriteBatch) -> None:
        # No frame of its own: only the pointer's cross, dark under light.
        if self.pointer is None:
            return
        x, y = self.pointer
        arm = max(4, self.layout.pad)
        light, dark = (1.0, 1.0, 1.0, 1.0), (0.0, 0.0, 0.0, 1.0)
        for color, w in ((light, 0), (dark, 1)):
            self.painter.rect(sprite_batch, x - arm - w, y - w, 2 * arm + 1 + 2 * w, 1 + 2 * w, color)
            self.painter.rect(sprite_batch, x - w, y - arm - w, 1 + 2 * w, 2 * arm + 1 + 2 * w, color)
