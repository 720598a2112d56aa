"""Vertex buffers with fixed record types."""
import sys

from typing_extensions import disjoint_base

from linvec.vector3f import Vector3f
from vesk.opengl.buffers.vertex_buffer import VertexBuffer

@disjoint_base
class PosVertexBuffer(VertexBuffer):
    """Positions only: three 32-bit floats (12 bytes) per vertex. len() is the
    number of vertices; numpy.asarray(vb.records) is a float32 (len, 3) array
    over them. Exports its floats through the buffer protocol; while a view is
    alive add() raises BufferError."""

    @property
    def raw(self) -> memoryview:
        """Writable view of the floats in place, three per vertex; ValueError when empty."""
    @property
    def records(self) -> memoryview:
        """Writable view of the records in place, shape (len, 3), format 'f':
        row i is vertex i (x, y, z). numpy.asarray(vb.records) is a float32
        (len, 3) array over the buffer; an empty buffer gives shape (0, 3).
        While any view (or array over one) is alive add() raises BufferError."""
    @property
    def record_fields(self) -> list[tuple[str, str, tuple[int]]]:
        """[('position', 'f4', (3,))]: numpy.dtype(vb.record_fields) is the
        record, numpy.frombuffer(vb.records, that dtype) names the columns."""
    @property
    def vertices(self) -> list[dict[str, float]]: ...
    def add(self, position: Vector3f, /) -> None: ...
    def buffer_data(self) -> None:
        """bind(); upload every record (GL_STATIC_DRAW); unbind()."""
    def get_stride_size(self) -> int:
        """12, the record size in bytes."""
    def __len__(self) -> int: ...
    if sys.version_info >= (3, 12):
        def __buffer__(self, flags: int, /) -> memoryview: ...
