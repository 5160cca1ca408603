"""A stand-in for logind on a private bus: owns org.freedesktop.login1 and emits the
manager's PrepareForSleep signal, true for each "sleep" line read on stdin and false for each
"wake" line. Prints "ready" once the name is owned and "sent" after each signal.

Usage: fake_logind.py BUS_ADDRESS (needs python3-dbus and python3-gi)"""

import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])
name = dbus.service.BusName("org.freedesktop.login1", bus)


class Manager(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.login1.Manager", signature="b")
    def PrepareForSleep(self, start):
        pass


manager = Manager(bus, "/org/freedesktop/login1")
loop = GLib.MainLoop()


def on_input(source, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    if line.strip() in ("sleep", "wake"):
        manager.PrepareForSleep(line.strip() == "sleep")
        bus.flush()
        print("sent", flush=True)
    return True


GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
print("ready", flush=True)
loop.run()
