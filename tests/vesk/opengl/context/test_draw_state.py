"""DrawState: its three fields, the settable program and the class checks."""
import pickle
import sys

import pytest

from ctxhelpers import cover
from vesk.opengl.render_state.draw_state import DrawState
from vesk.opengl.render_state.render_state import RenderState


def test_fields(gl, programs, mesh):
    rs, binding = RenderState(), mesh(cover())
    ds = DrawState(rs, programs.color, binding)
    assert (ds.render_state, ds.program, ds.binding) == (rs, programs.color, binding)
    ds.program = programs.texture
    assert ds.program is programs.texture
    ds.program = None
    assert ds.program is None
    keywords = DrawState(binding=binding, program=None, render_state=rs)
    assert (keywords.render_state, keywords.binding) == (rs, binding)


def test_class_checks(gl, programs, mesh):
    rs, binding = RenderState(), mesh(cover())
    for args, name in (((binding, None, binding), "render_state"), ((rs, rs, binding), "program"),
                       ((rs, None, rs), "binding")):
        with pytest.raises(TypeError) as e:
            DrawState(*args)
        assert str(e.value).startswith(f"Argument '{name}' has incorrect type")
    ds = DrawState(rs, None, binding)
    with pytest.raises(TypeError) as e:
        ds.program = rs
    assert str(e.value) == ("Cannot convert vesk.opengl.render_state.render_state.RenderState to "
                            "vesk.opengl.glsl.program.Program")
    for name in ("render_state", "binding"):
        with pytest.raises(AttributeError):
            setattr(ds, name, None)
    with pytest.raises(TypeError):
        DrawState(rs, None)


def test_references_and_pickling(gl, programs, mesh):
    rs = RenderState()
    before = sys.getrefcount(rs)
    ds = DrawState(rs, programs.color, mesh(cover()))
    assert sys.getrefcount(rs) == before + 1
    with pytest.raises(TypeError) as e:
        pickle.dumps(ds)
    assert str(e.value) == "no default __reduce__ due to non-trivial __cinit__"
    del ds
    assert sys.getrefcount(rs) == before
