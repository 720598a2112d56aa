"""PixelBuffer: read-back of a colour attachment, fetches by pixel, bounds,
mapping, GL state and contexts."""
import gc
import inspect
import pickle
import struct

import numpy as np
import pytest

from vesk.opengl.buffers.frame_buffer import FrameBuffer
from vesk.opengl.buffers.pixel_buffer import PixelBuffer
from vesk.opengl.buffers.texture import TextureParameter2D

GL_NEAREST, GL_CLAMP_TO_EDGE = 0x2600, 0x812F
GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE = 0x8058, 0x1908, 0x1401
GL_R32F, GL_RED, GL_FLOAT = 0x822E, 0x1903, 0x1406
NEAREST_CLAMP = TextureParameter2D(GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE)

OTHER_CONTEXT = "^vesk.opengl.buffers.pixel_buffer.PixelBuffer belongs to another OpenGL context$"


def id_target(gl, data):
    """A FrameBuffer whose attachment 1 (R32F) holds `data` ((height, width)
    float32, bottom row first); attachment 0 is RGBA8."""
    h, w = data.shape
    fb = FrameBuffer(w, h)
    fb.add_color_attachment("color", NEAREST_CLAMP, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE)
    fb.add_color_attachment("id", NEAREST_CLAMP, GL_R32F, GL_RED, GL_FLOAT)
    gl.glBindTexture(gl.GL_TEXTURE_2D, fb.get_attachment("id").gl_id)
    gl.glPixelStorei(gl.GL_UNPACK_ALIGNMENT, 4)
    gl.glTexSubImage2D(gl.GL_TEXTURE_2D, 0, 0, 0, w, h, gl.GL_RED, gl.GL_FLOAT,
                       np.ascontiguousarray(data, np.float32))
    gl.glBindTexture(gl.GL_TEXTURE_2D, 0)
    return fb


def ids(width, height, seed=1):
    """Pick ids as a shader would write them: integers of every size, as
    32-bit floats (so those above 2**24 rounded), and a few fractions."""
    rng = np.random.default_rng(seed)
    out = rng.integers(0, 2**31, (height, width)).astype(np.float32)
    out.flat[::7] = rng.standard_normal(out.size)[::7].astype(np.float32)
    return out


def sync_read(gl, index, width, height):
    """glReadPixels of colour attachment `index` of the bound read frame
    buffer into client memory."""
    gl.glReadBuffer(gl.GL_COLOR_ATTACHMENT0 + index)
    data = gl.glReadPixels(0, 0, width, height, gl.GL_RED, gl.GL_FLOAT)
    gl.glReadBuffer(gl.GL_COLOR_ATTACHMENT0)
    return np.frombuffer(bytes(data), np.float32).reshape(height, width)


def buffer_parameter(gl, name, pname):
    gl.glBindBuffer(gl.GL_COPY_READ_BUFFER, name)
    try:
        return int(gl.glGetBufferParameteriv(gl.GL_COPY_READ_BUFFER, pname))
    finally:
        gl.glBindBuffer(gl.GL_COPY_READ_BUFFER, 0)


@pytest.fixture
def target(gl):
    """A 13x7 id target filled with ids(13, 7), bound between bind() and unbind()."""
    data = ids(13, 7)
    fb = id_target(gl, data)
    fb.bind()
    yield fb, data
    fb.unbind()


# ------------------------------------------------------------------ interface

def test_interface():
    docs = {
        PixelBuffer.bind: "PixelBuffer.bind(self)",
        PixelBuffer.unbind: "PixelBuffer.unbind(self)",
        PixelBuffer.read_bytes: "PixelBuffer.read_bytes(self) -> bytes",
        PixelBuffer.read_attachment:
            "PixelBuffer.read_attachment(self, int index, int width, int height)",
        PixelBuffer.get_float: "PixelBuffer.get_float(self, int x, int y) -> float",
        PixelBuffer.resize: "PixelBuffer.resize(self, int width, int height)",
    }
    for method, doc in docs.items():
        assert method.__doc__ == doc
    assert "__vtable__" in PixelBuffer.__dict__
    assert str(inspect.signature(PixelBuffer)) == "(width, height)"
    assert str(inspect.signature(PixelBuffer.get_float)) == "(self, /, x, y)"


def test_pickling_refused(gl):
    with pytest.raises(TypeError, match="^no default __reduce__ due to non-trivial __cinit__$"):
        pickle.dumps(PixelBuffer(1, 1))


def test_storage_holds_width_times_height_floats(gl):
    pb = PixelBuffer(13, 7)
    assert (pb.width, pb.height, pb.read_width, pb.read_height) == (13, 7, 0, 0)
    assert buffer_parameter(gl, pb.gl_id, gl.GL_BUFFER_SIZE) == 13 * 7 * 4
    pb.resize(20, 3)
    assert (pb.width, pb.height) == (20, 3)
    assert buffer_parameter(gl, pb.gl_id, gl.GL_BUFFER_SIZE) == 20 * 3 * 4


# ------------------------------------------------------------------ read-back

def test_fetches_equal_a_synchronous_read(gl, target):
    fb, data = target
    pb = PixelBuffer(13, 7)
    pb.read_attachment(1, 13, 7)
    synchronous = sync_read(gl, 1, 13, 7)
    assert np.array_equal(synchronous, data)
    fetched = np.array([[pb.get_float(x, y) for x in range(13)] for y in range(7)])
    assert np.array_equal(fetched, synchronous.astype(np.float64))
    assert pb.read_bytes() == synchronous.tobytes()
    # The origin is the bottom left, as GL's: row y is the texture's row y.
    assert pb.get_float(12, 0) == float(data[0, 12]) and pb.get_float(0, 6) == float(data[6, 0])
    assert pb.get_float(x=3, y=4) == float(data[4, 3])


def test_ids_above_two_to_the_24_come_back_as_32_bit_floats(gl):
    written = np.array([[16777217, 16777219, 2**31 - 1, 123456789]], np.float64)
    fb = id_target(gl, written.astype(np.float32))
    pb = PixelBuffer(4, 1)
    fb.bind()
    try:
        pb.read_attachment(1, 4, 1)
    finally:
        fb.unbind()
    got = [pb.get_float(x, 0) for x in range(4)]
    assert got == [16777216.0, 16777220.0, 2147483648.0, 123456792.0]
    assert got == [float(np.float32(v)) for v in written[0]]


def test_a_part_of_the_capacity_is_read(gl, target):
    _, data = target
    pb = PixelBuffer(13, 7)
    pb.read_attachment(1, 5, 3)
    assert (pb.read_width, pb.read_height) == (5, 3)
    fetched = np.array([[pb.get_float(x, y) for x in range(5)] for y in range(3)])
    assert np.array_equal(fetched, data[:3, :5].astype(np.float64))
    assert pb.read_bytes() == data[:3, :5].tobytes()
    with pytest.raises(IndexError):
        pb.get_float(5, 0)  # inside the capacity, outside the read


def test_each_read_replaces_the_last(gl, target):
    fb, data = target
    pb = PixelBuffer(13, 7)
    pb.read_attachment(1, 13, 7)
    assert pb.get_float(2, 3) == float(data[3, 2])  # maps the first read-back
    gl.glClearBufferfv(gl.GL_COLOR, 1, [5.5, 0.0, 0.0, 0.0])
    assert pb.get_float(2, 3) == float(data[3, 2])  # still the last read-back
    pb.read_attachment(1, 13, 7)
    assert pb.get_float(2, 3) == 5.5
    assert pb.read_bytes() == np.full((7, 13), 5.5, np.float32).tobytes()


def test_the_buffer_is_mapped_once_per_read_back(gl, target):
    pb = PixelBuffer(13, 7)
    pb.read_attachment(1, 13, 7)
    assert buffer_parameter(gl, pb.gl_id, gl.GL_BUFFER_MAPPED) == 0  # lazily, at the first fetch
    pb.get_float(0, 0)
    assert buffer_parameter(gl, pb.gl_id, gl.GL_BUFFER_MAPPED) == 1
    assert buffer_parameter(gl, pb.gl_id, gl.GL_BUFFER_MAP_LENGTH) == 13 * 7 * 4
    pb.get_float(1, 1)
    pb.read_bytes()
    assert buffer_parameter(gl, pb.gl_id, gl.GL_BUFFER_MAPPED) == 1
    pb.read_attachment(1, 4, 2)  # the next read ends the mapping
    assert buffer_parameter(gl, pb.gl_id, gl.GL_BUFFER_MAPPED) == 0
    pb.get_float(3, 1)
    assert buffer_parameter(gl, pb.gl_id, gl.GL_BUFFER_MAP_LENGTH) == 4 * 2 * 4


def test_colour_attachment_reads_as_normalised_red(gl, target):
    pb = PixelBuffer(13, 7)
    gl.glClearBufferfv(gl.GL_COLOR, 0, [0.2, 0.5, 0.7, 1.0])
    pb.read_attachment(0, 13, 7)
    synchronous = sync_read(gl, 0, 13, 7)
    assert pb.get_float(6, 6) == pytest.approx(51 / 255, abs=1e-6)
    assert pb.read_bytes() == synchronous.tobytes()


# ------------------------------------------------------------------ bounds and bad reads

FETCHES = [
    ("before any read", None, (0, 0), r"^pixel \(0, 0\) lies outside the last read-back \(0 x 0\)$"),
    ("x past the width", (13, 7), (13, 0), r"^pixel \(13, 0\) lies outside the last read-back \(13 x 7\)$"),
    ("y past the height", (13, 7), (0, 7), r"^pixel \(0, 7\) lies outside"),
    ("negative x", (13, 7), (-1, 0), r"^pixel \(-1, 0\) lies outside"),
    ("negative y", (13, 7), (0, -1), r"^pixel \(0, -1\) lies outside"),
    ("far away", (13, 7), (2**31 - 1, -2**31), r"^pixel \(2147483647, -2147483648\) lies outside"),
    ("empty read", (0, 7), (0, 0), r"^pixel \(0, 0\) lies outside the last read-back \(0 x 7\)$"),
]


@pytest.mark.parametrize("read, xy, message", [row[1:] for row in FETCHES],
                         ids=[row[0] for row in FETCHES])
def test_fetches_outside_the_read_raise_index_error(gl, target, read, xy, message):
    pb = PixelBuffer(13, 7)
    if read:
        pb.read_attachment(1, *read)
    with pytest.raises(IndexError, match=message):
        pb.get_float(*xy)


def test_resize_discards_the_last_read(gl, target):
    pb = PixelBuffer(13, 7)
    pb.read_attachment(1, 13, 7)
    pb.get_float(0, 0)
    pb.resize(13, 7)
    assert (pb.read_width, pb.read_height) == (0, 0)
    assert buffer_parameter(gl, pb.gl_id, gl.GL_BUFFER_MAPPED) == 0
    with pytest.raises(IndexError):
        pb.get_float(0, 0)
    assert pb.read_bytes() == b""


BAD_READS = [
    ("past the capacity", (1, 14, 7), ValueError,
     r"^cannot read 14 x 7 pixels into a PixelBuffer of 13 x 7$"),
    ("negative width", (1, -1, 7), ValueError, r"^cannot read -1 x 7 pixels"),
    ("overflowing area", (1, 2**16, 2**16), ValueError, r"^cannot read 65536 x 65536 pixels"),
    ("no such attachment", (2, 1, 1), ValueError,
     r"^the bound frame buffer has no colour attachment 2$"),
    ("negative index", (-1, 1, 1), ValueError, r"^the bound frame buffer has no colour attachment -1$"),
    ("index past GL's limit", (4096, 1, 1), ValueError,
     r"^the bound frame buffer has no colour attachment 4096$"),
]


@pytest.mark.parametrize("args, error, message", [row[1:] for row in BAD_READS],
                         ids=[row[0] for row in BAD_READS])
def test_bad_reads_change_nothing(gl, target, args, error, message):
    _, data = target
    pb = PixelBuffer(13, 7)
    pb.read_attachment(1, 13, 7)
    with pytest.raises(error, match=message):
        pb.read_attachment(*args)
    assert (pb.read_width, pb.read_height) == (13, 7)
    assert pb.get_float(4, 4) == float(data[4, 4])


def test_reading_the_default_frame_buffer_is_refused(gl):
    pb = PixelBuffer(1, 1)
    with pytest.raises(RuntimeError, match="^read_attachment needs a frame buffer bound for "
                                           "reading; the default frame buffer is bound$"):
        pb.read_attachment(0, 1, 1)


def test_reading_an_incomplete_frame_buffer_is_refused(gl):
    fb = FrameBuffer(4, 4)
    fb.add_color_attachment("id", NEAREST_CLAMP, GL_R32F, GL_RED, GL_FLOAT)
    pb = PixelBuffer(4, 4)
    fb.bind()
    try:
        # Made incomplete behind the frame buffer's back: a zero-sized image.
        gl.glBindTexture(gl.GL_TEXTURE_2D, fb.get_attachment("id").gl_id)
        gl.glTexImage2D(gl.GL_TEXTURE_2D, 0, GL_R32F, 0, 0, 0, GL_RED, GL_FLOAT, None)
        gl.glBindTexture(gl.GL_TEXTURE_2D, 0)
        with pytest.raises(RuntimeError, match="^the frame buffer bound for reading is incomplete: "
                                               "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT$"):
            pb.read_attachment(0, 4, 4)
    finally:
        fb.unbind()


@pytest.mark.parametrize("size", [(-1, 1), (1, -1), (16385, 1)])
def test_bad_sizes_are_refused(gl, size):
    with pytest.raises(ValueError, match=fr"^PixelBuffer size must lie in 0 \.\. \d+, "
                                         fr"got {size[0]} x {size[1]}$"):
        PixelBuffer(*size)
    pb = PixelBuffer(2, 2)
    with pytest.raises(ValueError, match="^PixelBuffer size must lie in"):
        pb.resize(*size)
    assert (pb.width, pb.height) == (2, 2)


# ------------------------------------------------------------------ GL state

def test_read_leaves_the_caller_pack_state(gl, target):
    """A read sets tight float rows for itself and puts back the caller's
    pack buffer, pixel-store state and read buffer."""
    _, data = target
    other = gl.glGenBuffers(1)
    gl.glBindBuffer(gl.GL_PIXEL_PACK_BUFFER, other)
    state = {gl.GL_PACK_ALIGNMENT: 8, gl.GL_PACK_ROW_LENGTH: 40, gl.GL_PACK_SKIP_PIXELS: 3,
             gl.GL_PACK_SKIP_ROWS: 2, gl.GL_PACK_SWAP_BYTES: 1}
    for pname, value in state.items():
        gl.glPixelStorei(pname, value)
    gl.glReadBuffer(gl.GL_COLOR_ATTACHMENT0)
    pb = PixelBuffer(13, 7)
    try:
        pb.read_attachment(1, 13, 7)
        after = {pname: int(gl.glGetIntegerv(pname)) for pname in state}
        read_buffer = int(gl.glGetIntegerv(gl.GL_READ_BUFFER))
        pack_binding = int(gl.glGetIntegerv(gl.GL_PIXEL_PACK_BUFFER_BINDING))
        pb.get_float(0, 0)  # mapping leaves the binding too
        pack_after_map = int(gl.glGetIntegerv(gl.GL_PIXEL_PACK_BUFFER_BINDING))
    finally:
        for pname in state:
            gl.glPixelStorei(pname, 4 if pname == gl.GL_PACK_ALIGNMENT else 0)
        gl.glBindBuffer(gl.GL_PIXEL_PACK_BUFFER, 0)
        gl.glDeleteBuffers(1, [other])
    assert after == state
    assert read_buffer == gl.GL_COLOR_ATTACHMENT0
    assert pack_binding == pack_after_map == other
    assert pb.read_bytes() == data.tobytes()


def test_bind_and_unbind_pack_buffer(gl, target):
    _, data = target
    pb = PixelBuffer(13, 7)
    pb.read_attachment(1, 13, 7)
    pb.get_float(0, 0)
    pb.bind()  # a host's own pack operations: the mapping ends first
    try:
        assert gl.glGetIntegerv(gl.GL_PIXEL_PACK_BUFFER_BINDING) == pb.gl_id
        assert buffer_parameter(gl, pb.gl_id, gl.GL_BUFFER_MAPPED) == 0
        gl.glReadBuffer(gl.GL_COLOR_ATTACHMENT1)
        gl.glReadPixels(0, 0, 1, 1, gl.GL_RED, gl.GL_FLOAT, 0)  # into the buffer
        gl.glReadBuffer(gl.GL_COLOR_ATTACHMENT0)
    finally:
        pb.unbind()
    assert gl.glGetIntegerv(gl.GL_PIXEL_PACK_BUFFER_BINDING) == 0
    assert pb.get_float(0, 0) == float(data[0, 0])  # mapped again


# ------------------------------------------------------------------ overrides

def test_python_subclass_methods_run_from_python(gl, target):
    _, data = target
    seen = []

    class Recording(PixelBuffer):
        def get_float(self, x, y):
            seen.append((x, y))
            return super().get_float(x, y) * 2

    pb = Recording(13, 7)
    pb.read_attachment(1, 13, 7)
    assert pb.get_float(1, 2) == float(data[2, 1]) * 2
    assert seen == [(1, 2)]


# ------------------------------------------------------------------ release and contexts

def test_release_deletes_the_buffer_even_while_mapped(gl, target):
    pb = PixelBuffer(13, 7)
    pb.read_attachment(1, 13, 7)
    pb.get_float(0, 0)
    name = pb.gl_id
    del pb
    gc.collect()
    assert not gl.glIsBuffer(name)


OLD_USES = [
    ("bind", lambda pb: pb.bind()),
    ("read_bytes", lambda pb: pb.read_bytes()),
    ("read_attachment", lambda pb: pb.read_attachment(1, 2, 2)),
    ("get_float", lambda pb: pb.get_float(0, 0)),
    ("resize", lambda pb: pb.resize(3, 3)),
]


@pytest.mark.parametrize("operation", [row[1] for row in OLD_USES], ids=[row[0] for row in OLD_USES])
def test_old_pixel_buffers_refuse_a_new_context(gl, gl_session, operation):
    """Also while the old buffer was mapped: its mapping went with its context
    and is never read."""
    data = ids(2, 2)
    fb = id_target(gl, data)
    old = PixelBuffer(2, 2)
    fb.bind()
    old.read_attachment(1, 2, 2)
    fb.unbind()
    assert old.get_float(1, 1) == float(data[1, 1])  # mapped
    del fb
    gl_session.close_test_gl_context()
    gl_session.create_test_gl_context()

    new_data = ids(2, 2, seed=2)
    fb = id_target(gl, new_data)
    new = PixelBuffer(2, 2)
    fb.bind()
    new.read_attachment(1, 2, 2)
    with pytest.raises(RuntimeError, match=OTHER_CONTEXT):
        operation(old)
    fb.unbind()
    assert (old.width, old.height, old.read_width, old.read_height) == (2, 2, 2, 2)
    del old  # forgets its name: the new buffer may have the same number
    gc.collect()
    assert gl.glIsBuffer(new.gl_id)
    assert new.read_bytes() == new_data.tobytes()
    assert struct.unpack("f", struct.pack("f", new.get_float(1, 0)))[0] == float(new_data[0, 1])


def test_no_context(no_context):
    with pytest.raises(RuntimeError, match="^no current OpenGL context$"):
        PixelBuffer(4, 4)
