#!/usr/bin/python3
"""OndaraLite --headless monitoring this computer (the simulated MacPro5,1)
and two remote computers (ondarad on an iMac13,2 and a MacBookPro8,2, each on
a loopback address of its own), with one reading of each computer in the
title. The title and the menu, once both remote computers are in, must be
those recorded in tests/app/golden/menu-three-computers.txt: this
computer's readings first, then each remote computer's under a heading with
its name, in the order they were connected; the remote readings of the
title led by their computer's short name.

    check_menu_golden.py SOURCE_DIR BUILD_DIR [--update]
"""
import plistlib
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SOURCE, BUILD = Path(sys.argv[1]), Path(sys.argv[2])
UPDATE = "--update" in sys.argv[3:]
sys.path.insert(0, str(SOURCE / "tests" / "app"))
from remote_computers import start_ondarad  # noqa: E402

GOLDEN = SOURCE / "tests" / "app" / "golden" / "menu-three-computers.txt"
LOCAL_SERIAL = "C07DC1234EUH"  # machines/MacPro5,1.plist
# Each remote computer's reading of the title.
REMOTE = {"iMac13,2": ("C02JD0ABDNCV", "smc.temperature.QD3"),
          "MacBookPro8,2": ("C02GTXYZDF8V", "zorvak.dts.0")}


def shown(lines):
    """The last title and menu, the menu one item a line."""
    title = [line for line in lines if line.startswith("title: ")]
    menu = [line for line in lines if line.startswith("menu: ")]
    if not title or not menu:
        return None
    items = menu[-1][len("menu: "):].split(" | ")
    return title[-1] + "\nmenu:\n" + "".join(f"  {item}\n" for item in items)


def main():
    work = Path(tempfile.mkdtemp(prefix="ondara-golden-"))
    (work / "config" / "ondara").mkdir(parents=True)
    # The title's gauges, as the settings store them; every other sensor is
    # new to the set, and joins the menu.
    gauges = {"zorvak.dts.0": {"CustomName": "CPU Core 1", "ShortName": "CPU"}}
    for (serial, sensor), name in zip(REMOTE.values(), ("Ambient", "CPU Core 1")):
        gauges[f"remote.{serial}.{sensor}"] = {"MachineSerial": serial, "CustomName": name,
                                               "ShortName": name[:3].upper()}
    domain = {"PreferencesVersion": 2, "UpdateInterval": 1, "MenuBarValueMode": 3,
              "MachinePreferences": {LOCAL_SERIAL: {"AvailableGauges": gauges,
                                                    "MenuBarSensors": list(gauges)}}}
    (work / "config" / "ondara" / "org.ondara.Ondara.plist").write_bytes(plistlib.dumps(domain))
    processes = []
    out = work / "lite.out"
    try:
        computers = [start_ondarad(BUILD, work, machine, f"127.0.0.{number + 2}", processes)
                     for number, machine in enumerate(REMOTE)]
        arguments = [str(BUILD / "app" / "OndaraLite"), "--headless", "--quit-after", "60"]
        for computer in computers:
            arguments += ["--connect", computer]
        env = {"PATH": "/usr/bin:/bin", "HOME": str(work), "XDG_CONFIG_HOME": str(work / "config"),
               "XDG_DATA_HOME": str(work / "data"),
               "ONDARA_MACHINE": str(SOURCE / "machines" / "MacPro5,1.plist"),
               "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=/nonexistent/ondara-golden-bus"}
        lite = subprocess.Popen(arguments, env=env, stdout=open(out, "w"),
                                stderr=subprocess.DEVNULL)
        processes.append(lite)
        # Until both computers' headings are in and the title has all its readings.
        deadline = time.monotonic() + 30
        result = None
        while time.monotonic() < deadline:
            result = shown(out.read_text().splitlines())
            # Every reading in: no placeholder, no reading still unknown.
            if result and "[iMac]" in result and "[MacBook Pro]" in result and \
                    " - " not in result.splitlines()[0] and "---" not in result:
                break
            time.sleep(0.2)
        lite.send_signal(signal.SIGTERM)
        lite.wait(timeout=20)
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                process.kill()
                process.wait()
        subprocess.run(["rm", "-rf", str(work)])
    if result is None:
        print("FAIL: OndaraLite printed no title and menu")
        return 1
    if UPDATE:
        GOLDEN.parent.mkdir(parents=True, exist_ok=True)
        GOLDEN.write_text(result)
        print(f"recorded {GOLDEN}")
        return 0
    expected = GOLDEN.read_text()
    if result != expected:
        import difflib
        print("FAIL: the title and menu differ from", GOLDEN)
        sys.stdout.writelines(difflib.unified_diff(expected.splitlines(True),
                                                   result.splitlines(True), "recorded", "now"))
        return 1
    print("title and menu as recorded")
    return 0


if __name__ == "__main__":
    sys.exit(main())
