"""PNG files from RGBA pixels: through Pillow when it is installed, else by a
small writer of our own (zlib and struct; no dependency of the package)."""
from __future__ import annotations

import os
import struct
import zlib
from typing import Union

PathLike = Union[str, "os.PathLike[str]"]


def flip_rows(pixels: bytes, width: int, height: int, channels: int) -> bytes:
    """Rows in the opposite order (GL reads the bottom row first)."""
    stride = width * channels
    return b"".join(pixels[(height - 1 - y) * stride:(height - y) * stride] for y in range(height))


def rgb_from_rgba(pixels: bytes) -> bytes:
    """The colour channels only (every fourth byte dropped)."""
    out = bytearray(len(pixels) // 4 * 3)
    out[0::3] = pixels[0::4]
    out[1::3] = pixels[1::4]
    out[2::3] = pixels[2::4]
    return bytes(out)


def _chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def encode_png(rgb: bytes, width: int, height: int) -> bytes:
    """An 8-bit RGB PNG of the rows given top first (no row filters,
    compression level 9)."""
    stride = width * 3
    if width <= 0 or height <= 0 or len(rgb) != stride * height:
        raise ValueError(f"expected {stride * height} bytes of RGB for {width}x{height}, got {len(rgb)}")
    raw = b"".join(b"\x00" + rgb[y * stride:(y + 1) * stride] for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + _chunk(b"IDAT", zlib.compress(raw, 9))
            + _chunk(b"IEND", b""))


def write_png(path: PathLike, rgba_bottom_first: bytes, width: int, height: int) -> None:
    """Write GL's RGBA read-back (bottom row first) as an RGB PNG, upright."""
    rgb = rgb_from_rgba(flip_rows(rgba_bottom_first, width, height, 4))
    try:
        from PIL import Image
    except ImportError:
        data = encode_png(rgb, width, height)
        with open(path, "wb") as f:
            f.write(data)
        return
    Image.frombytes("RGB", (width, height), rgb).save(path, format="PNG", optimize=True)
