#!/usr/bin/env python3
"""Draws the module's pictures and writes them in the formats the resource compiler takes.

    python3 resources/art/make_art.py [--preview DIR]

Writes, next to this file: about.bmp (the About picture), help.bmp (the Help picture),
link_hand.cur, view_pointer.cur, view_dragging.cur (the cursors) and no_scene.jpg (the
picture shown in place of a scene that needs a newer viewer). With --preview it also
writes a PNG of every picture into DIR, to look at. The outputs are checked in, so a
build never runs this; run it again after changing a drawing.

Everything is drawn here from shapes given by their distance functions (coverage of a
pixel = how far inside the shape its centre lies, clamped to one pixel), so edges come
out smooth without supersampling. The lettering uses a small stroke font defined below.
The only texts are the product name, its version, the contact address and the names of
two keys, so the pictures serve every language.
"""

import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# The contact line of the About picture must fill exactly this rectangle (client pixels,
# right and bottom exclusive): the string table gives it to the dialog as the link area.
CONTACT_AREA = (28, 369, 206, 381)
CONTACT_ADDRESS = "viewer-support@trellum.example"
VERSION_TEXT = "Version 1.0"


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def hexcolour(text):
    return tuple(int(text[i:i + 2], 16) / 255.0 for i in (0, 2, 4))


# --- canvas -------------------------------------------------------------------------


class Canvas:
    def __init__(self, width, height, colour=(0, 0, 0)):
        self.width = width
        self.height = height
        self.pixels = [list(colour) for _ in range(width * height)]

    def vertical_gradient(self, stops):
        """stops: list of (y fraction, colour), ascending."""
        for y in range(self.height):
            f = (y + 0.5) / self.height
            for i in range(len(stops) - 1):
                if stops[i][0] <= f <= stops[i + 1][0]:
                    span = stops[i + 1][0] - stops[i][0]
                    colour = mix(stops[i][1], stops[i + 1][1], (f - stops[i][0]) / span)
                    break
            else:
                colour = stops[0][1] if f < stops[0][0] else stops[-1][1]
            for x in range(self.width):
                self.pixels[y * self.width + x] = list(colour)

    def blend(self, x, y, colour, alpha):
        if 0 <= x < self.width and 0 <= y < self.height and alpha > 0:
            p = self.pixels[y * self.width + x]
            for i in range(3):
                p[i] += (colour[i] - p[i]) * alpha

    def shape(self, bbox, distance, colour, alpha=1.0):
        """Fills the pixels whose centres lie inside distance() <= 0, smoothly at the edge."""
        x0, y0, x1, y1 = bbox
        for y in range(max(0, int(math.floor(y0 - 1))), min(self.height, int(math.ceil(y1 + 1)))):
            py = y + 0.5
            for x in range(max(0, int(math.floor(x0 - 1))), min(self.width, int(math.ceil(x1 + 1)))):
                d = distance(x + 0.5, py)
                if d < 0.5:
                    self.blend(x, y, colour, alpha * min(1.0, 0.5 - d))

    # Primitives built on shape().

    def disc(self, cx, cy, r, colour, alpha=1.0):
        self.shape((cx - r, cy - r, cx + r, cy + r),
                   lambda x, y: math.hypot(x - cx, y - cy) - r, colour, alpha)

    def ring(self, cx, cy, r, width, colour, alpha=1.0):
        self.shape((cx - r - width, cy - r - width, cx + r + width, cy + r + width),
                   lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - width / 2, colour, alpha)

    def strokes(self, polylines, width, colour, alpha=1.0):
        segments = []
        for line in polylines:
            if len(line) == 1:
                segments.append((line[0], line[0]))
            segments.extend(zip(line, line[1:]))
        if not segments:
            return
        xs = [p[0] for s in segments for p in s]
        ys = [p[1] for s in segments for p in s]
        half = width / 2
        self.shape((min(xs) - half, min(ys) - half, max(xs) + half, max(ys) + half),
                   lambda x, y: min(segment_distance(x, y, a, b) for a, b in segments) - half,
                   colour, alpha)

    def polygon(self, points, colour, alpha=1.0):
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        self.shape((min(xs), min(ys), max(xs), max(ys)),
                   lambda x, y: polygon_distance(x, y, points), colour, alpha)

    def round_rect(self, x0, y0, x1, y1, radius, colour, alpha=1.0):
        self.shape((x0, y0, x1, y1), lambda x, y: round_rect_distance(x, y, x0, y0, x1, y1, radius),
                   colour, alpha)

    def round_rect_outline(self, x0, y0, x1, y1, radius, width, colour, alpha=1.0):
        self.shape((x0 - width, y0 - width, x1 + width, y1 + width),
                   lambda x, y: abs(round_rect_distance(x, y, x0, y0, x1, y1, radius)) - width / 2,
                   colour, alpha)

    def arrow(self, points, width, head, colour):
        """A polyline ending in a filled triangular head of the given length."""
        (ax, ay), (bx, by) = points[-2], points[-1]
        length = math.hypot(bx - ax, by - ay)
        ux, uy = (bx - ax) / length, (by - ay) / length
        base = (bx - ux * head, by - uy * head)
        self.strokes([list(points[:-1]) + [base]], width, colour)
        self.polygon([(bx + ux * 0.5, by + uy * 0.5),
                      (base[0] - uy * head * 0.6, base[1] + ux * head * 0.6),
                      (base[0] + uy * head * 0.6, base[1] - ux * head * 0.6)], colour)


def segment_distance(px, py, a, b):
    ax, ay = a
    dx, dy = b[0] - ax, b[1] - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def polygon_distance(px, py, points):
    inside = False
    best = float("inf")
    n = len(points)
    for i in range(n):
        a, b = points[i], points[(i + 1) % n]
        best = min(best, segment_distance(px, py, a, b))
        if (a[1] > py) != (b[1] > py):
            if px < a[0] + (py - a[1]) * (b[0] - a[0]) / (b[1] - a[1]):
                inside = not inside
    return -best if inside else best


def round_rect_distance(px, py, x0, y0, x1, y1, radius):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius
    qx, qy = abs(px - cx) - hx, abs(py - cy) - hy
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def arc(cx, cy, rx, ry, start, end, steps=None):
    """Points of an elliptical arc, angles in degrees, counter-clockwise with y up."""
    if steps is None:
        steps = max(4, int(abs(end - start) / 12))
    return [(cx + rx * math.cos(math.radians(start + (end - start) * i / steps)),
             cy + ry * math.sin(math.radians(start + (end - start) * i / steps)))
            for i in range(steps + 1)]


# --- stroke font ----------------------------------------------------------------------
# Glyphs in font units, y up from the baseline: x-height 4, capitals and ascenders 6,
# descenders to -2. Each glyph is (advance width, list of polylines).

def _bowl(cx):
    return arc(cx, 2, 1.5, 2, 0, 360, 32)


GLYPHS = {
    " ": (1.6, []),
    ".": (0.6, [[(0.3, 0.15)]]),
    ":": (0.6, [[(0.3, 0.15)], [(0.3, 3.2)]]),
    "-": (2.4, [[(0.2, 2.2), (2.2, 2.2)]]),
    "0": (3.2, [arc(1.6, 3, 1.6, 3, 0, 360, 36)]),
    "1": (2.0, [[(0.0, 4.8), (1.4, 6.0), (1.4, 0.0)]]),
    "a": (3.0, [_bowl(1.5), [(3.0, 4.0), (3.0, 0.0)]]),
    "b": (3.0, [_bowl(1.5), [(0.0, 6.2), (0.0, 0.0)]]),
    "c": (2.9, [arc(1.5, 2, 1.5, 2, 50, 310, 26)]),
    "d": (3.0, [_bowl(1.5), [(3.0, 6.2), (3.0, 0.0)]]),
    "e": (3.0, [[(0.0, 2.0), (3.0, 2.0)] + arc(1.5, 2, 1.5, 2, 0, 315, 30)[1:]]),
    "f": (2.2, [[(0.9, 0.0), (0.9, 5.0)] + arc(1.9, 5.0, 1.0, 1.1, 180, 70, 8)[1:],
                [(0.0, 4.0), (2.0, 4.0)]]),
    "h": (3.0, [[(0.0, 6.2), (0.0, 0.0)],
                [(0.0, 2.5)] + arc(1.5, 2.5, 1.5, 1.5, 180, 0, 14)[1:] + [(3.0, 0.0)]]),
    "i": (0.0, [[(0.0, 4.0), (0.0, 0.0)], [(0.0, 5.6)]]),
    "l": (0.0, [[(0.0, 6.2), (0.0, 0.0)]]),
    "m": (5.0, [[(0.0, 4.0), (0.0, 0.0)],
                [(0.0, 2.7)] + arc(1.25, 2.7, 1.25, 1.3, 180, 0, 12)[1:] + [(2.5, 0.0)],
                [(2.5, 2.7)] + arc(3.75, 2.7, 1.25, 1.3, 180, 0, 12)[1:] + [(5.0, 0.0)]]),
    "n": (3.0, [[(0.0, 4.0), (0.0, 0.0)],
                [(0.0, 2.5)] + arc(1.5, 2.5, 1.5, 1.5, 180, 0, 14)[1:] + [(3.0, 0.0)]]),
    "o": (3.0, [_bowl(1.5)]),
    "p": (3.0, [_bowl(1.5), [(0.0, 4.0), (0.0, -2.0)]]),
    "r": (2.2, [[(0.0, 4.0), (0.0, 0.0)], [(0.0, 2.0)] + arc(2.2, 2.0, 2.2, 2.0, 180, 95, 8)[1:]]),
    "s": (2.8, [arc(1.4, 3.0, 1.35, 1.0, 30, 270, 16) + arc(1.4, 1.0, 1.4, 1.0, 90, -150, 16)[1:]]),
    "t": (2.2, [[(0.9, 5.4), (0.9, 1.0)] + arc(1.9, 1.0, 1.0, 1.0, 180, 270, 6)[1:] + [(2.2, 0.0)],
                [(0.0, 4.0), (2.1, 4.0)]]),
    "u": (3.0, [[(0.0, 4.0), (0.0, 1.5)] + arc(1.5, 1.5, 1.5, 1.5, 180, 360, 14)[1:],
                [(3.0, 4.0), (3.0, 0.0)]]),
    "v": (3.2, [[(0.0, 4.0), (1.6, 0.0), (3.2, 4.0)]]),
    "w": (4.6, [[(0.0, 4.0), (1.15, 0.0), (2.3, 3.4), (3.45, 0.0), (4.6, 4.0)]]),
    "x": (3.0, [[(0.0, 4.0), (3.0, 0.0)], [(0.0, 0.0), (3.0, 4.0)]]),
    "C": (4.0, [arc(2.4, 3.0, 2.4, 3.0, 45, 315, 32)]),
    "S": (3.6, [arc(1.8, 4.5, 1.7, 1.5, 25, 270, 18) + arc(1.8, 1.5, 1.8, 1.5, 90, -155, 18)[1:]]),
    "T": (4.2, [[(0.0, 6.0), (4.2, 6.0)], [(2.1, 6.0), (2.1, 0.0)]]),
    "V": (4.4, [[(0.0, 6.0), (2.2, 0.0), (4.4, 6.0)]]),
    "@": (5.6, [arc(2.8, 1.9, 1.1, 1.3, 0, 360, 24),
                [(3.9, 3.2), (3.9, 1.0)] + arc(4.6, 1.0, 0.7, 0.7, 180, 360, 6)[1:]
                + arc(2.8, 1.9, 2.6, 2.9, 5, 320, 36)[1:]]),
}
LETTER_GAP = 1.15


def text_width(text, unit, stroke, widen=1.0):
    advance = sum(GLYPHS[c][0] + LETTER_GAP for c in text) - LETTER_GAP
    return advance * unit * widen + stroke


def draw_text(canvas, text, left, baseline, unit, stroke, colour, alpha=1.0, widen=1.0):
    """Draws text with its ink starting at left, its letters widen times as wide as
    normal; returns the x after the last glyph."""
    x = left + stroke / 2
    for c in text:
        advance, lines = GLYPHS[c]
        placed = [[(x + px * unit * widen, baseline - py * unit) for px, py in line] for line in lines]
        canvas.strokes(placed, stroke, colour, alpha)
        x += (advance + LETTER_GAP) * unit * widen
    return x


def draw_text_centred(canvas, text, centre_x, baseline, unit, stroke, colour, alpha=1.0):
    left = centre_x - text_width(text, unit, stroke) / 2
    draw_text(canvas, text, left, baseline, unit, stroke, colour, alpha)


# --- shared drawings ------------------------------------------------------------------

def cube_faces(cx, cy, size, turn=0.0):
    """The three visible faces of an upright cube seen from above, as polygons (top, left,
    right); size is its edge in pixels, turn a rotation about the vertical in degrees."""
    # Isometric view: the top square's diagonals appear as edge x cos 30 degrees across
    # and edge x sin 30 degrees deep (each from the centre), its vertical edges as
    # edge x sqrt(2/3).
    across = size * math.cos(math.radians(30))
    deep = size * 0.5
    corners = []
    for k in range(4):
        a = math.radians(90 * k + turn)
        corners.append((cx + math.cos(a) * across, cy - size * 0.5 + math.sin(a) * deep))
    nearest = max(range(4), key=lambda k: corners[k][1])
    c0 = corners[nearest]
    c1 = corners[(nearest + 1) % 4]
    c3 = corners[(nearest + 3) % 4]
    c2 = corners[(nearest + 2) % 4]
    if c1[0] < c3[0]:
        c1, c3 = c3, c1
    h = size * math.sqrt(2 / 3)
    down = lambda p: (p[0], p[1] + h)
    top = [c0, c1, c2, c3]
    left = [c3, c0, down(c0), down(c3)]
    right = [c0, c1, down(c1), down(c0)]
    return top, left, right


def draw_cube(canvas, cx, cy, size, base, turn=0.0, edge=None):
    top, left, right = cube_faces(cx, cy, size, turn)
    canvas.polygon(left, mix(base, (0, 0, 0), 0.35))
    canvas.polygon(right, mix(base, (0, 0, 0), 0.6))
    canvas.polygon(top, mix(base, (1, 1, 1), 0.25))
    if edge is not None:
        canvas.strokes([top + [top[0]], [top[0], left[2]], [left[3], left[2], right[2], right[1]],
                        [left[0], left[3]]], max(1.0, size / 14), edge)


def mesh_points(cx, cy, radius, rings):
    """The points of a hexagonal patch of triangles, ring by ring from the centre."""
    rows = []
    for r in range(rings + 1):
        row = []
        if r == 0:
            row.append((cx, cy))
        for side in range(6):
            a0 = math.radians(60 * side - 90)
            a1 = math.radians(60 * side - 30)
            for k in range(r):
                t = k / r
                px = (1 - t) * math.cos(a0) + t * math.cos(a1)
                py = (1 - t) * math.sin(a0) + t * math.sin(a1)
                row.append((cx + px * radius * r / rings, cy + py * radius * r / rings))
        rows.append(row)
    return rows


def draw_mesh(canvas, cx, cy, radius, rings, fill, edge, width):
    """A patch of triangles: rings of a hexagonal grid joined to their neighbours."""
    rows = mesh_points(cx, cy, radius, rings)
    corners = [(cx + radius * math.cos(math.radians(60 * s - 90)),
                cy + radius * math.sin(math.radians(60 * s - 90))) for s in range(6)]
    canvas.polygon(corners, fill)
    lines = []
    points = [p for row in rows for p in row]
    step = radius / rings
    for i, p in enumerate(points):
        for q in points[i + 1:]:
            if abs(math.hypot(p[0] - q[0], p[1] - q[1]) - step) < step * 0.05:
                lines.append([p, q])
    canvas.strokes(lines, width, edge)


# --- the About picture ----------------------------------------------------------------

def draw_about():
    width, height = 234, 400
    canvas = Canvas(width, height)
    canvas.vertical_gradient([(0.0, hexcolour("1b2a4a")), (0.55, hexcolour("0e1629")),
                              (1.0, hexcolour("070b16"))])
    accent = hexcolour("6fb4ff")
    # A soft glow behind the emblem, then a refining mesh over a shaded cube.
    for i in range(14, 0, -1):
        canvas.disc(117, 118, 20 + i * 5.5, hexcolour("3b6fb6"), 0.035)
    draw_cube(canvas, 117, 120, 58, hexcolour("4f86d9"), edge=hexcolour("a9d0ff"))
    top, left, right = cube_faces(117, 120, 58)
    grid = []
    for a, b, c, d in (top, left, right):
        at = lambda u, v: (a[0] + (b[0] - a[0]) * u + (d[0] - a[0]) * v,
                           a[1] + (b[1] - a[1]) * u + (d[1] - a[1]) * v)
        for k in range(1, 4):
            t = k / 4
            grid.append([at(t, 0), at(t, 1)])
            grid.append([at(0, t), at(1, t)])
        for k in range(0, 4):
            t = k / 4
            grid.append([at(t, 0), at(1, 1 - t)])
            if k:
                grid.append([at(0, t), at(1 - t, 1)])
    canvas.strokes(grid, 0.8, hexcolour("a9d0ff"), 0.45)

    white = hexcolour("f2f6ff")
    draw_text_centred(canvas, "Trellum", 117, 262, 5.2, 3.6, white)
    draw_text_centred(canvas, VERSION_TEXT, 117, 296, 2.1, 1.4, hexcolour("b8c4dc"))
    canvas.strokes([[(52, 326), (182, 326)]], 1.0, hexcolour("3a4a6a"))

    # The contact line: an envelope and the address, their ink together spanning the
    # link area from edge to edge and from its top row to its bottom row, and nothing
    # around it, so that what looks like the link is what takes the click.
    left_edge, top_edge, right_edge, bottom_edge = CONTACT_AREA
    env_x0, env_y0, env_x1, env_y1 = left_edge + 0.6, top_edge + 1.5, left_edge + 14.4, top_edge + 10.5
    canvas.round_rect_outline(env_x0, env_y0, env_x1, env_y1, 1.2, 1.1, accent)
    canvas.strokes([[(env_x0 + 0.6, env_y0 + 0.8), ((env_x0 + env_x1) / 2, env_y0 + 5.2),
                     (env_x1 - 0.6, env_y0 + 0.8)]], 1.1, accent)
    stroke = 1.1
    unit = (bottom_edge - top_edge - 0.4 - stroke) / 8.2  # ascender 6.2 + descender 2
    text_left = left_edge + 18
    widen = (right_edge - text_left - stroke) / (text_width(CONTACT_ADDRESS, unit, stroke) - stroke)
    draw_text(canvas, CONTACT_ADDRESS, text_left, top_edge + 0.2 + stroke / 2 + 6.2 * unit, unit, stroke,
              accent, widen=widen)
    return canvas


# --- the Help picture -----------------------------------------------------------------

def draw_mouse(canvas, cx, cy, pressed, colour, lit):
    """A mouse seen from above, 24 x 36 pixels around (cx, cy); pressed: 'left', 'right'."""
    x0, y0, x1, y1 = cx - 12, cy - 18, cx + 12, cy + 18
    canvas.round_rect(x0, y0, x1, y1, 11, mix(colour, (1, 1, 1), 0.85))
    split = y0 + 14
    if pressed:
        bx0, bx1 = (x0, cx) if pressed == "left" else (cx, x1)
        canvas.shape((bx0, y0, bx1, split),
                     lambda x, y: max(round_rect_distance(x, y, x0, y0, x1, y1, 11),
                                      max(bx0 - x, x - bx1, y0 - y, y - split)), lit)
    canvas.round_rect_outline(x0, y0, x1, y1, 11, 1.6, colour)
    canvas.strokes([[(x0, split), (x1, split)], [(cx, y0), (cx, split)]], 1.4, colour)


def draw_key(canvas, x0, cy, label, colour):
    unit, stroke = 1.7, 1.4
    w = text_width(label, unit, stroke) + 14
    canvas.round_rect(x0, cy - 11, x0 + w, cy + 11, 4, mix(colour, (1, 1, 1), 0.88))
    canvas.round_rect_outline(x0, cy - 11, x0 + w, cy + 11, 4, 1.4, colour)
    canvas.strokes([[(x0 + 3, cy + 8.5), (x0 + w - 3, cy + 8.5)]], 1.0, colour, 0.35)
    draw_text(canvas, label, x0 + 7, cy + 4.5, unit, stroke, colour)
    return x0 + w


def draw_plus(canvas, cx, cy, colour):
    canvas.strokes([[(cx - 5, cy), (cx + 5, cy)], [(cx, cy - 5), (cx, cy + 5)]], 2.0, colour)


def draw_help():
    rows = 6
    width, height = 360, 20 + 64 * rows
    canvas = Canvas(width, height)
    canvas.vertical_gradient([(0.0, hexcolour("f7f9fc")), (1.0, hexcolour("e4eaf3"))])
    ink = hexcolour("2b3a55")
    lit = hexcolour("3d8bfd")
    cube = hexcolour("4f86d9")
    row_h = 64
    top = 10
    for i in range(1, rows):
        canvas.strokes([[(16, top + i * row_h), (width - 16, top + i * row_h)]], 1.0, ink, 0.15)

    def row_centre(i):
        return top + row_h * i + row_h / 2

    # Each row reads from what the hand does (left) to what the view does (right).
    for i in range(rows):
        y = row_centre(i)
        canvas.strokes([[(196, y - 7), (204, y), (196, y + 7)], [(206, y - 7), (214, y), (206, y + 7)]],
                       2.2, ink, 0.3)

    # Turn: drag with the left button.
    y = row_centre(0)
    draw_mouse(canvas, 128, y, "left", ink, lit)
    canvas.arrow(arc(128, y, 24, 24, 200, 340, 16)[::-1], 2.0, 6, lit)
    canvas.arrow(arc(128, y, 24, 24, 20, 160, 16)[::-1], 2.0, 6, lit)
    draw_cube(canvas, 296, y + 2, 19, cube, turn=18)
    canvas.arrow(arc(296, y + 12, 34, 10, 25, 155, 16), 2.0, 6, ink)

    # Pan: Shift and drag with the left button.
    y = row_centre(1)
    right = draw_key(canvas, 20, y, "Shift", ink)
    draw_plus(canvas, right + 10, y, ink)
    draw_mouse(canvas, 128, y, "left", ink, lit)
    draw_cube(canvas, 296, y + 2, 15, cube)
    for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
        canvas.arrow([(296 + dx * 20, y + 1 + dy * 17), (296 + dx * 34, y + 1 + dy * 27)], 2.0, 6, ink)

    # Zoom: Ctrl and drag up or down with the left button.
    y = row_centre(2)
    right = draw_key(canvas, 20, y, "Ctrl", ink)
    draw_plus(canvas, right + 10, y, ink)
    draw_mouse(canvas, 128, y, "left", ink, lit)
    canvas.arrow([(158, y), (158, y - 22)], 2.0, 6, lit)
    canvas.arrow([(158, y), (158, y + 22)], 2.0, 6, lit)
    draw_cube(canvas, 258, y + 2, 9, cube)
    canvas.arrow([(272, y + 1), (290, y + 1)], 2.0, 6, ink)
    draw_cube(canvas, 318, y + 2, 18, cube)

    # Turning by steps: the arrow keys.
    y = row_centre(3)
    for kx, ky, (dx, dy) in ((128, y - 10, (0, -1)), (109, y + 9, (-1, 0)), (128, y + 9, (0, 1)),
                             (147, y + 9, (1, 0))):
        canvas.round_rect(kx - 8.5, ky - 8, kx + 8.5, ky + 8, 2.5, mix(ink, (1, 1, 1), 0.88))
        canvas.round_rect_outline(kx - 8.5, ky - 8, kx + 8.5, ky + 8, 2.5, 1.3, ink)
        canvas.polygon([(kx + dx * 4.5, ky + dy * 4.5), (kx - dx * 2.5 - dy * 4, ky - dy * 2.5 + dx * 4),
                        (kx - dx * 2.5 + dy * 4, ky - dy * 2.5 - dx * 4)], ink)
    draw_cube(canvas, 290, y + 2, 17, cube, turn=18)
    canvas.arrow(arc(290, y + 3, 38, 26, 60, -60, 16), 2.0, 6, ink)

    # The menu: a click with the right button.
    y = row_centre(4)
    draw_mouse(canvas, 128, y, "right", ink, lit)
    mx0, my0 = 262, y - 24
    canvas.round_rect(mx0 + 3, my0 + 3, mx0 + 63, my0 + 51, 3, (0, 0, 0), 0.18)
    canvas.round_rect(mx0, my0, mx0 + 60, my0 + 48, 3, (1, 1, 1))
    canvas.round_rect_outline(mx0, my0, mx0 + 60, my0 + 48, 3, 1.2, ink)
    for k in range(5):
        ly = my0 + 7 + k * 8.5
        if k == 1:
            canvas.round_rect(mx0 + 3, ly - 3.5, mx0 + 57, ly + 3.5, 1.5, lit)
        canvas.strokes([[(mx0 + 9, ly), (mx0 + 14 + (k * 17) % 30 + 16, ly)]], 2.0,
                       (1, 1, 1) if k == 1 else ink, 1.0 if k == 1 else 0.55)
    canvas.arrow([(mx0 - 14, y + 14), (mx0 - 3, y + 5)], 2.0, 6, ink)

    # Detail: drag sideways with the right button, coarser to the left, finer to the right.
    y = row_centre(5)
    draw_mouse(canvas, 128, y, "right", ink, lit)
    canvas.arrow([(128, y + 25), (98, y + 25)], 2.0, 6, lit)
    canvas.arrow([(128, y + 25), (158, y + 25)], 2.0, 6, lit)
    draw_mesh(canvas, 256, y, 20, 1, mix(cube, (1, 1, 1), 0.55), ink, 1.3)
    canvas.arrow([(281, y), (299, y)], 2.0, 6, ink)
    draw_mesh(canvas, 324, y, 20, 3, mix(cube, (1, 1, 1), 0.55), ink, 1.0)
    return canvas


# --- the picture for a scene that needs a newer viewer --------------------------------

def draw_no_scene():
    width, height = 320, 240
    canvas = Canvas(width, height)
    canvas.vertical_gradient([(0.0, hexcolour("3a4a66")), (1.0, hexcolour("161d2b"))])
    for i in range(16, 0, -1):
        canvas.disc(160, 100, 24 + i * 4.5, hexcolour("5c7db0"), 0.03)
    # The scene's place, shown as a faded cube inside a circular arrow that points up:
    # the viewer wants renewing before it can show this scene.
    draw_cube(canvas, 160, 104, 34, hexcolour("6c7f9f"))
    canvas.strokes([[p for p in arc(160, 100, 62, 62, 110, 430, 64)]], 6.0, hexcolour("c9d6ee"))
    tip = arc(160, 100, 62, 62, 110, 110, 1)[0]
    canvas.polygon([(tip[0] - 1, tip[1] - 17), (tip[0] - 14, tip[1] + 6), (tip[0] + 12, tip[1] + 4)],
                   hexcolour("c9d6ee"))
    # An upward arrow on a badge: a newer viewer is wanted.
    canvas.disc(207, 146, 19, (0, 0, 0), 0.25)
    canvas.disc(206, 144, 18, hexcolour("3d8bfd"))
    canvas.arrow([(206, 156), (206, 131)], 4.0, 10, (1, 1, 1))
    draw_text_centred(canvas, "Trellum", 160, 212, 3.4, 2.6, hexcolour("dfe7f5"))
    return canvas


# --- cursors --------------------------------------------------------------------------
# Pixel art, 32 x 32 monochrome: 'X' black, 'o' white, anything else transparent. The
# hot spot is the '*' pixel (drawn black).

LINK_HAND = """
     XX
    XooX
    XooX
    XooX
    XooX
    XooXXX
    XooXooXXX
    XooXooXooXX
 XX XooXooXooXoX
XooXXooooooooXooX
XoooXoooooooooooX
 XoooooooooooooooX
  XooooooooooooooX
  XoooooooooooooX
   XooooooooooooX
   XoooooooooooX
    XooooooooooX
    XooooooooooX
    XXXXXXXXXXXX
"""
LINK_HAND_HOT = (5, 0)

VIEW_POINTER = """
     XX
   XXooXX XX
  XooXooXXooX
  XooXooXooXoX
  XooXooXooXooX
  XooXooXooXooX
  XooXooXooXooXXX
  XooooooooooXooX
XXXoooooooooXooX
XooXooooooooooX
XoooXooooooooooX
 XoooooooooooooX
  XooooooooooooX
  XoooooooooooX
   XooooooooooX
    XoooooooooX
    XoooooooooX
     XXXXXXXXX
"""
VIEW_POINTER_HOT = (8, 9)

VIEW_DRAGGING = """
   XX XX XX
  XooXooXooXX
  XooooooooXoX
 XXoooooooooooX
XooXooooooooooX
XoooooooooooooX
 XooooooooooooX
  XoooooooooooX
  XooooooooooX
   XoooooooooX
    XooooooooX
    XooooooooX
     XXXXXXXX
"""
VIEW_DRAGGING_HOT = (8, 6)


def cursor_bytes(art, hot):
    """A .cur file with one 32 x 32 monochrome image (AND mask, XOR mask)."""
    rows = art.strip("\n").split("\n")
    size = 32
    xor_rows, and_rows = [], []
    for y in range(size - 1, -1, -1):  # bottom-up
        line = rows[y] if y < len(rows) else ""
        xor_bits = and_bits = 0
        for x in range(size):
            c = line[x] if x < len(line) else " "
            bit = 1 << (31 - x)
            if c == "o":
                xor_bits |= bit
            elif c not in "X*":
                and_bits |= bit
        xor_rows.append(struct.pack(">I", xor_bits))
        and_rows.append(struct.pack(">I", and_bits))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 1, 0, 0, 0, 0, 2, 0)
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    image = header + palette + b"".join(xor_rows) + b"".join(and_rows)
    directory = struct.pack("<HHH", 0, 2, 1) + struct.pack("<BBBBHHII", size, size, 2, 0, hot[0], hot[1],
                                                            len(image), 6 + 16)
    return directory + image


def cursor_preview(art):
    rows = art.strip("\n").split("\n")
    zoom = 4
    canvas = Canvas(32 * zoom, 32 * zoom, hexcolour("9aa8bf"))
    for y in range(32 * zoom):
        line = rows[y // zoom] if y // zoom < len(rows) else ""
        for x in range(32 * zoom):
            c = line[x // zoom] if x // zoom < len(line) else " "
            if c in "X*":
                canvas.pixels[y * 32 * zoom + x] = [0, 0, 0]
            elif c == "o":
                canvas.pixels[y * 32 * zoom + x] = [1, 1, 1]
    return canvas


# --- file formats ---------------------------------------------------------------------

def quantise(canvas, colours=256):
    """Median cut over the picture's colours: (palette, index per pixel)."""
    counts = {}
    keyed = []
    for p in canvas.pixels:
        key = tuple(max(0, min(255, int(round(c * 255)))) for c in p)
        keyed.append(key)
        counts[key] = counts.get(key, 0) + 1
    boxes = [list(counts.items())]
    while len(boxes) < colours:
        # Split the box with the widest channel range, weighted by how much it covers.
        best, best_score, best_channel = None, -1, 0
        for i, box in enumerate(boxes):
            if len(box) < 2:
                continue
            weight = sum(n for _, n in box)
            for ch in range(3):
                values = [c[ch] for c, _ in box]
                score = (max(values) - min(values)) * math.sqrt(weight)
                if score > best_score:
                    best, best_score, best_channel = i, score, ch
        if best is None:
            break
        box = sorted(boxes.pop(best), key=lambda item: item[0][best_channel])
        half = sum(n for _, n in box) / 2
        running, cut = 0, 1
        for j, (_, n) in enumerate(box):
            running += n
            if running >= half:
                cut = max(1, min(len(box) - 1, j + 1))
                break
        boxes.append(box[:cut])
        boxes.append(box[cut:])
    palette = []
    lookup = {}
    for box in boxes:
        weight = sum(n for _, n in box)
        palette.append(tuple(int(round(sum(c[ch] * n for c, n in box) / weight)) for ch in range(3)))
        for c, _ in box:
            lookup[c] = len(palette) - 1
    return palette, [lookup[k] for k in keyed]


def bmp_bytes(canvas):
    """An 8-bit palettised, bottom-up Windows bitmap file."""
    palette, indices = quantise(canvas)
    palette += [(0, 0, 0)] * (256 - len(palette))
    stride = (canvas.width + 3) & ~3
    rows = []
    for y in range(canvas.height - 1, -1, -1):
        row = bytes(indices[y * canvas.width:(y + 1) * canvas.width])
        rows.append(row + b"\0" * (stride - canvas.width))
    pixels = b"".join(rows)
    colour_table = b"".join(bytes([b, g, r, 0]) for r, g, b in palette)
    info = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height, 1, 8, 0, len(pixels),
                       2835, 2835, 256, 0)
    offset = 14 + len(info) + len(colour_table)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info + colour_table + pixels


def png_bytes(canvas):
    raw = bytearray()
    for y in range(canvas.height):
        raw.append(0)
        for p in canvas.pixels[y * canvas.width:(y + 1) * canvas.width]:
            raw.extend(max(0, min(255, int(round(c * 255)))) for c in p)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", canvas.width, canvas.height,
                                                              8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


# Baseline JPEG: 4:4:4 YCbCr, the usual luminance and chrominance tables scaled to a
# quality, and the usual Huffman tables.

LUMA_QUANT = [16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55,
              14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
              18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
              49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99]
CHROMA_QUANT = [17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99] + [99] * 32
ZIGZAG = [0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48,
          41, 34, 27, 20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15,
          23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63]
DC_LUMA = ([0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0], list(range(12)))
DC_CHROMA = ([0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0], list(range(12)))
AC_LUMA = ([0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d], bytes.fromhex(
    "01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a"
    "25262728292a3435363738393a434445464748494a535455565758595a636465666768696a737475767778"
    "797a838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7"
    "c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9fa"))
AC_CHROMA = ([0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77], bytes.fromhex(
    "000102031104052131061241510761711322328108144291a1b1c109233352f0156272d10a162434e125f1"
    "1718191a262728292a35363738393a434445464748494a535455565758595a636465666768696a73747576"
    "7778797a82838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4"
    "c5c6c7c8c9cad2d3d4d5d6d7d8d9dae2e3e4e5e6e7e8e9eaf2f3f4f5f6f7f8f9fa"))


def huffman_codes(table):
    counts, values = table
    codes = {}
    code = 0
    k = 0
    for length in range(1, 17):
        for _ in range(counts[length - 1]):
            codes[values[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.bits = 0

    def put(self, value, length):
        self.acc = (self.acc << length) | (value & ((1 << length) - 1))
        self.bits += length
        while self.bits >= 8:
            byte = (self.acc >> (self.bits - 8)) & 0xFF
            self.out.append(byte)
            if byte == 0xFF:
                self.out.append(0)
            self.bits -= 8
        self.acc &= (1 << self.bits) - 1

    def flush(self):
        if self.bits:
            self.put((1 << (8 - self.bits)) - 1, 8 - self.bits)


def magnitude(value):
    size = abs(value).bit_length()
    return size, (value if value >= 0 else value + (1 << size) - 1)


def jpeg_bytes(canvas, quality=88):
    scale = 5000 / quality if quality < 50 else 200 - 2 * quality
    tables = [[max(1, min(255, (q * scale + 50) // 100)) for q in base] for base in (LUMA_QUANT, CHROMA_QUANT)]
    cosines = [[(math.sqrt(0.125) if u == 0 else 0.5) * math.cos((2 * x + 1) * u * math.pi / 16)
                for x in range(8)] for u in range(8)]
    w, h = canvas.width, canvas.height
    planes = [[0.0] * (w * h) for _ in range(3)]
    for i, (r, g, b) in enumerate(canvas.pixels):
        r, g, b = (max(0.0, min(255.0, c * 255)) for c in (r, g, b))
        planes[0][i] = 0.299 * r + 0.587 * g + 0.114 * b - 128
        planes[1][i] = -0.168736 * r - 0.331264 * g + 0.5 * b
        planes[2][i] = 0.5 * r - 0.418688 * g - 0.081312 * b
    dc_codes = [huffman_codes(DC_LUMA), huffman_codes(DC_CHROMA)]
    ac_codes = [huffman_codes(AC_LUMA), huffman_codes(AC_CHROMA)]
    writer = BitWriter()
    previous_dc = [0, 0, 0]
    for by in range(0, h, 8):
        for bx in range(0, w, 8):
            for comp in range(3):
                table = 0 if comp == 0 else 1
                block = [[planes[comp][min(h - 1, by + y) * w + min(w - 1, bx + x)] for x in range(8)]
                         for y in range(8)]
                rows = [[sum(cosines[u][x] * block[y][x] for x in range(8)) for u in range(8)] for y in range(8)]
                coefficients = [sum(cosines[v][y] * rows[y][u] for y in range(8))
                                for v in range(8) for u in range(8)]
                quantised = [int(round(coefficients[ZIGZAG[k]] / tables[table][k])) for k in range(64)]
                diff = quantised[0] - previous_dc[comp]
                previous_dc[comp] = quantised[0]
                size, bits = magnitude(diff)
                writer.put(*dc_codes[table][size])
                writer.put(bits, size)
                run = 0
                for k in range(1, 64):
                    value = quantised[k]
                    if value == 0:
                        run += 1
                        continue
                    while run > 15:
                        writer.put(*ac_codes[table][0xF0])
                        run -= 16
                    size, bits = magnitude(value)
                    writer.put(*ac_codes[table][(run << 4) | size])
                    writer.put(bits, size)
                    run = 0
                if run:
                    writer.put(*ac_codes[table][0x00])
    writer.flush()

    def segment(marker, payload):
        return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload

    out = b"\xff\xd8"
    out += segment(0xE0, b"JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    for i, table in enumerate(tables):
        out += segment(0xDB, bytes([i]) + bytes(table))
    out += segment(0xC0, struct.pack(">BHHB", 8, h, w, 3) + bytes([1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1]))
    for cls, ident, (counts, values) in ((0, 0, DC_LUMA), (1, 0, AC_LUMA), (0, 1, DC_CHROMA), (1, 1, AC_CHROMA)):
        out += segment(0xC4, bytes([(cls << 4) | ident]) + bytes(counts) + bytes(values))
    out += segment(0xDA, bytes([3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0]))
    return out + bytes(writer.out) + b"\xff\xd9"


def main():
    preview = None
    if len(sys.argv) == 3 and sys.argv[1] == "--preview":
        preview = sys.argv[2]
        os.makedirs(preview, exist_ok=True)
    elif len(sys.argv) != 1:
        sys.exit(__doc__)

    pictures = [("about", draw_about(), bmp_bytes, "bmp"), ("help", draw_help(), bmp_bytes, "bmp"),
                ("no_scene", draw_no_scene(), jpeg_bytes, "jpg")]
    for name, canvas, encode, ext in pictures:
        with open(os.path.join(HERE, name + "." + ext), "wb") as f:
            f.write(encode(canvas))
        if preview:
            with open(os.path.join(preview, name + ".png"), "wb") as f:
                f.write(png_bytes(canvas))
    for name, art, hot in (("link_hand", LINK_HAND, LINK_HAND_HOT),
                           ("view_pointer", VIEW_POINTER, VIEW_POINTER_HOT),
                           ("view_dragging", VIEW_DRAGGING, VIEW_DRAGGING_HOT)):
        with open(os.path.join(HERE, name + ".cur"), "wb") as f:
            f.write(cursor_bytes(art, hot))
        if preview:
            with open(os.path.join(preview, name + ".png"), "wb") as f:
                f.write(png_bytes(cursor_preview(art)))


if __name__ == "__main__":
    main()
