"""Another application's window for the activation tests: maps a small GTK window whose
WM_CLASS is CLASS (instance: CLASS in lower case), gives it the input focus, prints its X11
window id, and runs until its input closes.

Usage: other_window.py CLASS (needs python3-gi with GTK 3)"""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GLib, Gdk, GdkX11, Gtk  # noqa: E402,F401

GLib.set_prgname(sys.argv[1].lower())
Gdk.set_program_class(sys.argv[1])
window = Gtk.Window(title="Other window")
window.set_default_size(120, 80)
window.show_all()
window.present()  # takes the input focus (Xvfb runs no window manager)
while Gtk.events_pending():
    Gtk.main_iteration()
print("xid %d" % window.get_window().get_xid(), flush=True)


def on_input(source, condition):
    if not sys.stdin.readline():
        Gtk.main_quit()
        return False
    return True


GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
Gtk.main()
