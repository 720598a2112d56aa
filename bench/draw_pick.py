"""Pick read-back through PickSurface against moderngl 5.x in the same process.

A 1920x1080 PickSurface (RGBA8 colour, R32F id, depth) whose id attachment
holds an id, cleared through the frame protocol (begin(), the scene state's
clear with clear_state.id), then per timed call:
    vesk      surface.begin(); surface.end(); surface.get_pixel_id(x, y)
              (end() reads the id attachment into the pixel buffer and
              unbinds; begin() only binds, so that end() has its frame
              buffer bound)
    moderngl  fbo.read(attachment=1, components=1, dtype='f4') of a
              frame buffer of the same layout, and the same pixel unpacked
              from the bytes
moderngl runs on its own standalone EGL context; the contexts are switched
with eglMakeCurrent outside the timed loops. Wall-clock time, and the CPU
time of the whole process (the driver may work on threads of its own).
Target: at most 1.0x moderngl's time.
For reference, the same on a 1x1 surface and frame buffer: what a pick
costs besides copying the pixels.

Every measurement is repeated --repeat times, interleaved with its baseline
(the order reversed every other repeat); medians and ranges are printed,
with the range of the repeat-by-repeat ratios. Needs the hidden GL context
(EGL) and moderngl.
"""
import argparse
import os
import struct
import sys
import time

os.environ.setdefault("PYOPENGL_PLATFORM", "egl")
if os.environ.get("VESK_BUILD_DIR"):
    sys.path.insert(0, os.environ["VESK_BUILD_DIR"])
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from baseline import interleaved_calls, moderngl_beside, print_target_rows, summary  # noqa: E402

W, H = 1920, 1080
X, Y = 1234, 567
ID = 4242.0
CLOCKS = {"wall": time.perf_counter, "process CPU": time.process_time}


def make_ours(width=W, height=H):
    from linvec.rectanglei import Rectanglei
    from vesk.opengl.buffers.pick_surface import PickSurface
    from vesk.opengl.context import Context
    from vesk.opengl.scene_state import SceneState

    surface = PickSurface(width, height)
    context = Context()
    scene = SceneState()
    scene.frame_buffer = None  # the surface stays the target
    scene.set_viewport(Rectanglei(0, 0, width, height))
    scene.clear_state.id = ID
    surface.begin()
    context.set_scene_state(scene)  # clears: the id attachment holds ID
    surface.end()
    context.end_frame()
    return surface


def make_theirs(mgl, size=(W, H)):
    fbo = mgl.framebuffer(
        color_attachments=[mgl.texture(size, 4), mgl.texture(size, 1, dtype="f4")],
        depth_attachment=mgl.depth_texture(size))
    fbo.use()
    fbo.clear(ID, 0.0, 0.0, 0.0)  # every draw buffer alike: attachment 1 holds the id
    mgl.fbo.use()
    return fbo


def bench(args):
    with moderngl_beside() as (ours, mgl, theirs):
        fbo, fbo_one = make_theirs(mgl), make_theirs(mgl, (1, 1))
        ours.make_current()
        surface, surface_one = make_ours(), make_ours(1, 1)
        unpack = struct.Struct("f").unpack_from

        def pick_loops(s, f, x, y):
            begin, end, get_pixel_id = s.begin, s.end, s.get_pixel_id
            offset = (y * f.width + x) * 4

            def vesk_pick():
                begin()
                end()
                return get_pixel_id(x, y)

            def moderngl_pick():
                return unpack(f.read(attachment=1, components=1, dtype="f4"), offset)[0]

            ours.make_current()
            assert vesk_pick() == ID
            theirs.make_current()
            assert moderngl_pick() == ID
            ours.make_current()
            return {"vesk": (vesk_pick, ours.make_current),
                    "moderngl": (moderngl_pick, theirs.make_current)}

        loops = pick_loops(surface, fbo, X, Y)
        results = {name: interleaved_calls(loops, args.reads, args.repeat, clock)
                   for name, clock in CLOCKS.items()}
        overhead = interleaved_calls(pick_loops(surface_one, fbo_one, 0, 0), args.reads * 100,
                                     args.repeat, time.perf_counter)
        ours.make_current()
        del loops, surface, surface_one
        return results, overhead


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--repeat", type=int, default=41)
    ap.add_argument("--reads", type=int, default=50, help="picks per timing")
    args = ap.parse_args()

    from vesk.opengl import headless_gl

    headless_gl.create_test_gl_context()
    try:
        results, overhead = bench(args)
    finally:
        headless_gl.close_test_gl_context()

    print(f"{'operation':44} {'vesk':>20} {'moderngl':>20} {'ratio':>7} {'target':>8}")
    print_target_rows(results, lambda clock_name: f"end() + get_pixel_id {W}x{H}, {clock_name} ms", 44)
    v, m = summary(overhead["vesk"], 1e6), summary(overhead["moderngl"], 1e6)
    label = "(the same on 1x1: cost besides the copy, us)"
    print(f"{label:44} {v[0]:8.2f} ({v[1]:.2f}-{v[2]:.2f})"
          f" {m[0]:8.2f} ({m[1]:.2f}-{m[2]:.2f}) {v[0] / m[0]:6.3f}x")


if __name__ == "__main__":
    main()
