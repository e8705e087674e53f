#!/usr/bin/env python3
"""Draws the plug-in's images (neutral shapes of our own) and writes them as
PNG files and one animated GIF into plugin/resources/images/. The files are
committed; run this again only to change a picture. Standard library only."""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(__file__), "..", "plugin", "resources", "images")


def png(path, size, pixel):
    rows = b""
    for y in range(size):
        rows += b"\0" + b"".join(bytes(pixel(x + 0.5, y + 0.5, size)) for x in range(size))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


CLEAR = (0, 0, 0, 0)


def folder(x, y, s):
    u, v = x / s, y / s
    if 0.08 < u < 0.45 and 0.18 < v < 0.30:
        return (222, 170, 60, 255)  # tab
    if 0.08 < u < 0.92 and 0.28 < v < 0.84:
        return (240, 192, 80, 255)
    return CLEAR


def cloud_drive(x, y, s):
    """A generic cloud-drive mark: a blue cloud over a grey tray."""
    u, v = x / s, y / s
    inside = ((u - 0.38) ** 2 + (v - 0.46) ** 2 < 0.04 or (u - 0.62) ** 2 + (v - 0.42) ** 2 < 0.055
              or (0.2 < u < 0.8 and 0.45 < v < 0.62))
    if inside:
        return (52, 101, 164, 255)
    if 0.12 < u < 0.88 and 0.70 < v < 0.82:
        return (120, 120, 120, 255)
    return CLEAR


def cloud_other(x, y, s):
    """The second service's mark: the same cloud in teal, no tray."""
    r, g, b, a = cloud_drive(x, y, s)
    if a and (r, g, b) == (52, 101, 164):
        return (38, 150, 140, 255)
    return CLEAR


def up_left_arrow(x, y, s):
    u, v = x / s, y / s
    shaft = abs((u - v)) < 0.09 and 0.25 < u < 0.85
    head = (u < 0.55 and v < 0.55 and u + v > 0.35 and (u < 0.28 or v < 0.28))
    return (60, 60, 60, 255) if shaft or head else CLEAR


IMAGES = [
    (4003, "service_logo_32", 32, cloud_other),
    (4004, "service_logo_48", 48, cloud_other),
    (4005, "folder_16", 16, folder),
    (4006, "folder_24", 24, folder),
    (4007, "folder_32", 32, folder),
    (4008, "folder_48", 48, folder),
    (4009, "parent_folder_icon", 16, up_left_arrow),
    (4011, "drive_logo_24", 24, cloud_drive),
    (4012, "drive_logo_32", 32, cloud_drive),
    (4013, "drive_logo_48", 48, cloud_drive),
]


def gif_spinner(path, size=20, frames=12):
    """Twelve frames of a dot wheel whose bright dot goes round; white background."""
    palette = [(255, 255, 255)] + [(255 - 17 * i, 255 - 17 * i, 255 - 17 * i) for i in range(1, 16)]
    palette += [(0, 0, 0)] * (256 - len(palette))

    def frame_pixels(k):
        px = []
        for y in range(size):
            for x in range(size):
                colour = 0
                for d in range(frames):
                    ang = 2 * math.pi * d / frames
                    cx, cy = size / 2 + 0.36 * size * math.sin(ang), size / 2 - 0.36 * size * math.cos(ang)
                    if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 < (size * 0.09) ** 2:
                        age = (k - d) % frames
                        colour = max(1, 15 - age)
                px.append(colour)
        return px

    def lzw(pixels):
        # 8-bit code size, a clear code before every 254 pixels: codes stay 9 bits wide.
        clear, end = 256, 257
        codes = []
        for i in range(0, len(pixels), 254):
            codes.append(clear)
            codes.extend(pixels[i:i + 254])
        codes.append(end)
        bits, nbits, out = 0, 0, bytearray()
        for c in codes:
            bits |= c << nbits
            nbits += 9
            while nbits >= 8:
                out.append(bits & 0xFF)
                bits >>= 8
                nbits -= 8
        if nbits:
            out.append(bits & 0xFF)
        blocks = bytearray([8])
        for i in range(0, len(out), 255):
            part = out[i:i + 255]
            blocks += bytes([len(part)]) + part
        return bytes(blocks + b"\0")

    data = b"GIF89a" + struct.pack("<HHBBB", size, size, 0xF7, 0, 0)
    data += b"".join(bytes(c) for c in palette)
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for k in range(frames):
        data += b"\x21\xF9\x04\x08" + struct.pack("<H", 8) + b"\x00\x00"  # 80 ms, restore to background
        data += b"\x2C" + struct.pack("<HHHHB", 0, 0, size, size, 0) + lzw(frame_pixels(k))
    data += b"\x3B"
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    for rid, name, size, fn in IMAGES:
        png(os.path.join(OUT, f"{rid}_{name}.png"), size, fn)
    gif_spinner(os.path.join(OUT, "4015_busy_spinner.gif"))
