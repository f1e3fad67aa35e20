#!/usr/bin/python3
"""OndaraLite's readings as text in a real panel: Xvfb, xfce4-panel with its
indicator plugin and Ayatana's indicator service, and OndaraLite on the
simulated MacPro5,1 with the settings `ondara-settings --tray` makes, for one
reading and for three in the title. The panel's strip is read by OCR
(tesseract) and must give the program's label; the watcher must list
exactly one item (Qt's own tray icon would be a second), and the icon beside
the label must be drawn. Screenshots are kept as
BUILD/tests/tray/panel-N.png.

    check_panel.py SOURCE_DIR BUILD_DIR
"""
import re
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SOURCE, BUILD = Path(sys.argv[1]), Path(sys.argv[2])
sys.path.insert(0, str(SOURCE / "tests" / "tray"))
from panel_host import PANEL_HEIGHT, Panel, registered_items  # noqa: E402
from tray_checks import Checks, StateLines, ocr  # noqa: E402

TITLES = {1: ["zorvak.dts.1"],
          3: ["zorvak.dts.1", "smc.temperature.QD2", "smc.fan.1"]}
check = Checks()


def letters(text):
    return re.sub(r"\s+", "", text).upper()


def red_pixels(shot: Path):
    text = subprocess.run(["convert", str(shot), "-crop", f"x{PANEL_HEIGHT}+0+0", "+repage",
                           "-depth", "8", "txt:-"], capture_output=True, text=True).stdout
    return sum(1 for r, g, b in re.findall(r"\((\d+),(\d+),(\d+)", text)
               if int(r) > 150 and int(g) < 90 and int(b) < 90)


def run_title(panel, work, count):
    config = Path(panel.env["XDG_CONFIG_HOME"])
    env = dict(panel.env, ONDARA_MACHINE=str(SOURCE / "machines" / "MacPro5,1.plist"),
               DBUS_SYSTEM_BUS_ADDRESS="unix:path=/nonexistent/ondara-panel-bus",
               QT_QPA_PLATFORM="xcb")
    (config / "ondara" / "org.ondara.Ondara.plist").unlink(missing_ok=True)
    settings = subprocess.run([str(BUILD / "settings" / "ondara-settings"), "--tray",
                               *TITLES[count]], env=env, capture_output=True, text=True)
    if not check(settings.returncode == 0, f"ondara-settings --tray: {settings.stderr}"):
        return
    lite = subprocess.Popen([str(BUILD / "app" / "OndaraLite"), "--print-state",
                             "--quit-after", "60"], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    state = StateLines(lite.stdout)
    last = state.last
    try:
        deadline = time.monotonic() + 20
        label_pattern = r"\S+ \S+: \d+ ?\S+( \S+ \S+: \d+ ?\S+){%d}" % (count - 1)
        while time.monotonic() < deadline and not (
                last("tray: ").startswith("statusnotifier") and
                re.fullmatch(label_pattern, last("label: "))):
            time.sleep(0.1)
        label = last("label: ")
        if not check(re.fullmatch(label_pattern, label),
                     f"{count} reading(s): the status item's label is the title: {label!r}"):
            return
        shot = BUILD / "tests" / "tray" / f"panel-{count}.png"
        shot.parent.mkdir(parents=True, exist_ok=True)
        readings = []
        while time.monotonic() < deadline and not any(letters(label) in letters(read)
                                                      for read in readings):
            panel.screenshot(shot)
            readings = ocr(shot, f"x{PANEL_HEIGHT}+0+0", ("300%", "400%", "600%"))
        check(any(letters(label) in letters(read) for read in readings),
              f"{count} reading(s): OCR of the panel reads the label: {readings}; "
              f"screenshot {shot}")
        check(red_pixels(shot) >= 10, "the icon beside the label is drawn (its red bulb)")
        items = registered_items(panel.env)
        check(len(items) == 1, f"the watcher lists exactly one item: {items}")
    finally:
        lite.send_signal(signal.SIGTERM)
        try:
            check(lite.wait(timeout=20) == 0, "OndaraLite ends cleanly on SIGTERM")
        except subprocess.TimeoutExpired:
            check(False, "OndaraLite ends on SIGTERM")
            lite.kill()
            lite.wait()
        print(lite.stderr.read())


def main():
    work = Path(tempfile.mkdtemp(prefix="ondara-panel-"))
    panel = Panel(work)
    try:
        if not check(panel.wait_ready(), "the panel and its indicator host are ready"):
            return 1
        (Path(panel.env["XDG_CONFIG_HOME"]) / "ondara").mkdir(parents=True, exist_ok=True)
        for count in TITLES:
            run_title(panel, work, count)
    finally:
        panel.stop()
        subprocess.run(["rm", "-rf", str(work)])
    return check.status()


if __name__ == "__main__":
    sys.exit(main())
