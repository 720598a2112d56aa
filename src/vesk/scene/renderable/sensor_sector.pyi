"""The volume a sensor sees, drawn translucent in one colour, with a pick id."""
from typing import Self, SupportsFloat, SupportsIndex

from typing_extensions import disjoint_base

from linvec.transform import Transform
from linvec.vector4f import Vector4f
from vesk.opengl.context import Context
from vesk.opengl.glsl.program import Program
from vesk.opengl.render_state.draw_state import DrawState
from vesk.opengl.render_state.render_state import RenderState
from vesk.scene.geometry.sensor_sector_mesh import SensorSectorMesh
from vesk.scene.renderable.frustum import _HasUniformBuffer

@disjoint_base
class SensorSector:
    """The SensorSectorMesh of the azimuth, elevation and range limits
    (radians, scene units), rounded (spherical range surfaces) or capped
    (flat ones), in its own frame (the sensor at the origin, azimuth 0 along
    -x and pi/2 along +z, elevation pi/2 along +y), drawn translucent in
    `color` (the Vector4f given, not a copy) with the shaders
    "cone\\cone_vs.glsl" and "cone\\cone_fs.glsl", placed at draw time by a
    Transform. Outside faces are the front faces; the inner sides are culled.

    ValueError unless az_min < az_max <= az_min + 2*pi,
    -pi/2 <= el_min < el_max <= pi/2, 0 <= near_range < far_range (finite),
    az_precision >= 1, el_precision >= 1 when rounded, and el_max < 0 or
    el_min > -el_max when capped. Needs a current GL context; pickling is
    refused."""

    def __new__(
        cls,
        az_min: SupportsFloat,
        az_max: SupportsFloat,
        el_min: SupportsFloat,
        el_max: SupportsFloat,
        near_range: SupportsFloat,
        far_range: SupportsFloat,
        az_precision: SupportsIndex,
        el_precision: SupportsIndex,
        is_rounded: object,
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
    def geometry(self) -> SensorSectorMesh: ...
    @property
    def draw_state(self) -> DrawState: ...
