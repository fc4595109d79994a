#!/usr/bin/env python3
"""Writes the PNG fixtures of the image tests with an encoder independent of
libpng (zlib + struct only), together with the expected 8-bit RGBA pixels of
each (<name>.rgba, row-major). Run from this folder: python3 make_png_fixtures.py
"""
import struct
import zlib

W, H = 5, 3  # odd sizes exercise sub-byte packing and the interlace passes


def chunk(kind, data):
    c = struct.pack(">I", len(data)) + kind + data
    return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def pack_row(samples, depth):
    if depth >= 8:
        fmt = ">B" if depth == 8 else ">H"
        return b"".join(struct.pack(fmt, s) for s in samples)
    out, acc, bits = bytearray(), 0, 0
    for s in samples:
        acc = (acc << depth) | s
        bits += depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def png(color_type, depth, pixels, extra=b"", interlace=False, filt=0):
    """pixels[y][x] is a tuple of samples for the colour type."""
    raw = bytearray()
    if interlace:
        for x0, y0, dx, dy in ADAM7:
            xs = list(range(x0, W, dx))
            if not xs:
                continue
            for y in range(y0, H, dy):
                raw.append(0)
                raw += pack_row([s for x in xs for s in pixels[y][x]], depth)
    else:
        bpp = max(1, len(pixels[0][0]) * depth // 8)
        for y in range(H):
            row = pack_row([s for x in range(W) for s in pixels[y][x]], depth)
            if filt == 1:  # Sub
                row = bytes((row[i] - (row[i - bpp] if i >= bpp else 0)) & 0xFF for i in range(len(row)))
            raw.append(filt)
            raw += row
    ihdr = struct.pack(">IIBBBBB", W, H, depth, color_type, 0, 0, 1 if interlace else 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra +
            chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b""))


def grid(f):
    return [[f(x, y) for x in range(W)] for y in range(H)]


def save(name, data, rgba):
    open(name + ".png", "wb").write(data)
    open(name + ".rgba", "wb").write(bytes(v for y in range(H) for x in range(W) for v in rgba(x, y)))


def scale(v, depth):
    return v * 255 // ((1 << depth) - 1)


def r(x, y): return (x * 50 + y * 7) & 0xFF
def g(x, y): return (y * 80 + 3) & 0xFF
def b(x, y): return (x * y * 30 + 11) & 0xFF
def a(x, y): return (255 - x * 40 - y * 10) & 0xFF


save("rgba8", png(6, 8, grid(lambda x, y: (r(x, y), g(x, y), b(x, y), a(x, y)))),
     lambda x, y: (r(x, y), g(x, y), b(x, y), a(x, y)))
save("rgb8_sub", png(2, 8, grid(lambda x, y: (r(x, y), g(x, y), b(x, y))), filt=1),
     lambda x, y: (r(x, y), g(x, y), b(x, y), 255))
for depth in (1, 2, 4, 8):
    m = (1 << depth) - 1
    save("grey%d" % depth, png(0, depth, grid(lambda x, y: ((x + y * W) % (m + 1),))),
         lambda x, y: (scale((x + y * W) % (m + 1), depth),) * 3 + (255,))
save("grey16", png(0, 16, grid(lambda x, y: (x * 13000 + y * 777,))),
     lambda x, y: (((x * 13000 + y * 777) >> 8),) * 3 + (255,))
save("greyalpha8", png(4, 8, grid(lambda x, y: (r(x, y), a(x, y)))),
     lambda x, y: (r(x, y),) * 3 + (a(x, y),))
save("rgba16", png(6, 16, grid(lambda x, y: (r(x, y) * 257 + 1, g(x, y) * 256, b(x, y) * 257, a(x, y) * 257))),
     lambda x, y: (r(x, y), g(x, y), b(x, y), a(x, y)))
PAL = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (10, 20, 30), (200, 200, 200)]
TRNS = [0, 128]  # entries past the list are opaque
plte = chunk(b"PLTE", bytes(c for e in PAL for c in e)) + chunk(b"tRNS", bytes(TRNS))
idx = lambda x, y: (x + y) % len(PAL)
save("palette4_trns", png(3, 4, grid(lambda x, y: (idx(x, y),)), extra=plte),
     lambda x, y: PAL[idx(x, y)] + ((TRNS[idx(x, y)] if idx(x, y) < len(TRNS) else 255),))
key = (r(1, 1), g(1, 1), b(1, 1))
save("rgb8_colorkey", png(2, 8, grid(lambda x, y: (r(x, y), g(x, y), b(x, y))),
                          extra=chunk(b"tRNS", struct.pack(">HHH", *key))),
     lambda x, y: (r(x, y), g(x, y), b(x, y), 0 if (r(x, y), g(x, y), b(x, y)) == key else 255))
save("rgba8_interlaced", png(6, 8, grid(lambda x, y: (r(x, y), g(x, y), b(x, y), a(x, y))), interlace=True),
     lambda x, y: (r(x, y), g(x, y), b(x, y), a(x, y)))
save("grey2_interlaced", png(0, 2, grid(lambda x, y: ((x * 3 + y) % 4,)), interlace=True),
     lambda x, y: (scale((x * 3 + y) % 4, 2),) * 3 + (255,))

# Hostile inputs (no expected pixels).
good = open("rgba8.png", "rb").read()
open("bad_truncated.png", "wb").write(good[:len(good) - 20])
bad_crc = bytearray(good)
bad_crc[29] ^= 0xFF  # inside the IHDR CRC
open("bad_crc.png", "wb").write(bytes(bad_crc))
huge = struct.pack(">IIBBBBB", 60000, 60000, 8, 6, 0, 0, 0)
open("bad_huge.png", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", huge) +
                                   chunk(b"IDAT", zlib.compress(b"\0" * 10)) + chunk(b"IEND", b""))
open("bad_depth.png", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 3, 6, 0, 0, 0)) +
                                    chunk(b"IEND", b""))
