"""Render targets: frame buffer objects with Texture2D attachments, and the
default frame buffer behind the same bind / unbind / resize protocol.

Set-up (initialize, add_color_attachment, resize, check_status) works on a
scratch binding and puts the caller's draw frame buffer back. bind() and
unbind() leave exactly what they document; neither touches the viewport,
which the scene state sets. Every use of a FrameBuffer's GL name checks that
the context that generated it is current (RuntimeError otherwise)."""

from typing import Self

from typing_extensions import disjoint_base

from .texture import Texture2D, TextureParameter2D


@disjoint_base
class FrameBuffer:
    """A GL frame buffer object of width x height (1 .. GL_MAX_TEXTURE_SIZE
    each; a GL context must be current). Its textures are deleted with it
    unless held elsewhere."""

    def __new__(cls, width: int, height: int) -> Self: ...
    @property
    def gl_id(self) -> int: ...
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    @property
    def depth_texture(self) -> Texture2D | None:
        """The depth texture, None before initialize()."""
    @property
    def color_attachments(self) -> list[Texture2D]:
        """A new list; item i is attached as GL_COLOR_ATTACHMENT0 + i."""
    @property
    def attachments(self) -> dict[str, Texture2D]:
        """A new dict: attachment name -> texture, in the order added."""
    def check_status(self) -> None:
        """RuntimeError "... is incomplete: GL_FRAMEBUFFER_<status>" unless complete."""
    def get_attachment(self, name: str, /) -> Texture2D:
        """The colour attachment added under `name`; KeyError otherwise."""
    def initialize(self) -> None:
        """Make the depth texture (GL_DEPTH_COMPONENT24, nearest, clamped to
        the edge) and attach it; later calls do nothing."""
    def add_color_attachment(self, name: str, parameters: TextureParameter2D,
                             internal_format: int, pixel_format: int, pixel_type: int) -> None:
        """Create a Texture2D of the frame buffer's size and attach it as the
        next colour attachment (drawn by fragment output location i). A
        duplicate name, one past GL_MAX_DRAW_BUFFERS, or a texture that would
        make the frame buffer incomplete raises, and nothing is attached."""
    def bind(self) -> None:
        """Bind as the draw and read frame buffer, every colour attachment a
        draw buffer, in order (GL_NONE without any)."""
    def unbind(self) -> None:
        """Bind the default frame buffer with its own draw buffer (as BackBuffer.bind)."""
    def resize(self, width: int, height: int) -> None:
        """Resize every texture in place: same objects, same GL names, contents
        undefined. A bad size raises ValueError and changes nothing."""


@disjoint_base
class BackBuffer:
    """The default frame buffer of whichever GL context is current. Owns no GL
    object; made without a context."""

    def __new__(cls, width: int, height: int) -> Self: ...
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    def check_status(self) -> None:
        """RuntimeError naming the status unless the default frame buffer is
        complete (GL_FRAMEBUFFER_UNDEFINED: the context has none)."""
    def bind(self) -> None:
        """Bind frame buffer 0 (draw and read) with GL_BACK as draw buffer, or
        GL_FRONT when it has no back buffer."""
    def unbind(self) -> None:
        """The same as bind(): the default frame buffer stays the target."""
    def resize(self, width: int, height: int) -> None:
        """Record the size (each >= 0)."""
