"""`python -m vesk [command]`: the package's command line.

Commands:
  check  (the default) check the installation on this machine: create the
         hidden GL context, print the driver, import every module of linvec
         and vesk. Exits 0 when all of it works, 1 with the reasons when not.
  demo   render the demo scene: headless to a PNG (--out), or live in a
         GLFW window (--window).

`python -m vesk --help` and `python -m vesk <command> --help` describe them.
"""
from __future__ import annotations

import argparse
import ctypes
import ctypes.util
import importlib
import pkgutil
import sys
from typing import Callable, NamedTuple, Sequence

import vesk

GL_VERSION = 0x1F02
GL_RENDERER = 0x1F01
NEEDED_GL_MAJOR = 4

# Walked modules that are not part of the installation: test-only modules,
# the shared frame library (a plain shared object beside the modules) and
# this command line.
SKIPPED_PREFIXES = ("vesk._testing", "vesk.libvesk_core", "vesk.__main__")


# ------------------------------------------------------------------ check


class GlStatus(NamedTuple):
    description: str  # the driver line, or why there is none
    ok: bool


def gl_status() -> GlStatus:
    """Version and renderer of the context current on this thread, read
    through libGL. glGetString returns null when no context is current, which
    is how a failed creation shows: create_test_gl_context never raises."""
    name = ctypes.util.find_library("GL") or "libGL.so.1"
    try:
        lib = ctypes.CDLL(name)
    except OSError as e:
        return GlStatus(f"the OpenGL library could not be loaded: {e}", False)
    lib.glGetString.restype = ctypes.c_char_p
    lib.glGetString.argtypes = [ctypes.c_uint]
    version, renderer = lib.glGetString(GL_VERSION), lib.glGetString(GL_RENDERER)
    if not version:
        return GlStatus(
            "no OpenGL context could be created: EGL found no usable display or driver "
            "(Mesa's EGL and DRI drivers are the packages libegl-mesa0 and libgl1-mesa-dri)",
            False,
        )
    text = f"OpenGL {version.decode(errors='replace')} on {(renderer or b'?').decode(errors='replace')}"
    major = version.split(b".", 1)[0]
    if not major.isdigit() or int(major) < NEEDED_GL_MAJOR:
        return GlStatus(f"{text}: the package needs OpenGL {NEEDED_GL_MAJOR}.x", False)
    return GlStatus(text, True)


def package_modules() -> list[str]:
    """Dotted names of every module of linvec and vesk the installation holds."""
    import linvec

    names = [info.name for info in pkgutil.walk_packages(linvec.__path__, "linvec.")]
    names += [info.name for info in pkgutil.walk_packages(vesk.__path__, "vesk.")]
    return [n for n in names if not n.startswith(SKIPPED_PREFIXES)]


def run_check(args: argparse.Namespace) -> int:
    from vesk.opengl import headless_gl

    problems = []
    headless_gl.create_test_gl_context()
    try:
        status = gl_status()
        print(status.description)
        if not status.ok:
            problems.append(status.description)
        for name in package_modules():
            try:
                importlib.import_module(name)
            except Exception as e:  # noqa: BLE001 - every failure is reported, none stops the walk
                print(f"FAILED  {name}: {type(e).__name__}: {e}")
                problems.append(f"{name} does not import ({type(e).__name__}: {e})")
            else:
                if args.verbose:
                    print(f"ok      {name}")
    finally:
        headless_gl.close_test_gl_context()
    if problems:
        print(f"vesk {vesk.__version__}: the installation check failed:", file=sys.stderr)
        for p in problems:
            print(f"  {p}", file=sys.stderr)
        return 1
    print(f"vesk {vesk.__version__}: installation ok")
    return 0


def add_check(commands: argparse._SubParsersAction) -> None:
    p = commands.add_parser(
        "check",
        help="check the installation (the default command)",
        description="Create the hidden OpenGL context, print the driver and import every "
        "module of linvec and vesk. Exits 1, with the reasons on standard error, when no "
        "OpenGL 4.x context can be created or a module does not import.",
    )
    p.add_argument("-q", "--quiet", dest="verbose", action="store_false",
                   help="print only the driver line and the failures")
    p.set_defaults(run=run_check, verbose=True, parser=p)


# ------------------------------------------------------------------ demo

DEFAULT_DEMO_SIZE = (1280, 720)
MAX_DEMO_SIDE = 8192


def demo_size(text: str) -> tuple[int, int]:
    """WxH, two whole numbers of pixels from 1 to MAX_DEMO_SIDE."""
    parts = text.lower().split("x")
    if len(parts) != 2 or not all(p.strip().isdigit() for p in parts):
        raise argparse.ArgumentTypeError(f"expected WIDTHxHEIGHT, e.g. 1280x720, got {text!r}")
    w, h = (int(p) for p in parts)
    if not (1 <= w <= MAX_DEMO_SIDE and 1 <= h <= MAX_DEMO_SIDE):
        raise argparse.ArgumentTypeError(f"width and height must be 1..{MAX_DEMO_SIDE}, got {text!r}")
    return w, h


def demo_point(text: str) -> tuple[int, int]:
    """X,Y, a pixel of the picture (origin at the top left)."""
    parts = text.split(",")
    try:
        x, y = (int(p) for p in parts)
    except ValueError:
        raise argparse.ArgumentTypeError(f"expected X,Y in pixels, e.g. 640,360, got {text!r}") from None
    return x, y


def positive_count(text: str) -> int:
    try:
        n = int(text)
    except ValueError:
        n = 0
    if n < 1:
        raise argparse.ArgumentTypeError(f"expected a whole number of frames from 1, got {text!r}")
    return n


def run_demo(args: argparse.Namespace) -> int:
    width, height = args.size
    if args.window:
        from vesk.demo import live

        return live.run(width, height, args.frames)
    from vesk.demo import headless

    return headless.render(width, height, args.out, args.pick, args.frames or 3)


def add_demo(commands: argparse._SubParsersAction) -> None:
    p = commands.add_parser(
        "demo",
        help="render the demo scene to a PNG, or live in a window",
        description="The earth from orbit, looking north over western Europe, with translucent sensor volumes "
        "(two radar sectors, a ground station's dome, two camera frustums) and two UI windows. "
        "Without --window it renders headless, without a display, writes the picture as a PNG "
        "and prints, per object, its id and the id read back under its centre pixel. With "
        "--window it opens a GLFW window (pip install 'vesk[demo]'): drag to orbit, wheel to "
        "zoom, click to pick.",
    )
    p.add_argument("--out", default="scene.png", metavar="PNG",
                   help="headless: the picture to write (default: scene.png)")
    p.add_argument("--size", type=demo_size, default=DEFAULT_DEMO_SIZE, metavar="WxH",
                   help="picture or window size in pixels (default: 1280x720)")
    p.add_argument("--pick", type=demo_point, action="append", default=[], metavar="X,Y",
                   help="headless: print the id under this pixel (origin top left); the last "
                   "one is the pointer the pick window shows. May be given more than once.")
    p.add_argument("--window", action="store_true", help="show the scene live in a window")
    p.add_argument("--frames", type=positive_count, default=None, metavar="N",
                   help="frames to render: headless, timed (default 3); in a window, close "
                   "after N frames (default: run until closed)")
    p.set_defaults(run=run_demo, parser=p)


# ------------------------------------------------------------------ dispatch

# One entry per command: each adds its parser, with `run` (returns the exit
# status), `parser` and, to take arguments it does not declare, `takes_extra`
# as defaults.
COMMANDS: Sequence[Callable[[argparse._SubParsersAction], None]] = (add_check, add_demo)
DEFAULT_COMMAND = "check"


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python -m vesk",
        description="The vesk package's command line. Without a command it runs `check`.",
    )
    parser.add_argument("--version", action="version", version=f"vesk {vesk.__version__}")
    commands = parser.add_subparsers(title="commands", dest="command", metavar="command")
    for add in COMMANDS:
        add(commands)
    return parser


def main(argv: Sequence[str] | None = None) -> int:
    parser = build_parser()
    argv = list(sys.argv[1:] if argv is None else argv)
    if not argv or argv[0].startswith("-") and argv[0] not in ("-h", "--help", "--version"):
        argv.insert(0, DEFAULT_COMMAND)
    args, extra = parser.parse_known_args(argv)
    if extra and not getattr(args, "takes_extra", False):
        args.parser.error("unrecognized arguments: " + " ".join(extra))
    return args.run(args)


if __name__ == "__main__":
    sys.exit(main())
