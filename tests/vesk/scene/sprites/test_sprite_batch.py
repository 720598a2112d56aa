"""SpriteBatch: sprites collected per frame and drawn with one draw call,
in pixel coordinates with the origin at the top-left, alpha-blended, the
first sprite added in front; read back from a frame buffer."""
import math
import struct

import numpy as np
import pytest

from linvec.rectanglef import Rectanglef
from linvec.vector4f import Vector4f
from spritehelpers import GL_POINTS, Target, counting_context, write_png

RED, GREEN, BLUE, WHITE = (255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (255, 255, 255, 255)


@pytest.fixture
def frame(gl, tmp_path):
    """A frame over a width x height target: begin() binds and clears it
    (colour `background`), end() ends the frame and unbinds."""
    from vesk.opengl.scene_state import SceneState
    from vesk.scene.camera import Camera
    from vesk.scene.sprites.sprite_batch import SpriteBatch

    class Frame:
        def __init__(self, width=16, height=16, background=(0, 0, 0, 1)):
            self.target = Target(width, height)
            self.context = counting_context(gl)
            self.camera = Camera(Rectanglef(0, 0, width, height))
            self.scene = SceneState()
            self.scene.frame_buffer = self.target.frame_buffer
            self.scene.clear_state.color = Vector4f(*background)
            self.scene.set_viewport(Rectanglef(0, 0, width, height))
            self.batch = SpriteBatch()

        def draw(self, texture):
            self.context.set_scene_state(self.scene)
            try:
                self.batch.draw_batch(self.context, self.camera, texture)
            finally:
                self.context.end_frame()
                self.target.frame_buffer.unbind()
            return self.target.read()

    made = []

    def make(*args, **kwargs):
        made.append(Frame(*args, **kwargs))
        return made[-1]

    yield make


@pytest.fixture
def textures(gl, tmp_path):
    """TextureArray2D / Texture2D from pixel arrays (top row first)."""
    from vesk.opengl.buffers.texture import Texture2D, TextureArray2D, TextureParameters2D

    count = [0]

    def png(pixels):
        count[0] += 1
        return write_png(tmp_path / f"t{count[0]}.png", pixels)

    def array(*layers):
        h, w = np.asarray(layers[0]).shape[:2]
        t = TextureArray2D(w, h, len(layers), TextureParameters2D.NEAREST_CLAMP)
        for i, pixels in enumerate(layers):
            t.load_layer(i, png(pixels))
        return t

    def flat(pixels):
        return Texture2D.from_file(png(pixels), TextureParameters2D.NEAREST_CLAMP)

    return array, flat


def white(textures):
    return textures[0]([[WHITE]])


# 2 x 2 image: red, green on the top row; blue, white below.
QUAD = [[RED, GREEN], [BLUE, WHITE]]


def test_ten_thousand_sprites_are_one_draw_call(gl, frame, textures, tmp_path):
    f = frame(100, 100)
    n = 100
    want = np.zeros((n, n, 4), np.uint8)
    for i in range(n * n):
        x, y = i % n, i // n
        rgba = (x, y, (7 * x + 3 * y) % 256, 255)
        want[y, x] = rgba
        f.batch.add(Rectanglef(x, y, 1, 1), None, 0, Vector4f(*(c / 255 for c in rgba)))
    assert len(f.batch) == n * n
    query = gl.glGenQueries(1)[0]
    gl.glBeginQuery(gl.GL_PRIMITIVES_GENERATED, query)
    got = f.draw(white(textures))
    gl.glEndQuery(gl.GL_PRIMITIVES_GENERATED)
    primitives = int(gl.glGetQueryObjectuiv(query, gl.GL_QUERY_RESULT))
    gl.glDeleteQueries(1, [query])
    f.target.save(tmp_path / "ten_thousand.png")
    # One draw: a point per sprite, and every primitive of the pass came
    # from it (two triangles per sprite).
    assert [(mode, count) for mode, count, _ in f.context.draws] == [(GL_POINTS, n * n)]
    assert primitives == 2 * n * n
    assert np.array_equal(got, want)
    assert f.context.draws[0][2] == {
        "blend": True,
        "blend factors": (gl.GL_SRC_ALPHA, gl.GL_ONE, gl.GL_ONE_MINUS_SRC_ALPHA, gl.GL_ONE_MINUS_SRC_ALPHA),
        "depth test": False, "depth mask": False, "cull": False,
    }
    assert len(f.batch) == 0


@pytest.mark.parametrize("texture_rectangle, blocks", [
    # The whole texture: its top-left texel at the sprite's top-left corner.
    (None, [[RED, GREEN], [BLUE, WHITE]]),
    (Rectanglef(0.5, 0.5, 0.5, 0.5), [[WHITE, WHITE], [WHITE, WHITE]]),
    (Rectanglef(0, 1, 1, -1), [[BLUE, WHITE], [RED, GREEN]]),  # upside down
    (Rectanglef(1, 0, -1, 1), [[GREEN, RED], [WHITE, BLUE]]),  # mirrored
])
def test_texture_rectangles_map_to_the_top_left_origin(frame, textures, texture_rectangle, blocks):
    f = frame(8, 8)
    f.batch.add(Rectanglef(2, 2, 4, 4), texture_rectangle, 0, None)
    got = f.draw(textures[0](QUAD))
    want = np.zeros((8, 8, 4), np.uint8)
    want[..., 3] = 255
    for r in range(2):
        for c in range(2):
            want[2 + 2 * r:4 + 2 * r, 2 + 2 * c:4 + 2 * c] = blocks[r][c]
    assert np.array_equal(got, want)


def test_the_camera_rectangle_sets_the_projection(frame, textures):
    from vesk.scene.camera import Camera

    f = frame(8, 8)
    f.camera = Camera(Rectanglef(100, 200, 16, 16))  # the target shows a 16 x 16 area
    f.batch.add(Rectanglef(104, 204, 4, 4), None, 0, None)
    got = f.draw(white(textures))
    assert (got[2:4, 2:4] == WHITE).all()
    assert got[..., 0].sum() == 4 * 255


def test_the_first_sprite_added_is_in_front_and_colours_blend(frame, textures):
    f = frame(8, 8, background=(0, 0, 1, 1))
    f.batch.add(Rectanglef(0, 0, 4, 4), None, 0, Vector4f(1, 0, 0, 1))   # front
    f.batch.add(Rectanglef(2, 2, 4, 4), None, 0, Vector4f(0, 1, 0, 1))   # behind it
    f.batch.add(Rectanglef(6, 6, 2, 2), None, 0, Vector4f(1, 1, 1, 0.5))  # over the background
    got = f.draw(white(textures))
    assert tuple(got[3, 3]) == RED and tuple(got[1, 1]) == RED
    assert tuple(got[5, 5]) == GREEN
    assert tuple(got[0, 7]) == BLUE
    # white at half alpha over blue: SRC_ALPHA / ONE_MINUS_SRC_ALPHA
    r, g, b, a = (int(v) for v in got[7, 7])
    assert abs(r - 128) <= 1 and abs(g - 128) <= 1 and b == 255


def test_the_layer_picks_the_page_of_an_array(frame, textures):
    f = frame(4, 4)
    f.batch.add(Rectanglef(0, 0, 2, 4), None, 1, None)
    f.batch.add(Rectanglef(2, 0, 2, 4), None, 0, None)
    got = f.draw(textures[0]([[RED]], [[GREEN]]))
    assert (got[:, :2] == GREEN).all() and (got[:, 2:] == RED).all()


def test_a_plain_texture_ignores_the_layer(frame, textures):
    f = frame(8, 8)
    f.batch.add(Rectanglef(2, 2, 4, 4), None, 3, None)
    got = f.draw(textures[1](QUAD))
    assert tuple(got[2, 2]) == RED and tuple(got[2, 5]) == GREEN
    assert tuple(got[5, 2]) == BLUE and tuple(got[5, 5]) == WHITE


@pytest.mark.parametrize("color, stored", [
    (None, (255, 255, 255, 255)),
    (Vector4f(0.5, 0, 1, 1), (128, 0, 255, 255)),
    (Vector4f(-1, 2, math.nan, 0.2), (0, 255, 0, 51)),
])
def test_records(gl, color, stored):
    from vesk.scene.sprites.sprite_batch import SpriteBatch

    batch = SpriteBatch()
    batch.add(Rectanglef(1, 2, 3, 4), Rectanglef(0.25, 0.5, 0.5, -0.25), 7, color)
    record = bytes(batch.vertex_buffer)
    assert batch.vertex_buffer.get_stride_size() == len(record) == 40
    values = struct.unpack("9f4B", record)
    assert values[:9] == (1, 2, 4, 6, 0.25, 0.5, 0.75, 0.25, 7)
    assert values[9:] == stored


@pytest.mark.parametrize("args, error, message", [
    ((None, None, 0, None), TypeError,
     "Argument 'rectangle' has incorrect type (expected linvec.rectanglef.Rectanglef, got NoneType)"),
    ((Rectanglef(), (0, 0, 1, 1), 0, None), TypeError,
     "Argument 'texture_rectangle' has incorrect type (expected linvec.rectanglef.Rectanglef, got tuple)"),
    ((Rectanglef(), None, 0, (1, 1, 1, 1)), TypeError,
     "Argument 'color' has incorrect type (expected linvec.vector4f.Vector4f, got tuple)"),
    ((Rectanglef(), None, "0", None), TypeError, "an integer is required"),
    ((Rectanglef(), None, 2 ** 31, None), OverflowError, None),
    ((Rectanglef(),), TypeError, "add() takes exactly 4 positional arguments (1 given)"),
])
def test_add_checks_its_arguments(gl, args, error, message):
    from vesk.scene.sprites.sprite_batch import SpriteBatch

    batch = SpriteBatch()
    with pytest.raises(error) as e:
        batch.add(*args)
    if message:
        assert str(e.value) == message
    assert len(batch) == 0


def test_add_by_keyword(gl):
    from vesk.scene.sprites.sprite_batch import SpriteBatch

    batch = SpriteBatch()
    batch.add(color=None, layer=1, texture_rectangle=None, rectangle=Rectanglef(0, 0, 1, 1))
    assert len(batch) == 1


def test_the_batch_starts_empty_after_every_draw(gl, frame, textures):
    f = frame(4, 4)
    texture = white(textures)
    f.batch.add(Rectanglef(0, 0, 1, 1), None, 0, None)
    with pytest.raises(TypeError):
        f.draw(object())
    assert len(f.batch) == 0 and f.context.draws == []
    f.draw(texture)  # empty: nothing drawn
    assert f.context.draws == []
    from vesk.scene.camera import Camera

    f.camera = Camera(Rectanglef(0, 0, 0, 4))  # no area: nothing to see
    f.batch.add(Rectanglef(0, 0, 1, 1), None, 0, None)
    f.draw(texture)
    assert f.context.draws == [] and len(f.batch) == 0
    f.batch.add(Rectanglef(0, 0, 1, 1), None, 0, None)
    f.batch.clear()
    assert len(f.batch) == 0


def test_draw_leaves_the_bindings_it_does_not_own(gl, frame, textures):
    f = frame(4, 4)
    texture = white(textures)
    marker = gl.glGenBuffers(1)
    gl.glBindBuffer(gl.GL_COPY_WRITE_BUFFER, marker)
    try:
        f.batch.add(Rectanglef(0, 0, 1, 1), None, 0, None)
        f.context.set_scene_state(f.scene)
        f.batch.draw_batch(f.context, f.camera, texture)
        assert int(gl.glGetIntegerv(gl.GL_COPY_WRITE_BUFFER_BINDING)) == marker
        assert int(gl.glGetIntegerv(gl.GL_VERTEX_ARRAY_BINDING)) == 0  # the batch unbinds its array
        assert int(gl.glGetIntegerv(gl.GL_TEXTURE_BINDING_2D_ARRAY)) == texture.gl_id
    finally:
        f.context.end_frame()
        f.target.frame_buffer.unbind()
        gl.glBindBuffer(gl.GL_COPY_WRITE_BUFFER, 0)
        gl.glDeleteBuffers(1, [marker])


def test_draw_batch_argument_types(gl, frame, textures):
    f = frame(4, 4)
    with pytest.raises(TypeError, match=r"^Argument 'context' has incorrect type \(expected "
                                        r"vesk.opengl.context.Context, got int\)$"):
        f.batch.draw_batch(1, f.camera, white(textures))
    with pytest.raises(TypeError, match="Argument 'camera' has incorrect type"):
        f.batch.draw_batch(f.context, None, white(textures))


def test_a_batch_of_a_closed_context_refuses_to_draw(gl, gl_session):
    from vesk.opengl.context import Context
    from vesk.opengl.buffers.texture import TextureArray2D, TextureParameters2D
    from vesk.scene.camera import Camera
    from vesk.scene.sprites.sprite_batch import SpriteBatch

    batch = SpriteBatch()
    gl_session.close_test_gl_context()
    gl_session.create_test_gl_context()
    context = Context()
    texture = TextureArray2D(1, 1, 1, TextureParameters2D.NEAREST_CLAMP)
    batch.add(Rectanglef(0, 0, 1, 1), None, 0, None)
    with pytest.raises(RuntimeError, match="SpriteVertexBuffer belongs to another OpenGL context"):
        batch.draw_batch(context, Camera(Rectanglef(0, 0, 1, 1)), texture)
    assert len(batch) == 0
    fresh = SpriteBatch()
    fresh.add(Rectanglef(0, 0, 1, 1), None, 0, None)
    fresh.draw_batch(context, Camera(Rectanglef(0, 0, 1, 1)), texture)
    context.end_frame()


def test_signatures():
    import inspect

    from vesk.scene.sprites.sprite_batch import SpriteBatch

    assert SpriteBatch.draw_batch.__doc__ == "SpriteBatch.draw_batch(self, Context context, Camera camera, texture)"
    assert str(inspect.signature(SpriteBatch.add)) == "(self, /, rectangle, texture_rectangle, layer, color)"
