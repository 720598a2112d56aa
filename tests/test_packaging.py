"""What a newcomer installs: the version, the project metadata, the test-only
modules kept out of a plain install, and stubs that match the modules."""
import os
import shutil
import subprocess
import sys
import tomllib
from importlib import metadata

import pytest

import vesk

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def pyproject():
    with open(os.path.join(ROOT, "pyproject.toml"), "rb") as f:
        return tomllib.load(f)


def fresh_env():
    """The environment of a new interpreter, started anywhere, that imports
    the package under test."""
    path = [os.path.abspath(p) for p in sys.path if p]
    return dict(os.environ, PYTHONPATH=os.pathsep.join(path))


def installed_here():
    """The installed distribution when the package under test is that one."""
    try:
        dist = metadata.distribution("vesk")
    except metadata.PackageNotFoundError:
        return None
    here = os.path.dirname(os.path.realpath(vesk.__file__))
    return dist if os.path.realpath(str(dist.locate_file("vesk"))) == here else None


# ------------------------------------------------------------------ version


def test_version_is_pyprojects():
    version = pyproject()["project"]["version"]
    assert vesk.__version__ == version
    # The fallback of a build tree that is not installed.
    assert vesk._SOURCE_VERSION == version


def test_version_without_installed_metadata():
    code = (
        "from importlib import metadata\n"
        "def missing(name):\n"
        "    raise metadata.PackageNotFoundError(name)\n"
        "metadata.distribution = missing\n"
        "import vesk\n"
        "print(vesk.__version__)\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         env=fresh_env(), timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == pyproject()["project"]["version"]


@pytest.mark.skipif(installed_here() is None, reason="the package under test is a build tree, not installed")
def test_installed_metadata():
    meta = installed_here().metadata
    assert meta["Version"] == vesk.__version__
    assert meta["License-Expression"] == "MIT"
    assert meta["Requires-Python"] == ">=3.11"
    assert meta["Author"] == "the vesk developers"


# ------------------------------------------------------------------ metadata


def test_licence():
    project = pyproject()["project"]
    assert project["license"] == "MIT"
    with open(os.path.join(ROOT, project["license-files"][0]), encoding="utf-8") as f:
        text = f.read()
    assert text.startswith("MIT License\n")
    assert "the vesk developers" in text
    # One statement of the licence: PEP 639 forbids licence classifiers beside it.
    assert not [c for c in project["classifiers"] if c.startswith("License ::")]


def test_python_versions_agree():
    project = pyproject()["project"]
    assert project["requires-python"] == ">=3.11"
    assert sys.version_info >= (3, 11)
    minors = [c.rsplit(".", 1)[1] for c in project["classifiers"]
              if c.startswith("Programming Language :: Python :: 3.")]
    assert minors and all(int(m) >= 11 for m in minors)


# ------------------------------------------------------------------ test-only modules


def test_test_modules_are_there():
    # The suite needs them: an install without them fails here first.
    try:
        import vesk._testing.frame_probe  # noqa: F401
    except ImportError as e:
        pytest.fail(f"the test-only modules are missing ({e}); install with "
                    "pip install --config-settings=cmake.define.VESK_TEST_MODULES=ON '.[test]'")


def tool(name):
    """A build tool beside this interpreter or on PATH."""
    return shutil.which(name, path=os.path.dirname(sys.executable)) or shutil.which(name)


def test_plain_install_leaves_the_test_modules_out():
    assert pyproject()["tool"]["scikit-build"]["cmake"]["define"]["VESK_TEST_MODULES"] == "OFF"


@pytest.mark.skipif(not (tool("cmake") and tool("ninja")), reason="needs cmake and ninja")
@pytest.mark.parametrize("setting, installed", [("OFF", False), ("ON", True)])
def test_test_modules_install_rule(tmp_path, setting, installed):
    out = subprocess.run(
        [tool("cmake"), "-S", ROOT, "-B", str(tmp_path), "-G", "Ninja",
         f"-DCMAKE_MAKE_PROGRAM={tool('ninja')}", f"-DPython_EXECUTABLE={sys.executable}",
         f"-DVESK_TEST_MODULES={setting}"],
        capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stderr
    with open(tmp_path / "cmake_install.cmake", encoding="utf-8") as f:
        rules = f.read()
    assert ("/vesk/_testing" in rules) == installed
    # The package's own modules are installed either way.
    assert "/vesk/opengl/buffers" in rules


# ------------------------------------------------------------------ stubs


def test_stubs_match_the_modules(tmp_path):
    """stubtest over every module of the build under test: the stubs agree
    with the runtime but for the documented entries of the allowlist (and an
    entry that no longer matches anything fails too)."""
    pytest.importorskip("mypy.stubtest", reason="mypy is not installed (it is in the test extra)")
    allowlist = os.path.join(ROOT, "stubtest_allowlist.txt")
    where = subprocess.run([sys.executable, "-c", "import vesk; print(vesk.__file__)"],
                           capture_output=True, text=True, env=fresh_env(), cwd=tmp_path)
    assert where.stdout.strip() == vesk.__file__  # the build under test
    out = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "vesk", "linvec", "--allowlist", allowlist],
        capture_output=True, text=True, env=fresh_env(), cwd=tmp_path, timeout=900)
    assert out.returncode == 0, out.stdout + out.stderr
    assert "Success: no issues found" in out.stdout
