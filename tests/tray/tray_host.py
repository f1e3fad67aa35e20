"""A display with a system tray for OndaraLite: Xvfb on a free display and
trayer as the XEmbed tray host. Used by the tray test and the tray's
CPU-share harness."""
import ctypes
import ctypes.util
import subprocess
import time
from pathlib import Path


def wait_for_tray(display, limit=10.0):
    """Waits until the XEmbed tray selection has an owner."""
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XGetSelectionOwner.restype = ctypes.c_ulong
    x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        return False
    atom = x11.XInternAtom(dpy, b"_NET_SYSTEM_TRAY_S%d" % x11.XDefaultScreen(dpy), 0)
    deadline = time.monotonic() + limit
    owner = 0
    while not owner and time.monotonic() < deadline:
        owner = x11.XGetSelectionOwner(dpy, atom)
        time.sleep(0.05)
    x11.XCloseDisplay(dpy)
    return bool(owner)


def start_display(work: Path, processes: list, **popen):
    """Starts Xvfb on a free display, answers its name (":N"); the process
    joins `processes`, which the caller ends. `popen` goes to Popen (a user
    to run it as)."""
    # Xvfb picks a free display and writes its number once it is ready.
    number_file = work / "display"
    with open(number_file, "w") as number_out:
        processes.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(number_out.fileno()), "-screen", "0", "640x480x24",
             "-nolisten", "tcp"], pass_fds=[number_out.fileno()], stderr=subprocess.DEVNULL,
            **popen))
    deadline = time.monotonic() + 10
    while not number_file.read_text().strip() and time.monotonic() < deadline:
        time.sleep(0.05)
    return ":" + number_file.read_text().strip()


def tray_environment(display, work: Path, machine: Path, bus_name):
    """The whole environment of OndaraLite on the display: its settings in
    work/config, the simulated machine, and no session or system bus."""
    runtime = work / "runtime"
    runtime.mkdir(mode=0o700, exist_ok=True)
    return {"DISPLAY": display, "PATH": "/usr/bin:/bin", "HOME": str(work),
            "XDG_RUNTIME_DIR": str(runtime), "XDG_CONFIG_HOME": str(work / "config"),
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
            "DBUS_SYSTEM_BUS_ADDRESS": f"unix:path=/nonexistent/{bus_name}",
            "QT_QPA_PLATFORM": "xcb", "ONDARA_MACHINE": str(machine)}


def start_tray_host(env: dict, processes: list, **popen):
    """Starts trayer on env's display; true once it holds the tray selection."""
    processes.append(subprocess.Popen(
        ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
         "--height", "24", "--SetDockType", "true", "--SetPartialStrut", "false"],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **popen))
    return wait_for_tray(env["DISPLAY"])


def end_all(processes: list):
    for process in reversed(processes):
        if process.poll() is None:
            process.kill()
            process.wait()
