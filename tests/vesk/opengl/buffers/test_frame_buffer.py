"""FrameBuffer and BackBuffer: attachments, binding, rendering, resizing,
completeness, contexts."""
import gc
import inspect
import pickle

import numpy as np
import pytest

from vesk.opengl.buffers.frame_buffer import BackBuffer, FrameBuffer
from vesk.opengl.buffers.pixel_buffer import PixelBuffer
from vesk.opengl.buffers.texture import Texture2D, TextureParameter2D

GL_NEAREST, GL_LINEAR, GL_CLAMP_TO_EDGE = 0x2600, 0x2601, 0x812F
GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE = 0x8058, 0x1908, 0x1401
GL_R32F, GL_RED, GL_FLOAT = 0x822E, 0x1903, 0x1406
GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT = 0x81A6, 0x1902, 0x1405

LINEAR_CLAMP = TextureParameter2D(GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE)
NEAREST_CLAMP = TextureParameter2D(GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE)

OTHER_CONTEXT = "^vesk.opengl.buffers.frame_buffer.FrameBuffer belongs to another OpenGL context$"


def pick_target(width, height):
    """The colour/id layout of a pick target: RGBA8 "color", R32F "id"."""
    fb = FrameBuffer(width, height)
    fb.initialize()
    fb.add_color_attachment("color", LINEAR_CLAMP, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE)
    fb.add_color_attachment("id", NEAREST_CLAMP, GL_R32F, GL_RED, GL_FLOAT)
    return fb


def level0(gl, texture, pname):
    """A level-0 parameter of a 2-D texture (the 2-D binding is put back to 0)."""
    gl.glBindTexture(gl.GL_TEXTURE_2D, texture.gl_id)
    try:
        return int(gl.glGetTexLevelParameteriv(gl.GL_TEXTURE_2D, 0, pname))
    finally:
        gl.glBindTexture(gl.GL_TEXTURE_2D, 0)


def attached(gl, fb, attachment):
    """The texture name attached at `attachment`, or 0 (bindings put back to 0)."""
    gl.glBindFramebuffer(gl.GL_FRAMEBUFFER, fb.gl_id)
    try:
        kind = gl.glGetFramebufferAttachmentParameteriv(
            gl.GL_FRAMEBUFFER, attachment, gl.GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE)
        if kind == gl.GL_NONE:
            return 0
        assert kind == gl.GL_TEXTURE
        return int(gl.glGetFramebufferAttachmentParameteriv(
            gl.GL_FRAMEBUFFER, attachment, gl.GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME))
    finally:
        gl.glBindFramebuffer(gl.GL_FRAMEBUFFER, 0)


def read_pixels(gl, index, x, y, width, height, fmt, type_, dtype):
    """Synchronous glReadPixels of colour attachment `index` of the bound read
    frame buffer, as a (height, width, ...) array."""
    gl.glReadBuffer(gl.GL_COLOR_ATTACHMENT0 + index)
    data = gl.glReadPixels(x, y, width, height, fmt, type_)
    out = np.frombuffer(bytes(data), dtype)
    return out.reshape(height, width, -1)


# ------------------------------------------------------------------ a triangle

VS = """#version 330
void main() {
    // The lower-left half of the viewport.
    vec2 corner[3] = vec2[3](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0));
    gl_Position = vec4(corner[gl_VertexID], 0.0, 1.0);
}
"""
FS = """#version 330
layout(location = 0) out vec4 color;
layout(location = 1) out float id;
uniform vec4 u_color;
uniform float u_id;
void main() {
    color = u_color;
    id = u_id;
}
"""


@pytest.fixture
def triangle(gl):
    """draw(color, id): the triangle into the bound frame buffer (program and
    vertex array unbound afterwards)."""
    from OpenGL.GL import shaders

    program = shaders.compileProgram(shaders.compileShader(VS, gl.GL_VERTEX_SHADER),
                                     shaders.compileShader(FS, gl.GL_FRAGMENT_SHADER),
                                     validate=False)
    vao = gl.glGenVertexArrays(1)

    def draw(color, id_value):
        gl.glUseProgram(program)
        gl.glUniform4f(gl.glGetUniformLocation(program, "u_color"), *color)
        gl.glUniform1f(gl.glGetUniformLocation(program, "u_id"), id_value)
        gl.glBindVertexArray(vao)
        gl.glDrawArrays(gl.GL_TRIANGLES, 0, 3)
        gl.glBindVertexArray(0)
        gl.glUseProgram(0)

    viewport = gl.glGetIntegerv(gl.GL_VIEWPORT)
    yield draw
    gl.glViewport(*viewport)
    gl.glDeleteVertexArrays(1, [vao])
    gl.glDeleteProgram(program)


def render(gl, fb, draw, color, id_value, clear_id):
    """Clear and draw into `fb` between its bind() and unbind(); returns the
    colour of attachment 0 as bytes rows, the ids of attachment 1, and what
    a PixelBuffer read-back gives for every pixel."""
    w, h = fb.width, fb.height
    pb = PixelBuffer(w, h)
    fb.bind()
    try:
        gl.glViewport(0, 0, w, h)
        gl.glClearBufferfv(gl.GL_COLOR, 0, [0.0, 0.0, 0.0, 0.0])
        gl.glClearBufferfv(gl.GL_COLOR, 1, [clear_id, 0.0, 0.0, 0.0])
        gl.glClearBufferfv(gl.GL_DEPTH, 0, [1.0])
        draw(color, id_value)
        colors = read_pixels(gl, 0, 0, 0, w, h, gl.GL_RGBA, gl.GL_UNSIGNED_BYTE, np.uint8)
        ids = read_pixels(gl, 1, 0, 0, w, h, gl.GL_RED, gl.GL_FLOAT, np.float32)[:, :, 0]
        pb.read_attachment(1, w, h)
    finally:
        gl.glReadBuffer(gl.GL_COLOR_ATTACHMENT0)
        fb.unbind()
    fetched = np.array([[pb.get_float(x, y) for x in range(w)] for y in range(h)], np.float64)
    return colors, ids, fetched


# ------------------------------------------------------------------ interface

def test_interface():
    docs = {
        FrameBuffer.check_status: "FrameBuffer.check_status(self)",
        FrameBuffer.get_attachment: "FrameBuffer.get_attachment(self, name) -> Texture2D",
        FrameBuffer.initialize: "FrameBuffer.initialize(self)",
        FrameBuffer.add_color_attachment:
            "FrameBuffer.add_color_attachment(self, name, TextureParameter2D parameters, "
            "GLenum internal_format, GLenum pixel_format, GLenum pixel_type)",
        FrameBuffer.bind: "FrameBuffer.bind(self)",
        FrameBuffer.unbind: "FrameBuffer.unbind(self)",
        FrameBuffer.resize: "FrameBuffer.resize(self, int width, int height)",
        BackBuffer.check_status: "BackBuffer.check_status(self)",
        BackBuffer.bind: "BackBuffer.bind(self)",
        BackBuffer.unbind: "BackBuffer.unbind(self)",
        BackBuffer.resize: "BackBuffer.resize(self, int width, int height)",
    }
    for method, doc in docs.items():
        assert method.__doc__ == doc
    for cls in (FrameBuffer, BackBuffer):
        assert str(inspect.signature(cls)) == "(width, height)"
        assert "__vtable__" in cls.__dict__
        assert cls.__module__ == "vesk.opengl.buffers.frame_buffer"


@pytest.mark.parametrize("make", [lambda: FrameBuffer(2, 2), lambda: BackBuffer(1, 1)],
                         ids=["FrameBuffer", "BackBuffer"])
def test_pickling_refused(gl, make):
    with pytest.raises(TypeError, match="^no default __reduce__ due to non-trivial __cinit__$"):
        pickle.dumps(make())


# ------------------------------------------------------------------ attachments

def test_initialize_makes_one_nearest_depth_texture(gl):
    fb = FrameBuffer(8, 4)
    assert fb.depth_texture is None
    fb.initialize()
    depth = fb.depth_texture
    assert isinstance(depth, Texture2D) and (depth.width, depth.height) == (8, 4)
    assert level0(gl, depth, gl.GL_TEXTURE_INTERNAL_FORMAT) == GL_DEPTH_COMPONENT24
    assert depth.parameters.min_filter == depth.parameters.mag_filter == GL_NEAREST
    assert attached(gl, fb, gl.GL_DEPTH_ATTACHMENT) == depth.gl_id
    fb.initialize()  # made once
    assert fb.depth_texture is depth
    fb.check_status()


def test_colour_attachments_in_the_order_added(gl):
    fb = pick_target(6, 3)
    color, ids = fb.color_attachments
    assert fb.attachments == {"color": color, "id": ids}
    assert list(fb.attachments) == ["color", "id"]
    assert fb.get_attachment("color") is color and fb.get_attachment("id") is ids
    with pytest.raises(KeyError):
        fb.get_attachment("depth")
    for i, (texture, fmt) in enumerate([(color, GL_RGBA8), (ids, GL_R32F)]):
        assert (texture.width, texture.height) == (6, 3)
        assert level0(gl, texture, gl.GL_TEXTURE_INTERNAL_FORMAT) == fmt
        assert attached(gl, fb, gl.GL_COLOR_ATTACHMENT0 + i) == texture.gl_id
    assert color.parameters is LINEAR_CLAMP and ids.parameters is NEAREST_CLAMP
    # The properties are copies: the frame buffer's own list and dict stay.
    fb.color_attachments.clear()
    fb.attachments.clear()
    assert fb.color_attachments == [color, ids] and len(fb.attachments) == 2


@pytest.mark.parametrize("name, error, message", [
    ("color", ValueError, "^vesk.opengl.buffers.frame_buffer.FrameBuffer already has a colour "
                          "attachment named 'color'$"),
    (b"other", TypeError, "^Expected str, got bytes$"),
    (None, TypeError, "^Expected str, got NoneType$"),
])
def test_bad_attachment_names_change_nothing(gl, name, error, message):
    fb = pick_target(2, 2)
    before = fb.color_attachments
    with pytest.raises(error, match=message):
        fb.add_color_attachment(name, NEAREST_CLAMP, GL_R32F, GL_RED, GL_FLOAT)
    assert fb.color_attachments == before
    assert attached(gl, fb, gl.GL_COLOR_ATTACHMENT2) == 0


def test_attachments_stop_at_the_draw_buffer_limit(gl):
    limit = min(int(gl.glGetIntegerv(gl.GL_MAX_COLOR_ATTACHMENTS)),
                int(gl.glGetIntegerv(gl.GL_MAX_DRAW_BUFFERS)))
    fb = FrameBuffer(2, 2)
    for i in range(limit):
        fb.add_color_attachment(f"c{i}", NEAREST_CLAMP, GL_R32F, GL_RED, GL_FLOAT)
    with pytest.raises(ValueError, match=f"at most {limit} colour attachments$"):
        fb.add_color_attachment("one more", NEAREST_CLAMP, GL_R32F, GL_RED, GL_FLOAT)
    assert len(fb.color_attachments) == limit
    fb.bind()
    try:
        drawn = [int(gl.glGetIntegerv(gl.GL_DRAW_BUFFER0 + i)) for i in range(limit)]
    finally:
        fb.unbind()
    assert drawn == [gl.GL_COLOR_ATTACHMENT0 + i for i in range(limit)]


# ------------------------------------------------------------------ completeness

INCOMPLETE = [
    # An object with nothing attached.
    ("missing", lambda fb: fb.check_status(), "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT", 0),
    # A depth format is not colour-renderable: the texture is detached and dropped.
    ("depth as colour", lambda fb: (fb.initialize(), fb.add_color_attachment(
        "bad", NEAREST_CLAMP, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT)),
     "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT", 0),
    ("depth as second colour", lambda fb: (fb.add_color_attachment(
        "ok", NEAREST_CLAMP, GL_R32F, GL_RED, GL_FLOAT), fb.add_color_attachment(
        "bad", NEAREST_CLAMP, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT)),
     "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT", 1),
]


@pytest.mark.parametrize("operation, status, kept", [row[1:] for row in INCOMPLETE],
                         ids=[row[0] for row in INCOMPLETE])
def test_incomplete_frame_buffers_name_the_status(gl, operation, status, kept):
    fb = FrameBuffer(4, 4)
    with pytest.raises(RuntimeError, match=f"^vesk.opengl.buffers.frame_buffer.FrameBuffer is "
                                           f"incomplete: {status}$"):
        operation(fb)
    assert len(fb.color_attachments) == len(fb.attachments) == kept
    assert attached(gl, fb, gl.GL_COLOR_ATTACHMENT0 + kept) == 0
    if kept:
        fb.check_status()  # as it was before the failed call: complete


# ------------------------------------------------------------------ binding

def test_bind_draws_every_attachment_and_unbind_restores_the_default(gl):
    default_draw = int(gl.glGetIntegerv(gl.GL_DRAW_BUFFER))
    viewport = [int(v) for v in gl.glGetIntegerv(gl.GL_VIEWPORT)]
    fb = pick_target(16, 8)
    fb.bind()
    try:
        assert gl.glGetIntegerv(gl.GL_DRAW_FRAMEBUFFER_BINDING) == fb.gl_id
        assert gl.glGetIntegerv(gl.GL_READ_FRAMEBUFFER_BINDING) == fb.gl_id
        drawn = [int(gl.glGetIntegerv(gl.GL_DRAW_BUFFER0 + i)) for i in range(3)]
        assert drawn == [gl.GL_COLOR_ATTACHMENT0, gl.GL_COLOR_ATTACHMENT1, gl.GL_NONE]
        # The viewport is the scene state's business.
        assert [int(v) for v in gl.glGetIntegerv(gl.GL_VIEWPORT)] == viewport
        # Whatever a pass did to the default frame buffer's draw buffer is undone.
        gl.glBindFramebuffer(gl.GL_FRAMEBUFFER, 0)
        gl.glDrawBuffer(gl.GL_NONE)
        fb.bind()
    finally:
        fb.unbind()
    assert gl.glGetIntegerv(gl.GL_DRAW_FRAMEBUFFER_BINDING) == 0
    assert gl.glGetIntegerv(gl.GL_READ_FRAMEBUFFER_BINDING) == 0
    assert gl.glGetIntegerv(gl.GL_DRAW_BUFFER) == default_draw


def test_set_up_restores_the_caller_frame_buffer(gl):
    """initialize, add_color_attachment, resize and check_status work on a
    scratch binding: the frame buffer bound by the caller stays bound."""
    outer = pick_target(2, 2)
    outer.bind()
    try:
        fb = FrameBuffer(4, 4)
        fb.initialize()
        fb.add_color_attachment("c", NEAREST_CLAMP, GL_R32F, GL_RED, GL_FLOAT)
        fb.resize(5, 5)
        fb.check_status()
        assert gl.glGetIntegerv(gl.GL_DRAW_FRAMEBUFFER_BINDING) == outer.gl_id
        assert gl.glGetIntegerv(gl.GL_READ_FRAMEBUFFER_BINDING) == outer.gl_id
        assert gl.glGetIntegerv(gl.GL_DRAW_BUFFER1) == gl.GL_COLOR_ATTACHMENT1
    finally:
        outer.unbind()


# ------------------------------------------------------------------ rendering

@pytest.mark.parametrize("id_value", [7.0, 16777217.0, 123456789.0, -2.5],
                         ids=["small", "2**24+1", "large", "negative"])
def test_triangle_colour_and_id_read_back_exactly(gl, triangle, id_value):
    fb = pick_target(32, 16)
    rgba = (255, 51, 0, 204)
    colors, ids, fetched = render(gl, fb, triangle, [c / 255.0 for c in rgba], id_value, -1.0)
    inside, outside = (2, 2), (29, 13)  # (x, y), bottom-left origin
    expected = float(np.float32(id_value))  # the id as a 32-bit float
    assert tuple(colors[inside[1], inside[0]]) == rgba
    assert tuple(colors[outside[1], outside[0]]) == (0, 0, 0, 0)
    assert ids[inside[1], inside[0]] == expected
    assert ids[outside[1], outside[0]] == -1.0
    # The pixel buffer holds exactly what a synchronous read gives, everywhere.
    assert np.array_equal(fetched, ids.astype(np.float64))


def test_resize_keeps_the_textures_and_renders_at_the_new_size(gl, triangle):
    fb = pick_target(8, 8)
    depth, (color, ids) = fb.depth_texture, fb.color_attachments
    names = [t.gl_id for t in (depth, color, ids)]
    fb.resize(40, 24)
    assert (fb.width, fb.height) == (40, 24)
    assert fb.depth_texture is depth and fb.color_attachments == [color, ids]
    assert [t.gl_id for t in (depth, color, ids)] == names
    for texture in (depth, color, ids):
        assert (texture.width, texture.height) == (40, 24)
        assert level0(gl, texture, gl.GL_TEXTURE_WIDTH) == 40
        assert level0(gl, texture, gl.GL_TEXTURE_HEIGHT) == 24
    assert attached(gl, fb, gl.GL_DEPTH_ATTACHMENT) == depth.gl_id
    fb.check_status()
    _, ids_read, fetched = render(gl, fb, triangle, (1.0, 1.0, 1.0, 1.0), 42.0, 0.0)
    # Pixels past the old 8x8 are drawn: the attachments use the new storage.
    assert ids_read[2, 30] == 42.0 and ids_read[20, 2] == 42.0 and ids_read[22, 38] == 0.0
    assert np.array_equal(fetched, ids_read.astype(np.float64))


@pytest.mark.parametrize("size", [(0, 4), (4, 0), (-1, 4), (16385, 4), (4, 1 << 30)])
def test_bad_sizes_are_refused(gl, size):
    with pytest.raises(ValueError, match=r"^FrameBuffer size must lie in 1x1 \.\. \d+x\d+, "
                                         fr"got {size[0]}x{size[1]}$"):
        FrameBuffer(*size)
    fb = pick_target(4, 4)
    with pytest.raises(ValueError, match="^FrameBuffer size must lie in"):
        fb.resize(*size)
    assert (fb.width, fb.height) == (4, 4)
    assert all((t.width, t.height) == (4, 4) for t in [fb.depth_texture, *fb.color_attachments])


# ------------------------------------------------------------------ release and contexts

def test_release_deletes_the_frame_buffer_and_its_textures(gl):
    fb = pick_target(4, 4)
    kept = fb.get_attachment("id")
    names = (fb.gl_id, fb.depth_texture.gl_id, fb.get_attachment("color").gl_id)

    class Cycle(FrameBuffer):
        pass

    cyclic = Cycle(2, 2)
    cyclic.initialize()
    cyclic.me = cyclic
    cyclic_names = (cyclic.gl_id, cyclic.depth_texture.gl_id)
    del fb, cyclic
    gc.collect()
    assert not gl.glIsFramebuffer(names[0]) and not gl.glIsFramebuffer(cyclic_names[0])
    assert not any(gl.glIsTexture(n) for n in names[1:] + cyclic_names[1:])
    assert gl.glIsTexture(kept.gl_id)  # still held here
    assert kept.read() == bytes(4 * 4 * 4)


OLD_USES = [
    ("check_status", lambda fb: fb.check_status()),
    ("initialize", lambda fb: fb.initialize()),
    ("add_color_attachment",
     lambda fb: fb.add_color_attachment("x", NEAREST_CLAMP, GL_R32F, GL_RED, GL_FLOAT)),
    ("bind", lambda fb: fb.bind()),
    ("unbind", lambda fb: fb.unbind()),
    ("resize", lambda fb: fb.resize(8, 8)),
]


@pytest.mark.parametrize("operation", [row[1] for row in OLD_USES], ids=[row[0] for row in OLD_USES])
def test_old_frame_buffers_refuse_a_new_context(gl, gl_session, operation):
    old = FrameBuffer(4, 4)
    old.add_color_attachment("c", NEAREST_CLAMP, GL_R32F, GL_RED, GL_FLOAT)
    gl_session.close_test_gl_context()
    gl_session.create_test_gl_context()
    new = pick_target(4, 4)
    new.bind()
    gl.glClearBufferfv(gl.GL_COLOR, 1, [9.0, 0.0, 0.0, 0.0])
    new.unbind()
    with pytest.raises(RuntimeError, match=OTHER_CONTEXT):
        operation(old)
    assert gl.glGetIntegerv(gl.GL_DRAW_FRAMEBUFFER_BINDING) == 0
    assert (old.width, old.height) == (4, 4) and len(old.color_attachments) == 1
    del old  # forgets its names: the new objects may have the same numbers
    gc.collect()
    assert gl.glIsFramebuffer(new.gl_id)
    assert np.all(np.frombuffer(new.get_attachment("id").read(), np.float32) == 9.0)


def test_no_context(no_context):
    with pytest.raises(RuntimeError, match="^no current OpenGL context$"):
        FrameBuffer(4, 4)
    back = BackBuffer(4, 4)  # no GL object: made without a context
    for operation in (back.bind, back.unbind, back.check_status):
        with pytest.raises(RuntimeError, match="^no current OpenGL context$"):
            operation()


# ------------------------------------------------------------------ BackBuffer

def test_back_buffer_binds_the_default_frame_buffer(gl):
    default_draw = int(gl.glGetIntegerv(gl.GL_DRAW_BUFFER))
    assert default_draw in (gl.GL_BACK, gl.GL_FRONT)
    back = BackBuffer(1, 1)
    fb = pick_target(2, 2)
    fb.bind()
    back.bind()
    assert gl.glGetIntegerv(gl.GL_DRAW_FRAMEBUFFER_BINDING) == 0
    assert gl.glGetIntegerv(gl.GL_READ_FRAMEBUFFER_BINDING) == 0
    gl.glDrawBuffer(gl.GL_NONE)
    back.bind()
    assert gl.glGetIntegerv(gl.GL_DRAW_BUFFER) == default_draw
    back.check_status()
    gl.glDrawBuffer(gl.GL_NONE)
    back.unbind()
    assert gl.glGetIntegerv(gl.GL_DRAW_BUFFER) == default_draw
    assert gl.glGetIntegerv(gl.GL_DRAW_FRAMEBUFFER_BINDING) == 0


def test_back_buffer_resize_records_the_size(gl):
    back = BackBuffer(1, 1)
    back.resize(640, 480)
    assert (back.width, back.height) == (640, 480)
    back.resize(0, 0)  # a minimised window
    assert (back.width, back.height) == (0, 0)
    with pytest.raises(ValueError, match="^BackBuffer size -1x3 is negative$"):
        back.resize(-1, 3)
    assert (back.width, back.height) == (0, 0)
    with pytest.raises(ValueError, match="^BackBuffer size 2x-2 is negative$"):
        BackBuffer(2, -2)


def test_back_buffer_check_status_leaves_the_binding(gl):
    fb = pick_target(2, 2)
    fb.bind()
    try:
        BackBuffer(1, 1).check_status()
        assert gl.glGetIntegerv(gl.GL_DRAW_FRAMEBUFFER_BINDING) == fb.gl_id
    finally:
        fb.unbind()
