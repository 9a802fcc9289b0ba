#!/usr/bin/env python3
"""Prints the X pointer's cursor as the server shows it now (XFixes): its size, hot spot and a
checksum of its pixels, so a real-input check can tell one cursor shape from another.

    pointer_cursor.py
"""
import ctypes
import ctypes.util
import zlib


class CursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


def main():
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    xfixes = ctypes.CDLL(ctypes.util.find_library("Xfixes") or "libXfixes.so.3")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(CursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise SystemExit("cannot open the X display")
    image = xfixes.XFixesGetCursorImage(display)
    if not image:
        raise SystemExit("no cursor image (XFixes missing?)")
    c = image.contents
    pixels = bytes(memoryview((ctypes.c_uint32 * (c.width * c.height))(
        *[c.pixels[i] & 0xFFFFFFFF for i in range(c.width * c.height)])))
    print(f"{c.width}x{c.height} hot {c.xhot},{c.yhot} {zlib.crc32(pixels):08x}")


if __name__ == "__main__":
    main()
