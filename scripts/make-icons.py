#!/usr/bin/env python3
"""Draws the program's icon (res/Lumidex.ico): three linked network nodes on a
blue disc, in 16, 24, 32 and 48 pixels, 32-bit colour with alpha.

Run it again after changing the drawing; the .ico is kept in the repository so
that a build needs no Python.  Usage: scripts/make-icons.py [output.ico]
"""
import math
import os
import struct
import sys

SIZES = (16, 24, 32, 48)
SUPERSAMPLE = 4  # per axis, for smooth edges

# Colours (r, g, b).
DISC_OUTER = (22, 78, 150)
DISC_INNER = (52, 136, 214)
RIM = (12, 44, 92)
LINK = (225, 240, 255)
NODE = (255, 196, 40)
NODE_RIM = (150, 90, 0)

# Geometry in unit coordinates (0..1), y downwards.
CENTRE = (0.5, 0.5)
RADIUS = 0.47
NODES = ((0.5, 0.26), (0.27, 0.68), (0.73, 0.68))
NODE_RADIUS = 0.13
LINK_HALF_WIDTH = 0.045


def dist_to_segment(p, a, b):
    ax, ay = a
    bx, by = b
    px, py = p
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    cx, cy = ax + t * dx, ay + t * dy
    return math.hypot(px - cx, py - cy)


def blend(dst, src, alpha):
    """Source-over of src (r, g, b) with coverage alpha onto dst (r, g, b, a)."""
    r, g, b, a = dst
    out_a = alpha + a * (1 - alpha)
    if out_a <= 0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = lambda s, d: (s * alpha + d * a * (1 - alpha)) / out_a
    return (mix(src[0], r), mix(src[1], g), mix(src[2], b), out_a)


def sample(x, y, px):
    """Colour (r, g, b, a) at unit point (x, y); px is one pixel in unit size."""
    c = (0.0, 0.0, 0.0, 0.0)
    d = math.hypot(x - CENTRE[0], y - CENTRE[1])
    if d <= RADIUS:
        # Radial shade from a light centre to a darker edge, with a thin rim.
        t = d / RADIUS
        shade = tuple(i + (o - i) * t for i, o in zip(DISC_INNER, DISC_OUTER))
        c = blend(c, RIM if d > RADIUS - max(px, 0.04) else shade, 1.0)
    links = ((0, 1), (0, 2), (1, 2))
    if any(dist_to_segment((x, y), NODES[i], NODES[j]) <= max(LINK_HALF_WIDTH, px * 0.6) for i, j in links):
        c = blend(c, LINK, 1.0)
    for nx, ny in NODES:
        nd = math.hypot(x - nx, y - ny)
        if nd <= NODE_RADIUS:
            c = blend(c, NODE_RIM if nd > NODE_RADIUS - max(px, 0.03) else NODE, 1.0)
    return c


def render(size):
    """Rows of (b, g, r, a) bytes, top row first."""
    rows = []
    n = SUPERSAMPLE
    px = 1.0 / size
    for yy in range(size):
        row = []
        for xx in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    r, g, b, a = sample((xx + (sx + 0.5) / n) / size, (yy + (sy + 0.5) / n) / size, px)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            a = acc[3] / (n * n)
            if acc[3] > 0:
                r, g, b = (acc[i] / acc[3] for i in range(3))
            else:
                r = g = b = 0
            row.append((int(round(b)), int(round(g)), int(round(r)), int(round(a * 255))))
        rows.append(row)
    return rows


def dib(size):
    """The icon image: BITMAPINFOHEADER (double height), BGRA bottom-up, AND mask."""
    rows = render(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes(c for px in row for c in px) for row in reversed(rows))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, px in enumerate(row):
            if px[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def write_ico(path):
    images = [dib(s) for s in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "res", "Lumidex.ico")
    write_ico(target)
    print(target)
