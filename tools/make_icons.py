#!/usr/bin/env python3
"""Draws the application icon and writes every icon file the program ships.

The mark: a white sail and jib over a small hull, on a rounded square shaded
from blue to teal. Shapes are drawn from signed distances, so every size is
anti-aliased from the same geometry without supersampling.

Writes, below the folder given (default: the repository's icons/):
  32x32.png, 128x128.png, 128x128@2x.png (256 px),
  icon.icns (PNG-coded entries), icon.ico (six PNG-coded images, 32 px first).

Only the standard library is used, so the artwork can be remade anywhere.
"""

import math
import pathlib
import struct
import sys
import zlib

# The default window icon is decoded from the first image of the .ico, so the
# 32 px image must come first; the rest follow in the order Windows expects here.
ICO_SIZES = (32, 16, 24, 48, 64, 256)
# PNG-capable ICNS types with their pixel sizes.
ICNS_ENTRIES = (
    (b"icp4", 16),
    (b"icp5", 32),
    (b"icp6", 64),
    (b"ic07", 128),
    (b"ic08", 256),
    (b"ic09", 512),
)

TOP_COLOUR = (0x1E, 0x5B, 0xD8)  # blue
BOTTOM_COLOUR = (0x12, 0xA5, 0x9C)  # teal
WHITE = (0xFF, 0xFF, 0xFF)

# Geometry in unit coordinates: x to the right, y downwards, the square is [0, 1].
BACKGROUND_INSET = 0.03
BACKGROUND_RADIUS = 0.22
MAIN_SAIL = ((0.53, 0.14), (0.53, 0.68), (0.80, 0.68))
JIB = ((0.47, 0.24), (0.47, 0.68), (0.24, 0.68))
HULL = ((0.18, 0.73), (0.84, 0.73), (0.72, 0.84), (0.30, 0.84))
JIB_OPACITY = 0.85


def rounded_square_distance(x, y):
    """Signed distance to the rounded background square (negative inside)."""
    half = 0.5 - BACKGROUND_INSET
    qx = abs(x - 0.5) - (half - BACKGROUND_RADIUS)
    qy = abs(y - 0.5) - (half - BACKGROUND_RADIUS)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - BACKGROUND_RADIUS


def convex_polygon_distance(polygon, x, y):
    """Signed distance to a convex polygon, exact inside and near the edges."""
    area = 0.0
    for (ax, ay), (bx, by) in zip(polygon, polygon[1:] + polygon[:1]):
        area += ax * by - bx * ay
    orientation = 1.0 if area > 0 else -1.0
    distance = -math.inf
    for (ax, ay), (bx, by) in zip(polygon, polygon[1:] + polygon[:1]):
        ex, ey = bx - ax, by - ay
        length = math.hypot(ex, ey)
        # Outward normal of the edge for this winding.
        nx, ny = orientation * ey / length, -orientation * ex / length
        distance = max(distance, (x - ax) * nx + (y - ay) * ny)
    return distance


def coverage(distance, pixel):
    """Fraction of a pixel covered, from the signed distance at its centre."""
    return min(max(0.5 - distance / pixel, 0.0), 1.0)


def over(dst, colour, alpha):
    """Composites a straight-alpha colour over a premultiplied pixel."""
    r, g, b, a = dst
    keep = 1.0 - alpha
    return (
        colour[0] * alpha + r * keep,
        colour[1] * alpha + g * keep,
        colour[2] * alpha + b * keep,
        alpha + a * keep,
    )


def render(size):
    """The icon as straight RGBA bytes, rows top to bottom."""
    pixel = 1.0 / size
    rows = bytearray()
    for row in range(size):
        y = (row + 0.5) * pixel
        shade = (y - BACKGROUND_INSET) / (1.0 - 2 * BACKGROUND_INSET)
        shade = min(max(shade, 0.0), 1.0)
        background = tuple(t + (b - t) * shade for t, b in zip(TOP_COLOUR, BOTTOM_COLOUR))
        for column in range(size):
            x = (column + 0.5) * pixel
            px = over((0.0, 0.0, 0.0, 0.0), background, coverage(rounded_square_distance(x, y), pixel))
            px = over(px, WHITE, JIB_OPACITY * coverage(convex_polygon_distance(JIB, x, y), pixel))
            px = over(px, WHITE, coverage(convex_polygon_distance(MAIN_SAIL, x, y), pixel))
            px = over(px, WHITE, coverage(convex_polygon_distance(HULL, x, y), pixel))
            rows += straight_bytes(px)
    return bytes(rows)


def straight_bytes(premultiplied):
    r, g, b, a = premultiplied
    if a <= 0.0:
        return b"\0\0\0\0"
    return bytes(min(255, round(channel / a)) for channel in (r, g, b)) + bytes((round(a * 255),))


def png(size, rgba):
    """A PNG file: 8-bit RGBA, no interlacing, no ancillary chunks."""

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    stride = size * 4
    scanlines = b"".join(b"\0" + rgba[row * stride : (row + 1) * stride] for row in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(scanlines, 9))
        + chunk(b"IEND", b"")
    )


def ico(images):
    """An ICO file whose entries are PNG-coded 32-bit images, in the order given."""
    directory_size = 6 + 16 * len(images)
    header = struct.pack("<HHH", 0, 1, len(images))
    entries = b""
    offset = directory_size
    for size, data in images:
        dimension = 0 if size >= 256 else size  # 0 means 256 in an ICO directory
        entries += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return header + entries + b"".join(data for _, data in images)


def icns(entries):
    """An ICNS file of PNG-coded entries."""
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[1] / "icons"
    out.mkdir(parents=True, exist_ok=True)
    sizes = sorted(set(ICO_SIZES) | {size for _, size in ICNS_ENTRIES} | {128})
    pngs = {size: png(size, render(size)) for size in sizes}

    (out / "32x32.png").write_bytes(pngs[32])
    (out / "128x128.png").write_bytes(pngs[128])
    (out / "128x128@2x.png").write_bytes(pngs[256])
    (out / "icon.icns").write_bytes(icns([(kind, pngs[size]) for kind, size in ICNS_ENTRIES]))
    (out / "icon.ico").write_bytes(ico([(size, pngs[size]) for size in ICO_SIZES]))


if __name__ == "__main__":
    main()
