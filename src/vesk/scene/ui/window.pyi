"""A 2-D window over the application's drawing area, managed by an
OverlayDesk. Coordinates are the overlay's pixels: origin at the top-left
corner of the application window, y downward (those of PointerStatus)."""

from typing_extensions import Self, disjoint_base
from typing import Any, SupportsFloat, SupportsIndex

from linvec.rectanglef import Rectanglef
from vesk.opengl.context import Context
from vesk.scene.sprites.sprite_batch import SpriteBatch
from vesk.scene.ui.pointer_status import PointerStatus

CURSOR_NONE: int
CURSOR_ARROW: int
CURSOR_MOVE: int
BORDER: float
TITLE_BAR_HEIGHT: float
CLOSE_SIZE: float

@disjoint_base
class Window:
    """A plain window draws a border, a title bar (coloured while active), a
    panel and a close button from the UI atlas; it is dragged by its title
    bar and hidden by its close button. Every method may be overridden."""

    z_order: int
    stays_behind: int
    rectangle: Rectanglef
    title: str | None
    visible: bool
    def __new__(cls, rectangle: Rectanglef, title: str | None) -> Self: ...
    @property
    def active(self) -> bool: ...
    @property
    def dragging(self) -> bool: ...
    def contains_point(self, x: SupportsFloat, y: SupportsFloat) -> bool: ...
    def on_mouse_press(self, pointer_status: PointerStatus, /) -> None: ...
    def set_active(self, flag: object, /) -> None: ...
    def on_mouse_wheel(self, pointer_status: PointerStatus, /) -> None: ...
    def on_mouse_move(self, pointer_status: PointerStatus, /) -> int:
        """CURSOR_MOVE over the title bar and while dragging, CURSOR_ARROW
        elsewhere inside, CURSOR_NONE (0) outside."""
    def resize_application(self, application_window: Rectanglef, /) -> None: ...
    def draw_scene(self, context: Context | None, engine: Any) -> None: ...
    def draw_window(self, context: Context | None, sprite_batch: SpriteBatch) -> None: ...
