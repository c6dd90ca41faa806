#!/usr/bin/env python3
"""Writes resources/app.ico: the tray picture's cyan circle (#00D2FF on transparency) at 16, 32,
48 and 256 pixels, anti-aliased by 4x4 supersampling. The small sizes are 32-bit DIBs with their
AND mask, the large one a PNG, as Windows expects."""
import struct
import sys
import zlib

COLOUR = (0x00, 0xD2, 0xFF)


def circle(size):
    """RGBA rows, top first: a filled circle in the box (size/8, size/8)-(7 size/8, 7 size/8)."""
    centre, radius, n = size / 2.0, size * 24.0 / 64.0, 4
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            inside = sum(
                1
                for sy in range(n)
                for sx in range(n)
                if (x + (sx + 0.5) / n - centre) ** 2 + (y + (sy + 0.5) / n - centre) ** 2 <= radius * radius
            )
            row.append(COLOUR + (round(255 * inside / (n * n)),))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def dib(rows):
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    mask = b""
    for row in reversed(rows):
        bits = bytearray(mask_row)
        for x, px in enumerate(row):
            if px[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + pixels + mask


def main(path):
    images = [(s, dib(circle(s))) for s in (16, 32, 48)] + [(256, png(circle(256)))]
    offset = 6 + 16 * len(images)
    directory, data = b"", b""
    for size, blob in images:
        dim = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    with open(path, "wb") as out:
        out.write(struct.pack("<HHH", 0, 1, len(images)) + directory + data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/app.ico")
