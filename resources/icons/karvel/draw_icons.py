#!/usr/bin/python3
# Draws Karvel's glyphs and window icon as 32x32 RGBA PNGs and their 64x64
# "@2x" forms for screens scaled by 2, anti-aliased by 4x4 supersampling.
# The shapes are given in 32x32 units. Pure Python; run it from this folder
# to redraw:
#   /usr/bin/python3 draw_icons.py
import math
import struct
import zlib

SIZE = 32
SUB = 4  # samples per pixel along each axis


def write_png(path, pixels):
    size = len(pixels)
    rows = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                  chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


class Canvas:
    def __init__(self, scale=1):
        self.scale = scale
        self.size = SIZE * scale
        self.px = [[(0.0, 0.0, 0.0, 0.0) for _ in range(self.size)] for _ in range(self.size)]

    def paint(self, inside, colour):
        """Blends colour (r, g, b[, a]) over every pixel by the share of its
        samples for which inside(x, y) holds."""
        r, g, b = colour[:3]
        a = colour[3] / 255.0 if len(colour) > 3 else 1.0
        unit = 1.0 / self.scale
        for y in range(self.size):
            for x in range(self.size):
                hits = 0
                for sy in range(SUB):
                    for sx in range(SUB):
                        if inside((x + (sx + 0.5) / SUB) * unit, (y + (sy + 0.5) / SUB) * unit):
                            hits += 1
                if not hits:
                    continue
                cover = a * hits / (SUB * SUB)
                dr, dg, db, da = self.px[y][x]
                out_a = cover + da * (1 - cover)
                mix = lambda s, d: (s * cover + d * da * (1 - cover)) / out_a
                self.px[y][x] = (mix(r, dr), mix(g, dg), mix(b, db), out_a)

    def save(self, path):
        write_png(path, [[(round(r), round(g), round(b), round(a * 255))
                          for r, g, b, a in row] for row in self.px])


def polygon(points):
    def inside(x, y):
        result = False
        for i, (x1, y1) in enumerate(points):
            x2, y2 = points[(i + 1) % len(points)]
            if (y1 > y) != (y2 > y) and x < (x2 - x1) * (y - y1) / (y2 - y1) + x1:
                result = not result
        return result
    return inside


def rounded_rect(x0, y0, x1, y1, radius):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2
    return inside


def stroke(points, width):
    """A polyline of the given width with round joins and ends."""
    half = width / 2.0

    def near(x, y):
        for (x1, y1), (x2, y2) in zip(points, points[1:]):
            dx, dy = x2 - x1, y2 - y1
            t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
            if math.hypot(x - x1 - t * dx, y - y1 - t * dy) <= half:
                return True
        return False
    return near


def grown(points, by):
    """The polygon pushed outwards from its centre by `by` pixels (outlines)."""
    cx = sum(p[0] for p in points) / len(points)
    cy = sum(p[1] for p in points) / len(points)
    out = []
    for x, y in points:
        d = math.hypot(x - cx, y - cy) or 1.0
        out.append((x + (x - cx) / d * by, y + (y - cy) / d * by))
    return out


INK = (40, 52, 72)
PAPER = (252, 252, 248)
GREEN = (38, 150, 60)
RED = (200, 48, 40)
BLUE = (38, 98, 186)


def list_sheet(c):
    """A white sheet with three rows of boxes: the check list."""
    c.paint(rounded_rect(4, 3, 28, 29, 2.5), INK)
    c.paint(rounded_rect(5.2, 4.2, 26.8, 27.8, 1.6), PAPER)
    for row in range(3):
        y = 7 + row * 7
        c.paint(rounded_rect(7.5, y, 13.5, y + 6, 1), INK)
        c.paint(rounded_rect(8.5, y + 1, 12.5, y + 5, 0.6), PAPER)
        c.paint(rounded_rect(15.5, y + 2.3, 25, y + 3.7, 0.7), (150, 160, 175))
    return [(7 + row * 7) for row in range(3)]


def folder(scale):
    c = Canvas(scale)
    back = [(2, 7), (11, 7), (14, 10), (29, 10), (29, 27), (2, 27)]
    c.paint(polygon(grown(back, 1.0)), (120, 80, 10))
    c.paint(polygon(back), (222, 170, 40))
    c.paint(polygon([(6, 12), (25, 12), (25, 24), (6, 24)]), PAPER)
    front = [(2, 27), (6, 15), (31, 15), (28, 27)]
    c.paint(polygon(grown(front, 1.0)), (120, 80, 10))
    c.paint(polygon(front), (246, 204, 80))
    c.paint(stroke([(7.5, 17), (29, 17)], 1.2), (255, 230, 150))
    return c


def check_all(scale):
    c = Canvas(scale)
    for y in list_sheet(c):
        c.paint(stroke([(8.6, y + 3.2), (10.4, y + 5), (14.6, y - 0.4)], 2.0), GREEN)
    return c


def uncheck_all(scale):
    c = Canvas(scale)
    for y in list_sheet(c):
        c.paint(stroke([(9, y + 1.5), (12, y + 4.5)], 1.6), RED)
        c.paint(stroke([(12, y + 1.5), (9, y + 4.5)], 1.6), RED)
    return c


def export(scale):
    c = Canvas(scale)
    sheet = [(3, 2), (15, 2), (21, 8), (21, 30), (3, 30)]
    c.paint(polygon(sheet), INK)
    c.paint(polygon([(4.2, 3.2), (14.5, 3.2), (19.8, 8.5), (19.8, 28.8), (4.2, 28.8)]), PAPER)
    c.paint(polygon([(14.5, 3.2), (14.5, 8.5), (19.8, 8.5)]), (200, 205, 215))
    for y in (12, 16, 20, 24):
        c.paint(rounded_rect(7, y, 17, y + 1.4, 0.7), (150, 160, 175))
    arrow = [(12, 14.5), (22, 14.5), (22, 10), (30.5, 18), (22, 26), (22, 21.5), (12, 21.5)]
    c.paint(polygon(grown(arrow, 1.0)), (20, 70, 30))
    c.paint(polygon(arrow), GREEN)
    return c


def window_icon(scale):
    """A report sheet with a table and a blue corner tab: Karvel."""
    c = Canvas(scale)
    c.paint(rounded_rect(3, 2, 29, 30, 3), BLUE)
    c.paint(rounded_rect(5.5, 7, 26.5, 27.5, 1.2), PAPER)
    c.paint(rounded_rect(5.5, 3.6, 26.5, 5.6, 1.0), (180, 205, 240))
    for y in (11, 15.5, 20, 24.5):
        c.paint(rounded_rect(7.5, y, 24.5, y + 0.9, 0.3), (120, 135, 160))
    c.paint(rounded_rect(13.3, 9.5, 14.2, 26, 0.3), (120, 135, 160))
    c.paint(stroke([(17, 17.5), (19.5, 20.5), (24.5, 13)], 2.2), GREEN)
    return c


def stop(scale):
    """A red disc with a white square: ends a running export."""
    c = Canvas(scale)
    c.paint(lambda x, y: math.hypot(x - 16, y - 16) <= 14, (130, 24, 20))
    c.paint(lambda x, y: math.hypot(x - 16, y - 16) <= 12.8, RED)
    c.paint(rounded_rect(10.5, 10.5, 21.5, 21.5, 1.5), PAPER)
    return c


if __name__ == "__main__":
    for name, draw in (("folder", folder), ("check_all", check_all),
                       ("uncheck_all", uncheck_all), ("export", export),
                       ("karvel", window_icon), ("stop", stop)):
        draw(1).save(name + ".png")
        draw(2).save(name + "@2x.png")
