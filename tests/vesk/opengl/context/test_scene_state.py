"""SceneState and Context.set_scene_state: the viewport, the frame buffer
bound by name, the SceneStateBlock written into the uniform buffer (read
back and compared with the camera), the clear, and relative-to-eye drawing
of double-single positions through the GLSL include."""
import math
import pickle

import numpy as np
import pytest

from ctxhelpers import SIZE, cover
from glhelpers import buffer_bytes
from linvec.rectanglef import Rectanglef
from linvec.rectanglei import Rectanglei
from linvec.vector3 import Vector3
from linvec.vector4f import Vector4f
from vesk.opengl.render_state.draw_state import DrawState
from vesk.opengl.render_state.render_state import RenderState
from vesk.opengl.scene_state import ClearState, SceneState, UniformBuffer
from vesk.scene.camera import Camera

GL_TRIANGLES = 4
BLOCK_SIZE = 256


def matrix(m):
    """A linvec Matrix4 (column-major) as a numpy matrix."""
    return np.array(list(m), dtype=np.float64).T


def column_major(a):
    return np.asarray(a, dtype=np.float64).T.reshape(16)


def expected_block(camera, viewport):
    """The SceneStateBlock of `camera` computed here from its view and
    projection, as std140 float32 values."""
    view, proj = matrix(camera.view), matrix(camera.projection)
    rotation = view.copy()
    rotation[:3, 3] = 0.0
    eye = np.array(list(camera.eye), dtype=np.float64)
    high = eye.astype(np.float32)
    low = (eye - high.astype(np.float64)).astype(np.float32)
    values = np.concatenate([
        column_major(proj @ rotation), column_major(rotation), column_major(proj),
        list(high) + [0.0], list(low) + [0.0], viewport,
        [2.0 / math.log2(camera.far + 1.0), camera.near, camera.far, 0.0]])
    return values.astype(np.float32)


def block_values(gl, scene_state):
    return np.frombuffer(buffer_bytes(gl, scene_state.uniform_buffer._gl_id), np.float32)


def orbit_camera(rect):
    camera = Camera(rect)
    camera.eye = Vector3(7000.25, -1234.5, 3000.125)
    camera.target = Vector3(10.0, 20.0, -30.0)
    camera.up = Vector3(0.0, 0.0, 1.0)
    camera.vertical_fov = 0.9
    camera.near, camera.far = 1.5, 50000.0
    return camera


# ------------------------------------------------------------------ the scene state itself


def test_defaults(gl):
    s = SceneState()
    c = s.clear_state
    assert (tuple(c.color), c.depth, c.stencil, c.id) == ((0.0, 0.0, 0.0, 0.0), 1.0, 0, -1.0)
    assert (s.frame_buffer, s.camera, s.viewport, s.auto_clear) == (None, None, None, True)
    ub = s.uniform_buffer
    assert isinstance(ub, UniformBuffer) and ub.size == BLOCK_SIZE
    assert gl.glIsBuffer(ub._gl_id)
    assert buffer_bytes(gl, ub._gl_id) == bytes(BLOCK_SIZE)
    assert SceneState().uniform_buffer._gl_id != ub._gl_id


def test_clear_state_values():
    c = ClearState()
    color = Vector4f(0.1, 0.2, 0.3, 0.4)
    c.color = color
    c.depth, c.stencil, c.id = 0.5, 3, 16777217
    assert c.color is color  # the object itself
    assert (c.depth, c.stencil, c.id) == (0.5, 3, 16777216.0)
    for name, bad, error in (("color", None, TypeError), ("color", (1, 2, 3, 4), TypeError),
                             ("stencil", 2 ** 31, OverflowError), ("depth", "x", TypeError)):
        with pytest.raises(error):
            setattr(c, name, bad)


def test_properties(gl):
    s = SceneState()
    camera = Camera(Rectanglei(0, 0, 4, 4))
    s.camera = camera
    s.frame_buffer = object_ = object()
    assert (s.camera, s.frame_buffer) == (camera, object_)
    s.camera = None
    with pytest.raises(TypeError):
        s.camera = "camera"
    with pytest.raises(TypeError):
        s.clear_state = None
    with pytest.raises(AttributeError):
        s.uniform_buffer = None
    with pytest.raises(TypeError) as e:
        pickle.dumps(s)
    assert str(e.value) == "no default __reduce__ due to non-trivial __cinit__"


@pytest.mark.parametrize("rect, expected", [
    (Rectanglei(1, 2, 300, 200), (1, 2, 300, 200)),
    (Rectanglef(0.4, 1.6, 640.5, 479.49), (0, 2, 640, 479)),
    (Rectanglef(-10.0, 0.0, 0.0, 0.0), (-10, 0, 0, 0)),
])
def test_set_viewport(gl, rect, expected):
    s = SceneState()
    camera = Camera(Rectanglei(0, 0, 1, 1))
    s.camera = camera
    s.set_viewport(rect)
    v = s.viewport
    assert (v.x, v.y, v.width, v.height) == expected
    assert camera.rectangle is rect  # the aspect follows the viewport


@pytest.mark.parametrize("rect, error", [
    (Rectanglei(0, 0, -1, 10), ValueError),
    (Rectanglef(0.0, 0.0, float("nan"), 1.0), ValueError),
    (Rectanglef(0.0, 0.0, 1e10, 1.0), ValueError),
    ((0, 0, 10, 10), TypeError),
    (None, TypeError),
])
def test_set_viewport_refuses(gl, rect, error):
    s = SceneState()
    s.set_viewport(Rectanglei(1, 1, 2, 2))
    with pytest.raises(error):
        s.set_viewport(rect)
    assert tuple(s.viewport) == (1, 1, 2, 2)


BLOCK_MEMBERS = [  # (member, offset, GL type): the include's layout, as the C side writes it
    ("view_projection_rte", 0, 0x8B5C), ("view_rotation", 64, 0x8B5C), ("projection", 128, 0x8B5C),
    ("eye_high", 192, 0x8B52), ("eye_low", 208, 0x8B52), ("viewport", 224, 0x8B52),
    ("logz_fcoef", 240, 0x1406), ("near_plane", 244, 0x1406), ("far_plane", 248, 0x1406),
]


def test_the_include_declares_the_written_layout(gl, programs):
    block = programs.block.uniform_blocks["SceneStateBlock"]
    members = {name.split(".")[-1]: (m.offset, m.type) for name, m in block.members.items()}
    assert members == {name: (offset, kind) for name, offset, kind in BLOCK_MEMBERS}
    assert block.data_size == BLOCK_SIZE
    block.bind(SceneState().uniform_buffer)  # an object with _gl_id
    gl.glBindBuffer(gl.GL_UNIFORM_BUFFER, 0)


# ------------------------------------------------------------------ set_scene_state


def test_set_scene_state_writes_the_camera_block(gl, context, target):
    s = SceneState()
    s.camera = orbit_camera(Rectanglei(0, 0, 4, 3))
    s.set_viewport(Rectanglei(1, 2, 4, 3))
    s.frame_buffer = target
    s.auto_clear = False
    target.unbind()
    context.set_scene_state(s)
    assert target.binds == 2 and gl.glGetIntegerv(gl.GL_DRAW_FRAMEBUFFER_BINDING) == target.fbo
    assert list(gl.glGetIntegerv(gl.GL_VIEWPORT)) == [1, 2, 4, 3]
    got, want = block_values(gl, s), expected_block(s.camera, [1, 2, 4, 3])
    assert np.array_equal(got[192 // 4:], want[192 // 4:])  # eye, viewport, coefficients exactly
    assert np.allclose(got[:48], want[:48], rtol=1e-6, atol=1e-7)
    assert gl.glGetIntegerv(gl.GL_COPY_WRITE_BUFFER_BINDING) == 0
    assert gl.glGetIntegerv(gl.GL_UNIFORM_BUFFER_BINDING) == 0


def test_block_follows_the_camera(gl, context, target):
    s = SceneState()
    s.camera = orbit_camera(Rectanglei(0, 0, 8, 8))
    s.auto_clear = False
    context.set_scene_state(s)
    s.camera.eye.x = -5000.0  # in place
    s.camera.far = 1e7
    context.set_scene_state(s)
    got, want = block_values(gl, s), expected_block(s.camera, [0, 0, SIZE, SIZE])
    assert np.array_equal(got[48:], want[48:])


def test_without_viewport_and_camera(gl, context, target):
    gl.glViewport(0, 0, 5, 6)
    s = SceneState()
    s.auto_clear = False
    context.set_scene_state(s)
    assert list(gl.glGetIntegerv(gl.GL_VIEWPORT)) == [0, 0, 5, 6]  # kept
    values = block_values(gl, s)
    assert list(values[56:60]) == [0, 0, 5, 6]  # the viewport alone is written
    assert not values[:56].any() and not values[60:].any()


def test_none_frame_buffer_keeps_the_bound_one(gl, context, target):
    s = SceneState()
    s.clear_state.color = Vector4f(1.0, 0.0, 0.0, 1.0)
    s.clear_state.id = 7.0
    context.set_scene_state(s)  # auto_clear: into the bound target
    assert gl.glGetIntegerv(gl.GL_DRAW_FRAMEBUFFER_BINDING) == target.fbo
    assert target.color() == (255, 0, 0, 255) and target.id() == 7.0
    assert target.depth_value() == 1.0 and target.stencil() == 0


def test_auto_clear_off_keeps_the_pixels(gl, context, target):
    s = SceneState()
    context.set_scene_state(s)
    s.clear_state.color = Vector4f(0.0, 1.0, 0.0, 1.0)
    s.auto_clear = False
    context.set_scene_state(s)
    assert target.color() == (0, 0, 0, 0)
    context.clear(s.clear_state)
    assert target.color() == (0, 255, 0, 255)


class FailingBuffer:
    def bind(self):
        raise KeyError("no frame buffer here")


def test_a_failing_bind_stops_the_scene_state(gl, context, target):
    s = SceneState()
    s.frame_buffer = FailingBuffer()
    s.set_viewport(Rectanglei(0, 0, 2, 2))
    with pytest.raises(KeyError):
        context.set_scene_state(s)
    assert list(gl.glGetIntegerv(gl.GL_VIEWPORT)) == [0, 0, SIZE, SIZE]
    with pytest.raises(TypeError) as e:
        context.set_scene_state(None)
    assert "Argument 'scene_state' has incorrect type" in str(e.value)


def test_camera_errors_reach_the_caller(gl, context, target):
    s = SceneState()
    s.camera = Camera(Rectanglei(0, 0, 1, 1))
    s.camera.target = s.camera.eye
    with pytest.raises(ZeroDivisionError):
        context.set_scene_state(s)


# ------------------------------------------------------------------ drawing relative to the eye


def double_single(points):
    p = np.asarray(points, dtype=np.float64)
    high = p.astype(np.float32)
    low = (p - high.astype(np.float64)).astype(np.float32)
    return [tuple(map(float, v)) for v in high], [tuple(map(float, v)) for v in low]


def test_relative_to_eye_keeps_precision_far_from_the_origin(gl, context, programs, mesh, target):
    # The eye 2e7 from the origin, 0.3 off a float; a quad whose right edge
    # lies 0.3 left of the eye, one unit in front: at 90 degrees that edge
    # falls between pixel columns 2 and 3 of 8. Plain floats would put it
    # at the eye (2e7 + 0.3 rounds to 2e7), between columns 3 and 4.
    camera = Camera(Rectanglei(0, 0, SIZE, SIZE))
    eye = (20000000.3, 10000000.7, -3000000.1)
    camera.eye = Vector3(*eye)
    camera.target = Vector3(eye[0], eye[1], eye[2] - 1.0)
    camera.vertical_fov = math.pi / 2
    camera.near, camera.far = 0.5, 1e5
    s = SceneState()
    s.camera = camera
    s.set_viewport(Rectanglei(0, 0, SIZE, SIZE))
    context.set_scene_state(s)
    x0, x1, y0, y1, z = eye[0] - 10.0, eye[0] - 0.3, eye[1] - 10.0, eye[1] + 10.0, eye[2] - 1.0
    high, low = double_single([(x0, y0, z), (x1, y0, z), (x0, y1, z), (x1, y1, z)])
    rs = RenderState()
    rs.depth_test.enabled, rs.depth_test.function = True, 0x0207  # ALWAYS, depth written
    programs.rte.uniforms["u_color"].value = (1.0, 1.0, 1.0, 1.0)
    programs.rte.uniform_blocks["SceneStateBlock"].bind(s.uniform_buffer)
    context.draw(GL_TRIANGLES, 6, DrawState(rs, programs.rte, mesh(high, [0, 1, 2, 1, 3, 2], low)))
    row = [target.color(x, SIZE // 2)[0] for x in range(SIZE)]
    assert row == [255, 255, 255, 0, 0, 0, 0, 0]
    # Logarithmic depth at distance 1: (log2(2) * logz_fcoef - 1 + 1) / 2.
    assert target.depth_value(1, SIZE // 2) == pytest.approx(camera.logz_fcoef / 2, abs=1e-6)
    assert target.depth_value(6, SIZE // 2) == 1.0
