"""Fixtures for the context and scene-state tests; the helpers they share
are importable as `ctxhelpers` from this directory's tests."""
import os
import pathlib
import sys
import types

import pytest

_here = os.path.dirname(os.path.abspath(__file__))
if _here not in sys.path:
    sys.path.insert(0, _here)

from ctxhelpers import SHADERS, SIZE, Target, make_binding  # noqa: E402


@pytest.fixture
def shader_files(tmp_path):
    from vesk import resource

    root = pathlib.Path(tmp_path)
    for name, text in SHADERS.items():
        path = root.joinpath("shaders", *name.split("\\"))
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    resource.add_search_path(root)
    yield root
    resource.remove_search_path(root)


@pytest.fixture
def programs(gl, shader_files):
    from vesk.opengl.glsl.program import Program

    return types.SimpleNamespace(
        color=Program("ctx\\plain_vs.glsl", "ctx\\color_fs.glsl", None),
        rte=Program("ctx\\rte_vs.glsl", "ctx\\color_fs.glsl", None),
        texture=Program("ctx\\plain_vs.glsl", "ctx\\texture_fs.glsl", None),
        block=Program("ctx\\plain_vs.glsl", "ctx\\block_fs.glsl", None))


@pytest.fixture
def target(gl):
    t = Target(gl)
    t.bind()
    gl.glViewport(0, 0, SIZE, SIZE)
    yield t
    t.release()


@pytest.fixture
def context(gl):
    """A Context; its frame is ended after the test, which puts GL back to
    the state the gl fixture checks."""
    from vesk.opengl.context import Context

    ctx = Context()
    yield ctx
    from glhelpers import current_egl_context

    if current_egl_context():
        ctx.end_frame()


@pytest.fixture
def mesh():
    return make_binding
