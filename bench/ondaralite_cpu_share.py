#!/usr/bin/python3
"""CPU share of OndaraLite monitoring this computer (the simulated MacPro5,1)
and two remote computers (two ondarad on loopback, an iMac13,2 and a
MacBookPro8,2) at the default update interval of 2 seconds: headless, as the
Qt tray on Xvfb with trayer as the tray host (one icon per reading), and as a
status item with its text label in xfce4-panel (the indicator plugin and
Ayatana's indicator service; where they are installed). Three readings sit in
the title, every other reading of the three computers in the menu.

Each run starts OndaraLite afresh, lets it settle until the menu holds the
readings of all three computers (headless) or for the same time (tray), then
takes its CPU time (user and system, all threads, from /proc/PID/stat) over
the measured span. The two front ends take turns, the order rotated each
round; the medians and the extremes are printed. The panel's own processes
are not counted.

    bench/ondaralite_cpu_share.py BUILD_DIR [--seconds 60] [--rounds 3]
"""
import argparse
import os
import plistlib
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(SOURCE / "tests" / "tray"))
sys.path.insert(0, str(SOURCE / "tests" / "app"))
from panel_host import Panel, available as panel_available  # noqa: E402
from remote_computers import start_ondarad  # noqa: E402
from tray_host import end_all, start_display, start_tray_host, tray_environment  # noqa: E402

LOCAL_SERIAL = "C07DC1234EUH"  # machines/MacPro5,1.plist
# Each with a reading that only it has, to tell that its readings reached the menu.
REMOTE_MACHINES = {"iMac13,2": "SMC AMBIENT AIR POSITION 2",
                   "MacBookPro8,2": "SMART Disk Hitachi HTS727575A9E362"}
SETTLE_SECONDS = 12
TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User and system time of the whole process so far."""
    with open(f"/proc/{pid}/stat") as file:
        fields = file.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS_PER_SECOND


def measure(build, envs, computers, mode, seconds, work):
    """OndaraLite's share of one core over `seconds`, in per cent."""
    arguments = [str(build / "app" / "OndaraLite")]
    if mode == "headless":
        arguments.append("--headless")
    for computer in computers:
        arguments += ["--connect", computer]
    out, err = work / f"lite-{mode}.out", work / f"lite-{mode}.err"
    lite = subprocess.Popen(arguments, env=envs[mode], stdout=open(out, "w"),
                            stderr=open(err, "w"))
    try:
        time.sleep(SETTLE_SECONDS)
        if lite.poll() is not None:
            sys.exit(f"OndaraLite ({mode}) ended: {err.read_text()}")
        if mode == "headless":
            menus = [line for line in out.read_text().splitlines() if line.startswith("menu: ")]
            if not menus or not all(reading in menus[-1] for reading in REMOTE_MACHINES.values()):
                sys.exit("the menu does not hold both remote computers' readings")
        before, start = cpu_seconds(lite.pid), time.monotonic()
        time.sleep(seconds)
        used, span = cpu_seconds(lite.pid) - before, time.monotonic() - start
        return 100.0 * used / span
    finally:
        lite.send_signal(signal.SIGTERM)
        try:
            lite.wait(timeout=20)
        except subprocess.TimeoutExpired:
            lite.kill()
            lite.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", type=Path)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()
    build = options.build.resolve()

    work = Path(tempfile.mkdtemp(prefix="ondara-lite-bench-"))
    (work / "config" / "ondara").mkdir(parents=True)
    # An empty preference set: every reading is shown, the first three in the title.
    domain = {"PreferencesVersion": 2, "UpdateInterval": 2, "MenuBarValueMode": 3,
              "MachinePreferences": {LOCAL_SERIAL: {}}}
    (work / "config" / "ondara" / "org.ondara.Ondara.plist").write_bytes(plistlib.dumps(domain))

    processes = []
    shares = {"headless": [], "tray": []}
    panel = None
    try:
        # OndaraLite tells computers apart by host, so each has an address of its own.
        computers = [start_ondarad(build, work, machine, f"127.0.0.{number + 2}", processes)
                     for number, machine in enumerate(REMOTE_MACHINES)]
        display = start_display(work, processes)
        env = tray_environment(display, work, SOURCE / "machines" / "MacPro5,1.plist",
                               "ondara-bench-bus")
        if not start_tray_host(env, processes):
            sys.exit("trayer took no tray selection")
        envs = {"headless": env, "tray": env}
        if panel_available():
            (work / "panel").mkdir()
            panel = Panel(work / "panel")
            if not panel.wait_ready():
                sys.exit("the panel did not start")
            config = Path(panel.env["XDG_CONFIG_HOME"]) / "ondara"
            config.mkdir(parents=True)
            (config / "org.ondara.Ondara.plist").write_bytes(plistlib.dumps(domain))
            envs["panel"] = dict(env, **{key: panel.env[key] for key in (
                "DISPLAY", "HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME",
                "DBUS_SESSION_BUS_ADDRESS")})
            shares["panel"] = []
        modes = list(shares)
        for round_number in range(options.rounds):
            order = modes[round_number % len(modes):] + modes[:round_number % len(modes)]
            for mode in order:
                share = measure(build, envs, computers, mode, options.seconds, work)
                shares[mode].append(share)
                print(f"round {round_number + 1} {mode:8}: {share:.3f} % of one core", flush=True)
    finally:
        if panel:
            panel.stop()
        end_all(processes)
        subprocess.run(["rm", "-rf", str(work)])

    resolution = 100.0 / TICKS_PER_SECOND / options.seconds
    print(f"\nOndaraLite, local computer and 2 remote ondarad, 2 s interval, "
          f"{options.seconds:.0f} s per run, {options.rounds} rounds "
          f"(resolution {resolution:.3f} %):")
    for mode, values in shares.items():
        print(f"  {mode:8}: median {statistics.median(values):.3f} % of one core "
              f"(min {min(values):.3f} %, max {max(values):.3f} %)")


if __name__ == "__main__":
    main()
