"""Helpers of the context and scene-state tests: the tests' own shaders, a
frame buffer made with PyOpenGL (colour RGBA8, id R32F, depth-stencil), small
meshes, and GL's render state read back."""
import numpy as np

SIZE = 8

# Positions in clip space (location 0); colour and id from uniforms.
PLAIN_VS = """#version 330
#include_file "scene_state_block.glsl"
layout(location = 0) in vec3 position;
void main() { gl_Position = vec4(position, 1.0); }
"""
# Double-single positions relative to the eye through the scene block.
RTE_VS = """#version 330
#include_file "scene_state_block.glsl"
layout(location = 0) in vec3 position_high;
layout(location = 1) in vec3 position_low;
void main() {
    gl_Position = scene_log_depth(scene_clip_position(scene_relative_to_eye(position_high, position_low)));
}
"""
COLOR_FS = """#version 330
uniform vec4 u_color;
uniform float u_id;
layout(location = 0) out vec4 frag;
layout(location = 1) out float id;
void main() { frag = u_color; id = u_id; }
"""
TEXTURE_FS = """#version 330
uniform sampler2D u_tex;
layout(location = 0) out vec4 frag;
void main() { frag = texture(u_tex, vec2(0.5)); }
"""
BLOCK_FS = """#version 330
#include_file "scene_state_block.glsl"
out vec4 frag;
void main() {
    frag = scene.view_projection_rte[0] + scene.view_rotation[1] + scene.projection[2] + scene.eye_high
           + scene.eye_low + scene.viewport + vec4(scene.logz_fcoef, scene.near_plane, scene.far_plane, 0.0);
}
"""
SHADERS = {"ctx\\plain_vs.glsl": PLAIN_VS, "ctx\\rte_vs.glsl": RTE_VS, "ctx\\color_fs.glsl": COLOR_FS,
           "ctx\\texture_fs.glsl": TEXTURE_FS, "ctx\\block_fs.glsl": BLOCK_FS}


class Target:
    """An 8x8 frame buffer: colour attachment 0 RGBA8, colour attachment 1
    R32F (ids), a depth-stencil render buffer. bind() makes it the draw and
    read frame buffer with both colour attachments as draw buffers."""

    def __init__(self, gl):
        self.gl = gl
        self.textures = gl.glGenTextures(2)
        for tex, (internal, fmt, kind) in zip(self.textures, [
                (gl.GL_RGBA8, gl.GL_RGBA, gl.GL_UNSIGNED_BYTE), (gl.GL_R32F, gl.GL_RED, gl.GL_FLOAT)]):
            gl.glBindTexture(gl.GL_TEXTURE_2D, tex)
            gl.glTexImage2D(gl.GL_TEXTURE_2D, 0, internal, SIZE, SIZE, 0, fmt, kind, None)
        gl.glBindTexture(gl.GL_TEXTURE_2D, 0)
        self.depth = gl.glGenRenderbuffers(1)
        gl.glBindRenderbuffer(gl.GL_RENDERBUFFER, self.depth)
        gl.glRenderbufferStorage(gl.GL_RENDERBUFFER, gl.GL_DEPTH24_STENCIL8, SIZE, SIZE)
        gl.glBindRenderbuffer(gl.GL_RENDERBUFFER, 0)
        self.fbo = gl.glGenFramebuffers(1)
        gl.glBindFramebuffer(gl.GL_FRAMEBUFFER, self.fbo)
        for i, tex in enumerate(self.textures):
            gl.glFramebufferTexture2D(gl.GL_FRAMEBUFFER, gl.GL_COLOR_ATTACHMENT0 + i, gl.GL_TEXTURE_2D, tex, 0)
        gl.glFramebufferRenderbuffer(gl.GL_FRAMEBUFFER, gl.GL_DEPTH_STENCIL_ATTACHMENT, gl.GL_RENDERBUFFER,
                                     self.depth)
        gl.glDrawBuffers(2, [gl.GL_COLOR_ATTACHMENT0, gl.GL_COLOR_ATTACHMENT1])
        assert gl.glCheckFramebufferStatus(gl.GL_FRAMEBUFFER) == gl.GL_FRAMEBUFFER_COMPLETE
        gl.glBindFramebuffer(gl.GL_FRAMEBUFFER, 0)
        self.binds = 0

    def bind(self):
        self.binds += 1
        self.gl.glBindFramebuffer(self.gl.GL_FRAMEBUFFER, self.fbo)

    def unbind(self):
        self.gl.glBindFramebuffer(self.gl.GL_FRAMEBUFFER, 0)

    def _read(self, attachment, x, y, fmt, kind, dtype, n):
        gl = self.gl
        gl.glBindFramebuffer(gl.GL_READ_FRAMEBUFFER, self.fbo)
        if attachment is not None:
            gl.glReadBuffer(gl.GL_COLOR_ATTACHMENT0 + attachment)
        data = gl.glReadPixels(x, y, 1, 1, fmt, kind)
        if attachment is not None:
            gl.glReadBuffer(gl.GL_COLOR_ATTACHMENT0)
        return np.frombuffer(bytes(data), dtype)[:n]

    def color(self, x=SIZE // 2, y=SIZE // 2):
        gl = self.gl
        return tuple(int(v) for v in self._read(0, x, y, gl.GL_RGBA, gl.GL_UNSIGNED_BYTE, np.uint8, 4))

    def id(self, x=SIZE // 2, y=SIZE // 2):
        gl = self.gl
        return float(self._read(1, x, y, gl.GL_RED, gl.GL_FLOAT, np.float32, 1)[0])

    def depth_value(self, x=SIZE // 2, y=SIZE // 2):
        gl = self.gl
        return float(self._read(None, x, y, gl.GL_DEPTH_COMPONENT, gl.GL_FLOAT, np.float32, 1)[0])

    def stencil(self, x=SIZE // 2, y=SIZE // 2):
        gl = self.gl
        return int(self._read(None, x, y, gl.GL_STENCIL_INDEX, gl.GL_UNSIGNED_BYTE, np.uint8, 1)[0])

    def release(self):
        gl = self.gl
        gl.glBindFramebuffer(gl.GL_FRAMEBUFFER, 0)
        gl.glDeleteFramebuffers(1, [self.fbo])
        gl.glDeleteRenderbuffers(1, [self.depth])
        gl.glDeleteTextures(self.textures)


def make_binding(positions, indices=None, low=None):
    """An AttribBinding over positions (location 0) and, when given, low
    parts (location 1), with an IntIndexBuffer of `indices` when given."""
    from linvec.vector3f import Vector3f
    from vesk.opengl.buffers.attrib_binding import AttribBinding, VertexAttribute, VertexDescription
    from vesk.opengl.buffers.index_buffer import IntIndexBuffer
    from vesk.opengl.buffers.vertex_types import PosVertexBuffer

    description = VertexDescription()
    for location, points in enumerate((positions, low)):
        if points is None:
            continue
        vb = PosVertexBuffer()
        for p in points:
            vb.add(Vector3f(*p))
        vb.buffer_data()
        description.add(VertexAttribute(vb, location, 3, 0x1406, False, 0))
    ib = None
    if indices is not None:
        ib = IntIndexBuffer()
        for i in indices:
            ib.add(i)
        ib.buffer_data()
    return AttribBinding(description, ib)


# A triangle covering the whole target (counter-clockwise on screen), at depth z.
def cover(z=0.0):
    return [(-1.0, -1.0, z), (3.0, -1.0, z), (-1.0, 3.0, z)]


def read_gl_state(gl):
    """GL's render state as the context's render state names it."""
    def i(pname):
        return int(gl.glGetIntegerv(pname))

    def side(prefix):
        names = ("FAIL", "PASS_DEPTH_FAIL", "PASS_DEPTH_PASS", "FUNC", "REF", "VALUE_MASK")
        return tuple(i(getattr(gl, f"GL_STENCIL_{prefix}{n}")) for n in names)

    return {
        "blend": bool(gl.glIsEnabled(gl.GL_BLEND)),
        "blend equation": (i(gl.GL_BLEND_EQUATION_RGB), i(gl.GL_BLEND_EQUATION_ALPHA)),
        "blend factors": (i(gl.GL_BLEND_SRC_RGB), i(gl.GL_BLEND_SRC_ALPHA), i(gl.GL_BLEND_DST_RGB),
                          i(gl.GL_BLEND_DST_ALPHA)),
        "cull": bool(gl.glIsEnabled(gl.GL_CULL_FACE)),
        "front face": i(gl.GL_FRONT_FACE),
        "cull face": i(gl.GL_CULL_FACE_MODE),
        "depth test": bool(gl.glIsEnabled(gl.GL_DEPTH_TEST)),
        "depth func": i(gl.GL_DEPTH_FUNC),
        "depth mask": bool(gl.glGetBooleanv(gl.GL_DEPTH_WRITEMASK)),
        "depth clamp": bool(gl.glIsEnabled(gl.GL_DEPTH_CLAMP)),
        "stencil test": bool(gl.glIsEnabled(gl.GL_STENCIL_TEST)),
        "stencil front": side(""),
        "stencil back": side("BACK_"),
        "color mask": tuple(bool(v) for v in gl.glGetBooleanv(gl.GL_COLOR_WRITEMASK)),
        "program": i(gl.GL_CURRENT_PROGRAM),
    }



def reported_mask(mask):
    """A stencil mask (a signed 32-bit int) as glGetIntegerv reports the
    unsigned value: clamped to the largest int."""
    return min(mask & 0xFFFFFFFF, 0x7FFFFFFF)


def wanted_state(rs, program):
    """What a draw with render state `rs` and `program` asks GL for."""
    b, c, d, s, m = rs.blending, rs.facet_culling, rs.depth_test, rs.stencil_test, rs.color_mask

    def side(f):
        return (f.stencil_fail_operation, f.depth_fail_stencil_pass_operation,
                f.depth_pass_stencil_pass_operation, f.stencil_test_function, f.reference_value,
                reported_mask(f.mask))

    return {
        "blend": b.enabled,
        "blend equation": (b.equation, b.equation),
        "blend factors": (b.source_rgb_factor, b.source_alpha_factor, b.destination_rgb_factor,
                          b.destination_alpha_factor),
        "cull": c.enabled,
        "front face": int(c.turn_sense),
        "cull face": c.face,
        "depth test": d.enabled,
        "depth func": d.function,
        "depth mask": rs.depth_mask,
        "depth clamp": rs.depth_clamp_enabled,
        "stencil test": s.enabled,
        "stencil front": side(s.front),
        "stencil back": side(s.back),
        "color mask": (m.red, m.green, m.blue, m.alpha),
        "program": program._gl_id,
    }
