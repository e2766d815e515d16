#!/usr/bin/env python3
"""Writes the Windows app's pictures from the ones the Linux app uses: toolbar310.bmp (the seven
16 x 16 toolbar images as a 24-bit bitmap, magenta where transparent) and klt.ico (the 32 x 32
icon, its PNG stored in the icon file). Run again after ../../qt/res/make-images.py."""
import pathlib
import struct
import zlib

HERE = pathlib.Path(__file__).resolve().parent
QT_RES = HERE.parent.parent / "qt" / "res"


def read_png(path):
    data = path.read_bytes()
    pos, chunks = 8, {}
    idat = b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IDAT":
            idat += body
        else:
            chunks[kind] = body
        pos += 12 + length
    width, height, depth, colour = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
    assert depth == 8 and colour in (2, 6), "8-bit RGB or RGBA expected"
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * channels:x * channels + channels]) for x in range(width)])
        prev = line
    return width, height, rows


def write_bmp(path, width, height, rows):
    stride = (width * 3 + 3) & ~3
    pixels = b""
    for row in reversed(rows):
        line = b""
        for pixel in row:
            r, g, b = pixel[:3]
            if len(pixel) == 4 and pixel[3] < 128:
                r, g, b = 255, 0, 255
            line += bytes((b, g, r))
        pixels += line + b"\0" * (stride - len(line))
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    path.write_bytes(b"BM" + struct.pack("<IHHI", 14 + len(header) + len(pixels), 0, 0, 54)
                     + header + pixels)


def write_ico(path, png_path):
    png = png_path.read_bytes()
    width, height = struct.unpack(">II", png[16:24])
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(png), 22)
    path.write_bytes(struct.pack("<HHH", 0, 1, 1) + entry + png)


if __name__ == "__main__":
    write_bmp(HERE / "toolbar310.bmp", *read_png(QT_RES / "toolbar310.png"))
    write_ico(HERE / "klt.ico", QT_RES / "klt128.png")
