"""Pick read-back: PixelBuffer against moderngl 5.x in the same process.

1. A 1920x1080 R32F id attachment (colour attachment 1 of a frame buffer
   laid out as a pick target: RGBA8 colour, R32F id, 24-bit depth) read back
   and one pixel fetched:
     vesk      fb.bind(); pb.read_attachment(1, W, H); fb.unbind(); pb.get_float(x, y)
     moderngl  fbo.read(attachment=1, components=1, dtype='f4') and the same
               pixel unpacked from the bytes
   moderngl runs on its own standalone EGL context with the same frame buffer
   layout; the contexts are switched with eglMakeCurrent outside the timed
   loops. Wall-clock time (the driver may work on threads of its own).
   Also the CPU time of the whole process. Target: at most 1.0x
   moderngl's time.
   For reference, the same with a 1x1 read: the cost of a read besides
   copying the pixels.
2. Fetching one pixel again after that read (the mapping is kept):
   pb.get_float(x, y) from Python. Target: at most 200 ns. For reference,
   the same pixel unpacked from moderngl's bytes.

Every measurement is repeated --repeat times, interleaved with its
baseline (the order reversed every other repeat); medians and ranges are
printed. Needs the hidden GL context (EGL)
and moderngl.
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
# Wall time, and the CPU time of the whole process (the driver's threads
# included, other processes on the machine not).
CLOCKS = {"wall": time.perf_counter, "process CPU": time.process_time}

GL_NEAREST, GL_LINEAR, GL_CLAMP_TO_EDGE = 0x2600, 0x2601, 0x812F
GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE = 0x8058, 0x1908, 0x1401
GL_R32F, GL_RED, GL_FLOAT = 0x822E, 0x1903, 0x1406


def make_ours():
    from OpenGL import GL

    from vesk.opengl.buffers.frame_buffer import FrameBuffer
    from vesk.opengl.buffers.pixel_buffer import PixelBuffer
    from vesk.opengl.buffers.texture import TextureParameter2D

    fb = FrameBuffer(W, H)
    fb.initialize()
    fb.add_color_attachment("color", TextureParameter2D(GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE,
                                                        GL_CLAMP_TO_EDGE),
                            GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE)
    fb.add_color_attachment("id", TextureParameter2D(GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE,
                                                     GL_CLAMP_TO_EDGE),
                            GL_R32F, GL_RED, GL_FLOAT)
    pb = PixelBuffer(W, H)
    fb.bind()
    GL.glClearBufferfv(GL.GL_COLOR, 1, [ID, 0.0, 0.0, 0.0])
    fb.unbind()
    return fb, pb


def make_theirs(mgl):
    fbo = mgl.framebuffer(
        color_attachments=[mgl.texture((W, H), 4), mgl.texture((W, H), 1, dtype="f4")],
        depth_attachment=mgl.depth_texture((W, H)))
    # moderngl clears every draw buffer alike: attachment 1 holds the id.
    fbo.use()
    fbo.clear(ID, 0.0, 0.0, 0.0)
    mgl.fbo.use()  # the standalone context's own frame buffer
    return fbo


def bench(args):
    with moderngl_beside() as (ours, mgl, theirs):
        fbo = make_theirs(mgl)
        ours.make_current()
        fb, pb = make_ours()
        offset = (Y * W + X) * 4
        unpack = struct.Struct("f").unpack_from

        def vesk_read():
            fb.bind()
            pb.read_attachment(1, W, H)
            fb.unbind()
            return pb.get_float(X, Y)

        def moderngl_read():
            return unpack(fbo.read(attachment=1, components=1, dtype="f4"), offset)[0]

        # Each reads what the other reads, checked in its own context.
        assert vesk_read() == ID
        theirs.make_current()
        assert moderngl_read() == ID
        data = fbo.read(attachment=1, components=1, dtype="f4")
        ours.make_current()

        loops = {
            "vesk": (vesk_read, ours.make_current),
            "moderngl": (moderngl_read, theirs.make_current),
        }
        read = {clock_name: interleaved_calls(loops, args.reads, args.repeat, clock)
                for clock_name, clock in CLOCKS.items()}

        # The same with a 1x1 read: what each costs besides copying pixels.
        def vesk_read_one():
            fb.bind()
            pb.read_attachment(1, 1, 1)
            fb.unbind()
            return pb.get_float(0, 0)

        def moderngl_read_one():
            return unpack(fbo.read(viewport=(0, 0, 1, 1), attachment=1, components=1,
                                   dtype="f4"), 0)[0]

        overhead = interleaved_calls({
            "vesk": (vesk_read_one, ours.make_current),
            "moderngl": (moderngl_read_one, theirs.make_current),
        }, args.fetches // 100, args.repeat, time.perf_counter)

        ours.make_current()
        vesk_read()  # mapped by the fetch: later fetches are loads
        get = pb.get_float

        def vesk_fetch():
            get(X, Y)

        def bytes_fetch():
            unpack(data, offset)

        fetch = interleaved_calls({
            "vesk": (vesk_fetch, ours.make_current),
            "bytes": (bytes_fetch, None),
        }, args.fetches, args.repeat, time.perf_counter)
        ours.make_current()
        del fb, pb
        return read, overhead, fetch


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--repeat", type=int, default=41)
    ap.add_argument("--reads", type=int, default=50, help="read-backs per timing")
    ap.add_argument("--fetches", type=int, default=200_000, help="fetches per timing")
    args = ap.parse_args()

    from vesk.opengl import headless_gl

    headless_gl.create_test_gl_context()
    try:
        read, overhead, fetch = bench(args)
    finally:
        headless_gl.close_test_gl_context()

    print(f"{'operation':40} {'vesk':>20} {'baseline':>20} {'ratio':>7} {'target':>8}")
    print_target_rows(read, lambda clock_name: f"read {W}x{H} R32F + fetch, {clock_name} ms", 40)
    v, m = summary(overhead["vesk"], 1e6), summary(overhead["moderngl"], 1e6)
    print(f"{'(per-read cost besides the copy: 1x1, us)':40} {v[0]:8.2f} ({v[1]:.2f}-{v[2]:.2f})"
          f" {m[0]:8.2f} ({m[1]:.2f}-{m[2]:.2f}) {v[0] / m[0]:6.3f}x")
    f, b = summary(fetch["vesk"], 1e9), summary(fetch["bytes"], 1e9)
    print(f"{'repeated fetch get_float, wall ns':40} {f[0]:8.1f} ({f[1]:.1f}-{f[2]:.1f})"
          f" {b[0]:8.1f} ({b[1]:.1f}-{b[2]:.1f}) {f[0] / b[0]:6.3f}x {'<= 200ns':>8}"
          f" {'ok' if f[0] <= 200 else 'MISSED'}   (baseline: unpack_from of moderngl's bytes)")


if __name__ == "__main__":
    main()
