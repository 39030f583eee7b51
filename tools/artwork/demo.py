#!/usr/bin/env python3
"""Draws the pictures of the bundled demo site, the same bytes on every run.

    python3 tools/artwork/demo.py [--site DIR]

Writes into DIR (default demo/site):
  images/backdrop.png  320x240 RGB, the dusk gradient behind every slide
  images/tiles.gif     48x48, 8 colours, a star tile for the tiled band
  images/valley.jpg    320x200, a mountain valley at dusk (through cjpeg)
and puts the emblem (a 96x96 RGBA PNG: a compass star in a ring) as Base64
into the embedded file "emblem_png" of DIR/index.zsdl, which must exist.

Only the standard library and libjpeg-turbo's cjpeg are used. Everything is
computed in integers or from fixed formulas, and noise comes from a hash of
the coordinates, so nothing depends on a random seed.
"""

import argparse
import base64
import math
import os
import re
import struct
import subprocess
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


# --- encoders -------------------------------------------------------------------

def png_bytes(width, height, rows, channels):
    """rows: one bytes object of width * channels samples per row."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = bytearray()
    for row in rows:
        # Sub filter: smooth pictures become runs of small differences.
        raw.append(1)
        prev = bytes(channels)
        for x in range(width):
            px = row[x * channels:(x + 1) * channels]
            raw += bytes((px[i] - prev[i]) & 0xFF for i in range(channels))
            prev = px
    colour = {3: 2, 4: 6}[channels]
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def gif_bytes(width, height, palette, indices):
    """palette: 2**k RGB triples; indices: width * height palette indices."""
    bits = max(2, (len(palette) - 1).bit_length())
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", width, height, 0x80 | (bits - 1), 0, 0)
    for r, g, b in palette:
        out += bytes((r, g, b))
    out += struct.pack("<BHHHHB", 0x2C, 0, 0, width, height, 0)
    out.append(bits)
    data = lzw(bits, indices)
    for i in range(0, len(data), 255):
        piece = data[i:i + 255]
        out.append(len(piece))
        out += piece
    out += b"\x00\x3b"
    return bytes(out)


def lzw(min_bits, indices):
    clear, end = 1 << min_bits, (1 << min_bits) + 1
    out, acc, nacc = bytearray(), 0, 0
    width = min_bits + 1

    def emit(code):
        nonlocal acc, nacc
        acc |= code << nacc
        nacc += width
        while nacc >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nacc -= 8

    def fresh():
        return {(i,): i for i in range(clear)}

    table, next_code = fresh(), end + 1
    emit(clear)
    run = ()
    for v in indices:
        grown = run + (v,)
        if grown in table:
            run = grown
            continue
        emit(table[run])
        if next_code < 4096:
            table[grown] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear)
            table, next_code, width = fresh(), end + 1, min_bits + 1
        run = (v,)
    emit(table[run])
    emit(end)
    if nacc:
        out.append(acc & 0xFF)
    return bytes(out)


def jpeg_bytes(width, height, rows):
    ppm = b"P6\n%d %d\n255\n" % (width, height) + b"".join(rows)
    done = subprocess.run(["cjpeg", "-quality", "88", "-optimize"], input=ppm, capture_output=True, check=True)
    return done.stdout


# --- drawing helpers ------------------------------------------------------------

def clamp(v):
    return 0 if v < 0 else 255 if v > 255 else int(v + 0.5)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def smooth(t):
    t = 0.0 if t < 0 else 1.0 if t > 1 else t
    return t * t * (3 - 2 * t)


def hash01(x, y, seed):
    h = (x * 374761393 + y * 668265263 + seed * 2147483647) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0


def noise1(x, seed):
    """Smooth value noise along one axis, 0..1."""
    i = math.floor(x)
    t = smooth(x - i)
    return hash01(i, 0, seed) * (1 - t) + hash01(i + 1, 0, seed) * t


def ridge(x, seed, octaves):
    total, amp, freq, norm = 0.0, 1.0, 1.0, 0.0
    for o in range(octaves):
        total += noise1(x * freq, seed + o) * amp
        norm += amp
        amp *= 0.5
        freq *= 2.0
    return total / norm


# --- the pictures ---------------------------------------------------------------

DUSK_TOP = (18, 28, 66)
DUSK_MID = (62, 44, 112)
DUSK_LOW = (196, 92, 104)


def backdrop():
    w, h = 320, 240
    glows = [(60, 50, 70, (90, 150, 220), 0.35), (270, 70, 90, (230, 120, 180), 0.30),
             (200, 210, 110, (250, 170, 90), 0.35), (30, 200, 60, (120, 200, 210), 0.20)]
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            t = (y + x * 0.25) / (h + w * 0.25)
            c = mix(DUSK_TOP, DUSK_MID, smooth(t / 0.6)) if t < 0.6 else mix(DUSK_MID, DUSK_LOW, smooth((t - 0.6) / 0.4))
            for gx, gy, r, colour, strength in glows:
                d = math.hypot(x - gx, y - gy) / r
                if d < 1:
                    c = mix(c, colour, strength * (1 - smooth(d)))
            row += bytes(clamp(v) for v in c)
        rows.append(bytes(row))
    return png_bytes(w, h, rows, 3)


def tiles():
    # An eight-pointed star on a night-blue ground, in eight colours.
    palette = [(16, 22, 58), (34, 48, 104), (70, 92, 170), (236, 186, 84),
               (250, 226, 150), (178, 70, 96), (120, 200, 210), (245, 245, 240)]
    n = 48
    out = []
    c = (n - 1) / 2
    for y in range(n):
        for x in range(n):
            dx, dy = x - c, y - c
            r = math.hypot(dx, dy)
            a = math.atan2(dy, dx)
            star = 10 + 9 * abs(math.cos(4 * a)) ** 3
            diamond = abs(dx) + abs(dy)
            if r < 4:
                v = 7
            elif r < star - 3:
                v = 4
            elif r < star:
                v = 3
            elif (x + y) % 24 < 2 or (x - y) % 24 < 2:
                v = 2
            elif diamond > 40:
                v = 5 if diamond < 43 else 6
            else:
                v = 1 if (x // 6 + y // 6) % 2 else 0
            out.append(v)
    return gif_bytes(n, n, palette, out)


def valley():
    w, h = 320, 200
    horizon = 132
    sun_x, sun_y = 212, 54
    ranges = [(0.45, 11, 70, 36, (86, 66, 120)), (0.62, 23, 94, 30, (56, 42, 88)), (0.78, 37, 118, 22, (30, 24, 52))]
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            sy = y if y < horizon else 2 * horizon - y  # the lake mirrors the sky and hills
            t = sy / horizon
            c = mix((40, 52, 120), (150, 96, 150), smooth(t / 0.7)) if t < 0.7 else mix((150, 96, 150), (250, 170, 110), smooth((t - 0.7) / 0.3))
            d = math.hypot(x - sun_x, sy - sun_y)
            if d < 16:
                c = mix(c, (255, 236, 190), 1 - smooth((d - 13) / 3))
            elif d < 70:
                c = mix(c, (255, 200, 140), 0.45 * (1 - smooth(d / 70)))
            for scale, seed, base, height, colour in ranges:
                top = base + height * (1 - ridge(x / (w * scale) * 6, seed, 4)) - 10
                if sy >= top:
                    fade = smooth((sy - top) / 40)
                    c = mix(colour, mix(colour, (20, 16, 34), 0.5), fade)
            if y >= horizon:
                ripple = 0.5 + 0.5 * math.sin(y * 1.7 + 3 * noise1(x / 9, 77))
                c = mix(c, (24, 30, 70), 0.35 + 0.1 * ripple * min(1.0, (y - horizon) / 20))
            row += bytes(clamp(v) for v in c)
        rows.append(bytes(row))
    return jpeg_bytes(w, h, rows)


def emblem():
    # A compass star inside a golden ring, drawn at 4x4 samples a pixel.
    n, ss = 96, 4
    c = n / 2
    rows = []
    for y in range(n):
        row = bytearray()
        for x in range(n):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(ss):
                for sx in range(ss):
                    px, py = x + (sx + 0.5) / ss - c, y + (sy + 0.5) / ss - c
                    r = math.hypot(px, py)
                    a = math.atan2(py, px)
                    colour = None
                    if 40 <= r < 46:
                        light = 0.5 + 0.5 * math.cos(a + 2.3)
                        colour = mix((190, 120, 40), (255, 222, 130), light)
                    elif r < 40:
                        k = (a + math.pi / 8) % (math.pi / 4) - math.pi / 8
                        long_ray = round((a + math.pi) / (math.pi / 4)) % 2 == 0
                        reach = (36 if long_ray else 24) * (1 - abs(k) / (math.pi / 8)) ** 1.6
                        if r < max(reach, 5):
                            side = k >= 0
                            colour = (250, 248, 240) if side else (150, 200, 230)
                            if not long_ray:
                                colour = (240, 170, 190) if side else (200, 110, 150)
                        elif r < 39:
                            colour = mix((24, 34, 80), (46, 70, 140), r / 39)
                    if colour is not None:
                        for i in range(3):
                            acc[i] += colour[i]
                        acc[3] += 255
            k = ss * ss
            alpha = acc[3] / k
            if alpha > 0:
                # Straight alpha: average the colour over the covered samples only.
                covered = acc[3] / 255
                row += bytes((clamp(acc[0] / covered), clamp(acc[1] / covered), clamp(acc[2] / covered), clamp(alpha)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return png_bytes(n, n, rows, 4)


# --- the site -------------------------------------------------------------------

EMBEDDED = re.compile(r'(<file fileid="emblem_png" nature="embedded">\n)(.*?)(</file>)', re.S)


def embed(slide_path, data):
    with open(slide_path, encoding="utf-8") as f:
        text = f.read()
    b64 = base64.b64encode(data).decode("ascii")
    lines = "".join("  " + b64[i:i + 76] + "\n" for i in range(0, len(b64), 76))
    new, count = EMBEDDED.subn(lambda m: m.group(1) + lines + "  " + m.group(3), text)
    if count != 1:
        sys.exit("%s: no single embedded file \"emblem_png\"" % slide_path)
    with open(slide_path, "w", encoding="utf-8", newline="\n") as f:
        f.write(new)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", default=os.path.join(ROOT, "demo", "site"))
    args = parser.parse_args()
    images = os.path.join(args.site, "images")
    os.makedirs(images, exist_ok=True)
    for name, draw in (("backdrop.png", backdrop), ("tiles.gif", tiles), ("valley.jpg", valley)):
        with open(os.path.join(images, name), "wb") as f:
            f.write(draw())
    embed(os.path.join(args.site, "index.zsdl"), emblem())


if __name__ == "__main__":
    main()
