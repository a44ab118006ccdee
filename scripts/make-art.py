#!/usr/bin/env python3
"""Draws the installer's pictures and writes them into Installer/res/.

The motif is a desktop computer (monitor on a system unit) with a compact
disc leaning in front of it. It is drawn from a handful of shapes with
supersampling, so the same description serves the 16x16 and 32x32 icon
images and the 32x32 banner picture.

Outputs (all committed, so that building needs no image tools):
  app.ico      icon file: 16x16 and 32x32 PNG images, 1,600 bytes
  icon16.png   the 16x16 image as stored in resource RT_ICON 30001 (468 bytes)
  icon32.png   the 32x32 image as stored in resource RT_ICON 30002 (1,094 bytes)
  icon.jpg     32x32 motif on the banner blue RGB(128,128,255)
  line.jpg     413x5 line under the banner, blue at both ends, orange inside

Only the standard library is used for drawing and for the PNGs (zlib); the
JPEGs are encoded by `cjpeg` (libjpeg-turbo-progs). Run:
python3 scripts/make-art.py [outdir]
Pass --png DIR to also write PNG previews (needs ImageMagick's `convert`).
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


# ---------------------------------------------------------------- JPEG/PNG

def ppm(rows):
    h, w = len(rows), len(rows[0])
    return b'P6\n%d %d\n255\n' % (w, h) + bytes(v for row in rows for c in row for v in c)


def write_jpeg(rows, path):
    # Full-resolution chroma: at 32x32 pixels the default 2x2 subsampling
    # bleeds the orange and blue into each other visibly.
    with tempfile.NamedTemporaryFile(suffix='.ppm', delete=False) as f:
        f.write(ppm(rows))
        src = f.name
    try:
        subprocess.run(['cjpeg', '-quality', '92', '-sample', '1x1', '-optimize',
                        '-outfile', path, src], check=True)
    finally:
        os.unlink(src)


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
    if args:
        outdir = args[0]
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
    write_jpeg(banner, os.path.join(outdir, 'icon.jpg'))
    write_jpeg(line, os.path.join(outdir, 'line.jpg'))

    if preview:
        os.makedirs(preview, exist_ok=True)
        write_preview(small, os.path.join(preview, 'icon16.png'), 8)
        write_preview(large, os.path.join(preview, 'icon32.png'), 8)
        write_preview(banner, os.path.join(preview, 'banner.png'), 8)
        write_preview(line, os.path.join(preview, 'line.png'), 2)


if __name__ == '__main__':
    main(sys.argv[1:])
