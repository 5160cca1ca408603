#!/usr/bin/python3
"""A stand-in notification service on the session bus: owns org.freedesktop.Notifications,
records each notification as one JSON line ["Notify", app_name, summary, body, hints] in the
file named by its argument, and each launcher-entry signal any client sends as
["Update", app_uri, properties]. Prints "ready" once it owns the name. Needs python3-gi."""

import json
import sys

from gi.repository import Gio, GLib

INTERFACE = """<node><interface name="org.freedesktop.Notifications">
<method name="Notify">
  <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
  <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
  <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
</method>
<method name="CloseNotification"><arg type="u" direction="in"/></method>
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="GetServerInformation">
  <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
  <arg type="s" direction="out"/>
</method></interface></node>"""


def main():
    record = sys.argv[1]
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    counter = [0]

    def write(entry):
        with open(record, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "Notify":
            app, _, _, summary, body, _, hints, _ = parameters.unpack()
            write(["Notify", app, summary, body, hints])
            counter[0] += 1
            invocation.return_value(GLib.Variant("(u)", (counter[0],)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("fake", "oriole", "1", "1.2")))
        else:
            invocation.return_value(None)

    def on_update(connection, sender, path, interface, signal, parameters):
        uri, properties = parameters.unpack()
        write(["Update", uri, properties])

    def on_bus(connection, name):
        connection.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call,
                                   None, None)
        connection.signal_subscribe(None, "com.canonical.Unity.LauncherEntry", "Update", None,
                                    None, Gio.DBusSignalFlags.NONE, on_update)

    def on_name(connection, name):
        print("ready", flush=True)

    def on_lost(connection, name):
        sys.exit(1)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications",
                     Gio.BusNameOwnerFlags.NONE, on_bus, on_name, on_lost)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
