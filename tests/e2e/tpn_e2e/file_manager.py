"""A fake file manager for a world's session bus: owns org.freedesktop.FileManager1 and writes
one line per call ("ShowItems <uri> <uri>...") to the file named by its argument, and the
call's startup id to that file's name followed by ".startup". Prints "ready"
once the name is owned. Run with the system's Python, which has the GObject bindings."""

import sys

from gi.repository import Gio, GLib

XML = """<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>"""


def main():
    record = sys.argv[1]
    iface = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]

    def on_call(conn, sender, path, interface, method, params, invocation):
        uris, startup = params.unpack()
        with open(record + ".startup", "a") as f:
            f.write(startup + "\n")
        with open(record, "a") as f:
            f.write(" ".join([method, *uris]) + "\n")
        invocation.return_value(None)

    def on_bus(conn, name):
        conn.register_object("/org/freedesktop/FileManager1", iface, on_call, None, None)

    def on_name(conn, name):
        print("ready", flush=True)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1", Gio.BusNameOwnerFlags.NONE,
                     on_bus, on_name, lambda c, n: sys.exit(1))
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
