"""The known GL state that the `gl` fixture resets to and checks after each
test: the checker must see every kind of state a test could leave behind."""
import pytest

import glstate


@pytest.mark.parametrize("leave, expect", [
    (lambda GL: GL.glEnable(GL.GL_BLEND), "blend is enabled"),
    (lambda GL: GL.glBlendFunc(GL.GL_SRC_ALPHA, GL.GL_ONE_MINUS_SRC_ALPHA), "blend src rgb"),
    (lambda GL: GL.glEnable(GL.GL_CULL_FACE), "cull face is enabled"),
    (lambda GL: GL.glFrontFace(GL.GL_CW), "front face"),
    (lambda GL: GL.glDepthMask(GL.GL_FALSE), "depth mask"),
    (lambda GL: GL.glDepthFunc(GL.GL_LEQUAL), "depth func"),
    (lambda GL: GL.glStencilOp(GL.GL_KEEP, GL.GL_KEEP, GL.GL_REPLACE), "stencil depth pass"),
    (lambda GL: GL.glColorMask(True, True, True, False), "colour mask"),
    (lambda GL: GL.glBindBuffer(GL.GL_ARRAY_BUFFER, GL.glGenBuffers(1)), "array buffer"),
    (lambda GL: GL.glBindVertexArray(GL.glGenVertexArrays(1)), "vertex array"),
    (lambda GL: GL.glActiveTexture(GL.GL_TEXTURE3), "active texture"),
])
def test_the_check_sees_what_a_test_leaves(gl, leave, expect):
    assert glstate.differences(gl) == []
    leave(gl)
    try:
        assert any(line.startswith(expect) for line in glstate.differences(gl))
    finally:
        glstate.reset(gl)
    assert glstate.differences(gl) == []
