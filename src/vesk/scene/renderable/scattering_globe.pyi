"""The ray-traced earth with day and night imagery and a scattering atmosphere."""
from typing import Protocol, Self, SupportsFloat

from typing_extensions import disjoint_base

from linvec.matrix4 import Matrix4
from linvec.vector3 import Vector3
from vesk.opengl.context import Context
from vesk.opengl.glsl.program import Program

class _OrbitCamera(Protocol):
    """What draw reads of its camera (a vesk.scene.camera.Camera has it)."""

    @property
    def eye(self) -> Vector3: ...
    @property
    def projection(self) -> Matrix4: ...
    @property
    def view(self) -> Matrix4: ...
    @property
    def logz_fcoef(self) -> SupportsFloat: ...

@disjoint_base
class ScatteringGlobe:
    """The earth (WGS 84, kilometres, z the polar axis, centred at the world
    origin) with day and night imagery and an atmosphere, ray-traced in the
    fragment stages over a cube that encloses the atmosphere. Needs a
    current GL context; loads "earth\\day_8192.png" and
    "earth\\night_8192.png" through vesk.resource (FileNotFoundError naming
    the package to install when the imagery is missing). Pickling is
    refused."""

    def __new__(cls) -> Self: ...
    def _build_mesh_data(self) -> None:
        """Fill and upload the cube: 8 corners of half-edge A, 36 indices."""
    def _set_uniform_constants(self, program: Program, /) -> None:
        """Write the model's 16 fixed uniforms into program."""
    def _set_uniform_variable(self, program: Program, orbit_camera: _OrbitCamera) -> None:
        """Write u_logz_fcoef, u_wvp, v3LightPos, u_eye and u_eye_squared."""
    def draw(self, context: Context, orbit_camera: _OrbitCamera) -> None:
        """Select the outer program when |eye| > A (the inner one otherwise),
        write both uniform sets, bind the day texture to unit 0 and the
        night texture to unit 1, draw the 36 indices as triangles through
        context and unbind the cube's vertex array. Errors propagate."""
