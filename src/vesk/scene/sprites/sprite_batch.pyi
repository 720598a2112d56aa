"""The 2-D sprites of one frame, collected and drawn with one draw call.

Sprite rectangles are in pixels with the origin at the top-left corner of
the camera's rectangle and y growing downward; texture rectangles give the
texture coordinates drawn at a sprite's top-left (x, y) and bottom-right
(x + width, y + height) corners (an image's top row is at v = 0). A sprite
added earlier is drawn in front of one added later."""

import sys

from typing_extensions import Self, disjoint_base
from typing import SupportsIndex

from linvec.rectanglef import Rectanglef
from linvec.vector4f import Vector4f
from vesk.opengl.buffers.texture import Texture2D, TextureArray2D
from vesk.opengl.buffers.vertex_buffer import VertexBuffer
from vesk.opengl.context import Context
from vesk.scene.camera import Camera

@disjoint_base
class SpriteVertexBuffer(VertexBuffer):
    """One 40-byte record per sprite: screen rectangle (x0, y0, x1, y1),
    texture rectangle (u0, v0, u1, v1), layer (floats), colour (4 bytes)."""

    def buffer_data(self) -> None: ...
    def get_stride_size(self) -> int: ...
    def __len__(self) -> int: ...
    if sys.version_info >= (3, 12):
        def __buffer__(self, flags: int) -> memoryview: ...

@disjoint_base
class SpriteBatch:
    """Needs a current GL context."""

    def __new__(cls) -> Self: ...
    def add(
        self,
        rectangle: Rectanglef,
        texture_rectangle: Rectanglef | None,
        layer: SupportsIndex,
        color: Vector4f | None,
    ) -> None:
        """Collect one sprite (texture_rectangle None: the whole texture;
        color None: opaque white)."""
    def draw_batch(self, context: Context, camera: Camera, texture: TextureArray2D | Texture2D) -> None:
        """Draw every sprite with one draw call, alpha-blended without depth
        test, over the camera's rectangle; the batch is empty afterwards."""
    def clear(self) -> None: ...
    def __len__(self) -> int: ...
    @property
    def vertex_buffer(self) -> SpriteVertexBuffer: ...
    @property
    def render_state(self) -> object: ...
