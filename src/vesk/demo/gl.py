"""The two raw GL calls the demo makes outside the package's objects,
through libGL with ctypes (the context current on this thread, EGL or GLX):

* `clear_id_attachment`: the globe's fragment stages write no id, which
  leaves colour attachment 1 of the pick surface undefined where the earth
  is drawn (llvmpipe leaves whatever its registers held: 0, denormals, NaN,
  even the ids of objects). The scene clears that attachment back to "no
  object" after drawing the globe, so a pick on the earth finds nothing.
* `blit_to_window`: the windowed demo copies the finished picture from the
  pick surface (bound for reading) to the window's back buffer."""
from __future__ import annotations

import ctypes
import ctypes.util
from typing import Any

GL_COLOR = 0x1800
GL_COLOR_BUFFER_BIT = 0x4000
GL_NEAREST = 0x2600
GL_FRAMEBUFFER = 0x8D40
GL_DRAW_FRAMEBUFFER = 0x8CA9

_lib: Any = None


def _gl() -> Any:
    global _lib
    if _lib is None:
        lib = ctypes.CDLL(ctypes.util.find_library("GL") or "libGL.so.1")
        lib.glClearBufferfv.argtypes = [ctypes.c_uint, ctypes.c_int, ctypes.POINTER(ctypes.c_float)]
        lib.glClearBufferfv.restype = None
        lib.glBindFramebuffer.argtypes = [ctypes.c_uint, ctypes.c_uint]
        lib.glBindFramebuffer.restype = None
        lib.glBlitFramebuffer.argtypes = [ctypes.c_int] * 8 + [ctypes.c_uint, ctypes.c_uint]
        lib.glBlitFramebuffer.restype = None
        _lib = lib
    return _lib


def clear_id_attachment(value: float) -> None:
    """Clear draw buffer 1 of the bound frame buffer to (value, 0, 0, 0)."""
    _gl().glClearBufferfv(GL_COLOR, 1, (ctypes.c_float * 4)(value, 0.0, 0.0, 0.0))


def blit_to_window(width: int, height: int) -> None:
    """Copy colour attachment 0 of the frame buffer bound for reading to the
    default frame buffer's back buffer, 1:1, then bind the default frame
    buffer for both."""
    gl = _gl()
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0)
    gl.glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST)
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0)
