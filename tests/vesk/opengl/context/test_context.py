"""Context: the render-state cache against GL's own state, pixels drawn with
blending, culling and depth, clears, frame ends, and the GL context it
belongs to."""
import pickle

import pytest

from ctxhelpers import SIZE, cover, read_gl_state, wanted_state
from linvec.vector4f import Vector4f
from vesk.opengl.context import Context, TextureUnits
from vesk.opengl.render_state.draw_state import DrawState
from vesk.opengl.render_state.render_state import RenderState
from vesk.opengl.scene_state import ClearState, SceneState

GL_POINTS, GL_LINES, GL_TRIANGLES = 0, 1, 4
KEEP, ZERO_OP, REPLACE, INCR, DECR, INVERT = 0x1E00, 0, 0x1E01, 0x1E02, 0x1E03, 0x150A
NEVER, LESS, EQUAL, LEQUAL, GREATER, NOTEQUAL, ALWAYS = 0x200, 0x201, 0x202, 0x203, 0x204, 0x205, 0x207


def close(got, expected):
    """Colours equal up to the rounding of 0.5 steps."""
    return all(abs(g - e) <= 1 for g, e in zip(got, expected))


def state_a():
    rs = RenderState()
    b = rs.blending
    b.enabled, b.equation = True, 0x8006
    b.source_rgb_factor, b.destination_rgb_factor = 0x0302, 0x0303  # SRC_ALPHA, ONE_MINUS_SRC_ALPHA
    b.source_alpha_factor, b.destination_alpha_factor = 1, 0
    c = rs.facet_culling
    c.enabled, c.turn_sense, c.face = True, 0x0900, 0x0405
    rs.depth_test.enabled, rs.depth_test.function = True, LEQUAL
    rs.depth_mask, rs.depth_clamp_enabled = False, True
    s = rs.stencil_test
    s.enabled = True
    f, k = s.front, s.back
    f.stencil_fail_operation, f.depth_fail_stencil_pass_operation = KEEP, INCR
    f.depth_pass_stencil_pass_operation, f.stencil_test_function = REPLACE, EQUAL
    f.reference_value, f.mask = 3, 0x0F
    k.stencil_fail_operation, k.depth_fail_stencil_pass_operation = ZERO_OP, DECR
    k.depth_pass_stencil_pass_operation, k.stencil_test_function = INVERT, NOTEQUAL
    k.reference_value, k.mask = 1, 0xFF
    m = rs.color_mask
    m.red, m.green, m.blue, m.alpha = True, False, True, False
    return rs


def state_b():
    rs = RenderState()
    b = rs.blending
    b.enabled, b.equation = False, 0x8008  # GL_MAX
    b.source_rgb_factor, b.source_alpha_factor = 0x0306, 0  # DST_COLOR, ZERO
    b.destination_rgb_factor, b.destination_alpha_factor = 1, 0x0303
    c = rs.facet_culling
    c.enabled, c.turn_sense, c.face = False, 0x0901, 0x0408
    rs.depth_test.enabled, rs.depth_test.function = False, GREATER
    rs.depth_mask, rs.depth_clamp_enabled = True, False
    s = rs.stencil_test
    s.enabled = False
    s.front.stencil_test_function, s.front.reference_value = ALWAYS, 0
    s.back.stencil_fail_operation, s.back.reference_value, s.back.mask = REPLACE, 2, 0x7F
    m = rs.color_mask
    m.red, m.green, m.blue, m.alpha = False, True, False, True
    return rs


def test_states_a_b_a_reach_gl(gl, context, programs, mesh, target):
    binding = mesh(cover(), [0, 1, 2])
    a = DrawState(state_a(), programs.color, binding)
    b = DrawState(state_b(), programs.block, binding)
    for ds in (a, b, a, b):
        context.draw(GL_TRIANGLES, 3, ds)
        assert read_gl_state(gl) == wanted_state(ds.render_state, ds.program)
        assert gl.glGetIntegerv(gl.GL_VERTEX_ARRAY_BINDING) == binding.gl_id
    assert gl.glGetError() == gl.GL_NO_ERROR


def test_changed_member_reaches_gl(gl, context, programs, mesh, target):
    rs = RenderState()
    ds = DrawState(rs, programs.color, mesh(cover()))
    context.draw(GL_TRIANGLES, 3, ds)
    rs.blending.enabled = True
    rs.stencil_test.back.reference_value = 9
    rs.color_mask = type(rs.color_mask)()
    rs.color_mask.alpha = False
    context.draw(GL_TRIANGLES, 3, ds)
    assert read_gl_state(gl) == wanted_state(rs, programs.color)


def test_unchanged_state_is_not_set_again_until_the_cache_is_reset(gl, context, programs, mesh, target):
    ds = DrawState(state_a(), programs.color, mesh(cover()))
    context.draw(GL_TRIANGLES, 3, ds)
    # Changed behind the context's back: the cache does not look at GL.
    gl.glDisable(gl.GL_BLEND)
    gl.glDepthFunc(gl.GL_NEVER)
    gl.glUseProgram(0)
    context.draw(GL_TRIANGLES, 3, ds)
    assert not gl.glIsEnabled(gl.GL_BLEND)
    assert gl.glGetIntegerv(gl.GL_DEPTH_FUNC) == gl.GL_NEVER
    assert gl.glGetIntegerv(gl.GL_CURRENT_PROGRAM) == 0
    context.reset_state_cache()
    context.draw(GL_TRIANGLES, 3, ds)
    assert gl.glIsEnabled(gl.GL_BLEND)
    assert gl.glGetIntegerv(gl.GL_DEPTH_FUNC) == gl.GL_LEQUAL
    assert gl.glGetIntegerv(gl.GL_CURRENT_PROGRAM) == programs.color._gl_id


def test_the_vertex_array_is_bound_on_every_draw(gl, context, programs, mesh, target):
    # Renderables unbind their binding after drawing; the next draw binds it again.
    binding = mesh(cover(), [0, 1, 2])
    ds = DrawState(RenderState(), programs.color, binding)
    programs.color.uniforms["u_color"].value = (0.0, 1.0, 0.0, 1.0)
    context.draw(GL_TRIANGLES, 3, ds)
    binding.unbind()
    gl.glClearColor(0, 0, 0, 0)
    gl.glClear(gl.GL_COLOR_BUFFER_BIT)
    context.draw(GL_TRIANGLES, 3, ds)
    assert gl.glGetIntegerv(gl.GL_VERTEX_ARRAY_BINDING) == binding.gl_id
    assert target.color() == (0, 255, 0, 255)


def blend_over_blue(rs):
    rs.blending.enabled = True
    rs.blending.source_rgb_factor, rs.blending.destination_rgb_factor = 0x0302, 0x0303


def cull_clockwise(rs):
    rs.facet_culling.enabled = True
    rs.facet_culling.turn_sense = 0x0900  # the counter-clockwise triangle is a back face


def cull_counter_clockwise(rs):
    rs.facet_culling.enabled = True


def depth_less(rs):
    rs.depth_test.enabled = True  # 0.5 is behind the cleared 0.25: nothing drawn


def depth_greater(rs):
    rs.depth_test.enabled, rs.depth_test.function = True, GREATER


def mask_red_only(rs):
    rs.color_mask.green, rs.color_mask.blue, rs.color_mask.alpha = False, False, False


PIXELS = [
    # (render state change, expected colour; the clear is (0, 0, 1, 1), the
    # triangle (1, 0, 0, 0.5) at depth 0.5 over a depth of 0.25)
    ("default", None, (255, 0, 0, 128)),
    ("blending", blend_over_blue, (128, 0, 127, 128)),
    ("culled", cull_clockwise, (0, 0, 255, 255)),
    ("front face drawn", cull_counter_clockwise, (255, 0, 0, 128)),
    ("depth less", depth_less, (0, 0, 255, 255)),
    ("depth greater", depth_greater, (255, 0, 0, 128)),
    ("colour mask", mask_red_only, (255, 0, 255, 255)),
]


@pytest.mark.parametrize("change, expected", [p[1:] for p in PIXELS], ids=[p[0] for p in PIXELS])
def test_pixels(gl, context, programs, mesh, target, change, expected):
    clear = ClearState()
    clear.color = Vector4f(0.0, 0.0, 1.0, 1.0)
    clear.depth = 0.25
    context.clear(clear)
    rs = RenderState()
    if change:
        change(rs)
    programs.color.uniforms["u_color"].value = (1.0, 0.0, 0.0, 0.5)
    # depth 0.5 in window coordinates: z = 0 in clip space
    context.draw(GL_TRIANGLES, 3, DrawState(rs, programs.color, mesh(cover(0.0), [0, 1, 2])))
    assert close(target.color(), expected), target.color()


def test_depth_mask_off_leaves_the_depth_buffer(gl, context, programs, mesh, target):
    clear = ClearState()
    clear.depth = 0.75
    context.clear(clear)
    rs = RenderState()
    rs.depth_test.enabled = True
    rs.depth_mask = False
    binding = mesh(cover(0.0), [0, 1, 2])
    context.draw(GL_TRIANGLES, 3, DrawState(rs, programs.color, binding))
    assert target.depth_value() == pytest.approx(0.75, abs=1e-6)
    rs.depth_mask = True
    context.draw(GL_TRIANGLES, 3, DrawState(rs, programs.color, binding))
    assert target.depth_value() == pytest.approx(0.5, abs=1e-6)


def test_stencil_reaches_pixels(gl, context, programs, mesh, target):
    clear = ClearState()
    clear.stencil = 5
    context.clear(clear)
    rs = RenderState()
    rs.stencil_test.enabled = True
    front = rs.stencil_test.front
    front.stencil_test_function, front.reference_value = EQUAL, 5
    front.depth_pass_stencil_pass_operation = INCR
    ds = DrawState(rs, programs.color, mesh(cover(), [0, 1, 2]))
    context.draw(GL_TRIANGLES, 3, ds)
    assert target.stencil() == 6
    context.draw(GL_TRIANGLES, 3, ds)  # 6 != 5: the test fails, KEEP
    assert target.stencil() == 6


def test_arrays_without_index_buffer(gl, context, programs, mesh, target):
    programs.color.uniforms["u_color"].value = (0.0, 0.0, 1.0, 1.0)
    binding = mesh(cover())
    context.draw(GL_TRIANGLES, 3, DrawState(RenderState(), programs.color, binding))
    assert target.color() == (0, 0, 255, 255)
    gl.glClear(gl.GL_COLOR_BUFFER_BIT)
    context.draw(GL_TRIANGLES, 2, DrawState(RenderState(), programs.color, binding))  # no triangle
    assert target.color() == (0, 0, 0, 0)


def test_the_id_attachment_receives_the_id(gl, context, programs, mesh, target):
    clear = ClearState()
    context.clear(clear)
    assert target.id() == -1.0
    programs.color.uniforms["u_id"].value = 16777217  # rounded to a 32-bit float
    context.draw(GL_TRIANGLES, 3, DrawState(RenderState(), programs.color, mesh(cover(), [0, 1, 2])))
    assert target.id() == 16777216.0


def test_clear_values_read_back(gl, context, programs, mesh, target):
    # A render state that masks colour and depth writes does not stop a clear.
    rs = RenderState()
    rs.depth_mask = False
    rs.color_mask.red = rs.color_mask.alpha = False
    context.draw(GL_TRIANGLES, 3, DrawState(rs, programs.color, mesh(cover(), [0, 1, 2])))
    clear = ClearState()
    clear.color = Vector4f(0.25, 0.5, 0.75, 1.0)
    clear.id = 42.5
    clear.depth = 0.125
    clear.stencil = 7
    context.clear(clear)
    assert close(target.color(), (64, 128, 191, 255))
    assert target.id() == 42.5
    assert target.depth_value() == pytest.approx(0.125, abs=1e-6)
    assert target.stencil() == 7
    # The masks the clear needed are in the cache: the next draw restores its own.
    context.draw(GL_TRIANGLES, 3, DrawState(rs, programs.color, mesh(cover(), [0, 1, 2])))
    assert not gl.glGetBooleanv(gl.GL_DEPTH_WRITEMASK)
    assert [bool(v) for v in gl.glGetBooleanv(gl.GL_COLOR_WRITEMASK)] == [False, True, True, False]


BAD_DRAWS = [
    ("mode", lambda ds: (0x0F, 3, ds), ValueError, "0x000f is not a primitive mode"),
    ("negative count", lambda ds: (GL_TRIANGLES, -1, ds), ValueError, "count must not be negative"),
    ("count beyond the indices", lambda ds: (GL_TRIANGLES, 4, ds), ValueError,
     "count 4 exceeds the 3 indices of the index buffer"),
    ("no draw state", lambda ds: (GL_TRIANGLES, 3, None), TypeError,
     "Argument 'draw_state' has incorrect type"),
    ("no program", lambda ds: (GL_TRIANGLES, 3, DrawState(ds.render_state, None, ds.binding)),
     TypeError, "the draw state's program is NoneType"),
    ("no binding", lambda ds: (GL_TRIANGLES, 3, DrawState(ds.render_state, ds.program, None)),
     TypeError, "the draw state's binding is NoneType"),
    ("no render state", lambda ds: (GL_TRIANGLES, 3, DrawState(None, ds.program, ds.binding)),
     TypeError, "the draw state's render_state is NoneType"),
]


@pytest.mark.parametrize("make, error, text", [b[1:] for b in BAD_DRAWS], ids=[b[0] for b in BAD_DRAWS])
def test_bad_draws_raise_and_draw_nothing(gl, context, programs, mesh, target, make, error, text):
    context.clear(ClearState())
    ds = DrawState(RenderState(), programs.color, mesh(cover(), [0, 1, 2]))
    with pytest.raises(error) as e:
        context.draw(*make(ds))
    assert text in str(e.value)
    assert target.color() == (0, 0, 0, 0)
    assert gl.glGetError() == gl.GL_NO_ERROR


def direct_write(obj, index, value):
    import ctypes

    ctypes.c_int32.from_address(id(obj) + object.__basicsize__ + 4 * index).value = value


@pytest.mark.parametrize("member, index, value, text", [
    ("blending", 1, 5, "the blend factor 0x0005"),
    ("blending", 0, 0x1234, "the blend equation 0x1234"),
    ("facet_culling", 1, 7, "the front-face winding 0x0007"),
    ("depth_test", 1, 0x0300, "the depth function 0x0300"),
])
def test_bad_direct_writes_fail_the_draw_without_gl_error(gl, context, programs, mesh, target,
                                                          member, index, value, text):
    rs = RenderState()
    direct_write(getattr(rs, member), index, value)
    with pytest.raises(ValueError) as e:
        context.draw(GL_TRIANGLES, 3, DrawState(rs, programs.color, mesh(cover())))
    assert text in str(e.value)
    assert gl.glGetError() == gl.GL_NO_ERROR


def test_unchecked_stencil_values_fail_the_draw(gl, context, programs, mesh, target):
    rs = RenderState()
    rs.stencil_test.back.depth_fail_stencil_pass_operation = 0x4242  # SideRefOps stores it unchecked
    with pytest.raises(ValueError) as e:
        context.draw(GL_TRIANGLES, 3, DrawState(rs, programs.color, mesh(cover())))
    assert "the stencil operation 0x4242" in str(e.value)
    assert gl.glGetError() == gl.GL_NO_ERROR


def test_end_frame_restores_gl_defaults(gl, context, programs, mesh, target):
    import glstate

    binding = mesh(cover(), [0, 1, 2])
    context.draw(GL_TRIANGLES, 3, DrawState(state_a(), programs.color, binding))
    scene = SceneState()
    programs.block.uniform_blocks["SceneStateBlock"].bind(scene.uniform_buffer)
    assert gl.glGetIntegerv(gl.GL_UNIFORM_BUFFER_BINDING) == scene.uniform_buffer._gl_id
    target.unbind()
    context.end_frame()
    assert glstate.differences(gl) == []
    # The cache forgot: GL state changed now is set again by the next draw.
    gl.glEnable(gl.GL_CULL_FACE)
    target.bind()
    context.draw(GL_TRIANGLES, 3, DrawState(RenderState(), programs.color, binding))
    assert not gl.glIsEnabled(gl.GL_CULL_FACE)


class CountingContext(Context):
    def __init__(self):
        self.calls = []

    def draw(self, mode, count, draw_state):
        self.calls.append((mode, count))
        super().draw(mode, count, draw_state)


def test_subclass_draw(gl, programs, mesh, target):
    ctx = CountingContext()
    try:
        ctx.draw(GL_LINES, 2, DrawState(RenderState(), programs.color, mesh(cover(), [0, 1, 2])))
        assert ctx.calls == [(GL_LINES, 2)]
    finally:
        ctx.end_frame()


def test_signatures_and_pickling(gl, context):
    import inspect

    assert str(inspect.signature(Context.draw)) == "(self, /, mode, count, draw_state)"
    assert Context.draw.__doc__.startswith(
        "Context.draw(self, GLenum mode, int count, DrawState draw_state) -> void")
    assert isinstance(context.texture_units, TextureUnits)
    assert context.texture_units is context.texture_units
    with pytest.raises(TypeError):
        TextureUnits()
    for obj in (context, context.texture_units):
        with pytest.raises(TypeError) as e:
            pickle.dumps(obj)
        assert str(e.value) == "no default __reduce__ due to non-trivial __cinit__"


def test_no_current_context(gl_session):
    from vesk.opengl.context import Context

    gl_session.close_test_gl_context()
    try:
        with pytest.raises(RuntimeError) as e:
            Context()
        assert str(e.value) == "no current OpenGL context"
    finally:
        gl_session.create_test_gl_context()


def test_objects_of_a_closed_context(gl, gl_session, shader_files):
    from OpenGL import GL

    from glhelpers import buffer_bytes
    from linvec.rectanglei import Rectanglei
    from vesk.scene.camera import Camera

    old = Context()
    old_scene = SceneState()
    gl_session.close_test_gl_context()
    try:
        with pytest.raises(RuntimeError) as e:
            old.end_frame()
        assert str(e.value) == "no current OpenGL context"
    finally:
        gl_session.create_test_gl_context()
    new = Context()
    scene = SceneState()
    scene.camera = Camera(Rectanglei(0, 0, 4, 3))
    scene.auto_clear = False
    new.set_scene_state(scene)
    written = buffer_bytes(GL, scene.uniform_buffer._gl_id)
    for call, what in [
        (lambda: old.draw(GL_TRIANGLES, 0, DrawState(None, None, None)), "Context"),
        (lambda: old.set_scene_state(scene), "Context"),
        (lambda: old.clear(ClearState()), "Context"),
        (old.end_frame, "Context"),
        (old.reset_state_cache, "Context"),
        (lambda: old.texture_units.set_texture(0, None), "TextureUnits"),
        (lambda: new.set_scene_state(old_scene), "SceneState's uniform buffer"),
    ]:
        with pytest.raises(RuntimeError) as e:
            call()
        assert str(e.value) == f"{what} belongs to another OpenGL context"
    assert buffer_bytes(GL, scene.uniform_buffer._gl_id) == written
    new.end_frame()
