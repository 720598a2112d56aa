"""One 2-D texture drawn over the whole viewport.

The vertex buffer holds one point; the geometry stage of the program
("screen_cover_vs.glsl", "screen_cover_fs.glsl", "screen_cover_gs.glsl")
emits the quad covering the viewport. The texture's first row (t = 0: the
top row of an image file as Texture2D.from_file uploads it) lands on the
top row of the viewport, so images show upright; a texture of the
viewport's size maps 1:1, texel centres on pixel centres. The render state
copies the texture's colour and alpha (blending ONE, ONE, ZERO, ZERO,
enabled)."""

from typing_extensions import Self, disjoint_base
from typing import Any

from vesk.opengl.buffers.texture import Texture2D
from vesk.opengl.context import Context


@disjoint_base
class ScreenCover:
    """Builds its program, the one-point vertex buffer, its vertex array and
    render and draw states (a GL context must be current); arguments are
    ignored."""

    def __new__(cls) -> Self: ...
    def draw(self, texture: Texture2D, context: Context, orbit_camera: Any) -> None:
        """Set the sampler "u_s_tex" to unit 0, bind texture to unit 0
        through context.texture_units, draw the point through the context
        and unbind the vertex array. orbit_camera is not used. TypeError
        unless texture is a Texture2D and context a Context (None
        included); KeyError when the program has no "u_s_tex"."""
