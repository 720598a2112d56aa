"""The GL state every test starts from and must leave behind: nothing bound,
GL's default blend, cull, depth and stencil state, all colour channels
written."""


def _bindings(GL):
    return {
        "array buffer": GL.GL_ARRAY_BUFFER_BINDING,
        "vertex array": GL.GL_VERTEX_ARRAY_BINDING,
        "copy read buffer": GL.GL_COPY_READ_BUFFER_BINDING,
        "copy write buffer": GL.GL_COPY_WRITE_BUFFER_BINDING,
        "pixel pack buffer": GL.GL_PIXEL_PACK_BUFFER_BINDING,
        "pixel unpack buffer": GL.GL_PIXEL_UNPACK_BUFFER_BINDING,
        "uniform buffer": GL.GL_UNIFORM_BUFFER_BINDING,
        "program": GL.GL_CURRENT_PROGRAM,
        "draw framebuffer": GL.GL_DRAW_FRAMEBUFFER_BINDING,
        "read framebuffer": GL.GL_READ_FRAMEBUFFER_BINDING,
        "renderbuffer": GL.GL_RENDERBUFFER_BINDING,
        "texture 2D": GL.GL_TEXTURE_BINDING_2D,
        "texture 2D array": GL.GL_TEXTURE_BINDING_2D_ARRAY,
        "active texture": GL.GL_ACTIVE_TEXTURE,
    }


def _capabilities(GL):
    return {
        "blend": GL.GL_BLEND,
        "cull face": GL.GL_CULL_FACE,
        "depth test": GL.GL_DEPTH_TEST,
        "stencil test": GL.GL_STENCIL_TEST,
        "depth clamp": GL.GL_DEPTH_CLAMP,
        "scissor test": GL.GL_SCISSOR_TEST,
    }


def _values(GL):
    return {
        "blend src rgb": (GL.GL_BLEND_SRC_RGB, GL.GL_ONE),
        "blend src alpha": (GL.GL_BLEND_SRC_ALPHA, GL.GL_ONE),
        "blend dst rgb": (GL.GL_BLEND_DST_RGB, GL.GL_ZERO),
        "blend dst alpha": (GL.GL_BLEND_DST_ALPHA, GL.GL_ZERO),
        "blend equation": (GL.GL_BLEND_EQUATION_RGB, GL.GL_FUNC_ADD),
        "cull face mode": (GL.GL_CULL_FACE_MODE, GL.GL_BACK),
        "front face": (GL.GL_FRONT_FACE, GL.GL_CCW),
        "depth func": (GL.GL_DEPTH_FUNC, GL.GL_LESS),
        "depth mask": (GL.GL_DEPTH_WRITEMASK, GL.GL_TRUE),
        "stencil func": (GL.GL_STENCIL_FUNC, GL.GL_ALWAYS),
        "stencil back func": (GL.GL_STENCIL_BACK_FUNC, GL.GL_ALWAYS),
        "stencil ref": (GL.GL_STENCIL_REF, 0),
        "stencil fail": (GL.GL_STENCIL_FAIL, GL.GL_KEEP),
        "stencil depth fail": (GL.GL_STENCIL_PASS_DEPTH_FAIL, GL.GL_KEEP),
        "stencil depth pass": (GL.GL_STENCIL_PASS_DEPTH_PASS, GL.GL_KEEP),
    }


def reset(GL):
    """Put GL into the known state."""
    for target in (GL.GL_ARRAY_BUFFER, GL.GL_COPY_READ_BUFFER, GL.GL_COPY_WRITE_BUFFER,
                   GL.GL_PIXEL_PACK_BUFFER, GL.GL_PIXEL_UNPACK_BUFFER, GL.GL_UNIFORM_BUFFER):
        GL.glBindBuffer(target, 0)
    GL.glBindVertexArray(0)
    GL.glUseProgram(0)
    GL.glBindFramebuffer(GL.GL_FRAMEBUFFER, 0)
    GL.glBindRenderbuffer(GL.GL_RENDERBUFFER, 0)
    GL.glActiveTexture(GL.GL_TEXTURE0)
    GL.glBindTexture(GL.GL_TEXTURE_2D, 0)
    GL.glBindTexture(GL.GL_TEXTURE_2D_ARRAY, 0)
    for cap in _capabilities(GL).values():
        GL.glDisable(cap)
    GL.glBlendFunc(GL.GL_ONE, GL.GL_ZERO)
    GL.glBlendEquation(GL.GL_FUNC_ADD)
    GL.glCullFace(GL.GL_BACK)
    GL.glFrontFace(GL.GL_CCW)
    GL.glDepthFunc(GL.GL_LESS)
    GL.glDepthMask(GL.GL_TRUE)
    GL.glStencilFunc(GL.GL_ALWAYS, 0, 0xFFFFFFFF)
    GL.glStencilOp(GL.GL_KEEP, GL.GL_KEEP, GL.GL_KEEP)
    GL.glStencilMask(0xFFFFFFFF)
    GL.glColorMask(GL.GL_TRUE, GL.GL_TRUE, GL.GL_TRUE, GL.GL_TRUE)


def differences(GL):
    """What differs from the known state, as readable lines."""
    out = []
    for name, pname in _bindings(GL).items():
        value = int(GL.glGetIntegerv(pname))
        expected = GL.GL_TEXTURE0 if name == "active texture" else 0
        if value != expected:
            out.append(f"{name} is {value}, not {expected}")
    for name, cap in _capabilities(GL).items():
        if GL.glIsEnabled(cap):
            out.append(f"{name} is enabled")
    for name, (pname, expected) in _values(GL).items():
        value = int(GL.glGetIntegerv(pname))
        if value != int(expected):
            out.append(f"{name} is {value}, not {int(expected)}")
    mask = [bool(v) for v in GL.glGetBooleanv(GL.GL_COLOR_WRITEMASK)]
    if mask != [True] * 4:
        out.append(f"colour mask is {mask}")
    return out
