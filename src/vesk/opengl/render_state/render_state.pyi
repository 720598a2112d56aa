"""Render states: the fixed-function GL state one draw asks for, with GL's
defaults. A Context applies them; setting a value here touches no GL."""
from typing import Any, SupportsIndex

from vesk.opengl.enums.turn_sense import TurnSense
from vesk.opengl.render_state.side_ref_ops import SideRefOps

class Blending:
    """Blend equation and factors (GL enumerants, checked), and whether
    blending is on. Defaults: off, GL_FUNC_ADD, ONE, ONE, ZERO, ZERO."""

    def __init__(self, *args: Any, **kwargs: Any) -> None: ...
    equation: int
    source_rgb_factor: int
    source_alpha_factor: int
    destination_rgb_factor: int
    destination_alpha_factor: int
    enabled: bool

class FacetCulling:
    """Defaults: off, counter-clockwise front faces, the back face culled."""

    def __init__(self, *args: Any, **kwargs: Any) -> None: ...
    enabled: bool
    @property
    def turn_sense(self) -> TurnSense: ...
    @turn_sense.setter
    def turn_sense(self, value: SupportsIndex) -> None: ...
    face: int

class DepthTest:
    """Defaults: off, GL_LESS."""

    def __init__(self, *args: Any, **kwargs: Any) -> None: ...
    enabled: bool
    function: int

class StencilTest:
    """Defaults: off; SideRefOps defaults on both faces."""

    def __init__(self, *args: Any, **kwargs: Any) -> None: ...
    enabled: bool
    front: SideRefOps
    back: SideRefOps

class ColorMask:
    """Which colour channels draws write; all by default."""

    def __init__(self, *args: Any, **kwargs: Any) -> None: ...
    red: bool
    green: bool
    blue: bool
    alpha: bool

class RenderState:
    """Blending, facet culling, depth test, depth writes (on), depth clamp
    (off), stencil test and colour mask. Members may be replaced by objects
    of their class, never by None."""

    def __init__(self, *args: Any, **kwargs: Any) -> None: ...
    blending: Blending
    facet_culling: FacetCulling
    depth_test: DepthTest
    depth_mask: bool
    depth_clamp_enabled: bool
    stencil_test: StencilTest
    color_mask: ColorMask
