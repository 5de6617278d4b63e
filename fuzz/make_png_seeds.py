#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_png: one small PNG of every colour type and
bit depth the tool reads (gray 1/2/4/8/16, gray + alpha 8/16, palette with and
without transparency, RGB 8/16 with and without a transparent colour, RGBA
8/16, an interlaced one), and a few damaged files that end or go wrong at each
stage of reading. Run it from anywhere; it rewrites corpus/fuzz_png/."""
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "fuzz_png")
SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def ihdr(width, height, depth, color_type, interlace=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, interlace))


def channels(color_type):
    return {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color_type]


def packed_rows(width, height, depth, color_type):
    """Rows of a gradient with filter byte 0, samples packed at the depth."""
    rows = b""
    for y in range(height):
        bits = []
        for x in range(width):
            for c in range(channels(color_type)):
                top = (1 << depth) - 1
                if color_type == 3:
                    top = 3
                bits.append(((x * 7 + y * 5 + c * 3) * 37) % (top + 1))
        row = bytearray()
        if depth >= 8:
            for value in bits:
                row += value.to_bytes(depth // 8, "big")
        else:
            accumulator, used = 0, 0
            for value in bits:
                accumulator = (accumulator << depth) | value
                used += depth
                if used == 8:
                    row.append(accumulator)
                    accumulator, used = 0, 0
            if used:
                row.append(accumulator << (8 - used))
        rows += b"\x00" + bytes(row)
    return rows


def image(width, height, depth, color_type, extra=b"", interlace=0):
    data = packed_rows(width, height, depth, color_type)
    if interlace:
        # Adam7 of a tiny image: pass rows laid out by the same packer.
        data = adam7_rows(width, height, depth, color_type)
    return (SIGNATURE + ihdr(width, height, depth, color_type, interlace) + extra +
            chunk(b"IDAT", zlib.compress(data, 9)) + chunk(b"IEND", b""))


def adam7_rows(width, height, depth, color_type):
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    out = b""
    for x0, y0, dx, dy in passes:
        pass_width = len(range(x0, width, dx))
        pass_height = len(range(y0, height, dy))
        if pass_width and pass_height:
            out += packed_rows(pass_width, pass_height, depth, color_type)
    return out


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    for old in os.listdir(OUT):
        os.remove(os.path.join(OUT, old))
    palette = chunk(b"PLTE", bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255]))
    for depth in (1, 2, 4, 8, 16):
        write("gray%d.png" % depth, image(5, 3, depth, 0))
    write("gray8_trns.png", image(5, 3, 8, 0, chunk(b"tRNS", b"\x00\x25")))
    write("grayalpha8.png", image(4, 3, 8, 4))
    write("grayalpha16.png", image(4, 3, 16, 4))
    write("palette2.png", image(6, 2, 2, 3, palette))
    write("palette8_trns.png", image(4, 3, 8, 3, palette + chunk(b"tRNS", b"\x00\x80")))
    write("rgb8.png", image(4, 3, 8, 2))
    write("rgb16_trns.png", image(3, 2, 16, 2, chunk(b"tRNS", b"\x00\x00\x00\x07\x00\x0e")))
    write("rgba8.png", image(4, 4, 8, 6))
    write("rgba16.png", image(3, 3, 16, 6))
    write("rgba8_interlaced.png", image(9, 9, 8, 6, interlace=1))
    good = image(4, 3, 8, 6)
    write("bad_signature_only.png", SIGNATURE)
    write("bad_truncated_idat.png", good[: len(good) - 20])
    write("bad_crc.png", good[:40] + bytes([good[40] ^ 0x55]) + good[41:])
    write("bad_not_png.png", b"GIF89a\x01\x00\x01\x00")
    write("bad_huge_header.png", SIGNATURE + ihdr(30001, 2, 8, 6) + chunk(b"IEND", b""))
    write("bad_budget_header.png", SIGNATURE + ihdr(20000, 20000, 16, 6) + chunk(b"IEND", b""))
    write("bad_zero_width.png", SIGNATURE + ihdr(0, 3, 8, 6) + chunk(b"IEND", b""))
    write("bad_palette_missing.png", image(4, 3, 8, 3))
    write("bad_idat_garbage.png", SIGNATURE + ihdr(4, 3, 8, 6) + chunk(b"IDAT", b"\x78\x9c\xff\xff\x00") + chunk(b"IEND", b""))


if __name__ == "__main__":
    main()
