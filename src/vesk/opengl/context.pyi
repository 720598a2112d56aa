"""The one place that applies render state, makes programs current, binds
vertex arrays and textures, and draws, through a cache of the GL state it
set."""
from typing import Any, Self, SupportsIndex

from typing_extensions import disjoint_base

from vesk.opengl.buffers.texture import Texture
from vesk.opengl.render_state.draw_state import DrawState
from vesk.opengl.scene_state import ClearState, SceneState

@disjoint_base
class TextureUnits:
    """The texture units of a Context (its texture_units)."""

    @property
    def max_units(self) -> int: ...
    def set_texture(self, unit: SupportsIndex, texture: Texture | None) -> None:
        """Bind texture on its own target to the unit (None: unbind the
        unit); skipped when the unit already holds it."""

@disjoint_base
class Context:
    """The GL context current at creation. Used while another context is
    current, every method raises RuntimeError."""

    def __new__(cls) -> Self: ...
    @property
    def texture_units(self) -> TextureUnits: ...
    def draw(self, mode: SupportsIndex, count: SupportsIndex, draw_state: DrawState) -> None:
        """Apply the render state (what changed), make the program current,
        bind the binding's vertex array (left bound) and draw count indices
        (or vertices, without an index buffer)."""
    def set_scene_state(self, scene_state: SceneState) -> None:
        """Bind the frame buffer (None: keep the bound one), set the
        viewport, write the SceneStateBlock, clear when auto_clear."""
    def clear(self, clear_state: ClearState) -> None:
        """Clear draw buffer 0 to color, draw buffer 1 to id, depth and
        stencil, in the bound frame buffer."""
    def end_frame(self) -> None:
        """Unbind program, vertex array, textures and the generic uniform
        buffer, restore GL's default render state, forget the cache."""
    def reset_state_cache(self) -> None:
        """Forget what the cache knows (for hosts that changed GL state)."""
