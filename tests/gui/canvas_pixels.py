#!/usr/bin/env python3
"""Counts the pixels of a colour in a region of the editor as it is on the X display, for the
real-input checks that must see what the user sees before going on (a text field open, say).

    canvas_pixels.py WIDTH HEIGHT X Y W H RRGGBB

WIDTH x HEIGHT is the editor's size in pixels; the region X, Y, W, H is in its pixels. Every
window of that size on the display is read (natively the editor's child window; Wine draws a
Direct3D window into an off-screen X window of that size) and the largest count is printed.
"""
import ctypes
import ctypes.util
import sys

x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
Display, Window = ctypes.c_void_p, ctypes.c_ulong
x11.XOpenDisplay.restype = Display
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = Window
x11.XDefaultRootWindow.argtypes = [Display]
x11.XQueryTree.argtypes = [Display, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                           ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
x11.XGetGeometry.argtypes = [Display, Window, ctypes.POINTER(Window)] + [ctypes.POINTER(ctypes.c_int)] * 2 + \
    [ctypes.POINTER(ctypes.c_uint)] * 4
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [Display, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
x11.XGetPixel.restype = ctypes.c_ulong
x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x11.XDestroyImage.argtypes = [ctypes.c_void_p]
x11.XFree.argtypes = [ctypes.c_void_p]
# Windows come and go while we look (Wine makes and destroys helpers): such errors are ignored
# instead of ending the process, as Xlib's default handler would.
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, Display, ctypes.c_void_p)(lambda d, e: 0)
x11.XSetErrorHandler(ERROR_HANDLER)
Z_PIXMAP = 2


def windows(display, window):
    root, parent, children, count = Window(), Window(), ctypes.POINTER(Window)(), ctypes.c_uint()
    if not x11.XQueryTree(display, window, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                          ctypes.byref(count)):
        return
    found = [children[i] for i in range(count.value)]
    if children:
        x11.XFree(children)
    for child in found:
        yield child
        yield from windows(display, child)


def size(display, window):
    root, x, y = Window(), ctypes.c_int(), ctypes.c_int()
    w, h, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
    if not x11.XGetGeometry(display, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y), ctypes.byref(w),
                            ctypes.byref(h), ctypes.byref(border), ctypes.byref(depth)):
        return None
    return w.value, h.value


def count(display, window, x, y, w, h, rgb, tolerance=12):
    image = x11.XGetImage(display, window, x, y, w, h, 0xFFFFFFFF, Z_PIXMAP)
    if not image:
        return 0
    n = 0
    for j in range(h):
        for i in range(w):
            p = x11.XGetPixel(image, i, j)
            if all(abs(((p >> shift) & 255) - c) <= tolerance for shift, c in zip((16, 8, 0), rgb)):
                n += 1
    x11.XDestroyImage(image)
    return n


def main():
    width, height, x, y, w, h = map(int, sys.argv[1:7])
    rgb = tuple(bytes.fromhex(sys.argv[7]))
    display = x11.XOpenDisplay(None)
    if not display:
        raise SystemExit("cannot open the X display")
    root = x11.XDefaultRootWindow(display)
    best = 0
    for window in list(windows(display, root)):
        if size(display, window) == (width, height):
            best = max(best, count(display, window, x, y, w, h, rgb))
    print(best)


if __name__ == "__main__":
    main()
