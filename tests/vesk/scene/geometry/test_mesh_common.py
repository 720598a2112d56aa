"""The quad emission the sector and the frustum meshes share: traceback
entries name each module's own class and the source file that holds the
shared code, at the line that added the entry."""
import ast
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
