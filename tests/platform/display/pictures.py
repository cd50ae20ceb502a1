"""Pictures of the screen as plain RGB rows, read from the files that the tests' tools write:
the program's PNG screenshots, netpbm files (djpeg's output) and X window dumps (xwd)."""

import struct
import zlib


def _contents(path):
    with open(path, "rb") as picture:
        return picture.read()


class Picture:
    def __init__(self, width, height, rows):
        self.width, self.height, self.rows = width, height, rows  # rows of RGB bytes

    def largest_difference(self, other):
        """The largest difference of one colour channel of one pixel; None for a size that
        differs."""
        if (self.width, self.height) != (other.width, other.height):
            return None
        return max(max(abs(a - b) for a, b in zip(mine, theirs))
                   for mine, theirs in zip(self.rows, other.rows))


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def read_png(path):
    """An 8-bit RGB or RGBA PNG without interlacing, as the program writes them."""
    data = _contents(path)
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is not a PNG file")
    position, compressed = 8, b""
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        chunk = data[position + 8:position + 8 + length]
        position += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunk)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError(f"{path}: only 8-bit RGB(A) pictures are read")
        elif kind == b"IDAT":
            compressed += chunk
    raw = zlib.decompress(compressed)
    channels = 3 if colour == 2 else 4
    stride = width * channels
    rows, previous, offset = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[offset], bytearray(raw[offset + 1:offset + 1 + stride])
        offset += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            guess = (0, left, up, (left + up) // 2, _paeth(left, up, corner))[kind]
            line[i] = (line[i] + guess) & 0xFF
        previous = line
        rows.append(bytes(b for x in range(width) for b in line[x * channels:x * channels + 3]))
    return Picture(width, height, rows)


def read_ppm(path):
    """A binary netpbm colour picture (P6, 8 bits)."""
    data = _contents(path)
    magic, width, height, _, pixels = data.split(maxsplit=4)
    if magic != b"P6":
        raise ValueError(f"{path} is not a P6 picture")
    width, height = int(width), int(height)
    return Picture(width, height, [pixels[y * width * 3:(y + 1) * width * 3] for y in range(height)])


def read_xwd(path):
    """An X window dump of a 24-bit TrueColor window, 32 bits per pixel."""
    data = _contents(path)
    header = struct.unpack(">25I", data[:100])
    header_size, depth, width, height = header[0], header[3], header[4], header[5]
    byte_order, bits_per_pixel, bytes_per_line, colours = header[7], header[11], header[12], header[19]
    if depth != 24 or bits_per_pixel != 32:
        raise ValueError(f"{path}: only 24-bit windows are read")
    start = header_size + colours * 12
    order = (2, 1, 0) if byte_order == 0 else (1, 2, 3)  # where R, G and B sit in a pixel
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * 4]
        rows.append(bytes(line[x * 4 + i] for x in range(width) for i in order))
    return Picture(width, height, rows)
