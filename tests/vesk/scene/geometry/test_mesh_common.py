"""The quad emission the sector and the frustum meshes share: traceback
entries name each module's own class and the source file that holds the
shared code, at the line that added the entry."""
import ast
import inspect
import os
import pathlib
import traceback

import pytest

from glhelpers import run_fresh
from linvec.vector3 import Vector3

SRC = pathlib.Path(__file__).parents[4] / "src"

MESHES = [
    pytest.param("sensor_sector_mesh", "SensorSectorMesh", (0.0, 1.5, 0.1, 0.6, 1.0, 2.0, 4, 3, True), id="sector"),
    pytest.param("view_pyramid_mesh", "ViewPyramidMesh", (-1, 1, -1, 1, 1, 2), id="frustum"),
]


MESHES_BY_NAME = [("sensor_sector_mesh", "SensorSectorMesh"), ("view_pyramid_mesh", "ViewPyramidMesh")]


def make(module, cls, args):
    mod = __import__(f"vesk.scene.geometry.{module}", fromlist=[cls])
    return getattr(mod, cls)(*args)


def source_line(entry):
    """The line a compiled traceback entry names, read from the file it names
    (a path from the package directory with backslashes)."""
    path = SRC.joinpath(*entry.filename.split("\\"))
    assert path.is_file(), entry.filename
    return path.read_text().splitlines()[entry.lineno - 1]


def own_entry(tb, module, cls, method):
    """The traceback entry of `method`, checked to name the module's class
    and the shared emission's own file, at a line that adds an entry."""
    dotted = f"vesk.scene.geometry.{module}.{cls}.{method}"
    [entry] = [e for e in traceback.extract_tb(tb) if e.name == dotted]
    assert entry.filename == "vesk\\scene\\geometry\\_support\\quad_emission.cpp"
    assert "__LINE__" in source_line(entry)
    return entry


@pytest.mark.parametrize("module, cls, args", MESHES)
def test_failed_emission_names_the_class_and_the_shared_file(gl, unraisable, module, cls, args):
    mesh = make(module, cls, args)
    indices = len(mesh.indexbuffer)
    view = memoryview(mesh.indexbuffer)  # the index buffer cannot grow meanwhile
    mesh.add_single(*[Vector3(0, 0, 0)] * 3)
    [u] = unraisable
    assert (u.exc_type, u.object) == (BufferError, f"vesk.scene.geometry.{module}.{cls}.add_single")
    own_entry(u.exc_traceback, module, cls, "add_single")
    view.release()
    assert len(mesh.indexbuffer) == indices


@pytest.mark.parametrize("module, cls, args", MESHES)
def test_argument_error_names_the_class_and_the_shared_file(gl, module, cls, args):
    mesh = make(module, cls, args)
    with pytest.raises(TypeError) as e:
        mesh.add_vertices(Vector3(0, 0, 0), None, Vector3(0, 0, 0), Vector3(0, 0, 0))
    assert str(e.value) == "Argument 'v1' has incorrect type (expected linvec.vector3.Vector3, got NoneType)"
    own_entry(e.tb, module, cls, "add_vertices")


@pytest.mark.parametrize("module, cls, args", MESHES)
def test_failing_override_is_reported_from_the_shared_file(gl, unraisable, module, cls, args):
    class Failing(type(make(module, cls, args))):
        def add_vertices(self, v0, v1, v2, v3):
            raise LookupError("no quad")

    mesh = Failing(*args)
    assert unraisable and {(u.exc_type, u.object) for u in unraisable} == {
        (LookupError, f"vesk.scene.geometry.{module}.{cls}.add_vertices")}
    own_entry(unraisable[0].exc_traceback, module, cls, "add_vertices")
    assert len(mesh.indexbuffer) == 0


# ---------------------------------------------------------------- storage that cannot be had


LIMITED = r"""
import resource, sys, time
from vesk.opengl import headless_gl
headless_gl.create_test_gl_context()
from vesk.scene.geometry.dome_shell_mesh import DomeShellMesh
from vesk.scene.geometry.sensor_sector_mesh import SensorSectorMesh

class Sector(SensorSectorMesh):
    pass

class Observed(SensorSectorMesh):
    def build_z_faces(self):
        super().build_z_faces()

HUGE = (0.0, 1.0, 0.0, 1.0, 1.0, 2.0, 12000, 12000, True)  # 1.15e9 vertices, 28 GB
CASES = {
    "rounded": lambda: SensorSectorMesh(*HUGE),
    "capped": lambda: SensorSectorMesh(0.0, 1.0, 0.0, 1.0, 1.0, 2.0, 5 * 10**7, 1, False),
    "subclass": lambda: Sector(*HUGE),
    "dome": lambda: DomeShellMesh(0.0818, 6378.137, 12),
    "overriding builder": lambda: Observed(*HUGE),
}
reports = []
sys.unraisablehook = lambda u: reports.append((u.exc_type.__name__, u.object.rsplit(".", 1)[-1]))
SensorSectorMesh(*HUGE[:6], 4, 4, True), DomeShellMesh(0.0, 1.0, 2)  # everything loaded
with open("/proc/self/statm") as f:
    used = int(f.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (used + (1 << 30), resource.getrlimit(resource.RLIMIT_AS)[1]))
t0 = time.perf_counter()
try:
    CASES[CASE]()
    outcome = "built"
except MemoryError:
    outcome = "MemoryError"
print(repr((outcome, time.perf_counter() - t0, reports)))
"""


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""), reason="the sanitizer reserves the address space")
@pytest.mark.parametrize("case, outcome, reports", [
    ("rounded", "MemoryError", []),
    ("capped", "MemoryError", []),
    ("subclass", "MemoryError", []),
    ("dome", "MemoryError", []),
    # the constructor cannot know what a replaced builder emits: that
    # builder reports the shortage once, the others build
    ("overriding builder", "built", [("MemoryError", "build_z_faces")]),
])
def test_storage_that_cannot_be_had_is_one_clear_error(case, outcome, reports):
    got = ast.literal_eval(run_fresh(f"CASE = {case!r}\n" + LIMITED, timeout=300).strip().splitlines()[-1])
    assert (got[0], got[2]) == (outcome, reports)
    assert got[1] < 2.0  # at once, not quad by quad


# ---------------------------------------------------------------- declarations: docstrings, signatures, tracebacks


GEOMETRY = "vesk.scene.geometry"
DOCS = [
    *[(m, f"{c}.{name}", f"{c}.{name}(self)", "(self, /)")
      for m, c in [("sensor_sector_mesh", "ConeVertexBuffer"), ("view_pyramid_mesh", "FrustumVertexBuffer"),
                   ("dome_shell_mesh", "CappedSphereVertexBuffer")]
      for name in ("buffer_data", "get_stride_size")],
    ("sensor_sector_mesh", "ConeVertexBuffer.add", "ConeVertexBuffer.add(self, Vector3 position)",
     "(self, position, /)"),
    ("view_pyramid_mesh", "FrustumVertexBuffer.add", "FrustumVertexBuffer.add(self, Vector3 position)",
     "(self, position, /)"),
    ("dome_shell_mesh", "CappedSphereVertexBuffer.get_last_index", "CappedSphereVertexBuffer.get_last_index(self)",
     "(self, /)"),
    *[("sensor_sector_mesh", f"SensorSectorMesh.{name}", f"SensorSectorMesh.{name}(self) -> void", "(self, /)")
      for name in ("build_x_faces", "build_y_faces", "build_z_faces", "build_x_flat_faces", "build_y_flat_faces",
                   "build_z_flat_faces")],
    *[(m, f"{c}.add_vertices", f"{c}.add_vertices(self, Vector3 v0, Vector3 v1, Vector3 v2, Vector3 v3) -> void",
       "(self, /, v0, v1, v2, v3)") for m, c in MESHES_BY_NAME],
    *[(m, f"{c}.add_single", f"{c}.add_single(self, Vector3 v0, Vector3 v1, Vector3 v2) -> void",
       "(self, /, v0, v1, v2)") for m, c in MESHES_BY_NAME],
    ("view_pyramid_mesh", "ViewPyramidMesh.create_from_fov_aspect",
     "ViewPyramidMesh.create_from_fov_aspect(double vertical_fov_rad, double aspect_ratio, double near, double far)",
     "(vertical_fov_rad, aspect_ratio, near, far)"),
    ("dome_shell_mesh", "DomeShellMesh.create_geometry", "DomeShellMesh.create_geometry(self) -> void", "(self, /)"),
    ("dome_shell_mesh", "DomeShellMesh.split",
     "DomeShellMesh.split(self, Vector3 v1, Vector3 v2, int depth, dict vertex_data) -> void",
     "(self, /, v1, v2, depth, vertex_data)"),
]


@pytest.mark.parametrize("module, qualname, doc, signature", DOCS, ids=[d[1] for d in DOCS])
def test_methods_carry_their_signature_as_docstring_and_text_signature(module, qualname, doc, signature):
    obj = __import__(f"{GEOMETRY}.{module}", fromlist=["x"])
    for part in qualname.split("."):
        obj = getattr(obj, part)
    assert obj.__doc__ == doc
    assert str(inspect.signature(obj)) == signature


@pytest.mark.parametrize("module, cls, signature", [
    ("sensor_sector_mesh", "SensorSectorMesh",
     "(az_min, az_max, el_min, el_max, near_range, far_range, az_precision, el_precision, is_rounded)"),
    ("dome_shell_mesh", "DomeShellMesh", "(ecc, radius, depth)"),
    ("view_pyramid_mesh", "ViewPyramidMesh", "(left, right, bottom, top, near, far)"),
    ("sensor_sector_mesh", "ConeVertexBuffer", "()"),
    ("view_pyramid_mesh", "FrustumVertexBuffer", "()"),
    ("dome_shell_mesh", "CappedSphereVertexBuffer", "()"),
])
def test_classes_carry_their_constructor_signature(module, cls, signature):
    assert str(inspect.signature(getattr(__import__(f"{GEOMETRY}.{module}", fromlist=["x"]), cls))) == signature


def sector(*changed, **kw):
    args = dict(zip(("az_min", "az_max", "el_min", "el_max", "near_range", "far_range", "az_precision",
                     "el_precision", "is_rounded"), (0.0, 1.5, 0.1, 0.6, 1.0, 2.0, 4, 3, True)))
    args.update(kw)
    from vesk.scene.geometry.sensor_sector_mesh import SensorSectorMesh
    return SensorSectorMesh(**args)


def dome_split_override():
    from vesk.scene.geometry.dome_shell_mesh import DomeShellMesh

    class Splitting(DomeShellMesh):
        def split(self, v1, v2, depth, vertex_data):
            super().split(v1, v2, depth, vertex_data)
    return Splitting(1.0, 1.0, 1)


def call(module, expr):
    mod = __import__(f"{GEOMETRY}.{module}", fromlist=["x"])
    return lambda: eval(expr, {**vars(mod), "Vector3": Vector3})


# (failing call, dotted name of the entry, the file that holds the code)
ENTRIES = [
    (call("sensor_sector_mesh", "ConeVertexBuffer().add(None)"), "ConeVertexBuffer.add",
     "_support\\ds_vertex_buffer.cpp"),
    (call("view_pyramid_mesh", "FrustumVertexBuffer().raw"), "FrustumVertexBuffer.raw.__get__",
     "_support\\ds_vertex_buffer.cpp"),
    (lambda: sector(az_precision="4"), "SensorSectorMesh.__cinit__", "sensor_sector_mesh.cpp"),
    (lambda: sector(az_precision=0), "SensorSectorMesh.build_x_faces", "sensor_sector_mesh\\faces.cpp"),
    (lambda: sector(az_precision=0, is_rounded=False), "SensorSectorMesh.build_z_flat_faces",
     "sensor_sector_mesh\\faces.cpp"),
    (call("view_pyramid_mesh", "ViewPyramidMesh(-1, 1, -1, 1, 0, 2)"), "ViewPyramidMesh.__cinit__",
     "view_pyramid_mesh.cpp"),
    (call("view_pyramid_mesh", "ViewPyramidMesh.create_from_fov_aspect(1, 1, 0)"),
     "ViewPyramidMesh.create_from_fov_aspect", "view_pyramid_mesh.cpp"),
    (call("dome_shell_mesh", "DomeShellMesh(0.0, 1.0, 0)"), "DomeShellMesh.__cinit__", "dome_shell_mesh.cpp"),
    (call("dome_shell_mesh", "DomeShellMesh(0.0, 1.0, 1).split(None, None, 0, {})"), "DomeShellMesh.split",
     "dome_shell_mesh\\steps.cpp"),
    (call("dome_shell_mesh", "DomeShellMesh(1.0, 1.0, 1)"), "DomeShellMesh.convert",
     "dome_shell_mesh\\native_build.cpp"),
    (dome_split_override, "DomeShellMesh.convert", "dome_shell_mesh\\dict_build.cpp"),
]


@pytest.mark.parametrize("fails, name, file", ENTRIES, ids=[f"{e[1]}@{e[2]}" for e in ENTRIES])
def test_traceback_entries_name_the_file_that_holds_the_line(gl, unraisable, fails, name, file):
    try:
        fails()
    except Exception as e:  # raised, or else reported
        tbs = [e.__traceback__]
    else:
        tbs = [u.exc_traceback for u in unraisable]
    entry = next(e for tb in tbs for e in traceback.extract_tb(tb) if e.name.endswith("." + name))
    assert entry.filename == "vesk\\scene\\geometry\\" + file
    assert "__LINE__" in source_line(entry)
