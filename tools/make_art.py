#!/usr/bin/env python3
"""Draws the warning sign (96x96 PNG with alpha) and the application icon
(16, 24, 32, 48 px, each in 256 colours and in 32-bit colour) into app/."""
import math, struct, zlib, pathlib

def warning(size):
    """RGBA rows of a yellow warning triangle with a black rim and exclamation mark."""
    ss = 4  # supersampling per axis for smooth edges
    m = size * 0.04
    top, left, right, bottom = (size / 2, m), (m, size - m), (size - m, size - m), size - m

    def inside(px, py, inset):
        # Equilateral-ish triangle from apex to the two base corners, shrunk by inset.
        ax, ay = top; bx, by = left; cx, cy = right
        def side(x1, y1, x2, y2):
            nx, ny = y2 - y1, x1 - x2
            n = math.hypot(nx, ny)
            return ((px - x1) * nx + (py - y1) * ny) / n
        s1, s2, s3 = side(ax, ay, bx, by), side(bx, by, cx, cy), side(cx, cy, ax, ay)
        return min(s1, s2, s3) >= inset

    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(ss):
                for sx in range(ss):
                    px, py = x + (sx + 0.5) / ss, y + (sy + 0.5) / ss
                    if not inside(px, py, 0):
                        continue
                    rim = size * 0.06
                    colour = (0, 0, 0) if not inside(px, py, rim) else (255, 204, 0)
                    cx = size / 2
                    bar_w = size * 0.055
                    if abs(px - cx) < bar_w * (1.0 - 0.35 * (py - size * 0.34) / (size * 0.36)) \
                            and size * 0.34 < py < size * 0.70:
                        colour = (0, 0, 0)
                    if math.hypot(px - cx, py - size * 0.80) < size * 0.06:
                        colour = (0, 0, 0)
                    acc[0] += colour[0]; acc[1] += colour[1]; acc[2] += colour[2]; acc[3] += 1
            n = acc[3]
            if n:
                row.append((round(acc[0] / n), round(acc[1] / n), round(acc[2] / n), round(255 * n / (ss * ss))))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows

def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

def and_mask(rows):
    size = len(rows)
    stride = ((size + 31) // 32) * 4
    out = b""
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, px in enumerate(row):
            if px[3] < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        out += bytes(bits)
    return out

def dib32(rows):
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    return header + pixels + and_mask(rows)

def dib8(rows):
    size = len(rows)
    palette = []
    def index(rgb):
        if rgb not in palette:
            palette.append(rgb)
        return palette.index(rgb)
    # Quantise to 6 levels per channel so any image fits in 256 entries.
    q = lambda v: round(v / 51) * 51
    indices = [[index((q(r), q(g), q(b))) if a >= 128 else index((0, 0, 0)) for (r, g, b, a) in row]
               for row in rows]
    palette += [(0, 0, 0)] * (256 - len(palette))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 8, 0, 0, 0, 0, 256, 0)
    pal = b"".join(bytes((b, g, r, 0)) for (r, g, b) in palette)
    stride = (size + 3) & ~3
    pixels = b"".join(bytes(row) + bytes(stride - size) for row in reversed(indices))
    return header + pal + pixels + and_mask(rows)

def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, bpp, data in images:
        out += struct.pack("<BBBBHHII", size, size, 0 if bpp == 8 else 0, 0, 1, bpp, len(data), offset + len(body))
        body += data
    return out + body

here = pathlib.Path(__file__).resolve().parent.parent / "app"
(here / "warning.png").write_bytes(png(warning(96)))
images = []
for bpp in (8, 32):
    for size in (16, 24, 32, 48):
        rows = warning(size)
        images.append((size, bpp, dib8(rows) if bpp == 8 else dib32(rows)))
(here / "app.ico").write_bytes(ico(images))
