"""The frame buffer, clear values, viewport, camera and uniform buffer of a
pass of drawing."""
from typing import Any, Protocol, Self, SupportsFloat, SupportsIndex

from typing_extensions import disjoint_base

from linvec.rectanglef import Rectanglef
from linvec.rectanglei import Rectanglei
from linvec.vector4f import Vector4f
from vesk.scene.camera import Camera

class _Bindable(Protocol):
    def bind(self) -> object: ...

@disjoint_base
class ClearState:
    """What Context.clear writes: color to colour attachment 0, id to
    attachment 1 (the id read where no object was drawn, -1.0 by default),
    depth (1.0) and stencil (0)."""

    def __new__(cls) -> Self: ...
    color: Vector4f
    @property
    def depth(self) -> float: ...
    @depth.setter
    def depth(self, value: SupportsFloat) -> None: ...
    @property
    def stencil(self) -> int: ...
    @stencil.setter
    def stencil(self, value: SupportsIndex) -> None: ...
    @property
    def id(self) -> float: ...
    @id.setter
    def id(self, value: SupportsFloat) -> None: ...

@disjoint_base
class UniformBuffer:
    """A GL uniform buffer of the SceneStateBlock's size (256 bytes). Needs a
    current GL context."""

    def __new__(cls) -> Self: ...
    @property
    def _gl_id(self) -> int: ...
    @property
    def size(self) -> int: ...

@disjoint_base
class SceneState:
    """Needs a current GL context (it makes its uniform buffer)."""

    def __new__(cls) -> Self: ...
    clear_state: ClearState
    frame_buffer: _Bindable | None
    camera: Camera | None
    @property
    def uniform_buffer(self) -> UniformBuffer: ...
    @property
    def viewport(self) -> Rectanglei | None: ...
    auto_clear: bool
    def set_viewport(self, rectangle: Rectanglef | Rectanglei) -> None:
        """The viewport of the pass, in whole pixels; the camera's rectangle
        follows it."""
