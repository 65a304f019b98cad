"""Holds an InputOnly X window under the id Wine uses for its cursor-clip window, on a bench display.

The Wine services (explorer, which owns the desktop) run on a display of their own, and the clip
window they name for ClipCursor is their first X window there, id 0x400001. A program on a bench
display grabs the pointer on that id of its own display: without a stand-in it is whatever the
program's first window is (its startup notice, destroyed by then, or its main window, which the
grab then moves and resizes). The second client of a fresh X server gets the id range 0x400000,
so this connects twice before anything else and creates the stand-in as the second one's first
window. It prints the window's id and then lives until it is killed.

    clip_window_stand_in.py DISPLAY
"""
import ctypes
import signal
import sys


class SetWindowAttributes(ctypes.Structure):
    _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("colormap", ctypes.c_ulong), ("cursor", ctypes.c_ulong)]


INPUT_ONLY = 2
CW_OVERRIDE_REDIRECT = 1 << 9


def main():
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XCreateWindow.restype = ctypes.c_ulong
    x.XCreateWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_uint, ctypes.c_void_p,
                                ctypes.c_ulong, ctypes.POINTER(SetWindowAttributes)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    name = sys.argv[1].encode()
    first = x.XOpenDisplay(name)
    second = x.XOpenDisplay(name)
    if not first or not second:
        print("0x0", flush=True)
        return 1
    attrs = SetWindowAttributes()
    attrs.override_redirect = 1
    window = x.XCreateWindow(second, x.XDefaultRootWindow(second), 0, 0, 1, 1, 0, 0, INPUT_ONLY, None,
                             CW_OVERRIDE_REDIRECT, ctypes.byref(attrs))
    x.XFlush(second)
    print(hex(window), flush=True)
    signal.pause()
    return 0


if __name__ == "__main__":
    sys.exit(main())
