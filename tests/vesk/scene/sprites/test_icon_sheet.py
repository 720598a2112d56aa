"""IconSheet and Sprite: the description file read line by line against the
image's size, what stays loaded after an error, and the file closed on
every path."""
import gc
import pickle
import warnings

import pytest

from linvec.vector2 import Vector2

PNG_SIZES = {"a64": (64, 64), "b256x128": (256, 128), "c32": (32, 32)}


@pytest.fixture
def images(tmp_path):
    """PNG files of the sizes above, by name."""
    from PIL import Image

    paths = {}
    for name, size in PNG_SIZES.items():
        path = tmp_path / f"{name}.png"
        Image.new("RGBA", size, (200, 100, 50, 255)).save(path)
        paths[name] = str(path)
    return paths


@pytest.fixture
def text(tmp_path):
    """Write a description file and return its path."""
    count = [0]

    def write(content):
        count[0] += 1
        path = tmp_path / f"atlas{count[0]}.txt"
        path.write_text(content)
        return str(path)

    return write


def bounds(sprite):
    return (tuple(sprite.texture_bounds_min), tuple(sprite.texture_bounds_max))


# (line, image, texture bounds or the exception a load raises)
LINES = [
    ("close 64 128 0 64\n", "b256x128", ((0.25, 0.5), (0.5, 0.0))),
    ("s 0 32 16 48\n", "a64", ((0.0, 0.75), (0.5, 0.25))),
    ("s 0 32 16 48", "a64", ((0.0, 0.75), (0.5, 0.25))),  # no newline at the end
    ("s 0 32 16 48 7 x\n", "a64", ((0.0, 0.75), (0.5, 0.25))),  # seven fields: the rest ignored
    ("s 0 32 16 48 \n", "a64", ((0.0, 0.75), (0.5, 0.25))),  # empty sixth field ignored
    ("s 0.0 3.2e1 +16 4.8E1\n", "a64", ((0.0, 0.75), (0.5, 0.25))),  # float() syntax
    ("s -64 128 0 96\n", "a64", ((-1.0, 1.5), (2.0, 0.0))),  # outside the image: not rejected
    ("s  0 32 16 48\n", "a64", ValueError),  # two spaces: empty field a
    ("s\t0 32 16 48\n", "a64", IndexError),  # a tab is no separator: four fields
    ("s 0 32 16\n", "a64", IndexError),
    ("\n", "a64", IndexError),  # empty line
    ("s 0 32 16 x\n", "a64", ValueError),
]


@pytest.mark.parametrize("line, image, expected", LINES)
def test_description_lines(gl, images, text, line, image, expected):
    from vesk.scene.sprites.icon_sheet import IconSheet

    if isinstance(expected, type):
        with pytest.raises(expected):
            IconSheet(text(line), images[image])
        return
    sheet = IconSheet(text(line), images[image])
    name = line.split(" ")[0]
    assert list(sheet.sprites) == [name]
    sprite = sheet.sprites[name]
    assert bounds(sprite) == expected
    assert tuple(sprite.sprite_bounds_min) == (0.0, 0.0)
    assert tuple(sprite.sprite_bounds_max) == (64.0, 64.0)


@pytest.mark.parametrize("line, bad", [
    ("s x y q r\n", "x"),   # a first
    ("s 0 y q r\n", "y"),   # then b
    ("s 0 1 q r\n", "r\n"),  # then d (newline and all), before c
    ("s 0 1 q 2\n", "q"),
])
def test_the_first_bad_number_in_the_order_a_b_d_c_decides(gl, images, text, line, bad):
    from vesk.scene.sprites.icon_sheet import IconSheet

    with pytest.raises(ValueError) as e:
        IconSheet(text(line), images["a64"])
    assert str(e.value) == f"could not convert string to float: {bad!r}"


def test_an_empty_file_loads_the_texture_only(gl, images, text):
    from vesk.opengl.buffers.texture import Texture2D, TextureParameters2D
    from vesk.scene.sprites.icon_sheet import IconSheet

    sheet = IconSheet(text(""), images["b256x128"])
    assert sheet.sprites == {}
    assert type(sheet.texture) is Texture2D
    assert (sheet.texture.width, sheet.texture.height) == (256, 128)
    p, want = sheet.texture.parameters, TextureParameters2D.LINEAR_MIPMAP_CLAMP
    assert (p.min_filter, p.mag_filter, p.wrap_s, p.wrap_t) == (
        want.min_filter, want.mag_filter, want.wrap_s, want.wrap_t)


def test_a_repeated_name_keeps_the_last_line(gl, images, text):
    from vesk.scene.sprites.icon_sheet import IconSheet

    sheet = IconSheet(text("s 0 32 0 32\nt 0 64 0 64\ns 32 64 16 48\n"), images["a64"])
    assert list(sheet.sprites) == ["s", "t"]
    assert bounds(sheet.sprites["s"]) == ((0.5, 0.75), (1.0, 0.25))


def test_a_second_load_adds_to_the_sprites_and_replaces_the_texture(gl, images, text):
    from vesk.scene.sprites.icon_sheet import IconSheet

    sheet = IconSheet(text("s 0 32 16 48\nkeep 16 32 0 16\n"), images["a64"])
    first_texture = sheet.texture
    sprites = sheet.sprites
    assert sheet.load_file(text("s 0 32 16 32\nnew 0 16 0 16\n"), images["c32"]) is None
    assert sheet.sprites is sprites
    assert sheet.texture is not first_texture and sheet.texture.width == 32
    assert list(sheet.sprites) == ["s", "keep", "new"]
    assert bounds(sheet.sprites["s"]) == ((0.0, 1.0), (1.0, 0.5))
    # Still against the first image's 64 pixels.
    assert bounds(sheet.sprites["keep"]) == ((0.25, 0.25), (0.5, 0.0))


def test_an_error_keeps_earlier_lines_and_the_new_texture_and_closes_the_file(gl, images, text):
    from vesk.scene.sprites.icon_sheet import IconSheet

    sheet = IconSheet(text("s 0 32 16 48\n"), images["a64"])
    old = sheet.texture
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        with pytest.raises(ValueError):
            sheet.load_file(text("t 0 16 0 16\nu 0 16 0 16\nbad 0 16 0 z\nlater 0 1 0 1\n"), images["c32"])
        gc.collect()
    assert [w for w in seen if issubclass(w.category, ResourceWarning)] == []
    assert list(sheet.sprites) == ["s", "t", "u"]
    assert sheet.texture is not old and sheet.texture.width == 32


def test_a_missing_image_changes_nothing(gl, images, text, tmp_path):
    from vesk.scene.sprites.icon_sheet import IconSheet

    sheet = IconSheet(text("s 0 32 16 48\n"), images["a64"])
    old, before = sheet.texture, dict(sheet.sprites)
    with pytest.raises(FileNotFoundError):
        sheet.load_file(text("t 0 1 0 1\n"), str(tmp_path / "missing.png"))
    assert sheet.texture is old and sheet.sprites == before


def test_a_missing_description_leaves_the_new_texture(gl, images, tmp_path):
    from vesk.scene.sprites.icon_sheet import IconSheet

    with pytest.raises(FileNotFoundError):
        IconSheet(str(tmp_path / "missing.txt"), images["a64"])
    sheet = IconSheet(str(_write(tmp_path / "ok.txt", "s 0 1 0 1\n")), images["a64"])
    with pytest.raises(FileNotFoundError):
        sheet.load_file(str(tmp_path / "missing.txt"), images["c32"])
    assert sheet.texture.width == 32 and list(sheet.sprites) == ["s"]


def _write(path, content):
    path.write_text(content)
    return path


def test_a_file_that_fails_to_decode_is_closed(gl, images, tmp_path):
    from vesk.scene.sprites.icon_sheet import IconSheet

    path = tmp_path / "binary.txt"
    path.write_bytes(b"s 0 1 0 1\n\xff\xfe\x00 0 1 0 1\n")
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        with pytest.raises(UnicodeDecodeError):
            IconSheet(str(path), images["a64"])
        gc.collect()
    assert [w for w in seen if issubclass(w.category, ResourceWarning)] == []


def test_the_constructor_calls_load_file_through_the_method_table(gl, images, text):
    from vesk.scene.sprites.icon_sheet import IconSheet

    calls = []

    class Recording(IconSheet):
        def load_file(self, text_path, texture_path):
            calls.append((text_path, texture_path))
            return super().load_file(text_path, texture_path)

    path = text("s 0 32 16 48\n")
    sheet = Recording(path, images["a64"])
    assert calls == [(path, images["a64"])]
    assert list(sheet.sprites) == ["s"]


@pytest.mark.parametrize("make, message", [
    (lambda IconSheet, Sprite: IconSheet(), "__cinit__() takes exactly 2 positional arguments (0 given)"),
    (lambda IconSheet, Sprite: IconSheet("a", "b", "c"),
     "__cinit__() takes exactly 2 positional arguments (3 given)"),
    (lambda IconSheet, Sprite: Sprite(None, None, None),
     "__cinit__() takes exactly 4 positional arguments (3 given)"),
    (lambda IconSheet, Sprite: Sprite(None, None, None, 5),
     "Argument 'texture_bounds_max' has incorrect type (expected linvec.vector2.Vector2, got int)"),
    (lambda IconSheet, Sprite: IconSheet.load_file(None, "a"),
     "descriptor 'load_file' for 'vesk.scene.sprites.icon_sheet.IconSheet' objects doesn't apply to a 'NoneType' object"),
])
def test_argument_errors(make, message):
    from vesk.scene.sprites.icon_sheet import IconSheet, Sprite

    with pytest.raises(TypeError) as e:
        make(IconSheet, Sprite)
    assert str(e.value) == message


def test_load_file_argument_count(gl, images, text):
    from vesk.scene.sprites.icon_sheet import IconSheet

    sheet = IconSheet(text(""), images["a64"])
    with pytest.raises(TypeError, match=r"^load_file\(\) takes exactly 2 positional arguments \(1 given\)$"):
        sheet.load_file("x")
    with pytest.raises(FileNotFoundError):
        sheet.load_file(texture_path=images["a64"], text_path="/nonexistent/atlas.txt")


def test_sprite_stores_its_arguments_in_layout_order():
    from vesk.scene.sprites.icon_sheet import Sprite

    a, b, c, d = Vector2(1, 2), Vector2(3, 4), Vector2(5, 6), Vector2(7, 8)
    s = Sprite(texture_bounds_max=d, sprite_bounds_min=a, texture_bounds_min=c, sprite_bounds_max=b)
    assert (s.sprite_bounds_min, s.sprite_bounds_max, s.texture_bounds_min, s.texture_bounds_max) == (a, b, c, d)
    assert s.sprite_bounds_min is a
    t = Sprite(None, None, None, None)
    assert t.texture_bounds_max is None
    with pytest.raises(AttributeError):
        s.sprite_bounds_min = b


def test_pickling_is_refused(gl, images, text):
    from vesk.scene.sprites.icon_sheet import IconSheet, Sprite

    for obj in (Sprite(None, None, None, None), IconSheet(text(""), images["a64"])):
        with pytest.raises(TypeError, match="no default __reduce__ due to non-trivial __cinit__"):
            pickle.dumps(obj)


def test_docstrings():
    from vesk.scene.sprites.icon_sheet import IconSheet

    assert IconSheet.load_file.__doc__ == "IconSheet.load_file(self, text_path, texture_path)"
