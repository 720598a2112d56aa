"""TextureUnits: textures bound to units on their own target (read back per
unit and seen by a draw), the cache of what each unit holds, and the frame
end that unbinds them."""
import pytest

from ctxhelpers import cover
from vesk.opengl.buffers.texture import Texture2D, TextureArray2D, TextureParameters2D
from vesk.opengl.render_state.draw_state import DrawState
from vesk.opengl.render_state.render_state import RenderState

GL_TRIANGLES = 4


def texture_2d(gl, rgba=(0, 0, 0, 255)):
    t = Texture2D(2, 2, gl.GL_RGBA8, gl.GL_RGBA, gl.GL_UNSIGNED_BYTE, TextureParameters2D.NEAREST_CLAMP)
    gl.glTextureSubImage2D(t.gl_id, 0, 0, 0, 2, 2, gl.GL_RGBA, gl.GL_UNSIGNED_BYTE, bytes(rgba) * 4)
    return t


def array_2d():
    return TextureArray2D(2, 2, 3, TextureParameters2D.NEAREST_CLAMP)


def bound(gl, unit):
    """(2D, 2D array) names bound on `unit`; the active unit is restored."""
    active = gl.glGetIntegerv(gl.GL_ACTIVE_TEXTURE)
    gl.glActiveTexture(gl.GL_TEXTURE0 + unit)
    try:
        return (int(gl.glGetIntegerv(gl.GL_TEXTURE_BINDING_2D)),
                int(gl.glGetIntegerv(gl.GL_TEXTURE_BINDING_2D_ARRAY)))
    finally:
        gl.glActiveTexture(active)


def test_bound_on_its_target_and_unit(gl, context):
    units = context.texture_units
    tex, arr = texture_2d(gl), array_2d()
    units.set_texture(3, tex)
    units.set_texture(2, arr)
    assert bound(gl, 3) == (tex.gl_id, 0)
    assert bound(gl, 2) == (0, arr.gl_id)
    assert gl.glGetIntegerv(gl.GL_ACTIVE_TEXTURE) == gl.GL_TEXTURE0
    # Another target on the same unit replaces the first.
    units.set_texture(3, arr)
    assert bound(gl, 3) == (0, arr.gl_id)
    units.set_texture(3, None)
    assert bound(gl, 3) == (0, 0)
    units.set_texture(units.max_units - 1, tex)  # beyond the cached units
    assert bound(gl, units.max_units - 1) == (tex.gl_id, 0)


def test_a_draw_samples_the_unit(gl, context, programs, mesh, target):
    units = context.texture_units
    red, green = texture_2d(gl, (255, 0, 0, 255)), texture_2d(gl, (0, 255, 0, 255))
    programs.texture.uniforms["u_tex"].value = 5
    ds = DrawState(RenderState(), programs.texture, mesh(cover(), [0, 1, 2]))
    for tex, colour in ((red, (255, 0, 0, 255)), (green, (0, 255, 0, 255)), (red, (255, 0, 0, 255))):
        units.set_texture(5, tex)
        context.draw(GL_TRIANGLES, 3, ds)
        assert target.color() == colour


def test_an_unchanged_unit_is_not_bound_again_until_reset(gl, context):
    units = context.texture_units
    a, b = texture_2d(gl), texture_2d(gl)
    units.set_texture(0, a)
    gl.glBindTextureUnit(0, b.gl_id)  # behind the cache's back
    units.set_texture(0, a)
    assert bound(gl, 0) == (b.gl_id, 0)
    context.reset_state_cache()
    units.set_texture(0, a)
    assert bound(gl, 0) == (a.gl_id, 0)


def test_the_cache_keeps_a_bound_texture_alive(gl, context):
    import gc

    units = context.texture_units
    tex = texture_2d(gl)
    name = tex.gl_id
    units.set_texture(1, tex)
    del tex
    gc.collect()
    # Still bound and still a texture: a new texture cannot take the name
    # while the cache says unit 1 holds it.
    assert gl.glIsTexture(name) and bound(gl, 1) == (name, 0)
    assert texture_2d(gl).gl_id != name
    context.end_frame()
    assert not gl.glIsTexture(name)


def test_end_frame_unbinds_every_unit_it_used(gl, context):
    units = context.texture_units
    tex, arr = texture_2d(gl), array_2d()
    units.set_texture(0, tex)
    units.set_texture(40, arr)
    context.reset_state_cache()  # what was bound is still unbound at the frame's end
    context.end_frame()
    assert bound(gl, 0) == (0, 0) and bound(gl, 40) == (0, 0)


@pytest.mark.parametrize("unit, texture, error, text", [
    (-1, None, ValueError, "texture unit -1 is outside 0 .."),
    ("max", None, ValueError, "is outside 0 .."),
    (0, "texture", TypeError, "Cannot convert str to vesk.opengl.buffers.texture.Texture"),
    (0, 1, TypeError, "Cannot convert int"),
    (2 ** 31, None, OverflowError, None),
])
def test_bad_units_and_textures(gl, context, unit, texture, error, text):
    units = context.texture_units
    if unit == "max":
        unit = units.max_units
    with pytest.raises(error) as e:
        units.set_texture(unit, texture)
    if text:
        assert text in str(e.value)


def test_texture_of_a_closed_context(gl, gl_session):
    from vesk.opengl.context import Context

    gl_session.close_test_gl_context()
    gl_session.create_test_gl_context()
    old = texture_2d(gl)
    gl_session.close_test_gl_context()
    gl_session.create_test_gl_context()
    context = Context()
    new = texture_2d(gl, (1, 2, 3, 4))
    assert new.gl_id == old.gl_id  # names start over in a new context
    with pytest.raises(RuntimeError) as e:
        context.texture_units.set_texture(0, old)
    assert str(e.value) == "Texture2D belongs to another OpenGL context"
    assert bound(gl, 0) == (0, 0)
    context.texture_units.set_texture(0, new)
    assert new.read() == bytes((1, 2, 3, 4)) * 4
    context.end_frame()
