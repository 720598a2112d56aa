"""Frustum.draw on the hidden context, through the frame protocol: a
PickSurface begun, the scene state set (its frame buffer None, so the
surface stays bound; cleared), the draws, end(), the ids and colours read
back, the context's frame ended. Every picture is saved under the test's
tmp_path (colour as RGB, the id attachment as a false-colour image)."""
import ctypes
import math
import os
import sys
import traceback

import numpy as np
import pytest

from linvec.matrix4 import Matrix4
from linvec.vector3 import Vector3
from linvec.vector4f import Vector4f

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from translucent_scene import (  # noqa: E402
    CLEAR, GL_LINES, GL_TRIANGLES, NO_OBJECT, H, W, Scene, at, blend, most_common, save_png)

DRAW = "vesk.scene.renderable.frustum.Frustum.draw"


@pytest.fixture(scope="module")
def Frustum():
    from vesk.scene.renderable.frustum import Frustum

    return Frustum


@pytest.fixture
def scene(gl):
    s = Scene(gl)
    yield s
    from glhelpers import current_egl_context

    if current_egl_context():
        s.context.end_frame()


# ------------------------------------------------------------------ ids and colours


def test_two_frustums_write_their_ids_exactly_and_blend_their_colours(scene, Frustum, tmp_path):
    red, green = (1.0, 0.2, 0.1, 0.5), (0.1, 0.9, 0.3, 0.75)
    # Apex at the origin of its frame, far face toward the camera.
    left = Frustum(-0.5, 0.5, -0.5, 0.5, 1, 2, Vector4f(*red))
    right = Frustum.create_from_fov_aspect(math.radians(40), 1.5, 1, 2, Vector4f(*green))
    ids = {"left": 3.0, "right": 1234567.0}

    def draw(context, state):
        left.draw(context, state, at(-2.5, 0.0, 0.0), ids["left"])
        right.draw(context, state, at(2.5, 0.0, 0.0), ids["right"])

    color, id_image = scene.frame(draw)
    save_png(tmp_path / "two_frustums.png", color, id_image)

    clear = np.array([round(255 * c) for c in CLEAR])
    for name, x, rgba in (("left", -2.5, red), ("right", 2.5, green)):
        px, py = scene.pixel((x, 0.0, 1.5))
        assert scene.surface.get_pixel_id(px, py) == ids[name]
        region = id_image == ids[name]
        assert region.sum() > 200
        # Each covered pixel sees one front face (lines aside): the colour
        # blended once over the clear colour.
        assert np.abs(most_common(color[region]) - blend(rgba, clear[:3])).max() <= 1
    for corner in ((0, 0), (W - 1, 0), (0, H - 1), (W - 1, H - 1), (W // 2, H // 2)):
        assert scene.surface.get_pixel_id(*corner) == NO_OBJECT
        assert tuple(color[corner[1], corner[0]]) == tuple(clear)
    assert set(np.unique(id_image)) == {NO_OBJECT, *ids.values()}


def lerp_blend(id_, under):
    """What a blend unit that computes SRC_ALPHA / ONE_MINUS_SRC_ALPHA as
    dst + a * (src - dst), as llvmpipe does, stores for the id output
    vec4(id_, 0, 0, 1) over `under`: each step rounded to a 32-bit float."""
    s, d = np.float32(id_), np.float32(under)
    return float(d + (s - d))


# The id attachment is blended like the colour attachment while the context
# applies GL_BLEND to every draw buffer; then an id is exact only where
# id - destination is exact in 32 bits (llvmpipe's blend), which a
# per-draw-buffer blend (draw buffer 0 only) makes unconditional.
BLENDED_ID = ("the context blends the id attachment (draw buffer 1) too and llvmpipe blends as "
              "dst + a * (src - dst): exact ids need blending enabled on draw buffer 0 only")


@pytest.mark.parametrize("id_, stored", [
    (16777216, 16777216.0),
    (16777217, 16777216.0),   # 2**24 + 1: halfway, to even
    (16777219, 16777220.0),   # 2**24 + 3: halfway, to even
    (123456789, 123456792.0),
    (-0.1, float(np.float32(-0.1))),
    (3.3, float(np.float32(3.3))),
])
def test_ids_arrive_rounded_to_32_bit_floats(scene, Frustum, id_, stored):
    f = Frustum(-1, 1, -1, 1, 1, 3, Vector4f(1.0, 1.0, 1.0, 0.5))
    blended = []

    def draw(context, state):
        f.draw(context, state, at(0.0, 0.0, 0.0), id_)
        blended.append(bool(scene.gl.glIsEnabledi(scene.gl.GL_BLEND, 1)))

    _, id_image = scene.frame(draw)
    assert f.program.uniforms["u_id"].value == stored
    got = scene.surface.get_pixel_id(*scene.pixel((0.0, 0.0, 2.0)))
    if got != stored and blended == [True] and got == lerp_blend(id_, NO_OBJECT):
        pytest.xfail(BLENDED_ID)
    assert got == stored
    assert set(np.unique(id_image)) == {NO_OBJECT, np.float32(stored)}


# ------------------------------------------------------------------ order


def test_far_first_batch_blends_overlapping_frustums_far_to_near(scene, Frustum, tmp_path):
    from vesk.scene.renderable.far_first_batch import FarFirstBatch

    near = Frustum(-0.5, 0.5, -0.5, 0.5, 1, 2, Vector4f(0.9, 0.1, 0.1, 0.5))
    far = Frustum(-0.5, 0.5, -0.5, 0.5, 1, 2, Vector4f(0.1, 0.2, 0.9, 0.5))
    placed = {"near": (near, at(0.5, 0.3, 2.0), 1.0), "far": (far, at(-0.5, -0.3, -2.0), 2.0)}

    def by_hand(*order):
        def draw(context, state):
            for name in order:
                f, t, i = placed[name]
                f.draw(context, state, t, i)
        return draw

    batch = FarFirstBatch()

    def through_batch(context, state):
        for name in ("near", "far"):  # queued near first
            batch.queue_draw(placed[name][0], state, placed[name][1], placed[name][2])
        batch.draw(context)

    batched = scene.frame(through_batch)
    far_first = scene.frame(by_hand("far", "near"))
    near_first = scene.frame(by_hand("near", "far"))
    for name, (color, ids) in (("batch", batched), ("far_first", far_first), ("near_first", near_first)):
        save_png(tmp_path / f"order_{name}.png", color, ids)

    assert np.array_equal(batched[0], far_first[0]) and np.array_equal(batched[1], far_first[1])
    # Where both cover the pixel the order shows: the colours differ, and
    # the id is the one drawn last.
    x, y = scene.pixel((0.0, 0.0, 3.0))
    assert far_first[1][y, x] == 1.0 and near_first[1][y, x] == 2.0
    differs = np.any(far_first[0] != near_first[0], axis=2)
    assert differs[y, x] and differs.sum() > 100
    assert np.abs(far_first[0][y, x].astype(int) - near_first[0][y, x].astype(int)).max() > 20


# ------------------------------------------------------------------ precision

EARTH = 6378137.0
OFFSET = EARTH / math.sqrt(3.0)  # along the diagonal: 6,378,137 m from the origin
TILT = ((1.0, 1.0, 0.0), 0.7)
# The frustum's centre, (0, 0, 0.75) in its frame, tilted; the eye 5 m off.
TARGET = tuple(Matrix4.create_rotation(Vector3(*TILT[0]), TILT[1]).transform_point(Vector3(0.0, 0.0, 0.75)))
EYE = (TARGET[0] + 0.4, TARGET[1] + 0.3, TARGET[2] + 5.0)
FOV = 0.25  # 1.25 m of height at 5 m: a pixel is under 2 cm


def test_precision_does_not_depend_on_the_distance_from_the_origin(gl, Frustum, tmp_path):
    # A 1 m frustum seen from 5 m, at the origin and 6,378 km away along a
    # diagonal, the camera moved by the same offset.
    f = Frustum(-0.3, 0.3, -0.2, 0.2, 0.5, 1.0, Vector4f(1.0, 0.6, 0.1, 0.6))
    pictures = {}
    for name, d in (("origin", 0.0), ("earth", OFFSET)):
        s = Scene(gl, eye=tuple(e + d for e in EYE), target=tuple(t + d for t in TARGET), fov=FOV)
        pictures[name] = s.frame(lambda context, state: f.draw(context, state, at(d, d, d, TILT), 42.0))
        save_png(tmp_path / f"precision_{name}.png", *pictures[name])
    (origin_color, origin_ids), (earth_color, earth_ids) = pictures["origin"], pictures["earth"]
    assert (origin_ids == 42.0).sum() > 0.25 * W * H
    assert np.array_equal(origin_ids, earth_ids)
    assert np.array_equal(origin_color, earth_color)


def test_precision_control_the_low_parts_matter(gl, Frustum, tmp_path):
    # The same far frustum with its translation cut to single precision
    # lands elsewhere: the low parts of the world matrix carry position.
    hi = float(np.float32(OFFSET))
    assert abs(hi - OFFSET) > 0.05
    f = Frustum(-0.3, 0.3, -0.2, 0.2, 0.5, 1.0, Vector4f(1.0, 0.6, 0.1, 0.6))
    s = Scene(gl, eye=tuple(e + OFFSET for e in EYE), target=tuple(t + OFFSET for t in TARGET), fov=FOV)
    exact = s.frame(lambda context, state: f.draw(context, state, at(OFFSET, OFFSET, OFFSET, TILT), 42.0))[1]
    cut = s.frame(lambda context, state: f.draw(context, state, at(hi, hi, hi, TILT), 42.0))[1]
    save_png(tmp_path / "precision_cut.png", s.color(), cut)
    assert (exact != cut).sum() > 100


# ------------------------------------------------------------------ the draw protocol


def count_primitives(gl, run):
    """Primitives the vertex stage emitted while `run` ran (a GL query)."""
    query = gl.glGenQueries(1)[0]
    gl.glBeginQuery(gl.GL_PRIMITIVES_GENERATED, query)
    try:
        run()
    finally:
        gl.glEndQuery(gl.GL_PRIMITIVES_GENERATED)
    count = gl.glGetQueryObjectuiv(query, gl.GL_QUERY_RESULT)
    gl.glDeleteQueries(1, [query])
    return int(count)


class Recording:
    """A Context subclass: every draw the frustum makes through the
    context's C-level entry reaches this override, which records it (with
    the vertex array bound after it) and can fail on a chosen mode."""

    @staticmethod
    def make(gl, fail_on=None):
        from vesk.opengl.context import Context

        class RecordingContext(Context):
            def __init__(self):
                self.calls = []

            def draw(self, mode, count, draw_state):
                if mode == fail_on:
                    self.calls.append((mode, count, draw_state, None))
                    raise RuntimeError(f"draw {mode} refused")
                super().draw(mode, count, draw_state)
                self.calls.append((mode, count, draw_state, int(gl.glGetIntegerv(gl.GL_VERTEX_ARRAY_BINDING))))

        return RecordingContext()


def test_one_draw_is_two_draw_calls_then_the_binding_unbound(gl, Frustum):
    context = Recording.make(gl)
    s = Scene(gl, context=context)
    f = Frustum(-1, 1, -1, 1, 1, 3, Vector4f(1.0, 0.0, 0.0, 0.5))
    vao = f.geometry.binding.gl_id
    after = []

    def draw(context, state):
        primitives = count_primitives(gl, lambda: f.draw(context, state, at(0.0, 0.0, 0.0), 7.0))
        after.append((primitives, int(gl.glGetIntegerv(gl.GL_VERTEX_ARRAY_BINDING))))

    _, ids = s.frame(draw)
    assert context.calls == [(GL_TRIANGLES, 36, f.draw_state, vao), (GL_LINES, 36, f.draw_state, vao)]
    # 12 triangles and 18 line segments reached GL, and the vertex array
    # was unbound afterwards.
    assert after == [(12 + 18, 0)]
    assert (ids == 7.0).any()


def test_uniforms_hold_the_world_matrix_in_high_and_low_parts(scene, Frustum):
    color = Vector4f(0.5, 0.25, 0.125, 0.75)
    f = Frustum(-1, 1, -1, 1, 1, 3, color)
    t = at(OFFSET, -OFFSET / 3, 1234.5678, TILT)
    scene.frame(lambda context, state: f.draw(context, state, t, 9.0))
    m = np.asarray(t.matrix, np.float64).reshape(16)
    hi = np.array(f.program.uniforms["u_world_hi"].value, np.float32)
    lo = np.array(f.program.uniforms["u_world_lo"].value, np.float32)
    assert np.array_equal(hi, m.astype(np.float32))
    assert np.array_equal(lo, (m - hi.astype(np.float64)).astype(np.float32))
    assert f.program.uniforms["u_color"].value == (0.5, 0.25, 0.125, 0.75)


def test_depth_buffer_is_unchanged(scene, Frustum):
    f = Frustum(-1, 1, -1, 1, 1, 3, Vector4f(1.0, 1.0, 0.0, 0.5))
    scene.state.clear_state.depth = 0.5
    # With the depth test on (ALWAYS passing) only the mask decides whether
    # depth is written; the control below shows a write would be seen.
    f.render_state.depth_test.enabled = True
    f.render_state.depth_test.function = 0x0207  # GL_ALWAYS

    def depth_after(draw):
        ids = scene.frame(draw)[1]
        return scene.surface.depth_texture.read(), ids

    cleared, _ = depth_after(lambda context, state: None)
    drawn, ids = depth_after(lambda context, state: f.draw(context, state, at(0.0, 0.0, 0.0), 1.0))
    assert (ids == 1.0).sum() > 200
    assert drawn == cleared
    f.render_state.depth_mask = True  # control
    written, _ = depth_after(lambda context, state: f.draw(context, state, at(0.0, 0.0, 0.0), 1.0))
    assert written != cleared


@pytest.mark.parametrize("fail_on, calls", [(GL_TRIANGLES, [GL_TRIANGLES]), (GL_LINES, [GL_TRIANGLES, GL_LINES])])
def test_a_failed_draw_propagates_and_still_unbinds(gl, Frustum, fail_on, calls):
    context = Recording.make(gl, fail_on=fail_on)
    s = Scene(gl, context=context)
    f = Frustum(-1, 1, -1, 1, 1, 3, Vector4f(1.0, 0.0, 0.0, 0.5))
    caught = []

    def draw(context, state):
        with pytest.raises(RuntimeError, match=f"draw {fail_on} refused") as e:
            f.draw(context, state, at(0.0, 0.0, 0.0), 7.0)
        caught.append((e.value, int(gl.glGetIntegerv(gl.GL_VERTEX_ARRAY_BINDING))))

    s.frame(draw)
    [(error, vao)] = caught
    assert [c[0] for c in context.calls] == calls
    assert vao == 0
    entries = [e for e in traceback.extract_tb(error.__traceback__) if e.name == DRAW]
    assert [e.filename for e in entries] == ["vesk\\scene\\renderable\\_support\\translucent_mesh.cpp"]


def test_steps_after_a_failing_one_do_not_run(scene, Frustum):
    f = Frustum(-1, 1, -1, 1, 1, 3, Vector4f(1.0, 0.0, 0.0, 0.5))
    f.program.uniforms["u_id"].value = 5.0

    class NoBuffer:
        pass

    def draw(context, state):
        with pytest.raises(AttributeError, match="uniform_buffer"):
            f.draw(context, NoBuffer(), at(0.0, 0.0, 0.0), 7.0)

    _, ids = scene.frame(draw)
    assert f.program.uniforms["u_id"].value == 5.0
    assert (ids == NO_OBJECT).all()


def test_any_object_with_a_uniform_buffer_serves_as_scene_state(scene, Frustum):
    f = Frustum(-1, 1, -1, 1, 1, 3, Vector4f(1.0, 0.0, 0.0, 0.5))

    class HostState:
        def __init__(self, buffer):
            self.uniform_buffer = buffer

    _, ids = scene.frame(
        lambda context, state: f.draw(context, HostState(state.uniform_buffer), at(0.0, 0.0, 0.0), 8.0))
    assert (ids == 8.0).sum() > 200


@pytest.mark.parametrize("args, error, message", [
    (lambda c, s, t: (None, s, t, 1.0), TypeError,
     "Argument 'context' has incorrect type (expected vesk.opengl.context.Context, got NoneType)"),
    (lambda c, s, t: (c, s, None, 1.0), TypeError,
     "Argument 'transform' has incorrect type (expected linvec.transform.Transform, got NoneType)"),
    (lambda c, s, t: (c, s, t.matrix, 1.0), TypeError,
     "Argument 'transform' has incorrect type (expected linvec.transform.Transform, got linvec.matrix4.Matrix4)"),
    (lambda c, s, t: (c, s, t, "7"), TypeError, "must be real number, not str"),
    (lambda c, s, t: (c, s, t), TypeError, "draw() takes exactly 4 positional arguments (3 given)"),
])
def test_draw_argument_errors(scene, Frustum, args, error, message):
    f = Frustum(-1, 1, -1, 1, 1, 3, Vector4f(1.0, 0.0, 0.0, 0.5))
    with pytest.raises(error) as e:
        f.draw(*args(scene.context, scene.state, at(0.0, 0.0, 0.0)))
    assert str(e.value) == message


def test_a_python_override_of_draw_is_what_the_batch_calls(scene, Frustum):
    from vesk.scene.renderable.far_first_batch import FarFirstBatch

    seen = []

    class Logged(Frustum):
        def draw(self, context, scene_state, transform, id):
            seen.append(id)
            super().draw(context, scene_state, transform, id)

    f = Logged(-1, 1, -1, 1, 1, 3, Vector4f(1.0, 0.0, 0.0, 0.5))
    batch = FarFirstBatch()

    def draw(context, state):
        batch.queue_draw(f, state, at(0.0, 0.0, 0.0), 11.0)
        batch.draw(context)

    _, ids = scene.frame(draw)
    assert seen == [11.0] and (ids == 11.0).sum() > 200


def c_draw(cls):
    """Method-table entry 0, draw(self, context, scene_state, transform,
    float id, skip), as another module calls it."""
    get = ctypes.pythonapi.PyCapsule_GetPointer
    get.restype, get.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
    obj = ctypes.py_object
    proto = ctypes.PYFUNCTYPE(obj, obj, obj, obj, obj, ctypes.c_float, ctypes.c_int)
    table = (ctypes.c_void_p * 1).from_address(get(cls.__dict__["__vtable__"], None))
    return proto(table[0])


@pytest.mark.parametrize("skip", [0, 1])
def test_the_c_entry_reaches_a_python_override_unless_skipped(scene, Frustum, skip):
    seen = []

    class Logged(Frustum):
        def draw(self, context, scene_state, transform, id):
            seen.append(id)
            super().draw(context, scene_state, transform, id)

    f = Logged(-1, 1, -1, 1, 1, 3, Vector4f(1.0, 0.0, 0.0, 0.5))
    entry = c_draw(Frustum)
    _, ids = scene.frame(lambda context, state: entry(f, context, state, at(0.0, 0.0, 0.0), 16777217.0, skip))
    # The override gets the id as the 32-bit float the entry takes.
    assert seen == ([] if skip else [16777216.0])
    assert (ids != NO_OBJECT).sum() > 200


def test_the_c_entry_propagates_errors(scene, Frustum):
    f = Frustum(-1, 1, -1, 1, 1, 3, Vector4f(1.0, 0.0, 0.0, 0.5))
    entry = c_draw(Frustum)

    def draw(context, state):
        with pytest.raises(TypeError, match="Argument 'transform' has incorrect type"):
            entry(f, context, state, None, 1.0, 0)

    scene.frame(draw)


@pytest.mark.parametrize("old, message", [
    ("frustum", "belongs to another OpenGL context"),
    ("scene state", "the scene state's UniformBuffer belongs to another OpenGL context"),
])
def test_objects_of_another_context_refuse_to_draw(gl_session, gl, Frustum, old, message):
    from vesk.opengl.scene_state import SceneState

    made_before = {"frustum": Frustum(-1, 1, -1, 1, 1, 3, Vector4f(1.0, 0.0, 0.0, 0.5)), "scene state": SceneState()}
    gl_session.close_test_gl_context()
    gl_session.create_test_gl_context()
    s = Scene(gl)
    f = made_before["frustum"] if old == "frustum" else Frustum(-1, 1, -1, 1, 1, 3, Vector4f(1.0, 0.0, 0.0, 0.5))

    def draw(context, state):
        with pytest.raises(RuntimeError, match=message):
            f.draw(context, made_before["scene state"] if old == "scene state" else state, at(0.0, 0.0, 0.0), 1.0)

    _, ids = s.frame(draw)
    assert (ids == NO_OBJECT).all()
