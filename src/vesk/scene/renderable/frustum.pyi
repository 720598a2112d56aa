"""A view frustum drawn translucent in one colour, with a pick id."""

from typing_extensions import Self, disjoint_base
from typing import Protocol, SupportsFloat

from linvec.transform import Transform
from linvec.vector4f import Vector4f
from vesk.opengl.context import Context
from vesk.opengl.glsl.program import Program
from vesk.opengl.render_state.draw_state import DrawState
from vesk.opengl.render_state.render_state import RenderState
from vesk.opengl.scene_state import UniformBuffer
from vesk.scene.geometry.view_pyramid_mesh import ViewPyramidMesh

class _HasUniformBuffer(Protocol):
    """A SceneState, or any object with the buffer of its SceneStateBlock."""

    @property
    def uniform_buffer(self) -> UniformBuffer: ...

@disjoint_base
class Frustum:
    """The ViewPyramidMesh of the six bounds, in its own frame (apex at the
    origin, looking along +z), drawn translucent in `color` (the Vector4f
    given, not a copy) with the shaders "cone\\cone_vs.glsl" and
    "cone\\cone_fs.glsl", placed at draw time by a Transform. The colour
    goes to colour attachment 0 blended by its alpha, the id to attachment 1
    exactly. Needs a current GL context; pickling is refused."""

    def __new__(
        cls,
        left: SupportsFloat,
        right: SupportsFloat,
        bottom: SupportsFloat,
        top: SupportsFloat,
        near: SupportsFloat,
        far: SupportsFloat,
        color: Vector4f,
    ) -> Self: ...
    @staticmethod
    def create_from_fov_aspect(
        vertical_fov_rad: SupportsFloat,
        aspect_ratio: SupportsFloat,
        near: SupportsFloat,
        far: SupportsFloat,
        color: Vector4f,
    ) -> Frustum:
        """The frustum (-w, w, -h, h, near, far) with h = tan(fov / 2) * near
        and w = h * aspect_ratio."""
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
    def geometry(self) -> ViewPyramidMesh: ...
    @property
    def draw_state(self) -> DrawState: ...
