"""Frustums queued and drawn through a FarFirstBatch, against moderngl.

One frame of --number translucent frustums into a 1920x1080 PickSurface:
every request queued with FarFirstBatch.queue_draw(frustum, scene_state,
transform, id), then FarFirstBatch.draw(context), which sorts them far to
near and calls each Frustum.draw (bind the scene block, world matrix high and
low parts, colour and id uniforms, triangles, then the same indices as
lines, unbind).

The baseline is moderngl 5.x on its own standalone EGL context, drawing the
same meshes with the same programs (the cone shaders, their include
expanded), the same render state and the same protocol per frustum, in the
same far-to-near order: the scene block's buffer bound, four uniform writes
with the frustum's own new values, triangles, then lines, into a frame
buffer of the same formats (RGBA8 colour, R32F id, depth). The baseline gets
its order sorted and its uniform values packed as bytes before the timed
loop, so it times only the GL protocol; the vesk side times queueing,
sorting and drawing, the world matrix split into high and low parts at draw
time.

There are --frustums distinct frustums (each a mesh and a program on either
side), each drawn number / frustums times at different places; both sides
draw the same pictures (checked: the id attachments are equal bit for bit,
the colour attachments within one step).

Times are CPU time of the calling thread (time.thread_time), so the
rasteriser's worker threads and other load on the machine do not count.
The GL contexts are switched with eglMakeCurrent outside the timed loops,
each run starts from a cleared target with the previous frame finished, and
the loops take turns over --repeat runs, each loop in every place of the
turn by rotation; medians and ranges are printed, with the median of the
run-by-run ratios. Target: at most 1.0x moderngl (moonshot 0.5x).

Two more loops say where a difference comes from: Frustum.draw called in
the sorted order without the batch, and the baseline's protocol run by
moderngl on the hidden context itself (a compatibility-profile context, as
the one vesk draws in, where the standalone one is a core profile).

Needs the hidden GL context (EGL), moderngl and numpy.
"""
import argparse
import math
import os
import statistics
import sys
import time

os.environ.setdefault("PYOPENGL_PLATFORM", "egl")
if os.environ.get("VESK_BUILD_DIR"):
    sys.path.insert(0, os.environ["VESK_BUILD_DIR"])

import numpy as np  # noqa: E402

from baseline import EglContext, moderngl_beside, paired_ratios, summary  # noqa: E402

WIDTH, HEIGHT = 1920, 1080
CLOCK = time.thread_time

GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO = 0x0302, 0x0303, 1, 0
GL_DEPTH_CLAMP = 0x864F
GL_TRIANGLES, GL_LINES = 4, 1


# ------------------------------------------------------------------ the scene


def placements(number, frustums, seed=7):
    """(frustum index, world position, yaw, pitch, id) of each request: a
    grid of places in front of the camera, a few hundred metres to 2 km
    away, 6,378 km from the world origin like a sensor on the earth."""
    rng = np.random.default_rng(seed)
    cols = int(math.ceil(math.sqrt(number * WIDTH / HEIGHT)))
    rows = int(math.ceil(number / cols))
    out = []
    for k in range(number):
        r, c = divmod(k, cols)
        distance = rng.uniform(300.0, 2000.0)
        # Spread over the view: the camera looks along -z, 45 degrees of
        # vertical field of view.
        half_h = distance * math.tan(math.radians(22.5))
        half_w = half_h * WIDTH / HEIGHT
        x = (2.0 * (c + 0.5) / cols - 1.0) * half_w
        y = (2.0 * (r + 0.5) / rows - 1.0) * half_h
        out.append((k % frustums, (x, y, -distance), rng.uniform(-math.pi, math.pi),
                    rng.uniform(-0.5, 0.5), float(k + 1)))
    return out


EARTH = 6378137.0
EYE = (EARTH, 0.0, 0.0)  # the camera stands on the earth, looking along -z


def world_matrix(position, yaw, pitch):
    """Translation to EYE + position times a rotation, as a linvec Matrix4."""
    from linvec.matrix4 import Matrix4
    from linvec.vector3 import Vector3

    p = Vector3(EYE[0] + position[0], EYE[1] + position[1], EYE[2] + position[2])
    return (Matrix4.create_translation(p) @ Matrix4.create_rotation(Vector3(0.0, 1.0, 0.0), yaw)
            @ Matrix4.create_rotation(Vector3(1.0, 0.0, 0.0), pitch))


def colors(frustums):
    rng = np.random.default_rng(11)
    return [(float(r), float(g), float(b), float(a))
            for r, g, b, a in rng.uniform((0.2, 0.2, 0.2, 0.25), (1.0, 1.0, 1.0, 0.75), (frustums, 4))]


def vesk_scene(frustums, requests):
    from linvec.rectanglei import Rectanglei
    from linvec.transform import Transform
    from linvec.vector3 import Vector3
    from linvec.vector4f import Vector4f
    from vesk.opengl.buffers.pick_surface import PickSurface
    from vesk.opengl.context import Context
    from vesk.opengl.scene_state import SceneState
    from vesk.scene.camera import Camera
    from vesk.scene.renderable.far_first_batch import FarFirstBatch
    from vesk.scene.renderable.frustum import Frustum

    surface = PickSurface(WIDTH, HEIGHT)
    scene = SceneState()
    scene.frame_buffer = None  # the surface stays bound
    scene.clear_state.id = 0.0  # as moderngl clears every attachment to one value
    camera = Camera(Rectanglei(0, 0, WIDTH, HEIGHT))
    camera.eye = Vector3(*EYE)
    camera.target = Vector3(EYE[0], EYE[1], EYE[2] - 1.0)
    camera.up = Vector3(0.0, 1.0, 0.0)
    camera.near, camera.far = 1.0, 10000.0
    scene.camera = camera
    scene.set_viewport(Rectanglei(0, 0, WIDTH, HEIGHT))
    # Sensor frustums 8 to 20 m long, 10 to 40 degrees wide: a few to a
    # few tens of pixels each.
    shapes = [Frustum.create_from_fov_aspect(math.radians(10 + 3 * (i % 11)), 1.0 + 0.1 * (i % 7), 1.0,
                                             8.0 + i % 13, Vector4f(*c))
              for i, c in enumerate(colors(frustums))]
    queued = [(shapes[f], scene, Transform(Vector3(*(e + q for e, q in zip(EYE, p))), world_matrix(p, yaw, pitch)),
               id_) for f, p, yaw, pitch, id_ in requests]
    return surface, scene, Context(), FarFirstBatch(), shapes, queued


def moderngl_scene(mgl, shapes, queued, block_bytes):
    """Programs, vertex arrays, the frame buffer and render state, the
    scene block buffer, and the far-to-near draw list with packed values."""
    # The stages' sources as vesk compiled them (includes expanded).
    vs, fs = shapes[0].program.vertex_shader.source, shapes[0].program.fragment_shader.source
    color = mgl.renderbuffer((WIDTH, HEIGHT), 4, dtype="f1")
    ids = mgl.renderbuffer((WIDTH, HEIGHT), 1, dtype="f4")
    depth = mgl.depth_renderbuffer((WIDTH, HEIGHT))
    fbo = mgl.framebuffer([color, ids], depth)
    fbo.use()
    fbo.depth_mask = False
    mgl.enable(mgl.BLEND | mgl.CULL_FACE)
    mgl.enable_direct(GL_DEPTH_CLAMP)
    mgl.blend_func = (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO)
    mgl.front_face = "cw"
    mgl.cull_face = "back"
    ubo = mgl.buffer(block_bytes)
    drawn = {}
    for shape in shapes:
        mesh = shape.geometry
        program = mgl.program(vertex_shader=vs, fragment_shader=fs)
        program["SceneStateBlock"].binding = 0
        vbo = mgl.buffer(bytes(mesh.vertex_buffer.raw))
        ibo = mgl.buffer(bytes(mesh.indexbuffer.raw))
        vao = mgl.vertex_array(program, [(vbo, "3f 3f", "position_high", "position_low")], ibo, 4)
        drawn[id(shape)] = (vao, program["u_world_hi"], program["u_world_lo"], program["u_color"],
                            program["u_id"], np.array(tuple(shape.color), np.float32).tobytes())
    # Far to near as the batch sorts them: depth descending, the later
    # request first on a tie.
    order = sorted(range(len(queued)),
                   key=lambda k: (np.float32(queued[k][1].camera.compute_depth(queued[k][2].position)), k),
                   reverse=True)
    draws = []
    for k in order:
        shape, _, transform, id_ = queued[k]
        vao, hi, lo, col, uid, col_bytes = drawn[id(shape)]
        m = np.asarray(transform.matrix, np.float64).reshape(16)
        m_hi = m.astype(np.float32)
        m_lo = (m - m_hi.astype(np.float64)).astype(np.float32)
        draws.append((vao, hi, m_hi.tobytes(), lo, m_lo.tobytes(), col, col_bytes, uid,
                      np.float32(id_).tobytes()))
    return fbo, ubo, draws


# ------------------------------------------------------------------ runs


def protocol(ubo, draws):
    """The baseline's frame: per frustum, the scene block's buffer bound,
    four uniform writes, triangles, lines."""
    bind_block = ubo.bind_to_uniform_block

    def frame():
        for vao, hi, hi_v, lo, lo_v, col, col_v, uid, id_v in draws:
            bind_block(0)
            hi.write(hi_v)
            lo.write(lo_v)
            col.write(col_v)
            uid.write(id_v)
            vao.render(GL_TRIANGLES)
            vao.render(GL_LINES)

    return frame


def bench(args):
    """Seconds per frame of each loop over the interleaved runs. The target
    pair is "vesk" against "moderngl"; "vesk direct" (Frustum.draw called in
    the sorted order, no batch) and "moderngl here" (the baseline's protocol
    on the hidden context, a compatibility-profile context like the one vesk
    draws in) show where a difference comes from."""
    import moderngl
    from OpenGL import GL

    ours = EglContext()
    requests = placements(args.number, args.frustums)
    surface, scene, context, batch, shapes, queued = vesk_scene(args.frustums, requests)

    def vesk_setup():
        ours.make_current()
        context.reset_state_cache()  # "moderngl here" changed GL state behind it
        surface.begin()
        context.set_scene_state(scene)  # clears colour, id, depth
        GL.glFinish()

    queue = batch.queue_draw
    draw = batch.draw

    def vesk_frame():
        for request in queued:
            queue(*request)
        draw(context)

    def vesk_finish():
        surface.end()
        context.end_frame()

    vesk_setup()
    # The scene block as the context wrote it, for the baseline.
    GL.glBindBuffer(GL.GL_COPY_READ_BUFFER, scene.uniform_buffer._gl_id)
    block_bytes = bytes(GL.glGetBufferSubData(GL.GL_COPY_READ_BUFFER, 0, 256))
    GL.glBindBuffer(GL.GL_COPY_READ_BUFFER, 0)
    vesk_frame()  # warm-up
    vesk_finish()
    depth = scene.camera.compute_depth
    in_order = sorted(queued, key=lambda r: -float(np.float32(depth(r[2].position))))

    def vesk_direct():
        for f, state, transform, id_ in in_order:
            f.draw(context, state, transform, id_)

    here = moderngl.create_context()  # moderngl on the hidden context
    here_fbo, here_ubo, here_draws = moderngl_scene(here, shapes, queued, block_bytes)

    def here_setup():
        ours.make_current()
        here_fbo.use()
        here_fbo.clear(0.0, 0.0, 0.0, 0.0)
        here.finish()

    def here_finish():
        here.finish()
        context.reset_state_cache()
        context.end_frame()  # GL back to its defaults for the vesk side

    try:
        with moderngl_beside(ours) as (ours, mgl, theirs):
            fbo, ubo, draws = moderngl_scene(mgl, shapes, queued, block_bytes)

            def moderngl_setup():
                theirs.make_current()
                fbo.use()
                fbo.clear(0.0, 0.0, 0.0, 0.0)  # colour and id both 0, as the vesk side's clear state
                mgl.finish()

            loops = {
                "vesk": (vesk_setup, vesk_frame, vesk_finish),
                "moderngl": (moderngl_setup, protocol(ubo, draws), mgl.finish),
                "vesk direct": (vesk_setup, vesk_direct, vesk_finish),
                "moderngl here": (here_setup, protocol(here_ubo, here_draws), here_finish),
            }
            for setup, frame, finish in loops.values():  # warm-up
                setup()
                frame()
                finish()
            times = {name: [] for name in loops}
            names = list(loops)
            for run in range(args.repeat):
                # Each loop takes each place in turn: the one after a context
                # switch, or after another loop's frame, pays for colder caches.
                turn = run % len(names)
                for name in names[turn:] + names[:turn]:
                    setup, frame, finish = loops[name]
                    setup()
                    start = CLOCK()
                    frame()
                    times[name].append(CLOCK() - start)
                    finish()
            # The pictures of the last runs of the target pair.
            vesk_setup()
            vesk_frame()
            vesk_finish()
            moderngl_setup()
            protocol(ubo, draws)()
            mgl.finish()
            check_pictures(ours, theirs, surface, fbo, mgl, args.png)
            return times
    finally:
        here.release()


def check_pictures(ours, theirs, surface, fbo, mgl, png=None):
    """The two sides drew the same frame: equal id attachments, colour
    attachments within one step, and a good part of the frame covered.
    With `png`, the vesk side's colour attachment is saved there."""
    ours.make_current()
    mine_ids = np.frombuffer(surface.id_texture.read(), np.float32)
    mine_color = np.frombuffer(surface.color_texture.read(), np.uint8).astype(int)
    theirs.make_current()
    their_ids = np.frombuffer(fbo.read(components=1, attachment=1, dtype="f4"), np.float32)
    their_color = np.frombuffer(fbo.read(components=4, attachment=0), np.uint8).astype(int)
    ours.make_current()
    drawn = (mine_ids != 0.0).mean()
    assert drawn > 0.05, f"only {drawn:.1%} of the frame drawn"
    assert np.array_equal(mine_ids, their_ids), f"{(mine_ids != their_ids).sum()} ids differ"
    worst = np.abs(mine_color - their_color).max()
    assert worst <= 1, f"colours differ by {worst}"
    print(f"pictures equal: {drawn:.0%} of the pixels carry an id; colours within {worst}")
    if png:
        from PIL import Image

        rgb = mine_color.astype(np.uint8).reshape(HEIGHT, WIDTH, 4)[::-1, :, :3]
        Image.fromarray(np.ascontiguousarray(rgb)).save(png)


def report(times, number):
    base = times["moderngl"]

    def paired(name):
        return paired_ratios(times[name], base)

    rows = (("vesk", "FarFirstBatch queue_draw + draw"), ("moderngl", "moderngl (same protocol, presorted)"),
            ("vesk direct", "  Frustum.draw alone, sorted"), ("moderngl here", "  moderngl on the hidden context"))
    print(f"{f'{number:,} frustums, one frame':38} {'median ms':>10} {'range ms':>19} {'us each':>8} "
          f"{'paired':>7}")
    for name, label in rows:
        t = times[name]
        print("{:38} {:10.2f} {:8.2f} .. {:8.2f} ".format(label, *summary(t, 1e3)) +
              f"{statistics.median(t) / number * 1e6:8.2f} {statistics.median(paired(name)):6.3f}x")
    ratio = statistics.median(times["vesk"]) / statistics.median(base)
    p = paired("vesk")
    verdict = "moonshot" if ratio <= 0.5 else "ok" if ratio <= 1.0 else "MISSED"
    print(f"vesk / moderngl: ratio of medians {ratio:.3f}x, run-by-run median {statistics.median(p):.3f}x "
          f"(range {p[0]:.3f}x .. {p[-1]:.3f}x); target <= 1.0x, moonshot 0.5x: {verdict}")
    return ratio


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--repeat", type=int, default=15)
    ap.add_argument("--number", type=int, default=10_000, help="frustums drawn per frame")
    ap.add_argument("--frustums", type=int, default=100, help="distinct frustums (meshes and programs)")
    ap.add_argument("--png", help="save the vesk side's frame (colour attachment) here")
    args = ap.parse_args()

    from vesk.opengl import headless_gl

    headless_gl.create_test_gl_context()
    try:
        report(bench(args), args.number)
    finally:
        headless_gl.close_test_gl_context()


if __name__ == "__main__":
    main()
