"""Frustum: construction, fields, render state, arguments, docstrings and
pickling, against the hidden GL context. The pictures it draws are in
test_frustum_draw.py."""
import copy
import gc
import inspect
import math
import pathlib
import pickle
import traceback
import weakref

import numpy as np
import pytest

from linvec.vector4f import Vector4f

pytestmark = pytest.mark.usefixtures("gl")

SRC = pathlib.Path(__file__).resolve().parents[4] / "src"
MODULE = "vesk.scene.renderable.frustum"
CLASS = MODULE + ".Frustum"
GL_CW = 2304


@pytest.fixture(scope="module")
def Frustum():
    from vesk.scene.renderable.frustum import Frustum

    return Frustum


@pytest.fixture
def color():
    return Vector4f(0.25, 0.5, 1.0, 0.5)


# ------------------------------------------------------------------ construction


def test_fields_hold_the_mesh_program_states_and_the_colour_itself(Frustum, color):
    from vesk.opengl.glsl.program import Program
    from vesk.opengl.render_state.draw_state import DrawState
    from vesk.opengl.render_state.render_state import RenderState
    from vesk.scene.geometry.view_pyramid_mesh import ViewPyramidMesh

    f = Frustum(-1, 2, -3, 4, 0.5, 6, color)
    assert f.color is color
    mesh = f.geometry
    assert type(mesh) is ViewPyramidMesh
    assert (mesh.left, mesh.right, mesh.bottom, mesh.top, mesh.near, mesh.far) == (-1, 2, -3, 4, 0.5, 6)
    assert len(mesh.indexbuffer) == 36
    assert type(f.program) is Program and type(f.render_state) is RenderState
    ds = f.draw_state
    assert type(ds) is DrawState
    assert ds.render_state is f.render_state and ds.program is f.program and ds.binding is mesh.binding
    # The cone shaders, with the uniforms and block the draw sets.
    assert f.program.vertex_shader.source_file.endswith("cone_vs.glsl")
    assert f.program.fragment_shader.source_file.endswith("cone_fs.glsl")
    assert f.program.geometry_shader is None
    assert set(f.program.uniforms) == {"u_world_hi", "u_world_lo", "u_color", "u_id"}
    assert set(f.program.uniform_blocks) == {"SceneStateBlock"}


def test_render_state_is_translucent_without_depth_writes(Frustum, color):
    from vesk.opengl.render_state.render_state import RenderState

    rs = Frustum(-1, 1, -1, 1, 1, 2, color).render_state
    default = RenderState()
    got = {
        "blending": (rs.blending.enabled, rs.blending.equation, rs.blending.source_rgb_factor,
                     rs.blending.destination_rgb_factor, rs.blending.source_alpha_factor,
                     rs.blending.destination_alpha_factor),
        "culling": (rs.facet_culling.enabled, int(rs.facet_culling.turn_sense), rs.facet_culling.face),
        "depth": (rs.depth_mask, rs.depth_clamp_enabled, rs.depth_test.enabled, rs.depth_test.function),
        "stencil": rs.stencil_test.enabled,
        "mask": (rs.color_mask.red, rs.color_mask.green, rs.color_mask.blue, rs.color_mask.alpha),
    }
    assert got == {
        "blending": (True, default.blending.equation, 770, 771, 1, 0),
        "culling": (True, GL_CW, default.facet_culling.face),
        "depth": (False, True, False, default.depth_test.function),
        "stencil": False,
        "mask": (True, True, True, True),
    }


def test_each_frustum_has_its_own_program_and_states(Frustum, color):
    a = Frustum(-1, 1, -1, 1, 1, 2, color)
    b = Frustum(-1, 1, -1, 1, 1, 2, color)
    assert a.program._gl_id != b.program._gl_id
    assert a.render_state is not b.render_state and a.geometry.binding.gl_id != b.geometry.binding.gl_id


def test_create_from_fov_aspect(Frustum, color):
    f = Frustum.create_from_fov_aspect(math.pi / 2, 2, 1, 10, color)
    assert type(f) is Frustum and f.color is color
    m = f.geometry
    bounds = (m.left, m.right, m.bottom, m.top, m.near, m.far)
    assert bounds == pytest.approx((-2, 2, -1, 1, 1, 10), rel=1e-15)
    # Exactly the arithmetic tan(fov / 2) * near, times the aspect ratio.
    h = math.tan(math.pi / 4) * 1.0
    assert bounds == (-h * 2, h * 2, -h, h, 1.0, 10.0)
    by_keyword = Frustum.create_from_fov_aspect(vertical_fov_rad=math.pi / 2, aspect_ratio=2, near=1, far=10,
                                                color=color)
    assert by_keyword.geometry.right == m.right


def test_frustum_is_collected_with_its_cycle(Frustum, color):
    class Holder(Frustum):
        pass

    f = Holder(-1, 1, -1, 1, 1, 2, color)
    f.me = f
    gone = weakref.ref(f)
    assert gc.is_tracked(f)
    del f
    gc.collect()
    assert gone() is None


# ------------------------------------------------------------------ argument errors


def bounds_and(c, **changes):
    args = dict(left=-1, right=1, bottom=-1, top=1, near=1, far=2, color=c)
    args.update(changes)
    return args


@pytest.mark.parametrize("call, error, message", [
    (lambda F, c: F(-1, 1, -1, 1, 1, 2), TypeError,
     "__cinit__() takes exactly 7 positional arguments (6 given)"),
    (lambda F, c: F(-1, 1, -1, 1, 1, 2, c, 0), TypeError,
     "__cinit__() takes exactly 7 positional arguments (8 given)"),
    (lambda F, c: F(**bounds_and(c, color=(1, 0, 0, 1))), TypeError,
     "Argument 'color' has incorrect type (expected linvec.vector4f.Vector4f, got tuple)"),
    (lambda F, c: F(**bounds_and(c, color=None)), TypeError,
     "Argument 'color' has incorrect type (expected linvec.vector4f.Vector4f, got NoneType)"),
    (lambda F, c: F(**bounds_and(c, near="1")), TypeError, "must be real number, not str"),
    (lambda F, c: F(**bounds_and(c, near=0)), ZeroDivisionError, "float division"),
    (lambda F, c: F(**bounds_and(c, depth=1)), TypeError,
     "__cinit__() got an unexpected keyword argument 'depth'"),
    (lambda F, c: F.create_from_fov_aspect(1.0, 1.0, 1.0, 2.0), TypeError,
     "create_from_fov_aspect() takes exactly 5 positional arguments (4 given)"),
    (lambda F, c: F.create_from_fov_aspect(1.0, 1.0, 1.0, 2.0, None), TypeError,
     "Argument 'color' has incorrect type (expected linvec.vector4f.Vector4f, got NoneType)"),
    (lambda F, c: F.create_from_fov_aspect(1.0, 1.0, 0.0, 2.0, c), ZeroDivisionError, "float division"),
])
def test_argument_errors(Frustum, color, call, error, message):
    with pytest.raises(error) as e:
        call(Frustum, color)
    assert str(e.value) == message


def test_mesh_failure_keeps_its_traceback_under_the_constructor(Frustum, color):
    with pytest.raises(ZeroDivisionError) as e:
        Frustum(-1, 1, -1, 1, 0, 2, color)
    entries = {t.name: t for t in traceback.extract_tb(e.tb)}
    own = entries[CLASS + ".__cinit__"]
    assert own.filename == "vesk\\scene\\renderable\\frustum.cpp"
    # The line it names is the mesh's construction in the constructor.
    line = SRC.joinpath(*own.filename.split("\\")).read_text().splitlines()[own.lineno - 1]
    assert "if (!mesh) return f.fail(__LINE__);" in line
    assert entries["vesk.scene.geometry.view_pyramid_mesh.ViewPyramidMesh.__cinit__"].filename == \
        "vesk\\scene\\geometry\\view_pyramid_mesh.cpp"


def test_a_python_subclass_constructs_through_the_same_steps(Frustum, color):
    class Tinted(Frustum):
        pass

    f = Tinted(-1, 1, -1, 1, 1, 2, color)
    assert isinstance(f, Frustum) and f.draw_state.binding is f.geometry.binding
    # The static constructor builds the class it belongs to.
    assert type(Tinted.create_from_fov_aspect(1.0, 1.0, 1.0, 2.0, color)) is Frustum


# ------------------------------------------------------------------ interface


def test_docstrings_and_signatures(Frustum):
    assert Frustum.draw.__doc__ == "Frustum.draw(self, Context context, scene_state, Transform transform, float id)"
    assert Frustum.create_from_fov_aspect.__doc__ == (
        "Frustum.create_from_fov_aspect(double vertical_fov_rad, double aspect_ratio, double near, "
        "double far, Vector4f color)")
    assert Frustum.__doc__.startswith("Frustum(left, right, bottom, top, near, far, color)\n\n")
    assert str(inspect.signature(Frustum)) == "(left, right, bottom, top, near, far, color)"
    assert str(inspect.signature(Frustum.draw)) == "(self, /, context, scene_state, transform, id)"
    assert type(Frustum.__dict__["__vtable__"]).__name__ == "PyCapsule"
    assert Frustum.__module__ == MODULE and Frustum.__qualname__ == "Frustum"
    assert repr(Frustum) == f"<class '{CLASS}'>"


@pytest.mark.parametrize("name", ["color", "program", "render_state", "geometry", "draw_state"])
def test_properties_are_read_only(Frustum, color, name):
    f = Frustum(-1, 1, -1, 1, 1, 2, color)
    with pytest.raises(AttributeError):
        setattr(f, name, getattr(f, name))


@pytest.mark.parametrize("how", [pickle.dumps, copy.copy, copy.deepcopy])
def test_pickling_is_refused(Frustum, color, how):
    with pytest.raises(TypeError, match=r"^no default __reduce__ due to non-trivial __cinit__$"):
        how(Frustum(-1, 1, -1, 1, 1, 2, color))


def test_needs_a_current_context(gl_session, Frustum, color):
    gl_session.close_test_gl_context()
    try:
        with pytest.raises(RuntimeError, match="no current OpenGL context"):
            Frustum(-1, 1, -1, 1, 1, 2, color)
    finally:
        gl_session.create_test_gl_context()


def test_colour_object_is_shared(Frustum):
    c = Vector4f(1.0, 0.0, 0.0, 1.0)
    f = Frustum(-1, 1, -1, 1, 1, 2, c)
    c.x = 0.5
    assert f.color.x == 0.5 and np.float32(f.color.x) == np.float32(0.5)
