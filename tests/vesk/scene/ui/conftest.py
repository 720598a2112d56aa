"""Fixtures of the window and overlay tests: windows written in Python that
log what the desk calls, and the sprite helpers (`spritehelpers`)."""
import os
import sys

import pytest

_sprites = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "sprites")
if _sprites not in sys.path:
    sys.path.insert(0, _sprites)


@pytest.fixture
def log():
    return []


@pytest.fixture
def logged(log):
    """logged(title, rectangle, cursor=1): a Window subclass instance whose
    every method appends (title, what, ...) to `log`. contains_point and
    set_active keep the plain window's behaviour."""
    from vesk.scene.ui.window import Window

    class Logged(Window):
        def contains_point(self, x, y):
            log.append((self.title, "contains_point", x, y))
            return super().contains_point(x, y)

        def on_mouse_press(self, pointer_status):
            log.append((self.title, "press"))

        def set_active(self, flag):
            log.append((self.title, "set_active", flag))
            return super().set_active(flag)

        def on_mouse_wheel(self, pointer_status):
            log.append((self.title, "wheel"))

        def on_mouse_move(self, pointer_status):
            log.append((self.title, "move"))
            return self.cursor_code

        def resize_application(self, application_window):
            log.append((self.title, "resize", application_window))

        def draw_scene(self, context, engine):
            log.append((self.title, "draw_scene", engine))

        def draw_window(self, context, sprite_batch):
            log.append((self.title, "draw_window"))

    def make(title, rectangle, cursor=1):
        w = Logged(rectangle, title)
        w.cursor_code = cursor
        return w

    return make


@pytest.fixture
def desk(gl):
    from vesk.scene.ui.overlay_desk import OverlayDesk

    return OverlayDesk()


@pytest.fixture
def pointer():
    """pointer(x, y, left=True, ...): a PointerStatus."""
    from vesk.scene.ui.pointer_status import PointerStatus

    def make(x, y, left=True, dx=0, dy=0, wheel=0.0):
        return PointerStatus(left, False, False, x, y, dx, dy, wheel)

    return make
