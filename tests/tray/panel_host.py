"""A desktop panel that shows status items with their text labels, for the
tray's tests and benchmark: Xvfb, a private session bus, Ayatana's indicator
service (the StatusNotifierWatcher and host) and xfce4-panel with its
indicator plugin along the top of the screen, all with a private home folder.
"""
import os
import signal
import subprocess
import time
from pathlib import Path

import dbus

from tray_host import start_display

PANEL_XML = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="26"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/><value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="indicator"/>
  </property>
</channel>
"""
INDICATOR_SERVICE = \
    "/usr/libexec/ayatana-indicator-application/ayatana-indicator-application-service"
PANEL_HEIGHT = 26


def available():
    return Path(INDICATOR_SERVICE).is_file() and subprocess.run(
        ["sh", "-c", "command -v xfce4-panel"], capture_output=True).returncode == 0


def session_bus(env):
    return dbus.bus.BusConnection(env["DBUS_SESSION_BUS_ADDRESS"])


def has_owner(env, name):
    bus = session_bus(env)
    try:
        return bool(bus.name_has_owner(name))
    finally:
        bus.close()


def registered_items(env):
    """The items the watcher lists (one text per item)."""
    bus = session_bus(env)
    try:
        watcher = bus.get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                 introspect=False)
        return [str(item) for item in watcher.Get(
            "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems",
            dbus_interface=dbus.PROPERTIES_IFACE)]
    finally:
        bus.close()


class Panel:
    """Starts the display, the bus and the panel; stop() ends every process
    it started, those the bus started for it included."""

    def __init__(self, work: Path):
        self.work = work
        self.processes = []
        self.bus = None
        home = work / "home"
        runtime = work / "runtime"
        (home / ".config" / "xfce4" / "xfconf" / "xfce-perchannel-xml").mkdir(parents=True)
        runtime.mkdir(mode=0o700)
        (home / ".config" / "xfce4" / "xfconf" / "xfce-perchannel-xml" /
         "xfce4-panel.xml").write_text(PANEL_XML)
        display = start_display(work, self.processes)
        # Set before the bus starts: what it starts (xfconfd) reads them too.
        self.env = {"DISPLAY": display, "PATH": "/usr/bin:/bin", "HOME": str(home),
                    "XDG_RUNTIME_DIR": str(runtime), "XDG_CONFIG_HOME": str(home / ".config"),
                    "XDG_CACHE_HOME": str(home / ".cache"),
                    "XDG_DATA_HOME": str(home / ".local" / "share"), "NO_AT_BRIDGE": "1"}
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    env=self.env, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, text=True)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.stdout.readline().strip()
        for command in ([INDICATOR_SERVICE], ["xfce4-panel", "--disable-wm-check"]):
            self.processes.append(subprocess.Popen(command, env=self.env,
                                                   stdout=subprocess.DEVNULL,
                                                   stderr=subprocess.DEVNULL))

    def wait_ready(self, limit=30.0):
        """True once the watcher is on the bus and the indicator plugin runs."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if has_owner(self.env, "org.kde.StatusNotifierWatcher"):
                tree = subprocess.run(["xwininfo", "-root", "-tree"], env=self.env,
                                      capture_output=True, text=True).stdout
                if '"wrapper-2.0"' in tree:
                    return True
            time.sleep(0.1)
        return False

    def screenshot(self, path: Path):
        subprocess.run(["import", "-window", "root", str(path)], env=self.env, check=True)

    def stop(self):
        pids = set()
        if self.bus and self.bus.poll() is None:
            bus = session_bus(self.env)
            daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    introspect=False)
            for name in daemon.ListNames(dbus_interface="org.freedesktop.DBus"):
                if name.startswith(":") and name != bus.get_unique_name():
                    try:
                        pids.add(int(daemon.GetConnectionUnixProcessID(
                            name, dbus_interface="org.freedesktop.DBus")))
                    except dbus.DBusException:
                        pass
            bus.close()
        # What the bus started for the panel (xfconfd): processes whose
        # environment names this bus, so that no reused process number is hit.
        address = self.env["DBUS_SESSION_BUS_ADDRESS"].encode()
        started = {process.pid for process in self.processes}
        for pid in pids - started:
            try:
                if address in Path(f"/proc/{pid}/environ").read_bytes():
                    os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        for process in reversed(self.processes):
            if process.poll() is None:
                process.kill()
                process.wait()
        if self.bus:
            self.bus.kill()
            self.bus.wait()
