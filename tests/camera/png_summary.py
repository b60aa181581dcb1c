#!/usr/bin/python3
"""Reads PNG files without any image library: one line per file, "name width height bitdepth colourtype sum
rowsum0 rowsumlast", the sums over the decoded 8-bit grey pixels. Only 8-bit grey, non-interlaced files are
decoded; any other kind prints its header fields and "-"."""
import struct
import sys
import zlib
from pathlib import Path


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if zlib.crc32(kind + body) != struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]:
            raise ValueError("bad CRC in " + kind.decode())
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 0 or interlace != 0:
        return header, None
    raw = zlib.decompress(idat)
    rows, prev, i = [], bytearray(width), 0
    for _ in range(height):
        ftype, line = raw[i], bytearray(raw[i + 1:i + 1 + width])
        i += 1 + width
        for x in range(width):
            a = line[x - 1] if x else 0
            b, c = prev[x], prev[x - 1] if x else 0
            if ftype == 1:
                line[x] = (line[x] + a) & 0xFF
            elif ftype == 2:
                line[x] = (line[x] + b) & 0xFF
            elif ftype == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif ftype == 4:
                line[x] = (line[x] + paeth(a, b, c)) & 0xFF
        rows.append(line)
        prev = line
    return header, rows


for name in sys.argv[1:]:
    header, rows = decode(Path(name).read_bytes())
    width, height, depth, colour = header[:4]
    if rows is None:
        print(Path(name).name, width, height, depth, colour, "-")
    else:
        print(Path(name).name, width, height, depth, colour, sum(sum(r) for r in rows), sum(rows[0]), sum(rows[-1]))
