"""The base class of the vertex buffers."""
from typing import Self

from typing_extensions import disjoint_base

@disjoint_base
class VertexBuffer:
    """Owns one GL buffer name, generated at creation (a GL context must be
    current, else RuntimeError), and binds it as GL_ARRAY_BUFFER. The name is
    deleted on release only while the context that generated it is current."""

    def __new__(cls) -> Self: ...
    @property
    def gl_id(self) -> int: ...
    def bind(self) -> None: ...
    def unbind(self) -> None: ...
