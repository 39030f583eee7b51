#!/usr/bin/env python3
"""Draws the player's logo, a 160 x 120 PNG, from plain geometry.

A blue disc with a gold rim and a white play mark, on a clear background,
edges smoothed by 4 x 4 supersampling. The picture is written as an indexed
PNG (palette and transparency table, no filters, zlib level 9) so that it
stays small once written in base64 inside a slide. Only the standard library
is used and nothing depends on time or randomness: every run writes the same
bytes.

Usage: logo.py OUT.png [--base64 OUT.b64]
"""

import base64
import math
import struct
import sys
import zlib

WIDTH, HEIGHT = 160, 120
SAMPLES = 4  # per axis

BLUE = (0x00, 0x46, 0x99)
GOLD = (0xFF, 0xBF, 0x00)
WHITE = (0xF0, 0xF5, 0xF5)

CENTRE = (80.0, 60.0)
RIM_OUTER = 54.0
RIM_INNER = 47.0
# The play mark, a triangle pointing right, a little right of the centre so
# that it looks centred.
TRIANGLE = ((66.0, 34.0), (66.0, 86.0), (108.0, 60.0))


def inside_triangle(x, y):
    (ax, ay), (bx, by), (cx, cy) = TRIANGLE
    def side(px, py, qx, qy):
        return (qx - px) * (y - py) - (qy - py) * (x - px)
    s1 = side(ax, ay, bx, by)
    s2 = side(bx, by, cx, cy)
    s3 = side(cx, cy, ax, ay)
    return (s1 <= 0 and s2 <= 0 and s3 <= 0) or (s1 >= 0 and s2 >= 0 and s3 >= 0)


def sample(x, y):
    """The colour at one sample point, or None where the picture is clear."""
    r = math.hypot(x - CENTRE[0], y - CENTRE[1])
    if r > RIM_OUTER:
        return None
    if r > RIM_INNER:
        return GOLD
    if inside_triangle(x, y):
        return WHITE
    return BLUE


def pixel(px, py):
    """Straight RGBA of one pixel, averaged over its samples."""
    total = [0, 0, 0]
    covered = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            c = sample(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
            if c is not None:
                covered += 1
                for i in range(3):
                    total[i] += c[i]
    if covered == 0:
        return (0, 0, 0, 0)
    alpha = (covered * 255 + SAMPLES * SAMPLES // 2) // (SAMPLES * SAMPLES)
    return tuple((t + covered // 2) // covered for t in total) + (alpha,)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png_bytes():
    rows = [[pixel(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]
    # Palette in order of first appearance, row by row: deterministic.
    index = {}
    for row in rows:
        for p in row:
            if p not in index:
                index[p] = len(index)
    if len(index) > 256:
        raise SystemExit("logo: %d colours do not fit a palette" % len(index))
    palette = sorted(index, key=index.get)
    raw = bytearray()
    for row in rows:
        raw.append(0)  # no filter
        raw.extend(index[p] for p in row)
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 3, 0, 0, 0)
    plte = b"".join(bytes(p[:3]) for p in palette)
    trns = bytes(p[3] for p in palette)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"PLTE", plte) + chunk(b"tRNS", trns) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main(argv):
    if len(argv) not in (2, 4) or (len(argv) == 4 and argv[2] != "--base64"):
        raise SystemExit(__doc__.strip().splitlines()[-1])
    data = png_bytes()
    with open(argv[1], "wb") as f:
        f.write(data)
    if len(argv) == 4:
        text = base64.b64encode(data).decode("ascii")
        with open(argv[3], "w", encoding="ascii", newline="\n") as f:
            f.write("\n".join(text[i:i + 76] for i in range(0, len(text), 76)) + "\n")


if __name__ == "__main__":
    main(sys.argv)
