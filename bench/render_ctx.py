"""Context.draw against moderngl's vao.render(), in the same process.

10,000 `context.draw(GL_TRIANGLES, 36, draw_state)` calls of a ViewPyramidMesh
(36 indices, one unchanged draw state: the render state is applied once, the
program made current once) against 10,000 `vao.render()` of the same
vertices and indices in moderngl 5.x on its own standalone EGL context. The
contexts are switched with eglMakeCurrent outside the timed loops; each
draws into a 64x64 RGBA8 frame buffer of its own with the same two-stage
program. Times are CPU time of the calling thread (time.thread_time), so
other load on the machine and the rasteriser's worker threads do not count;
the loops are interleaved over --repeat runs and the medians and ranges are
printed, with the median of the run-by-run ratios (each run against the
baseline run beside it). Target: at most 1.0x moderngl's time.

Needs the hidden GL context (EGL) and moderngl.
"""
import argparse
import os
import statistics
import sys
import tempfile
import time

os.environ.setdefault("PYOPENGL_PLATFORM", "egl")
if os.environ.get("VESK_BUILD_DIR"):
    sys.path.insert(0, os.environ["VESK_BUILD_DIR"])

from baseline import EglContext, interleaved, moderngl_beside, paired_ratios, summary  # noqa: E402

GL_TRIANGLES = 4
SIZE = 64

VS = """#version 330
#include_file "scene_state_block.glsl"
layout(location = 0) in vec3 position_high;
layout(location = 1) in vec3 position_low;
void main() {
    gl_Position = vec4((position_high + position_low) * 0.1, 1.0) + 0.0 * scene.viewport;
}
"""
FS = """#version 330
uniform vec4 u_color;
out vec4 frag;
void main() { frag = u_color; }
"""
MGL_VS = """#version 330
in vec3 position_high;
in vec3 position_low;
void main() { gl_Position = vec4((position_high + position_low) * 0.1, 1.0); }
"""

# CPU time of this thread.
CLOCK = time.thread_time


def vesk_scene():
    """The mesh, program, draw state and context of the vesk side, drawing
    into a frame buffer of its own (PyOpenGL)."""
    from OpenGL import GL

    from linvec.vector4f import Vector4f
    from vesk import resource
    from vesk.opengl.context import Context
    from vesk.opengl.glsl.program import Program
    from vesk.opengl.render_state.draw_state import DrawState
    from vesk.opengl.render_state.render_state import RenderState
    from vesk.scene.geometry.view_pyramid_mesh import ViewPyramidMesh

    with tempfile.TemporaryDirectory() as tmp:
        os.makedirs(os.path.join(tmp, "shaders"))
        for name, text in (("bench_ctx_vs.glsl", VS), ("bench_ctx_fs.glsl", FS)):
            with open(os.path.join(tmp, "shaders", name), "w") as f:
                f.write(text)
        resource.add_search_path(tmp)
        try:
            program = Program("bench_ctx_vs.glsl", "bench_ctx_fs.glsl", None)
        finally:
            resource.remove_search_path(tmp)
    program.uniforms["u_color"].value = Vector4f(1.0, 0.5, 0.25, 1.0)
    mesh = ViewPyramidMesh(-1.0, 1.0, -1.0, 1.0, 1.0, 10.0)
    render_state = RenderState()
    render_state.blending.enabled = True
    render_state.depth_test.enabled = True
    draw_state = DrawState(render_state, program, mesh.binding)
    context = Context()

    fbo = GL.glGenFramebuffers(1)
    rbo = GL.glGenRenderbuffers(1)
    GL.glBindRenderbuffer(GL.GL_RENDERBUFFER, rbo)
    GL.glRenderbufferStorage(GL.GL_RENDERBUFFER, GL.GL_RGBA8, SIZE, SIZE)
    GL.glBindRenderbuffer(GL.GL_RENDERBUFFER, 0)
    GL.glBindFramebuffer(GL.GL_FRAMEBUFFER, fbo)
    GL.glFramebufferRenderbuffer(GL.GL_FRAMEBUFFER, GL.GL_COLOR_ATTACHMENT0, GL.GL_RENDERBUFFER, rbo)
    assert GL.glCheckFramebufferStatus(GL.GL_FRAMEBUFFER) == GL.GL_FRAMEBUFFER_COMPLETE
    GL.glViewport(0, 0, SIZE, SIZE)
    return mesh, draw_state, context


def moderngl_scene(mgl, mesh):
    """The same vertices, indices and program in moderngl."""
    vbo = mgl.buffer(bytes(mesh.vertex_buffer.raw))
    ibo = mgl.buffer(bytes(mesh.indexbuffer.raw))
    program = mgl.program(vertex_shader=MGL_VS, fragment_shader=FS)
    program["u_color"].value = (1.0, 0.5, 0.25, 1.0)
    vao = mgl.vertex_array(program, [(vbo, "3f 3f", "position_high", "position_low")], ibo, 4)
    fbo = mgl.simple_framebuffer((SIZE, SIZE))
    fbo.use()
    fbo.clear()
    mgl.enable(mgl.BLEND | mgl.DEPTH_TEST)
    return vao, fbo


def bench_draw(args):
    """Seconds of `args.number` draws per run, vesk and moderngl, and the
    counts drawn (to check that both drew)."""
    ours = EglContext()  # the hidden context, saved before moderngl makes its own current
    mesh, draw_state, context = vesk_scene()
    n = len(mesh.indexbuffer)
    assert n == 36
    with moderngl_beside(ours) as (ours, mgl, theirs):
        vao, fbo = moderngl_scene(mgl, mesh)
        number = args.number
        draw = context.draw

        def vesk_draws():
            for _ in range(number):
                draw(GL_TRIANGLES, 36, draw_state)

        render = vao.render

        def moderngl_draws():
            for _ in range(number):
                render()

        ours.make_current()
        vesk_draws()  # warm-up: the state applied once, caches filled
        theirs.make_current()
        moderngl_draws()
        times = interleaved({
            "vesk": (vesk_draws, ours.make_current),
            "moderngl": (moderngl_draws, theirs.make_current),
        }, args.repeat, CLOCK)
        # Both drew the mesh: the centre pixel carries its colour.
        theirs.make_current()
        mgl.finish()
        mgl_pixel = fbo.read(viewport=(SIZE // 2, SIZE // 2, 1, 1), components=4)
        ours.make_current()
        from OpenGL import GL

        pixel = GL.glReadPixels(SIZE // 2, SIZE // 2, 1, 1, GL.GL_RGBA, GL.GL_UNSIGNED_BYTE)
        assert bytes(pixel) == bytes(mgl_pixel) and bytes(pixel) != b"\0\0\0\0", (pixel, mgl_pixel)
        context.end_frame()
        return times


def report(times, number):
    ours, base = times["vesk"], times["moderngl"]
    ratio = statistics.median(ours) / statistics.median(base)
    paired = paired_ratios(ours, base)
    print(f"{'10,000 draws of 36 indices':32} {'median ms':>10} {'range ms':>17}")
    for name, t in (("Context.draw", ours), ("moderngl vao.render()", base)):
        print("{:32} {:10.2f} {:8.2f} .. {:6.2f}".format(name, *summary(t, 1e3)))
    per = statistics.median(ours) / number * 1e9, statistics.median(base) / number * 1e9
    print(f"per draw: {per[0]:.0f} ns vs {per[1]:.0f} ns; ratio of medians {ratio:.3f}x "
          f"(target <= 1.0x) {'ok' if ratio <= 1.0 else 'MISSED'}")
    print(f"run-by-run ratio: median {statistics.median(paired):.3f}x, range {paired[0]:.3f}x .. "
          f"{paired[-1]:.3f}x")
    return ratio


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--repeat", type=int, default=15)
    ap.add_argument("--number", type=int, default=10_000, help="draws per run")
    args = ap.parse_args()

    from vesk.opengl import headless_gl

    headless_gl.create_test_gl_context()
    try:
        report(bench_draw(args), args.number)
    finally:
        headless_gl.close_test_gl_context()


if __name__ == "__main__":
    main()
