"""What a Context draws with besides mode and count."""
from typing import Self

from typing_extensions import disjoint_base

from vesk.opengl.buffers.attrib_binding import AttribBinding
from vesk.opengl.glsl.program import Program
from vesk.opengl.render_state.render_state import RenderState

@disjoint_base
class DrawState:
    """A render state, a program and a vertex array; each may be None (a
    draw then raises)."""

    def __new__(
        cls, render_state: RenderState | None, program: Program | None, binding: AttribBinding | None
    ) -> Self: ...
    @property
    def render_state(self) -> RenderState | None: ...
    program: Program | None
    @property
    def binding(self) -> AttribBinding | None: ...
