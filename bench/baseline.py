"""What the benchmarks share: the hidden EGL context saved to switch back to,
a moderngl standalone context beside it, interleaved timing of a loop against
its baseline, and the median / range / run-by-run ratios of the times."""
import contextlib
import statistics
import timeit


class EglContext:
    """The EGL display, surfaces and context current when it was made, to
    make current again later (PyOpenGL's EGL binding)."""

    def __init__(self):
        from OpenGL import EGL

        self.egl = EGL
        self.display = EGL.eglGetCurrentDisplay()
        self.draw = EGL.eglGetCurrentSurface(EGL.EGL_DRAW)
        self.read = EGL.eglGetCurrentSurface(EGL.EGL_READ)
        self.context = EGL.eglGetCurrentContext()
        assert self.context, "no EGL context current"

    def make_current(self):
        if not self.egl.eglMakeCurrent(self.display, self.draw, self.read, self.context):
            raise RuntimeError("eglMakeCurrent failed")


@contextlib.contextmanager
def moderngl_beside(ours=None):
    """(ours, mgl, theirs): moderngl 5.x on a standalone EGL context of its
    own, current on entry, with `ours` (the context current before, saved
    unless given) and `theirs` to switch between them. On exit the
    standalone context is released and `ours` is current again."""
    import moderngl

    if ours is None:
        ours = EglContext()  # saved before moderngl makes its own current
    mgl = moderngl.create_standalone_context(backend="egl")
    theirs = EglContext()
    try:
        yield ours, mgl, theirs
    finally:
        theirs.make_current()
        mgl.release()
        ours.make_current()


def interleaved(loops, repeat, clock, alternate=False):
    """Seconds of each loop (name -> (function, setup)) over `repeat` runs,
    the loops taking turns in every run (with `alternate`, in the opposite
    order every other run); `setup`, unless None, runs untimed first.
    Returns name -> per-run times; with a dict of clocks (clock name ->
    function), clock name -> name -> per-run times, all read around the
    same call."""
    clocks = clock if isinstance(clock, dict) else {None: clock}
    times = {c: {name: [] for name in loops} for c in clocks}
    names = list(loops)
    for i in range(repeat):
        for name in (names[::-1] if alternate and i % 2 else names):
            fn, setup = loops[name]
            if setup:
                setup()
            start = {c: read() for c, read in clocks.items()}
            fn()
            for c, read in clocks.items():
                times[c][name].append(read() - start[c])
    return times if isinstance(clock, dict) else times[None]


def interleaved_calls(loops, number, repeat, clock, alternate=True, warm=True):
    """Seconds per call of each loop (name -> (function, setup)) timed over
    `number` calls, the loops one after the other in every repeat (with
    `alternate`, in the opposite order every other repeat, so neither always
    runs on the other's leftovers); `setup` runs untimed before its loop and,
    with `warm`, one untimed call fills the caches with what the loop uses.
    Returns name -> per-repeat times."""
    times = {name: [] for name in loops}
    items = list(loops.items())
    for k in range(repeat):
        for name, (fn, setup) in (items[::-1] if alternate and k % 2 else items):
            if setup:
                setup()
            if warm:
                fn()
            times[name].append(timeit.timeit(fn, timer=clock, number=number) / number)
    return times


def summary(times, scale=1.0):
    """(median, min, max) of `times`, each multiplied by `scale`."""
    return statistics.median(times) * scale, min(times) * scale, max(times) * scale


def paired_ratios(times, base):
    """The run-by-run ratios, each run against the baseline run beside it
    (drift of the machine's load between runs cancels), sorted."""
    return sorted(t / b for t, b in zip(times, base))


def print_target_rows(results, label, width, baseline="moderngl", target=1.0):
    """One row per clock of `results` (clock name -> {"vesk": times,
    baseline: times}, seconds per call): medians and ranges in ms, the ratio
    of the medians against `target`, and the range of the repeat-by-repeat
    ratios. `label(clock_name)` names the row, padded to `width`."""
    for clock_name, times in results.items():
        v, m = summary(times["vesk"], 1e3), summary(times[baseline], 1e3)
        ratios = [a / b for a, b in zip(times["vesk"], times[baseline])]
        ratio = v[0] / m[0]
        print(f"{label(clock_name):{width}} {v[0]:8.3f} ({v[1]:.3f}-{v[2]:.3f})"
              f" {m[0]:8.3f} ({m[1]:.3f}-{m[2]:.3f}) {ratio:6.3f}x {f'<= {target:.1f}x':>8}"
              f" {'ok' if ratio <= target else 'MISSED'}"
              f"   (per-repeat ratios {min(ratios):.3f}-{max(ratios):.3f})")
