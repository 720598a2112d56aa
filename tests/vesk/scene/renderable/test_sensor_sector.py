"""SensorSector on the hidden context: construction over a SensorSectorMesh,
the translucent draw through a PickSurface frame (ids, colour, culling of
the faces' inner sides, far-first order with a Frustum), argument checks,
docstrings and pickling. Every picture is saved under the test's tmp_path."""
import copy
import inspect
import math
import os
import pathlib
import pickle
import sys
import traceback

import pytest

from linvec.vector4f import Vector4f

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import translucent_scene as ts  # noqa: E402

pytestmark = pytest.mark.usefixtures("gl")

SRC = pathlib.Path(__file__).resolve().parents[4] / "src"
MODULE = "vesk.scene.renderable.sensor_sector"
CLASS = MODULE + ".SensorSector"
HALF_PI = math.pi / 2
TWO_PI = 2 * math.pi

# az 0.3 .. 1.3 rad, el 0.1 .. 0.7 rad, range 1 .. 3
LIMITS = dict(az_min=0.3, az_max=1.3, el_min=0.1, el_max=0.7, near_range=1.0, far_range=3.0)
ORANGE = (1.0, 0.5, 0.1, 0.5)
# Placed off the origin and turned, the camera given in the sector's frame.
PLACE = ts.at(120.0, -40.0, 75.0, ((0.3, 1.0, 0.2), 0.9))


@pytest.fixture(scope="module")
def SensorSector():
    from vesk.scene.renderable.sensor_sector import SensorSector

    return SensorSector


def point(az, el, r):
    """The sector frame's point at azimuth, elevation and range: azimuth 0
    along -x, pi/2 along +z, elevation pi/2 along +y."""
    return (-(math.cos(az) * math.cos(el)) * r, math.sin(el) * r, math.sin(az) * math.cos(el) * r)


def flat_point(az, el, r, el_max):
    """A point of the capped volume: on the flat cap of range r, at the
    horizontal radius r * cos(el)."""
    return (-(math.cos(az) * math.cos(el)) * r, math.sin(el_max) * r, math.sin(az) * math.cos(el) * r)


def sector(SensorSector, rounded=True, color=ORANGE, az_precision=4, el_precision=3, **changes):
    limits = dict(LIMITS, **changes)
    return SensorSector(**limits, az_precision=az_precision, el_precision=el_precision, is_rounded=rounded,
                        color=Vector4f(*color))


# ------------------------------------------------------------------ construction


@pytest.mark.parametrize("rounded", [True, False])
def test_built_over_its_mesh_like_a_frustum(gl, SensorSector, rounded):
    from vesk.scene.geometry.sensor_sector_mesh import SensorSectorMesh

    color = Vector4f(*ORANGE)
    s = SensorSector(0.3, 1.3, 0.1, 0.7, 1.0, 3.0, 4, 3, rounded, color)
    ts.check_built_like_a_frustum(gl, s, SensorSectorMesh, color, 24)
    m = s.geometry
    # The mesh of the same limits, vertex for vertex and index for index.
    alone = SensorSectorMesh(0.3, 1.3, 0.1, 0.7, 1.0, 3.0, 4, 3, rounded)
    assert list(m.indexbuffer.indices) == list(alone.indexbuffer.indices)
    assert bytes(m.vertex_buffer.raw) == bytes(alone.vertex_buffer.raw)


def test_a_python_subclass_constructs_through_the_same_steps(SensorSector):
    class Tinted(SensorSector):
        pass

    s = sector(Tinted)
    assert isinstance(s, SensorSector) and type(s.geometry).__name__ == "SensorSectorMesh"


# ------------------------------------------------------------------ drawing


TOP_VIEW = dict(eye=(point(0.8, 0.4, 2.0)[0], 7.0, point(0.8, 0.4, 2.0)[2]), target=point(0.8, 0.4, 2.0),
                up=(0.0, 0.0, -1.0))


@pytest.mark.parametrize("rounded", [True, False])
def test_draws_its_id_inside_and_its_colour_blended_once(gl, SensorSector, rounded, tmp_path):
    # Coarse, so the lines leave most of the faces' pixels alone.
    s = sector(SensorSector, rounded, az_precision=2, el_precision=2)
    if rounded:
        inside = [point(0.8, 0.4, 2.0), point(0.5, 0.25, 2.5), point(1.1, 0.55, 1.5)]
    else:
        inside = [flat_point(0.8, 0.4, 2.0, 0.7), flat_point(0.5, 0.25, 2.5, 0.7), flat_point(1.1, 0.55, 1.5, 0.7)]
    # Seen from above (+y): beside the azimuth span, within the near range,
    # beyond the far range.
    outside = [point(1.3 + 0.6, 0.0, 2.0), point(0.3 - 0.6, 0.0, 2.0), point(0.8, 0.0, 0.2), point(0.8, 0.0, 4.2)]
    scene = ts.Scene.seen_in(gl, PLACE, **TOP_VIEW)
    ts.check_id_and_colour(scene, s, PLACE, 1234567.0, inside, outside, tmp_path / f"sector_{rounded}.png")


# (limits, is_rounded, eye inside the volume, a target). Every ray from the
# eye leaves the volume once and never comes back: the eye looks away from
# the sensor (the range grows along every ray: no way back in through the
# near surface), and around a full turn down and outward (no way back in
# across the hole about the vertical axis).
INSIDE_VIEWS = {
    "rounded": (LIMITS, True, point(0.8, 0.4, 2.0), point(0.8, 0.4, 3.0)),
    "capped": (LIMITS, False, flat_point(0.8, 0.4, 2.0, 0.7), flat_point(0.8, 0.4, 3.0, 0.7)),
    "rounded-zenith": (dict(LIMITS, el_min=-0.3, el_max=HALF_PI), True, point(0.8, 0.6, 2.0), point(0.8, 0.0, 3.0)),
    "capped-zenith": (dict(LIMITS, el_max=HALF_PI), False, flat_point(0.8, 0.8, 2.0, HALF_PI),
                      flat_point(0.8, 0.8, 3.0, HALF_PI)),
    "rounded-full-turn": (dict(LIMITS, az_min=0.0, az_max=TWO_PI), True, point(2.0, 0.4, 2.0),
                          point(2.0, -0.2, 3.5)),
    "capped-full-turn": (dict(LIMITS, az_min=-math.pi, az_max=math.pi), False, flat_point(2.0, 0.4, 2.0, 0.7),
                         (point(2.0, 0.0, 3.5)[0], 0.3, point(2.0, 0.0, 3.5)[2])),
    "capped-below-the-horizon": (dict(LIMITS, el_min=-0.9, el_max=-0.3), False, flat_point(0.8, -0.6, 2.0, -0.3),
                                 flat_point(0.8, -0.6, 3.0, -0.3)),
    "capped-to-the-nadir": (dict(LIMITS, el_min=-HALF_PI, el_max=-0.3), False, flat_point(0.8, -0.8, 2.0, -0.3),
                            flat_point(0.8, -0.8, 3.0, -0.3)),
    "rounded-near-0": (dict(LIMITS, near_range=0.0), True, point(0.8, 0.4, 1.0), point(0.8, 0.4, 3.0)),
    "capped-near-0": (dict(LIMITS, near_range=0.0), False, flat_point(0.8, 0.4, 1.0, 0.7),
                      flat_point(0.8, 0.4, 3.0, 0.7)),
}


@pytest.mark.parametrize("name", INSIDE_VIEWS)
def test_outside_faces_are_the_front_faces(gl, SensorSector, name, tmp_path):
    limits, rounded, eye, target = INSIDE_VIEWS[name]
    s = SensorSector(**limits, az_precision=12, el_precision=6, is_rounded=rounded, color=Vector4f(*ORANGE))
    ts.check_culling_from_inside(gl, s, eye, target, tmp_path / f"inside_{name}.png")


@pytest.mark.parametrize("far", [True, False], ids=["sector-far", "sector-near"])
def test_far_first_batch_with_a_frustum(gl, SensorSector, far, tmp_path):
    s = sector(SensorSector, az_min=-0.5, az_max=0.5, el_min=-0.4, el_max=0.4, near_range=0.5, far_range=2.5)
    ts.check_far_first_with_frustum(gl, s, point(0.0, 0.0, 1.5), far, tmp_path / "far_first.png")


@pytest.mark.parametrize("rounded", [True, False])
def test_one_draw_is_two_draw_calls_over_the_whole_mesh(gl, SensorSector, rounded):
    s = sector(SensorSector, rounded)
    ts.check_two_draw_calls(gl, s, PLACE, TOP_VIEW)


# ------------------------------------------------------------------ argument errors


def args_and(c, **changes):
    args = dict(LIMITS, az_precision=4, el_precision=3, is_rounded=True, color=c)
    args.update(changes)
    return args


@pytest.mark.parametrize("call, error, message", [
    (lambda S, c: S(0.3, 1.3, 0.1, 0.7, 1.0, 3.0, 4, 3, True), TypeError,
     "__cinit__() takes exactly 10 positional arguments (9 given)"),
    (lambda S, c: S(0.3, 1.3, 0.1, 0.7, 1.0, 3.0, 4, 3, True, c, 0), TypeError,
     "__cinit__() takes exactly 10 positional arguments (11 given)"),
    (lambda S, c: S(**args_and(c, color=(1, 0, 0, 1))), TypeError,
     "Argument 'color' has incorrect type (expected linvec.vector4f.Vector4f, got tuple)"),
    (lambda S, c: S(**args_and(c, color=None)), TypeError,
     "Argument 'color' has incorrect type (expected linvec.vector4f.Vector4f, got NoneType)"),
    (lambda S, c: S(**args_and(c, near_range="1")), TypeError, "must be real number, not str"),
    (lambda S, c: S(**args_and(c, az_precision="4")), TypeError, "an integer is required"),
    (lambda S, c: S(**args_and(c, el_precision=2 ** 31)), OverflowError,
     "value too large to convert to int"),
    (lambda S, c: S(**args_and(c, depth=1)), TypeError,
     "__cinit__() got an unexpected keyword argument 'depth'"),
    # Limits that would give no closed, outward-turned volume.
    (lambda S, c: S(**args_and(c, az_min=1.3, az_max=0.3)), ValueError,
     "the azimuth span must be above 0 and at most 2*pi: az_min < az_max <= az_min + 2*pi "
     "(got az_min=1.3, az_max=0.3)"),
    (lambda S, c: S(**args_and(c, az_min=0.3, az_max=0.3)), ValueError,
     "the azimuth span must be above 0 and at most 2*pi: az_min < az_max <= az_min + 2*pi "
     "(got az_min=0.3, az_max=0.3)"),
    (lambda S, c: S(**args_and(c, az_min=-4.0, az_max=2.3)), ValueError,
     "the azimuth span must be above 0 and at most 2*pi: az_min < az_max <= az_min + 2*pi "
     "(got az_min=-4.0, az_max=2.3)"),
    (lambda S, c: S(**args_and(c, az_max=math.nan)), ValueError,
     "the azimuth span must be above 0 and at most 2*pi: az_min < az_max <= az_min + 2*pi "
     "(got az_min=0.3, az_max=nan)"),
    (lambda S, c: S(**args_and(c, el_min=0.7, el_max=0.1)), ValueError,
     "the elevations must satisfy -pi/2 <= el_min < el_max <= pi/2 (got el_min=0.7, el_max=0.1)"),
    (lambda S, c: S(**args_and(c, el_max=1.6)), ValueError,
     "the elevations must satisfy -pi/2 <= el_min < el_max <= pi/2 (got el_min=0.1, el_max=1.6)"),
    (lambda S, c: S(**args_and(c, el_min=-1.6)), ValueError,
     "the elevations must satisfy -pi/2 <= el_min < el_max <= pi/2 (got el_min=-1.6, el_max=0.7)"),
    (lambda S, c: S(**args_and(c, near_range=-0.5)), ValueError,
     "the ranges must satisfy 0 <= near_range < far_range, finite (got near_range=-0.5, far_range=3.0)"),
    (lambda S, c: S(**args_and(c, near_range=3.0)), ValueError,
     "the ranges must satisfy 0 <= near_range < far_range, finite (got near_range=3.0, far_range=3.0)"),
    (lambda S, c: S(**args_and(c, far_range=math.inf)), ValueError,
     "the ranges must satisfy 0 <= near_range < far_range, finite (got near_range=1.0, far_range=inf)"),
    (lambda S, c: S(**args_and(c, az_precision=0)), ValueError, "az_precision must be at least 1, got 0"),
    (lambda S, c: S(**args_and(c, az_precision=-2, is_rounded=False)), ValueError,
     "az_precision must be at least 1, got -2"),
    (lambda S, c: S(**args_and(c, el_precision=0)), ValueError,
     "el_precision must be at least 1 for a rounded sector, got 0"),
    (lambda S, c: S(**args_and(c, el_min=-0.7, is_rounded=False)), ValueError,
     "a capped sector needs el_max < 0 or el_min > -el_max: its flat caps span the horizontal radii "
     "r*cos(el_max) to r*cos(el_min) at the height r*sin(el_max) (got el_min=-0.7, el_max=0.7)"),
    (lambda S, c: S(**args_and(c, el_min=-0.5, el_max=0.0, is_rounded=False)), ValueError,
     "a capped sector needs el_max < 0 or el_min > -el_max: its flat caps span the horizontal radii "
     "r*cos(el_max) to r*cos(el_min) at the height r*sin(el_max) (got el_min=-0.5, el_max=0.0)"),
])
def test_argument_errors(SensorSector, call, error, message):
    with pytest.raises(error) as e:
        call(SensorSector, Vector4f(*ORANGE))
    assert str(e.value) == message


@pytest.mark.parametrize("changes", [
    dict(el_precision=0, is_rounded=False),  # the capped form does not use it
    dict(az_min=-math.pi, az_max=math.pi),   # a full turn
    dict(az_min=0.1, az_max=0.1 + TWO_PI + 5e-8),  # a full turn rounded up
    dict(el_min=-HALF_PI, el_max=HALF_PI),
    dict(near_range=0.0),
    dict(el_min=-0.69, is_rounded=False),
    dict(el_min=-HALF_PI, el_max=-0.01, is_rounded=False),  # below the horizon
])
def test_limits_at_the_edges_are_accepted(SensorSector, changes):
    s = SensorSector(**args_and(Vector4f(*ORANGE), **changes))
    assert len(s.geometry.indexbuffer) > 0


def test_mesh_failure_keeps_its_traceback_under_the_constructor(SensorSector):
    # More indices than an index buffer holds: the mesh's own refusal.
    with pytest.raises(OverflowError, match="passes the 32-bit index range") as e:
        SensorSector(**args_and(Vector4f(*ORANGE), az_precision=2 ** 30, el_precision=2 ** 30))
    entries = {t.name: t for t in traceback.extract_tb(e.tb)}
    own = entries[CLASS + ".__cinit__"]
    assert own.filename == "vesk\\scene\\renderable\\sensor_sector.cpp"
    line = SRC.joinpath(*own.filename.split("\\")).read_text().splitlines()[own.lineno - 1]
    assert "if (!mesh) return f.fail(__LINE__);" in line
    assert entries["vesk.scene.geometry.sensor_sector_mesh.SensorSectorMesh.__cinit__"].filename == \
        "vesk\\scene\\geometry\\sensor_sector_mesh.cpp"


def test_needs_a_current_context(gl_session, SensorSector):
    gl_session.close_test_gl_context()
    try:
        with pytest.raises(RuntimeError, match="no current OpenGL context"):
            sector(SensorSector)
    finally:
        gl_session.create_test_gl_context()


# ------------------------------------------------------------------ interface


def test_docstrings_and_signatures(SensorSector):
    assert SensorSector.draw.__doc__ == (
        "SensorSector.draw(self, Context context, scene_state, Transform transform, float id)")
    assert SensorSector.__doc__.startswith(
        "SensorSector(az_min, az_max, el_min, el_max, near_range, far_range, az_precision, el_precision, "
        "is_rounded, color)\n\n")
    assert str(inspect.signature(SensorSector)) == (
        "(az_min, az_max, el_min, el_max, near_range, far_range, az_precision, el_precision, is_rounded, color)")
    assert str(inspect.signature(SensorSector.draw)) == "(self, /, context, scene_state, transform, id)"
    assert type(SensorSector.__dict__["__vtable__"]).__name__ == "PyCapsule"
    assert SensorSector.__module__ == MODULE and SensorSector.__qualname__ == "SensorSector"
    assert repr(SensorSector) == f"<class '{CLASS}'>"


@pytest.mark.parametrize("name", ["color", "program", "render_state", "geometry", "draw_state"])
def test_properties_are_read_only(SensorSector, name):
    s = sector(SensorSector)
    with pytest.raises(AttributeError):
        setattr(s, name, getattr(s, name))


@pytest.mark.parametrize("how", [pickle.dumps, copy.copy, copy.deepcopy])
def test_pickling_is_refused(SensorSector, how):
    with pytest.raises(TypeError, match=r"^no default __reduce__ due to non-trivial __cinit__$"):
        how(sector(SensorSector))
