#!/usr/bin/env python3
"""Draws the installer's pictures and writes them into Installer/res/.

The motif is a desktop computer (monitor on a system unit) with a compact
disc leaning in front of it. It is drawn from a handful of shapes with
supersampling, so the same description serves the 16x16 and 32x32 icon
images and the 32x32 banner picture.

Outputs (all committed, so that building needs no image tools):
  app.ico      icon file: 16x16 and 32x32, 8 bits per pixel, 2,954 bytes
  icon16.bin   the 16x16 image as stored in resource RT_ICON 30001 (720 bytes)
  icon32.bin   the 32x32 image as stored in resource RT_ICON 30002 (2,196 bytes)
  icon.jpg     32x32 motif on the banner blue RGB(128,128,255)
  line.jpg     413x5 line under the banner, blue at both ends, orange inside

Only the standard library is used for drawing; the JPEGs are encoded by
`cjpeg` (libjpeg-turbo-progs). Run: python3 scripts/make-art.py [outdir]
Pass --png DIR to also write PNG previews (needs ImageMagick's `convert`).
"""

import colorsys
import math
import os
import struct
import subprocess
import sys
import tempfile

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

def palette_for(rows):
    """256-entry palette for the opaque pixels. Entry 0 stays black: the
    transparent pixels use it, and black XOR the screen is the screen."""
    colors = sorted({c for row in rows for c in row if c is not None})
    if len(colors) > 255:
        colors = median_cut(colors_with_counts(rows), 255)
    pal = [(0, 0, 0)] + list(colors)
    pal += [(0, 0, 0)] * (256 - len(pal))
    return pal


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
    return min(range(1, 256), key=lambda i: sum((pal[i][k] - c[k]) ** 2 for k in range(3)))


def icon_image(rows):
    """One icon image as Windows stores it in an .ico file and in RT_ICON:
    BITMAPINFOHEADER (height doubled for XOR + AND), the RGBQUADs of the
    colours the image uses (biClrUsed of them: a 16x16 image with 90 colours
    needs no 256-entry table, and every byte is carried in every setup), the
    8-bit XOR bitmap bottom-up, then the 1-bit AND mask (1 = transparent),
    rows padded to 4 bytes."""
    size = len(rows)
    pal = palette_for(rows)
    index = {c: i for i, c in enumerate(pal) if i}
    xor_stride = (size + 3) & ~3
    and_stride = ((size + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray()
        bits = bytearray(and_stride)
        for x, c in enumerate(row):
            if c is None:
                line.append(0)
                bits[x // 8] |= 0x80 >> (x % 8)
            else:
                i = index.get(c)
                if i is None:
                    i = index[c] = nearest(pal, c)
                line.append(i)
        line += bytes(xor_stride - size)
        xor += line
        mask += bits
    used = max(xor) + 1
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 8, 0,
                         len(xor) + len(mask), 0, 0, used, 0)
    quads = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in pal[:used])
    return header + quads + bytes(xor) + bytes(mask)


def ico_file(images):
    """ICONDIR + ICONDIRENTRYs + images; sizes listed in the order given."""
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 8, len(data), offset)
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
    assert len(img16) == 720 and len(img32) == 2196, (len(img16), len(img32))
    ico = ico_file([(16, img16), (32, img32)])
    assert len(ico) == 2954
    for name, data in (('icon16.bin', img16), ('icon32.bin', img32), ('app.ico', ico)):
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
