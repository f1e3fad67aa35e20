#!/usr/bin/python3
"""A stand-in for systemd-logind on a test bus (the one DBUS_SYSTEM_BUS_ADDRESS
names): org.freedesktop.login1 with Manager.Inhibit (a pipe end, as logind
hands out), ListInhibitors and the PrepareForSleep signal. The test interface
"net.ondara.test.FakeLogin1" adds:
  Sleep(u timeout_ms) -> u  PrepareForSleep(true); once every "sleep" delay
                            lock is closed (or the timeout passed),
                            PrepareForSleep(false); answers how many delay
                            locks were still held at wake-up
  InhibitorsOf(u pid) -> u  delay locks for "sleep" that process holds
Each event is one line on standard output: "inhibit id=.. pid=..",
"released id=..", "signal PrepareForSleep True", "woke with N locks held".
Needs Debian's python3-dbus and python3-gi (run it with /usr/bin/python3)."""
import os
import signal

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME, PATH = "org.freedesktop.login1", "/org/freedesktop/login1"
MANAGER, CONTROL = "org.freedesktop.login1.Manager", "net.ondara.test.FakeLogin1"


def log(line):
    print(line, flush=True)


class Manager(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.bus_daemon = dbus.Interface(bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                                         "org.freedesktop.DBus")
        self.locks = {}  # id -> (what, who, why, mode, uid, pid)
        self.next_id = 1
        self.on_release = []

    @dbus.service.method(MANAGER, in_signature="ssss", out_signature="h", sender_keyword="sender")
    def Inhibit(self, what, who, why, mode, sender=None):
        if mode not in ("block", "delay"):
            raise dbus.exceptions.DBusException("invalid mode", name="org.freedesktop.DBus.Error.InvalidArgs")
        ours, theirs = os.pipe()
        lock_id, self.next_id = self.next_id, self.next_id + 1
        pid = int(self.bus_daemon.GetConnectionUnixProcessID(sender))
        uid = int(self.bus_daemon.GetConnectionUnixUser(sender))
        self.locks[lock_id] = (str(what), str(who), str(why), str(mode), uid, pid)
        GLib.io_add_watch(ours, GLib.IO_HUP | GLib.IO_ERR, self._released, lock_id)
        log(f"inhibit id={lock_id} what={what} who={who} mode={mode} pid={pid}")
        handed = dbus.types.UnixFd(theirs)  # dbus-python keeps its own copy
        os.close(theirs)
        return handed

    def _released(self, fd, condition, lock_id):
        os.close(fd)
        self.locks.pop(lock_id, None)
        log(f"released id={lock_id}")
        for callback in list(self.on_release):
            callback()
        return False

    @dbus.service.method(MANAGER, in_signature="", out_signature="a(ssssuu)")
    def ListInhibitors(self):
        return [(w, who, why, m, dbus.UInt32(u), dbus.UInt32(p)) for (w, who, why, m, u, p) in self.locks.values()]

    @dbus.service.signal(MANAGER, signature="b")
    def PrepareForSleep(self, start):
        log(f"signal PrepareForSleep {bool(start)}")

    def _sleep_locks(self, pid=None):
        return sum(1 for (what, _, _, mode, _, holder) in self.locks.values()
                   if mode == "delay" and "sleep" in what.split(":") and pid in (None, holder))

    @dbus.service.method(CONTROL, in_signature="u", out_signature="u")
    def InhibitorsOf(self, pid):
        return self._sleep_locks(int(pid))

    @dbus.service.method(CONTROL, in_signature="u", out_signature="u", async_callbacks=("reply", "error"))
    def Sleep(self, timeout_ms, reply, error):
        state = {"woke": False}

        def wake(*_):
            if state["woke"]:
                return False
            state["woke"] = True
            self.on_release.remove(check)
            held = self._sleep_locks()
            log(f"woke with {held} locks held")
            self.PrepareForSleep(False)
            reply(dbus.UInt32(held))
            return False

        def check():
            if self._sleep_locks() == 0:
                wake()

        self.on_release.append(check)
        self.PrepareForSleep(True)
        GLib.timeout_add(int(timeout_ms), wake)
        GLib.idle_add(lambda: (check(), False)[1])


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    manager = Manager(bus)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    for number in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, number, loop.quit)
    log("ready")
    loop.run()
    del name, manager


if __name__ == "__main__":
    main()
