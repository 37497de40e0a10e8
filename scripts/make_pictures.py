#!/usr/bin/env python3
"""Makes the device pictures of the "Connection" page as PNG files.

Simple drawings: the KXU-120 cable, the KVQ-340 reader, the QOV-560
receiver and the KXW-780 transmitter, each as a detail picture and as a list
icon, and the empty "none" picture. Only the standard library is used: the
shapes are signed distance functions, so their edges come out smooth with one
evaluation per pixel, and the PNG is written with zlib and struct.

Run from anywhere; writes resources/pictures/*.png. The output depends on
nothing but this script.
"""

import math
import os
import struct
import zlib

OUT_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "pictures")

# --- Shapes: signed distance in pixels, negative inside ----------------------------


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ellipse(cx, cy, rx, ry):
    return lambda x, y: (math.hypot((x - cx) / rx, (y - cy) / ry) - 1.0) * min(rx, ry)


def rrect(x0, y0, x1, y1, r=0.0):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def d(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - r

    return d


def segment(ax, ay, bx, by, r):
    dx, dy = bx - ax, by - ay
    ll = dx * dx + dy * dy or 1e-9

    def d(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / ll))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) - r

    return d


def polyline(points, r):
    return union(*[segment(*points[i], *points[i + 1], r) for i in range(len(points) - 1)])


def bezier(p0, p1, p2, p3, steps=24):
    pts = []
    for i in range(steps + 1):
        t = i / steps
        u = 1 - t
        pts.append((u ** 3 * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t ** 3 * p3[0],
                    u ** 3 * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t ** 3 * p3[1]))
    return pts


def polygon(points):
    n = len(points)

    def d(x, y):
        best = float("inf")
        inside = False
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            dx, dy = bx - ax, by - ay
            ll = dx * dx + dy * dy or 1e-9
            t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / ll))
            best = min(best, math.hypot(x - ax - t * dx, y - ay - t * dy))
            if (ay > y) != (by > y) and x < ax + (y - ay) * dx / (by - ay):
                inside = not inside
        return -best if inside else best

    return d


def arc(cx, cy, r, width, a0, a1):
    """A ring piece from angle a0 to a1 (degrees, 0 = right, counter-clockwise, y up)."""
    ring = lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - width / 2
    mid = math.radians((a0 + a1) / 2)
    half = math.radians((a1 - a0) / 2)

    def d(x, y):
        ang = math.atan2(-(y - cy), x - cx)
        off = abs((ang - mid + math.pi) % (2 * math.pi) - math.pi) - half
        # Outside the angle range: distance grows with the arc length beyond it.
        return max(ring(x, y), off * r)

    return d


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def subtract(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


def intersect(a, b):
    return lambda x, y: max(a(x, y), b(x, y))


# --- Colours -----------------------------------------------------------------------------


def rgb(hex_text, alpha=1.0):
    v = int(hex_text.lstrip("#"), 16)
    return ((v >> 16) / 255, ((v >> 8) & 255) / 255, (v & 255) / 255, alpha)


def vgrad(y0, c0, y1, c1):
    """Linear gradient from c0 at y0 to c1 at y1."""

    def c(x, y):
        t = max(0.0, min(1.0, (y - y0) / ((y1 - y0) or 1)))
        return tuple(a + (b - a) * t for a, b in zip(c0, c1))

    return c


def hgrad(x0, c0, x1, c1):
    def c(x, y):
        t = max(0.0, min(1.0, (x - x0) / ((x1 - x0) or 1)))
        return tuple(a + (b - a) * t for a, b in zip(c0, c1))

    return c


# --- Canvas ------------------------------------------------------------------------------


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(w * h)]

    def fill(self, shape, colour, box=None):
        """Paints shape over what is there; box (x0, y0, x1, y1) limits the work."""
        x0, y0, x1, y1 = box if box else (0, 0, self.w, self.h)
        x0, y0 = max(0, int(x0) - 1), max(0, int(y0) - 1)
        x1, y1 = min(self.w, int(math.ceil(x1)) + 1), min(self.h, int(math.ceil(y1)) + 1)
        for py in range(y0, y1):
            for px in range(x0, x1):
                x, y = px + 0.5, py + 0.5
                cover = 0.5 - shape(x, y)
                if cover <= 0:
                    continue
                cover = min(1.0, cover)
                c = colour(x, y) if callable(colour) else colour
                a = c[3] * cover
                p = self.px[py * self.w + px]
                out_a = a + p[3] * (1 - a)
                if out_a <= 0:
                    continue
                for k in range(3):
                    p[k] = (c[k] * a + p[k] * p[3] * (1 - a)) / out_a
                p[3] = out_a

    def text(self, s, x, y, scale, colour):
        """Text in the 5 x 7 pixel font below; x, y is the top left corner."""
        for ch in s:
            rows = FONT.get(ch, FONT["?"])
            for ry, row in enumerate(rows):
                for rx, bit in enumerate(row):
                    if bit == "#":
                        bx, by = x + rx * scale, y + ry * scale
                        self.fill(rrect(bx, by, bx + scale, by + scale), colour,
                                  (bx, by, bx + scale, by + scale))
            x += 6 * scale

    def png(self):
        raw = bytearray()
        for py in range(self.h):
            raw.append(0)
            for px in range(self.w):
                p = self.px[py * self.w + px]
                raw.extend(max(0, min(255, int(round(v * 255)))) for v in p)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def text_width(s, scale):
    return (6 * len(s) - 1) * scale


FONT = {
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "X": ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "Q": [".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "W": ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"],
    "-": [".....", ".....", ".....", "#####", ".....", ".....", "....."],
    "0": [".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."],
    "1": ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "2": [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    "3": ["####.", "....#", "....#", ".###.", "....#", "....#", "####."],
    "4": ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
    "5": ["#####", "#....", "####.", "....#", "....#", "#...#", ".###."],
    "6": [".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."],
    "7": ["#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."],
    "8": [".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."],
    "?": [".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."],
}

# --- Parts ---------------------------------------------------------------------------------

BLACK_PLASTIC = (rgb("#4a4f57"), rgb("#1c1f24"))
METAL = (rgb("#eef1f4"), rgb("#9aa3ad"))
CABLE = rgb("#23262b")
CABLE_SHINE = rgb("#6b717a", 0.8)
CLEAR_PLASTIC = rgb("#d9e6ef", 0.85)
GOLD = rgb("#d4a934")
LED_GREEN = rgb("#37d25a")
LED_GLOW = rgb("#37d25a", 0.25)
SHADOW = rgb("#000000", 0.18)


def usb_plug(cv, x, y, s):
    """A USB-A plug pointing left; (x, y) is the tip's top corner, s the scale."""
    w_metal, h = 22 * s, 16 * s
    cv.fill(rrect(x, y, x + w_metal, y + h, 1 * s), vgrad(y, METAL[0], y + h, METAL[1]),
            (x, y, x + w_metal, y + h))
    for hx in (x + 5 * s, x + 13 * s):
        cv.fill(rrect(hx, y + 4 * s, hx + 4 * s, y + 8 * s, 0.5 * s), rgb("#3a3f46"),
                (hx, y + 4 * s, hx + 4 * s, y + 8 * s))
    hx0, hx1 = x + w_metal - 1 * s, x + w_metal + 26 * s
    cv.fill(rrect(hx0, y - 3 * s, hx1, y + h + 3 * s, 4 * s),
            vgrad(y - 3 * s, BLACK_PLASTIC[0], y + h + 3 * s, BLACK_PLASTIC[1]),
            (hx0, y - 3 * s, hx1, y + h + 3 * s))
    # Moulded grip lines.
    for gx in (hx0 + 14 * s, hx0 + 18 * s, hx0 + 22 * s):
        cv.fill(segment(gx, y + 1 * s, gx, y + h - 1 * s, 0.6 * s), rgb("#5c626b"),
                (gx - s, y, gx + s, y + h))
    return hx1, y + h / 2  # where the cable leaves


def rj12_plug(cv, x, y, s):
    """An RJ12 plug pointing right, its cable end at (x, y) (left middle)."""
    boot = rrect(x, y - 6 * s, x + 9 * s, y + 6 * s, 2 * s)
    cv.fill(boot, vgrad(y - 6 * s, BLACK_PLASTIC[0], y + 6 * s, BLACK_PLASTIC[1]),
            (x, y - 6 * s, x + 9 * s, y + 6 * s))
    bx0, bx1 = x + 8 * s, x + 30 * s
    body = polygon([(bx0, y - 9 * s), (bx1, y - 9 * s), (bx1 + 1.5 * s, y - 7.5 * s),
                    (bx1 + 1.5 * s, y + 9 * s), (bx0, y + 9 * s)])
    cv.fill(body, CLEAR_PLASTIC, (bx0, y - 9 * s, bx1 + 2 * s, y + 9 * s))
    cv.fill(rrect(bx0, y - 9 * s, bx1 + 1.5 * s, y - 6.5 * s, 1 * s), rgb("#ffffff", 0.6),
            (bx0, y - 9 * s, bx1 + 2 * s, y - 6 * s))
    # Six gold contacts at the tip.
    for k in range(6):
        cy = y - 6 * s + k * 2.4 * s
        cv.fill(rrect(bx1 - 7 * s, cy, bx1 + 0.5 * s, cy + 1.2 * s), GOLD,
                (bx1 - 7 * s, cy, bx1 + s, cy + 1.2 * s))
    # The latch underneath.
    latch = polygon([(bx0 + 4 * s, y + 9 * s), (bx1 - 2 * s, y + 9 * s), (bx0 + 8 * s, y + 13 * s)])
    cv.fill(latch, CLEAR_PLASTIC, (bx0, y + 8 * s, bx1, y + 14 * s))


def cable(cv, points, width):
    pts = bezier(*points)
    xs, ys = [p[0] for p in pts], [p[1] for p in pts]
    box = (min(xs) - width, min(ys) - width, max(xs) + width, max(ys) + width)
    cv.fill(polyline(pts, width / 2), CABLE, box)
    shine = [(px - width * 0.18, py - width * 0.22) for px, py in pts]
    cv.fill(polyline(shine, width * 0.12), CABLE_SHINE, box)


def box_3d(cv, x0, y0, x1, y1, depth, front, top, side, r):
    """A box seen from the front and a little from above and the right."""
    d = depth
    cv.fill(rrect(x0 + d + 2, y0 + 4, x1 + d + 4, y1 + 6, r), SHADOW, (x0, y0, x1 + d + 6, y1 + 8))
    cv.fill(polygon([(x0 + r, y0), (x0 + r + d, y0 - d), (x1 + d, y0 - d), (x1 + d, y1 - d - r),
                     (x1, y1 - r), (x1, y0)]), side, (x0, y0 - d, x1 + d, y1))
    cv.fill(polygon([(x0 + r * 0.6, y0 + 0.5), (x0 + r + d, y0 - d), (x1 + d, y0 - d),
                     (x1 - 0.5, y0 + 0.5)]), top, (x0, y0 - d, x1 + d, y0 + 1))
    cv.fill(rrect(x0, y0, x1, y1, r), front, (x0, y0, x1, y1))


def led(cv, x, y, r):
    cv.fill(circle(x, y, r * 2.2), LED_GLOW, (x - 3 * r, y - 3 * r, x + 3 * r, y + 3 * r))
    cv.fill(circle(x, y, r), LED_GREEN, (x - r, y - r, x + r, y + r))
    cv.fill(circle(x - r * 0.35, y - r * 0.35, r * 0.35), rgb("#ffffff", 0.8),
            (x - r, y - r, x + r, y + r))


def waves(cv, cx, cy, radii, width, colour):
    for r in radii:
        cv.fill(arc(cx, cy, r, width, 20, 80), colour, (cx - r - width, cy - r - width, cx + r + width, cy + width))
        cv.fill(arc(cx, cy, r, width, 100, 160), colour, (cx - r - width, cy - r - width, cx + r + width, cy + width))


def antenna(cv, x, y_base, length, thick):
    cv.fill(rrect(x - thick * 1.2, y_base - thick * 1.6, x + thick * 1.2, y_base + thick * 0.4, thick * 0.5),
            rgb("#2b2f35"), (x - 2 * thick, y_base - 2 * thick, x + 2 * thick, y_base + thick))
    cv.fill(segment(x, y_base - thick, x, y_base - length, thick / 2),
            hgrad(x - thick, rgb("#5a6069"), x + thick, rgb("#1b1e22")),
            (x - thick, y_base - length - thick, x + thick, y_base))
    cv.fill(circle(x, y_base - length, thick * 0.8), rgb("#1b1e22"),
            (x - thick, y_base - length - thick, x + thick, y_base - length + thick))


# --- Pictures --------------------------------------------------------------------------------

LABEL = rgb("#2d3640")
LABEL_LIGHT = rgb("#f2f5f8")


def kxu_120(w, h):
    cv = Canvas(w, h)
    s = w / 200
    ex, ey = usb_plug(cv, 14 * s, 26 * s, s * 1.1)
    end_x, end_y = 112 * s, 112 * s
    cable(cv, [(ex - s, ey), (ex + 60 * s, ey), (end_x - 70 * s, end_y), (end_x + s, end_y)], 7 * s)
    rj12_plug(cv, end_x, end_y, s * 1.3)
    cv.text("KXU-120", 118 * s, 20 * s, 2 * s, LABEL)
    return cv


def kxu_120_icon(w, h):
    """The cable as a list icon: the plugs large, the cable short."""
    cv = Canvas(w, h)
    s = w / 40
    ex, ey = usb_plug(cv, 1 * s, 5 * s, 0.5 * s)
    end_x, end_y = 14 * s, 31 * s
    cable(cv, [(ex - 0.5 * s, ey), (ex + 10 * s, ey), (end_x - 12 * s, end_y), (end_x + 0.5 * s, end_y)],
          2.4 * s)
    rj12_plug(cv, end_x, end_y, 0.55 * s)
    return cv


def kvq_340(w, h, detail):
    cv = Canvas(w, h)
    s = w / 200
    if not detail:
        # The box fills the icon; the cables only start.
        s = w / 110
        cv = Canvas(w, h)
        bx0, by0, bx1, by1 = 8 * s, 30 * s, 92 * s, 86 * s
        cable(cv, [(2 * s, 104 * s), (2 * s, 80 * s), (4 * s, 62 * s), (bx0 + 4 * s, 62 * s)], 7 * s)
        cable(cv, [(bx1 - 4 * s, 62 * s), (108 * s, 62 * s), (104 * s, 90 * s), (102 * s, 108 * s)], 7 * s)
        box_3d(cv, bx0, by0, bx1, by1, 12 * s, vgrad(by0, rgb("#2f6db5"), by1, rgb("#1d4a82")),
               rgb("#5c93d6"), rgb("#173d6b"), 8 * s)
        led(cv, bx1 - 14 * s, by0 + 14 * s, 5 * s)
        cv.fill(rrect(bx0 + 10 * s, by1 - 24 * s, bx1 - 26 * s, by1 - 14 * s, 3 * s), LABEL_LIGHT,
                (bx0, by1 - 26 * s, bx1, by1 - 12 * s))
        return cv
    bx0, by0, bx1, by1 = 58 * s, 48 * s, 142 * s, 104 * s
    cable(cv, [(20 * s, 126 * s), (30 * s, 96 * s), (40 * s, 78 * s), (bx0 + 4 * s, 78 * s)], 6 * s)
    cable(cv, [(bx1 - 4 * s, 78 * s), (160 * s, 78 * s), (150 * s, 118 * s), (150 * s, 126 * s)], 6 * s)
    box_3d(cv, bx0, by0, bx1, by1, 12 * s, vgrad(by0, rgb("#2f6db5"), by1, rgb("#1d4a82")),
           rgb("#5c93d6"), rgb("#173d6b"), 8 * s)
    led(cv, bx1 - 14 * s, by0 + 14 * s, 3.5 * s)
    if detail:
        cv.text("KVQ-340", (bx0 + bx1) / 2 - text_width("KVQ-340", 1.5 * s) / 2 - 4 * s,
                by1 - 20 * s, 1.5 * s, LABEL_LIGHT)
        # The cable ends: USB at the left, the P1 plug at the right.
        cv.fill(rrect(13 * s, 126 * s, 27 * s, 146 * s, 2 * s), vgrad(126 * s, METAL[0], 146 * s, METAL[1]),
                (13 * s, 126 * s, 27 * s, 146 * s))
        cv.fill(rrect(143 * s, 124 * s, 157 * s, 146 * s, 2 * s), CLEAR_PLASTIC,
                (143 * s, 124 * s, 157 * s, 146 * s))
    return cv


def qov_560(w, h, detail):
    cv = Canvas(w, h)
    s = min(w / 200, h / 150)
    ox = (w - 200 * s) / 2
    bx0, by0, bx1, by1 = ox + 46 * s, 76 * s, ox + 150 * s, 130 * s
    if detail:
        cable(cv, [(ox + 70 * s, by1 - 4 * s), (ox + 70 * s, 146 * s), (ox + 40 * s, 140 * s),
                   (ox + 14 * s, 148 * s)], 6 * s)
    tip_x, tip_y = bx1 - 14 * s, by0 - 40 * s
    antenna(cv, tip_x, by0 - 6 * s, 34 * s, 6 * s)
    waves(cv, tip_x, tip_y, (12 * s, 21 * s), 3.2 * s, rgb("#e07b1a"))
    front = rrect(bx0, by0, bx1, by1, 8 * s)
    box_3d(cv, bx0, by0, bx1, by1, 10 * s, vgrad(by0, rgb("#fbfcfd"), by1, rgb("#c9d0d8")),
           rgb("#ffffff"), rgb("#aab3bd"), 8 * s)
    cv.fill(intersect(front, rrect(bx0 - 1, by0 - 1, bx1 + 1, by0 + 12 * s)), rgb("#e07b1a"),
            (bx0, by0, bx1, by0 + 12 * s))
    led(cv, bx0 + 14 * s, by0 + 28 * s, 4 * s)
    if detail:
        cv.text("QOV-560", bx0 + 26 * s, by0 + 24 * s, 1.6 * s, LABEL)
    else:
        for k in range(2):
            cv.fill(rrect(bx0 + 30 * s, by0 + (22 + 12 * k) * s, bx1 - 14 * s, by0 + (28 + 12 * k) * s, 2 * s),
                    rgb("#8a949f"), (bx0, by0, bx1, by1))
    return cv


def kxw_780_icon(w, h):
    cv = Canvas(w, h)
    s = min(w / 50, h / 40)
    ox = (w - 50 * s) / 2
    antenna(cv, ox + 34 * s, 17 * s, 9 * s, 3 * s)
    waves(cv, ox + 34 * s, 8 * s, (5 * s,), 1.5 * s, rgb("#e07b1a"))
    box_3d(cv, ox + 6 * s, 17 * s, ox + 40 * s, 37 * s, 4 * s,
           vgrad(17 * s, rgb("#4f5b67"), 37 * s, rgb("#2c343c")), rgb("#6f7c8a"), rgb("#232a31"), 3 * s)
    led(cv, ox + 12 * s, 23 * s, 2 * s)
    cv.fill(rrect(ox + 17 * s, 28 * s, ox + 35 * s, 32 * s, 1 * s), rgb("#e07b1a"),
            (ox + 17 * s, 28 * s, ox + 35 * s, 32 * s))
    return cv


def none_picture(w, h):
    cv = Canvas(w, h)
    s = w / 200
    grey = rgb("#b4bcc5")
    frame = rrect(30 * s, 20 * s, 170 * s, 130 * s, 12 * s)
    # A dashed frame: the outline, cut where the dashes leave gaps.
    outline = lambda x, y: abs(frame(x, y)) - 1.5 * s
    dashes = lambda x, y: (math.sin((x + y) / (5 * s)) - 0.2) * -2 * s
    cv.fill(intersect(outline, dashes), grey)
    cx, cy, r = 100 * s, 75 * s, 32 * s
    sign = union(lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - 4 * s,
                 intersect(segment(cx - r * 0.7, cy + r * 0.7, cx + r * 0.7, cy - r * 0.7, 4 * s),
                           circle(cx, cy, r)))
    cv.fill(sign, grey, (cx - r - 6 * s, cy - r - 6 * s, cx + r + 6 * s, cy + r + 6 * s))
    return cv


PICTURES = {
    "kxu_120_3d.png": lambda: kxu_120(200, 150),
    "kxu_120_40.png": lambda: kxu_120_icon(40, 40),
    "kvq_340_3d.png": lambda: kvq_340(200, 150, True),
    "kvq_340_40.png": lambda: kvq_340(40, 40, False),
    "qov_560b.png": lambda: qov_560(200, 150, True),
    "qov_560.png": lambda: qov_560(70, 48, False),
    "kxw_780_icon.png": lambda: kxw_780_icon(50, 40),
    "none.png": lambda: none_picture(200, 150),
}


def main():
    os.makedirs(OUT_DIR, exist_ok=True)
    for name, make in PICTURES.items():
        path = os.path.join(OUT_DIR, name)
        with open(path, "wb") as f:
            f.write(make().png())
        print(os.path.relpath(path))


if __name__ == "__main__":
    main()
