"""SpriteBatch against numpy + moderngl, in the same process.

One frame of 10,000 sprites (8 to 24 px squares from the UI atlas, at
scattered positions over a 1920x1080 RGBA8 frame buffer, alpha-blended):

  vesk      SpriteBatch.add(rectangle, texture_rectangle, layer, color) for
            each sprite, then draw_batch(context, camera, texture)
  moderngl  the same 40-byte vertex array built with numpy, written into a
            buffer (orphan + write) and drawn with vao.render(POINTS), with
            the same shaders, texture array and blending, on moderngl's own
            standalone EGL context

The inputs are the same sprites on both sides, kept the way each API takes
them: linvec objects (Rectanglef, Vector4f) for add(), and for numpy
(a) the per-sprite tuples a UI produces one sprite at a time, turned into the
array with np.array (the primary comparison: both sides start from values
per sprite), and (b) ready-made column arrays (numpy's best case: nothing
per sprite happens in Python), reported beside it. The batch draws the
sprite added first in front, so it uploads the records last to first; the
numpy side builds the array in that order too (the same vertex array).

Every frame ends with glFinish, so the rasteriser's work of the frame is
done inside it. Times: CPU time of the calling thread (time.thread_time:
adding, building, uploading, and llvmpipe's vertex and geometry stages,
which run on the calling thread) and wall time. The contexts are switched
with eglMakeCurrent outside the timed loops; the loops are interleaved over
--repeat runs; medians, ranges and the median of the run-by-run ratios are
printed. Target: at most 1.0x the numpy + moderngl time (a).

Needs the hidden GL context (EGL), numpy and moderngl.
"""
import argparse
import os
import statistics
import sys
import time

os.environ.setdefault("PYOPENGL_PLATFORM", "egl")
if os.environ.get("VESK_BUILD_DIR"):
    sys.path.insert(0, os.environ["VESK_BUILD_DIR"])

import numpy as np  # noqa: E402

from baseline import EglContext, interleaved, moderngl_beside, paired_ratios, summary  # noqa: E402

WIDTH, HEIGHT = 1920, 1080
GL_POINTS = 0
RECORD = np.dtype([("rect", "<f4", 4), ("texture", "<f4", 4), ("layer", "<f4"), ("color", "u1", 4)])
assert RECORD.itemsize == 40


def sprites(n, seed=7):
    """n sprites as columns: rect (x0, y0, x1, y1), texture (u0, v0, u1, v1),
    layer, colour (0..1 floats that are exact in 8 bits)."""
    from vesk import resource

    rng = np.random.default_rng(seed)
    regions = []
    with open(resource.get_path("textures\\ui\\ui.txt")) as f:
        for line in f:
            name, a, b, c, d = line.split(" ")[:5]
            regions.append((float(a) / 512, float(c) / 512, float(b) / 512, float(d) / 512))
    size = rng.integers(8, 25, n).astype(np.float32)
    x = rng.integers(0, WIDTH - 24, n).astype(np.float32)
    y = rng.integers(0, HEIGHT - 24, n).astype(np.float32)
    rect = np.stack([x, y, x + size, y + size], axis=1)
    texture = np.asarray(regions, np.float32)[rng.integers(0, len(regions), n)]
    colour = rng.integers(0, 256, (n, 4)).astype(np.float32) / 255
    colour[:, 3] = np.maximum(colour[:, 3], 0.5)
    colour = np.round(colour * 255) / 255
    return rect, texture, np.zeros(n, np.float32), colour.astype(np.float32)


def vesk_side(columns):
    """The batch, its inputs as linvec objects, and what draws the frame."""
    from OpenGL import GL

    from linvec.rectanglef import Rectanglef
    from linvec.vector4f import Vector4f
    from vesk.opengl.buffers.frame_buffer import FrameBuffer
    from vesk.opengl.buffers.texture import TextureArray2D, TextureParameters2D
    from vesk.opengl.context import Context
    from vesk import resource
    from vesk.opengl.scene_state import SceneState
    from vesk.scene.camera import Camera
    from vesk.scene.sprites.sprite_batch import SpriteBatch

    rect, texture, layer, colour = columns
    inputs = [(Rectanglef(float(r[0]), float(r[1]), float(r[2] - r[0]), float(r[3] - r[1])),
               Rectanglef(float(t[0]), float(t[1]), float(t[2] - t[0]), float(t[3] - t[1])),
               int(l), Vector4f(*map(float, c)))
              for r, t, l, c in zip(rect, texture, layer, colour)]
    fb = FrameBuffer(WIDTH, HEIGHT)
    fb.add_color_attachment("color", TextureParameters2D.NEAREST_CLAMP, 0x8058, 0x1908, 0x1401)
    atlas = TextureArray2D(512, 512, 1, TextureParameters2D.NEAREST_CLAMP)
    atlas.load_layer(0, resource.get_path("textures\\ui\\ui.png"))
    scene = SceneState()
    scene.frame_buffer = fb
    scene.auto_clear = False
    scene.set_viewport(Rectanglef(0, 0, WIDTH, HEIGHT))
    camera = Camera(Rectanglef(0, 0, WIDTH, HEIGHT))
    context = Context()
    batch = SpriteBatch()
    context.set_scene_state(scene)
    add, draw_batch, finish = batch.add, batch.draw_batch, GL.glFinish

    def frame():
        for r, t, l, c in inputs:
            add(r, t, l, c)
        draw_batch(context, camera, atlas)
        finish()

    def clear():
        fb.bind()
        GL.glClearColor(0, 0, 0, 0)
        GL.glClear(GL.GL_COLOR_BUFFER_BIT)

    def pixels():
        fb.bind()
        data = GL.glReadPixels(0, 0, WIDTH, HEIGHT, GL.GL_RGBA, GL.GL_UNSIGNED_BYTE)
        return np.frombuffer(bytes(data), np.uint8)

    def close():
        context.end_frame()
        fb.unbind()

    return frame, clear, pixels, close


def moderngl_side(mgl, columns):
    """The same frame in moderngl: the vertex array built with numpy from
    per-sprite tuples (a) or from the columns (b)."""
    from PIL import Image

    from vesk import resource

    def shader(name):
        with open(resource.get_shader_path(name)) as f:
            return f.read()

    program = mgl.program(vertex_shader=shader("sprites\\sprite_vs.glsl"),
                          geometry_shader=shader("sprites\\sprite_gs.glsl"),
                          fragment_shader=shader("sprites\\sprite_fs.glsl"))
    program["u_screen"].value = (0.0, 0.0, float(WIDTH), float(HEIGHT))
    program["u_texture"].value = 0
    image = Image.open(resource.get_path("textures\\ui\\ui.png")).convert("RGBA")
    atlas = mgl.texture_array((512, 512, 1), 4, image.tobytes())
    atlas.filter = (mgl.NEAREST, mgl.NEAREST)
    atlas.use(0)
    rect, texture, layer, colour = columns
    n = len(rect)
    vbo = mgl.buffer(reserve=n * RECORD.itemsize, dynamic=True)
    vao = mgl.vertex_array(program, [(vbo, "4f 4f 1f 4f1", "a_rect", "a_texture", "a_layer", "a_color")])
    fbo = mgl.simple_framebuffer((WIDTH, HEIGHT))
    fbo.use()
    mgl.enable(mgl.BLEND)
    mgl.blend_func = mgl.SRC_ALPHA, mgl.ONE_MINUS_SRC_ALPHA, mgl.ONE, mgl.ONE_MINUS_SRC_ALPHA
    mgl.disable(mgl.DEPTH_TEST | mgl.CULL_FACE)
    # (a) what a UI hands over one sprite at a time; (b) ready columns.
    tuples = [tuple(map(float, (*r, *t, l, *c))) for r, t, l, c in zip(rect, texture, layer, colour)]

    def draw(records):
        vbo.orphan(records.nbytes)
        vbo.write(records)
        vao.render(mgl.POINTS, vertices=len(records))
        mgl.finish()

    def from_tuples():
        values = np.array(tuples, np.float32)[::-1]  # drawn last to first, as the batch does
        records = np.empty(len(values), RECORD)
        records["rect"] = values[:, 0:4]
        records["texture"] = values[:, 4:8]
        records["layer"] = values[:, 8]
        records["color"] = np.clip(values[:, 9:13] * 255 + 0.5, 0, 255)
        draw(records)

    def from_columns():
        records = np.empty(n, RECORD)
        records["rect"] = rect[::-1]
        records["texture"] = texture[::-1]
        records["layer"] = layer[::-1]
        records["color"] = np.clip(colour[::-1] * 255 + 0.5, 0, 255)
        draw(records)

    def pixels():
        return np.frombuffer(fbo.read(components=4), np.uint8)

    fbo.clear(0, 0, 0, 0)

    # The layouts agree: the draws below are the same on both sides.
    return from_tuples, from_columns, pixels


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--repeat", type=int, default=21)
    ap.add_argument("--number", type=int, default=10_000, help="sprites per frame")
    args = ap.parse_args()

    from vesk.opengl import headless_gl

    headless_gl.create_test_gl_context()
    try:
        columns = sprites(args.number)
        ours = EglContext()
        frame, clear, our_pixels, close = vesk_side(columns)
        with moderngl_beside(ours) as (ours, mgl, theirs):
            from_tuples, from_columns, their_pixels = moderngl_side(mgl, columns)
            ours.make_current()
            clear()
            frame()
            theirs.make_current()
            from_tuples()
            # Both drew the same picture (first frame into cleared targets).
            same = np.array_equal(their_pixels(), (ours.make_current(), our_pixels())[1])
            assert same, "the two sides drew different pictures"
            ours.make_current()
            times = interleaved({
                "vesk": (frame, ours.make_current),
                "numpy tuples": (from_tuples, theirs.make_current),
                "numpy columns": (from_columns, theirs.make_current),
            }, args.repeat, {"cpu": time.thread_time, "wall": time.perf_counter}, alternate=True)
            cpu, wall = times["cpu"], times["wall"]
            ours.make_current()
            close()
    finally:
        headless_gl.close_test_gl_context()

    print(f"{args.number:,} sprites, add + draw, 1920x1080 (same picture on both sides)")
    print(f"{'':28} {'CPU median ms':>14} {'range ms':>17} {'wall median ms':>15}")
    rows = (("SpriteBatch add + draw_batch", "vesk"), ("numpy (tuples) + moderngl", "numpy tuples"),
            ("numpy (columns) + moderngl", "numpy columns"))
    for label, name in rows:
        c, w = cpu[name], wall[name]
        print("{:28} {:14.2f} {:8.2f} .. {:6.2f}".format(label, *summary(c, 1e3)) +
              f" {statistics.median(w) * 1e3:15.2f}")
    for name, target in (("numpy tuples", True), ("numpy columns", False)):
        ratio = statistics.median(cpu["vesk"]) / statistics.median(cpu[name])
        paired = paired_ratios(cpu["vesk"], cpu[name])
        wall_ratio = statistics.median(wall["vesk"]) / statistics.median(wall[name])
        verdict = (" (target <= 1.0x) " + ("ok" if ratio <= 1.0 else "MISSED")) if target else " (for reference)"
        print(f"vs {name}: CPU ratio of medians {ratio:.3f}x{verdict}; run-by-run median "
              f"{statistics.median(paired):.3f}x, range {paired[0]:.3f}x .. {paired[-1]:.3f}x; "
              f"wall {wall_ratio:.3f}x")


if __name__ == "__main__":
    main()
