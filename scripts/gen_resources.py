#!/usr/bin/env python3
"""Draws the application's compiled-in images and writes them to app/resources/.

    python3 scripts/gen_resources.py [output folder]

Writes:
  icon.ico          window icon: seven square 32-bit images (16, 24, 32, 48, 64, 96, 128 px)
  led_red.png       16 x 16 red indicator lamp
  led_green.png     16 x 16 green indicator lamp
  vorlane_logo.png  220 x 100 logo (2.2 : 1)

Standard library only: the images are rendered into RGBA pixel lists with simple
anti-aliasing by supersampling, PNGs are deflated with zlib, and the icon holds
uncompressed 32-bit BGRA bitmaps with their transparency masks.
"""

import math
import os
import struct
import sys
import zlib

SUPERSAMPLE = 4


# --- encoders -------------------------------------------------------------------------

def png_bytes(width, height, pixels):
    """pixels: list of (r, g, b, a) rows-first, 8 bits each."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)  # filter type None
        for x in range(width):
            raw.extend(pixels[y * width + x])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def ico_bitmap(size, pixels):
    """One icon image: BITMAPINFOHEADER, bottom-up BGRA rows, 1-bit AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = bytearray()
    for y in reversed(range(size)):
        for x in range(size):
            r, g, b, a = pixels[y * size + x]
            xor.extend((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in reversed(range(size)):
        row = bytearray(mask_stride)
        for x in range(size):
            if pixels[y * size + x][3] == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        mask.extend(row)
    return header + bytes(xor) + bytes(mask)


def ico_bytes(images):
    """images: list of (size, pixels)."""
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    blobs = []
    for size, pixels in images:
        blob = ico_bitmap(size, pixels)
        dim = 0 if size >= 256 else size
        out.extend(struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset))
        offset += len(blob)
        blobs.append(blob)
    for blob in blobs:
        out.extend(blob)
    return bytes(out)


# --- rendering ------------------------------------------------------------------------

def render(width, height, shade):
    """shade(x, y) -> (r, g, b, a) with floats in 0..1, sampled on a supersampling grid
    (x, y in pixel units) and averaged with premultiplied alpha."""
    pixels = []
    n = SUPERSAMPLE
    for py in range(height):
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    r, g, b, a = shade(px + (sx + 0.5) / n, py + (sy + 0.5) / n)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / (n * n)
            if alpha <= 0.0:
                pixels.append((0, 0, 0, 0))
                continue
            rgb = [min(255, round(255 * c / acc[3])) for c in acc[:3]]
            pixels.append((rgb[0], rgb[1], rgb[2], min(255, round(255 * alpha))))
    return pixels


def mix(c0, c1, t):
    t = max(0.0, min(1.0, t))
    return tuple(a + (b - a) * t for a, b in zip(c0, c1))


def lamp_shader(size, dark, light):
    """A round lamp with a rim, a body shaded from the top-left and a small highlight."""
    cx = cy = size / 2.0
    radius = size / 2.0 - 0.5

    def shade(x, y):
        d = math.hypot(x - cx, y - cy)
        if d > radius:
            return (0, 0, 0, 0)
        if d > radius - 1.2:
            return (*mix(dark, (0.1, 0.1, 0.1), 0.5), 1.0)
        lx, ly = x - (cx - size * 0.15), y - (cy - size * 0.15)
        t = math.hypot(lx, ly) / radius
        body = mix(light, dark, t)
        hd = math.hypot(x - (cx - size * 0.18), y - (cy - size * 0.2))
        if hd < size * 0.14:
            body = mix((1.0, 1.0, 1.0), body, hd / (size * 0.14))
        return (*body, 1.0)

    return shade


BEAM_RED = (0.86, 0.12, 0.16)
NAVY = (0.07, 0.16, 0.33)
TEAL = (0.0, 0.62, 0.70)


def icon_shader(size):
    """A navy disc crossed by a teal wave, the sign of a tunable laser line."""
    cx = cy = size / 2.0
    radius = size / 2.0 - 0.5
    amp = size * 0.16
    thickness = max(1.2, size * 0.075)

    def shade(x, y):
        d = math.hypot(x - cx, y - cy)
        if d > radius:
            return (0, 0, 0, 0)
        colour = mix(NAVY, (0.16, 0.30, 0.55), 1.0 - y / size)
        wave_y = cy + amp * math.sin((x / size) * 2.0 * math.pi * 1.5)
        if abs(y - wave_y) < thickness:
            colour = TEAL
        if d > radius - max(1.0, size * 0.05):
            colour = (0.9, 0.9, 0.95)
        return (*colour, 1.0)

    return shade


# 5 x 7 glyphs of the logo's letters.
GLYPHS = {
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
}


def logo_shader(width, height, word="VORLANE"):
    """The word mark above a teal wave that fades out to the right."""
    cell = 4.0
    text_w = len(word) * 6 * cell - cell
    x0 = (width - text_w) / 2.0
    y0 = height * 0.14

    def glyph_on(x, y):
        if y < y0 or y >= y0 + 7 * cell:
            return False
        i = int((x - x0) // (6 * cell))
        if i < 0 or i >= len(word):
            return False
        gx = int(((x - x0) - i * 6 * cell) // cell)
        gy = int((y - y0) // cell)
        return gx < 5 and GLYPHS[word[i]][gy][gx] == "1"

    wave_mid = height * 0.75
    def shade(x, y):
        if glyph_on(x, y):
            return (*NAVY, 1.0)
        t = x / width
        wave_y = wave_mid + height * 0.1 * math.sin(t * 2.0 * math.pi * 2.5)
        if abs(y - wave_y) < 2.2:
            return (*mix(TEAL, BEAM_RED, t), 1.0 - 0.6 * t)
        return (0, 0, 0, 0)

    return shade


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "app", "resources")
    os.makedirs(out, exist_ok=True)

    def write(name, data):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)

    write("led_red.png", png_bytes(16, 16, render(16, 16, lamp_shader(16, (0.55, 0.02, 0.02), (1.0, 0.45, 0.40)))))
    write("led_green.png", png_bytes(16, 16, render(16, 16, lamp_shader(16, (0.02, 0.40, 0.08), (0.55, 1.0, 0.50)))))
    write("vorlane_logo.png", png_bytes(220, 100, render(220, 100, logo_shader(220, 100))))
    sizes = (16, 24, 32, 48, 64, 96, 128)
    write("icon.ico", ico_bytes([(s, render(s, s, icon_shader(s))) for s in sizes]))


if __name__ == "__main__":
    main()
