"""`python -m vesk`: the installation check and the command dispatch, each
run in a fresh interpreter on this test run's import path."""
import os
import subprocess
import sys
import textwrap

import pytest


def run_vesk(*args, env=None, code=None, timeout=600):
    """`python -m vesk args...` (or `python -c code args...`) in a new
    interpreter that imports the package under test."""
    environ = dict(os.environ, PYTHONPATH=os.pathsep.join(os.path.abspath(p) for p in sys.path if p))
    environ.update(env or {})
    cmd = [sys.executable, "-c", textwrap.dedent(code)] if code else [sys.executable, "-m", "vesk"]
    return subprocess.run(cmd + list(args), capture_output=True, text=True, env=environ,
                          timeout=timeout)


def expected_modules():
    """Every module of linvec and vesk, from the files beside the packages."""
    import linvec
    import vesk
    from importlib.machinery import all_suffixes

    names = set()
    for pkg in (linvec, vesk):
        root = os.path.dirname(pkg.__file__)
        for folder, dirs, files in os.walk(root):
            rel = os.path.relpath(folder, root)
            dotted = pkg.__name__ if rel == "." else pkg.__name__ + "." + rel.replace(os.sep, ".")
            if dotted.startswith("vesk._testing") or "__pycache__" in dotted:
                continue
            if "__init__.py" in files and rel != ".":
                names.add(dotted)
            for f in files:
                suffix = next((s for s in all_suffixes() if f.endswith(s)), None)
                if suffix and f != "__init__.py" and not f.startswith("libvesk_core"):
                    names.add(dotted + "." + f[: -len(suffix)])
    names.discard("vesk.__main__")
    return names


def test_check_passes_and_imports_every_module():
    out = run_vesk()
    assert out.returncode == 0, out.stderr
    lines = out.stdout.splitlines()
    assert lines[0].startswith("OpenGL 4."), lines[0]
    ok = {line.split()[1] for line in lines if line.startswith("ok ")}
    assert ok == expected_modules()
    assert "FAILED" not in out.stdout
    assert lines[-1] == f"vesk {__import__('vesk').__version__}: installation ok"


def test_check_is_the_default_command():
    out = run_vesk("check", "--quiet")
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines()[0].startswith("OpenGL 4.")
    assert not any(line.startswith("ok ") for line in out.stdout.splitlines())


@pytest.mark.parametrize(
    "env, reason",
    [
        # libglvnd reads its EGL vendor list from here: no vendor, no display.
        ({"__EGL_VENDOR_LIBRARY_FILENAMES": os.devnull + ".json"},
         "no OpenGL context could be created"),
        # Mesa then refuses every 4.x context; the fallback gives 3.3.
        ({"MESA_GL_VERSION_OVERRIDE": "3.3COMPAT"}, "the package needs OpenGL 4.x"),
    ],
    ids=["no-egl-vendor", "gl-3.3"],
)
def test_check_fails_without_a_usable_context(env, reason):
    out = run_vesk("-q", env=env)
    assert out.returncode == 1
    assert "the installation check failed" in out.stderr
    assert reason in out.stderr
    assert reason in out.stdout.splitlines()[0]


def test_check_fails_when_a_module_does_not_import():
    # A finder in front of the real ones refuses one module of the package.
    out = run_vesk(code="""
        import runpy, sys
        from importlib.abc import MetaPathFinder

        class Refuse(MetaPathFinder):
            def find_spec(self, name, path=None, target=None):
                if name == "vesk.opengl.buffers.texture":
                    raise ImportError("libpng16.so.16: cannot open shared object file")
                return None

        sys.meta_path.insert(0, Refuse())
        sys.argv[0] = "vesk"
        runpy.run_module("vesk", run_name="__main__", alter_sys=True)
    """)
    assert out.returncode == 1
    assert "FAILED  vesk.opengl.buffers.texture: ImportError: libpng16.so.16" in out.stdout
    assert "vesk.opengl.buffers.texture does not import (ImportError: libpng16" in out.stderr
    # The walk goes on past the failure: what does not need the texture
    # module still imports.
    assert out.stdout.splitlines()[0].startswith("OpenGL 4.")
    assert "ok      vesk.scene.ui.pointer_status" in out.stdout.splitlines()
    assert "ok      linvec.vector3" in out.stdout.splitlines()


@pytest.mark.parametrize("args", [["--help"], ["-h"], ["check", "--help"], ["demo", "--help"]])
def test_help(args):
    out = run_vesk(*args)
    assert out.returncode == 0, out.stderr
    assert out.stdout.startswith("usage: python -m vesk")
    if args[0].startswith("-"):
        assert "check" in out.stdout and "demo" in out.stdout


def test_version():
    import vesk

    out = run_vesk("--version")
    assert out.returncode == 0
    assert out.stdout.strip() == f"vesk {vesk.__version__}"


@pytest.mark.parametrize("args", [["demo"], ["demo", "--out", "scene.png", "--size", "320x180"]])
def test_demo_is_not_available_yet(args):
    out = run_vesk(*args)
    assert out.returncode == 2
    assert "not available yet" in out.stderr
    assert out.stdout == ""


@pytest.mark.parametrize("args", [["frobnicate"], ["check", "--bogus"]])
def test_usage_errors_exit_2(args):
    out = run_vesk(*args)
    assert out.returncode == 2
    assert "error:" in out.stderr
