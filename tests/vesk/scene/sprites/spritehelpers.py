"""Helpers of the sprite and overlay tests: a frame buffer to draw into and
read back top row first, a Context that counts its draws, and images."""
import numpy as np

GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE = 0x8058, 0x1908, 0x1401
GL_POINTS = 0


class Target:
    """A FrameBuffer of width x height with a depth texture and one RGBA8
    colour attachment. read() gives its pixels as a (height, width, 4) uint8
    array, the top row first (the overlay's y grows downward)."""

    def __init__(self, width, height):
        from vesk.opengl.buffers.frame_buffer import FrameBuffer
        from vesk.opengl.buffers.texture import TextureParameters2D

        self.width, self.height = width, height
        self.frame_buffer = FrameBuffer(width, height)
        self.frame_buffer.initialize()
        self.frame_buffer.add_color_attachment("color", TextureParameters2D.NEAREST_CLAMP, GL_RGBA8, GL_RGBA,
                                               GL_UNSIGNED_BYTE)

    def read(self):
        data = self.frame_buffer.get_attachment("color").read()
        return np.frombuffer(data, np.uint8).reshape(self.height, self.width, 4)[::-1]

    def save(self, path):
        from PIL import Image

        Image.fromarray(np.ascontiguousarray(self.read())).save(path)


def counting_context(gl=None):
    """A Context whose draws are recorded as (mode, count, GL state during the
    draw); the batch's C-level draw reaches this override."""
    from vesk.opengl.context import Context

    class CountingContext(Context):
        def __init__(self):
            self.draws = []

        def draw(self, mode, count, draw_state):
            super().draw(mode, count, draw_state)
            state = None
            if gl is not None:
                state = {
                    "blend": bool(gl.glIsEnabled(gl.GL_BLEND)),
                    "blend factors": tuple(int(gl.glGetIntegerv(p)) for p in (
                        gl.GL_BLEND_SRC_RGB, gl.GL_BLEND_SRC_ALPHA, gl.GL_BLEND_DST_RGB, gl.GL_BLEND_DST_ALPHA)),
                    "depth test": bool(gl.glIsEnabled(gl.GL_DEPTH_TEST)),
                    "depth mask": bool(gl.glGetBooleanv(gl.GL_DEPTH_WRITEMASK)),
                    "cull": bool(gl.glIsEnabled(gl.GL_CULL_FACE)),
                }
            self.draws.append((mode, count, state))

    return CountingContext()


def write_png(path, pixels):
    """Save an (h, w, 4) uint8 array as a PNG; the path as a str."""
    from PIL import Image

    Image.fromarray(np.asarray(pixels, np.uint8)).save(path)
    return str(path)
