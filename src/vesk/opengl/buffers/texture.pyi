"""2-D textures, 2-D texture arrays and their sampling parameters.

Uploads and read-backs bind on the active texture unit and restore its
binding, the pixel-store state and the pixel pack/unpack buffer bindings
they touch. Every use of a texture's GL name checks that the context that
generated it is current (RuntimeError otherwise)."""

import os
from typing import ClassVar, Self, Union

from typing_extensions import disjoint_base

_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


@disjoint_base
class TextureParameter2D:
    """Sampling parameters: two filters, then two wrap modes, as GL
    enumerants. Values GL does not accept raise ValueError."""

    def __new__(cls, min_filter: int, mag_filter: int, wrap_s: int, wrap_t: int) -> Self: ...
    @property
    def min_filter(self) -> int: ...
    @property
    def mag_filter(self) -> int: ...
    @property
    def wrap_s(self) -> int: ...
    @property
    def wrap_t(self) -> int: ...


class TextureParameters2D:
    """The presets."""

    NEAREST_CLAMP: ClassVar[TextureParameter2D]        # NEAREST, NEAREST, CLAMP_TO_EDGE x2
    LINEAR_MIPMAP_WRAP: ClassVar[TextureParameter2D]   # LINEAR_MIPMAP_LINEAR, LINEAR, REPEAT x2
    LINEAR_MIPMAP_CLAMP: ClassVar[TextureParameter2D]  # LINEAR_MIPMAP_LINEAR, LINEAR, CLAMP_TO_EDGE x2


@disjoint_base
class Texture:
    """One GL texture name, its target and the size of level 0; not created
    directly. The name is deleted on release only while the context that
    generated it is current."""

    @property
    def gl_id(self) -> int: ...
    @property
    def target(self) -> int: ...
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    def bind(self) -> None:
        """glBindTexture(target, gl_id) on the active texture unit (left bound)."""


@disjoint_base
class Texture2D(Texture):
    """An empty texture (contents undefined) of the given formats; mip
    levels are allocated when the min filter uses them."""

    def __new__(cls, width: int, height: int, internal_format: int, pixel_format: int,
                 pixel_type: int, parameters: TextureParameter2D) -> Self: ...
    @classmethod
    def from_file(cls, path: _Path, parameters: TextureParameter2D) -> "Texture2D":
        """A PNG (1- to 16-bit grey, grey+alpha, RGB, RGBA, palette, tRNS) or a
        JPEG (grey, colour) image, top row at t = 0, formats keeping the
        data (16-bit PNG as GL_UNSIGNED_SHORT); mip levels generated when
        the min filter uses them. FileNotFoundError (OSError) when the
        file cannot be read; ValueError naming the path when it cannot be
        decoded or exceeds GL_MAX_TEXTURE_SIZE."""
    @property
    def internal_format(self) -> int: ...
    @property
    def pixel_format(self) -> int: ...
    @property
    def pixel_type(self) -> int: ...
    @property
    def parameters(self) -> TextureParameter2D: ...
    def resize(self, width: int, height: int) -> None:
        """New storage of that size for the same name; formats and parameters
        kept, contents undefined."""
    def read(self) -> bytes:
        """Level 0 in pixel_format/pixel_type, rows from t = 0 up, no padding."""


@disjoint_base
class TextureArray2D(Texture):
    """RGBA8 layers of width x height; mip levels exist when the min filter
    uses them."""

    def __new__(cls, width: int, height: int, layers: int, parameters: TextureParameter2D) -> Self: ...
    @property
    def layers(self) -> int: ...
    @property
    def parameters(self) -> TextureParameter2D: ...
    def load_layer(self, layer: int, path: _Path) -> None:
        """Decode the image at path into that layer (IndexError out of range,
        ValueError when its size differs from the array's)."""
