"""RenderState and its members: GL's defaults, checked setters, the C layout
that other modules write directly, and the pickling refusal."""
import ctypes
import pickle
import sys

import pytest

from vesk.opengl.enums.turn_sense import TurnSense
from vesk.opengl.render_state.render_state import (Blending, ColorMask, DepthTest, FacetCulling,
                                                   RenderState, StencilTest)
from vesk.opengl.render_state.side_ref_ops import SideRefOps

GL_FUNC_ADD, GL_MAX = 0x8006, 0x8008
GL_ONE, GL_ZERO, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA = 1, 0, 0x0302, 0x0303
GL_CW, GL_CCW = 0x0900, 0x0901
GL_FRONT, GL_BACK, GL_FRONT_AND_BACK = 0x0404, 0x0405, 0x0408
GL_LESS, GL_GEQUAL = 0x0201, 0x0206


def test_defaults_are_gl_defaults():
    rs = RenderState()
    b, c, d, s, m = rs.blending, rs.facet_culling, rs.depth_test, rs.stencil_test, rs.color_mask
    assert (b.enabled, b.equation, b.source_rgb_factor, b.source_alpha_factor,
            b.destination_rgb_factor, b.destination_alpha_factor) == (
        False, GL_FUNC_ADD, GL_ONE, GL_ONE, GL_ZERO, GL_ZERO)
    assert (c.enabled, c.turn_sense, c.face) == (False, TurnSense.counter_clockwise, GL_BACK)
    assert c.turn_sense is TurnSense.counter_clockwise
    assert (d.enabled, d.function) == (False, GL_LESS)
    assert (rs.depth_mask, rs.depth_clamp_enabled) == (True, False)
    assert s.enabled is False and isinstance(s.front, SideRefOps) and isinstance(s.back, SideRefOps)
    assert s.front is not s.back
    assert (m.red, m.green, m.blue, m.alpha) == (True, True, True, True)
    # Each render state has members of its own.
    assert RenderState().blending is not b


def test_frustum_settings_by_attribute():
    rs = RenderState()
    rs.blending.enabled = True
    rs.facet_culling.enabled = True
    rs.facet_culling.turn_sense = 2304
    rs.blending.source_rgb_factor = 770
    rs.blending.destination_rgb_factor = 771
    rs.blending.source_alpha_factor = 1
    rs.blending.destination_alpha_factor = 0
    rs.depth_mask = False
    rs.depth_clamp_enabled = True
    assert rs.facet_culling.turn_sense is TurnSense.clockwise
    assert (rs.blending.source_rgb_factor, rs.blending.destination_rgb_factor) == (770, 771)
    assert (rs.depth_mask, rs.depth_clamp_enabled, rs.blending.enabled) == (False, True, True)


BAD_VALUES = [
    ("blending", "equation", 0x8005, ValueError, "equation must be a blend equation"),
    ("blending", "source_rgb_factor", 5, ValueError, "source_rgb_factor must be a blend factor"),
    ("blending", "destination_alpha_factor", 0x0309, ValueError, "must be a blend factor"),
    ("facet_culling", "turn_sense", 0, ValueError, "turn_sense must be a TurnSense"),
    ("facet_culling", "face", GL_CW, ValueError, "face must be GL_FRONT, GL_BACK"),
    ("depth_test", "function", 0x0208, ValueError, "function must be a comparison function"),
    ("blending", "source_rgb_factor", "one", TypeError, None),
    ("blending", "source_rgb_factor", 2 ** 40, OverflowError, None),
]


@pytest.mark.parametrize("member, name, value, error, text", BAD_VALUES)
def test_bad_values_are_refused_and_the_old_value_kept(member, name, value, error, text):
    obj = getattr(RenderState(), member)
    before = getattr(obj, name)
    with pytest.raises(error) as e:
        setattr(obj, name, value)
    if text:
        assert text in str(e.value)
    assert getattr(obj, name) == before


@pytest.mark.parametrize("member, name, value", [
    ("blending", "equation", GL_MAX),
    ("blending", "source_alpha_factor", 0x8001),  # GL_CONSTANT_COLOR
    ("blending", "destination_rgb_factor", 0x88F9),  # GL_SRC1_COLOR
    ("facet_culling", "face", GL_FRONT_AND_BACK),
    ("facet_culling", "turn_sense", TurnSense.clockwise),
    ("depth_test", "function", GL_GEQUAL),
])
def test_valid_enumerants_are_stored(member, name, value):
    obj = getattr(RenderState(), member)
    setattr(obj, name, value)
    assert getattr(obj, name) == value


def test_flags_take_truth_values():
    rs = RenderState()
    rs.color_mask.green = 0
    rs.stencil_test.enabled = [1]
    rs.depth_mask = ""
    assert (rs.color_mask.green, rs.stencil_test.enabled, rs.depth_mask) == (False, True, False)


@pytest.mark.parametrize("name, cls", [
    ("blending", Blending), ("facet_culling", FacetCulling), ("depth_test", DepthTest),
    ("stencil_test", StencilTest), ("color_mask", ColorMask)])
def test_members_are_replaced_only_by_their_class(name, cls):
    rs = RenderState()
    new = cls()
    setattr(rs, name, new)
    assert getattr(rs, name) is new
    for bad in (None, Blending() if cls is not Blending else ColorMask()):
        with pytest.raises(TypeError):
            setattr(rs, name, bad)
        assert getattr(rs, name) is new
    with pytest.raises(NotImplementedError):
        delattr(rs, name)


def test_stencil_faces_are_side_ref_ops():
    st = StencilTest()
    side = SideRefOps()
    st.front = side
    assert st.front is side
    with pytest.raises(TypeError):
        st.back = None


def test_blending_layout_five_fields_after_the_first():
    # Another module writes 1, 1, 0, 0, 1 into the five int32 fields that
    # follow the first: an opaque copy, ONE, ONE, ZERO, ZERO, enabled.
    b = Blending()
    b.source_rgb_factor = GL_SRC_ALPHA
    b.source_alpha_factor = GL_SRC_ALPHA
    b.destination_rgb_factor = GL_ONE_MINUS_SRC_ALPHA
    b.destination_alpha_factor = GL_ONE_MINUS_SRC_ALPHA
    first = id(b) + object.__basicsize__
    assert ctypes.c_int32.from_address(first).value == GL_FUNC_ADD  # the first field: equation
    for i, value in enumerate((1, 1, 0, 0, 1)):
        ctypes.c_int32.from_address(first + 4 * (i + 1)).value = value
    assert (b.source_rgb_factor, b.source_alpha_factor, b.destination_rgb_factor,
            b.destination_alpha_factor, b.enabled) == (GL_ONE, GL_ONE, GL_ZERO, GL_ZERO, True)
    assert Blending.__basicsize__ == object.__basicsize__ + 6 * 4


def test_turn_sense_of_a_direct_write_that_is_no_winding():
    c = FacetCulling()
    ctypes.c_int32.from_address(id(c) + object.__basicsize__ + 4).value = 7
    with pytest.raises(ValueError):
        c.turn_sense


@pytest.mark.parametrize("cls", [RenderState, Blending, FacetCulling, DepthTest, StencilTest,
                                 ColorMask])
def test_pickling_refused(cls):
    with pytest.raises(TypeError) as e:
        pickle.dumps(cls())
    assert str(e.value) == "no default __reduce__ due to non-trivial __cinit__"


def test_reprs_show_values():
    assert repr(DepthTest()) == "DepthTest(enabled=False, function=0x0201)"
    assert repr(ColorMask()) == "ColorMask(red=True, green=True, blue=True, alpha=True)"
    assert "source_rgb_factor=0x0001" in repr(Blending())


def test_references_released():
    rs = RenderState()
    member = rs.stencil_test
    before = sys.getrefcount(member)
    del rs
    assert sys.getrefcount(member) == before - 1
