#!/usr/bin/env python3
"""Photographs one area of the X screen every few milliseconds for a while
and prints, for each picture, the milliseconds since the start and a digest
of its pixels: pictures with the same digest look the same. With FOLDER,
each distinct picture is also written there as DIGEST.ppm.
Usage: xrecord.py X Y WIDTH HEIGHT PERIOD_MS DURATION_MS [FOLDER]"""
import ctypes
import ctypes.util
import hashlib
import sys
import time


class XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, up to the ones read here.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def write_ppm(path, data, width, height, bytes_per_line):
    # The root window's pixels are 32-bit BGRX, row by row.
    rgb = bytearray(width * height * 3)
    for row in range(height):
        line = data[row * bytes_per_line:row * bytes_per_line + width * 4]
        start = row * width * 3
        for channel, offset in ((0, 2), (1, 1), (2, 0)):
            rgb[start + channel:start + width * 3:3] = line[offset::4]
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height) + bytes(rgb))


def main():
    if len(sys.argv) not in (7, 8):
        sys.exit(__doc__)
    x, y, width, height, period_ms, duration_ms = (int(a) for a in sys.argv[1:7])
    folder = sys.argv[7] if len(sys.argv) == 8 else None
    saved = set()
    xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XGetImage.restype = ctypes.POINTER(XImage)
    xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                               ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    # XDestroyImage is a macro over the image's own destroy function; the
    # pixels and the structure are plain malloc'd blocks.
    libc = ctypes.CDLL(ctypes.util.find_library("c"))
    libc.free.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(None)
    if not display:
        sys.exit("no X display")
    root = xlib.XDefaultRootWindow(display)
    all_planes, z_pixmap = 0xFFFFFFFF, 2
    start = time.monotonic()
    while (now := time.monotonic()) - start < duration_ms / 1000:
        image = xlib.XGetImage(display, root, x, y, width, height, all_planes, z_pixmap)
        if image:
            data = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * image.contents.height)
            digest = hashlib.md5(data).hexdigest()
            print(f"{(now - start) * 1000:.0f} {digest}", flush=True)
            if folder and digest not in saved and image.contents.bits_per_pixel == 32:
                saved.add(digest)
                write_ppm(f"{folder}/{digest}.ppm", data, width, height, image.contents.bytes_per_line)
            libc.free(ctypes.cast(image.contents.data, ctypes.c_void_p))
            libc.free(ctypes.cast(image, ctypes.c_void_p))
        time.sleep(max(0.0, period_ms / 1000 - (time.monotonic() - now)))


if __name__ == "__main__":
    main()
