#!/usr/bin/env python3
"""Writes the installer's icon (Programs and Features shows it beside the entry) from the two
controls' 16 x 16, 16-colour toolbox bitmaps: a 32 x 32 picture with the card-swipe control's
bitmap at the top left and the fingerprint control's at the bottom right, and a 16 x 16 one of
the fingerprint control's bitmap.

usage: make_icon.py CARD.bmp FINGER.bmp OUT.ico
"""
import struct
import sys

GREY = 7  # the toolbox bitmaps' background colour


def read_bmp(path):
    """(palette bytes, rows of 16 colour indices, top row first) of a 16 x 16, 4-bit BMP."""
    data = open(path, "rb").read()
    offset, = struct.unpack_from("<I", data, 10)
    header_size, width, height, _, bits = struct.unpack_from("<IiiHH", data, 14)
    if (width, height, bits) != (16, 16, 4):
        sys.exit(f"make_icon: {path}: not a 16 x 16, 4-bit bitmap")
    palette = data[14 + header_size:14 + header_size + 64]
    rows = []
    for y in range(16):
        row = data[offset + y * 8:offset + y * 8 + 8]
        rows.append([nibble for byte in row for nibble in (byte >> 4, byte & 15)])
    return palette, rows[::-1]


def icon_image(palette, rows):
    """An icon's image: BITMAPINFOHEADER (height doubled for the mask), palette, 4-bit colours,
    1-bit mask (all opaque), rows bottom first, each padded to 4 bytes."""
    size = len(rows)
    colour_row = (size * 4 + 31) // 32 * 4
    mask_row = (size + 31) // 32 * 4
    colours = b""
    for row in reversed(rows):
        packed = bytes((row[i] << 4) | row[i + 1] for i in range(0, size, 2))
        colours += packed.ljust(colour_row, b"\0")
    mask = b"\0" * mask_row * size
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 4, 0, len(colours) + len(mask), 0, 0, 16, 0)
    return header + palette + colours + mask


def main(card_path, finger_path, out_path):
    palette, card = read_bmp(card_path)
    _, finger = read_bmp(finger_path)
    big = [[GREY] * 32 for _ in range(32)]
    for y in range(16):
        big[y][:16] = card[y]
        big[16 + y][16:] = finger[y]
    images = [(32, icon_image(palette, big)), (16, icon_image(palette, finger))]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in images:
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(image), offset)
        offset += len(image)
    out += b"".join(image for _, image in images)
    open(out_path, "wb").write(out)


if __name__ == "__main__":
    main(*sys.argv[1:4])
