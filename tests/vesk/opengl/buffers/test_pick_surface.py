"""PickSurface: the presets, the attachments it builds, picking frames drawn
through the context and read back, resizing, errors reported by the
"-> void" methods, and the C-level method table."""
import ctypes
import inspect
import pathlib
import pickle
import struct
import traceback

import numpy as np
import pytest
from PIL import Image

from linvec.rectanglei import Rectanglei
from linvec.vector3f import Vector3f
from linvec.vector4f import Vector4f
from vesk.opengl.buffers import pick_surface
from vesk.opengl.buffers.attrib_binding import AttribBinding, VertexAttribute, VertexDescription
from vesk.opengl.buffers.pick_surface import PickSurface
from vesk.opengl.buffers.pixel_buffer import PixelBuffer
from vesk.opengl.buffers.texture import Texture2D, TextureParameter2D
from vesk.opengl.buffers.vertex_types import PosVertexBuffer
from vesk.opengl.render_state.draw_state import DrawState
from vesk.opengl.render_state.render_state import RenderState
from vesk.opengl.scene_state import SceneState

MOD = "vesk.opengl.buffers.pick_surface"
CLS = f"{MOD}.PickSurface"
GL_NEAREST, GL_LINEAR, GL_CLAMP_TO_EDGE = 9728, 9729, 33071
GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE = 32856, 6408, 5121
GL_R32F, GL_RED, GL_FLOAT = 33326, 6403, 5126
GL_TRIANGLES = 4
W, H = 40, 30
BLUE = (0, 0, 255, 255)

VS = """#version 330
layout(location = 0) in vec3 position;
void main() { gl_Position = vec4(position, 1.0); }
"""
FS = """#version 330
uniform vec4 u_color;
uniform float u_id;
layout(location = 0) out vec4 color;
layout(location = 1) out float id;
void main() { color = u_color; id = u_id; }
"""


# ------------------------------------------------------------------ helpers

@pytest.fixture
def program(gl, tmp_path):
    """A program of this test's own: clip-space positions, u_color to
    output 0 and u_id to output 1."""
    from vesk import resource
    from vesk.opengl.glsl.program import Program

    root = pathlib.Path(tmp_path, "data")
    folder = root / "shaders" / "pick_test"
    folder.mkdir(parents=True)
    (folder / "vs.glsl").write_text(VS)
    (folder / "fs.glsl").write_text(FS)
    resource.add_search_path(root)
    yield Program("pick_test\\vs.glsl", "pick_test\\fs.glsl", None)
    resource.remove_search_path(root)


@pytest.fixture
def context(gl):
    from glhelpers import current_egl_context
    from vesk.opengl.context import Context

    ctx = Context()
    yield ctx
    if current_egl_context():
        ctx.end_frame()


def triangle(points):
    """An AttribBinding of clip-space points at location 0."""
    vb = PosVertexBuffer()
    for p in points:
        vb.add(Vector3f(p[0], p[1], 0.0))
    vb.buffer_data()
    description = VertexDescription()
    description.add(VertexAttribute(vb, 0, 3, GL_FLOAT, False, 0))
    return AttribBinding(description, None)


LOWER_LEFT = [(-1, -1), (1, -1), (-1, 1)]
UPPER_RIGHT = [(1, 1), (0.2, 1), (1, 0.2)]
WHOLE = [(-1, -1), (3, -1), (-1, 3)]


def frame(context, program, surface, width, height, shapes):
    """One picking frame through the protocol: begin(), the scene state with
    no frame buffer of its own (the surface stays bound), cleared to blue and
    the "no object" id; each (points, colour, id) drawn; end()."""
    surface.begin()
    scene = SceneState()
    scene.frame_buffer = None
    scene.set_viewport(Rectanglei(0, 0, width, height))
    scene.clear_state.color = Vector4f(0.0, 0.0, 1.0, 1.0)
    context.set_scene_state(scene)
    for points, color, id_ in shapes:
        binding = triangle(points)
        program.uniforms["u_color"].value = color
        program.uniforms["u_id"].value = id_
        context.draw(GL_TRIANGLES, 3, DrawState(RenderState(), program, binding))
        binding.unbind()
    surface.end()


def colors(surface):
    t = surface.color_texture
    return np.frombuffer(t.read(), np.uint8).reshape(t.height, t.width, 4)


def ids(surface):
    t = surface.id_texture
    return np.frombuffer(t.read(), np.float32).reshape(t.height, t.width)


def save(path, rgba):
    """Rows bottom first (GL) saved upright."""
    Image.fromarray(np.ascontiguousarray(np.flipud(rgba))).save(path)


def id_picture(values):
    """Ids as an RGBA picture: -1 black, every other id its own grey."""
    out = np.zeros(values.shape + (4,), np.uint8)
    out[..., 3] = 255
    distinct = sorted(set(values.ravel().tolist()) - {-1.0})
    for k, v in enumerate(distinct):
        out[values == v, :3] = 80 + 175 * (k + 1) // len(distinct)
    return out


def c_entries():
    """begin, end, get_pixel_id, resize as another module calls them."""
    get = ctypes.pythonapi.PyCapsule_GetPointer
    get.restype, get.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
    obj, i32, skip = ctypes.py_object, ctypes.c_int32, ctypes.c_int
    protos = [ctypes.PYFUNCTYPE(None, obj, skip), ctypes.PYFUNCTYPE(None, obj, skip),
              ctypes.PYFUNCTYPE(obj, obj, i32, i32, skip), ctypes.PYFUNCTYPE(None, obj, i32, i32, skip)]
    table = (ctypes.c_void_p * 4).from_address(get(PickSurface.__dict__["__vtable__"], None))
    return [proto(table[i]) for i, proto in enumerate(protos)]


# ------------------------------------------------------------------ module and class

@pytest.mark.parametrize("name, values", [
    ("LINEAR_CLAMP_TO_EDGE", (GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE)),
    ("NEAREST_CLAMP_TO_EDGE", (GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE)),
])
def test_presets(name, values):
    p = getattr(pick_surface, name)
    assert type(p) is TextureParameter2D
    assert (p.min_filter, p.mag_filter, p.wrap_s, p.wrap_t) == values


def test_interface():
    assert PickSurface.__module__ == MOD and PickSurface.__name__ == "PickSurface"
    assert [PickSurface.begin.__doc__, PickSurface.end.__doc__, PickSurface.get_pixel_id.__doc__,
            PickSurface.resize.__doc__] == [
        "PickSurface.begin(self) -> void", "PickSurface.end(self) -> void",
        "PickSurface.get_pixel_id(self, int x, int y) -> float",
        "PickSurface.resize(self, int width, int height) -> void"]
    assert str(inspect.signature(PickSurface.get_pixel_id)) == "(self, /, x, y)"
    assert str(inspect.signature(PickSurface)) == "(width, height)"
    assert type(PickSurface.__dict__["__vtable__"]).__name__ == "PyCapsule"


def test_pickling_refused(gl):
    s = PickSurface(2, 2)
    with pytest.raises(TypeError, match="^no default __reduce__ due to non-trivial __cinit__$"):
        pickle.dumps(s)


@pytest.mark.parametrize("call, error, message", [
    (lambda: PickSurface(), TypeError, "__cinit__() takes exactly 2 positional arguments (0 given)"),
    (lambda: PickSurface(1, 2, 3), TypeError, "__cinit__() takes exactly 2 positional arguments (3 given)"),
    (lambda: PickSurface(4, height=2, depth=2), TypeError, "__cinit__() got an unexpected keyword argument 'depth'"),
    (lambda: PickSurface("4", 2), TypeError, "an integer is required"),
    (lambda: PickSurface(4, 2 ** 31), OverflowError, None),
    (lambda: PickSurface(2, 2).get_pixel_id(1), TypeError,
     "get_pixel_id() takes exactly 2 positional arguments (1 given)"),
    (lambda: PickSurface(2, 2).resize(width=3), TypeError,
     "resize() takes exactly 2 positional arguments (1 given)"),
    (lambda: PickSurface(2, 2).resize(3, None), TypeError, "an integer is required"),
    (lambda: PickSurface(2, 2).get_pixel_id(0, -2 ** 31 - 1), OverflowError, None),
])
def test_argument_errors(gl, call, error, message):
    with pytest.raises(error) as info:
        call()
    if message is not None:
        assert str(info.value) == message


def test_keywords(gl):
    s = PickSurface(height=3, width=5)
    assert (s.color_texture.width, s.color_texture.height) == (5, 3)


def test_attachments(gl):
    s = PickSurface(80, 60)
    color, id_, depth = s.color_texture, s.id_texture, s.depth_texture
    assert type(color) is Texture2D and type(id_) is Texture2D and color is not id_
    assert color.gl_id != id_.gl_id
    assert (color.internal_format, color.pixel_format, color.pixel_type) == (GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE)
    assert (id_.internal_format, id_.pixel_format, id_.pixel_type) == (GL_R32F, GL_RED, GL_FLOAT)
    assert color.parameters is pick_surface.LINEAR_CLAMP_TO_EDGE
    assert id_.parameters is pick_surface.NEAREST_CLAMP_TO_EDGE
    for t in (color, id_, depth):
        assert (t.width, t.height) == (80, 60)
    assert (s.pixel_buffer.width, s.pixel_buffer.height) == (80, 60)
    assert type(s.pixel_buffer) is PixelBuffer
    # What GL itself holds for the id texture.
    gl.glBindTexture(gl.GL_TEXTURE_2D, id_.gl_id)
    try:
        assert gl.glGetTexLevelParameteriv(gl.GL_TEXTURE_2D, 0, gl.GL_TEXTURE_INTERNAL_FORMAT) == GL_R32F
        assert gl.glGetTexParameteriv(gl.GL_TEXTURE_2D, gl.GL_TEXTURE_MIN_FILTER) == GL_NEAREST
        assert gl.glGetTexParameteriv(gl.GL_TEXTURE_2D, gl.GL_TEXTURE_MAG_FILTER) == GL_NEAREST
    finally:
        gl.glBindTexture(gl.GL_TEXTURE_2D, 0)
    for name in ("depth_texture", "color_texture", "id_texture", "pixel_buffer"):
        with pytest.raises(AttributeError):
            setattr(s, name, None)


def test_begin_binds_both_attachments_and_end_unbinds(gl):
    s = PickSurface(8, 8)
    s.begin()
    try:
        fb = int(gl.glGetIntegerv(gl.GL_DRAW_FRAMEBUFFER_BINDING))
        assert fb != 0 and fb == int(gl.glGetIntegerv(gl.GL_READ_FRAMEBUFFER_BINDING))
        names = [int(gl.glGetFramebufferAttachmentParameteriv(
            gl.GL_FRAMEBUFFER, gl.GL_COLOR_ATTACHMENT0 + i, gl.GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME))
            for i in range(2)]
        assert names == [s.color_texture.gl_id, s.id_texture.gl_id]
        assert [int(gl.glGetIntegerv(gl.GL_DRAW_BUFFER0 + i)) for i in range(2)] == [
            gl.GL_COLOR_ATTACHMENT0, gl.GL_COLOR_ATTACHMENT1]
    finally:
        s.end()
    assert gl.glGetIntegerv(gl.GL_DRAW_FRAMEBUFFER_BINDING) == 0
    assert gl.glGetIntegerv(gl.GL_READ_FRAMEBUFFER_BINDING) == 0
    assert gl.glGetIntegerv(gl.GL_PIXEL_PACK_BUFFER_BINDING) == 0


@pytest.mark.parametrize("value, error, message", [
    ("linear", TypeError, "Cannot convert str to vesk.opengl.buffers.texture.TextureParameter2D"),
    (Texture2D, TypeError, "Cannot convert type to vesk.opengl.buffers.texture.TextureParameter2D"),
])
def test_a_replaced_preset_of_the_wrong_type_fails_construction(gl, monkeypatch, value, error, message):
    monkeypatch.setattr(pick_surface, "LINEAR_CLAMP_TO_EDGE", value)
    with pytest.raises(error) as info:
        PickSurface(4, 4)
    assert str(info.value) == message
    names = [e.name for e in traceback.extract_tb(info.value.__traceback__)]
    assert f"{CLS}.__cinit__" in names


def test_presets_are_looked_up_when_a_surface_is_made(gl, monkeypatch):
    other = TextureParameter2D(GL_NEAREST, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE)
    monkeypatch.setattr(pick_surface, "LINEAR_CLAMP_TO_EDGE", other)
    assert PickSurface(4, 4).color_texture.parameters is other
    monkeypatch.delattr(pick_surface, "NEAREST_CLAMP_TO_EDGE")
    with pytest.raises(NameError, match="^name 'NEAREST_CLAMP_TO_EDGE' is not defined$"):
        PickSurface(4, 4)


# ------------------------------------------------------------------ picking frames

def test_picking_frame(gl, context, program, tmp_path):
    s = PickSurface(W, H)
    frame(context, program, s, W, H, [
        (LOWER_LEFT, (1.0, 0.0, 0.0, 1.0), 7.0),
        (UPPER_RIGHT, (0.0, 1.0, 0.0, 1.0), 123456789.0),
    ])
    assert gl.glGetIntegerv(gl.GL_DRAW_FRAMEBUFFER_BINDING) == 0
    c, i = colors(s), ids(s)
    save(tmp_path / "colors.png", c)
    save(tmp_path / "ids.png", id_picture(i))
    # The ids under the shapes and where nothing was drawn.
    assert s.get_pixel_id(2, 2) == 7.0
    assert s.get_pixel_id(W - 2, H - 2) == float(np.float32(123456789.0)) == 123456792.0
    assert s.get_pixel_id(W - 2, 2) == -1.0 and s.get_pixel_id(2, H - 2) == -1.0
    assert tuple(c[2, 2]) == (255, 0, 0, 255) and tuple(c[H - 2, W - 2]) == (0, 255, 0, 255)
    assert tuple(c[2, W - 2]) == BLUE
    # Every pixel: what get_pixel_id answers is the id attachment's float,
    # and the ids follow the colours.
    fetched = np.array([[s.get_pixel_id(x, y) for x in range(W)] for y in range(H)], np.float64)
    assert np.array_equal(fetched, i.astype(np.float64))
    assert set(np.unique(i).tolist()) == {-1.0, 7.0, 123456792.0}
    assert np.array_equal(i == 7.0, (c == (255, 0, 0, 255)).all(axis=2))
    assert np.array_equal(i == -1.0, (c == BLUE).all(axis=2))
    # The lower-left triangle covers pixels whose centres lie below its diagonal.
    yy, xx = np.mgrid[0:H, 0:W]
    below = (xx + 0.5) / W + (yy + 0.5) / H < 1.0
    assert np.array_equal(i == 7.0, below)


@pytest.mark.parametrize("id_", [0.0, 1.0, -7.25, 3.5, 16777215.0, 16777216.0, 16777217.0,
                                 123456789.0, 2.0 ** 31, 3.0e38])
def test_ids_come_back_as_32_bit_floats(gl, context, program, id_):
    s = PickSurface(6, 4)
    frame(context, program, s, 6, 4, [(WHOLE, (1.0, 1.0, 1.0, 1.0), id_)])
    got = s.get_pixel_id(5, 3)
    assert type(got) is float and got == float(np.float32(id_))
    assert got == s.pixel_buffer.get_float(5, 3)


def test_get_pixel_id_answers_from_the_last_end(gl, context, program):
    s = PickSurface(4, 4)
    frame(context, program, s, 4, 4, [(WHOLE, (1.0, 0.0, 0.0, 1.0), 5.0)])
    assert s.get_pixel_id(1, 1) == 5.0
    # Drawn into again without end(): the copy stays the last one.
    s.begin()
    program.uniforms["u_id"].value = 9.0
    binding = triangle(WHOLE)
    context.draw(GL_TRIANGLES, 3, DrawState(RenderState(), program, binding))
    binding.unbind()
    assert s.get_pixel_id(1, 1) == 5.0
    s.end()
    assert s.get_pixel_id(1, 1) == 9.0


@pytest.mark.parametrize("x, y", [(-1, 0), (0, -1), (4, 0), (0, 3)])
def test_coordinates_outside_raise_index_error(gl, context, program, x, y):
    s = PickSurface(4, 3)
    frame(context, program, s, 4, 3, [])
    with pytest.raises(IndexError):
        s.get_pixel_id(x, y)


def test_before_the_first_end_there_is_nothing_to_answer(gl):
    with pytest.raises(IndexError):
        PickSurface(4, 4).get_pixel_id(0, 0)


def test_resize_keeps_the_textures_and_end_reads_the_new_size(gl, context, program, tmp_path):
    s = PickSurface(W, H)
    textures = (s.color_texture, s.id_texture, s.depth_texture, s.pixel_buffer)
    names = [t.gl_id for t in textures]
    s.resize(1024, 768)
    assert (s.color_texture, s.id_texture, s.depth_texture, s.pixel_buffer) == textures
    assert [t.gl_id for t in textures] == names
    for t in textures[:3]:
        assert (t.width, t.height) == (1024, 768)
    assert (s.pixel_buffer.width, s.pixel_buffer.height) == (1024, 768)
    frame(context, program, s, 1024, 768, [(UPPER_RIGHT, (0.0, 1.0, 0.0, 1.0), 42.0)])
    # end() asked for attachment 1 with the new width and height.
    assert (s.pixel_buffer.read_width, s.pixel_buffer.read_height) == (1024, 768)
    assert s.get_pixel_id(1023, 767) == 42.0 and s.get_pixel_id(0, 0) == -1.0
    with pytest.raises(IndexError):
        s.get_pixel_id(1024, 0)
    save(tmp_path / "resized_ids.png", id_picture(ids(s)))


@pytest.mark.parametrize("size", [(-1, 10), (10, -1), (0, 10), (1 << 20, 4)])
def test_failed_resize_is_reported_and_the_surface_keeps_its_size(gl, context, program, unraisable, size):
    s = PickSurface(W, H)
    s.resize(*size)
    assert len(unraisable) == 1
    assert unraisable[0].object == f"{CLS}.resize" and unraisable[0].exc_type is ValueError
    assert (s.pixel_buffer.width, s.pixel_buffer.height) == (W, H)
    assert (s.id_texture.width, s.id_texture.height) == (W, H)
    frame(context, program, s, W, H, [(WHOLE, (1.0, 0.0, 0.0, 1.0), 3.0)])
    assert len(unraisable) == 1
    assert (s.pixel_buffer.read_width, s.pixel_buffer.read_height) == (W, H)
    assert s.get_pixel_id(W - 1, H - 1) == 3.0


def test_old_surfaces_refuse_a_new_context(gl, gl_session, unraisable, capfd):
    s = PickSurface(4, 4)
    gl_session.close_test_gl_context()
    gl_session.create_test_gl_context()
    s.begin()
    s.end()
    s.resize(8, 8)
    reports = [(u.object, u.exc_type, str(u.exc_value)) for u in unraisable]
    fb_msg = "vesk.opengl.buffers.frame_buffer.FrameBuffer belongs to another OpenGL context"
    pb_msg = "vesk.opengl.buffers.pixel_buffer.PixelBuffer belongs to another OpenGL context"
    assert reports == [(f"{CLS}.begin", RuntimeError, fb_msg),
                       (f"{CLS}.end", RuntimeError, pb_msg),
                       (f"{CLS}.end", RuntimeError, fb_msg),
                       (f"{CLS}.resize", RuntimeError, pb_msg)]
    assert "another OpenGL context" in capfd.readouterr().err
    with pytest.raises(RuntimeError, match="^" + pb_msg + "$"):
        s.get_pixel_id(0, 0)
    assert gl.glGetIntegerv(gl.GL_DRAW_FRAMEBUFFER_BINDING) == 0


# ------------------------------------------------------------------ method table

def test_c_entries_run_the_bodies(gl, context, program):
    begin, end, get_pixel_id, resize = c_entries()
    s = PickSurface(4, 4)
    resize(s, 6, 5, 0)
    assert s.color_texture.width == 6
    begin(s, 0)
    assert gl.glGetIntegerv(gl.GL_DRAW_FRAMEBUFFER_BINDING) != 0
    scene = SceneState()
    scene.set_viewport(Rectanglei(0, 0, 6, 5))
    context.set_scene_state(scene)
    end(s, 0)
    assert gl.glGetIntegerv(gl.GL_DRAW_FRAMEBUFFER_BINDING) == 0
    assert get_pixel_id(s, 5, 4, 0) == -1.0
    with pytest.raises(IndexError):
        get_pixel_id(s, 6, 0, 0)


def test_c_entries_reach_python_overrides(gl, unraisable):
    begin, end, get_pixel_id, resize = c_entries()
    calls = []

    class Tracked(PickSurface):
        def begin(self):
            calls.append("begin")

        def end(self):
            raise KeyError("end override")

        def get_pixel_id(self, x, y):
            calls.append(("get", x, y))
            return 99.5

        def resize(self, width, height):
            calls.append(("resize", width, height))
            super().resize(width, height + 1)

    s = Tracked(4, 4)
    begin(s, 0)
    assert get_pixel_id(s, 3, -2, 0) == 99.5
    resize(s, 7, 8, 0)
    assert calls == ["begin", ("get", 3, -2), ("resize", 7, 8)]
    assert (s.id_texture.width, s.id_texture.height) == (7, 9)
    end(s, 0)
    assert [(u.object, u.exc_type) for u in unraisable] == [(f"{CLS}.end", KeyError)]
    # Skip flag 1: the compiled bodies.
    begin(s, 1)
    end(s, 1)
    assert calls == ["begin", ("get", 3, -2), ("resize", 7, 8)]
    assert gl.glGetIntegerv(gl.GL_DRAW_FRAMEBUFFER_BINDING) == 0
    bits = struct.pack("f", get_pixel_id(s, 0, 0, 1))  # whatever the attachment holds
    assert bits == struct.pack("f", s.pixel_buffer.get_float(0, 0))
