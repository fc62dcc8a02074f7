#!/usr/bin/env python3
"""Writes a PNG again with the smallest encoding of a few tried: a palette where the picture
has at most 256 colours, no alpha channel where every pixel is opaque, each row's filter chosen
by the usual heuristic, and zlib at level 9. The pixels stay exactly the same, unless --palette
is given: then the 256 most frequent colours are kept and every other pixel takes the nearest
of them, which suits a screenshot of a page (flat colours, a rim of smoothed text) and would
spoil a photograph.

Usage: shrink_png.py [--palette] IN.png OUT.png   (8-bit RGB or RGBA, not interlaced, as
                                                   browsers and tarnwheel-bench write them)
"""
import struct
import sys
import zlib


def chunks(data):
    at = 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind, data[at + 8:at + 8 + length]
        at += 12 + length


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def unfilter(raw, width, height, bpp):
    stride = width * bpp
    rows = []
    previous = bytearray(stride)
    at = 0
    for _ in range(height):
        kind = raw[at]
        row = bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = row[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + ((a + b) >> 1)) & 255
            elif kind == 4:
                row[i] = (row[i] + paeth(a, b, c)) & 255
            elif kind != 0:
                raise ValueError("unknown row filter %d" % kind)
        rows.append(bytes(row))
        previous = row
    return rows


def filtered(rows, bpp, choose):
    """Each row with the filter that leaves the smallest sum of absolute values (or none)."""
    out = bytearray()
    previous = bytes(len(rows[0]))
    for row in rows:
        candidates = []
        for kind in ((0, 1, 2, 3, 4) if choose else (0,)):
            line = bytearray(len(row))
            for i in range(len(row)):
                a = row[i - bpp] if i >= bpp else 0
                b = previous[i]
                c = previous[i - bpp] if i >= bpp else 0
                predictor = (0, a, b, (a + b) >> 1, paeth(a, b, c))[kind]
                line[i] = (row[i] - predictor) & 255
            candidates.append((sum(v if v < 128 else 256 - v for v in line), kind, line))
        _, kind, line = min(candidates)
        out.append(kind)
        out += line
        previous = row
    return bytes(out)


def png(width, height, colour_type, data, palette=None):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    if palette is not None:
        out += chunk(b"PLTE", palette)
    return out + chunk(b"IDAT", zlib.compress(data, 9)) + chunk(b"IEND", b"")


def quantised(rows):
    """The rows with every colour replaced by the nearest of the 256 most frequent ones."""
    counts = {}
    for row in rows:
        for i in range(0, len(row), 3):
            key = row[i:i + 3]
            counts[key] = counts.get(key, 0) + 1
    keep = sorted(counts, key=lambda c: -counts[c])[:256]
    nearest = {}
    for colour in counts:
        nearest[colour] = min(keep, key=lambda k: sum((a - b) * (a - b) for a, b in zip(colour, k)))
    return [b"".join(nearest[row[i:i + 3]] for i in range(0, len(row), 3)) for row in rows]


def main(argv):
    palette = len(argv) > 1 and argv[1] == "--palette"
    if palette:
        argv = argv[:1] + argv[2:]
    if len(argv) != 3:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    data = open(argv[1], "rb").read()
    header = dict(chunks(data))[b"IHDR"]
    width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", header)
    if depth != 8 or colour_type not in (2, 6) or interlace:
        print("shrink_png.py: %s is not an 8-bit RGB or RGBA picture without interlace" % argv[1], file=sys.stderr)
        return 1
    bpp = 3 if colour_type == 2 else 4
    raw = zlib.decompress(b"".join(body for kind, body in chunks(data) if kind == b"IDAT"))
    rows = unfilter(raw, width, height, bpp)
    if bpp == 4 and all(row[i] == 255 for row in rows for i in range(3, len(row), 4)):
        rows = [bytes(b for i, b in enumerate(row) if i % 4 != 3) for row in rows]
        bpp, colour_type = 3, 2
    if palette and bpp == 3:
        rows = quantised(rows)
    tries = [png(width, height, colour_type, filtered(rows, bpp, True))]
    colours = {}
    for row in rows:
        for i in range(0, len(row), bpp):
            colours.setdefault(row[i:i + bpp], len(colours))
            if len(colours) > 256:
                break
    if bpp == 3 and len(colours) <= 256:
        indexed = [bytes(colours[row[i:i + 3]] for i in range(0, len(row), 3)) for row in rows]
        tries.append(png(width, height, 3, filtered(indexed, 1, False), b"".join(colours)))
        tries.append(png(width, height, 3, filtered(indexed, 1, True), b"".join(colours)))
    best = min(tries + ([] if palette else [data]), key=len)
    with open(argv[2], "wb") as out:
        out.write(best)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
