"""The raw GL call the demo makes outside the package's objects, through
libGL with ctypes (the context current on this thread, EGL or GLX):
`blit_to_window`, with which the windowed demo copies the finished picture
from the pick surface (bound for reading) to the window's back buffer."""
from __future__ import annotations

import ctypes
import ctypes.util
from typing import Any

GL_COLOR_BUFFER_BIT = 0x4000
GL_NEAREST = 0x2600
GL_FRAMEBUFFER = 0x8D40
GL_DRAW_FRAMEBUFFER = 0x8CA9

_lib: Any = None


def _gl() -> Any:
    global _lib
    if _lib is None:
        lib = ctypes.CDLL(ctypes.util.find_library("GL") or "libGL.so.1")
        lib.glBindFramebuffer.argtypes = [ctypes.c_uint, ctypes.c_uint]
        lib.glBindFramebuffer.restype = None
        lib.glBlitFramebuffer.argtypes = [ctypes.c_int] * 8 + [ctypes.c_uint, ctypes.c_uint]
        lib.glBlitFramebuffer.restype = None
        _lib = lib
    return _lib


def blit_to_window(width: int, height: int) -> None:
    """Copy colour attachment 0 of the frame buffer bound for reading to the
    default frame buffer's back buffer, 1:1, then bind the default frame
    buffer for both."""
    gl = _gl()
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0)
    gl.glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST)
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0)
