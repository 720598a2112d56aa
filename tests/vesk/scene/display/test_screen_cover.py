"""ScreenCover: a texture of the viewport's size comes out pixel for pixel
and upright, consecutive draws each bind their own texture and draw one
point, the render state it leaves is the copy blending, argument checks,
failures of its steps and of its construction, and the C-level table."""
import ctypes
import inspect
import pathlib
import pickle

import numpy as np
import pytest
from PIL import Image

from linvec.rectanglei import Rectanglei
from linvec.vector4f import Vector4f
from vesk.opengl.buffers.frame_buffer import FrameBuffer
from vesk.opengl.buffers.texture import Texture2D, TextureArray2D, TextureParameter2D, TextureParameters2D
from vesk.opengl.context import Context
from vesk.opengl.glsl.glsl_message import GlslException
from vesk.opengl.scene_state import SceneState
from vesk.scene.display.screen_cover import ScreenCover

CLS = "vesk.scene.display.screen_cover.ScreenCover"
GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE = 0x8058, 0x1908, 0x1401
GL_LINEAR, GL_CLAMP_TO_EDGE = 0x2601, 0x812F
NEAREST = TextureParameters2D.NEAREST_CLAMP
LINEAR = TextureParameter2D(GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE)
W, H = 37, 23  # odd and not square: a half-texel slip shows
CLEAR = (0.25, 0.5, 0.75, 1.0)


@pytest.fixture
def context(gl):
    from glhelpers import current_egl_context

    ctx = Context()
    yield ctx
    if current_egl_context():
        ctx.end_frame()


@pytest.fixture
def target(gl):
    """A W x H frame buffer with one RGBA8 colour attachment."""
    fb = FrameBuffer(W, H)
    fb.add_color_attachment("color", NEAREST, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE)
    yield fb
    fb.unbind()


def begin(context, fb, width=W, height=H):
    """The frame protocol: the frame buffer bound, the viewport set, cleared."""
    scene = SceneState()
    scene.frame_buffer = fb
    scene.set_viewport(Rectanglei(0, 0, width, height))
    scene.clear_state.color = Vector4f(*CLEAR)
    context.set_scene_state(scene)


def picture(fb):
    """The frame buffer's colour as an image: (rows top first, columns, RGBA)."""
    t = fb.color_attachments[0]
    return np.flipud(np.frombuffer(t.read(), np.uint8).reshape(t.height, t.width, 4))


def image_file(path, rgba):
    Image.fromarray(rgba, "RGBA").save(path)
    return str(path)


def random_image(seed, width=W, height=H):
    rng = np.random.default_rng(seed)
    img = rng.integers(0, 256, (height, width, 4), dtype=np.uint8)
    img[0, 0] = (255, 0, 0, 255)            # top left: red
    img[-1, -1] = (0, 0, 255, 255)          # bottom right: blue
    return img


def clear_rgba():
    return tuple(round(c * 255) for c in CLEAR)


# ------------------------------------------------------------------ pixels

@pytest.mark.parametrize("parameters", [NEAREST, LINEAR], ids=["nearest", "linear"])
def test_texture_of_the_viewport_size_comes_out_pixel_for_pixel(gl, context, target, tmp_path, parameters):
    img = random_image(1)
    tex = Texture2D.from_file(image_file(tmp_path / "image.png", img), parameters)
    cover = ScreenCover()
    begin(context, target)
    cover.draw(tex, context, None)
    out = picture(target)
    Image.fromarray(np.ascontiguousarray(out)).save(tmp_path / "drawn.png")
    assert np.array_equal(out, img)


def test_images_show_upright(gl, context, target, tmp_path):
    # A picture with a top and a bottom: an arrow pointing up on grey, over a
    # green band at the bottom; drawn 4x larger than the texture.
    img = np.full((8, 8, 4), (128, 128, 128, 255), np.uint8)
    img[6:] = (0, 200, 0, 255)
    for row, (a, b) in enumerate([(3, 5), (2, 6), (1, 7), (3, 5), (3, 5)]):
        img[row, a:b] = (255, 255, 255, 255)
    tex = Texture2D.from_file(image_file(tmp_path / "arrow.png", img), NEAREST)
    fb = FrameBuffer(32, 32)
    fb.add_color_attachment("color", NEAREST, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE)
    try:
        begin(context, fb, 32, 32)
        ScreenCover().draw(tex, context, None)
        out = picture(fb)
    finally:
        fb.unbind()
    Image.fromarray(np.ascontiguousarray(out)).save(tmp_path / "upright.png")
    assert np.array_equal(out, np.repeat(np.repeat(img, 4, axis=0), 4, axis=1))
    assert tuple(out[0, 16]) == (255, 255, 255, 255)  # the arrow's tip at the top
    assert tuple(out[31, 0]) == (0, 200, 0, 255)      # the green band at the bottom


def test_two_draws_each_bind_their_own_texture_and_draw_one_point(gl, target, tmp_path):
    draws = []

    class Counting(Context):
        def draw(self, mode, count, draw_state):
            draws.append((mode, count))
            super().draw(mode, count, draw_state)

    context = Counting()
    try:
        images = [random_image(2), random_image(3)]
        textures = [Texture2D.from_file(image_file(tmp_path / f"{k}.png", im), NEAREST)
                    for k, im in enumerate(images)]
        cover = ScreenCover()
        begin(context, target)
        for tex, img in zip(textures, images):
            cover.draw(tex, context, None)
            assert gl.glGetIntegerv(gl.GL_TEXTURE_BINDING_2D) == tex.gl_id  # unit 0
            assert gl.glGetIntegerv(gl.GL_VERTEX_ARRAY_BINDING) == 0
            assert np.array_equal(picture(target), img)
        assert draws == [(0, 1), (0, 1)]
    finally:
        context.end_frame()


def test_render_state_after_draw_is_the_copy_blending(gl, context, target, tmp_path):
    tex = Texture2D.from_file(image_file(tmp_path / "i.png", random_image(4)), NEAREST)
    begin(context, target)
    ScreenCover().draw(tex, context, None)
    state = {
        "blend": bool(gl.glIsEnabled(gl.GL_BLEND)),
        "factors": [int(gl.glGetIntegerv(p)) for p in (gl.GL_BLEND_SRC_RGB, gl.GL_BLEND_SRC_ALPHA,
                                                        gl.GL_BLEND_DST_RGB, gl.GL_BLEND_DST_ALPHA)],
        "equation": int(gl.glGetIntegerv(gl.GL_BLEND_EQUATION_RGB)),
        "depth test": bool(gl.glIsEnabled(gl.GL_DEPTH_TEST)),
        "cull": bool(gl.glIsEnabled(gl.GL_CULL_FACE)),
    }
    assert state == {"blend": True, "factors": [gl.GL_ONE, gl.GL_ONE, gl.GL_ZERO, gl.GL_ZERO],
                     "equation": gl.GL_FUNC_ADD, "depth test": False, "cull": False}


def test_alpha_is_copied_not_blended(gl, context, target, tmp_path):
    img = np.zeros((H, W, 4), np.uint8)
    img[..., 0] = 200
    img[..., 3] = np.arange(W, dtype=np.uint8)[None, :] * 7  # alpha 0 .. 252 across
    tex = Texture2D.from_file(image_file(tmp_path / "alpha.png", img), NEAREST)
    begin(context, target)
    ScreenCover().draw(tex, context, None)
    assert np.array_equal(picture(target), img)


@pytest.mark.parametrize("orbit_camera", [None, 5, object(), "camera"])
def test_orbit_camera_of_any_type(gl, context, target, tmp_path, orbit_camera):
    img = random_image(5)
    tex = Texture2D.from_file(image_file(tmp_path / "i.png", img), NEAREST)
    begin(context, target)
    assert ScreenCover().draw(tex, context, orbit_camera) is None
    assert np.array_equal(picture(target), img)


# ------------------------------------------------------------------ interface and arguments

def test_interface(gl):
    assert ScreenCover.draw.__doc__ == "ScreenCover.draw(self, Texture2D texture, Context context, orbit_camera)"
    assert str(inspect.signature(ScreenCover.draw)) == "(self, /, texture, context, orbit_camera)"
    cover = ScreenCover(1, "two", three=3)  # arguments ignored
    with pytest.raises(TypeError, match="^no default __reduce__ due to non-trivial __cinit__$"):
        pickle.dumps(cover)
    assert type(ScreenCover.__dict__["__vtable__"]).__name__ == "PyCapsule"


def test_argument_errors(gl, context, target, tmp_path):
    tex = Texture2D.from_file(image_file(tmp_path / "i.png", random_image(6)), NEAREST)
    array = TextureArray2D(2, 2, 1, NEAREST)
    cover = ScreenCover()
    expected = "Argument '{}' has incorrect type (expected {}, got {})"
    tex_cls, ctx_cls = "vesk.opengl.buffers.texture.Texture2D", "vesk.opengl.context.Context"
    cases = [
        ((array, context, None), expected.format("texture", tex_cls, "vesk.opengl.buffers.texture.TextureArray2D")),
        (("tex", context, None), expected.format("texture", tex_cls, "str")),
        ((tex, "ctx", None), expected.format("context", ctx_cls, "str")),
        ((None, context, None), expected.format("texture", tex_cls, "NoneType")),
        ((tex, None, None), expected.format("context", ctx_cls, "NoneType")),
        ((tex, context), "draw() takes exactly 3 positional arguments (2 given)"),
    ]
    begin(context, target)
    for args, message in cases:
        with pytest.raises(TypeError) as info:
            cover.draw(*args)
        assert str(info.value) == message
    # Nothing was bound or drawn by the refused calls.
    assert gl.glGetIntegerv(gl.GL_TEXTURE_BINDING_2D) == 0
    assert (picture(target) == clear_rgba()).all()
    cover.draw(orbit_camera=None, context=context, texture=tex)
    assert gl.glGetIntegerv(gl.GL_TEXTURE_BINDING_2D) == tex.gl_id


# ------------------------------------------------------------------ failures

VS = """#version 330
layout(location = 0) in vec3 position;
void main() { gl_Position = vec4(position, 1.0); }
"""
FS_NO_SAMPLER = """#version 330
layout(location = 0) out vec4 color;
void main() { color = vec4(1.0); }
"""


@pytest.fixture
def shader_folder(tmp_path):
    """A host data folder searched before the package's."""
    from vesk import resource

    root = pathlib.Path(tmp_path, "host")
    (root / "shaders").mkdir(parents=True)
    resource.add_search_path(root)
    yield root / "shaders"
    resource.remove_search_path(root)


def test_a_program_without_the_sampler_fails_draw_before_binding(gl, context, target, shader_folder, tmp_path):
    (shader_folder / "screen_cover_fs.glsl").write_text(FS_NO_SAMPLER)
    cover = ScreenCover()
    tex = Texture2D.from_file(image_file(tmp_path / "i.png", random_image(7)), NEAREST)
    begin(context, target)
    with pytest.raises(KeyError) as info:
        cover.draw(tex, context, None)
    assert info.value.args == ("u_s_tex",)
    assert gl.glGetIntegerv(gl.GL_TEXTURE_BINDING_2D) == 0
    assert (picture(target) == clear_rgba()).all()


@pytest.mark.parametrize("name, text, error", [
    ("screen_cover_gs.glsl", "#version 330\nthis is not GLSL\n", GlslException),
    ("screen_cover_fs.glsl", "#version 330\nvoid main() { undefined_call(); }\n", GlslException),
])
def test_a_failing_program_fails_construction(gl, shader_folder, name, text, error):
    (shader_folder / name).write_text(text)
    with pytest.raises(error):
        ScreenCover()


def test_old_covers_refuse_a_new_context(gl, gl_session, tmp_path):
    cover = ScreenCover()
    gl_session.close_test_gl_context()
    gl_session.create_test_gl_context()
    context = Context()
    try:
        tex = Texture2D.from_file(image_file(tmp_path / "i.png", random_image(8)), NEAREST)
        with pytest.raises(RuntimeError, match="another OpenGL context"):
            cover.draw(tex, context, None)
        # A new cover on the new context draws.
        ScreenCover().draw(tex, context, None)
    finally:
        context.end_frame()


# ------------------------------------------------------------------ method table

def c_draw():
    get = ctypes.pythonapi.PyCapsule_GetPointer
    get.restype, get.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
    obj = ctypes.py_object
    table = (ctypes.c_void_p * 1).from_address(get(ScreenCover.__dict__["__vtable__"], None))
    return ctypes.PYFUNCTYPE(obj, obj, obj, obj, obj, ctypes.c_int)(table[0])


def test_c_entry_reaches_python_overrides(gl, context, target, tmp_path):
    draw = c_draw()
    seen = []

    class Tracked(ScreenCover):
        def draw(self, texture, context, orbit_camera):
            seen.append(orbit_camera)
            return super().draw(texture, context, None)

    img = random_image(9)
    tex = Texture2D.from_file(image_file(tmp_path / "i.png", img), NEAREST)
    cover = Tracked()
    begin(context, target)
    assert draw(cover, tex, context, "orbit", 0) is None
    assert seen == ["orbit"] and np.array_equal(picture(target), img)
    assert draw(cover, tex, context, "skip", 1) is None  # the compiled body
    assert seen == ["orbit"]
    with pytest.raises(TypeError, match="Argument 'texture' has incorrect type"):
        draw(cover, None, context, None, 1)
