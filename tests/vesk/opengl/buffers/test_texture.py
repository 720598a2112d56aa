"""Texture2D made empty, resized, bound and read back; sampling parameters;
the presets; GL state left as found; contexts."""
import pickle

import numpy as np
import pytest

from vesk.opengl.buffers.texture import (Texture, Texture2D, TextureParameter2D,
                                         TextureParameters2D)

GL_NEAREST, GL_LINEAR = 0x2600, 0x2601
GL_LINEAR_MIPMAP_LINEAR = 0x2703
GL_REPEAT, GL_CLAMP_TO_EDGE = 0x2901, 0x812F
NEAREST = TextureParameters2D.NEAREST_CLAMP
MIPMAP = TextureParameters2D.LINEAR_MIPMAP_CLAMP


def level_info(gl, texture, level):
    """(width, height, internal format) of a level of a 2-D texture."""
    gl.glBindTexture(gl.GL_TEXTURE_2D, texture.gl_id)
    try:
        return tuple(int(gl.glGetTexLevelParameteriv(gl.GL_TEXTURE_2D, level, pname)) for pname in
                     (gl.GL_TEXTURE_WIDTH, gl.GL_TEXTURE_HEIGHT, gl.GL_TEXTURE_INTERNAL_FORMAT))
    finally:
        gl.glBindTexture(gl.GL_TEXTURE_2D, 0)


def tex_parameters(gl, texture):
    gl.glBindTexture(gl.GL_TEXTURE_2D, texture.gl_id)
    try:
        return tuple(int(gl.glGetTexParameteriv(gl.GL_TEXTURE_2D, pname)) for pname in
                     (gl.GL_TEXTURE_MIN_FILTER, gl.GL_TEXTURE_MAG_FILTER, gl.GL_TEXTURE_WRAP_S,
                      gl.GL_TEXTURE_WRAP_T, gl.GL_TEXTURE_MAX_LEVEL))
    finally:
        gl.glBindTexture(gl.GL_TEXTURE_2D, 0)


def upload(gl, texture, array, fmt, type_):
    """Write level 0 through PyOpenGL (alignment 1), binding restored."""
    gl.glBindTexture(gl.GL_TEXTURE_2D, texture.gl_id)
    gl.glPixelStorei(gl.GL_UNPACK_ALIGNMENT, 1)
    try:
        gl.glTexSubImage2D(gl.GL_TEXTURE_2D, 0, 0, 0, texture.width, texture.height, fmt, type_,
                           np.ascontiguousarray(array))
    finally:
        gl.glPixelStorei(gl.GL_UNPACK_ALIGNMENT, 4)
        gl.glBindTexture(gl.GL_TEXTURE_2D, 0)


def rgba8(gl, w, h, parameters=NEAREST):
    return Texture2D(w, h, gl.GL_RGBA8, gl.GL_RGBA, gl.GL_UNSIGNED_BYTE, parameters)


# ------------------------------------------------------------------ interface

def test_interface():
    assert repr(Texture2D) == "<class 'vesk.opengl.buffers.texture.Texture2D'>"
    assert issubclass(Texture2D, Texture)
    assert Texture2D.resize.__doc__ == "Texture2D.resize(self, int width, int height)"
    assert Texture2D.read.__doc__ == "Texture2D.read(self) -> bytes"
    assert Texture.bind.__doc__ == "Texture.bind(self)"
    for cls in (Texture, Texture2D):
        assert "__vtable__" in cls.__dict__
    with pytest.raises(TypeError):
        Texture()


@pytest.mark.parametrize("name, values", [
    ("NEAREST_CLAMP", (GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE)),
    ("LINEAR_MIPMAP_WRAP", (GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT)),
    ("LINEAR_MIPMAP_CLAMP", (GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE)),
])
def test_presets(name, values):
    p = getattr(TextureParameters2D, name)
    assert isinstance(p, TextureParameter2D)
    assert (p.min_filter, p.mag_filter, p.wrap_s, p.wrap_t) == values
    with pytest.raises((AttributeError, TypeError)):
        setattr(TextureParameters2D, name, None)
    with pytest.raises(AttributeError):
        p.min_filter = GL_NEAREST


def test_parameter_keywords_and_repr():
    p = TextureParameter2D(wrap_t=GL_REPEAT, wrap_s=0x8370, mag_filter=GL_LINEAR, min_filter=0x2700)
    assert (p.min_filter, p.mag_filter, p.wrap_s, p.wrap_t) == (0x2700, GL_LINEAR, 0x8370, GL_REPEAT)
    assert repr(p) == "TextureParameter2D(9984, 9729, 33648, 10497)"


@pytest.mark.parametrize("args, message", [
    ((GL_REPEAT, GL_LINEAR, GL_REPEAT, GL_REPEAT), "min_filter 10497"),
    ((GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, GL_REPEAT, GL_REPEAT), "mag_filter 9987"),
    ((GL_LINEAR, GL_LINEAR, GL_LINEAR, GL_REPEAT), "wrap_s 9729"),
    ((GL_LINEAR, GL_LINEAR, GL_REPEAT, 0), "wrap_t 0"),
])
def test_parameter_values_gl_refuses_are_refused(args, message):
    with pytest.raises(ValueError, match=message):
        TextureParameter2D(*args)


@pytest.mark.parametrize("make", [
    lambda gl: rgba8(gl, 2, 2),
    lambda gl: TextureParameter2D(GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_REPEAT),
])
def test_pickling_is_refused(gl, make):
    with pytest.raises(TypeError, match="no default __reduce__ due to non-trivial __cinit__"):
        pickle.dumps(make(gl))


# ------------------------------------------------------------------ empty textures

def test_empty_texture_storage_and_parameters(gl):
    t = Texture2D(7, 5, gl.GL_R32F, gl.GL_RED, gl.GL_FLOAT, NEAREST)
    assert (t.width, t.height, t.target) == (7, 5, gl.GL_TEXTURE_2D)
    assert (t.internal_format, t.pixel_format, t.pixel_type) == (gl.GL_R32F, gl.GL_RED, gl.GL_FLOAT)
    assert t.parameters is NEAREST
    assert gl.glIsTexture(t.gl_id)
    assert level_info(gl, t, 0) == (7, 5, gl.GL_R32F)
    assert tex_parameters(gl, t) == (GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, 0)
    assert level_info(gl, t, 1)[:2] == (0, 0)


def test_mip_levels_are_allocated_when_the_min_filter_uses_them(gl):
    t = rgba8(gl, 10, 4, MIPMAP)
    assert [level_info(gl, t, level)[:2] for level in range(5)] == [
        (10, 4), (5, 2), (2, 1), (1, 1), (0, 0)]
    assert tex_parameters(gl, t)[4] == 3


def test_each_texture_has_its_own_name_deleted_on_release(gl):
    a, b = rgba8(gl, 1, 1), rgba8(gl, 1, 1)
    assert a.gl_id != b.gl_id
    name = a.gl_id
    del a
    assert not gl.glIsTexture(name)


@pytest.mark.parametrize("w, h, message", [
    (-1, 4, "size -1x4 is negative"),
    (4, 1 << 20, r"size 4x1048576 exceeds GL_MAX_TEXTURE_SIZE \d+"),
])
def test_sizes_gl_cannot_hold_are_refused(gl, w, h, message):
    with pytest.raises(ValueError, match=message):
        rgba8(gl, w, h)


def test_zero_size_is_an_empty_texture(gl):
    t = rgba8(gl, 0, 0)
    assert (t.width, t.height, t.read()) == (0, 0, b"")


@pytest.mark.parametrize("formats, message", [
    ((0x1234, 0x1908, 0x1401), r"internal format 0x1234.*GL error 0x050"),
    ((0x8058, 0x1234, 0x1401), "pixel format 0x1234 with pixel type 0x1401 is not a pixel transfer"),
    ((0x8058, 0x1908, 0x1234), "pixel format 0x1908 with pixel type 0x1234 is not a pixel transfer"),
])
def test_formats_gl_refuses_raise(gl, formats, message):
    with pytest.raises(ValueError, match=message):
        Texture2D(2, 2, *formats, NEAREST)


def test_parameters_must_be_given(gl):
    with pytest.raises(TypeError, match="expected vesk.opengl.buffers.texture.TextureParameter2D, "
                                        "got NoneType"):
        Texture2D(2, 2, gl.GL_RGBA8, gl.GL_RGBA, gl.GL_UNSIGNED_BYTE, None)


# ------------------------------------------------------------------ GL state

def test_creation_resize_and_read_restore_bindings_and_pixel_store(gl):
    other = rgba8(gl, 1, 1)
    pbo = gl.glGenBuffers(2)
    gl.glActiveTexture(gl.GL_TEXTURE3)
    gl.glBindTexture(gl.GL_TEXTURE_2D, other.gl_id)
    gl.glBindBuffer(gl.GL_PIXEL_UNPACK_BUFFER, pbo[0])
    gl.glBindBuffer(gl.GL_PIXEL_PACK_BUFFER, pbo[1])
    store = {gl.GL_UNPACK_ALIGNMENT: 8, gl.GL_UNPACK_ROW_LENGTH: 3, gl.GL_UNPACK_SKIP_ROWS: 2,
             gl.GL_PACK_ALIGNMENT: 2, gl.GL_PACK_ROW_LENGTH: 5, gl.GL_PACK_SKIP_PIXELS: 1,
             gl.GL_UNPACK_SWAP_BYTES: 1, gl.GL_PACK_SWAP_BYTES: 1}
    for pname, value in store.items():
        gl.glPixelStorei(pname, value)
    try:
        t = Texture2D(3, 2, gl.GL_RGB8, gl.GL_RGB, gl.GL_UNSIGNED_BYTE, MIPMAP)
        t.resize(5, 3)
        data = t.read()
        assert len(data) == 5 * 3 * 3  # tightly packed whatever the pack state says
        assert gl.glGetIntegerv(gl.GL_TEXTURE_BINDING_2D) == other.gl_id
        assert gl.glGetIntegerv(gl.GL_ACTIVE_TEXTURE) == gl.GL_TEXTURE3
        assert gl.glGetIntegerv(gl.GL_PIXEL_UNPACK_BUFFER_BINDING) == pbo[0]
        assert gl.glGetIntegerv(gl.GL_PIXEL_PACK_BUFFER_BINDING) == pbo[1]
        assert {p: int(gl.glGetIntegerv(p)) for p in store} == store
    finally:
        for pname in store:
            gl.glPixelStorei(pname, 4 if pname in (gl.GL_UNPACK_ALIGNMENT, gl.GL_PACK_ALIGNMENT) else 0)
        gl.glBindBuffer(gl.GL_PIXEL_UNPACK_BUFFER, 0)
        gl.glBindBuffer(gl.GL_PIXEL_PACK_BUFFER, 0)
        gl.glDeleteBuffers(2, pbo)
        gl.glBindTexture(gl.GL_TEXTURE_2D, 0)
        gl.glActiveTexture(gl.GL_TEXTURE0)


def test_bind_binds_on_the_active_unit(gl):
    t = rgba8(gl, 1, 1)
    gl.glActiveTexture(gl.GL_TEXTURE5)
    try:
        assert t.bind() is None
        assert gl.glGetIntegerv(gl.GL_TEXTURE_BINDING_2D) == t.gl_id
        gl.glActiveTexture(gl.GL_TEXTURE0)
        assert gl.glGetIntegerv(gl.GL_TEXTURE_BINDING_2D) == 0
    finally:
        gl.glActiveTexture(gl.GL_TEXTURE5)
        gl.glBindTexture(gl.GL_TEXTURE_2D, 0)
        gl.glActiveTexture(gl.GL_TEXTURE0)


# ------------------------------------------------------------------ resize and read

def test_resize_keeps_the_name_and_changes_the_size(gl):
    t = rgba8(gl, 64, 32, MIPMAP)
    name = t.gl_id
    assert t.resize(6, 20) is None
    assert (t.gl_id, t.width, t.height) == (name, 6, 20)
    assert level_info(gl, t, 0) == (6, 20, gl.GL_RGBA8)
    # The new chain ends at level 4; the old levels 5 and 6 hold nothing.
    assert [level_info(gl, t, level)[:2] for level in range(7)] == [
        (6, 20), (3, 10), (1, 5), (1, 2), (1, 1), (0, 0), (0, 0)]
    assert tex_parameters(gl, t) == (GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE,
                                     GL_CLAMP_TO_EDGE, 4)


def test_resize_refuses_sizes_and_keeps_the_old_one(gl):
    t = rgba8(gl, 4, 4)
    with pytest.raises(ValueError, match="exceeds GL_MAX_TEXTURE_SIZE"):
        t.resize(1 << 20, 1)
    assert (t.width, t.height) == (4, 4)
    assert level_info(gl, t, 0)[:2] == (4, 4)


@pytest.mark.parametrize("w, h, formats, dtype, channels", [
    (3, 5, ("GL_RGB8", "GL_RGB", "GL_UNSIGNED_BYTE"), np.uint8, 3),
    (7, 2, ("GL_R8", "GL_RED", "GL_UNSIGNED_BYTE"), np.uint8, 1),
    (5, 3, ("GL_RGBA16", "GL_RGBA", "GL_UNSIGNED_SHORT"), np.uint16, 4),
    (4, 4, ("GL_R32F", "GL_RED", "GL_FLOAT"), np.float32, 1),
    (3, 3, ("GL_RG32F", "GL_RG", "GL_FLOAT"), np.float32, 2),
])
def test_read_returns_level_0_tightly_packed(gl, w, h, formats, dtype, channels):
    ifmt, fmt, type_ = (getattr(gl, n) for n in formats)
    t = Texture2D(w, h, ifmt, fmt, type_, NEAREST)
    rng = np.random.default_rng(w * h)
    if dtype == np.float32:
        data = rng.standard_normal((h, w, channels)).astype(dtype)
    else:
        data = rng.integers(0, np.iinfo(dtype).max, (h, w, channels), dtype=dtype, endpoint=True)
    upload(gl, t, data, fmt, type_)
    out = t.read()
    assert out == data.tobytes()


# ------------------------------------------------------------------ contexts

@pytest.mark.parametrize("operation", [
    lambda t: t.bind(), lambda t: t.resize(2, 2), lambda t: t.read(),
], ids=["bind", "resize", "read"])
def test_old_textures_refuse_a_new_context(gl, gl_session, operation):
    old = rgba8(gl, 2, 2)
    gl_session.close_test_gl_context()
    gl_session.create_test_gl_context()
    new = rgba8(gl, 2, 2)
    data = np.arange(16, dtype=np.uint8)
    upload(gl, new, data, gl.GL_RGBA, gl.GL_UNSIGNED_BYTE)
    with pytest.raises(RuntimeError, match="^vesk.opengl.buffers.texture.Texture2D belongs to "
                                           "another OpenGL context$"):
        operation(old)
    assert (old.width, old.height) == (2, 2)
    del old  # forgets its name: must not delete the new texture, which may have the same number
    assert gl.glIsTexture(new.gl_id)
    assert new.read() == data.tobytes()


def test_no_context(no_context):
    with pytest.raises(RuntimeError, match="^no current OpenGL context$"):
        Texture2D(2, 2, 0x8058, 0x1908, 0x1401, NEAREST)
