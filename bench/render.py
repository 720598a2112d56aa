"""The render layer against moderngl 5.x in the same process (each part on
its own standalone EGL context, switched with eglMakeCurrent outside the
timed loops). Runs the three parts, each in a fresh interpreter:

  render_tex.py  Texture2D.from_file of a 4096x2048 RGB PNG against Pillow's
                 decode plus moderngl's ctx.texture          (target <= 1.0x)
  render_ctx.py  10,000 Context.draw calls of a 36-index mesh against
                 10,000 vao.render(), thread CPU time         (target <= 1.0x)
  render_fb.py   a 1920x1080 R32F attachment read into the PixelBuffer plus
                 one fetch, against fbo.read(attachment=1, components=1,
                 dtype='f4')                                  (target <= 1.0x)
                 and a repeated fetch of one pixel            (target <= 200 ns)

Arguments after the script name are passed to every part (see each part's
--help).
"""
import os
import subprocess
import sys

PARTS = ("render_tex.py", "render_ctx.py", "render_fb.py")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    failed = 0
    for part in PARTS:
        print(f"== {part}", flush=True)
        failed |= subprocess.call([sys.executable, os.path.join(here, part), *sys.argv[1:]])
    return failed


if __name__ == "__main__":
    sys.exit(main())
