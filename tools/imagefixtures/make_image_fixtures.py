#!/usr/bin/env python3
"""Writes the small image fixtures of the decoder tests, byte by byte.

PNG and GIF files are built here from explicit samples (chunks, filters,
Adam7, LZW codes); each comes with a .rgba file holding the pixels a decoder
must produce (width x height x 4 bytes, straight alpha), worked out from the
samples by the output rules of each format. JPEG files are compressed by
libjpeg-turbo's cjpeg from PPM/PGM sources written here; their .rgba files hold
those sources (JPEG is lossy, the tests allow for it).

Run from the repository root: python3 tools/imagefixtures/make_image_fixtures.py
"""

import os
import struct
import subprocess
import tempfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def out_dir(unit):
    d = os.path.join(ROOT, "tests", "graphics", unit, "data")
    os.makedirs(d, exist_ok=True)
    return d


def write(path, data):
    with open(path, "wb") as f:
        f.write(bytes(data))


# --- PNG ----------------------------------------------------------------------

def chunk(kind, data):
    body = kind.encode("ascii") + bytes(data)
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
ADAM7 = [(0, 8, 0, 8), (0, 8, 4, 8), (4, 8, 0, 4), (0, 4, 2, 4), (2, 4, 0, 2), (0, 2, 1, 2), (1, 2, 0, 1)]


def pack_row(values, depth, colour):
    if depth < 8:
        out = bytearray((len(values) * depth + 7) // 8)
        for i, v in enumerate(values):
            bit = i * depth
            out[bit // 8] |= v << (8 - depth - bit % 8)
        return bytes(out)
    out = bytearray()
    for pixel in values:
        for v in pixel:
            out += struct.pack(">H", v) if depth == 16 else bytes([v])
    return bytes(out)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def filter_row(kind, row, prev, bpp):
    out = bytearray([kind])
    for i, x in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prev[i] if prev else 0
        c = prev[i - bpp] if prev and i >= bpp else 0
        pred = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
        out.append((x - pred) & 0xFF)
    return bytes(out)


def png_raw(w, h, depth, colour, adam7, sample):
    bpp = max(1, depth * CHANNELS[colour] // 8)
    passes = ADAM7 if adam7 else [(0, 1, 0, 1)]
    raw, count = bytearray(), 0
    for r0, dr, c0, dc in passes:
        if r0 >= h or c0 >= w:
            continue
        prev = None
        for y in range(r0, h, dr):
            xs = range(c0, w, dc)
            if depth < 8:
                row = pack_row([sample(x, y)[0] for x in xs], depth, colour)
            else:
                row = pack_row([sample(x, y) for x in xs], depth, colour)
            raw += filter_row(count % 5, row, prev, bpp)
            prev = row
            count += 1
    return bytes(raw)


def png_file(w, h, depth, colour, adam7, sample, before=(), split=1, level=9):
    ihdr = struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, 1 if adam7 else 0)
    data = zlib.compress(png_raw(w, h, depth, colour, adam7, sample), level)
    out = bytes([137, 80, 78, 71, 13, 10, 26, 10]) + chunk("IHDR", ihdr)
    for kind, body in before:
        out += chunk(kind, body)
    step = (len(data) + split - 1) // split
    for i in range(0, len(data), step):
        out += chunk("IDAT", data[i:i + step])
    return out + chunk("IEND", b"")


def png_expected(w, h, depth, colour, sample, palette=None, key=None):
    out = bytearray()
    for y in range(h):
        for x in range(w):
            s = sample(x, y)
            msb = (lambda v: v >> 8) if depth == 16 else (lambda v: v)
            if colour == 0:
                v = s[0] * (255 // ((1 << depth) - 1)) if depth < 8 else msb(s[0])
                p = [v, v, v, 0 if key is not None and s[0] == key[0] else 255]
            elif colour == 2:
                p = [msb(s[0]), msb(s[1]), msb(s[2]), 0 if key is not None and list(s) == list(key) else 255]
            elif colour == 3:
                i = s[0] if s[0] < len(palette) else 0
                p = list(palette[i])
            elif colour == 4:
                p = [msb(s[0])] * 3 + [msb(s[1])]
            else:
                p = [msb(v) for v in s]
            if p[3] == 0:
                p = [0, 0, 0, 0]
            out += bytes(p)
    return out


def make_png():
    d = out_dir("decpng")
    formats = [(0, 1), (0, 2), (0, 4), (0, 8), (0, 16), (2, 8), (2, 16), (3, 1), (3, 2), (3, 4), (3, 8),
               (4, 8), (4, 16), (6, 8), (6, 16)]
    for colour, depth in formats:
        top = (1 << depth) - 1
        entries = min(1 << depth, 40)

        def sample(x, y, c=colour, dp=depth, t=top, n=entries):
            vals = [((x * 5 + y * 11 + k * 23 + 1) * (2741 if dp == 16 else 1)) & t for k in range(CHANNELS[c])]
            return [v % n for v in vals] if c == 3 else vals

        palette = [(i * 6, 255 - i * 3, (i * 37) & 0xFF, 255) for i in range(entries)]
        before = [("PLTE", bytes(v for p in palette for v in p[:3]))] if colour == 3 else []
        for adam7 in (False, True):
            w, h = (11, 7)
            name = "c%d_d%d%s" % (colour, depth, "_adam7" if adam7 else "")
            write(os.path.join(d, name + ".png"), png_file(w, h, depth, colour, adam7, sample, before))
            write(os.path.join(d, name + ".rgba"), png_expected(w, h, depth, colour, sample, palette))

    # Transparency keys and palette alpha.
    def grey(x, y):
        return [(x + y) & 3]
    write(os.path.join(d, "c0_d2_trns.png"), png_file(5, 3, 2, 0, False, grey, [("tRNS", b"\x00\x02")]))
    write(os.path.join(d, "c0_d2_trns.rgba"), png_expected(5, 3, 2, 0, grey, key=[2]))

    def rgb16(x, y):
        return [0x1234 if x == 1 else 0x1200 + x, 0x5678, 0x9ABC]
    write(os.path.join(d, "c2_d16_trns.png"),
          png_file(4, 2, 16, 2, True, rgb16, [("tRNS", struct.pack(">HHH", 0x1234, 0x5678, 0x9ABC))]))
    write(os.path.join(d, "c2_d16_trns.rgba"), png_expected(4, 2, 16, 2, rgb16, key=[0x1234, 0x5678, 0x9ABC]))

    pal = [(200, 10, 20, 0), (30, 40, 50, 128), (60, 70, 80, 255), (90, 100, 110, 255)]

    def idx(x, y):
        return [(x * 3 + y) % 5]  # index 4 lies beyond the palette
    write(os.path.join(d, "c3_d4_trns.png"),
          png_file(6, 6, 4, 3, True, idx,
                   [("PLTE", bytes(v for p in pal for v in p[:3])), ("tRNS", bytes([0, 128])),
                    ("tEXt", b"Comment\x00made by hand")], split=3))
    write(os.path.join(d, "c3_d4_trns.rgba"), png_expected(6, 6, 4, 3, idx, pal))

    # Adam7 with one column and with one row, and a stored (level 0) stream.
    def ramp(x, y):
        return [(x * 40 + y * 9) & 0xFF, (y * 30) & 0xFF, 128, 255 - x]
    for name, w, h in (("adam7_w1", 1, 9), ("adam7_h1", 9, 1), ("adam7_1x1", 1, 1)):
        write(os.path.join(d, name + ".png"), png_file(w, h, 8, 6, True, ramp))
        write(os.path.join(d, name + ".rgba"), png_expected(w, h, 8, 6, ramp))
    write(os.path.join(d, "stored.png"), png_file(8, 8, 8, 6, False, ramp, level=0, split=4))
    write(os.path.join(d, "stored.rgba"), png_expected(8, 8, 8, 6, ramp))


# --- GIF ----------------------------------------------------------------------

def lzw_encode(indices, mcs, clear_every=0):
    """GIF LZW: codes packed least significant bit first."""
    clear, end = 1 << mcs, (1 << mcs) + 1
    codes = []  # (code, width)
    width, nxt, table = mcs + 1, clear + 2, {}

    def emit(code):
        nonlocal width
        codes.append((code, width))

    emit(clear)
    cur, emitted = indices[0], 0
    for p in indices[1:]:
        if (cur, p) in table:
            cur = table[(cur, p)]
            continue
        emit(cur)
        emitted += 1
        if nxt >= (1 << width) and width < 12:
            width += 1
        if clear_every and emitted % clear_every == 0:
            emit(clear)
            width, nxt, table = mcs + 1, clear + 2, {}
        elif nxt < 4096:
            table[(cur, p)] = nxt
            nxt += 1
        cur = p
    emit(cur)
    if nxt >= (1 << width) and width < 12:
        width += 1
    emit(end)
    out, acc, bits = bytearray(), 0, 0
    for code, w in codes:
        acc |= code << bits
        bits += w
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    if bits:
        out.append(acc & 0xFF)
    return bytes(out)


def lzw_decode(data, mcs, wanted):
    """The decoder's expansion, written out again to check the encoder."""
    clear, end = 1 << mcs, (1 << mcs) + 1
    prefix, suffix = [0] * 4096, [0] * 4096
    for i in range(clear):
        prefix[i], suffix[i] = 4096, i & 0xFF
    width, nxt, prev, first, out = mcs + 1, clear + 2, None, 0, []
    acc = bits = 0
    for byte in data:
        if len(out) >= wanted:
            break
        acc |= byte << bits
        bits += 8
        while bits >= width:
            code = acc & ((1 << width) - 1)
            acc >>= width
            bits -= width
            if code == clear:
                width, nxt, prev = mcs + 1, clear + 2, None
                continue
            if code == end or code > nxt:
                continue
            if prev is None:
                first = suffix[code]
                out.append(first)
                prev = code
                continue
            stack, walk = [], code
            if code == nxt:
                stack.append(first)
                walk = prev
            while walk > clear:
                stack.append(suffix[walk])
                walk = prefix[walk]
            stack.append(suffix[walk])
            sf = stack[-1]
            out.extend(reversed(stack))
            if nxt < 4096:
                prefix[nxt], suffix[nxt] = prev, sf
                nxt += 1
                if nxt - 1 == (1 << width) - 1 and width <= 11:
                    width += 1
            prev, first = code, sf
    return out


def sub_blocks(data, size=255):
    out = bytearray()
    for i in range(0, len(data), size):
        piece = data[i:i + size]
        out += bytes([len(piece)]) + piece
    return bytes(out + b"\x00")


def gif_file(sw, sh, palette, indices, mcs, interlaced=False, local=None, gces=(), extensions=b"",
             descriptor=None, signature=b"GIF89a", clear_every=0, data_override=None):
    """A one-image file; `indices` fill the image's rectangle (the descriptor's
    width and height, the whole screen by default) row after row."""
    table_bits = max(1, (len(palette) - 1).bit_length()) - 1
    out = bytearray(signature + struct.pack("<HHBBB", sw, sh, 0x80 | table_bits, 0, 0))
    for i in range(2 << table_bits):
        out += bytes(palette[i] if i < len(palette) else (0, 0, 0))
    out += extensions
    for flag, index in gces:
        out += bytes([0x21, 0xF9, 4, flag, 0, 0, index, 0])
    left, top, w, h = descriptor or (0, 0, sw, sh)
    packed = 0x40 if interlaced else 0
    if local is not None:
        local_bits = max(1, (len(local) - 1).bit_length()) - 1
        packed |= 0x80 | local_bits
    out += b"\x2c" + struct.pack("<HHHHB", left, top, w, h, packed)
    if local is not None:
        for i in range(2 << local_bits):
            out += bytes(local[i] if i < len(local) else (0, 0, 0))
    order = list(range(h))
    if interlaced:
        order = list(range(0, h, 8)) + list(range(4, h, 8)) + list(range(2, h, 4)) + list(range(1, h, 2))
    stream = [indices[y * w + x] for y in order for x in range(w)]
    data = data_override if data_override is not None else lzw_encode(stream, mcs, clear_every)
    assert data_override is not None or lzw_decode(data, mcs, w * h)[:w * h] == stream
    out += bytes([mcs]) + sub_blocks(data) + b"\x3b"
    return bytes(out)


def gif_expected(sw, sh, palette, indices, transparent=None, descriptor=None):
    """The screen's pixels: the image's rectangle placed at its left and top,
    clipped to the screen; the rest fully transparent."""
    left, top, w, h = descriptor or (0, 0, sw, sh)
    out = bytearray()
    for y in range(sh):
        for x in range(sw):
            ix, iy = x - left, y - top
            i = indices[iy * w + ix] if 0 <= ix < w and 0 <= iy < h else None
            out += bytes([0, 0, 0, 0]) if i is None or i == transparent else bytes(palette[i]) + b"\xff"
    return out


def make_gif():
    d = out_dir("decgif")
    pal4 = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255)]
    idx = [(x * 3 + y * 2) % 4 for y in range(6) for x in range(9)]

    def save(name, data, expected):
        write(os.path.join(d, name + ".gif"), data)
        write(os.path.join(d, name + ".rgba"), expected)

    save("basic", gif_file(9, 6, pal4, idx, 2), gif_expected(9, 6, pal4, idx))
    tall = [(x + y * 5) % 4 for y in range(19) for x in range(5)]
    save("interlaced", gif_file(5, 19, pal4, tall, 2, interlaced=True), gif_expected(5, 19, pal4, tall))
    # Of two graphic control extensions, the last one counts.
    save("transparent", gif_file(9, 6, pal4, idx, 2, gces=[(1, 3), (1, 1)]), gif_expected(9, 6, pal4, idx, 1))
    save("transparent_off", gif_file(9, 6, pal4, idx, 2, gces=[(1, 3), (0, 1)]), gif_expected(9, 6, pal4, idx))
    loc = [(10, 20, 30), (40, 50, 60), (70, 80, 90), (100, 110, 120)]
    save("local_table", gif_file(9, 6, pal4, idx, 2, local=loc), gif_expected(9, 6, loc, idx))
    ext = (b"\x21\xfe" + sub_blocks(b"a comment") + b"\x21\xff" + sub_blocks(b"NETSCAPE2.0\x03\x01\x00\x00")
           + b"\x21\x01\x0c" + bytes(12) + sub_blocks(b"plain text"))
    save("extensions", gif_file(9, 6, pal4, idx, 2, extensions=ext, signature=b"gif87a"),
         gif_expected(9, 6, pal4, idx))
    # Images placed on their screen: inside it, interlaced, and over its edges
    # (clipped); the screen around them stays transparent.
    def pattern(w, h):
        return [(x * 3 + y * 2 + x * y) % 4 for y in range(h) for x in range(w)]
    for name, sw, sh, place, interlaced in (("placed", 10, 10, (2, 3, 4, 4), False),
                                            ("placed_interlaced", 12, 16, (3, 2, 5, 11), True),
                                            ("overhang", 10, 10, (7, 8, 6, 5), False),
                                            ("overhang_interlaced", 8, 10, (1, 6, 4, 12), True)):
        image = pattern(place[2], place[3])
        save(name, gif_file(sw, sh, pal4, image, 2, interlaced=interlaced, descriptor=place),
             gif_expected(sw, sh, pal4, image, descriptor=place))
    # Data holding more indexes than the image: the image takes the first ones.
    save("descriptor", gif_file(9, 6, pal4, idx, 2, descriptor=(3, 2, 4, 4), data_override=lzw_encode(idx, 2)),
         gif_expected(9, 6, pal4, idx[:16], descriptor=(3, 2, 4, 4)))
    # 256 colours of pseudo-random indexes: the dictionary fills to 4,096 codes
    # and decoding goes on with 12-bit codes; and the same with clear codes.
    pal256 = [(i, 255 - i, (i * 7) & 0xFF) for i in range(256)]
    seed, noise = 12345, []
    for _ in range(96 * 64):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        noise.append((seed >> 16) & 0xFF)
    save("full_dictionary", gif_file(96, 64, pal256, noise, 8), gif_expected(96, 64, pal256, noise))
    save("clear_codes", gif_file(96, 64, pal256, noise, 8, clear_every=700), gif_expected(96, 64, pal256, noise))
    # The same data over the screen's edges: most strings land off the screen.
    for name, sw, sh, place, interlaced, clears in (("clipped_dictionary", 64, 48, (40, 30, 96, 64), True, 0),
                                                    ("clipped_clear_codes", 64, 48, (20, 0, 96, 64), False, 700)):
        save(name, gif_file(sw, sh, pal256, noise, 8, interlaced=interlaced, descriptor=place, clear_every=clears),
             gif_expected(sw, sh, pal256, noise, descriptor=place))
    # Data that stop early: the pixels they do not reach take index 0.
    short = lzw_encode(idx[:20], 2)[:-1]
    got = lzw_decode(short, 2, 54)
    reached = got + [0] * (54 - len(got))
    save("short_data", gif_file(9, 6, pal4, idx, 2, data_override=short), gif_expected(9, 6, pal4, reached))


# --- JPEG ---------------------------------------------------------------------

def make_jpeg():
    d = out_dir("decjpg")

    def run(name, w, h, pixels, grey, *options):
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "in.pgm" if grey else "in.ppm")
            head = ("P5" if grey else "P6") + " %d %d 255\n" % (w, h)
            with open(src, "wb") as f:
                f.write(head.encode("ascii"))
                for p in pixels:
                    f.write(bytes([p[0]]) if grey else bytes(p[:3]))
            jpg = subprocess.run(["cjpeg", *options, src], check=True, capture_output=True).stdout
        write(os.path.join(d, name + ".jpg"), jpg)
        write(os.path.join(d, name + ".rgba"), b"".join(bytes([p[0], p[0], p[0], 255]) if grey else
                                                        bytes(p[:3]) + b"\xff" for p in pixels))

    # Flat 8 x 8 blocks at quality 100 come back within a step or two.
    blocks = [(40, 80, 160), (200, 30, 30), (250, 250, 250), (10, 120, 10)]
    colour = [blocks[(x // 8) + 2 * (y // 8)] for y in range(16) for x in range(16)]
    run("blocks_q100", 16, 16, colour, False, "-quality", "100", "-sample", "1x1")
    run("blocks_progressive", 16, 16, colour, False, "-quality", "100", "-sample", "1x1", "-progressive")
    run("blocks_restart", 16, 16, colour, False, "-quality", "100", "-sample", "1x1", "-restart", "1B")
    grey = [((x // 8) * 80 + (y // 8) * 50 + 20,) for y in range(16) for x in range(24)]
    run("grey_q100", 24, 16, grey, True, "-quality", "100")
    ramp = [((x * 9) & 0xFF, (y * 13) & 0xFF, 128) for y in range(19) for x in range(29)]
    run("ramp_q75", 29, 19, ramp, False, "-quality", "75")


if __name__ == "__main__":
    make_png()
    make_gif()
    make_jpeg()
