"""Creating and releasing contexts, scene states and render states leaves GL
names and memory flat."""
from glhelpers import run_fresh, skip_under_sanitizer


@skip_under_sanitizer
def test_100k_scene_states_and_contexts_leave_names_and_memory_flat():
    out = run_fresh("""
        import psutil
        from OpenGL import GL
        from linvec.rectanglei import Rectanglei
        from vesk.opengl import headless_gl
        from vesk.opengl.context import Context
        from vesk.opengl.render_state.draw_state import DrawState
        from vesk.opengl.render_state.render_state import RenderState
        from vesk.opengl.scene_state import SceneState
        from vesk.scene.camera import Camera

        headless_gl.create_test_gl_context()
        proc = psutil.Process()
        rect = Rectanglei(0, 0, 4, 4)

        def live_buffers():
            # Names are handed out from 1 up: a leak shows in this range.
            return sum(1 for n in range(1, 2049) if GL.glIsBuffer(n))

        def cycle(count):
            for i in range(count):
                context = Context()
                scene = SceneState()
                scene.camera = Camera(rect)
                scene.auto_clear = i % 2 == 0
                context.set_scene_state(scene)
                state = DrawState(RenderState(), None, None)
                context.end_frame()
                del context, scene, state

        cycle(5000)  # warm up allocator pools and driver caches
        names0, rss0 = live_buffers(), proc.memory_info().rss
        cycle(100000)
        names1, rss1 = live_buffers(), proc.memory_info().rss
        print(names0, names1, rss1 - rss0)
    """)
    names0, names1, grown = map(int, out.split())
    assert (names0, names1) == (0, 0)
    assert grown < 4 * 1024 * 1024
