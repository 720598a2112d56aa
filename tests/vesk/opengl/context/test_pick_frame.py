"""A picking frame through the context: a FrameBuffer with a colour and an
id attachment set by the scene state, cleared to the "no object" id, a draw
writing an id, and the PixelBuffer read-back of both."""
import pytest

from linvec.rectanglei import Rectanglei
from linvec.vector4f import Vector4f
from vesk.opengl.buffers.frame_buffer import BackBuffer, FrameBuffer
from vesk.opengl.buffers.pixel_buffer import PixelBuffer
from vesk.opengl.buffers.texture import TextureParameters2D
from vesk.opengl.render_state.draw_state import DrawState
from vesk.opengl.render_state.render_state import RenderState
from vesk.opengl.scene_state import SceneState

W, H = 16, 12


@pytest.fixture
def pick_target(gl):
    fb = FrameBuffer(W, H)
    fb.initialize()
    p = TextureParameters2D.NEAREST_CLAMP
    fb.add_color_attachment("color", p, gl.GL_RGBA8, gl.GL_RGBA, gl.GL_UNSIGNED_BYTE)
    fb.add_color_attachment("id", p, gl.GL_R32F, gl.GL_RED, gl.GL_FLOAT)
    yield fb
    fb.unbind()


def test_pick_frame(gl, context, programs, mesh, pick_target):
    scene = SceneState()
    scene.frame_buffer = pick_target
    scene.set_viewport(Rectanglei(0, 0, W, H))
    scene.clear_state.color = Vector4f(0.0, 0.0, 1.0, 1.0)
    context.set_scene_state(scene)
    assert gl.glGetIntegerv(gl.GL_DRAW_FRAMEBUFFER_BINDING) == pick_target.gl_id
    # A triangle over the lower left half, id 12345.
    programs.color.uniforms["u_color"].value = (1.0, 0.0, 0.0, 1.0)
    programs.color.uniforms["u_id"].value = 12345.0
    rs = RenderState()
    rs.depth_test.enabled = True
    context.draw(4, 3, DrawState(rs, programs.color, mesh([(-1, -1, 0), (1, -1, 0), (-1, 1, 0)], [0, 1, 2])))
    pixels = PixelBuffer(W, H)
    pixels.read_attachment(1, W, H)
    assert pixels.get_float(1, 1) == 12345.0
    assert pixels.get_float(W - 1, H - 1) == -1.0  # cleared to the "no object" id
    assert gl.glGetError() == gl.GL_NO_ERROR
    pick_target.unbind()
    color = pick_target.color_attachments[0].read()
    assert color[:4] == bytes((255, 0, 0, 255)) and color[-4:] == bytes((0, 0, 255, 255))


def test_back_buffer_as_the_frame_buffer(gl, context, pick_target):
    pick_target.bind()
    scene = SceneState()
    scene.frame_buffer = BackBuffer(1, 1)
    scene.auto_clear = False
    context.set_scene_state(scene)
    assert gl.glGetIntegerv(gl.GL_DRAW_FRAMEBUFFER_BINDING) == 0
