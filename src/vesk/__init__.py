"""vesk: OpenGL 4.x scene modules.

`python -m vesk` checks the installation (`python -m vesk --help` lists the
commands); `vesk.__version__` is the version of this copy of the package.
"""
import os as _os
from importlib import metadata as _metadata

# The version pyproject.toml gives, for a build tree that is not installed
# (PYTHONPATH=<build dir>); a test keeps the two equal.
_SOURCE_VERSION = "0.1.0"


def _version() -> str:
    """The installed distribution's version when it is this copy's; a build
    tree on the path in front of another installation reports its own."""
    try:
        dist = _metadata.distribution("vesk")
    except _metadata.PackageNotFoundError:
        return _SOURCE_VERSION
    here = _os.path.dirname(_os.path.realpath(__file__))
    installed = _os.path.realpath(str(dist.locate_file("vesk")))
    return dist.version if installed == here else _SOURCE_VERSION


__version__: str = _version()
del _os, _metadata, _version
