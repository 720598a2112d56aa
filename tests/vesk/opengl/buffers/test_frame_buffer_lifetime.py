"""Creating and releasing frame buffers and pixel buffers leaves GL names and
memory flat."""

from glhelpers import run_fresh
from glhelpers import skip_under_sanitizer


@skip_under_sanitizer
def test_100k_frame_and_pixel_buffers_leave_names_and_memory_flat():
    out = run_fresh("""
        import psutil
        from OpenGL import GL
        from vesk.opengl import headless_gl
        from vesk.opengl.buffers.frame_buffer import BackBuffer, FrameBuffer
        from vesk.opengl.buffers.pixel_buffer import PixelBuffer
        from vesk.opengl.buffers.texture import TextureParameter2D

        headless_gl.create_test_gl_context()
        proc = psutil.Process()
        nearest = TextureParameter2D(0x2600, 0x2600, 0x812F, 0x812F)

        def live_names():
            # Names are handed out from 1 up: a leak shows in this range.
            names = range(1, 4097)
            return (sum(1 for n in names if GL.glIsFramebuffer(n)),
                    sum(1 for n in names if GL.glIsTexture(n)),
                    sum(1 for n in names if GL.glIsBuffer(n)))

        def cycle(count):
            for i in range(count):
                fb = FrameBuffer(4, 4)
                fb.initialize()
                fb.add_color_attachment("color", nearest, 0x8058, 0x1908, 0x1401)
                fb.add_color_attachment("id", nearest, 0x822E, 0x1903, 0x1406)
                pb = PixelBuffer(4, 4)
                fb.bind()
                pb.read_attachment(1, 4, 4)
                fb.unbind()
                pb.get_float(i % 4, 0)  # mapped when released
                if i % 16 == 0:
                    fb.resize(5, 3)
                    pb.resize(5, 3)
                BackBuffer(4, 4).bind()
                del fb, pb

        cycle(5000)  # warm up allocator pools and driver caches
        names0, rss0 = live_names(), proc.memory_info().rss
        cycle(100000)
        names1, rss1 = live_names(), proc.memory_info().rss
        print(*names0, *names1, rss1 - rss0)
    """)
    *names, grown = map(int, out.split())
    assert names == [0] * 6
    assert grown < 4 * 1024 * 1024
