#!/usr/bin/env python3
"""Independent check of an 8-bit RGBA, non-interlaced PNG: verifies every
chunk CRC, inflates the data, undoes the row filters and prints
"<width> <height> <hex of the RGBA pixels>". Used by the image tests as an
outside decoder of what SavePNG writes."""
import struct
import sys
import zlib

data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "signature"
pos, idat, ihdr = 8, b"", None
while pos < len(data):
    (length,) = struct.unpack(">I", data[pos:pos + 4])
    kind = data[pos + 4:pos + 8]
    body = data[pos + 8:pos + 8 + length]
    (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
    assert zlib.crc32(kind + body) & 0xFFFFFFFF == crc, "crc of %r" % kind
    if kind == b"IHDR":
        ihdr = struct.unpack(">IIBBBBB", body)
    elif kind == b"IDAT":
        idat += body
    pos += 12 + length
w, h, depth, ctype, _, _, interlace = ihdr
assert (depth, ctype, interlace) == (8, 6, 0), ihdr
raw, stride, out, prev = zlib.decompress(idat), w * 4, bytearray(), bytearray(w * 4)
for y in range(h):
    f = raw[y * (stride + 1)]
    row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        left = row[i - 4] if i >= 4 else 0
        up = prev[i]
        ul = prev[i - 4] if i >= 4 else 0
        if f == 1:
            row[i] = (row[i] + left) & 0xFF
        elif f == 2:
            row[i] = (row[i] + up) & 0xFF
        elif f == 3:
            row[i] = (row[i] + (left + up) // 2) & 0xFF
        elif f == 4:
            p = left + up - ul
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - ul)
            pred = left if pa <= pb and pa <= pc else (up if pb <= pc else ul)
            row[i] = (row[i] + pred) & 0xFF
    out += row
    prev = row
print(w, h, out.hex())
