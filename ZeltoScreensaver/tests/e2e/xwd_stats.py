#!/usr/bin/python3
"""Reads an X window dump (xwd) of a TrueColor screen and prints how much of it is lit.

Output, one line: "<width> <height> <lit fraction> <distinct colours> <blue-dominant fraction>".
A pixel is lit when any channel exceeds 24 of 255.
"""
import struct
import sys


def channel(value, mask):
    if mask == 0:
        return 0
    shift = (mask & -mask).bit_length() - 1
    top = mask >> shift
    return ((value & mask) >> shift) * 255 // top


def main(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = struct.unpack(">25I", data[:100])
    (header_size, version, _fmt, _depth, width, height, _xoff, byte_order, _unit, _bit_order,
     _pad, bits_per_pixel, bytes_per_line, _visual, red_mask, green_mask, blue_mask,
     _bits_rgb, _entries, ncolors) = fields[:20]
    if version != 7 or bits_per_pixel not in (24, 32):
        raise SystemExit("unsupported dump: version %d, %d bits per pixel" % (version, bits_per_pixel))
    offset = header_size + ncolors * 12
    step = bits_per_pixel // 8
    endian = "<" if byte_order == 0 else ">"
    lit = blue = 0
    colours = set()
    for y in range(height):
        row = offset + y * bytes_per_line
        for x in range(width):
            at = row + x * step
            raw = data[at:at + step]
            if step == 3:
                raw += b"\0" if endian == "<" else b""
                raw = raw if endian == "<" else b"\0" + raw
            (value,) = struct.unpack(endian + "I", raw)
            r, g, b = channel(value, red_mask), channel(value, green_mask), channel(value, blue_mask)
            if max(r, g, b) > 24:
                lit += 1
                if b > r and b > 40:
                    blue += 1
            colours.add((r >> 3, g >> 3, b >> 3))
    total = max(1, width * height)
    print("%d %d %.4f %d %.4f" % (width, height, lit / total, len(colours), blue / total))


if __name__ == "__main__":
    main(sys.argv[1])
