#!/usr/bin/python3
"""OndaraLite in a real XEmbed system tray (no panel shows status items
here): Xvfb, trayer as the tray host, and OndaraLite on the simulated
MacPro5,1 with two readings in the title, one red and one blue. Each reading
gets an icon of its own, in the title's order from left to right; each icon
must read (OCR, tesseract) as the number of its reading and show its colour
in a screenshot of the whole screen (kept as
BUILD/tests/tray/tray-screenshot.png). Also checks the menu as the program's
QMenu holds it.

    check_tray.py SOURCE_DIR BUILD_DIR
"""
import os
import plistlib
import re
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SOURCE, BUILD = Path(sys.argv[1]), Path(sys.argv[2])
sys.path.insert(0, str(SOURCE / "tests"))
from make_preference_fixtures import typed_color  # noqa: E402
from tray_checks import Checks, ocr  # noqa: E402
from tray_host import end_all, start_display, start_tray_host, tray_environment  # noqa: E402

SERIAL = "C07DC1234EUH"  # machines/MacPro5,1.plist
RED, BLUE = "zorvak.dts.0", "zorvak.dts.1"
FIXED_ITEMS = ("- | Update all readings now | [ ] Open at Login | - | Connect to Remote "
               "Computer... | Show Remote Connections | - | Show Sensor History... | "
               "Launch Ondara and Quit Lite Version | Quit Ondara Lite")
check = Checks()


def icon_pixels(shot, x, y, w, h):
    """(r, g, b) of every pixel in the box, read through ImageMagick."""
    text = subprocess.run(["convert", str(shot), "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                           "-depth", "8", "txt:-"], check=True, capture_output=True,
                          text=True).stdout
    pixels = []
    for line in text.splitlines()[1:]:
        match = re.search(r"\((\d+),(\d+),(\d+)", line)
        if match:
            pixels.append(tuple(int(v) for v in match.groups()))
    return pixels


def main():
    work = Path(tempfile.mkdtemp(prefix="ondara-tray-"))
    (work / "config" / "ondara").mkdir(parents=True)
    gauges = {RED: {"Color": typed_color(1, 1.0, 0.0, 0.0, 1.0), "ShortName": "A"},
              BLUE: {"Color": typed_color(1, 0.0, 0.0, 1.0, 1.0), "ShortName": "B"}}
    domain = {"PreferencesVersion": 2, "UpdateInterval": 1, "MenuBarValueMode": 2,
              "MachinePreferences": {SERIAL: {"AvailableGauges": gauges,
                                              "MenuBarSensors": [RED, BLUE],
                                              "MenuBarUsesColor": True,
                                              "MenuBarFontSize": 22.0}}}
    (work / "config" / "ondara" / "org.ondara.Ondara.plist").write_bytes(plistlib.dumps(domain))

    processes = []
    icon = r'geometry (\d+),(\d+),(\d+),(\d+) "([^"]*)"'
    try:
        display = start_display(work, processes)
        env = tray_environment(display, work, SOURCE / "machines" / "MacPro5,1.plist",
                               "ondara-test-bus")
        check(start_tray_host(env, processes), "trayer took no tray selection")

        lite = subprocess.Popen([str(BUILD / "app" / "OndaraLite"), "--print-state",
                                 "--quit-after", "60"], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        processes.append(lite)
        state = {}
        deadline = time.monotonic() + 40
        # The state after an update whose title holds both readings, both icons
        # docked and placed (trayer stands at the top right: an icon at 0,0 is
        # not placed yet).
        while time.monotonic() < deadline:
            line = lite.stdout.readline()
            if not line:
                break
            key, _, value = line.rstrip("\n").partition(": ")
            state[key] = value
            icons = re.findall(icon, state.get("tray", ""))
            if (key == "menu" and re.fullmatch(r"A: \S+ B: \S+", state.get("tooltip", ""))
                    and len(icons) == 2 and all(w != "0" and (x, y) != ("0", "0") for x, y, w, _, _ in icons)
                    and "---" not in state["tooltip"]):
                break
        print("state:", state)
        tooltip = re.fullmatch(r"A: ([\d.]+)C B: ([\d.]+)C", state.get("tooltip", ""))
        check(tooltip, "the tooltip is the title's plain text with both readings")
        menu = state.get("menu", "")
        check(menu.endswith(FIXED_ITEMS), "the menu ends with the fixed items")
        readings = menu[len(""):-len(FIXED_ITEMS)].rstrip(" |").split(" | ") if menu else []
        # Temperatures in whole degrees, the other quantities in their units.
        check(len(readings) == 57 and all(re.fullmatch(r".+: (\d+C|[\d.]+ (V|A|W)|\d+ rpm)", r)
                                          for r in readings),
              f"the menu lists the other 57 readings: {readings[:3]}...")
        check("SMC INTAKE FAN: 800 rpm" in readings, "a fan reading shows its speed in rpm")
        check(state.get("tray", "").startswith("icons available 1"), "the tray is available")
        icons = [(int(x), int(y), int(w), int(h), text)
                 for x, y, w, h, text in re.findall(icon, state.get("tray", ""))]
        check(len(icons) == 2, f"one icon per reading of the title: {state.get('tray')}")
        if len(icons) == 2 and tooltip:
            check(icons[0][0] < icons[1][0], "the icons stand in the title's order")
            for (_, _, _, _, text), value in zip(icons, tooltip.groups()):
                check(text == f"{round(float(value))}°",
                      f"the icon of {value}C shows {round(float(value))}°: {text!r}")
            shot = BUILD / "tests" / "tray" / "tray-screenshot.png"
            shot.parent.mkdir(parents=True, exist_ok=True)

            def colours(x, y, w, h):
                pixels = icon_pixels(shot, x, y, w, h)
                return (sum(1 for r, g, b in pixels if r > 150 and g < 90 and b < 90),
                        sum(1 for r, g, b in pixels if b > 150 and r < 90 and g < 90))
            # The tray host repaints the embedded icons in its own time: shots
            # are taken until both show their colour, for ten seconds at most.
            deadline = time.monotonic() + 10
            while True:
                subprocess.run(["import", "-display", display, "-window", "root", str(shot)],
                               check=True)
                found = [colours(*place[:4]) for place in icons]
                if (found[0][0] >= 20 and found[1][1] >= 20) or time.monotonic() > deadline:
                    break
            for (x, y, w, h, text), colour, (red, blue) in zip(icons, ("red", "blue"), found):
                print(f"icon {text} {w}x{h} at {x},{y}: {red} red and {blue} blue pixels")
                check((red if colour == "red" else blue) >= 20 and
                      (blue if colour == "red" else red) == 0,
                      f"the icon of {text} is drawn in {colour}")
                read = ocr(shot, f"{w}x{h}+{x}+{y}", ("800%", "600%"))
                check(any(reading.replace(" ", "") == text for reading in read),
                      f"OCR reads the icon of {text} as its number: {read}")
        lite.send_signal(signal.SIGTERM)
        check(lite.wait(timeout=20) == 0, "OndaraLite ends cleanly on SIGTERM")
        print(lite.stderr.read())
    finally:
        end_all(processes)
        subprocess.run(["rm", "-rf", str(work)])
    return check.status()


if __name__ == "__main__":
    sys.exit(main())
