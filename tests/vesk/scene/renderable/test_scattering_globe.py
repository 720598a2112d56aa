"""ScatteringGlobe: the model's constants and the camera's values read back
from the programs, the program switch at the top of the atmosphere, the one
draw call with its textures and render state, the C-level table and its
overrides, failures, the imagery lookup and the frame conventions. The
pictures it draws are in test_scattering_globe_pictures.py."""
import copy
import inspect
import pickle
import traceback
import types

import numpy as np
import pytest

from linvec.rectanglei import Rectanglei
from linvec.vector3 import Vector3
from linvec.vector4f import Vector4f
from vesk import resource
from vesk.opengl.buffers.frame_buffer import FrameBuffer
from vesk.opengl.buffers.texture import Texture2D, TextureParameters2D
from vesk.opengl.context import Context
from vesk.opengl.scene_state import SceneState
from vesk.scene.camera import Camera
from vesk.scene.renderable.scattering_globe import ScatteringGlobe

pytestmark = pytest.mark.usefixtures("gl")

CLS = "vesk.scene.renderable.scattering_globe.ScatteringGlobe"
FILE = "vesk\\scene\\renderable\\scattering_globe.cpp"
UNIFORMS_FILE = "vesk\\scene\\renderable\\scattering_globe\\uniforms.cpp"
SIZE = 16
f32 = np.float32
A = f32(6537.5903)  # the atmosphere's equatorial radius, km

# ------------------------------------------------------------------ reference model


def constants():
    """The 16 fixed uniforms, derived as the model states: 32-bit arithmetic,
    squares in 64 bits then rounded."""
    a, f = f32(6378.137), f32(0.0033528106)
    b = a * (f32(1) - f)
    outer_a, outer_b = a * f32(1.025), b * f32(1.025)

    def squared(v):
        return f32(float(v) ** 2)

    a2, b2, outer_a2, outer_b2 = map(squared, (a, b, outer_a, outer_b))
    kr, km, esun, pi = f32(0.0025), f32(0.001), f32(20), f32(3.1415926)
    scale = f32(1) / (outer_a - a)
    return {
        "in_texture1": 0,
        "in_texture2": 1,
        "v3InvWavelength": [f32(1) / f32(w) for w in (0.65, 0.57, 0.475)],
        "fOuterRadius": outer_a,
        "fInnerRadius": a,
        "fKrESun": kr * esun,
        "fKmESun": km * esun,
        "fKr4PI": kr * f32(4) * pi,
        "fKm4PI": km * f32(4) * pi,
        "fScale": scale,
        "fScaleDepth": f32(0.25),
        "fScaleOverScaleDepth": scale / f32(0.25),
        "g": f32(-0.99),
        "g2": squared(f32(-0.99)),
        "u_ellipsoid_radii": [f32(1) / a2, f32(1) / a2, f32(1) / b2],
        "u_ellipsoid_outer_radii": [f32(1) / outer_a2, f32(1) / outer_a2, f32(1) / outer_b2],
    }


# The values as the model publishes them (decimal, shortest 32-bit form).
PUBLISHED = [
    ("fOuterRadius", ["6537.5903"]),
    ("fInnerRadius", ["6378.137"]),
    ("fKrESun", ["0.049999997"]),
    ("fKmESun", ["0.020000001"]),
    ("fKr4PI", ["0.031415924"]),
    ("fKm4PI", ["0.012566371"]),
    ("fScale", ["0.0062714354"]),
    ("fScaleDepth", ["0.25"]),
    ("fScaleOverScaleDepth", ["0.025085742"]),
    ("g", ["-0.99"]),
    ("g2", ["0.98010004"]),
    ("v3InvWavelength", ["1.5384616", "1.7543860", "2.1052632"]),
]


# ------------------------------------------------------------------ GL read-back


def uniform(gl, program, name):
    """The uniform's value read back with glGetUniform*v (independent of
    the Program's own read-back): floats as float32, samplers as ints."""
    u = program.uniforms[name]
    n = {gl.GL_FLOAT: 1, gl.GL_FLOAT_VEC3: 3, gl.GL_FLOAT_MAT4: 16, gl.GL_SAMPLER_2D: 1}[u.type]
    if u.type == gl.GL_SAMPLER_2D:
        out = np.zeros(1, np.int32)
        gl.glGetUniformiv(program._gl_id, u.location, out)
        return int(out[0])
    out = np.zeros(n, np.float32)
    gl.glGetUniformfv(program._gl_id, u.location, out)
    return out[0] if n == 1 else out


def is_program(program, which):
    return program.vertex_shader.source_file.endswith(f"earth_ray_{which}_vs.glsl") and \
        program.fragment_shader.source_file.endswith(f"earth_ray_{which}_fs.glsl")


def texture_image(path):
    """Level 0 of the image at `path` as the texture module uploads it."""
    return Texture2D.from_file(path, TextureParameters2D.LINEAR_MIPMAP_WRAP).read()


# ------------------------------------------------------------------ fixtures


class RecordingContext(Context):
    """A Context whose draws are recorded (and then drawn)."""

    def __init__(self):
        self.draws = []

    def draw(self, mode, count, draw_state):
        self.draws.append((mode, count, draw_state, draw_state.program))
        super().draw(mode, count, draw_state)


def camera(eye, target=(0.0, 0.0, 0.0), up=(0.0, 0.0, 1.0)):
    cam = Camera(Rectanglei(0, 0, SIZE, SIZE))
    cam.eye, cam.target, cam.up = Vector3(*eye), Vector3(*target), Vector3(*up)
    cam.near, cam.far = 1.0, 100000.0
    return cam


@pytest.fixture
def frame(gl):
    """A SIZE x SIZE frame buffer (colour and depth) bound through the scene
    state, a recording Context; the frame is ended after the test."""
    from glhelpers import current_egl_context

    fb = FrameBuffer(SIZE, SIZE)
    fb.initialize()
    fb.add_color_attachment("color", TextureParameters2D.NEAREST_CLAMP, gl.GL_RGBA8, gl.GL_RGBA,
                            gl.GL_UNSIGNED_BYTE)
    ctx = RecordingContext()
    scene = SceneState()
    scene.frame_buffer = fb
    scene.set_viewport(Rectanglei(0, 0, SIZE, SIZE))
    scene.clear_state.color = Vector4f(0.0, 0.0, 0.0, 1.0)
    ctx.set_scene_state(scene)
    yield ctx
    if current_egl_context():
        ctx.end_frame()
        fb.unbind()


@pytest.fixture
def globe(gl):
    return ScatteringGlobe()


def both_programs(globe, ctx):
    """Draw once from outside and once from inside the atmosphere; the two
    programs, outer first."""
    globe.draw(ctx, camera((30000.0, 0.0, 0.0)))
    globe.draw(ctx, camera((6380.0, 0.0, 0.0), target=(6380.0, 100.0, 0.0)))
    (*_, outer), (*_, inner) = ctx.draws[-2:]
    assert is_program(outer, "outer") and is_program(inner, "inner")
    return outer, inner


# ------------------------------------------------------------------ constants


def test_constants_reach_both_programs_as_derived(gl, globe, frame):
    want = constants()
    for program in both_programs(globe, frame):
        got = {name: uniform(gl, program, name) for name in want}
        for name, value in want.items():
            assert np.array_equal(got[name], np.asarray(value, dtype=np.asarray(got[name]).dtype)), name


@pytest.mark.parametrize("name, published", PUBLISHED)
def test_constants_have_their_published_values(gl, globe, frame, name, published):
    globe.draw(frame, camera((30000.0, 0.0, 0.0)))
    program = frame.draws[-1][3]
    assert np.array_equal(np.atleast_1d(uniform(gl, program, name)), [f32(v) for v in published])


def test_ellipsoid_radii_are_the_inverse_squared_radii(gl, globe, frame):
    globe.draw(frame, camera((30000.0, 0.0, 0.0)))
    program = frame.draws[-1][3]
    inverse = [f32(1) / f32(v) for v in (40680636, 40680636, 40408300)]
    outer = [f32(1) / f32(v) for v in (42740088, 42740088, 42453968)]
    assert np.array_equal(uniform(gl, program, "u_ellipsoid_radii"), inverse)
    assert np.array_equal(uniform(gl, program, "u_ellipsoid_outer_radii"), outer)


# ------------------------------------------------------------------ the program switch


@pytest.mark.parametrize("distance, which", [
    (float(A), "inner"),                  # exactly A: still inside
    (float(A) + 0.001, "outer"),          # just beyond: outside
    (7000.0, "outer"),
    (6380.0, "inner"),
])
def test_program_by_the_eyes_distance(globe, frame, distance, which):
    globe.draw(frame, camera((distance, 0.0, 0.0), target=(0.0, 0.0, 0.0)))
    (mode, count, draw_state, program), = frame.draws
    assert is_program(program, which) and draw_state.program is program


@pytest.mark.parametrize("eye", [
    (7000.0, 0.0, 0.0),
    (6380.137123, -1234.567891, 4321.000001),
    (-26378.137, 1e-3, -3.5),
])
def test_per_frame_uniforms_follow_the_camera(gl, globe, frame, eye):
    cam = camera(eye)
    globe.draw(frame, cam)
    program = frame.draws[-1][3]
    squared = [f32(c * c) for c in eye]  # squared in double, then rounded
    assert np.array_equal(uniform(gl, program, "u_eye_squared"), squared)
    assert np.array_equal(uniform(gl, program, "u_eye"), [f32(c) for c in eye])
    assert uniform(gl, program, "u_logz_fcoef") == f32(cam.logz_fcoef)
    projection_view = np.asarray(cam.projection).T @ np.asarray(cam.view).T  # row by column, 64-bit
    assert np.array_equal(uniform(gl, program, "u_wvp"), projection_view.T.ravel().astype(np.float32))


def test_eye_at_7000_km(gl, globe, frame):
    globe.draw(frame, camera((7000.0, 0.0, 0.0)))
    program = frame.draws[-1][3]
    assert is_program(program, "outer")
    assert list(uniform(gl, program, "u_eye_squared")) == [49000000.0, 0.0, 0.0]


def test_sun_direction_is_fixed(gl, globe, frame):
    sun = [f32(-0.70710677), f32(0.70710677), f32(0.0)]
    for program in both_programs(globe, frame):
        assert np.array_equal(uniform(gl, program, "v3LightPos"), sun)
    assert np.array_equal(uniform(gl, both_programs(globe, frame)[0], "v3LightPos"), sun)


# ------------------------------------------------------------------ the draw


def test_one_draw_call_of_the_cube(gl, globe, frame):
    query = gl.glGenQueries(1)[0]
    gl.glBeginQuery(gl.GL_PRIMITIVES_GENERATED, query)
    globe.draw(frame, camera((30000.0, 0.0, 0.0)))
    gl.glEndQuery(gl.GL_PRIMITIVES_GENERATED)
    triangles = gl.glGetQueryObjectuiv(query, gl.GL_QUERY_RESULT)
    gl.glDeleteQueries(1, [query])
    assert [(mode, count) for mode, count, *_ in frame.draws] == [(gl.GL_TRIANGLES, 36)]
    assert triangles == 12
    # The cube's vertex array is unbound again.
    assert gl.glGetIntegerv(gl.GL_VERTEX_ARRAY_BINDING) == 0


def test_the_cube_in_its_vertex_array(gl, globe, frame):
    """The eight corners (bit 0: x, bit 1: y, bit 2: z; +A when set) at
    location 0 as three floats, and the 36 indices, as GL holds them."""
    from glhelpers import buffer_contents, vertex_attrib

    globe.draw(frame, camera((30000.0, 0.0, 0.0)))
    binding = frame.draws[-1][2].binding
    gl.glBindVertexArray(binding.gl_id)
    try:
        position = vertex_attrib(gl, 0)
        indices = buffer_contents(gl, int(gl.glGetIntegerv(gl.GL_ELEMENT_ARRAY_BUFFER_BINDING)), np.uint32)
        enabled = [vertex_attrib(gl, location)["enabled"] for location in range(1, 4)]
    finally:
        gl.glBindVertexArray(0)
    assert {k: position[k] for k in ("enabled", "size", "type", "normalized", "stride", "offset")} == {
        "enabled": 1, "size": 3, "type": gl.GL_FLOAT, "normalized": 0, "stride": 12, "offset": 0}
    assert enabled == [0, 0, 0]
    corners = buffer_contents(gl, position["buffer"], np.float32).reshape(-1, 3)
    signs = [[1 if i & bit else -1 for bit in (1, 2, 4)] for i in range(8)]
    assert np.array_equal(corners, np.array(signs, np.float32) * A)
    assert indices.tolist() == [0, 1, 2, 2, 1, 3, 4, 6, 5, 5, 6, 7, 0, 4, 1, 1, 4, 5,
                                2, 3, 6, 6, 3, 7, 0, 2, 4, 4, 2, 6, 1, 5, 3, 3, 5, 7]
    # Every triangle turns counter-clockwise seen from inside the cube.
    for a, b, c in indices.reshape(-1, 3):
        normal = np.cross(corners[b] - corners[a], corners[c] - corners[a])
        assert np.dot(normal, corners[a] + corners[b] + corners[c]) < 0


class Recorded:
    """A stand-in program: its `uniforms` mapping records each value set."""

    def __init__(self, names):
        self.writes = []
        writes = self.writes

        class Slot:
            def __init__(self, name):
                self.name = name

            @property
            def value(self):
                raise AssertionError("the globe only writes")

            @value.setter
            def value(self, v):
                writes.append((self.name, v))

        self.uniforms = {name: Slot(name) for name in names}


def test_fixed_uniforms_are_written_in_order_as_floats_and_vectors(globe):
    from linvec.vector3f import Vector3f

    want = constants()
    program = Recorded(want)
    globe._set_uniform_constants(program)
    assert [name for name, _ in program.writes] == list(want)
    for name, value in program.writes:
        expected = want[name]
        if isinstance(expected, list):
            assert type(value) is Vector3f and [f32(value.x), f32(value.y), f32(value.z)] == expected, name
        elif name.startswith("in_texture"):
            assert type(value) is int and value == expected
        else:
            assert type(value) is float and value == float(expected), name  # the 32-bit value itself


def test_frame_uniforms_are_written_in_order(globe):
    from linvec.matrix4f import Matrix4f
    from linvec.vector3f import Vector3f

    cam = camera((12345.678, -2345.5, 345.25))
    program = Recorded(["u_logz_fcoef", "u_wvp", "v3LightPos", "u_eye", "u_eye_squared"])
    globe._set_uniform_variable(program, cam)
    names = [name for name, _ in program.writes]
    assert names == ["u_logz_fcoef", "u_wvp", "v3LightPos", "u_eye", "u_eye_squared"]
    values = dict(program.writes)
    assert values["u_logz_fcoef"] == cam.logz_fcoef  # passed on unchanged
    assert type(values["u_wvp"]) is Matrix4f
    assert np.array_equal(np.asarray(values["u_wvp"]), np.asarray(cam.projection.multiply(cam.view).to_float()))
    assert type(values["v3LightPos"]) is Vector3f and type(values["u_eye"]) is Vector3f
    assert (values["u_eye"].x, values["u_eye"].y, values["u_eye"].z) == tuple(float(f32(c)) for c in cam.eye)
    assert (values["u_eye_squared"].x, values["u_eye_squared"].y, values["u_eye_squared"].z) == \
        tuple(float(f32(c * c)) for c in cam.eye)


def test_day_texture_on_unit_0_and_night_on_unit_1(gl, globe, frame):
    globe.draw(frame, camera((30000.0, 0.0, 0.0)))
    for unit, name in [(0, "earth\\day_8192.png"), (1, "earth\\night_8192.png")]:
        gl.glActiveTexture(gl.GL_TEXTURE0 + unit)
        try:
            assert gl.glGetIntegerv(gl.GL_TEXTURE_BINDING_2D) != 0
            assert gl.glGetTexLevelParameteriv(gl.GL_TEXTURE_2D, 0, gl.GL_TEXTURE_WIDTH) == 2048
            assert gl.glGetTexLevelParameteriv(gl.GL_TEXTURE_2D, 0, gl.GL_TEXTURE_HEIGHT) == 1024
            assert gl.glGetTexParameteriv(gl.GL_TEXTURE_2D, gl.GL_TEXTURE_MIN_FILTER) == gl.GL_LINEAR_MIPMAP_LINEAR
            assert gl.glGetTexParameteriv(gl.GL_TEXTURE_2D, gl.GL_TEXTURE_WRAP_S) == gl.GL_REPEAT
            gl.glPixelStorei(gl.GL_PACK_ALIGNMENT, 1)
            pixels = gl.glGetTexImage(gl.GL_TEXTURE_2D, 0, gl.GL_RGB, gl.GL_UNSIGNED_BYTE)
            gl.glPixelStorei(gl.GL_PACK_ALIGNMENT, 4)
        finally:
            gl.glActiveTexture(gl.GL_TEXTURE0)
        assert bytes(pixels) == texture_image(resource.get_texture_path(name)), name


def test_render_state_culls_nothing_and_tests_depth(gl, globe, frame):
    globe.draw(frame, camera((30000.0, 0.0, 0.0)))
    rs = frame.draws[-1][2].render_state
    assert not rs.facet_culling.enabled and not gl.glIsEnabled(gl.GL_CULL_FACE)
    assert rs.depth_test.enabled and gl.glIsEnabled(gl.GL_DEPTH_TEST)
    assert rs.depth_test.function == gl.GL_LEQUAL == gl.glGetIntegerv(gl.GL_DEPTH_FUNC)
    assert rs.depth_mask and gl.glGetBooleanv(gl.GL_DEPTH_WRITEMASK)
    assert not rs.depth_clamp_enabled and not gl.glIsEnabled(gl.GL_DEPTH_CLAMP)
    assert not rs.blending.enabled


def test_any_context_object_is_driven_by_name(globe):
    """A context that is not a Context gets the same calls by name: both
    textures, then the draw."""
    calls = []
    units = types.SimpleNamespace(set_texture=lambda unit, texture: calls.append(("set_texture", unit, texture)))
    ctx = types.SimpleNamespace(texture_units=units,
                                draw=lambda mode, count, ds: calls.append(("draw", mode, count, ds.program)))
    globe.draw(ctx, camera((30000.0, 0.0, 0.0)))
    assert [c[:2] for c in calls] == [("set_texture", 0), ("set_texture", 1), ("draw", 4)]
    assert calls[2][2] == 36 and is_program(calls[2][3], "outer")
    day, night = calls[0][2], calls[1][2]
    assert type(day) is Texture2D and day.read() == texture_image(resource.get_texture_path("earth\\day_8192.png"))
    assert type(night) is Texture2D and night.read() == texture_image(
        resource.get_texture_path("earth\\night_8192.png"))


def test_any_camera_object_with_the_attributes(gl, globe, frame):
    real = camera((0.0, -25000.0, 1000.0))
    stand_in = types.SimpleNamespace(eye=Vector3(0.0, -25000.0, 1000.0), projection=real.projection,
                                     view=real.view, logz_fcoef=0.125)
    globe.draw(frame, stand_in)
    program = frame.draws[-1][3]
    assert uniform(gl, program, "u_logz_fcoef") == f32(0.125)
    assert np.array_equal(uniform(gl, program, "u_eye"), [0.0, -25000.0, 1000.0])


# ------------------------------------------------------------------ overrides and failures


def test_overrides_run_from_the_table(globe, frame):
    seen = []

    class Traced(ScatteringGlobe):
        def _build_mesh_data(self):
            seen.append("mesh")
            super()._build_mesh_data()

        def _set_uniform_constants(self, program):
            seen.append(("constants", program))
            super()._set_uniform_constants(program)

        def _set_uniform_variable(self, program, orbit_camera):
            seen.append(("variable", program, orbit_camera))
            super()._set_uniform_variable(program, orbit_camera)

    traced = Traced()
    assert seen == ["mesh"]
    cam = camera((30000.0, 0.0, 0.0))
    traced.draw(frame, cam)
    program = frame.draws[-1][3]
    assert seen[1:] == [("constants", program), ("variable", program, cam)]


def test_the_base_method_on_an_overriding_subclass_draws(frame):
    class Quiet(ScatteringGlobe):
        def draw(self, context, orbit_camera):
            return None

    g = Quiet()
    g.draw(frame, camera((30000.0, 0.0, 0.0)))
    assert frame.draws == []
    ScatteringGlobe.draw(g, frame, camera((30000.0, 0.0, 0.0)))
    assert len(frame.draws) == 1


def test_a_missing_uniform_raises_key_error_from_its_step(globe):
    from vesk.scene.renderable.frustum import Frustum

    other = Frustum(-1, 1, -1, 1, 1, 2, Vector4f(1, 1, 1, 1)).program  # none of the globe's uniforms
    with pytest.raises(KeyError) as info:
        globe._set_uniform_constants(other)
    assert info.value.args == ("in_texture1",)
    entries = [(f.name, f.filename) for f in traceback.extract_tb(info.tb)]
    assert (CLS + "._set_uniform_constants", UNIFORMS_FILE) in entries
    with pytest.raises(KeyError, match="u_logz_fcoef"):
        globe._set_uniform_variable(other, camera((30000.0, 0.0, 0.0)))


@pytest.mark.parametrize("broken", ["eye", "logz_fcoef", "projection"])
def test_camera_errors_propagate_before_the_draw(globe, frame, broken):
    cam = camera((30000.0, 0.0, 0.0))
    stand_in = types.SimpleNamespace(eye=cam.eye, projection=cam.projection, view=cam.view,
                                     logz_fcoef=cam.logz_fcoef)
    delattr(stand_in, broken)
    with pytest.raises(AttributeError, match=broken) as info:
        globe.draw(frame, stand_in)
    assert frame.draws == []
    assert (CLS + ".draw", FILE) in [(f.name, f.filename) for f in traceback.extract_tb(info.tb)]


def test_texture_unit_errors_propagate_before_the_draw(globe):
    calls = []

    def set_texture(unit, texture):
        if unit == 1:
            raise ValueError("no unit 1 here")
        calls.append(unit)

    ctx = types.SimpleNamespace(texture_units=types.SimpleNamespace(set_texture=set_texture),
                                draw=lambda *a: calls.append("draw"))
    with pytest.raises(ValueError, match="no unit 1 here"):
        globe.draw(ctx, camera((30000.0, 0.0, 0.0)))
    assert calls == [0]


def test_draw_errors_propagate(globe, frame):
    class Failing(RecordingContext):
        def draw(self, mode, count, draw_state):
            raise RuntimeError("draw refused")

    ctx = Failing()
    try:
        with pytest.raises(RuntimeError, match="draw refused") as info:
            globe.draw(ctx, camera((30000.0, 0.0, 0.0)))
    finally:
        ctx.end_frame()
    assert (CLS + ".draw", FILE) in [(f.name, f.filename) for f in traceback.extract_tb(info.tb)]


def test_missing_imagery_names_the_package_to_install(monkeypatch, tmp_path):
    monkeypatch.setattr(resource, "_SYSTEM_IMAGERY_DIR", str(tmp_path / "not-installed"))
    with pytest.raises(FileNotFoundError, match="apt-get install xplanet-images") as info:
        ScatteringGlobe()
    assert "earth\\\\day_8192.png" in str(info.value)
    assert (CLS + ".__cinit__", FILE) in [(f.name, f.filename) for f in traceback.extract_tb(info.tb)]


def test_imagery_in_a_host_folder_is_used_first(gl, tmp_path, frame):
    from PIL import Image

    folder = tmp_path / "textures" / "earth"
    folder.mkdir(parents=True)
    Image.new("RGB", (64, 32), (10, 200, 30)).save(folder / "day_8192.png")
    resource.add_search_path(tmp_path)
    try:
        globe = ScatteringGlobe()
    finally:
        resource.remove_search_path(tmp_path)
    globe.draw(frame, camera((30000.0, 0.0, 0.0)))
    gl.glActiveTexture(gl.GL_TEXTURE0)
    assert gl.glGetTexLevelParameteriv(gl.GL_TEXTURE_2D, 0, gl.GL_TEXTURE_WIDTH) == 64


def test_needs_a_current_context(gl_session):
    gl_session.close_test_gl_context()
    try:
        with pytest.raises(RuntimeError, match="no current OpenGL context"):
            ScatteringGlobe()
    finally:
        gl_session.create_test_gl_context()


def test_a_globe_of_a_closed_context_refuses_the_new_one(gl_session):
    old = ScatteringGlobe()
    gl_session.close_test_gl_context()
    gl_session.create_test_gl_context()
    ctx = Context()
    try:
        with pytest.raises(RuntimeError, match="another OpenGL context"):
            old.draw(ctx, camera((30000.0, 0.0, 0.0)))
        fresh = ScatteringGlobe()
        fresh.draw(ctx, camera((30000.0, 0.0, 0.0)))
    finally:
        ctx.end_frame()


# ------------------------------------------------------------------ frame conventions


def test_construction_ignores_arguments(globe):
    assert type(ScatteringGlobe(1, 2, three=3)) is ScatteringGlobe


@pytest.mark.parametrize("attempt", [pickle.dumps, copy.copy, copy.deepcopy])
def test_pickling_is_refused(globe, attempt):
    with pytest.raises(TypeError, match=r"^no default __reduce__ due to non-trivial __cinit__$"):
        attempt(globe)


def test_no_field_is_visible_from_python(globe):
    public = {n for n in dir(globe) if not n.startswith("__")}
    assert public == {"_build_mesh_data", "_set_uniform_constants", "_set_uniform_variable", "draw"}


@pytest.mark.parametrize("name, doc, params", [
    ("_build_mesh_data", "ScatteringGlobe._build_mesh_data(self)", ["self"]),
    ("_set_uniform_constants", "ScatteringGlobe._set_uniform_constants(self, program)", ["self", "program"]),
    ("_set_uniform_variable", "ScatteringGlobe._set_uniform_variable(self, program, orbit_camera)",
     ["self", "program", "orbit_camera"]),
    ("draw", "ScatteringGlobe.draw(self, context, orbit_camera)", ["self", "context", "orbit_camera"]),
])
def test_method_docstrings_and_signatures(name, doc, params):
    method = getattr(ScatteringGlobe, name)
    assert method.__doc__ == doc
    assert list(inspect.signature(method).parameters) == params


def test_argument_checks(globe, frame):
    with pytest.raises(TypeError, match=r"^_set_uniform_constants\(\) takes exactly 1 positional argument "
                                        r"\(2 given\)$"):
        globe._set_uniform_constants(1, 2)
    with pytest.raises(TypeError, match=r"^draw\(\) takes exactly 2 positional arguments \(1 given\)$"):
        globe.draw(frame)
    cam = camera((30000.0, 0.0, 0.0))
    globe.draw(orbit_camera=cam, context=frame)
    assert len(frame.draws) == 1


def test_class_doc_begins_with_the_constructor():
    assert ScatteringGlobe.__doc__.startswith("ScatteringGlobe()\n\nThe earth (WGS 84")
    assert inspect.signature(ScatteringGlobe) == inspect.Signature()
