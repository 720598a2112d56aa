"""One ScatteringGlobe frame against one ScreenCover frame, 1280x720, same run.

A frame is what a host does per picture: Context.set_scene_state (bind the
frame buffer, write the camera block, clear colour and depth) and one draw,
then glFinish inside the timed region, so the rasteriser's work counts.
llvmpipe renders in worker threads: the times are wall-clock, and the
process's CPU time (every thread) is printed beside them, which other load
on a shared machine disturbs less. The globe is
drawn from three places: 20,000 km above the sub-solar point (the disc
covers about a third of the picture), 400 km up looking at the horizon (the
outer program over the whole picture) and 2 km above the ground looking at
the horizon (the inner program, sky and ground over the whole picture). The
baseline is the ScreenCover drawing a 1280x720 texture over the same
frame buffer: one texture fetch per pixel. The frames are interleaved over
--repeat runs; medians, ranges and the median of the run-by-run ratios are
printed. Target: at most 8x the screen cover's frame.

Needs the hidden GL context (EGL) and the earth imagery (xplanet-images).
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

from baseline import interleaved, summary  # noqa: E402

W, H = 1280, 720
CLOCKS = {"wall": time.perf_counter, "cpu": time.process_time}  # the rasteriser's threads do the work
A_EARTH, F_EARTH = 6378.137, 1 / 298.257223563


def ecef(lat, lon, height=0.0):
    """WGS 84 earth-centred position (km) of geodetic degrees and km."""
    lat, lon = math.radians(lat), math.radians(lon)
    e2 = F_EARTH * (2 - F_EARTH)
    n = A_EARTH / math.sqrt(1 - e2 * math.sin(lat) ** 2)
    return ((n + height) * math.cos(lat) * math.cos(lon), (n + height) * math.cos(lat) * math.sin(lon),
            (n * (1 - e2) + height) * math.sin(lat))


def cameras():
    """The three globe views (name -> Camera)."""
    from linvec.rectanglei import Rectanglei
    from linvec.vector3 import Vector3
    from vesk.scene.camera import Camera

    def camera(eye, target, up):
        c = Camera(Rectanglei(0, 0, W, H))
        c.eye, c.target, c.up = Vector3(*eye), Vector3(*target), Vector3(*up)
        c.vertical_fov, c.near, c.far = math.radians(45.0), 0.5, 100000.0
        return c

    def up(lat, lon):
        p = ecef(lat, lon)
        r = math.sqrt(sum(v * v for v in p))
        return tuple(v / r for v in p)

    return {
        "orbit, 20,000 km": camera(ecef(0.0, 135.0, 20000.0), (0.0, 0.0, 0.0), (0.0, 0.0, 1.0)),
        "horizon from 400 km": camera(ecef(-10.0, 140.0, 400.0), ecef(-10.0, 155.0), up(-10.0, 140.0)),
        "horizon from 2 km": camera(ecef(0.0, 135.0, 2.0), ecef(0.0, 137.0), up(0.0, 135.0)),
    }


def setup():
    """The frame buffer, scene state, context, globe, screen cover and its texture."""
    from OpenGL import GL

    from linvec.rectanglei import Rectanglei
    from linvec.vector4f import Vector4f
    from vesk.opengl.buffers.frame_buffer import FrameBuffer
    from vesk.opengl.buffers.texture import Texture2D, TextureParameters2D
    from vesk.opengl.context import Context
    from vesk.opengl.scene_state import SceneState
    from vesk.scene.display.screen_cover import ScreenCover
    from vesk.scene.renderable.scattering_globe import ScatteringGlobe

    fb = FrameBuffer(W, H)
    fb.initialize()
    fb.add_color_attachment("color", TextureParameters2D.NEAREST_CLAMP, GL.GL_RGBA8, GL.GL_RGBA,
                            GL.GL_UNSIGNED_BYTE)
    scene = SceneState()
    scene.frame_buffer = fb
    scene.set_viewport(Rectanglei(0, 0, W, H))
    scene.clear_state.color = Vector4f(0.0, 0.0, 0.0, 1.0)
    picture = Texture2D(W, H, GL.GL_RGBA8, GL.GL_RGBA, GL.GL_UNSIGNED_BYTE, TextureParameters2D.NEAREST_CLAMP)
    return fb, scene, Context(), ScatteringGlobe(), ScreenCover(), picture


def frames(args):
    from OpenGL import GL

    fb, scene, context, globe, cover, picture = setup()
    views = cameras()

    def globe_frame(camera):
        def frame():
            scene.camera = camera
            context.set_scene_state(scene)
            globe.draw(context, camera)
            GL.glFinish()
        return frame

    def cover_frame():
        scene.camera = None
        context.set_scene_state(scene)
        cover.draw(picture, context, None)
        GL.glFinish()

    loops = {"screen cover": cover_frame}
    loops.update({name: globe_frame(c) for name, c in views.items()})
    try:
        for fn in loops.values():  # warm-up: programs linked, textures resident
            fn()
        return interleaved({name: (fn, None) for name, fn in loops.items()}, args.repeat, CLOCKS)
    finally:
        context.end_frame()
        fb.unbind()


def report(times):
    for clock, by_frame in times.items():
        base = by_frame["screen cover"]
        print(f"\n{'1280x720 frame, ' + clock:24} {'median ms':>10} {'range ms':>17} {'ratio':>7} {'run-by-run':>11}")
        for name, ts in by_frame.items():
            ratio = statistics.median(ts) / statistics.median(base)
            paired = statistics.median(t / b for t, b in zip(ts, base))
            print("{:24} {:10.2f} {:8.2f}-{:8.2f}".format(name, *summary(ts, 1e3)) +
                  f" {ratio:6.2f}x {paired:10.2f}x")
    wall = times["wall"]
    base = statistics.median(wall["screen cover"])
    orbit = statistics.median(wall["orbit, 20,000 km"]) / base
    worst = max(statistics.median(ts) for name, ts in wall.items() if name != "screen cover") / base
    print(f"\nglobe frame from orbit / screen cover frame: {orbit:.2f}x; slowest view: {worst:.2f}x "
          "(target <= 8x)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=21)
    args = parser.parse_args()
    from vesk.opengl import headless_gl

    headless_gl.create_test_gl_context()
    try:
        from OpenGL import GL

        print(GL.glGetString(GL.GL_RENDERER).decode())
        report(frames(args))
    finally:
        headless_gl.close_test_gl_context()


if __name__ == "__main__":
    main()
