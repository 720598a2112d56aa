"""An off-screen render target for object picking: a colour attachment, an
id attachment and the pixel buffer the ids are read back into.

A picking frame: begin(); set the scene state (frame_buffer None keeps the
surface bound), clear and draw, each renderable writing its colour to
fragment output 0 and its id to output 1; end(); then any number of
get_pixel_id(x, y) calls, answered from the copy the last end() made."""

from typing_extensions import Self, disjoint_base

from vesk.opengl.buffers.pixel_buffer import PixelBuffer
from vesk.opengl.buffers.texture import Texture2D, TextureParameter2D

LINEAR_CLAMP_TO_EDGE: TextureParameter2D   # LINEAR, LINEAR, CLAMP_TO_EDGE x2: the colour attachment
NEAREST_CLAMP_TO_EDGE: TextureParameter2D  # NEAREST, NEAREST, CLAMP_TO_EDGE x2: the id attachment


@disjoint_base
class PickSurface:
    """A frame buffer of width x height with a depth texture, colour
    attachment 0 (GL_RGBA8) and the id attachment 1 (GL_R32F, sampled
    without interpolation), and a PixelBuffer of the same size. A GL context
    must be current."""

    def __new__(cls, width: int, height: int) -> Self: ...
    @property
    def depth_texture(self) -> Texture2D | None: ...
    @property
    def color_texture(self) -> Texture2D | None: ...
    @property
    def id_texture(self) -> Texture2D | None: ...
    @property
    def pixel_buffer(self) -> PixelBuffer: ...
    def begin(self) -> None:
        """Bind the frame buffer as the render target (both attachments
        drawn). Never raises: errors go to sys.unraisablehook."""
    def end(self) -> None:
        """Copy the id attachment into the pixel buffer, then unbind the
        frame buffer (also when the copy failed). Never raises."""
    def get_pixel_id(self, x: int, y: int) -> float:
        """The 32-bit id of pixel (x, y) in the copy the last end() made,
        origin at the bottom left; IndexError outside it."""
    def resize(self, width: int, height: int) -> None:
        """Resize the pixel buffer, then every texture of the frame buffer
        (the same texture objects). When either fails the surface keeps its
        size. Never raises."""
