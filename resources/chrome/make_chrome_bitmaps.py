#!/usr/bin/env python3
"""Draws the chrome's bitmaps (black style, fancy style, resolution slider) and writes
them as 24-bit BMP files next to this script. The sizes are the ones the chrome's layout
is built on: every picture is 16 pixels high; run again after changing a picture and
check the outputs in. With --png DIR it also writes PNG copies for looking at them."""

import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# A 5 x 7 pixel font for the digits and the banner's letters.
FONT = {
    '0': ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    '1': ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    '2': ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    '3': ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    '4': ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    '5': ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    '6': ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    '7': ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    '8': ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    '9': ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
    'S': ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    'T': ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    'R': ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    'E': ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    'A': ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    'M': ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    'I': ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    'N': ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    'G': ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    '.': ["00000", "00000", "00000", "00000", "00000", "01100", "01100"],
    '?': ["01110", "10001", "00001", "00110", "00100", "00000", "00100"],
    ' ': ["00000"] * 7,
}


class Picture:
    def __init__(self, width, height, fill=(0, 0, 0)):
        self.width, self.height = width, height
        self.pixels = [[fill for _ in range(width)] for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = tuple(max(0, min(255, int(c))) for c in colour)

    def get(self, x, y):
        return self.pixels[y][x]

    def rect(self, x0, y0, w, h, colour):
        for y in range(y0, y0 + h):
            for x in range(x0, x0 + w):
                self.put(x, y, colour)

    def text(self, x, y, string, colour, spacing=1):
        for ch in string:
            glyph = FONT[ch]
            for row, bits in enumerate(glyph):
                for col, bit in enumerate(bits):
                    if bit == '1':
                        self.put(x + col, y + row, colour)
            x += 5 + spacing
        return x

    def blit(self, other, x0, y0):
        for y in range(other.height):
            for x in range(other.width):
                self.put(x0 + x, y0 + y, other.get(x, y))

    def bmp(self):
        row_bytes = (self.width * 3 + 3) & ~3
        data = bytearray()
        for y in range(self.height - 1, -1, -1):  # bottom-up
            row = bytearray()
            for r, g, b in self.pixels[y]:
                row += bytes((b, g, r))
            row += bytes(row_bytes - len(row))
            data += row
        header = struct.pack('<2sIHHI', b'BM', 14 + 40 + len(data), 0, 0, 14 + 40)
        info = struct.pack('<IiiHHIIiiII', 40, self.width, self.height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
        return header + info + bytes(data)

    def png(self):
        raw = b''.join(b'\x00' + bytes(c for px in row for c in px) for row in self.pixels)

        def chunk(kind, body):
            return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
        return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', self.width, self.height, 8, 2, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def grey(level):
    return (level, level, level)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


# ---- black style: greyscale pictures drawn for a black background ------------------
# Level 0 is the background and 255 the contrasting colour after recolouring, so the
# pictures keep to greys and leave their surroundings black.

def black_logo():
    pic = Picture(16, 16)
    # A ring with a trellis of three bars inside: the product's mark.
    for y in range(16):
        for x in range(16):
            d = ((x - 7.5) ** 2 + (y - 7.5) ** 2) ** 0.5
            if 6.0 <= d <= 7.5:
                pic.put(x, y, grey(200 if d < 7.0 else 120))
    pic.rect(4, 4, 8, 2, grey(255))
    pic.rect(7, 6, 2, 6, grey(255))
    pic.rect(5, 8, 6, 1, grey(150))
    return pic


def black_banner():
    pic = Picture(102, 16)
    end = pic.text(0, 0, "STREAMING...", grey(0))  # measure
    width = end - 1
    x0 = (102 - width) // 2
    pic = Picture(102, 16)
    pic.text(x0, 4, "STREAMING...", grey(230))
    for x in range(102):  # a faint underline fading at both ends
        t = 1.0 - abs(x - 50.5) / 51.0
        pic.put(x, 13, grey(int(90 * t)))
    return pic


def black_digits():
    pic = Picture(70, 16)
    for d in range(10):
        pic.text(d * 7 + 1, 4, str(d), grey(230))
    return pic


def black_face_icon():
    pic = Picture(20, 16)
    # A shaded triangle: the faces the counter counts.
    a, b, c = (3.0, 13.0), (16.0, 13.0), (9.5, 2.0)

    def inside(px, py):
        def side(p, q):
            return (q[0] - p[0]) * (py - p[1]) - (q[1] - p[1]) * (px - p[0])
        s1, s2, s3 = side(a, b), side(b, c), side(c, a)
        return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)
    for y in range(16):
        for x in range(20):
            hits = sum(inside(x + (i + 0.5) / 4, y + (j + 0.5) / 4) for i in range(4) for j in range(4))
            if hits:
                shade = 120 + int(110 * (x / 19.0))
                pic.put(x, y, grey(shade * hits // 16))
    return pic


# ---- fancy style: a slate frame with light bevels, used as drawn -------------------
FRAME_TOP = (88, 104, 130)
FRAME_BOTTOM = (40, 50, 70)
LIGHT = (190, 205, 225)
SHADOW = (20, 26, 38)
INSET = (14, 20, 30)
INK = (235, 240, 200)


def bar(width, pressed=False):
    pic = Picture(width, 16)
    for y in range(16):
        colour = mix(FRAME_TOP, FRAME_BOTTOM, y / 15.0)
        if pressed:
            colour = mix(FRAME_BOTTOM, FRAME_TOP, y / 15.0)
        for x in range(width):
            pic.put(x, y, colour)
    return pic


def bevel(pic, x0, y0, w, h, pressed=False):
    top, bottom = (SHADOW, LIGHT) if pressed else (LIGHT, SHADOW)
    for x in range(x0, x0 + w):
        pic.put(x, y0, top)
        pic.put(x, y0 + h - 1, bottom)
    for y in range(y0, y0 + h):
        pic.put(x0, y, top)
        pic.put(x0 + w - 1, y, bottom)


def fancy_logo(kind):
    pressed = kind == 'pressed'
    pic = bar(28, pressed)
    bevel(pic, 0, 0, 28, 16, pressed)
    if kind != 'blank':
        shift = 1 if pressed else 0
        small = black_logo()
        for y in range(16):
            for x in range(16):
                level = small.get(x, y)[0]
                if level:
                    base = pic.get(6 + x + shift, y + shift) if 0 <= 6 + x + shift < 28 and y + shift < 16 else FRAME_TOP
                    pic.put(6 + x + shift, y + shift, mix(base, INK, level / 255.0))
    return pic


def fancy_top_tile():
    pic = bar(39)
    # Thin grooves across the bar, one every 13 pixels, so the tiling does not show a seam.
    for x in (6, 19, 32):
        for y in range(4, 12):
            pic.put(x, y, mix(pic.get(x, y), SHADOW, 0.6))
            pic.put(x + 1, y, mix(pic.get(x + 1, y), LIGHT, 0.4))
    for x in range(39):
        pic.put(x, 0, mix(pic.get(x, 0), LIGHT, 0.7))
        pic.put(x, 15, SHADOW)
    return pic


def fancy_face_panel():
    pic = bar(78)
    for x in range(78):
        pic.put(x, 0, mix(pic.get(x, 0), LIGHT, 0.7))
        pic.put(x, 15, SHADOW)
    # The triangle at the left, then the dark inset the digits are drawn into: the
    # digits run leftwards from 8 pixels inside the right edge.
    for y in range(3, 13):
        half = (y - 3) * 0.55
        for x in range(11 - int(half), 12 + int(half)):
            pic.put(x, y, mix(LIGHT, INK, (y - 3) / 10.0))
    pic.rect(24, 2, 78 - 24 - 5, 12, INSET)
    bevel(pic, 23, 1, 78 - 23 - 4, 14, pressed=True)
    return pic


def fancy_banner():
    pic = bar(105)
    for x in range(105):
        pic.put(x, 0, mix(pic.get(x, 0), LIGHT, 0.7))
        pic.put(x, 15, SHADOW)
    pic.text(16, 4, "STREAMING...", INK)
    return pic


def fancy_digits():
    pic = Picture(70, 16, INSET)
    for x in range(70):  # the inset's bevel rows, so digits sit in the panel seamlessly
        pic.put(x, 0, mix(FRAME_TOP, LIGHT, 0.7))
        pic.put(x, 1, SHADOW)
        pic.put(x, 14, LIGHT)
        pic.put(x, 15, SHADOW)
    for d in range(10):
        pic.text(d * 7 + 1, 4, str(d), (120, 230, 140))
    return pic


def fancy_button(symbol, pressed):
    pic = bar(26, pressed)
    bevel(pic, 0, 0, 26, 16, pressed)
    shift = 1 if pressed else 0
    if symbol == 'help':
        pic.text(10 + shift, 4 + shift, "?", INK)
    else:
        # A house: roof and body.
        cx = 12.5 + shift
        for y in range(3, 9):
            half = y - 3
            for x in range(int(cx - half), int(cx + half) + 1):
                pic.put(x, y + shift, INK)
        pic.rect(9 + shift, 9 + shift, 8, 4, INK)
        pic.rect(12 + shift, 10 + shift, 2, 3, FRAME_BOTTOM)
    return pic


def fancy_edge():
    pic = Picture(4, 16)
    # Both edges light outside-left and dark inside-right, as a raised frame is lit.
    shades = [LIGHT, FRAME_TOP, FRAME_BOTTOM, SHADOW]
    for y in range(16):
        for x in range(4):
            pic.put(x, y, shades[x])
    return pic


# ---- the slider: a groove that fills from the left, with a raised thumb --------------
GROOVE = (10, 14, 22)
FILL_TOP = (110, 200, 130)
FILL_BOTTOM = (40, 110, 60)


def slider_base(width):
    pic = bar(width)
    for x in range(width):
        pic.put(x, 0, mix(pic.get(x, 0), LIGHT, 0.5))
        pic.put(x, 15, SHADOW)
    return pic


def slider_track(width, filled):
    pic = slider_base(width)
    for y in range(5, 11):
        for x in range(width):
            if filled:
                pic.put(x, y, mix(FILL_TOP, FILL_BOTTOM, (y - 5) / 5.0))
            else:
                pic.put(x, y, GROOVE)
    for x in range(width):
        pic.put(x, 4, SHADOW)
        pic.put(x, 11, LIGHT)
    return pic


def slider_end(side):
    pic = slider_base(10)
    # The groove's rounded end: the track starts (left) or stops (right) here.
    for y in range(4, 12):
        for x in range(10):
            inner = x if side == 'right' else 9 - x
            radius = abs(y - 7.5)
            if inner < 6 - max(0.0, radius - 1.5):
                colour = GROOVE if side == 'right' else mix(FILL_TOP, FILL_BOTTOM, (y - 5) / 5.0)
                if y in (4, 11):
                    colour = SHADOW if y == 4 else LIGHT
                pic.put(x, y, colour)
    return pic


def slider_thumb():
    pic = Picture(22, 16)
    for y in range(16):
        for x in range(22):
            pic.put(x, y, mix((220, 228, 240), (120, 132, 155), y / 15.0))
    bevel(pic, 0, 0, 22, 16)
    for x in (8, 11, 14):  # grip lines
        for y in range(4, 12):
            pic.put(x, y, SHADOW)
            pic.put(x + 1, y, (250, 250, 255))
    return pic


def slider_disabled_thumb():
    # An end piece of the filled track: a disabled slider reads as a progress bar.
    pic = slider_track(14, True)
    for y in range(4, 12):
        for x in range(10, 14):
            if x - 10 > 3 - max(0.0, abs(y - 7.5) - 1.5):
                pic.put(x, y, GROOVE if y not in (4, 11) else pic.get(x, y))
        pic.put(13, y, SHADOW if y != 11 else LIGHT)
    return pic


PICTURES = {
    # black style
    'black_banner': black_banner,
    'black_logo': black_logo,
    'black_digits': black_digits,
    'black_face_icon': black_face_icon,
    # fancy style
    'fancy_top_tile': fancy_top_tile,
    'fancy_help': lambda: fancy_button('help', False),
    'fancy_help_pressed': lambda: fancy_button('help', True),
    'fancy_home': lambda: fancy_button('home', False),
    'fancy_home_pressed': lambda: fancy_button('home', True),
    'fancy_digits': fancy_digits,
    'fancy_left_edge': fancy_edge,
    'fancy_right_edge': fancy_edge,
    'fancy_banner': fancy_banner,
    'fancy_logo_blank': lambda: fancy_logo('blank'),
    'fancy_logo_pressed': lambda: fancy_logo('pressed'),
    'fancy_face_panel': fancy_face_panel,
    'fancy_logo': lambda: fancy_logo('normal'),
    # slider
    'slider_left_end': lambda: slider_end('left'),
    'slider_right_end': lambda: slider_end('right'),
    'slider_filled': lambda: slider_track(30, True),
    'slider_empty': lambda: slider_track(27, False),
    'slider_thumb_disabled': slider_disabled_thumb,
    'slider_thumb': slider_thumb,
}


def main():
    png_dir = None
    if len(sys.argv) == 3 and sys.argv[1] == '--png':
        png_dir = sys.argv[2]
        os.makedirs(png_dir, exist_ok=True)
    for name, draw in PICTURES.items():
        pic = draw()
        with open(os.path.join(HERE, name + '.bmp'), 'wb') as out:
            out.write(pic.bmp())
        if png_dir:
            with open(os.path.join(png_dir, name + '.png'), 'wb') as out:
                out.write(pic.png())
        print(f"{name}.bmp {pic.width} x {pic.height}")


if __name__ == '__main__':
    main()
