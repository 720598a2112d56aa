"""Sprite atlases: an image uploaded as a Texture2D and a description file
naming rectangular regions of it ("name a b c d" per line, in pixels)."""

from typing_extensions import Self, disjoint_base
from os import PathLike
from typing import Union

from linvec.vector2 import Vector2
from vesk.opengl.buffers.texture import Texture2D, TextureParameters2D as TextureParameters2D

_Path = Union[str, bytes, PathLike[str], PathLike[bytes], int]

@disjoint_base
class Sprite:
    """One named region of an atlas."""

    def __new__(
        cls,
        sprite_bounds_min: Vector2 | None,
        sprite_bounds_max: Vector2 | None,
        texture_bounds_min: Vector2 | None,
        texture_bounds_max: Vector2 | None,
    ) -> Self: ...
    @property
    def sprite_bounds_min(self) -> Vector2 | None: ...
    @property
    def texture_bounds_min(self) -> Vector2 | None: ...
    @property
    def sprite_bounds_max(self) -> Vector2 | None: ...
    @property
    def texture_bounds_max(self) -> Vector2 | None: ...

@disjoint_base
class IconSheet:
    """The texture of an atlas image and its sprites by name."""

    def __new__(cls, atlas_text: _Path, atlas_texture: _Path) -> Self: ...
    def load_file(self, text_path: _Path, texture_path: _Path) -> None:
        """Load another image (replacing the texture) and add the sprites of
        its description file to `sprites`."""
    @property
    def sprites(self) -> dict[str, Sprite]: ...
    @property
    def texture(self) -> Texture2D | None: ...
