#!/usr/bin/env python3
"""Draws the program's two icons, a stream that forks into three, as 24-bit .ico files.

forkline.ico: 32 x 32 (resource 101, the About box); tray.ico: 16 x 16 (resource 103, the
notification icon). Run from this folder; the output is committed beside this script.
"""
import struct

BACKGROUND = (0x1F, 0x3A, 0x5F)  # dark blue, as (red, green, blue)
STREAM = (0xFF, 0xC8, 0x2E)  # amber


def draw(size):
    pixels = [[BACKGROUND for _ in range(size)] for _ in range(size)]
    scale = size / 32.0
    thickness = max(1, round(2 * scale))
    middle = size // 2

    def dot(x, y):
        for dy in range(thickness):
            for dx in range(thickness):
                px, py = int(x) + dx, int(y) + dy
                if 0 <= px < size and 0 <= py < size:
                    pixels[py][px] = STREAM

    def line(x0, y0, x1, y1):
        steps = int(max(abs(x1 - x0), abs(y1 - y0))) * 2 + 1
        for step in range(steps + 1):
            t = step / steps
            dot(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t)

    top, bottom = 6 * scale, size - 6 * scale - thickness
    fork = 14 * scale
    end = size - 4 * scale - thickness
    centre = middle - thickness // 2
    line(3 * scale, centre, fork, centre)  # the input stream
    line(fork, centre, end, top)  # and its three outputs
    line(fork, centre, end, centre)
    line(fork, centre, end, bottom)
    return pixels


def ico(pixels):
    size = len(pixels)
    row_bytes = (size * 3 + 3) // 4 * 4
    colour = bytearray()
    for row in reversed(pixels):  # bottom-up, blue-green-red
        line = bytearray()
        for red, green, blue in row:
            line += bytes((blue, green, red))
        colour += line + bytes(row_bytes - len(line))
    mask_row = (size + 31) // 32 * 4
    mask = bytes(mask_row * size)  # every pixel opaque
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 24, 0,
                         len(colour) + len(mask), 0, 0, 0, 0)
    image = header + bytes(colour) + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 24, len(image), 6 + 16)
    return directory + entry + image


for name, size in (("forkline.ico", 32), ("tray.ico", 16)):
    with open(name, "wb") as out:
        out.write(ico(draw(size)))
