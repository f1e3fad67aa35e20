#!/usr/bin/python3
"""OndaraLite's status item on a session bus of its own, without a display
(Qt's offscreen platform) or a panel: this script is the StatusNotifierWatcher
and host. OndaraLite runs on the simulated MacPro5,1 with two readings in the
title. Checks that it registers exactly one item (Qt's own tray icon would be
a second), the item's properties (the label is the title's text), its menu
over com.canonical.dbusmenu (the readings and the fixed items; a click on
"Open at Login" writes the autostart entry and ticks the item, a click on
"Quit Ondara Lite" ends the program), and that it falls back to tray icons
when the watcher goes and registers again when a watcher comes back.

    check_status_notifier.py SOURCE_DIR BUILD_DIR
"""
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

SOURCE, BUILD = Path(sys.argv[1]), Path(sys.argv[2])
sys.path.insert(0, str(SOURCE / "tests" / "tray"))
from tray_checks import Checks, StateLines  # noqa: E402

SERIAL = "C07DC1234EUH"  # machines/MacPro5,1.plist
WATCHER, ITEM, MENU = "org.kde.StatusNotifierWatcher", "org.kde.StatusNotifierItem", \
    "com.canonical.dbusmenu"
check = Checks()


class Watcher(dbus.service.Object):
    """A watcher with a host: it records every registration."""

    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.items = []

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        path = service if service.startswith("/") else "/StatusNotifierItem"
        self.items.append((sender if service.startswith("/") else service, path))

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"RegisteredStatusNotifierItems":
                dbus.Array([n + p for n, p in self.items], signature="s"),
                "IsStatusNotifierHostRegistered": True, "ProtocolVersion": dbus.Int32(0)}


def wait_until(condition, limit):
    """Runs the GLib loop until `condition` holds or `limit` seconds passed."""
    context, deadline = GLib.MainContext.default(), time.monotonic() + limit
    while not condition() and time.monotonic() < deadline:
        GLib.timeout_add(50, lambda: False)
        context.iteration(True)
    return condition()


def start_bus(work):
    """A private session bus; answers (process, address)."""
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                              cwd=work)
    return daemon, daemon.stdout.readline().strip()


def main():
    work = Path(tempfile.mkdtemp(prefix="ondara-sni-"))
    config = work / "config"
    (config / "ondara").mkdir(parents=True)
    runtime = work / "runtime"
    runtime.mkdir(mode=0o700)
    env = {"PATH": "/usr/bin:/bin", "HOME": str(work), "XDG_CONFIG_HOME": str(config),
           "XDG_RUNTIME_DIR": str(runtime), "QT_QPA_PLATFORM": "offscreen",
           "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=/nonexistent/ondara-sni-bus",
           "ONDARA_MACHINE": str(SOURCE / "machines" / "MacPro5,1.plist")}
    # The settings a first start makes, with two readings in the title.
    settings = subprocess.run([str(BUILD / "settings" / "ondara-settings"), "--tray",
                               "zorvak.dts.0", "smc.temperature.QD2"], env=env,
                              capture_output=True, text=True)
    if not check(settings.returncode == 0, f"ondara-settings --tray: {settings.stderr}"):
        return 1
    daemon, address = start_bus(work)
    lite = None
    try:
        DBusGMainLoop(set_as_default=True)
        bus = dbus.bus.BusConnection(address)
        watcher = Watcher(bus)
        bus.request_name(WATCHER, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)

        env["DBUS_SESSION_BUS_ADDRESS"] = address
        lite = subprocess.Popen([str(BUILD / "app" / "OndaraLite"), "--print-state",
                                 "--quit-after", "60"], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        last = StateLines(lite.stdout).last
        if not check(wait_until(lambda: watcher.items and "---" not in (last("label: ") or "-")
                                and "C" in (last("label: ") or ""), 20),
                     "the item registered and the label shows both readings"):
            return 1
        name, path = watcher.items[0]
        item = bus.get_object(name, path)
        props = item.GetAll(ITEM, dbus_interface=dbus.PROPERTIES_IFACE)
        label = str(props["XAyatanaLabel"])
        print("# label %r, guide %r" % (label, str(props["XAyatanaLabelGuide"])))
        check(last("tray: ") and last("tray: ").startswith("statusnotifier"),
              "the program shows its status item, not tray icons")
        check(label == last("label: ") and label.startswith("CPU C: 48C SMC A: 22C"),
              f"the label is the title's text: {label!r}")
        guide = str(props["XAyatanaLabelGuide"])
        check(len(guide) > len(label) and guide.replace("0", "") == label.translate(
            str.maketrans("", "", "0123456789")), "the guide is the label with wider numbers")
        check(props["Status"] == "Active" and props["Id"] == "OndaraLite" and
              props["Category"] == "Hardware", "Status, Id and Category")
        tip = props["ToolTip"]
        check(str(tip[3]) == label, "the tooltip's text is the label")
        icon = Path(str(props["IconThemePath"])) / (str(props["IconName"]) + ".png")
        check(icon.is_file() and str(runtime) in str(icon),
              f"IconName names a PNG below XDG_RUNTIME_DIR: {icon}")
        pixmap = props["IconPixmap"]
        check(pixmap and len(pixmap[0][2]) == 4 * pixmap[0][0] * pixmap[0][1] > 0,
              "IconPixmap holds width x height ARGB pixels")

        menu = bus.get_object(name, str(props["Menu"]))
        check(menu.Get(MENU, "Version", dbus_interface=dbus.PROPERTIES_IFACE) == 3,
              "dbusmenu version 3")

        def layout():
            revision, (_, root, children) = menu.GetLayout(
                0, -1, dbus.Array([], signature="s"), dbus_interface=MENU)
            return root, [(int(c[0]), dict(c[1])) for c in children]

        root, children = layout()
        labels = [str(p.get("label", "-" if p.get("type") == "separator" else "")) for _, p in
                  children]
        print("# menu:", labels[:3], "...", labels[-9:])
        check(root.get("children-display") == "submenu", "the root has a submenu")
        check(labels[-10:] == ["-", "Update all readings now", "Open at Login", "-",
                               "Connect to Remote Computer...", "Show Remote Connections", "-",
                               "Show Sensor History...", "Launch Ondara and Quit Lite Version",
                               "Quit Ondara Lite"], "the fixed items end the menu")
        check(sum(1 for text in labels if text.startswith("CPU Core ")) == 11,
              "the menu lists the readings not in the title")
        ids = {text: (id_, props) for text, (id_, props) in zip(labels, children)}
        login_id, login = ids["Open at Login"]
        check(login.get("toggle-type") == "checkmark" and login.get("toggle-state") == 0,
              "the login item is an unticked check mark")

        menu.AboutToShow(0, dbus_interface=MENU)
        menu.Event(login_id, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                   dbus_interface=MENU)
        entry = config / "autostart" / "OndaraLite.desktop"

        def ticked():
            return any(p.get("label") == "Open at Login" and p.get("toggle-state") == 1
                       for _, p in layout()[1])
        check(wait_until(lambda: entry.is_file() and ticked(), 5),
              "a click on the login item writes the autostart entry and ticks the item")

        # The watcher goes: the program shows tray icons; a new one: the item again.
        bus.release_name(WATCHER)
        check(wait_until(lambda: (last("tray: ") or "").startswith("icons"), 5),
              "without a watcher the status item becomes tray icons")
        registrations = len(watcher.items)
        bus.request_name(WATCHER, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
        check(wait_until(lambda: len(watcher.items) == registrations + 1 and
                         (last("tray: ") or "").startswith("statusnotifier"), 5),
              "a new watcher gets the item registered again, and the tray icons go")
        check(all(n == name for n, _ in watcher.items),
              f"every registration came from the one item: {watcher.items}")

        quit_id = ids["Quit Ondara Lite"][0]
        errors = menu.EventGroup([(quit_id, "clicked", dbus.Int32(0, variant_level=1),
                                   dbus.UInt32(0))], dbus_interface=MENU, signature="a(isvu)")
        check(len(errors) == 0, "EventGroup knows the item")
        check(wait_until(lambda: lite.poll() is not None, 10) and lite.returncode == 0,
              "a click on Quit ends the program with status 0")
        check(wait_until(lambda: not bus.name_has_owner(name), 5),
              "the item's bus name is released")
    except dbus.DBusException as error:
        check(False, f"D-Bus error: {error}")
    finally:
        if lite and lite.poll() is None:
            lite.kill()
        if lite:
            lite.wait()
            print(lite.stderr.read())
        daemon.kill()
        daemon.wait()
        subprocess.run(["rm", "-rf", str(work)])
    return check.status()


if __name__ == "__main__":
    sys.exit(main())
