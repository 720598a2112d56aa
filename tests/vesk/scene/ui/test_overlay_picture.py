"""The overlay drawn over a scene: three overlapping plain windows into a
frame buffer, before and after pressing the one at the back. The pictures
are saved under the test's temporary folder."""
import numpy as np
import pytest

from linvec.rectanglef import Rectanglef
from spritehelpers import Target

WIDTH, HEIGHT = 320, 240
STRIPES = [(77, 179, 102, 255), (230, 204, 77, 255)]  # the scene: vertical stripes, 40 px wide


def atlas_colours():
    """The colour of each flat sprite of the UI atlas, read from the image."""
    from PIL import Image

    from vesk import resource

    image = np.asarray(Image.open(resource.get_path("textures\\ui\\ui.png")).convert("RGBA"))
    colours = {}
    with open(resource.get_path("textures\\ui\\ui.txt")) as f:
        for line in f:
            name, a, b, c, d = line.split(" ")[:5]
            colours[name] = tuple(int(v) for v in image[(int(c) + int(d)) // 2, (int(a) + int(b)) // 2])
    return colours


@pytest.fixture
def overlay(gl):
    """A desk drawing into a Target over a striped scene (painted by the
    scene window's draw_scene through the engine; auto_clear off so the
    overlay pass keeps it)."""
    from vesk.opengl.context import Context
    from vesk.scene.ui.overlay_desk import OverlayDesk
    from vesk.scene.ui.window import Window

    target = Target(WIDTH, HEIGHT)

    class Engine:
        def paint(self):
            target.frame_buffer.bind()
            gl.glViewport(0, 0, WIDTH, HEIGHT)
            gl.glEnable(gl.GL_SCISSOR_TEST)
            for i in range(WIDTH // 40):
                gl.glScissor(40 * i, 0, 40, HEIGHT)
                gl.glClearBufferfv(gl.GL_COLOR, 0, [c / 255 for c in STRIPES[i % 2]])
            gl.glDisable(gl.GL_SCISSOR_TEST)

    class SceneWindow(Window):
        """The application's scene: drawn first, takes no events, adds no sprites."""

        def contains_point(self, x, y):
            return False

        def on_mouse_move(self, pointer_status):
            return 0

        def draw_scene(self, context, engine):
            engine.paint()

        def draw_window(self, context, sprite_batch):
            pass

    desk = OverlayDesk()
    desk.scene_state.frame_buffer = target.frame_buffer
    desk.scene_state.auto_clear = False
    context = Context()
    engine = Engine()
    windows = {name: Window(Rectanglef(*rect), name) for name, rect in (
        ("A", (20, 20, 150, 100)), ("B", (60, 50, 150, 100)), ("C", (100, 80, 150, 100)))}
    for name in "ABC":
        desk.add_window(windows[name])
    scene = SceneWindow(Rectanglef(0, 0, WIDTH, HEIGHT), None)
    scene.stays_behind = 1
    desk.add_window(scene)
    desk.resize_application(Rectanglef(0, 0, WIDTH, HEIGHT))

    def draw(path):
        try:
            desk.draw(context, engine)
        finally:
            target.frame_buffer.unbind()
        target.save(path)
        return target.read()

    return desk, windows, draw


def test_three_windows_over_a_scene(overlay, pointer, tmp_path):
    desk, windows, draw = overlay
    colour = atlas_colours()
    assert len({colour[n] for n in ("window_border", "window_panel", "title_active", "title_inactive")}) == 4

    def at(picture, x, y):
        return tuple(int(v) for v in picture[y, x])

    before = draw(tmp_path / "before.png")
    assert at(before, 5, 5) == STRIPES[0] and at(before, 45, 200) == STRIPES[1]  # the scene shows around
    # Front first: A over B over C.
    assert at(before, 130, 119) == colour["window_border"]   # A's lower border over C's panel
    assert at(before, 208, 130) == colour["window_border"]   # B's right border over C's panel
    assert at(before, 180, 90) == colour["window_panel"]     # B's panel over C's title bar
    for x, y in ((40, 30), (180, 60)):                       # A's and B's title bars
        assert at(before, x, y) == colour["title_inactive"]

    desk.on_mouse_press(pointer(240, 170))  # inside C only
    assert [w.title for w in desk.windows] == ["C", "A", "B", None]
    after = draw(tmp_path / "after.png")
    # C in front: its panel and title bar where A and B were.
    assert at(after, 130, 119) == colour["window_panel"]
    assert at(after, 208, 130) == colour["window_panel"]
    assert at(after, 180, 90) == colour["title_active"]
    assert at(after, 120, 90) == colour["title_active"]
    assert at(after, 40, 30) == colour["title_inactive"] and at(after, 180, 60) == colour["title_inactive"]
    assert colour["title_active"] != colour["title_inactive"]
    assert at(after, 5, 5) == STRIPES[0]
    # Only the windows' pixels changed between the two frames.
    changed = np.argwhere((before != after).any(axis=2))
    assert changed.size and changed[:, 0].min() >= 20 and changed[:, 1].min() >= 20
    assert changed[:, 0].max() < 180 and changed[:, 1].max() < 250
