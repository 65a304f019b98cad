#!/usr/bin/env python3
"""Draws the desktop pet's five sprites and writes them as 8-bit RGBA PNG files.

Run once when the artwork changes; the PNG files it writes are kept in assets/pet/ and built into
the program. Sprite 0 idles, 1 and 2 are the two frames of the left-button pose, 3 the pose after
a right click, 4 the movement pose. Only the standard library is used (zlib for the PNG data).
"""
import math
import os
import struct
import sys
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pet")

HAIR = (70, 52, 120, 255)
HAIR_LIGHT = (112, 90, 170, 255)
SKIN = (255, 224, 200, 255)
BLUSH = (255, 160, 170, 255)
EYE = (40, 30, 70, 255)
SHINE = (255, 255, 255, 255)
DRESS = (90, 170, 235, 255)
DRESS_DARK = (50, 120, 190, 255)
BOW = (240, 80, 110, 255)
SHOE = (60, 45, 60, 255)
MARK = (250, 200, 40, 255)
SHADOW = (0, 0, 0, 70)


class Canvas:
    def __init__(self, width, height):
        self.w, self.h = width, height
        self.px = bytearray(width * height * 4)

    def span(self, y, x0, x1, colour):
        if y < 0 or y >= self.h:
            return
        x0 = max(0, int(math.ceil(x0)))
        x1 = min(self.w - 1, int(math.floor(x1)))
        if x1 < x0:
            return
        r, g, b, a = colour
        row = y * self.w * 4
        if a == 255:
            self.px[row + x0 * 4: row + (x1 + 1) * 4] = bytes((r, g, b, 255)) * (x1 - x0 + 1)
            return
        for x in range(x0, x1 + 1):
            i = row + x * 4
            da = self.px[i + 3]
            out_a = a + da * (255 - a) // 255
            if out_a == 0:
                continue
            for c, v in enumerate((r, g, b)):
                self.px[i + c] = (v * a + self.px[i + c] * da * (255 - a) // 255) // out_a
            self.px[i + 3] = out_a

    def polygon(self, points, colour):
        ys = [p[1] for p in points]
        for y in range(max(0, int(min(ys))), min(self.h, int(max(ys)) + 1)):
            yc = y + 0.5
            xs = []
            n = len(points)
            for i in range(n):
                (ax, ay), (bx, by) = points[i], points[(i + 1) % n]
                if (ay <= yc < by) or (by <= yc < ay):
                    xs.append(ax + (yc - ay) * (bx - ax) / (by - ay))
            xs.sort()
            for i in range(0, len(xs) - 1, 2):
                self.span(y, xs[i] - 0.5, xs[i + 1] - 0.5, colour)

    def ellipse(self, cx, cy, rx, ry, colour, angle=0.0):
        steps = max(24, int((rx + ry) / 2))
        ca, sa = math.cos(angle), math.sin(angle)
        pts = []
        for i in range(steps):
            t = 2 * math.pi * i / steps
            x, y = rx * math.cos(t), ry * math.sin(t)
            pts.append((cx + x * ca - y * sa, cy + x * sa + y * ca))
        self.polygon(pts, colour)

    def limb(self, x0, y0, x1, y1, thickness, colour):
        dx, dy = x1 - x0, y1 - y0
        length = math.hypot(dx, dy) or 1.0
        nx, ny = -dy / length * thickness / 2, dx / length * thickness / 2
        self.polygon([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)], colour)
        self.ellipse(x0, y0, thickness / 2, thickness / 2, colour)
        self.ellipse(x1, y1, thickness / 2, thickness / 2, colour)

    def png(self):
        raw = bytearray()
        stride = self.w * 4
        for y in range(self.h):
            raw.append(0)
            raw += self.px[y * stride:(y + 1) * stride]

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
                chunk(b"IEND", b""))


def girl(c, cx, base, s, arms, legs, eyes="open", lean=0.0, mark=False):
    """The pet: a round-headed girl with cat ears, a blue dress and a red bow, standing on base."""
    head_y = base - 300 * s
    hx = cx + lean * 60 * s
    c.ellipse(cx, base - 4 * s, 150 * s, 16 * s, SHADOW)
    # Legs and shoes.
    for (x0, x1, y1) in legs:
        c.limb(cx + x0 * s, base - 95 * s, cx + x1 * s, base - y1 * s, 26 * s, SKIN)
        c.ellipse(cx + x1 * s, base - y1 * s + 6 * s, 24 * s, 13 * s, SHOE)
    # Dress.
    c.polygon([(hx - 40 * s, head_y + 95 * s), (hx + 40 * s, head_y + 95 * s),
               (cx + 110 * s, base - 85 * s), (cx - 110 * s, base - 85 * s)], DRESS)
    c.polygon([(cx - 110 * s, base - 85 * s), (cx + 110 * s, base - 85 * s),
               (cx + 100 * s, base - 105 * s), (cx - 100 * s, base - 105 * s)], DRESS_DARK)
    # Arms.
    for (sx, ex, ey) in arms:
        c.limb(hx + sx * s, head_y + 120 * s, hx + ex * s, head_y + ey * s, 24 * s, SKIN)
        c.ellipse(hx + ex * s, head_y + ey * s, 18 * s, 18 * s, SKIN)
    # Hair behind, head, ears.
    c.ellipse(hx, head_y + 10 * s, 118 * s, 112 * s, HAIR)
    for side in (-1, 1):
        c.polygon([(hx + side * 55 * s, head_y - 80 * s), (hx + side * 110 * s, head_y - 150 * s),
                   (hx + side * 112 * s, head_y - 45 * s)], HAIR)
        c.polygon([(hx + side * 70 * s, head_y - 80 * s), (hx + side * 102 * s, head_y - 125 * s),
                   (hx + side * 102 * s, head_y - 62 * s)], BLUSH)
    c.ellipse(hx, head_y + 15 * s, 98 * s, 92 * s, SKIN)
    # Fringe.
    for i in range(-3, 4):
        c.ellipse(hx + i * 28 * s, head_y - 55 * s, 24 * s, 34 * s, HAIR_LIGHT if i % 2 else HAIR)
    # Face.
    for side in (-1, 1):
        ex, ey = hx + side * 40 * s, head_y + 20 * s
        if eyes == "closed":
            c.limb(ex - 16 * s, ey, ex + 16 * s, ey, 6 * s, EYE)
        elif eyes == "wide":
            c.ellipse(ex, ey, 20 * s, 26 * s, EYE)
            c.ellipse(ex - 6 * s, ey - 9 * s, 7 * s, 7 * s, SHINE)
        else:
            c.ellipse(ex, ey, 14 * s, 20 * s, EYE)
            c.ellipse(ex - 5 * s, ey - 7 * s, 5 * s, 5 * s, SHINE)
        c.ellipse(hx + side * 62 * s, head_y + 48 * s, 16 * s, 9 * s, BLUSH)
    if eyes == "wide":
        c.ellipse(hx, head_y + 62 * s, 10 * s, 13 * s, EYE)
    else:
        c.limb(hx - 10 * s, head_y + 60 * s, hx + 10 * s, head_y + 60 * s, 5 * s, EYE)
    # Bow.
    c.polygon([(hx, head_y - 95 * s), (hx - 45 * s, head_y - 125 * s), (hx - 45 * s, head_y - 70 * s)], BOW)
    c.polygon([(hx, head_y - 95 * s), (hx + 45 * s, head_y - 125 * s), (hx + 45 * s, head_y - 70 * s)], BOW)
    c.ellipse(hx, head_y - 95 * s, 12 * s, 12 * s, BOW)
    if mark:
        mx, my = hx + 150 * s, head_y - 90 * s
        c.polygon([(mx - 14 * s, my - 60 * s), (mx + 14 * s, my - 60 * s), (mx + 6 * s, my + 20 * s), (mx - 6 * s, my + 20 * s)], MARK)
        c.ellipse(mx, my + 42 * s, 12 * s, 12 * s, MARK)


STANDING_LEGS = [(-35, -40, 20), (35, 40, 20)]


def sprite(index):
    if index == 0:  # idle: arms down, eyes half closed
        c = Canvas(595, 435)
        girl(c, 297, 425, 0.92, arms=[(-45, -95, 230), (45, 95, 230)], legs=STANDING_LEGS, eyes="closed")
    elif index == 1:  # left button, first frame: right arm raised
        c = Canvas(609, 494)
        girl(c, 304, 484, 1.04, arms=[(-45, -100, 235), (45, 150, 20)], legs=STANDING_LEGS)
    elif index == 2:  # left button, second frame: left arm raised
        c = Canvas(652, 474)
        girl(c, 326, 464, 1.0, arms=[(-45, -150, 20), (45, 100, 235)], legs=STANDING_LEGS)
    elif index == 3:  # after a right click: surprised, both hands up
        c = Canvas(696, 423)
        girl(c, 320, 413, 0.88, arms=[(-45, -135, 60), (45, 135, 60)], legs=STANDING_LEGS, eyes="wide", mark=True)
    else:  # movement: running, leaning forward
        c = Canvas(721, 579)
        girl(c, 360, 569, 1.2, arms=[(-45, -120, 160), (45, 130, 200)],
             legs=[(-30, -100, 45), (30, 95, 20)], lean=0.6)
    return c


def main():
    os.makedirs(OUT, exist_ok=True)
    for i in range(5):
        path = os.path.join(OUT, "pet_sprite_%d.png" % i)
        with open(path, "wb") as f:
            f.write(sprite(i).png())
        print(path, os.path.getsize(path))
    return 0


if __name__ == "__main__":
    sys.exit(main())
