"""Render states: the fixed-function GL state one draw asks for, with GL's
defaults. A Context applies them; setting a value here touches no GL."""
from typing import Any, Self, SupportsIndex

from typing_extensions import disjoint_base

from vesk.opengl.enums.turn_sense import TurnSense
from vesk.opengl.render_state.side_ref_ops import SideRefOps

@disjoint_base
class Blending:
    """Blend equation and factors (GL enumerants, checked), and whether
    blending is on. Defaults: off, GL_FUNC_ADD, ONE, ONE, ZERO, ZERO."""

    def __new__(cls) -> Self: ...
    equation: int
    source_rgb_factor: int
    source_alpha_factor: int
    destination_rgb_factor: int
    destination_alpha_factor: int
    enabled: bool

@disjoint_base
class FacetCulling:
    """Defaults: off, counter-clockwise front faces, the back face culled."""

    def __new__(cls) -> Self: ...
    enabled: bool
    @property
    def turn_sense(self) -> TurnSense: ...
    @turn_sense.setter
    def turn_sense(self, value: SupportsIndex) -> None: ...
    face: int

@disjoint_base
class DepthTest:
    """Defaults: off, GL_LESS."""

    def __new__(cls) -> Self: ...
    enabled: bool
    function: int

@disjoint_base
class StencilTest:
    """Defaults: off; SideRefOps defaults on both faces."""

    def __new__(cls) -> Self: ...
    enabled: bool
    front: SideRefOps
    back: SideRefOps

@disjoint_base
class ColorMask:
    """Which colour channels draws write; all by default."""

    def __new__(cls) -> Self: ...
    red: bool
    green: bool
    blue: bool
    alpha: bool

@disjoint_base
class RenderState:
    """Blending, facet culling, depth test, depth writes (on), depth clamp
    (off), stencil test and colour mask. Members may be replaced by objects
    of their class, never by None."""

    def __new__(cls) -> Self: ...
    blending: Blending
    facet_culling: FacetCulling
    depth_test: DepthTest
    depth_mask: bool
    depth_clamp_enabled: bool
    stencil_test: StencilTest
    color_mask: ColorMask
