"""Texture loading against a baseline run in the same process.

Texture2D.from_file of a 4096x2048 RGB PNG (noise over a gradient, written
once with zlib's default compression) against Pillow's decode plus the same
upload through moderngl 5.x's ctx.texture on its own standalone EGL context
(the contexts are switched with eglMakeCurrent outside the timed loops).
Target: at most 1.0x. Each timing ends with glFinish, and releases what it
made, so both sides pay for the whole load. The same with mip levels
(LINEAR_MIPMAP_CLAMP against ctx.texture + build_mipmaps) and the baseline's
two phases are printed for reference.

Times are wall-clock (the load reads a file); repeats are interleaved and
alternate which side runs first. Needs the hidden GL context (EGL), Pillow,
numpy and moderngl.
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

from baseline import interleaved, moderngl_beside, summary  # noqa: E402

WIDTH, HEIGHT = 4096, 2048
CLOCK = time.perf_counter


def write_image(path):
    """Noise over a gradient, RGB, saved by Pillow with zlib's default level."""
    import numpy as np
    from PIL import Image

    rng = np.random.default_rng(2024)
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    gradient = np.stack([x * 255 // WIDTH, y * 255 // HEIGHT, (x + y) * 255 // (WIDTH + HEIGHT)], axis=-1)
    noise = rng.integers(-24, 25, (HEIGHT, WIDTH, 3))
    pixels = np.clip(gradient + noise, 0, 255).astype(np.uint8)
    Image.fromarray(pixels, "RGB").save(path, compress_level=6)
    return pixels


def bench(args):
    import numpy as np
    from OpenGL import GL
    from PIL import Image

    from vesk.opengl.buffers.texture import Texture2D, TextureParameters2D

    with moderngl_beside() as (ours, mgl, theirs):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "noise_4096x2048.png")
            pixels = write_image(path)
            size = os.path.getsize(path)

            def vesk_load(parameters):
                def load():
                    t = Texture2D.from_file(path, parameters)
                    GL.glFinish()
                    del t
                return load

            def pillow_decode():
                with Image.open(path) as im:
                    return im.tobytes()

            def moderngl_load(mipmaps):
                def load():
                    data = pillow_decode()
                    t = mgl.texture((WIDTH, HEIGHT), 3, data)
                    if mipmaps:
                        t.build_mipmaps()
                    mgl.finish()
                    t.release()
                return load

            data = pillow_decode()

            def moderngl_upload():
                t = mgl.texture((WIDTH, HEIGHT), 3, data)
                mgl.finish()
                t.release()

            # Same pixels on both sides.
            ours.make_current()
            assert Texture2D.from_file(path, TextureParameters2D.NEAREST_CLAMP).read() == pixels.tobytes()
            theirs.make_current()
            assert pillow_decode() == pixels.tobytes()
            t = mgl.texture((WIDTH, HEIGHT), 3, pillow_decode())
            assert t.read() == pixels.tobytes()
            t.release()

            for _ in range(2):  # warm-up: file pages, allocator, driver
                ours.make_current()
                vesk_load(TextureParameters2D.NEAREST_CLAMP)()
                theirs.make_current()
                moderngl_load(False)()

            loops = {
                "vesk": (vesk_load(TextureParameters2D.NEAREST_CLAMP), ours.make_current),
                "moderngl": (moderngl_load(False), theirs.make_current),
                "vesk mipmaps": (vesk_load(TextureParameters2D.LINEAR_MIPMAP_CLAMP), ours.make_current),
                "moderngl mipmaps": (moderngl_load(True), theirs.make_current),
                "pillow decode": (pillow_decode, theirs.make_current),
                "moderngl upload": (moderngl_upload, theirs.make_current),
            }
            return size, interleaved(loops, args.repeat, CLOCK, alternate=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--repeat", type=int, default=11)
    args = ap.parse_args()

    from vesk.opengl import headless_gl

    headless_gl.create_test_gl_context()
    try:
        size, t = bench(args)
    finally:
        headless_gl.close_test_gl_context()
    med = {name: statistics.median(v) for name, v in t.items()}
    print(f"Texture2D.from_file, {WIDTH}x{HEIGHT} RGB PNG ({size / 1e6:.1f} MB), {args.repeat} interleaved repeats")
    print(f"{'operation':34} {'median ms':>10} {'range ms':>17}")
    for name, values in t.items():
        print("{:34} {:10.1f} {:8.1f}-{:<8.1f}".format(name, *summary(values, 1e3)))
    print(f"{'comparison':34} {'ratio':>10} {'target':>8}")
    for label, a, b, target in (
        ("from_file vs Pillow + ctx.texture", "vesk", "moderngl", 1.0),
        ("with mip levels", "vesk mipmaps", "moderngl mipmaps", None),
    ):
        ratio = med[a] / med[b]
        verdict = f"{'<= %.1fx' % target:>8} {'ok' if ratio <= target else 'MISSED'}" if target else ""
        print(f"{label:34} {ratio:9.3f}x {verdict}")


if __name__ == "__main__":
    main()
