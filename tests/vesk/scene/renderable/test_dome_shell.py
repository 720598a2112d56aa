"""DomeShell on the hidden context: construction over a DomeShellMesh, the
translucent draw through a PickSurface frame (ids, colour, culling of the
faces' inner sides, far-first order with a Frustum), argument checks,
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
MODULE = "vesk.scene.renderable.dome_shell"
CLASS = MODULE + ".DomeShell"
BLUE = (0.2, 0.6, 1.0, 0.5)
# eccentricity 0.8: the polar radius is 0.6 of the equatorial one, 1.5
ECC, RADIUS = 0.8, 1.5
POLAR = RADIUS * math.sqrt(1 - ECC ** 2)
PLACE = ts.at(-60.0, 250.0, 30.0, ((1.0, -0.4, 0.3), 2.1))


@pytest.fixture(scope="module")
def DomeShell():
    from vesk.scene.renderable.dome_shell import DomeShell

    return DomeShell


def dome(DomeShell, depth=2, color=BLUE, eccentricity=ECC, radius=RADIUS):
    return DomeShell(eccentricity, radius, depth, Vector4f(*color))


# ------------------------------------------------------------------ construction


def test_built_over_its_mesh_like_a_frustum(gl, DomeShell):
    from vesk.scene.geometry.dome_shell_mesh import DomeShellMesh

    color = Vector4f(*BLUE)
    d = DomeShell(ECC, RADIUS, 3, color)
    # The 44-byte records: position high and low at 0 and 12, read at
    # locations 0 and 1 as the frustum's 24-byte ones are.
    ts.check_built_like_a_frustum(gl, d, DomeShellMesh, color, 44)
    m = d.geometry
    assert (m.ecc, m.radius, m.depth) == (ECC, RADIUS, 3)
    alone = DomeShellMesh(ECC, RADIUS, 3)
    assert list(m.indexbuffer.indices) == list(alone.indexbuffer.indices)
    assert bytes(m.vertex_buffer.raw) == bytes(alone.vertex_buffer.raw)
    assert len(m.indexbuffer) == 3120


def test_keyword_arguments_and_a_python_subclass(DomeShell):
    class Tinted(DomeShell):
        pass

    color = Vector4f(*BLUE)
    d = Tinted(depth=1, color=color, radius=2.0, eccentricity=0.0)
    assert isinstance(d, DomeShell) and d.color is color
    assert (d.geometry.ecc, d.geometry.radius, d.geometry.depth) == (0.0, 2.0, 1)
    assert d.draw_state.binding is d.geometry.binding


# ------------------------------------------------------------------ drawing

# Seen from the side (+x), the axis of revolution (z) upward.
SIDE_VIEW = dict(eye=(4.5, 0.0, 0.0), target=(0.0, 0.0, 0.0), up=(0.0, 0.0, 1.0))


def test_draws_its_id_inside_and_its_colour_blended_once(gl, DomeShell, tmp_path):
    # Coarse, so the lines leave most of the faces' pixels alone.
    d = dome(DomeShell, depth=1)
    # The silhouette is the ellipse of half axes RADIUS across, POLAR up.
    inside = [(0.0, 0.0, 0.0), (0.0, 0.85 * RADIUS, 0.0), (0.0, 0.0, 0.8 * POLAR), (0.0, -0.6 * RADIUS, -0.6 * POLAR)]
    outside = [(0.0, 0.0, 1.25 * POLAR), (0.0, 0.0, -1.25 * POLAR), (0.0, 1.2 * RADIUS, 0.0),
               (0.0, 0.87 * RADIUS, 0.83 * POLAR)]
    scene = ts.Scene.seen_in(gl, PLACE, **SIDE_VIEW)
    ts.check_id_and_colour(scene, d, PLACE, 1234567.0, inside, outside, tmp_path / "dome.png")


# (eye inside, target, up); a convex volume: every ray leaves it once.
INSIDE_VIEWS = {
    "equator": ((0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (0.0, 0.0, 1.0)),
    "north-cap": ((0.0, 0.0, 0.0), (0.0, 0.0, 1.0), (1.0, 0.0, 0.0)),
    "south-cap": ((0.0, 0.0, 0.0), (0.0, 0.0, -1.0), (1.0, 0.0, 0.0)),
    "seam-off-centre": ((0.6, 0.3, 0.2), (1.0, -0.1, -0.2), (0.0, 0.0, 1.0)),
}


@pytest.mark.parametrize("name", INSIDE_VIEWS)
@pytest.mark.parametrize("depth", [1, 3])
def test_outside_faces_are_the_front_faces(gl, DomeShell, name, depth, tmp_path):
    eye, target, up = INSIDE_VIEWS[name]
    d = dome(DomeShell, depth=depth)
    ts.check_culling_from_inside(gl, d, eye, target, tmp_path / f"inside_{name}_{depth}.png", up=up)


@pytest.mark.parametrize("far", [True, False], ids=["dome-far", "dome-near"])
def test_far_first_batch_with_a_frustum(gl, DomeShell, far, tmp_path):
    ts.check_far_first_with_frustum(gl, dome(DomeShell), (0.0, 0.0, 0.0), far, tmp_path / "far_first.png")


def test_one_draw_is_two_draw_calls_over_the_whole_mesh(gl, DomeShell):
    ts.check_two_draw_calls(gl, dome(DomeShell, depth=2), PLACE, SIDE_VIEW)


# ------------------------------------------------------------------ argument errors


@pytest.mark.parametrize("call, error, message", [
    (lambda D, c: D(ECC, RADIUS, 2), TypeError, "__cinit__() takes exactly 4 positional arguments (3 given)"),
    (lambda D, c: D(ECC, RADIUS, 2, c, 0), TypeError, "__cinit__() takes exactly 4 positional arguments (5 given)"),
    (lambda D, c: D(ECC, RADIUS, 2, None), TypeError,
     "Argument 'color' has incorrect type (expected linvec.vector4f.Vector4f, got NoneType)"),
    (lambda D, c: D(ECC, RADIUS, 2, [1, 0, 0, 1]), TypeError,
     "Argument 'color' has incorrect type (expected linvec.vector4f.Vector4f, got list)"),
    (lambda D, c: D("0.1", RADIUS, 2, c), TypeError, "must be real number, not str"),
    (lambda D, c: D(ECC, RADIUS, "2", c), TypeError, "an integer is required"),
    (lambda D, c: D(ECC, RADIUS, 2 ** 31, c), OverflowError, "value too large to convert to int"),
    (lambda D, c: D(eccentricity=ECC, radius=RADIUS, depth=2, color=c, ecc=ECC), TypeError,
     "__cinit__() got an unexpected keyword argument 'ecc'"),
    # Values that would give no closed, outward-turned ellipsoid.
    (lambda D, c: D(-0.1, RADIUS, 2, c), ValueError, "eccentricity must satisfy 0 <= eccentricity < 1, got -0.1"),
    (lambda D, c: D(1.0, RADIUS, 2, c), ValueError, "eccentricity must satisfy 0 <= eccentricity < 1, got 1.0"),
    (lambda D, c: D(math.nan, RADIUS, 2, c), ValueError,
     "eccentricity must satisfy 0 <= eccentricity < 1, got nan"),
    (lambda D, c: D(ECC, 0.0, 2, c), ValueError, "radius must be positive and finite, got 0.0"),
    (lambda D, c: D(ECC, -1.5, 2, c), ValueError, "radius must be positive and finite, got -1.5"),
    (lambda D, c: D(ECC, math.inf, 2, c), ValueError, "radius must be positive and finite, got inf"),
    (lambda D, c: D(ECC, RADIUS, 0, c), ValueError, "depth must be at least 1, got 0"),
    (lambda D, c: D(ECC, RADIUS, -1, c), ValueError, "depth must be at least 1, got -1"),
])
def test_argument_errors(DomeShell, call, error, message):
    with pytest.raises(error) as e:
        call(DomeShell, Vector4f(*BLUE))
    assert str(e.value) == message


def test_mesh_failure_keeps_its_traceback_under_the_constructor(DomeShell):
    # More indices than an index buffer holds: the mesh's own refusal.
    with pytest.raises(OverflowError, match="^a dome of depth 30 needs more than") as e:
        dome(DomeShell, depth=30)
    entries = {t.name: t for t in traceback.extract_tb(e.tb)}
    own = entries[CLASS + ".__cinit__"]
    assert own.filename == "vesk\\scene\\renderable\\dome_shell.cpp"
    line = SRC.joinpath(*own.filename.split("\\")).read_text().splitlines()[own.lineno - 1]
    assert "if (!mesh) return f.fail(__LINE__);" in line
    assert entries["vesk.scene.geometry.dome_shell_mesh.DomeShellMesh.__cinit__"].filename == \
        "vesk\\scene\\geometry\\dome_shell_mesh.cpp"


def test_needs_a_current_context(gl_session, DomeShell):
    gl_session.close_test_gl_context()
    try:
        with pytest.raises(RuntimeError, match="no current OpenGL context"):
            dome(DomeShell)
    finally:
        gl_session.create_test_gl_context()


# ------------------------------------------------------------------ interface


def test_docstrings_and_signatures(DomeShell):
    assert DomeShell.draw.__doc__ == "DomeShell.draw(self, Context context, scene_state, Transform transform, float id)"
    assert DomeShell.__doc__.startswith("DomeShell(eccentricity, radius, depth, color)\n\n")
    assert str(inspect.signature(DomeShell)) == "(eccentricity, radius, depth, color)"
    assert str(inspect.signature(DomeShell.draw)) == "(self, /, context, scene_state, transform, id)"
    assert type(DomeShell.__dict__["__vtable__"]).__name__ == "PyCapsule"
    assert DomeShell.__module__ == MODULE and DomeShell.__qualname__ == "DomeShell"
    assert repr(DomeShell) == f"<class '{CLASS}'>"


@pytest.mark.parametrize("name", ["color", "program", "render_state", "geometry", "draw_state"])
def test_properties_are_read_only(DomeShell, name):
    d = dome(DomeShell, depth=1)
    with pytest.raises(AttributeError):
        setattr(d, name, getattr(d, name))


@pytest.mark.parametrize("how", [pickle.dumps, copy.copy, copy.deepcopy])
def test_pickling_is_refused(DomeShell, how):
    with pytest.raises(TypeError, match=r"^no default __reduce__ due to non-trivial __cinit__$"):
        how(dome(DomeShell, depth=1))
