#!/usr/bin/python3
"""The tray's idle CPU against psensor's: both on Xvfb with trayer as the
tray host, each reading the same fake hwmon tree (64 temperature channels by
default) bind-mounted over /sys in a private mount namespace, at an update
interval of 2 seconds, run as an ordinary user, one after the other in
rounds whose order rotates.

OndaraLite monitors this computer alone, with every reading shown (three in
the tray, the rest in its closed menu); psensor reads the same channels
through libsensors (its other providers off) with its window hidden, its
status icon in the tray. Each run starts the program afresh, lets it settle,
then takes the processor time of each of its threads (schedstat, in
nanoseconds) over the measured span. Needs root (the mount namespace) and
psensor (the harness installs it where missing).

    bench/tray_vs_psensor.py BUILD_DIR [--seconds 60] [--rounds 5] [--channels 64]
"""
import argparse
import os
import plistlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(SOURCE / "tests" / "tray"))
sys.path.insert(0, str(SOURCE / "bench"))
import fake_sys  # noqa: E402
from tray_host import end_all, start_display, start_tray_host  # noqa: E402

SETTLE_SECONDS = 12
INTERVAL = 2
PSENSOR_SETTINGS = f"""[apps/psensor]
sensor-update-interval={INTERVAL}
graph-update-interval={INTERVAL}
interface-hide-on-startup=true
interface-window-restore-enabled=false
provider-lmsensors-enabled=true
provider-gtop2-enabled=false
provider-udisks2-enabled=false
provider-nvctrl-enabled=false
provider-atiadlsdk-enabled=false
provider-hddtemp-enabled=false
provider-libatasmart-enabled=false
"""


def environments(work, display, shim):
    """The whole environment of each program: a home of its own, no session
    or system bus."""
    homes = {}
    for name in ("tray", "psensor"):
        home = fake_sys.user_folder(work / name)
        for folder in ("config", "runtime", "data", "cache"):
            fake_sys.user_folder(home / folder).chmod(0o700)
        homes[name] = {"DISPLAY": display, "PATH": "/usr/bin:/bin", "HOME": str(home),
                       "XDG_RUNTIME_DIR": str(home / "runtime"),
                       "XDG_CONFIG_HOME": str(home / "config"),
                       "XDG_DATA_HOME": str(home / "data"), "XDG_CACHE_HOME": str(home / "cache"),
                       "DBUS_SESSION_BUS_ADDRESS": "disabled:",
                       "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=/nonexistent/ondara-bench-bus",
                       "NO_AT_BRIDGE": "1"}
    tray = homes["tray"]
    tray["QT_QPA_PLATFORM"] = "xcb"
    # An empty preference set: every reading is shown, the first three in the tray.
    domain = {"PreferencesVersion": 2, "UpdateInterval": INTERVAL, "MenuBarValueMode": 3,
              "MachinePreferences": {fake_sys.SERIAL_NUMBER: {}}}
    settings = fake_sys.user_folder(Path(tray["XDG_CONFIG_HOME"]) / "ondara")
    (settings / "org.ondara.Ondara.plist").write_bytes(plistlib.dumps(domain))
    psensor = homes["psensor"]
    psensor["GSETTINGS_BACKEND"] = "keyfile"
    psensor["LD_PRELOAD"] = str(shim)
    keyfile = fake_sys.user_folder(Path(psensor["XDG_CONFIG_HOME"]) / "glib-2.0")
    keyfile = fake_sys.user_folder(keyfile / "settings") / "keyfile"
    keyfile.write_text(PSENSOR_SETTINGS)
    shutil.chown(keyfile, fake_sys.USER)
    return homes


def measure(program, arguments, env, seconds, work, screenshot=None):
    """Seconds of processor time per thread name over `seconds`, the whole
    process's clock ticks beside them, and the span measured."""
    out, err = work / f"{program}.out", work / f"{program}.err"
    process = fake_sys.start(arguments, env, out, err)
    try:
        time.sleep(SETTLE_SECONDS)
        if process.poll() is not None:
            sys.exit(f"{program} ended: {err.read_text()}")
        if screenshot:
            subprocess.run(["import", "-display", env["DISPLAY"], "-window", "root",
                            str(screenshot)], check=True)
        before, ticks, start = (fake_sys.thread_cpu(process.pid),
                                fake_sys.process_ticks(process.pid), time.monotonic())
        time.sleep(seconds)
        after, ticks = fake_sys.thread_cpu(process.pid), fake_sys.process_ticks(process.pid) - ticks
        span = time.monotonic() - start
        return fake_sys.cpu_by_thread_name(before, after), ticks, span
    finally:
        fake_sys.stop(process)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", type=Path)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--channels", type=int, default=64)
    parser.add_argument("--screenshots", type=Path,
                        help="a folder for a screenshot of each program in the first round")
    options = parser.parse_args()
    build = options.build.resolve()
    subprocess.run([str(SOURCE / "scripts" / "install-packages.sh"), "psensor"], check=True)

    work = Path(tempfile.mkdtemp(prefix="ondara-tray-bench-"))
    work.chmod(0o755)
    processes = []
    shares = {"tray": [], "psensor": []}
    threads = {"tray": {}, "psensor": {}}
    ratios = []
    try:
        fake_sys.mount_over_sys(fake_sys.make_hwmon_tree(work / "tree", options.channels))
        display_env = {"PATH": "/usr/bin:/bin", "HOME": str(fake_sys.user_folder(work / "x"))}
        display = start_display(fake_sys.user_folder(work / "x"), processes, **fake_sys.as_user())
        envs = environments(work, display, build / "bench" / "statfs-shim.so")
        if not start_tray_host({**display_env, "DISPLAY": display}, processes,
                               **fake_sys.as_user()):
            sys.exit("trayer took no tray selection")
        programs = {"tray": [str(build / "app" / "OndaraLite")], "psensor": ["psensor"]}
        names = list(programs)
        for round_number in range(options.rounds):
            order = names[round_number % 2:] + names[:round_number % 2]
            share = {}
            for program in order:
                shot = (options.screenshots / f"{program}.png"
                        if options.screenshots and round_number == 0 else None)
                used, ticks, span = measure(program, programs[program], envs[program],
                                            options.seconds, work, shot)
                share[program] = 100.0 * sum(used.values()) / span
                shares[program].append(share[program])
                for name, seconds in used.items():
                    threads[program].setdefault(name, []).append(100.0 * seconds / span)
                print(f"round {round_number + 1} {program:8}: {share[program]:.4f} % of one core "
                      f"({100.0 * ticks / os.sysconf('SC_CLK_TCK') / span:.3f} % "
                      f"in clock ticks), threads: "
                      + ", ".join(f"{name} {100.0 * s / span:.4f}"
                                  for name, s in sorted(used.items(), key=lambda i: -i[1])),
                      flush=True)
            ratios.append(share["tray"] / share["psensor"])
    finally:
        end_all(processes)
        subprocess.run(["rm", "-rf", str(work)])

    print(f"\n{options.channels} channels, {INTERVAL} s interval, {options.seconds:.0f} s per run, "
          f"{options.rounds} rounds; % of one core, median (p10 – p90):")
    for program, values in shares.items():
        print(f"  {program:8}: {fake_sys.summary(values)}")
        for name, values in sorted(threads[program].items(),
                                   key=lambda item: -statistics.median(item[1])):
            print(f"    {name:16} {fake_sys.summary(values)}")
    print(f"  tray / psensor, within each round: {fake_sys.summary(ratios)}")


if __name__ == "__main__":
    main()
