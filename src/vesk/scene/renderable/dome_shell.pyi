"""An ellipsoid of revolution drawn translucent in one colour, with a pick id."""
from typing import Self, SupportsFloat, SupportsIndex

from typing_extensions import disjoint_base

from linvec.transform import Transform
from linvec.vector4f import Vector4f
from vesk.opengl.context import Context
from vesk.opengl.glsl.program import Program
from vesk.opengl.render_state.draw_state import DrawState
from vesk.opengl.render_state.render_state import RenderState
from vesk.scene.geometry.dome_shell_mesh import DomeShellMesh
from vesk.scene.renderable.frustum import _HasUniformBuffer

@disjoint_base
class DomeShell:
    """The DomeShellMesh of the eccentricity, the equatorial radius (scene
    units) and the subdivision depth, in its own frame (centred at the
    origin, the axis of revolution along z), drawn translucent in `color`
    (the Vector4f given, not a copy) with the shaders "cone\\cone_vs.glsl"
    and "cone\\cone_fs.glsl", placed at draw time by a Transform. Outside
    faces are the front faces; the inner sides are culled.

    ValueError unless 0 <= eccentricity < 1, 0 < radius < inf and
    depth >= 1. Needs a current GL context; pickling is refused."""

    def __new__(
        cls,
        eccentricity: SupportsFloat,
        radius: SupportsFloat,
        depth: SupportsIndex,
        color: Vector4f,
    ) -> Self: ...
    def draw(self, context: Context, scene_state: _HasUniformBuffer, transform: Transform, id: SupportsFloat) -> None:
        """Bind the scene block to scene_state.uniform_buffer, set the world
        matrix (high and low parts), colour and id (a 32-bit float), draw the
        indices as triangles and again as lines through context, unbind the
        mesh's vertex array. Errors propagate."""
    @property
    def color(self) -> Vector4f: ...
    @property
    def program(self) -> Program: ...
    @property
    def render_state(self) -> RenderState: ...
    @property
    def geometry(self) -> DomeShellMesh: ...
    @property
    def draw_state(self) -> DrawState: ...
