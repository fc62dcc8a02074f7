#!/usr/bin/env python3
"""Measures window pictures (binary PPM from zr_xprobe shot) for the end-to-end tests.

  picture.py covered FILE                 share of pixels that are not pure black (0..1)
  picture.py differ A B [X Y W H [BX BY]] pixels of the rectangle (default: whole picture) of A
                                          that differ from B's at BX, BY (default: the same place)
                                          by more than 8 in some component
  picture.py road-x FILE                  mean x of the grey road pixels in the lowest quarter
  picture.py colour FILE X Y              red green blue at X, Y (Y from the top)
  picture.py shift A B                    horizontal displacement in pixels of B's content
                                          against A's (positive: moved to the right), the
                                          best match over whole shifts of a 4 x 4 reduction
  picture.py png-equals-raw PNG RAW       1 when the PNG is 8-bit RGB whose rows, top first,
                                          are RAW's bytes; else 0
  picture.py png-reduces-raw PNG RAW SIDE largest difference of a component between the PNG
                                          and the square RGB RAW (SIDE pixels a side) reduced
                                          to the PNG's size by whole-block means
"""
import struct
import sys
import zlib


def read(path):
    with open(path, 'rb') as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    if fields[0] != b'P6':
        raise SystemExit('%s: not a binary PPM' % path)
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos + 1:pos + 1 + 3 * width * height]


def pixel(picture, x, y):
    width, _, rgb = picture
    i = 3 * (y * width + x)
    return rgb[i], rgb[i + 1], rgb[i + 2]


def covered(picture):
    width, height, rgb = picture
    black = sum(1 for i in range(0, len(rgb), 3) if rgb[i] == 0 and rgb[i + 1] == 0 and rgb[i + 2] == 0)
    return 1.0 - black / float(width * height)


def differ(a, b, x, y, w, h, bx, by):
    count = 0
    for row in range(h):
        for col in range(w):
            pa = pixel(a, x + col, y + row)
            pb = pixel(b, bx + col, by + row)
            if max(abs(pa[k] - pb[k]) for k in range(3)) > 8:
                count += 1
    return count


def road_x(picture):
    # The asphalt is a neutral grey; terrain, trees and sky are not.
    width, height, _ = picture
    total, count = 0, 0
    for y in range(height * 3 // 4, height):
        for x in range(width):
            r, g, b = pixel(picture, x, y)
            if 40 <= r <= 150 and abs(r - g) <= 10 and abs(g - b) <= 10:
                total += x
                count += 1
    return total / count if count else -1.0


def reduced(picture, cell=4):
    width, height, _ = picture
    rows = []
    for cy in range(height // cell):
        row = []
        for cx in range(width // cell):
            total = 0
            for y in range(cy * cell, cy * cell + cell):
                for x in range(cx * cell, cx * cell + cell):
                    r, g, b = pixel(picture, x, y)
                    total += r + g + b
            row.append(total / (3.0 * cell * cell))
        rows.append(row)
    return rows


def shift(a, b, cell=4):
    ra, rb = reduced(a, cell), reduced(b, cell)
    width = len(ra[0])
    best, best_dx = None, 0
    for dx in range(-width // 2, width // 2 + 1):
        total, count = 0.0, 0
        for ya, yb in zip(ra, rb):
            for x in range(max(0, -dx), min(width, width - dx)):
                total += abs(ya[x] - yb[x + dx])
                count += 1
        if count >= len(ra) * (width // 2):  # at least half the picture overlaps
            score = total / count
            if best is None or score < best:
                best, best_dx = score, dx
    return best_dx * cell


def png_rgb(path):
    """Width, height and RGB bytes (top row first) of an 8-bit RGB PNG without interlace;
    None for any other PNG."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        return None
    pos, header, compressed = 8, None, b''
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            compressed += body
        pos += 12 + length
    if header is None or header[2:] != (8, 2, 0, 0, 0):
        return None
    width, height = header[:2]
    raw = zlib.decompress(compressed)
    stride = 3 * width
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 3] if i >= 3 else 0
            up = previous[i]
            corner = previous[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                guess = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + guess) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, b''.join(rows)


def main(argv):
    command = argv[1]
    if command == 'covered':
        print('%.4f' % covered(read(argv[2])))
    elif command == 'differ':
        a, b = read(argv[2]), read(argv[3])
        numbers = [int(v) for v in argv[4:]]
        x, y, w, h = numbers[:4] if len(numbers) >= 4 else (0, 0, a[0], a[1])
        bx, by = numbers[4:6] if len(numbers) >= 6 else (x, y)
        print(differ(a, b, x, y, w, h, bx, by))
    elif command == 'road-x':
        print('%.1f' % road_x(read(argv[2])))
    elif command == 'shift':
        print(shift(read(argv[2]), read(argv[3])))
    elif command == 'png-equals-raw':
        picture = png_rgb(argv[2])
        with open(argv[3], 'rb') as f:
            raw = f.read()
        print(1 if picture is not None and picture[2] == raw else 0)
    elif command == 'png-reduces-raw':
        width, height, rgb = png_rgb(argv[2])
        side = int(argv[4])
        with open(argv[3], 'rb') as f:
            raw = f.read()
        block = side // width
        worst = 0
        for y in range(height):
            for x in range(width):
                for c in range(3):
                    total = sum(raw[3 * ((y * block + j) * side + x * block + i) + c]
                                for j in range(block) for i in range(block))
                    worst = max(worst, abs(rgb[3 * (y * width + x) + c] - total / block ** 2))
        print('%.2f' % worst)
    elif command == 'colour':
        print('%d %d %d' % pixel(read(argv[2]), int(argv[3]), int(argv[4])))
    else:
        raise SystemExit(__doc__)


if __name__ == '__main__':
    main(sys.argv)
