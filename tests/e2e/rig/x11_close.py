"""Asks an X11 client to close its top-level windows, the way a window manager would.

OBS 29 has no signal handler: SIGTERM kills it before the modules are unloaded
and the scene collection is saved. Closing the main window runs the ordinary
shutdown instead, so the module's unload path is exercised at the end of a run.
libX11 is reached through ctypes to avoid a dependency on python-xlib.
"""

import ctypes
import ctypes.util

_CLIENT_MESSAGE = 33
_NO_EVENT_MASK = 0
_ANY_PROPERTY_TYPE = 0
_SUCCESS = 0


class _ClientMessageData(ctypes.Union):
    _fields_ = [("b", ctypes.c_char * 20), ("s", ctypes.c_short * 10), ("l", ctypes.c_long * 5)]


class _ClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", _ClientMessageData),
    ]


class _Event(ctypes.Union):
    _fields_ = [("client_message", _ClientMessageEvent), ("pad", ctypes.c_long * 24)]


# A window may be gone between listing it and sending to it (OBS 30 closes its
# other windows when the main one goes); Xlib's default handler would then end
# the whole rig process. Kept at module level so ctypes keeps the callback alive.
_ERROR_HANDLER_TYPE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_ignore_x_errors = _ERROR_HANDLER_TYPE(lambda display, error: 0)


def _load_xlib():
    path = ctypes.util.find_library("X11") or "libX11.so.6"
    xlib = ctypes.CDLL(path)
    xlib.XSetErrorHandler.restype = ctypes.c_void_p
    xlib.XSetErrorHandler.argtypes = [_ERROR_HANDLER_TYPE]
    xlib.XSetErrorHandler(_ignore_x_errors)
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XQueryTree.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]
    xlib.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
        ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    xlib.XFree.argtypes = [ctypes.c_void_p]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(_Event)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    return xlib


def _window_pid(xlib, display, window, pid_atom):
    actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
    count, remaining, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    status = xlib.XGetWindowProperty(display, window, pid_atom, 0, 1, 0, _ANY_PROPERTY_TYPE,
                                     ctypes.byref(actual_type), ctypes.byref(actual_format),
                                     ctypes.byref(count), ctypes.byref(remaining), ctypes.byref(data))
    if status != _SUCCESS or not data.value:
        return None
    try:
        if count.value < 1 or actual_format.value != 32:
            return None
        # Format-32 properties come back as an array of C longs.
        return ctypes.cast(data, ctypes.POINTER(ctypes.c_long))[0]
    finally:
        xlib.XFree(data)


def _top_level_windows(xlib, display):
    root = xlib.XDefaultRootWindow(display)
    root_return, parent_return = ctypes.c_ulong(), ctypes.c_ulong()
    children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not xlib.XQueryTree(display, root, ctypes.byref(root_return), ctypes.byref(parent_return),
                           ctypes.byref(children), ctypes.byref(count)):
        return []
    try:
        return [children[i] for i in range(count.value)]
    finally:
        if children:
            xlib.XFree(children)


def display_opens(display_name):
    """True when an X client can connect to display_name right now."""
    try:
        xlib = _load_xlib()
    except OSError:
        return False
    display = xlib.XOpenDisplay(display_name.encode())
    if not display:
        return False
    xlib.XCloseDisplay(display)
    return True


def _send_delete(xlib, display, window):
    protocols = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
    delete_window = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event = _Event()
    message = event.client_message
    message.type = _CLIENT_MESSAGE
    message.window = window
    message.message_type = protocols
    message.format = 32
    message.data.l[0] = delete_window
    message.data.l[1] = 0  # CurrentTime
    xlib.XSendEvent(display, window, 0, _NO_EVENT_MASK, ctypes.byref(event))


def close_window(window, display_name=None):
    """Asks one top-level window to close, as its title bar's close button does; False without a display."""
    try:
        xlib = _load_xlib()
    except OSError:
        return False
    display = xlib.XOpenDisplay(display_name.encode() if display_name else None)
    if not display:
        return False
    try:
        _send_delete(xlib, display, window)
        xlib.XFlush(display)
        return True
    finally:
        xlib.XCloseDisplay(display)


def close_windows_of(pid, display_name=None):
    """Sends WM_DELETE_WINDOW to every top-level window owned by pid.

    Returns the number of windows asked to close; 0 when the display cannot be
    opened or the process has no windows.
    """
    try:
        xlib = _load_xlib()
    except OSError:
        return 0
    display = xlib.XOpenDisplay(display_name.encode() if display_name else None)
    if not display:
        return 0
    try:
        pid_atom = xlib.XInternAtom(display, b"_NET_WM_PID", 1)
        if not pid_atom:
            return 0
        asked = 0
        for window in _top_level_windows(xlib, display):
            if _window_pid(xlib, display, window, pid_atom) != pid:
                continue
            _send_delete(xlib, display, window)
            asked += 1
        xlib.XFlush(display)
        return asked
    finally:
        xlib.XCloseDisplay(display)
