"""Creating, using and releasing textures leaves GL names and memory flat,
on the failing paths too."""

from glhelpers import run_fresh
from glhelpers import skip_under_sanitizer


@skip_under_sanitizer
def test_100k_textures_leave_names_and_memory_flat(tmp_path):
    good = tmp_path / "good.png"
    bad = tmp_path / "bad.png"
    jpeg = tmp_path / "good.jpg"
    from PIL import Image

    Image.new("RGBA", (3, 2), (1, 2, 3, 4)).save(good)
    Image.new("RGB", (3, 2), (100, 150, 200)).save(jpeg)
    bad.write_bytes(good.read_bytes()[:-20])
    out = run_fresh(f"""
        import psutil
        from OpenGL import GL
        from vesk.opengl import headless_gl
        from vesk.opengl.buffers.texture import Texture2D, TextureArray2D, TextureParameters2D

        headless_gl.create_test_gl_context()
        proc = psutil.Process()
        nearest, mipmap = TextureParameters2D.NEAREST_CLAMP, TextureParameters2D.LINEAR_MIPMAP_CLAMP
        good, bad, jpeg = {str(good)!r}, {str(bad)!r}, {str(jpeg)!r}

        def live_names():
            # Names are handed out from 1 up: a leak shows in this range.
            return sum(1 for n in range(1, 2049) if GL.glIsTexture(n))

        def cycle(count):
            for i in range(count):
                empty = Texture2D(4, 4, GL.GL_RGBA8, GL.GL_RGBA, GL.GL_UNSIGNED_BYTE, mipmap)
                empty.resize(2 + i % 3, 3)
                loaded = Texture2D.from_file(good if i % 2 else jpeg, mipmap)
                assert len(loaded.read()) == 3 * 2 * (4 if i % 2 else 3)
                array = TextureArray2D(3, 2, 2, nearest)
                array.load_layer(i % 2, good)
                for load in (lambda: Texture2D.from_file(bad, nearest), lambda: array.load_layer(0, bad)):
                    try:
                        load()
                    except ValueError:
                        pass
                    else:
                        raise AssertionError("a truncated file loaded")
                del empty, loaded, array

        cycle(5000)  # warm up allocator pools and driver caches
        names0, rss0 = live_names(), proc.memory_info().rss
        cycle(100000)
        names1, rss1 = live_names(), proc.memory_info().rss
        print(names0, names1, rss1 - rss0)
    """)
    names0, names1, grown = map(int, out.split())
    assert (names0, names1) == (0, 0)
    assert grown < 4 * 1024 * 1024
