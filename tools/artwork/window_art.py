#!/usr/bin/env python3
"""Draws the window chrome's pictures and writes them as C++ byte tables.

Three sets, each drawn at the seven scale factors 500, 625, 750, 1000, 1250,
1500 and 2000 (thousandths):

  site      18 pictures of the site windows: four progress-bar steps, empty
            and filled; the way-out signs for e-mail, Zivaron, http and https
            links and the resize sign, each off and on;
  pastille  12 frames of the floating button, square, 32 to 128 pixels: frame
            0 at rest, then a gold spark running once round the rim;
  about     the about box's emblem, square, 32 to 128 pixels.

Everything is plain geometry in the player's colours (blue, gold, white):
shapes are signed distance functions, smoothed over one pixel. Pictures are
RGBA PNGs (no filters, zlib level 9). Only the standard library is used and
nothing depends on time, randomness or dictionary order: every run writes the
same bytes.

Usage: window_art.py SET OUT.inc [--png-dir DIR]
"""

import math
import os
import struct
import sys
import zlib

SCALES = (500, 625, 750, 1000, 1250, 1500, 2000)

BLUE = (0x00, 0x46, 0x99)
BLUE_LIGHT = (0x3C, 0x7C, 0xC8)
BLUE_DEEP = (0x00, 0x2C, 0x66)
GOLD = (0xFF, 0xBF, 0x00)
WHITE = (0xF0, 0xF5, 0xF5)
GREY = (0x6E, 0x76, 0x80)
GREY_LIGHT = (0xD4, 0xD9, 0xDE)


def scaled(n, scale):
    return max(1, (n * scale + 500) // 1000)


# --- shapes: each returns the signed distance in pixels (negative inside) ----

def rounded_box(cx, cy, hw, hh, r):
    def d(x, y):
        qx = abs(x - cx) - hw + r
        qy = abs(y - cy) - hh + r
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - r
    return d, (cx - hw, cy - hh, cx + hw, cy + hh)


def circle(cx, cy, r):
    return (lambda x, y: math.hypot(x - cx, y - cy) - r), (cx - r, cy - r, cx + r, cy + r)


def ring(cx, cy, r, half_width):
    def d(x, y):
        return abs(math.hypot(x - cx, y - cy) - r) - half_width
    o = r + half_width
    return d, (cx - o, cy - o, cx + o, cy + o)


def segment(ax, ay, bx, by, half_width):
    def d(x, y):
        px, py, vx, vy = x - ax, y - ay, bx - ax, by - ay
        length2 = vx * vx + vy * vy
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, (px * vx + py * vy) / length2))
        return math.hypot(px - vx * t, py - vy * t) - half_width
    w = half_width
    return d, (min(ax, bx) - w, min(ay, by) - w, max(ax, bx) + w, max(ay, by) + w)


def polyline(points, half_width):
    parts = [segment(a[0], a[1], b[0], b[1], half_width) for a, b in zip(points, points[1:])]
    return union(parts)


def union(parts):
    fns = [p[0] for p in parts]
    box = (min(p[1][0] for p in parts), min(p[1][1] for p in parts),
           max(p[1][2] for p in parts), max(p[1][3] for p in parts))
    return (lambda x, y: min(f(x, y) for f in fns)), box


def subtract(shape, hole):
    f, g = shape[0], hole[0]
    return (lambda x, y: max(f(x, y), -g(x, y))), shape[1]


def intersect(shape, other):
    f, g = shape[0], other[0]
    return (lambda x, y: max(f(x, y), g(x, y))), shape[1]


def arc(cx, cy, r, half_width, start, sweep):
    """A stroke along the circle from angle `start` over `sweep` (radians,
    clockwise on screen, 0 pointing up), with round ends."""
    def at(a):
        return cx + r * math.sin(a), cy - r * math.cos(a)
    steps = max(2, int(abs(sweep) * r / 2) + 2)
    points = [at(start + sweep * i / steps) for i in range(steps + 1)]
    return polyline(points, half_width)


# --- a picture: straight RGBA, painted shape by shape ------------------------

class Picture:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]

    def paint(self, shape, colour, alpha=1.0, shade=None):
        """Paints `colour` over the picture where `shape` covers it; `shade`,
        when given, maps (x, y) to a colour instead."""
        f, (x0, y0, x1, y1) = shape
        for py in range(max(0, int(y0) - 1), min(self.height, int(math.ceil(y1)) + 1)):
            for px in range(max(0, int(x0) - 1), min(self.width, int(math.ceil(x1)) + 1)):
                x, y = px + 0.5, py + 0.5
                cover = min(1.0, max(0.0, 0.5 - f(x, y))) * alpha
                if cover <= 0.0:
                    continue
                c = shade(x, y) if shade else colour
                p = self.pixels[py * self.width + px]
                out_a = cover + p[3] * (1.0 - cover)
                for i in range(3):
                    p[i] = (c[i] * cover + p[i] * p[3] * (1.0 - cover)) / out_a
                p[3] = out_a

    def png(self):
        raw = bytearray()
        for y in range(self.height):
            raw.append(0)
            for p in self.pixels[y * self.width:(y + 1) * self.width]:
                a = int(round(p[3] * 255))
                raw.extend((int(round(p[0])), int(round(p[1])), int(round(p[2])), a) if a else (0, 0, 0, 0))
        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def vertical(top, bottom, y0, y1):
    def shade(x, y):
        t = min(1.0, max(0.0, (y - y0) / max(1e-6, y1 - y0)))
        return tuple(top[i] + (bottom[i] - top[i]) * t for i in range(3))
    return shade


# --- the site windows' pictures ----------------------------------------------

def progress_step(scale, step, filled):
    """One quarter of the progress bar: a capsule track in four cells, the
    cells up to `step` lit (filled) or outlined (empty)."""
    w, h = scaled(52, scale), scaled(12, scale)
    pic = Picture(w, h)
    u = h / 12.0
    pic.paint(rounded_box(w / 2, h / 2, w / 2 - 0.5 * u, h / 2 - 0.5 * u, h / 2 - 0.5 * u), BLUE_DEEP, 0.85)
    gap = 1.5 * u
    cell = (w - gap * 5) / 4
    for i in range(4):
        cx = gap + cell / 2 + i * (cell + gap)
        box = rounded_box(cx, h / 2, cell / 2, h / 2 - 2.5 * u, 1.8 * u)
        if i < step and filled:
            pic.paint(box, GOLD, shade=vertical((0xFF, 0xD8, 0x4D), GOLD, 2.5 * u, h - 2.5 * u))
        elif i < step:
            inner = rounded_box(cx, h / 2, cell / 2 - 1.1 * u, h / 2 - 3.6 * u, 0.9 * u)
            pic.paint(subtract(box, inner), GOLD)
        else:
            pic.paint(box, BLUE_LIGHT, 0.45)
    return pic


def sign_plate(width, height, u, on):
    """The plate every sign stands on: a pill, blue when on, grey when off."""
    pic = Picture(width, height)
    plate = rounded_box(width / 2, height / 2, width / 2 - 0.5 * u, height / 2 - 0.5 * u, 6 * u)
    if on:
        pic.paint(plate, BLUE, shade=vertical(BLUE_LIGHT, BLUE, 0, height))
    else:
        pic.paint(plate, GREY, 0.78)
    pic.paint(subtract(plate, rounded_box(width / 2, height / 2, width / 2 - 1.5 * u, height / 2 - 1.5 * u, 5 * u)),
              WHITE, 0.35)
    return pic


def way_out_arrow(pic, x, cy, u, colour):
    """The leaving mark at the plate's right end: a box with an arrow out."""
    s = 0.9 * u
    pic.paint(polyline([(x + 8 * u, cy - 6 * u), (x, cy - 6 * u), (x, cy + 6 * u), (x + 8 * u, cy + 6 * u)], s), colour)
    pic.paint(segment(x + 4 * u, cy, x + 13 * u, cy, s), colour)
    pic.paint(polyline([(x + 9.5 * u, cy - 3.5 * u), (x + 13 * u, cy), (x + 9.5 * u, cy + 3.5 * u)], s), colour)


def envelope(pic, cx, cy, u, colour):
    body = rounded_box(cx, cy, 10 * u, 7 * u, 1.5 * u)
    pic.paint(subtract(body, rounded_box(cx, cy, 8.6 * u, 5.6 * u, 0.6 * u)), colour)
    pic.paint(polyline([(cx - 8.5 * u, cy - 5 * u), (cx, cy + 1.5 * u), (cx + 8.5 * u, cy - 5 * u)], 0.8 * u), colour)


def globe(pic, cx, cy, u, colour):
    r = 8.5 * u
    pic.paint(ring(cx, cy, r, 0.8 * u), colour)
    disc = circle(cx, cy, r)
    pic.paint(segment(cx - r, cy, cx + r, cy, 0.7 * u), colour)
    pic.paint(segment(cx, cy - r, cx, cy + r, 0.7 * u), colour)
    for dy in (-4.3 * u, 4.3 * u):
        pic.paint(intersect(segment(cx - r, cy + dy, cx + r, cy + dy, 0.6 * u), disc), colour)
    # the meridian: an ellipse's outline, as the distance to a squeezed circle
    ellipse = (lambda x, y: abs(math.hypot((x - cx) * 2.1, y - cy) - r) / 2.1 - 0.6 * u,
               (cx - r, cy - r, cx + r, cy + r))
    pic.paint(ellipse, colour)


def padlock(pic, cx, cy, u, colour):
    pic.paint(arc(cx, cy - 3 * u, 3.8 * u, 0.9 * u, -math.pi / 2, math.pi), colour)
    pic.paint(segment(cx - 3.8 * u, cy - 3 * u, cx - 3.8 * u, cy - 1 * u, 0.9 * u), colour)
    pic.paint(segment(cx + 3.8 * u, cy - 3 * u, cx + 3.8 * u, cy - 1 * u, 0.9 * u), colour)
    body = rounded_box(cx, cy + 3.2 * u, 6 * u, 4.6 * u, 1.2 * u)
    pic.paint(subtract(body, circle(cx, cy + 2.6 * u, 1.3 * u)), colour)


def emblem(pic, cx, cy, r, colour, accent):
    """The player's mark: a ring with a play mark inside, as on its logo."""
    pic.paint(ring(cx, cy, r * 0.86, r * 0.14), accent)
    t = r * 0.5
    tri = [(cx - t * 0.55, cy - t), (cx - t * 0.55, cy + t), (cx + t * 0.95, cy)]
    def distance(x, y):
        # the edges' normals point inwards: inside, every edge is ahead
        nearest = 1e9
        for (ax, ay), (bx, by) in zip(tri, tri[1:] + tri[:1]):
            nx, ny = by - ay, ax - bx
            nearest = min(nearest, ((x - ax) * nx + (y - ay) * ny) / math.hypot(nx, ny))
        return -nearest
    pic.paint((distance, (cx - t, cy - t, cx + t, cy + t)), colour)


def way_out_sign(scale, kind, on):
    widths = {"mail": 107, "za": 42, "http": 88, "https": 114, "resize": 30}
    w, h = scaled(widths[kind], scale), scaled(30, scale)
    u = h / 30.0
    ink = WHITE if on else (0xF4, 0xF6, 0xF8)
    if kind == "resize":
        pic = Picture(w, h)
        corner = rounded_box(w / 2, h / 2, w / 2 - 0.5 * u, h / 2 - 0.5 * u, 6 * u)
        pic.paint(corner, BLUE if on else GREY, 1.0 if on else 0.55)
        for k in (0, 1, 2):
            o = (7 + 6.5 * k) * u
            pic.paint(segment(w - 6 * u, h - 6 * u - o, w - 6 * u - o, h - 6 * u, 1.1 * u), GOLD if on else ink)
        return pic
    pic = sign_plate(w, h, u, on)
    cy = h / 2
    left = 8 * u
    if kind == "mail":
        envelope(pic, left + 11 * u, cy, u, ink)
        # a message of three lines leaving the envelope
        for i, length in enumerate((44, 36, 40)):
            y = cy + (i - 1) * 5.5 * u
            pic.paint(segment(left + 28 * u, y, left + 28 * u + length * u, y, 1.0 * u), GOLD if on else ink,
                      1.0 if on else 0.7)
    elif kind == "za":
        emblem(pic, 12.5 * u, cy, 8.5 * u, ink, GOLD if on else ink)
    elif kind == "http":
        globe(pic, left + 9 * u, cy, u, ink)
        for i, length in enumerate((34, 26)):
            y = cy + (i - 0.5) * 6 * u
            pic.paint(segment(left + 24 * u, y, left + 24 * u + length * u, y, 1.0 * u), GOLD if on else ink,
                      1.0 if on else 0.7)
    else:
        globe(pic, left + 9 * u, cy, u, ink)
        padlock(pic, left + 29 * u, cy, u, GOLD if on else ink)
        for i, length in enumerate((36, 28)):
            y = cy + (i - 0.5) * 6 * u
            pic.paint(segment(left + 42 * u, y, left + 42 * u + length * u, y, 1.0 * u), GOLD if on else ink,
                      1.0 if on else 0.7)
    way_out_arrow(pic, w - 19 * u, cy, u, GOLD if on else ink)
    return pic


# Index order of the site table: (id, drawer).
SITE = (
    [(101 + i, (lambda s, i=i: progress_step(s, i + 1, False))) for i in range(4)] +
    [(105 + i, (lambda s, i=i: progress_step(s, i + 1, True))) for i in range(4)] +
    [(119, lambda s: way_out_sign(s, "mail", False)), (120, lambda s: way_out_sign(s, "mail", True)),
     (113, lambda s: way_out_sign(s, "za", False)), (114, lambda s: way_out_sign(s, "za", True)),
     (115, lambda s: way_out_sign(s, "http", False)), (116, lambda s: way_out_sign(s, "http", True)),
     (117, lambda s: way_out_sign(s, "https", False)), (118, lambda s: way_out_sign(s, "https", True)),
     (111, lambda s: way_out_sign(s, "resize", False)), (112, lambda s: way_out_sign(s, "resize", True))])


# --- the pastille and the about emblem ----------------------------------------

def square_side(scale):
    return scaled(64, scale)


def button_disc(side):
    pic = Picture(side, side)
    u = side / 64.0
    c = side / 2
    pic.paint(circle(c, c + 1.2 * u, 30 * u), (0, 0, 0), 0.25)  # a soft drop
    pic.paint(circle(c, c, 29 * u), BLUE, shade=vertical(BLUE_LIGHT, BLUE_DEEP, 2 * u, 60 * u))
    pic.paint(ring(c, c, 27.2 * u, 1.1 * u), WHITE, 0.5)
    return pic, u, c


def pastille_frame(scale, frame):
    side = square_side(scale)
    pic, u, c = button_disc(side)
    emblem(pic, c, c, 17 * u, WHITE, GOLD)
    if frame > 0:
        # a spark with a fading tail, one twelfth of a turn further each frame
        head = (frame - 1) * 2 * math.pi / 11
        for k in range(6):
            a = head - k * 0.16
            pic.paint(circle(c + 23.5 * u * math.sin(a), c - 23.5 * u * math.cos(a), (2.6 - 0.3 * k) * u), GOLD,
                      1.0 - 0.15 * k)
    return pic


def about_logo(scale):
    side = square_side(scale)
    pic, u, c = button_disc(side)
    emblem(pic, c, c, 19 * u, WHITE, GOLD)
    pic.paint(ring(c, c, 23.5 * u, 0.7 * u), GOLD, 0.6)
    return pic


# --- output -------------------------------------------------------------------

def rows(kind):
    """(scale, id or frame, picture) in table order."""
    out = []
    for scale in SCALES:
        if kind == "site":
            out.extend((scale, ident, draw(scale)) for ident, draw in SITE)
        elif kind == "pastille":
            out.extend((scale, frame, pastille_frame(scale, frame)) for frame in range(12))
        elif kind == "about":
            out.append((scale, 0, about_logo(scale)))
        else:
            raise SystemExit("unknown set: " + kind)
    return out


def write_table(kind, out_path, png_dir):
    lines = ["// Generated at build time by tools/artwork/window_art.py; not to be edited.", ""]
    entries = []
    for n, (scale, ident, pic) in enumerate(rows(kind)):
        data = pic.png()
        if png_dir:
            with open(os.path.join(png_dir, "%s_%d_%d.png" % (kind, scale, ident)), "wb") as f:
                f.write(data)
        lines.append("alignas(8) constexpr unsigned char internal_%s_png_%d[%d] = {" % (kind, n, len(data)))
        for i in range(0, len(data), 20):
            lines.append("  " + ",".join(str(b) for b in data[i:i + 20]) + ",")
        lines.append("};")
        entries.append("  {%d, %d, %d, %d, internal_%s_png_%d, %d}," % (scale, ident, pic.width, pic.height, kind, n,
                                                                        len(data)))
    lines.append("")
    lines.append("// {scale factor, id or frame, width, height, PNG bytes, byte length}, in table order.")
    lines.append("constexpr internal_art_entry internal_%s_art[%d] = {" % (kind, len(entries)))
    lines.extend(entries)
    lines.append("};")
    text = "\n".join(lines) + "\n"
    with open(out_path, "w", newline="\n") as f:
        f.write(text)


def main(argv):
    if len(argv) not in (3, 5) or (len(argv) == 5 and argv[3] != "--png-dir"):
        raise SystemExit(__doc__)
    png_dir = argv[4] if len(argv) == 5 else None
    if png_dir:
        os.makedirs(png_dir, exist_ok=True)
    write_table(argv[1], argv[2], png_dir)


if __name__ == "__main__":
    main(sys.argv)
