# Draws the two Ostrina icons as 32x32 RGBA PNGs and their 64x64 "@2x" forms
# for screens scaled by 2 (pure Python). The shapes are given in 32x32 units.
#   python3 draw_icons.py FOLDER
import struct, zlib, sys

def png(path, px):
    size = len(px)
    raw = b''.join(b'\x00' + bytes(c for p in row for c in p) for row in px)
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0))
    data += chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    open(path, 'wb').write(data)

def canvas(s):
    return [[(0, 0, 0, 0) for _ in range(32 * s)] for _ in range(32 * s)]

def inside(poly, x, y):
    c = False
    n = len(poly)
    for i in range(n):
        x1, y1 = poly[i]; x2, y2 = poly[(i + 1) % n]
        if (y1 > y) != (y2 > y) and x < (x2 - x1) * (y - y1) / (y2 - y1) + x1:
            c = not c
    return c

def fill(px, s, poly, col):
    for y in range(32 * s):
        for x in range(32 * s):
            if inside(poly, (x + 0.5) / s, (y + 0.5) / s):
                px[y][x] = col

def edge(px, s, poly, col):
    # pixels inside the polygon within one unit of a point outside it
    for y in range(32 * s):
        for x in range(32 * s):
            cx, cy = (x + 0.5) / s, (y + 0.5) / s
            if not inside(poly, cx, cy):
                continue
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                if not inside(poly, cx + dx, cy + dy):
                    px[y][x] = col
                    break

def row(px, s, y, x0, x1, col, only_drawn=False):
    # the unit row y from unit x0 up to (not including) x1
    for yy in range(y * s, (y + 1) * s):
        for xx in range(x0 * s, x1 * s):
            if not only_drawn or px[yy][xx][3]:
                px[yy][xx] = col

def rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]

def folder_open(s):
    # Open yellow folder: the back with its tab, a sheet of paper, the front flap tilted open.
    outline = (96, 64, 0, 255)
    f = canvas(s)
    back = [(2, 7), (11, 7), (13, 10), (27, 10), (27, 27), (2, 27)]
    fill(f, s, back, (214, 168, 30, 255)); edge(f, s, back, outline)
    paper = rect(6, 12, 25, 24)
    fill(f, s, paper, (250, 250, 244, 255)); edge(f, s, paper, (150, 150, 140, 255))
    front = [(7, 15), (31, 15), (26, 28), (2, 28)]
    fill(f, s, front, (255, 220, 70, 255)); edge(f, s, front, outline)
    row(f, s, 16, 8, 29, (255, 240, 150, 255), only_drawn=True)  # highlight along the flap's edge
    f[32 * s - 1][0] = (0, 0, 0, 0)  # the bottom-left pixel: the transparent colour
    return f

def toolbox(s):
    # Red tool box: lid, body, handle on top, a steel latch.
    t = canvas(s)
    dark = (110, 10, 10, 255)
    fill(t, s, rect(10, 3, 22, 10), (70, 70, 76, 255))
    fill(t, s, rect(13, 6, 19, 10), (0, 0, 0, 0))
    body = rect(2, 9, 30, 29)
    fill(t, s, body, (204, 30, 30, 255)); edge(t, s, body, dark)
    lid = rect(2, 9, 30, 15)
    fill(t, s, lid, (232, 56, 48, 255)); edge(t, s, lid, dark)
    row(t, s, 10, 3, 29, (250, 120, 110, 255))
    latch = rect(14, 13, 18, 18)
    fill(t, s, latch, (200, 200, 206, 255)); edge(t, s, latch, (90, 90, 96, 255))
    row(t, s, 27, 3, 29, (150, 16, 16, 255))
    return t

for name, draw in (('folder_open', folder_open), ('toolbox', toolbox)):
    png(sys.argv[1] + '/' + name + '.png', draw(1))
    png(sys.argv[1] + '/' + name + '@2x.png', draw(2))
