"""Vertex layouts and the GL vertex array objects that record them."""
from typing import Self, SupportsIndex

from typing_extensions import disjoint_base

from vesk.opengl.buffers.index_buffer import IndexBuffer
from vesk.opengl.buffers.vertex_buffer import VertexBuffer

@disjoint_base
class VertexAttribute:
    """One attribute of a vertex layout; the stride is vertex_buffer.get_stride_size()."""

    def __new__(
        cls,
        vertex_buffer: VertexBuffer,
        location: SupportsIndex,
        element_count: SupportsIndex,
        element_type: SupportsIndex,
        is_normalized: SupportsIndex,
        offset: SupportsIndex,
    ) -> Self: ...
    def attach(self) -> None:
        """Set the attribute up in the bound vertex array object. Never raises:
        errors go to sys.unraisablehook."""

@disjoint_base
class VertexDescription:
    def __new__(cls) -> Self: ...
    @property
    def attributes(self) -> tuple[VertexAttribute, ...]: ...
    def add(self, vertex_attribute: VertexAttribute, /) -> None:
        """Append an attribute (TypeError for anything else, None included)."""
    def attach(self) -> None:
        """attach() every attribute in order. Never raises."""

@disjoint_base
class AttribBinding:
    """A vertex array object recording a description and, when truthy, an
    index buffer. Needs a current GL context; left unbound after creation."""

    def __new__(
        cls, vertex_description: VertexDescription, index_buffer: IndexBuffer | None
    ) -> Self: ...
    @property
    def gl_id(self) -> int: ...
    def bind(self) -> None: ...
    def unbind(self) -> None: ...
    def initialize(self) -> None: ...
