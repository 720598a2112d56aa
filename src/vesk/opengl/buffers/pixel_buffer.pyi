"""Read-back of one 32-bit float per pixel through a pixel-pack buffer.

read_attachment() copies the red channel of a colour attachment of the bound
read frame buffer into the buffer on the GPU; the first get_float() after it
maps the read area (waiting for the copy) and keeps the mapping until the
next read, resize or release, so further fetches are a bounds check and a
load. GL state touched outside bind()/unbind() is restored. Every use of the
GL name checks that the context that generated it is current (RuntimeError
otherwise)."""
from typing import Self

from typing_extensions import disjoint_base

@disjoint_base
class PixelBuffer:
    """A GL_PIXEL_PACK_BUFFER of width x height floats (each 0 ..
    GL_MAX_TEXTURE_SIZE; a GL context must be current)."""

    def __new__(cls, width: int, height: int) -> Self: ...
    @property
    def gl_id(self) -> int: ...
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    @property
    def read_width(self) -> int:
        """Width of the last read-back; 0 when there is none."""
    @property
    def read_height(self) -> int:
        """Height of the last read-back; 0 when there is none."""
    def bind(self) -> None:
        """Bind as GL_PIXEL_PACK_BUFFER for a host's own pack operations (a
        mapping ends first)."""
    def unbind(self) -> None:
        """Bind 0 to GL_PIXEL_PACK_BUFFER."""
    def read_bytes(self) -> bytes:
        """The last read-back: read_width * read_height native floats, bottom
        row first."""
    def read_attachment(self, index: int, width: int, height: int) -> None:
        """Read pixels (0, 0) .. (width - 1, height - 1) of the red channel of
        GL_COLOR_ATTACHMENT0 + index of the bound read frame buffer.
        ValueError past the capacity or for a missing attachment;
        RuntimeError when the default or an incomplete frame buffer is bound."""
    def get_float(self, x: int, y: int) -> float:
        """The 32-bit value of pixel (x, y) of the last read-back, origin at
        the bottom left; IndexError outside the read area."""
    def resize(self, width: int, height: int) -> None:
        """New storage of that capacity; the last read-back is discarded."""
