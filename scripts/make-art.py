#!/usr/bin/env python3
"""Draws the installer's pictures and writes them into Installer/res/.

The motif is a desktop computer (monitor on a system unit) with a compact
disc leaning in front of it. It is drawn from a handful of shapes with
supersampling, so the same description serves the 16x16 and 32x32 icon
images and the 32x32 banner picture.

Outputs (all committed, so that building needs no image tools):
  app.ico       icon file: 16x16 and 32x32 PNG images, 1,600 bytes
  icon16.png    the 16x16 image as stored in resource RT_ICON 30001 (468 bytes)
  icon32.png    the 32x32 image as stored in resource RT_ICON 30002 (1,094 bytes)
  pictures.bin  the setup window's two pictures, resource RCDATA 1 (2,021
                bytes): the 32x32 motif on the banner blue RGB(128,128,255)
                and the 413x5 line under the banner, blue at both ends,
                orange inside, as JPEGs that share their tables and headers
  pictures.h    where the window finds each picture's pieces in pictures.bin
and into tests/fixtures/pictures/ the two pictures as the JPEGs they were
made as (icon.jpg 1,202 bytes, line.jpg 1,152 bytes), which the window must
show pixel for pixel.

Only the standard library is used for drawing, for the PNGs (zlib) and for
putting the pictures' JPEGs together; the JPEGs are encoded by `cjpeg`, and
each picture is checked against them with `djpeg` (libjpeg-turbo-progs).
Run:
python3 scripts/make-art.py [outdir]
(an outdir takes every output). Pass --png DIR to also write PNG previews
(needs ImageMagick's `convert`).
"""

import colorsys
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

BANNER_BLUE = (128, 128, 255)
SUPERSAMPLE = 8
PASS = object()  # a shape that lets the layers below show through here


# ---------------------------------------------------------------- drawing

def clamp(v):
    return max(0, min(255, int(round(v))))


def mix(a, b, t):
    return tuple(clamp(a[i] + (b[i] - a[i]) * t) for i in range(3))


def shade(c, f):
    return tuple(clamp(v * f) for v in c)


class Motif:
    """The computer with its disc, in a 32x32 unit square.

    `outline` is the width of the dark contours in units; it is one target
    pixel, so the 16x16 image keeps crisp edges instead of half-tone smears.
    """

    CASE = (222, 216, 196)
    CASE_DARK = (170, 163, 140)
    EDGE = (52, 52, 60)
    SCREEN_TOP = (18, 40, 140)
    SCREEN_BOTTOM = (40, 150, 225)

    def __init__(self, outline):
        self.t = outline

    def rect(self, x, y, x0, y0, x1, y1):
        return x0 <= x < x1 and y0 <= y < y1

    def color(self, x, y):
        """Colour at unit coordinate (x, y), or None where nothing is drawn."""
        for layer in (self.disc, self.case, self.stand, self.monitor):
            c = layer(x, y)
            if c is PASS:
                continue
            if c is not None:
                return c
        return None

    def disc(self, x, y):
        cx, cy, r = 9.0, 24.0, 7.0
        dx, dy = x - cx, y - cy
        d = math.hypot(dx, dy)
        t = self.t
        if d >= r + t:
            return None
        if d >= r:
            return self.EDGE
        if d < 1.2:
            return PASS  # the centre hole shows the computer behind it
        if d < 1.2 + t * 0.7:
            return (120, 120, 130)
        if d < 2.8:
            return (236, 238, 244)  # clear plastic hub
        # Silver with the rainbow sheen of the data side: the hue turns
        # around the disc, weakly saturated, and a light streak runs from top
        # left to bottom right.
        a = math.atan2(dy, dx)
        hue = (a / (2 * math.pi) + 0.5) % 1.0
        rgb = colorsys.hsv_to_rgb(hue, 0.45, 1.0)
        base = mix((190, 194, 208), tuple(v * 255 for v in rgb), 0.5)
        streak = abs(math.cos(a - math.pi / 4))
        c = mix(base, (255, 255, 255), 0.6 * streak ** 8)
        ring = (d - 2.8) / (r - 2.8)
        return shade(c, 1.0 - 0.1 * ring)

    def case(self, x, y):
        # Coordinates are even numbers so that both the 32 and the 16 pixel
        # image get their edges on pixel boundaries.
        x0, y0, x1, y1 = 2.0, 22.0, 30.0, 32.0
        t = self.t
        if not self.rect(x, y, x0, y0, x1, y1):
            return None
        if x < x0 + t or x >= x1 - t or y < y0 + t or y >= y1 - t:
            return self.EDGE
        if y < y0 + 2 * t:
            return (248, 245, 232)  # lit top edge
        # drive slot and power light on the right, where the disc leaves room
        if self.rect(x, y, 18.0, 26.0, 24.0, 26.0 + t):
            return (60, 58, 52)
        if self.rect(x, y, 26.0, 28.0, 28.0, 28.0 + t):
            return (30, 200, 60)
        f = (y - y0) / (y1 - y0)
        return mix(self.CASE, self.CASE_DARK, f * 0.8)

    def stand(self, x, y):
        if self.rect(x, y, 12.0, 20.0, 20.0, 22.0):
            return self.EDGE if (x < 12.0 + self.t or x >= 20.0 - self.t) else self.CASE_DARK
        return None

    def monitor(self, x, y):
        x0, y0, x1, y1 = 4.0, 0.0, 28.0, 20.0
        t = self.t
        if not self.rect(x, y, x0, y0, x1, y1):
            return None
        if x < x0 + t or x >= x1 - t or y < y0 + t or y >= y1 - t:
            return self.EDGE
        sx0, sy0, sx1, sy1 = 8.0, 4.0, 24.0, 16.0
        detailed = t < 1.5  # room for a recessed frame and a power light
        if detailed and self.rect(x, y, sx0 - t, sy0 - t, sx1 + t, sy1 + t) \
                and not self.rect(x, y, sx0, sy0, sx1, sy1):
            return (96, 94, 86)
        if self.rect(x, y, sx0, sy0, sx1, sy1):
            f = (y - sy0) / (sy1 - sy0)
            c = mix(self.SCREEN_TOP, self.SCREEN_BOTTOM, f)
            # glare: a soft diagonal band across the upper left
            g = (x - sx0) + (y - sy0) * 1.5
            if 2.0 < g < 8.0:
                c = mix(c, (255, 255, 255), 0.35 * math.sin((g - 2.0) / 6.0 * math.pi))
            return c
        if detailed and self.rect(x, y, 22.0, 17.0, 24.0, 18.0):
            return (30, 200, 60)  # monitor power light
        f = (y - y0) / (y1 - y0)
        return mix((242, 238, 224), self.CASE, f)


def render(size, background=None):
    """Renders the motif at size x size pixels.

    With a background colour, edges are blended into it (for the JPEG).
    Without one, a pixel is opaque when at least half of it is covered and
    its colour is the mean of the covered samples: icons have a one-bit
    mask, so blending with an unknown desktop is impossible.
    Returns rows of (r, g, b) or None for transparent pixels.
    """
    unit = 32.0 / size
    motif = Motif(outline=unit)
    n = SUPERSAMPLE
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0]
            hits = 0
            for sy in range(n):
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) * unit
                    y = (py + (sy + 0.5) / n) * unit
                    c = motif.color(x, y)
                    if c is None:
                        if background is None:
                            continue
                        c = background
                    hits += 1
                    for i in range(3):
                        acc[i] += c[i]
            if background is None and hits * 2 < n * n:
                row.append(None)
            else:
                row.append(tuple(clamp(a / hits) for a in acc))
        rows.append(row)
    return rows


def line_picture(width=413, height=5):
    """The line under the banner: blue at both ends, orange in the middle,
    with a light top row and a darker bottom row so it reads as a bar."""
    blue = (36, 64, 210)
    orange = (255, 146, 16)
    light = [1.15, 1.05, 1.0, 0.88, 0.76]
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            u = math.sin(x / (width - 1) * math.pi)  # 0 at the ends, 1 in the middle
            t = u * u * (3 - 2 * u)  # smoothstep: short dull zone between the colours
            row.append(shade(mix(blue, orange, t), light[y * len(light) // height]))
        rows.append(row)
    return rows


# ---------------------------------------------------------------- icons

def icon_colours(rows):
    """The colour each opaque pixel gets: its own, or, beyond 255 colours
    (a palette's 256 entries less the transparent one), the nearest of a
    median-cut palette."""
    counts = colors_with_counts(rows)
    if len(counts) <= 255:
        return {c: c for c in counts}
    pal = median_cut(counts, 255)
    return {c: nearest(pal, c) for c in counts}


def colors_with_counts(rows):
    counts = {}
    for row in rows:
        for c in row:
            if c is not None:
                counts[c] = counts.get(c, 0) + 1
    return counts


def median_cut(counts, n):
    boxes = [list(counts.items())]
    while len(boxes) < n:
        boxes.sort(key=lambda b: -spread(b)[0])
        box = boxes.pop(0)
        if len(box) < 2:
            boxes.append(box)
            break
        _, ch = spread(box)
        box.sort(key=lambda e: e[0][ch])
        half = sum(w for _, w in box) / 2.0
        acc, cut = 0, 1
        for i, (_, w) in enumerate(box):
            acc += w
            if acc >= half:
                cut = max(1, min(len(box) - 1, i + 1))
                break
        boxes += [box[:cut], box[cut:]]
    out = []
    for box in boxes:
        tw = sum(w for _, w in box)
        out.append(tuple(clamp(sum(c[i] * w for c, w in box) / tw) for i in range(3)))
    return sorted(set(out))


def spread(box):
    best = (-1, 0)
    for ch in range(3):
        vals = [c[ch] for c, _ in box]
        best = max(best, (max(vals) - min(vals), ch))
    return best


def nearest(pal, c):
    return min(pal, key=lambda p: sum((p[k] - c[k]) ** 2 for k in range(3)))


def png_chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def filtered(lines, filters):
    """The image data with each line behind its filter byte (one byte a
    pixel, so the left neighbour is the byte before)."""
    out = bytearray()
    above = bytes(len(lines[0]))
    for line, f in zip(lines, filters):
        out.append(f)
        for x, v in enumerate(line):
            a = line[x - 1] if x else 0
            b, c = above[x], (above[x - 1] if x else 0)
            out.append((v - (0, a, b, (a + b) // 2, paeth(a, b, c))[f]) & 0xFF)
        above = line
    return bytes(out)


def deflate(data, strategy):
    z = zlib.compressobj(9, zlib.DEFLATED, 15, 9, strategy)
    return z.compress(data) + z.flush()


def smallest_idat(lines):
    """The image data compressed as small as zlib makes it: each line's
    filter chosen in turn for the smallest result so far, then each once
    more against all the others, under both of zlib's strategies that suit
    filtered lines."""
    best = None
    for strategy in (zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED):
        filters = [0] * len(lines)
        for y in range(len(lines)):
            filters[y] = min(range(5), key=lambda f: (len(deflate(
                filtered(lines[:y + 1], filters[:y] + [f]), strategy)), f))
        for y in range(len(lines)):
            filters[y] = min(range(5), key=lambda f: (len(deflate(
                filtered(lines, filters[:y] + [f] + filters[y + 1:]), strategy)), f))
        data = deflate(filtered(lines, filters), strategy)
        if best is None or len(data) < len(best):
            best = data
    return best


def icon_image(rows):
    """One icon image as the RT_ICON resource and the .ico file hold it: a
    PNG, which Windows reads as an icon image since Vista (the lowest system
    the manifest names) and Wine as well, in about half the bytes of the
    8-bit bitmap with its mask. Palette colours (8 bits), entry 0 the
    transparent one (tRNS of one byte: entries behind it are opaque), the
    others in the order the pixels first use them, which compresses best
    here; no ancillary chunk. Opaque pixels keep their colour exactly, so
    the icon shows the same pixels as the bitmap did."""
    size = len(rows)
    colour = icon_colours(rows)
    order = list(dict.fromkeys(colour[c] for row in rows for c in row if c is not None))
    index = {c: i + 1 for i, c in enumerate(order)}
    lines = [bytes(0 if c is None else index[colour[c]] for c in row) for row in rows]
    header = struct.pack('>IIBBBBB', size, size, 8, 3, 0, 0, 0)
    palette = bytes(3) + b''.join(bytes(c) for c in order)
    return (b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', header) + png_chunk(b'PLTE', palette)
            + png_chunk(b'tRNS', b'\0') + png_chunk(b'IDAT', smallest_idat(lines)) + png_chunk(b'IEND', b''))


def ico_file(images):
    """ICONDIR + ICONDIRENTRYs + images; sizes listed in the order given.
    A PNG image counts as 32 bits per pixel: Windows makes an icon with an
    alpha channel of it."""
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b''.join(d for _, d in images)


# ---------------------------------------------------------------- JPEG

def ppm(rows):
    h, w = len(rows), len(rows[0])
    return b'P6\n%d %d\n255\n' % (w, h) + bytes(v for row in rows for c in row for v in c)


def cjpeg(rows):
    """The picture as libjpeg-turbo's cjpeg encodes it: quality 92,
    full-resolution chroma (at 32x32 pixels the default 2x2 subsampling
    bleeds the orange and blue into each other visibly)."""
    with tempfile.NamedTemporaryFile(suffix='.ppm', delete=False) as f:
        f.write(ppm(rows))
        src = f.name
    try:
        return subprocess.run(['cjpeg', '-quality', '92', '-sample', '1x1', '-optimize', src],
                              check=True, capture_output=True).stdout
    finally:
        os.unlink(src)


def djpeg(data):
    """Rows of (r, g, b) as libjpeg decodes the JPEG `data`."""
    out = subprocess.run(['djpeg', '-pnm'], input=data, check=True, capture_output=True).stdout
    head = out.split(b'\n', 3)  # P6, size, maximum, pixels
    w, h = map(int, head[1].split())
    px = head[3]
    return [[tuple(px[(y * w + x) * 3:(y * w + x) * 3 + 3]) for x in range(w)] for y in range(h)]


class BaselineJpeg:
    """The parts of a baseline JPEG that decide its pixels: size, components
    (id, quantisation table; all at full resolution), quantisation tables
    (zigzag order) and each component's 8x8 blocks of quantised
    coefficients (zigzag order), left to right, top to bottom."""

    def __init__(self, data):
        if data[:2] != b'\xff\xd8':
            raise ValueError('no JPEG')
        self.tables = {}
        huffman = {}
        at = 2
        while True:
            marker = data[at + 1]
            at += 2
            if marker == 0xD9:
                return
            length = struct.unpack_from('>H', data, at)[0]
            body = data[at + 2:at + length]
            at += length
            if marker == 0xDB:
                for i in range(0, len(body), 65):
                    if body[i] >> 4:
                        raise ValueError('16-bit quantisation table')
                    self.tables[body[i] & 15] = list(body[i + 1:i + 65])
            elif marker == 0xC4:
                i = 0
                while i < len(body):
                    counts = body[i + 1:i + 17]
                    huffman[(body[i] >> 4, body[i] & 15)] = code_table(counts, body[i + 17:i + 17 + sum(counts)])
                    i += 17 + sum(counts)
            elif marker == 0xC0:
                _, self.height, self.width, n = struct.unpack_from('>BHHB', body)
                self.components = []
                for k in range(n):
                    cid, sampling, table = body[6 + 3 * k:9 + 3 * k]
                    if sampling != 0x11:
                        raise ValueError('subsampled component')
                    self.components.append((cid, table))
            elif marker == 0xDA:
                order = [cid for cid, _ in self.components]
                if list(body[1:1 + 2 * body[0]:2]) != order:
                    raise ValueError('not one scan of all components')
                coding = [(t >> 4, t & 15) for t in body[2:2 + 2 * body[0]:2]]
                end = at
                while data[end] != 0xFF or data[end + 1] == 0:
                    end += 1
                self.blocks = self.decode_scan(data[at:end], coding, huffman)
                at = end
            elif 0xC1 <= marker <= 0xCF or marker == 0xDD:
                raise ValueError('not a baseline JPEG without restarts: marker %02X' % marker)

    def decode_scan(self, scan, coding, huffman):
        bits = ''.join('{:08b}'.format(b) for b in scan.replace(b'\xff\x00', b'\xff'))
        at = 0

        def symbol(table):
            nonlocal at
            for length in range(1, 17):
                found = table.get(bits[at:at + length])
                if found is not None:
                    at += length
                    return found
            raise ValueError('bad Huffman code')

        def value(size):
            nonlocal at
            v = int(bits[at:at + size], 2) if size else 0
            at += size
            return v if size == 0 or v >= 1 << (size - 1) else v - (1 << size) + 1

        count = ((self.width + 7) // 8) * ((self.height + 7) // 8)
        blocks = [[] for _ in self.components]
        dc = [0] * len(self.components)
        for _ in range(count):
            for c, (dc_table, ac_table) in enumerate(coding):
                block = [0] * 64
                dc[c] += value(symbol(huffman[(0, dc_table)]))
                block[0] = dc[c]
                k = 1
                while k < 64:
                    rs = symbol(huffman[(1, ac_table)])
                    if rs & 15 == 0 and rs != 0xF0:
                        break  # end of block
                    k += rs >> 4
                    block[k] = value(rs & 15)
                    k += 1
                blocks[c].append(block)
        return blocks


def code_table(counts, symbols):
    """Canonical Huffman codes as bit strings -> symbol."""
    table, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(counts[length - 1]):
            table['{:0{}b}'.format(code, length)] = symbols[k]
            code += 1
            k += 1
        code <<= 1
    return table


def magnitude(v):
    return abs(v).bit_length()


def block_symbols(block, previous_dc):
    """A block's Huffman symbols with their extra bits: (AC?, symbol, bit
    count, bits)."""
    def bits(v, size):
        return v if v >= 0 else v + (1 << size) - 1
    diff = block[0] - previous_dc
    size = magnitude(diff)
    out = [(0, size, size, bits(diff, size))]
    last = max([k for k in range(1, 64) if block[k]], default=0)
    run = 0
    for k in range(1, last + 1):
        if block[k] == 0:
            run += 1
            continue
        while run > 15:
            out.append((1, 0xF0, 0, 0))
            run -= 16
        size = magnitude(block[k])
        out.append((1, run << 4 | size, size, bits(block[k], size)))
        run = 0
    if last < 63:
        out.append((1, 0x00, 0, 0))
    return out


def optimal_code(freq):
    """Code lengths as libjpeg's jpeg_gen_optimal_table makes them: a
    Huffman code with one reserved all-ones code point, no code longer than
    16 bits. Returns the DHT counts (16) and the symbols in code order."""
    f = dict(freq)
    f[256] = 1  # the reserved code point
    size = {s: 0 for s in f}
    chain = {s: None for s in f}
    while len([s for s in f if f[s]]) > 1:
        live = sorted((n, -s) for s, n in f.items() if n)  # least frequent, highest symbol first
        c1, c2 = -live[0][1], -live[1][1]
        f[c1] += f[c2]
        f[c2] = 0
        for head in (c1, c2):
            s = head
            while s is not None:
                size[s] += 1
                s = chain[s]
        tail = c1
        while chain[tail] is not None:
            tail = chain[tail]
        chain[tail] = c2
    counts = [0] * 33
    for s, n in size.items():
        counts[n] += 1
    for i in range(32, 16, -1):  # the lengths above 16 moved up, as libjpeg does
        while counts[i]:
            j = i - 2
            while counts[j] == 0:
                j -= 1
            counts[i] -= 2
            counts[i - 1] += 1
            counts[j + 1] += 2
            counts[j] -= 1
    i = 16
    while counts[i] == 0:
        i -= 1
    counts[i] -= 1  # the reserved code point leaves
    order = sorted((n, s) for s, n in size.items() if s != 256)
    return counts[1:17], [s for _, s in order]


def segment(marker, body):
    return bytes([0xFF, marker]) + struct.pack('>H', len(body) + 2) + body


def entropy_coded(symbols, codes):
    """A scan's bytes: the symbols' codes and extra bits, padded with ones,
    each 0xFF byte followed by a stuffed zero."""
    bits = ''.join(codes[kind][sym] + ('{:0{}b}'.format(v, n) if n else '') for kind, sym, n, v in symbols)
    bits += '1' * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8)).replace(b'\xff', b'\xff\x00')


def scan_symbols(jpeg):
    """The Huffman symbols of a JPEG's one scan, block by block."""
    out = []
    previous = [0] * len(jpeg.components)
    for b in range(len(jpeg.blocks[0])):
        for c in range(len(jpeg.components)):
            out += block_symbols(jpeg.blocks[c][b], previous[c])
            previous[c] = jpeg.blocks[c][b][0]
    return out


# The window's two pictures in one resource, from which the window puts
# each picture's own JPEG together (frmMain.cpp, LoadPicture): what the two
# JPEGs have in common is stored once, above all their quantisation and
# Huffman tables, some 330 bytes less than two JPEGs.
#
# Each picture keeps the blocks of coefficients and the quantisation tables
# that cjpeg gave it, so it decodes to exactly the same pixels. New are the
# Huffman tables, one pair (DC, AC) made for the blocks of both pictures
# and shared by all components (at this size a second pair costs more in
# tables than it saves in data), and there is no JFIF or other application
# marker (a decoder takes three components with the ids 1, 2, 3 for YCbCr
# without one). A picture's JPEG is, in this order:
#   the resource's first PictureHeadSize bytes: start of image, the
#     quantisation and Huffman tables, the frame header up to the size;
#   the picture's height and width, 16 bits each, high byte first;
#   the next PictureFrameRestSize bytes: the rest of the frame header (the
#     components) and the scan header;
#   the picture's scan with the end of image, where Installer/res/pictures.h
#     says.
def picture_resource(pictures):
    """pictures: [(name, JPEG)], all with the same quantisation tables and
    components. Returns the resource, the head's and the frame rest's
    sizes, and per picture (name, height, width, scan offset, scan size)."""
    parsed = [BaselineJpeg(data) for _, data in pictures]
    first = parsed[0]
    for p in parsed:
        if p.tables != first.tables or p.components != first.components:
            raise ValueError('the pictures were encoded with different tables')
    symbols = [scan_symbols(p) for p in parsed]
    freq = ({}, {})
    for each in symbols:
        for kind, sym, _, _ in each:
            freq[kind][sym] = freq[kind].get(sym, 0) + 1
    codes, dht = [], b''
    for kind in (0, 1):
        counts, order = optimal_code(freq[kind])
        dht += bytes([kind << 4]) + bytes(counts) + bytes(order)
        codes.append({sym: bits for bits, sym in code_table(counts, order).items()})
    dqt = b''.join(bytes([t]) + bytes(first.tables[t]) for t in sorted({t for _, t in first.components}))
    frame_length = 8 + 3 * len(first.components)
    head = b'\xff\xd8' + segment(0xDB, dqt) + segment(0xC4, dht) + b'\xff\xc0' + struct.pack('>HB', frame_length, 8)
    sos = bytes([len(first.components)]) + b''.join(bytes([cid, 0x00]) for cid, _ in first.components)
    frame_rest = (bytes([len(first.components)]) + b''.join(bytes([cid, 0x11, t]) for cid, t in first.components)
                  + segment(0xDA, sos + b'\x00\x3f\x00'))
    resource = head + frame_rest
    rows = []
    for (name, _), p, sym in zip(pictures, parsed, symbols):
        scan = entropy_coded(sym, codes) + b'\xff\xd9'
        rows.append((name, p.height, p.width, len(resource), len(scan)))
        resource += scan
    # Each picture as the window puts it together: the same blocks, tables
    # and components as its JPEG, so any decoder gives the same pixels, and
    # libjpeg does.
    for (name, data), row, p in zip(pictures, rows, parsed):
        jpeg = assemble_picture(resource, len(head), len(frame_rest), row)
        again = BaselineJpeg(jpeg)
        if (again.blocks, again.tables, again.components, again.width, again.height) != \
                (p.blocks, p.tables, p.components, p.width, p.height) or djpeg(jpeg) != djpeg(data):
            raise AssertionError('%s does not decode to the pixels of its JPEG' % name)
    return resource, len(head), len(frame_rest), rows


def assemble_picture(resource, head_size, frame_rest_size, row):
    """A picture's JPEG, put together as the window does it."""
    _, height, width, scan, scan_size = row
    return (resource[:head_size] + struct.pack('>HH', height, width)
            + resource[head_size:head_size + frame_rest_size] + resource[scan:scan + scan_size])


def pictures_header(head_size, frame_rest_size, rows):
    lines = ['// Written by scripts/make-art.py together with pictures.bin (resource',
             '// RCDATA 1): how the setup window puts each of its pictures together from',
             '// that resource as a JPEG of its own. In this order: the first',
             '// PictureHeadSize bytes, the picture\'s height and width (16 bits each, high',
             '// byte first), the next PictureFrameRestSize bytes, and the scanSize bytes',
             '// from `scan` on (the picture\'s scan with the end of image).',
             '#pragma once',
             '',
             'constexpr unsigned short PictureHeadSize = %d;' % head_size,
             'constexpr unsigned short PictureFrameRestSize = %d;' % frame_rest_size,
             '',
             'struct PictureInResource {',
             '    unsigned short height, width;  // pixels',
             '    unsigned short scan, scanSize;',
             '};',
             '',
             'enum PictureIndex { %s, PictureCount };' % ', '.join(name for name, *_ in rows),
             'constexpr PictureInResource Pictures[PictureCount] = {']
    for name, height, width, scan, size in rows:
        lines.append('    {%d, %d, %d, %d},  // %s' % (height, width, scan, size, name))
    lines.append('};')
    return '\n'.join(lines) + '\n'


def write_preview(rows, path, scale):
    flat = [[c if c is not None else (255, 0, 255) for c in row] for row in rows]
    with tempfile.NamedTemporaryFile(suffix='.ppm', delete=False) as f:
        f.write(ppm(flat))
        src = f.name
    try:
        subprocess.run(['convert', src, '-filter', 'point', '-resize', '%d%%' % (scale * 100), path],
                       check=True)
    finally:
        os.unlink(src)


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    outdir = os.path.join(here, '..', 'Installer', 'res')
    preview = None
    args = list(argv)
    if '--png' in args:
        i = args.index('--png')
        preview = args[i + 1]
        del args[i:i + 2]
    refdir = os.path.join(here, '..', 'tests', 'fixtures', 'pictures')
    if args:
        outdir = refdir = args[0]
    os.makedirs(outdir, exist_ok=True)

    small, large = render(16), render(32)
    img16, img32 = icon_image(small), icon_image(large)
    assert len(img16) == 468 and len(img32) == 1094, (len(img16), len(img32))
    ico = ico_file([(16, img16), (32, img32)])
    assert len(ico) == 1600
    for name, data in (('icon16.png', img16), ('icon32.png', img32), ('app.ico', ico)):
        with open(os.path.join(outdir, name), 'wb') as f:
            f.write(data)

    banner = render(32, BANNER_BLUE)
    line = line_picture()
    line_jpeg, banner_jpeg = cjpeg(line), cjpeg(banner)
    resource, head_size, frame_rest_size, rows = picture_resource(
        [('PictureLine', line_jpeg), ('PictureIcon', banner_jpeg)])
    with open(os.path.join(outdir, 'pictures.bin'), 'wb') as f:
        f.write(resource)
    with open(os.path.join(outdir, 'pictures.h'), 'w') as f:
        f.write(pictures_header(head_size, frame_rest_size, rows))
    # The JPEGs the pictures were made as: what the window must show.
    os.makedirs(refdir, exist_ok=True)
    for name, data in (('line.jpg', line_jpeg), ('icon.jpg', banner_jpeg)):
        with open(os.path.join(refdir, name), 'wb') as f:
            f.write(data)

    if preview:
        os.makedirs(preview, exist_ok=True)
        write_preview(small, os.path.join(preview, 'icon16.png'), 8)
        write_preview(large, os.path.join(preview, 'icon32.png'), 8)
        write_preview(banner, os.path.join(preview, 'banner.png'), 8)
        write_preview(line, os.path.join(preview, 'line.png'), 2)


if __name__ == '__main__':
    main(sys.argv[1:])
