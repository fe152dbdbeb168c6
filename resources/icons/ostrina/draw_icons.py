# Draws the two Ostrina icons as 32x32 RGBA PNGs (pure Python).
import struct, zlib, sys

def png(path, px):
    raw = b''.join(b'\x00' + bytes(c for p in row for c in p) for row in px)
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 32, 32, 8, 6, 0, 0, 0))
    data += chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    open(path, 'wb').write(data)

def canvas():
    return [[(0, 0, 0, 0) for _ in range(32)] for _ in range(32)]

def inside(poly, x, y):
    c = False
    n = len(poly)
    for i in range(n):
        x1, y1 = poly[i]; x2, y2 = poly[(i + 1) % n]
        if (y1 > y) != (y2 > y) and x < (x2 - x1) * (y - y1) / (y2 - y1) + x1:
            c = not c
    return c

def fill(px, poly, col):
    for y in range(32):
        for x in range(32):
            if inside(poly, x + 0.5, y + 0.5):
                px[y][x] = col

def edge(px, poly, col):
    # pixels inside the polygon that touch a pixel outside it
    for y in range(32):
        for x in range(32):
            if not inside(poly, x + 0.5, y + 0.5):
                continue
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                if not inside(poly, x + dx + 0.5, y + dy + 0.5):
                    px[y][x] = col
                    break

def rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]

outline = (96, 64, 0, 255)
# Open yellow folder: the back with its tab, a sheet of paper, the front flap tilted open.
f = canvas()
back = [(2, 7), (11, 7), (13, 10), (27, 10), (27, 27), (2, 27)]
fill(f, back, (214, 168, 30, 255)); edge(f, back, outline)
paper = rect(6, 12, 25, 24)
fill(f, paper, (250, 250, 244, 255)); edge(f, paper, (150, 150, 140, 255))
front = [(7, 15), (31, 15), (26, 28), (2, 28)]
fill(f, front, (255, 220, 70, 255)); edge(f, front, outline)
for x in range(8, 29):  # highlight along the flap's upper edge
    if f[16][x][3]:
        f[16][x] = (255, 240, 150, 255)
f[31][0] = (0, 0, 0, 0)  # the bottom-left pixel: the transparent colour
png(sys.argv[1] + '/folder_open.png', f)

# Red tool box: lid, body, handle on top, a steel latch.
t = canvas()
dark = (110, 10, 10, 255)
handle = rect(10, 3, 22, 10)
fill(t, handle, (70, 70, 76, 255))
fill(t, rect(13, 6, 19, 10), (0, 0, 0, 0))
body = rect(2, 9, 30, 29)
fill(t, body, (204, 30, 30, 255)); edge(t, body, dark)
lid = rect(2, 9, 30, 15)
fill(t, lid, (232, 56, 48, 255)); edge(t, lid, dark)
for x in range(3, 29):
    t[10][x] = (250, 120, 110, 255)
latch = rect(14, 13, 18, 18)
fill(t, latch, (200, 200, 206, 255)); edge(t, latch, (90, 90, 96, 255))
for x in range(3, 29):
    t[27][x] = (150, 16, 16, 255)
png(sys.argv[1] + '/toolbox.png', t)
