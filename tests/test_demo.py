"""The demo: `python -m vesk demo` rendered headless at 320x180 in a fresh
process, its picture checked by pixels (the earth, each translucent object
as its colour blended over the earth, each UI window) and its printed ids;
the same scene live in a GLFW window under Xvfb; the PNG writer; the
command's argument checks. Pictures are saved under the tests' temporary
folders."""
import importlib.util
import json
import math
import os
import re
import shutil
import subprocess
import sys
import textwrap
import zlib

import numpy as np
import pytest
from PIL import Image

WIDTH, HEIGHT = 320, 180
SPACE_ID = -1.0


def run_python(args, wrapper=(), timeout=600, cwd=None):
    """`python args...` in a new interpreter that imports the package under test."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(os.path.abspath(p) for p in sys.path if p))
    return subprocess.run([*wrapper, sys.executable, *args], capture_output=True, text=True, env=env,
                          timeout=timeout, cwd=cwd)


def atlas_colours():
    """The colour of each flat region of the UI atlas, read from the image."""
    from vesk import resource

    image = np.asarray(Image.open(resource.get_path("textures\\ui\\ui.png")).convert("RGB"))
    colours = {}
    with open(resource.get_path("textures\\ui\\ui.txt")) as f:
        for line in f:
            name, a, b, c, d = line.split(" ")[:5]
            colours[name] = image[(int(c) + int(d)) // 2, (int(a) + int(b)) // 2].astype(int)
    return colours


def to_8bit(color):
    return np.array([round(c * 255) for c in color[:3]])


def blended(color, under, layers):
    """`color` blended `layers` times over the 8-bit colour `under` by its alpha."""
    out = under.astype(float)
    for _ in range(layers):
        out = np.round(np.array(color[:3]) * 255 * color[3] + out * (1 - color[3]))
    return out


# ------------------------------------------------------------------ the reference, in this process


class Reference:
    """The demo scene built in this process at the test size: where things
    are (object centres, windows, geography), and the pictures of the earth
    alone and of the whole scene with their ids, to find the pixels to check."""

    def __init__(self, tmp):
        from vesk.demo import geo
        from vesk.demo.scene import DemoScene

        self.scene = scene = DemoScene(WIDTH, HEIGHT)
        self.objects = list(scene.objects)
        self.centres = [scene.pixel_of(o.centre) for o in self.objects]
        self.full, self.ids = self.render()
        scene.objects = []  # the earth and the UI alone
        self.background, self.background_ids = self.render()
        scene.objects = self.objects
        Image.fromarray(self.full).save(tmp / "reference.png")
        Image.fromarray(self.background).save(tmp / "background.png")
        self.ocean = scene.pixel_of(geo.ecef(44.0, -20.0))     # the Atlantic west of France
        self.desert = scene.pixel_of(geo.ecef(29.0, 12.0))     # the Sahara
        self.space = (WIDTH // 2, 1)                          # above the limb, between the windows
        # The pointer for the pick window: a pixel of the satellite's frustum
        # (id 4) well inside it, away from its centre (the pointer's cross
        # hides the pixels around it).
        cx, cy = self.centres[3]
        candidates = [(abs(x - cx) + abs(y - cy), x, y) for y in range(2, HEIGHT - 2) for x in range(2, WIDTH - 2)
                      if (self.ids[y - 2:y + 3, x - 2:x + 3] == 4.0).all() and abs(x - cx) + abs(y - cy) >= 9]
        _, px, py = min(candidates)
        self.pointer = (px, py)

    def render(self):
        """(RGB top row first, ids top row first) of one frame."""
        scene = self.scene
        try:
            scene.frame()
            rgba = scene.read_rgba()
        finally:
            scene.release_target()
        rgb = np.frombuffer(rgba, np.uint8).reshape(HEIGHT, WIDTH, 4)[::-1, :, :3].copy()
        ids = np.array([[scene.surface.get_pixel_id(x, HEIGHT - 1 - y) for x in range(WIDTH)]
                        for y in range(HEIGHT)], np.float32)
        return rgb, ids


@pytest.fixture(scope="module")
def reference(gl_session, tmp_path_factory):
    return Reference(tmp_path_factory.mktemp("demo_reference"))


@pytest.fixture(scope="module")
def headless(reference, tmp_path_factory):
    """One run of the command in a fresh process: its output and picture."""
    out_png = tmp_path_factory.mktemp("demo") / "scene.png"
    space, pointer = reference.space, reference.pointer
    run = run_python(["-m", "vesk", "demo", "--out", str(out_png), "--size", f"{WIDTH}x{HEIGHT}",
                      "--pick", f"{space[0]},{space[1]}", "--pick", f"{pointer[0]},{pointer[1]}"])
    assert run.returncode == 0, run.stderr
    return run.stdout.splitlines(), out_png


def pixel(picture, at):
    x, y = at
    return picture[y, x].astype(int)


# ------------------------------------------------------------------ headless: output


def test_writes_a_png_of_the_requested_size(headless):
    lines, path = headless
    with Image.open(path) as image:
        assert image.format == "PNG" and image.size == (WIDTH, HEIGHT) and image.mode == "RGB"
    assert lines[0].startswith(f"vesk demo: {WIDTH}x{HEIGHT} on OpenGL 4.")
    assert lines[-1] == f"wrote {path}"
    assert re.fullmatch(r"frame time \d+\.\d ms \(median of 3 frames\)", lines[-2])


def test_the_id_under_each_objects_centre_is_its_id(headless, reference):
    lines, _ = headless
    printed = [re.fullmatch(r"object (\S+) pixel (\d+),(\d+) read (\S+) (.+)", line) for line in lines
               if line.startswith("object ")]
    assert len(printed) == len(reference.objects) == 5
    for m, o, centre in zip(printed, reference.objects, reference.centres):
        assert m, lines
        assert float(m[1]) == o.id and m[5] == o.name
        assert (int(m[2]), int(m[3])) == centre  # the centre projected through the camera
        assert float(m[4]) == o.id
    assert sorted(o.id for o in reference.objects) == [1.0, 2.0, 3.0, 4.0, 5.0]


def test_picks_print_the_id_under_the_pixel(headless, reference):
    lines, _ = headless
    picks = [line for line in lines if line.startswith("pick ")]
    space, pointer = reference.space, reference.pointer
    assert picks == [f"pick {space[0]},{space[1]} read none", f"pick {pointer[0]},{pointer[1]} read 4"]


# ------------------------------------------------------------------ headless: the picture


@pytest.fixture(scope="module")
def picture(headless):
    with Image.open(headless[1]) as image:
        return np.asarray(image.convert("RGB"))


def test_the_earth_from_orbit(picture, reference):
    assert reference.ids[reference.space[1], reference.space[0]] == SPACE_ID
    assert (pixel(picture, reference.space) == 0).all()  # black space above the limb
    for where in (reference.ocean, reference.desert):
        assert where is not None and reference.ids[where[1], where[0]] == SPACE_ID  # no object there
    red, green, blue = pixel(picture, reference.ocean)
    assert blue > red + 40 and blue > 60
    red, green, blue = pixel(picture, reference.desert)
    assert red > blue + 15 and red > 120
    # Without objects no pixel has an object's id, the earth's included
    # (its shaders write no id: the scene clears the id attachment after it).
    assert (reference.background_ids == SPACE_ID).all()
    # The earth's pixels are the same as with no object drawn at all.
    assert (pixel(picture, reference.ocean) == pixel(reference.background, reference.ocean)).all()


def test_each_object_is_its_colour_blended_over_the_earth(picture, reference):
    for o, centre in zip(reference.objects, reference.centres):
        seen = pixel(picture, centre)
        under = pixel(reference.background, centre)
        # One to three translucent layers (front faces, and the edges the
        # line pass draws over them), each blended by the colour's alpha.
        errors = [np.abs(seen - blended(o.color, under, n)).max() for n in (1, 2, 3)]
        assert min(errors) <= 3, (o.name, seen, under, errors)
        assert np.abs(seen - under).sum() > 40, o.name  # and it shows


def read_digits(picture, text_x, text_y, height, lit_colour, places=3):
    """The seven-segment characters at (text_x, text_y), read back from the
    picture: each segment lit when its centre pixel has the digit colour."""
    from vesk.demo.ui import SEGMENTS, segment_rects

    decode = {frozenset(segs): ch for ch, segs in SEGMENTS.items()}
    text = ""
    rects = segment_rects("8" * places, text_x, text_y, height)
    for i in range(places):
        lit = frozenset(seg for j, seg, (x, y, w, h) in rects if j == i and
                        np.abs(pixel(picture, (x + w // 2, y + h // 2)) - lit_colour).max() <= 2)
        if not lit:
            break
        text += decode.get(lit, "?")
    return text


def test_the_legend_window_lists_the_objects_with_their_colours(picture, reference):
    from vesk.demo.ui import DIGIT_COLOR

    colour = atlas_colours()
    legend = reference.scene.legend
    r = legend.rectangle
    x0, y0 = int(r.x), int(r.y)
    assert (pixel(picture, (x0, y0)) == colour["window_border"]).all()
    assert (pixel(picture, (x0 + 10, y0 + 8)) == colour["title_inactive"]).all()
    assert (pixel(picture, (x0 + int(r.width) - 4, y0 + int(r.height) - 4)) == colour["window_panel"]).all()
    for i, o in enumerate(reference.objects):
        sw = legend.swatch_at(i)
        assert np.abs(pixel(picture, (int(sw.x + sw.width / 2), int(sw.y + sw.height / 2)))
                      - to_8bit(o.color)).max() <= 1, o.name
        assert read_digits(picture, *legend.digits_at(i), to_8bit(DIGIT_COLOR)) == f"{o.id:g}"


def test_the_pick_window_shows_the_object_under_the_pointer(picture, reference):
    from vesk.demo.ui import DIGIT_COLOR

    colour = atlas_colours()
    panel = reference.scene.pick_panel
    r = panel.rectangle
    assert r.x + r.width <= WIDTH and r.x > WIDTH / 2  # at the top right
    assert (pixel(picture, (int(r.x) + 10, int(r.y) + 8)) == colour["title_inactive"]).all()
    sw = panel.swatch()
    satellite = reference.objects[3]
    assert np.abs(pixel(picture, (int(sw.x + sw.width / 2), int(sw.y + sw.height / 2)))
                  - to_8bit(satellite.color)).max() <= 1
    assert read_digits(picture, *panel.digits_at(), to_8bit(DIGIT_COLOR)) == "4"
    # The pointer's cross: white at the pointer itself.
    assert (pixel(picture, reference.pointer) == 255).all()


def test_a_frame_leaves_gl_as_it_found_it(gl, reference):
    """The whole frame (pick pass, overlay, read-back, default frame buffer
    bound again) leaves no GL state behind: the `gl` fixture checks."""
    rgb, ids = reference.render()
    assert (rgb == reference.full).all() and (ids == reference.ids).all()


# ------------------------------------------------------------------ the PNG writer


def test_png_writer_without_pillow(tmp_path, monkeypatch):
    from vesk.demo import png

    rng = np.random.default_rng(7)
    rgba = rng.integers(0, 256, (5, 7, 4), np.uint8)  # bottom row first, as GL reads
    monkeypatch.setitem(sys.modules, "PIL", None)  # `import PIL` raises ImportError
    png.write_png(tmp_path / "own.png", rgba.tobytes(), 7, 5)
    monkeypatch.undo()
    png.write_png(tmp_path / "pillow.png", rgba.tobytes(), 7, 5)
    for name in ("own.png", "pillow.png"):
        with Image.open(tmp_path / name) as image:
            assert image.size == (7, 5) and image.mode == "RGB"
            assert (np.asarray(image) == rgba[::-1, :, :3]).all(), name
    data = (tmp_path / "own.png").read_bytes()
    assert data.startswith(b"\x89PNG\r\n\x1a\n") and data.endswith(b"IEND\xaeB`\x82")
    assert zlib.crc32(data[12:29]) == int.from_bytes(data[29:33], "big")  # the IHDR chunk's CRC


@pytest.mark.parametrize("size", [(0, 4), (4, 0)])
def test_png_writer_refuses_an_empty_or_short_picture(size):
    from vesk.demo import png

    with pytest.raises(ValueError, match="bytes of RGB"):
        png.encode_png(b"", *size)
    with pytest.raises(ValueError, match="bytes of RGB"):
        png.encode_png(b"\0" * 11, 2, 2)


# ------------------------------------------------------------------ the command's arguments


@pytest.mark.parametrize("args, message", [
    (["--size", "0x10"], "width and height must be 1..8192"),
    (["--size", "320"], "expected WIDTHxHEIGHT"),
    (["--size=-5x4"], "expected WIDTHxHEIGHT"),
    (["--pick", "3"], "expected X,Y"),
    (["--pick", "a,b"], "expected X,Y"),
    (["--frames", "0"], "from 1"),
    (["--bogus"], "unrecognized arguments"),
])
def test_bad_arguments_exit_2_with_the_reason(args, message):
    run = run_python(["-m", "vesk", "demo", *args])
    assert run.returncode == 2
    assert "error:" in run.stderr and message in run.stderr
    assert run.stdout == ""


def test_an_unwritable_picture_fails_with_the_reason(tmp_path):
    run = run_python(["-m", "vesk", "demo", "--size", "32x18", "--out", str(tmp_path / "missing" / "scene.png")])
    assert run.returncode == 1
    assert "vesk demo: the picture could not be written" in run.stderr and "missing" in run.stderr
    assert "Traceback" not in run.stderr


def test_help_describes_the_demo():
    run = run_python(["-m", "vesk", "demo", "--help"])
    assert run.returncode == 0
    for option in ("--out", "--size", "--pick", "--window", "--frames"):
        assert option in run.stdout


# ------------------------------------------------------------------ live in a window, under Xvfb


def live_prerequisites():
    if shutil.which("xvfb-run") is None:
        pytest.skip("xvfb-run is not installed (apt-get install xvfb): the window test needs an X server")
    if importlib.util.find_spec("glfw") is None:
        pytest.skip("the glfw package is not installed (pip install 'vesk[demo]')")


LIVE_SCRIPT = textwrap.dedent("""
    import ctypes, json, sys
    import glfw
    from vesk.demo import gl, live

    W, H = int(sys.argv[1]), int(sys.argv[2])
    assert glfw.init()
    window = live.open_window(glfw, W, H)
    glfw.make_context_current(window)
    demo = live.LiveDemo(glfw, window)
    scene, mouse = demo.scene, demo.mouse
    out = {"size": list(glfw.get_framebuffer_size(window)), "drawn": demo.run(2)}

    libgl = ctypes.CDLL("libGL.so.1")
    def window_pixels():
        data = (ctypes.c_ubyte * (W * H * 4))()
        libgl.glReadPixels(0, 0, W, H, 0x1908, 0x1401, data)   # GL_RGBA, GL_UNSIGNED_BYTE
        return bytes(data)

    def shown():
        # one frame copied to the window, read from its back buffer, then shown
        scene.frame()
        gl.blit_to_window(W, H)
        pixels = window_pixels()
        glfw.swap_buffers(window)
        return pixels, scene.read_rgba()

    # A click on the satellite's frustum, through GLFW's callbacks.
    x, y = scene.pixel_of(scene.objects[3].centre)
    mouse.on_move(window, x, y)
    mouse.on_button(window, glfw.MOUSE_BUTTON_LEFT, glfw.PRESS, 0)
    mouse.on_button(window, glfw.MOUSE_BUTTON_LEFT, glfw.RELEASE, 0)
    out["picked"] = scene.picked
    before, surface = shown()
    out["window_is_the_picture"] = all(before[i:i + 3] == surface[i:i + 3] for i in range(0, len(before), 4))
    sw = scene.pick_panel.swatch()
    sx, sy = int(sw.x + sw.width / 2), int(sw.y + sw.height / 2)
    i = ((H - 1 - sy) * W + sx) * 4
    out["pick_swatch"] = list(before[i:i + 3])

    # A drag on the earth turns the view, the wheel zooms.
    view = scene.view
    start = (view.heading, view.pitch, view.distance)
    mouse.on_move(window, W // 2, H - 10)
    mouse.on_button(window, glfw.MOUSE_BUTTON_LEFT, glfw.PRESS, 0)
    mouse.on_move(window, W // 2 + 40, H - 10 + 12)
    mouse.on_button(window, glfw.MOUSE_BUTTON_LEFT, glfw.RELEASE, 0)
    mouse.on_move(window, W // 2 + 80, H - 10)   # no button held: no turn
    mouse.on_scroll(window, 0.0, 2.0)
    out["turned"] = [view.heading - start[0], view.pitch - start[1], view.distance / start[2]]
    after, _ = shown()
    out["changed"] = sum(a != b for a, b in zip(before, after))
    with open("window_before.rgba", "wb") as f:
        f.write(before)
    with open("window_after.rgba", "wb") as f:
        f.write(after)

    # A resized window: the scene follows, the pick window keeps to the right edge.
    right_margin = W - (scene.pick_panel.rectangle.x + scene.pick_panel.rectangle.width)
    glfw.set_window_size(window, W + 80, H + 60)
    for _ in range(100):
        glfw.wait_events_timeout(0.05)
        if (scene.width, scene.height) == (W + 80, H + 60):
            break
    demo.run(1)
    r = scene.pick_panel.rectangle
    out["resized"] = [scene.width, scene.height, W + 80 - (r.x + r.width) - right_margin]
    demo.close()
    glfw.make_context_current(None)
    glfw.destroy_window(window)
    glfw.terminate()
    print(json.dumps(out))
""")


def save_rgba(path, rgba_bottom_first, width, height):
    rows = np.frombuffer(rgba_bottom_first, np.uint8).reshape(height, width, 4)
    Image.fromarray(np.ascontiguousarray(rows[::-1, :, :3])).save(path)


def test_live_window_under_xvfb(tmp_path):
    live_prerequisites()
    script = tmp_path / "live.py"
    script.write_text(LIVE_SCRIPT)
    run = run_python([str(script), str(WIDTH), str(HEIGHT)], wrapper=("xvfb-run", "-a"), cwd=tmp_path)
    for name in ("before", "after"):  # what the window showed, for a reader to look at
        save_rgba(tmp_path / f"window_{name}.png", (tmp_path / f"window_{name}.rgba").read_bytes(), WIDTH, HEIGHT)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    out = json.loads(lines[-1])
    assert out["size"] == [WIDTH, HEIGHT] and out["drawn"] == 2
    assert out["picked"] == 4.0
    assert any(re.fullmatch(r"pick \d+,\d+ read 4", line) for line in lines)
    assert out["window_is_the_picture"]
    assert max(abs(a - round(c * 255)) for a, c in zip(out["pick_swatch"], (1.0, 0.92, 0.15))) <= 1  # yellow
    heading, pitch, zoom = out["turned"]
    assert heading == pytest.approx(-10.0) and pitch == pytest.approx(3.0)
    assert zoom == pytest.approx(0.85 ** 2)
    assert out["changed"] > WIDTH * HEIGHT  # the new view shows
    assert out["resized"] == [WIDTH + 80, HEIGHT + 60, 0]


def test_live_window_runs_n_frames_and_exits(tmp_path):
    live_prerequisites()
    run = run_python(["-m", "vesk", "demo", "--window", "--frames", "3", "--size", f"{WIDTH}x{HEIGHT}"],
                     wrapper=("xvfb-run", "-a"))
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert lines[0].startswith(f"vesk demo: window {WIDTH}x{HEIGHT} on OpenGL 4.")
    assert re.fullmatch(r"frames 3, frame time \d+\.\d ms \(median\)", lines[-1])


def test_window_without_a_display_says_why(tmp_path):
    if importlib.util.find_spec("glfw") is None:
        pytest.skip("the glfw package is not installed (pip install 'vesk[demo]')")
    env_display = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env_display["PYTHONPATH"] = os.pathsep.join(os.path.abspath(p) for p in sys.path if p)
    run = subprocess.run([sys.executable, "-m", "vesk", "demo", "--window", "--frames", "1"],
                         capture_output=True, text=True, env=env_display, timeout=600)
    assert run.returncode == 1
    assert "GLFW could not open a display" in run.stderr and "xvfb-run" in run.stderr
