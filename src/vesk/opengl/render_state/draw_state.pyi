"""What a Context draws with besides mode and count."""
from vesk.opengl.buffers.attrib_binding import AttribBinding
from vesk.opengl.glsl.program import Program
from vesk.opengl.render_state.render_state import RenderState

class DrawState:
    """A render state, a program and a vertex array; each may be None (a
    draw then raises)."""

    def __init__(
        self, render_state: RenderState | None, program: Program | None, binding: AttribBinding | None
    ) -> None: ...
    @property
    def render_state(self) -> RenderState | None: ...
    program: Program | None
    @property
    def binding(self) -> AttribBinding | None: ...
