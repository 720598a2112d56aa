"""`python -m vesk demo --out scene.png`: the demo scene rendered on the
hidden GL context (no display) and written as a PNG.

Printed, one line each:
    vesk demo: <W>x<H> on <driver>
    object <id> pixel <x>,<y> read <id read back there> <name>
    pick <x>,<y> read <id or none>
    frame time <ms> ms (median of <n> frames)
    wrote <path>
Pixels are the picture's, origin at the top left. An object's pixel is its
centre projected through the camera ("-" when off the picture); the id read
there comes from the pick surface's id attachment (-1 where no object was
drawn)."""
from __future__ import annotations

import statistics
import sys
import time
from typing import Sequence

from .png import write_png


def format_id(value: float | None) -> str:
    if value is None:
        return "none"
    return f"{value:g}"


def render(width: int, height: int, out: str, picks: Sequence[tuple[int, int]], frames: int) -> int:
    from vesk.__main__ import gl_status
    from vesk.opengl import headless_gl

    headless_gl.create_test_gl_context()
    try:
        status = gl_status()
        if not status.ok:
            print(f"vesk demo: {status.description}", file=sys.stderr)
            return 1
        print(f"vesk demo: {width}x{height} on {status.description}")
        return _render(width, height, out, picks, frames)
    finally:
        headless_gl.close_test_gl_context()


def _render(width: int, height: int, out: str, picks: Sequence[tuple[int, int]], frames: int) -> int:
    from .scene import DemoScene

    scene = DemoScene(width, height)
    centres = [scene.pixel_of(o.centre) for o in scene.objects]
    # The pointer the pick window reports: the last --pick, else the centre
    # of the first object on the picture.
    pointer = picks[-1] if picks else next((c for c in centres if c is not None), None)
    if pointer is not None:
        scene.pick_at(*pointer)
    times = []
    rgba = b""
    for _ in range(max(1, frames)):
        start = time.perf_counter()
        try:
            scene.frame()
            rgba = scene.read_rgba()  # waits for the frame to finish
        finally:
            scene.release_target()
        times.append(time.perf_counter() - start)
    for o, c in zip(scene.objects, centres):
        if c is None:
            print(f"object {o.id:g} pixel - read - {o.name}")
        else:
            raw = scene.surface.get_pixel_id(c[0], height - 1 - c[1])
            print(f"object {o.id:g} pixel {c[0]},{c[1]} read {raw:g} {o.name}")
    for x, y in picks:
        print(f"pick {x},{y} read {format_id(scene.id_at(x, y))}")
    print(f"frame time {statistics.median(times) * 1000.0:.1f} ms (median of {len(times)} frames)")
    try:
        write_png(out, rgba, width, height)
    except OSError as e:
        print(f"vesk demo: the picture could not be written: {e}", file=sys.stderr)
        return 1
    print(f"wrote {out}")
    return 0
