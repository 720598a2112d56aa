"""Texture2D.from_file and TextureArray2D.load_layer: every image format
against a reference decode, odd sizes, mip levels, and a table of bad files,
each ending in its documented exception naming the file.

The files are written here: Pillow for what it writes, a small PNG writer
for what it cannot (16-bit colour, low bit depths, interlacing, damaged
chunks)."""
import ctypes
import io
import os
import pathlib
import re
import struct
import zlib

import numpy as np
import pytest
from PIL import Image

from vesk.opengl.buffers.texture import Texture2D, TextureArray2D, TextureParameters2D

# ------------------------------------------------------------------ writing files

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
GREY, RGB, PALETTE, GREY_ALPHA, RGBA = 0, 2, 3, 4, 6
CHANNELS = {GREY: 1, RGB: 3, PALETTE: 1, GREY_ALPHA: 2, RGBA: 4}
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def pack_rows(pixels, depth):
    """Rows of an (h, w[, c]) array as PNG scanline bytes (no filter byte)."""
    if depth == 16:
        return [row.astype(">u2").tobytes() for row in pixels]
    if depth == 8:
        return [row.astype(np.uint8).tobytes() for row in pixels]
    per_byte = 8 // depth
    rows = []
    for row in pixels.astype(np.uint8):
        padded = np.zeros(-(-len(row) // per_byte) * per_byte, np.uint8)
        padded[:len(row)] = row
        shifts = np.arange(per_byte - 1, -1, -1, dtype=np.uint8) * depth
        rows.append((padded.reshape(-1, per_byte) << shifts).sum(axis=1).astype(np.uint8).tobytes())
    return rows


def png_bytes(pixels, depth, color, chunks=(), interlace=False):
    """A PNG of `pixels` ((h, w) or (h, w, c), values at `depth` bits) with
    extra chunks (kind, data) between IHDR and IDAT."""
    h, w = pixels.shape[:2]
    if interlace:
        raw = b""
        for x0, y0, dx, dy in ADAM7:
            sub = pixels[y0::dy, x0::dx]
            if sub.shape[0] and sub.shape[1]:
                raw += b"".join(b"\0" + r for r in pack_rows(sub, depth))
    else:
        raw = b"".join(b"\0" + r for r in pack_rows(pixels, depth))
    ihdr = struct.pack(">IIBBBBB", w, h, depth, color, 0, 0, 1 if interlace else 0)
    return (PNG_SIGNATURE + chunk(b"IHDR", ihdr) + b"".join(chunk(k, d) for k, d in chunks)
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def chunks_of(data):
    """(offset, kind, length) of each chunk of a PNG."""
    out, pos = [], 8
    while pos < len(data):
        length, = struct.unpack(">I", data[pos:pos + 4])
        out.append((pos, data[pos + 4:pos + 8], length))
        pos += 12 + length
    return out


def with_bad_crc(data, kind):
    """The PNG with the stored CRC of the first `kind` chunk flipped."""
    for pos, k, length in chunks_of(data):
        if k == kind:
            at = pos + 8 + length
            return data[:at] + bytes(b ^ 0xFF for b in data[at:at + 4]) + data[at + 4:]
    raise KeyError(kind)


def with_bad_zlib(data):
    """The PNG with its IDAT's compressed data damaged, the CRC made to match."""
    for pos, k, length in chunks_of(data):
        if k == b"IDAT":
            body = bytearray(data[pos + 8:pos + 8 + length])
            body[2:] = bytes(b ^ 0x5A for b in body[2:])
            return data[:pos] + chunk(b"IDAT", bytes(body)) + data[pos + 12 + length:]
    raise KeyError(b"IDAT")


def pattern(h, w, channels, depth, seed):
    """Noise plus a gradient, so rows and columns all differ."""
    rng = np.random.default_rng(seed)
    top = (1 << depth) - 1
    shape = (h, w) if channels == 1 else (h, w, channels)
    noise = rng.integers(0, top, shape, dtype=np.int64, endpoint=True)
    ramp = (np.arange(h)[:, None] * 7 + np.arange(w)[None, :] * 3) % (top + 1)
    if channels != 1:
        ramp = ramp[..., None]
    return ((noise + ramp) % (top + 1)).astype(np.uint16 if depth == 16 else np.uint8)


def save_pillow(path, image, **options):
    image.save(path, **options)
    return path


# ------------------------------------------------------------------ GL read-back

NEAREST = TextureParameters2D.NEAREST_CLAMP
MIPMAP = TextureParameters2D.LINEAR_MIPMAP_CLAMP
SWIZZLE = {1: ("GL_RED", "GL_RED", "GL_RED", "GL_ONE"), 2: ("GL_RED", "GL_RED", "GL_RED", "GL_GREEN"),
           3: ("GL_RED", "GL_GREEN", "GL_BLUE", "GL_ALPHA"), 4: ("GL_RED", "GL_GREEN", "GL_BLUE", "GL_ALPHA")}


def with_bound(gl, target, name, fn):
    gl.glBindTexture(target, name)
    try:
        return fn()
    finally:
        gl.glBindTexture(target, 0)


def level_size(gl, texture, level, target=None):
    target = target or texture.target
    return with_bound(gl, target, texture.gl_id, lambda: tuple(
        int(gl.glGetTexLevelParameteriv(target, level, p)) for p in (gl.GL_TEXTURE_WIDTH, gl.GL_TEXTURE_HEIGHT)))


def swizzle(gl, texture):
    return with_bound(gl, gl.GL_TEXTURE_2D, texture.gl_id, lambda: tuple(
        int(v) for v in gl.glGetTexParameteriv(gl.GL_TEXTURE_2D, gl.GL_TEXTURE_SWIZZLE_RGBA)))


PIXEL_COMPONENTS = {"GL_RED": 1, "GL_RG": 2, "GL_RGB": 3, "GL_RGBA": 4}


def tex_image(gl, texture, level=0, fmt=None, type_=None):
    """Level `level` through the raw glGetTexImage, tightly packed (PyOpenGL's
    wrapper does not know every format)."""
    from OpenGL.raw.GL.VERSION.GL_1_1 import glGetTexImage

    fmt = fmt or texture.pixel_format
    type_ = type_ or texture.pixel_type
    components = next(n for name, n in PIXEL_COMPONENTS.items() if getattr(gl, name) == fmt)
    size = 2 if type_ == gl.GL_UNSIGNED_SHORT else 1

    def read():
        dims = [int(gl.glGetTexLevelParameteriv(texture.target, level, p)) for p in
                (gl.GL_TEXTURE_WIDTH, gl.GL_TEXTURE_HEIGHT, gl.GL_TEXTURE_DEPTH)]
        out = np.zeros(int(np.prod(dims)) * components * size, np.uint8)
        glGetTexImage(texture.target, level, fmt, type_, ctypes.c_void_p(out.ctypes.data))
        return out.tobytes()

    gl.glPixelStorei(gl.GL_PACK_ALIGNMENT, 1)
    try:
        return with_bound(gl, texture.target, texture.gl_id, read)
    finally:
        gl.glPixelStorei(gl.GL_PACK_ALIGNMENT, 4)


# ------------------------------------------------------------------ formats

# Each case writes a file and says what the texture must hold: the bytes of
# level 0 (a Pillow decode, or the written values where Pillow cannot read
# them faithfully), the channel count and the depth in bytes.

def case_pillow(mode, shape):
    def make(tmp_path):
        channels = 1 if len(shape) == 2 else shape[2]
        data = pattern(shape[0], shape[1], channels, 8, seed=len(mode) + sum(shape))
        path = save_pillow(tmp_path / "image.png", Image.fromarray(data, mode))
        return path, Image.open(path).tobytes()
    return make


def case_one_bit(tmp_path):
    data = pattern(4, 9, 1, 8, seed=1)
    path = save_pillow(tmp_path / "image.png", Image.fromarray(data, "L").convert("1"))
    assert Image.open(path).mode == "1" and path.read_bytes()[24] == 1  # IHDR bit depth
    return path, Image.open(path).convert("L").tobytes()


def case_palette(transparency):
    def make(tmp_path):
        index = pattern(3, 5, 1, 8, seed=4) % 16
        image = Image.fromarray(index, "P")
        image.putpalette([(i * 37 + c * 91) % 256 for i in range(16) for c in range(3)])
        options = {"transparency": bytes((i * 17) % 256 for i in range(16))} if transparency else {}
        path = save_pillow(tmp_path / "image.png", image, **options)
        assert Image.open(path).mode == "P"
        return path, Image.open(path).convert("RGBA" if transparency else "RGB").tobytes()
    return make


def case_key(mode):
    """Grey or RGB with a tRNS colour key that occurs in the image."""
    def make(tmp_path):
        channels = 1 if mode == "L" else 3
        data = pattern(4, 5, channels, 8, seed=9)
        key = int(data[1, 2]) if mode == "L" else tuple(int(v) for v in data[1, 2])
        path = save_pillow(tmp_path / "image.png", Image.fromarray(data, mode), transparency=key)
        reference = Image.open(path).convert("LA" if mode == "L" else "RGBA")
        assert reference.getpixel((2, 1))[-1] == 0
        return path, reference.tobytes()
    return make


def case_grey16(tmp_path):
    data = pattern(3, 5, 1, 16, seed=16)
    path = save_pillow(tmp_path / "image.png", Image.fromarray(data.astype("<u2")))
    reference = Image.open(path)
    assert reference.mode == "I;16"
    assert reference.tobytes() == data.astype("<u2").tobytes()
    return path, reference.tobytes()


def case_raw(color, depth, interlace=False, key=None, palette=None, shape=(3, 5)):
    """Written by the PNG writer; the texture holds the written values
    (16-bit in host order, low depths scaled to 8 bits, palettes looked up)."""
    def make(tmp_path):
        channels = CHANNELS[color]
        data = pattern(*shape, channels, depth, seed=color * 100 + depth)
        chunks = []
        if palette is not None:
            data = data % len(palette)
            chunks.append((b"PLTE", bytes(np.asarray(palette, np.uint8)[:, :3].ravel())))
            chunks.append((b"tRNS", bytes(np.asarray(palette, np.uint8)[:, 3])))
        if key is not None:
            chunks.append((b"tRNS", struct.pack(">H", int(data[1, 2]))))
        path = tmp_path / "image.png"
        path.write_bytes(png_bytes(data, depth, color, chunks, interlace))
        if palette is not None:
            expected = np.asarray(palette, np.uint8)[data]
        elif key is not None:
            alpha = np.where(data == data[1, 2], 0, (1 << depth) - 1)
            expected = np.stack([data, alpha], axis=-1)
        elif depth < 8:
            expected = data * (255 // ((1 << depth) - 1))
        else:
            expected = data
        expected = expected.astype("<u2" if depth == 16 else np.uint8)
        if depth == 8 or palette is not None:  # Pillow reads these faithfully
            mode = {1: "L", 2: "LA", 3: "RGB", 4: "RGBA"}[expected.shape[-1] if expected.ndim == 3 else 1]
            assert Image.open(path).convert(mode).tobytes() == expected.tobytes()
        return path, expected.tobytes()
    return make


def case_jpeg(mode, shape=(23, 37), **options):
    def make(tmp_path):
        channels = 1 if mode == "L" else 3
        data = pattern(*shape, channels, 8, seed=77)
        path = save_pillow(tmp_path / "image.jpg", Image.fromarray(data, mode), quality=90, **options)
        return path, Image.open(path).tobytes()
    return make


PALETTE16 = [((i * 53) % 256, (i * 101) % 256, (i * 29) % 256, (i * 71) % 256) for i in range(16)]

FORMATS = [
    # id, make, channels, bytes per channel, JPEG
    ("L", case_pillow("L", (3, 5)), 1, 1, False),
    ("LA", case_pillow("LA", (3, 5, 2)), 2, 1, False),
    ("RGB 3x5", case_pillow("RGB", (5, 3, 3)), 3, 1, False),
    ("RGBA", case_pillow("RGBA", (3, 5, 4)), 4, 1, False),
    ("grey 1-bit", case_one_bit, 1, 1, False),
    ("P", case_palette(False), 3, 1, False),
    ("P with tRNS", case_palette(True), 4, 1, False),
    ("L with tRNS key", case_key("L"), 2, 1, False),
    ("RGB with tRNS key", case_key("RGB"), 4, 1, False),
    ("I;16", case_grey16, 1, 2, False),
    ("grey 2-bit", case_raw(GREY, 2), 1, 1, False),
    ("grey 4-bit", case_raw(GREY, 4), 1, 1, False),
    ("palette 4-bit with tRNS", case_raw(PALETTE, 4, palette=PALETTE16), 4, 1, False),
    ("grey 16-bit with tRNS key", case_raw(GREY, 16, key=True), 2, 2, False),
    ("grey+alpha 16-bit", case_raw(GREY_ALPHA, 16), 2, 2, False),
    ("RGB 16-bit", case_raw(RGB, 16), 3, 2, False),
    ("RGBA 16-bit", case_raw(RGBA, 16), 4, 2, False),
    ("RGB interlaced", case_raw(RGB, 8, interlace=True, shape=(11, 13)), 3, 1, False),
    ("grey 16-bit interlaced", case_raw(GREY, 16, interlace=True, shape=(9, 10)), 1, 2, False),
    ("JPEG grey", case_jpeg("L"), 1, 1, True),
    ("JPEG RGB 4:2:0", case_jpeg("RGB"), 3, 1, True),
    ("JPEG RGB 4:4:4", case_jpeg("RGB", subsampling=0), 3, 1, True),
    ("JPEG RGB progressive", case_jpeg("RGB", shape=(40, 33), progressive=True), 3, 1, True),
]

INTERNAL = {(1, 1): "GL_R8", (2, 1): "GL_RG8", (3, 1): "GL_RGB8", (4, 1): "GL_RGBA8",
            (1, 2): "GL_R16", (2, 2): "GL_RG16", (3, 2): "GL_RGB16", (4, 2): "GL_RGBA16"}
PIXEL = {1: "GL_RED", 2: "GL_RG", 3: "GL_RGB", 4: "GL_RGBA"}


@pytest.mark.parametrize("make, channels, depth, jpeg", [c[1:] for c in FORMATS],
                         ids=[c[0] for c in FORMATS])
def test_each_format_loads_as_the_reference_decode(gl, tmp_path, make, channels, depth, jpeg):
    path, expected = make(tmp_path)
    t = Texture2D.from_file(str(path), NEAREST)
    reference = Image.open(path)
    assert (t.width, t.height) == reference.size
    assert (t.internal_format, t.pixel_format, t.pixel_type) == (
        getattr(gl, INTERNAL[channels, depth]), getattr(gl, PIXEL[channels]),
        gl.GL_UNSIGNED_SHORT if depth == 2 else gl.GL_UNSIGNED_BYTE)
    assert swizzle(gl, t) == tuple(getattr(gl, n) for n in SWIZZLE[channels])
    data = t.read()
    assert len(data) == t.width * t.height * channels * depth
    assert data == tex_image(gl, t)  # read() is level 0 as GL holds it
    if jpeg:
        # Both sides are libjpeg-turbo with the same (accurate integer) IDCT
        # and upsampling: the decodes agree to the bit.
        diff = np.abs(np.frombuffer(data, np.uint8).astype(int) - np.frombuffer(expected, np.uint8))
        assert diff.max() == 0
    else:
        assert data == expected


def test_rows_in_file_order_top_row_at_t0(gl, tmp_path):
    data = np.zeros((4, 2, 3), np.uint8)
    data[0] = (255, 0, 0)  # the file's first row
    path = save_pillow(tmp_path / "rows.png", Image.fromarray(data, "RGB"))
    t = Texture2D.from_file(path, NEAREST)
    # Row t = 0 of the texture is the first row glGetTexImage returns.
    assert tex_image(gl, t)[:6] == bytes((255, 0, 0)) * 2
    assert tex_image(gl, t)[6:] == bytes(18)


@pytest.mark.parametrize("kind", [str, pathlib.Path, os.fsencode])
def test_path_kinds(gl, tmp_path, kind):
    path = save_pillow(tmp_path / "image.png", Image.new("RGB", (2, 3), (1, 2, 3)))
    assert Texture2D.from_file(kind(str(path)), NEAREST).read() == bytes((1, 2, 3)) * 6


def test_from_file_keywords_and_subclass(gl, tmp_path):
    class Mine(Texture2D):
        pass

    path = save_pillow(tmp_path / "image.png", Image.new("L", (3, 1), 9))
    t = Mine.from_file(parameters=NEAREST, path=str(path))
    assert type(t) is Mine and t.read() == bytes((9, 9, 9)) and t.parameters is NEAREST
    assert Texture2D.from_file.__doc__ == "Texture2D.from_file(path, TextureParameter2D parameters)"
    with pytest.raises(TypeError, match="got NoneType"):
        Texture2D.from_file(str(path), None)


@pytest.mark.parametrize("mode, size", [("RGB", (10, 6)), ("L", (1, 7)), ("RGBA", (5, 5))])
def test_mip_levels_are_generated_when_the_min_filter_uses_them(gl, tmp_path, mode, size):
    colour = {"RGB": (200, 100, 50), "L": 90, "RGBA": (10, 20, 30, 40)}[mode]
    path = save_pillow(tmp_path / "image.png", Image.new(mode, size, colour))
    t = Texture2D.from_file(path, MIPMAP)
    levels = int(np.log2(max(size))) + 1
    sizes = [level_size(gl, t, level) for level in range(levels + 1)]
    expected = [(max(size[0] >> i, 1), max(size[1] >> i, 1)) for i in range(levels)] + [(0, 0)]
    assert sizes == expected
    # Generated, not only allocated: a uniform image stays uniform down the chain.
    channels = len(mode)
    last = tex_image(gl, t, levels - 1)
    assert last == bytes(np.resize(np.array(colour, np.uint8), channels))
    flat = Texture2D.from_file(path, NEAREST)
    assert level_size(gl, flat, 1) == (0, 0)


# ------------------------------------------------------------------ bad files

def write(path, data):
    path.write_bytes(data)
    return path


def small_png():
    return png_bytes(pattern(4, 6, 3, 8, seed=3), 8, RGB, [(b"tEXt", b"Comment\0hello")])


def small_jpeg():
    out = io.BytesIO()
    Image.fromarray(pattern(16, 24, 3, 8, seed=5), "RGB").save(out, "JPEG", quality=80)
    return out.getvalue()


def cmyk_jpeg():
    out = io.BytesIO()
    Image.new("CMYK", (8, 8), (10, 20, 30, 40)).save(out, "JPEG")
    return out.getvalue()


BAD = [
    # id, file name, contents (None: missing), exception, message pattern; the
    # message names the path too. Damaged files keep a valid header of the
    # size given last, so a texture array of that size gets to decode them.
    ("missing", "missing.png", None, FileNotFoundError, "No such file or directory", (6, 4)),
    ("empty", "empty.png", lambda: b"", ValueError, "the file is empty", (6, 4)),
    ("text named .png", "text.png", lambda: b"not an image at all\n", ValueError, "not a PNG or JPEG file",
     (6, 4)),
    ("PNG signature only", "sig.png", lambda: PNG_SIGNATURE, ValueError, "PNG: truncated", (6, 4)),
    ("truncated PNG", "half.png", lambda: small_png()[:len(small_png()) // 2], ValueError, "PNG: truncated",
     (6, 4)),
    ("PNG without IEND", "noend.png", lambda: small_png()[:-12], ValueError, "PNG: truncated", (6, 4)),
    ("corrupt CRC in IDAT", "crc.png", lambda: with_bad_crc(small_png(), b"IDAT"), ValueError, "PNG: .*CRC",
     (6, 4)),
    ("corrupt CRC in IHDR", "crc_ihdr.png", lambda: with_bad_crc(small_png(), b"IHDR"), ValueError,
     "PNG: .*CRC", (6, 4)),
    ("corrupt CRC in tEXt", "crc_text.png", lambda: with_bad_crc(small_png(), b"tEXt"), ValueError,
     "PNG: .*CRC", (6, 4)),
    ("corrupt deflate data", "zlib.png", lambda: with_bad_zlib(small_png()), ValueError, "PNG: ", (6, 4)),
    ("truncated JPEG", "half.jpg", lambda: small_jpeg()[:len(small_jpeg()) // 2], ValueError,
     "JPEG: Premature end of JPEG file", (24, 16)),
    ("JPEG header only", "head.jpg", lambda: small_jpeg()[:40], ValueError, "JPEG: ", (24, 16)),
    ("CMYK JPEG", "cmyk.jpg", cmyk_jpeg, ValueError, "JPEG: colour space .* not supported", (8, 8)),
]


@pytest.mark.parametrize("name, contents, error, message, size", [b[1:] for b in BAD], ids=[b[0] for b in BAD])
def test_bad_files_raise_naming_the_file(gl, tmp_path, name, contents, error, message, size):
    path = tmp_path / name
    if contents is not None:
        write(path, contents())
    before = [n for n in range(1, 256) if gl.glIsTexture(n)]
    with pytest.raises(error) as info:
        Texture2D.from_file(str(path), NEAREST)
    assert re.search(message, str(info.value))
    assert str(path) in str(info.value)
    array = TextureArray2D(*size, 1, NEAREST)
    with pytest.raises(error) as info:
        array.load_layer(0, str(path))
    assert re.search(message, str(info.value)) and str(path) in str(info.value)
    del array
    assert [n for n in range(1, 256) if gl.glIsTexture(n)] == before  # no texture left behind


def test_a_directory_is_refused(gl, tmp_path):
    with pytest.raises(IsADirectoryError, match=re.escape(str(tmp_path))):
        Texture2D.from_file(str(tmp_path), NEAREST)


def test_a_1x1_image_loads(gl, tmp_path):
    path = save_pillow(tmp_path / "one.png", Image.new("RGBA", (1, 1), (1, 2, 3, 4)))
    t = Texture2D.from_file(path, MIPMAP)
    assert (t.width, t.height, t.read()) == (1, 1, bytes((1, 2, 3, 4)))


@pytest.mark.parametrize("kind", ["png", "jpg"])
def test_an_image_wider_than_gl_allows_names_both_sizes(gl, tmp_path, kind):
    limit = int(gl.glGetIntegerv(gl.GL_MAX_TEXTURE_SIZE))
    path = save_pillow(tmp_path / f"wide.{kind}", Image.new("L", (limit + 1, 1), 7))
    with pytest.raises(ValueError, match=re.escape(
            f"image '{path}' is {limit + 1}x1, larger than GL_MAX_TEXTURE_SIZE {limit}")):
        Texture2D.from_file(str(path), NEAREST)
    path = save_pillow(tmp_path / f"edge.{kind}", Image.new("L", (limit, 1), 7))
    assert Texture2D.from_file(str(path), NEAREST).width == limit


# ------------------------------------------------------------------ TextureArray2D

def layer_bytes(gl, array, layer):
    data = tex_image(gl, array, 0, gl.GL_RGBA, gl.GL_UNSIGNED_BYTE)
    size = array.width * array.height * 4
    return data[layer * size:(layer + 1) * size]


def test_array_storage_and_interface(gl):
    a = TextureArray2D(6, 4, 3, MIPMAP)
    assert (a.width, a.height, a.layers, a.target) == (6, 4, 3, gl.GL_TEXTURE_2D_ARRAY)
    assert a.parameters is MIPMAP
    assert TextureArray2D.load_layer.__doc__ == "TextureArray2D.load_layer(self, int layer, path)"
    depth = lambda level: with_bound(gl, gl.GL_TEXTURE_2D_ARRAY, a.gl_id, lambda: int(
        gl.glGetTexLevelParameteriv(gl.GL_TEXTURE_2D_ARRAY, level, gl.GL_TEXTURE_DEPTH)))
    assert [level_size(gl, a, level) for level in range(4)] == [(6, 4), (3, 2), (1, 1), (0, 0)]
    assert [depth(level) for level in range(3)] == [3, 3, 3]
    a.bind()
    try:
        assert gl.glGetIntegerv(gl.GL_TEXTURE_BINDING_2D_ARRAY) == a.gl_id
    finally:
        gl.glBindTexture(gl.GL_TEXTURE_2D_ARRAY, 0)


@pytest.mark.parametrize("mode, to_rgba", [
    ("RGBA", lambda im: im),
    ("RGB", lambda im: im.convert("RGBA")),
    ("L", lambda im: im.convert("RGBA")),
    ("LA", lambda im: im.convert("RGBA")),
    ("P", lambda im: im.convert("RGBA")),
])
def test_load_layer_fills_one_layer_as_rgba8(gl, tmp_path, mode, to_rgba):
    a = TextureArray2D(5, 3, 2, NEAREST)
    first = save_pillow(tmp_path / "first.png", Image.new("RGBA", (5, 3), (9, 8, 7, 6)))
    assert a.load_layer(0, str(first)) is None
    channels = {"RGBA": 4, "RGB": 3, "L": 1, "LA": 2, "P": 1}[mode]
    data = pattern(3, 5, channels, 8, seed=1)
    path = save_pillow(tmp_path / "second.png", Image.fromarray(data, mode))
    a.load_layer(1, path)
    assert layer_bytes(gl, a, 1) == to_rgba(Image.open(path)).tobytes()
    assert layer_bytes(gl, a, 0) == bytes((9, 8, 7, 6)) * 15  # the other layer untouched


def test_load_layer_scales_16_bit_and_decodes_jpeg(gl, tmp_path):
    a = TextureArray2D(5, 3, 2, NEAREST)
    data = pattern(3, 5, 1, 16, seed=2)
    wide = tmp_path / "wide.png"
    wide.write_bytes(png_bytes(data, 16, GREY))
    a.load_layer(0, wide)
    grey = ((data.astype(np.int64) * 255 + 32895) >> 16).astype(np.uint8)
    expected = np.stack([grey, grey, grey, np.full_like(grey, 255)], axis=-1)
    assert layer_bytes(gl, a, 0) == expected.tobytes()
    jpeg = save_pillow(tmp_path / "c.jpg", Image.fromarray(pattern(3, 5, 3, 8, seed=3), "RGB"), quality=95)
    a.load_layer(1, jpeg)
    assert layer_bytes(gl, a, 1) == Image.open(jpeg).convert("RGBA").tobytes()


def test_load_layer_regenerates_mip_levels(gl, tmp_path):
    a = TextureArray2D(4, 4, 2, MIPMAP)
    for layer, colour in enumerate(((200, 0, 0, 255), (0, 0, 100, 50))):
        a.load_layer(layer, save_pillow(tmp_path / f"{layer}.png", Image.new("RGBA", (4, 4), colour)))
    assert tex_image(gl, a, 2, gl.GL_RGBA, gl.GL_UNSIGNED_BYTE) == bytes((200, 0, 0, 255, 0, 0, 100, 50))


@pytest.mark.parametrize("layer", [-1, 2, 1 << 30])
def test_load_layer_out_of_range(gl, tmp_path, layer):
    a = TextureArray2D(2, 2, 2, NEAREST)
    with pytest.raises(IndexError, match=f"layer {layer} is out of range for a texture array of 2 layers"):
        a.load_layer(layer, str(tmp_path / "never_read.png"))


@pytest.mark.parametrize("kind", ["png", "jpg"])
def test_load_layer_size_mismatch_names_both_sizes(gl, tmp_path, kind):
    a = TextureArray2D(8, 4, 1, NEAREST)
    path = save_pillow(tmp_path / f"x.{kind}", Image.new("RGB", (4, 8)))
    with pytest.raises(ValueError, match=re.escape(
            f"image '{path}' is 4x8, not the 8x4 of the texture's layers")):
        a.load_layer(0, str(path))


@pytest.mark.parametrize("args, error, message", [
    ((4, 4, -1), ValueError, "-1 layers, GL_MAX_ARRAY_TEXTURE_LAYERS is"),
    ((4, 4, 1 << 20), ValueError, "GL_MAX_ARRAY_TEXTURE_LAYERS is"),
    ((-4, 4, 1), ValueError, "size -4x4 is negative"),
])
def test_array_sizes_gl_cannot_hold(gl, args, error, message):
    with pytest.raises(error, match=message):
        TextureArray2D(*args, NEAREST)


def test_array_old_context(gl, gl_session, tmp_path):
    path = save_pillow(tmp_path / "x.png", Image.new("RGBA", (2, 2), (1, 2, 3, 4)))
    old = TextureArray2D(2, 2, 1, NEAREST)
    gl_session.close_test_gl_context()
    gl_session.create_test_gl_context()
    new = TextureArray2D(2, 2, 1, NEAREST)
    new.load_layer(0, path)
    for operation in (old.bind, lambda: old.load_layer(0, path)):
        with pytest.raises(RuntimeError, match="TextureArray2D belongs to another OpenGL context"):
            operation()
    del old
    assert layer_bytes(gl, new, 0) == bytes((1, 2, 3, 4)) * 4


def test_from_file_texture_old_context(gl, gl_session, tmp_path):
    path = save_pillow(tmp_path / "x.png", Image.fromarray(pattern(3, 5, 3, 8, seed=8), "RGB"))
    old = Texture2D.from_file(path, MIPMAP)
    gl_session.close_test_gl_context()
    gl_session.create_test_gl_context()
    new = Texture2D.from_file(path, MIPMAP)
    with pytest.raises(RuntimeError, match="Texture2D belongs to another OpenGL context"):
        old.read()
    del old
    assert new.read() == Image.open(path).tobytes()
