#!/usr/bin/python3
"""Installs the Debian packages with apt into a fresh Debian 12 root, as a user
would, starts their programs there and removes them again.

    check_fresh_root.py SOURCE_DIR PACKAGE.deb...

mmdebstrap (as root, from Debian's mirrors) makes the root and calls this
script back inside its customize hook, where the root has /dev and /proc:

    check_fresh_root.py --in-root ROOT SOURCE_DIR PACKAGE.deb...

There ondarad is installed first, with ondara and nothing of Qt, and serves its
readings of a shipped machine over HTTP; then ondara-lite with Qt, whose tray
starts on Qt's offscreen platform; then all three are removed and purged,
leaving neither programs nor the unit's links behind.
"""
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import time
import urllib.request

SUITES = [
    "deb http://deb.debian.org/debian bookworm main",
    "deb http://deb.debian.org/debian bookworm-updates main",
    "deb http://deb.debian.org/debian-security bookworm-security main",
]
# What a step inside the root may take: apt downloads from the mirrors.
STEP_SECONDS = 600
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def in_root(root, arguments, environment=None):
    """The command that runs arguments in the root, in a clean environment."""
    environment = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL": "C.UTF-8", "TZ": "UTC",
                   "HOME": "/root", "DEBIAN_FRONTEND": "noninteractive",
                   # No bus: nothing of this machine's avahi or logind is reached.
                   "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=/nonexistent/ondara-fresh-root",
                   **(environment or {})}
    return ["chroot", root, "env", "-i"] + [f"{key}={value}" for key, value in environment.items()] + arguments


def run_in(root, arguments, environment=None):
    result = subprocess.run(in_root(root, arguments, environment), capture_output=True, timeout=STEP_SECONDS)
    check(result.returncode == 0, f"{' '.join(arguments)}: status {result.returncode}, "
          f"{result.stdout.decode(errors='replace')[-1500:]}{result.stderr.decode(errors='replace')[-1500:]}")
    return result


def package_states(root):
    """The state of each package dpkg knows: "ii" installed, "rc" removed
    with its configuration kept, ..."""
    listing = run_in(root, ["dpkg-query", "-W", "-f", "${db:Status-Abbrev} ${Package}\\n"]).stdout.decode()
    return {line.split()[1]: line.split()[0] for line in listing.splitlines()}


def installed_packages(root):
    return {package for package, state in package_states(root).items() if state == "ii"}


def package_path(packages, name):
    """The path inside the root of the package called name."""
    found = [path for path in packages if os.path.basename(path).startswith(f"{name}_")]
    check(len(found) == 1, f"{name}: packages {found}")
    return "/tmp/ondara-packages/" + os.path.basename(found[0]) if found else None


def apt_install(root, paths):
    run_in(root, ["apt-get", "install", "-y", "-q", "--no-install-recommends"] + paths)


def check_ondarad(root):
    """ondarad serves the readings of the machine, from the root's own files."""
    log_path = os.path.join(root, "tmp", "ondarad.log")
    command = in_root(root, ["ondarad", "--port", "0", "--address", "127.0.0.1", "--metrics", "127.0.0.1:0",
                             "--state-directory", "/tmp"], {"ONDARA_MACHINE": "/tmp/MacPro5,1.plist"})
    with open(log_path, "w") as log:
        daemon = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=log)
    try:
        port = None
        deadline = time.monotonic() + 30
        while port is None and time.monotonic() < deadline and daemon.poll() is None:
            with open(log_path) as log:
                found = re.search(r"serving metrics at http://127\.0\.0\.1:(\d+)/metrics\n", log.read())
            port = int(found.group(1)) if found else None
            time.sleep(0.05)
        if not check(port, f"ondarad in the fresh root did not serve: {open(log_path).read()!r}"):
            return
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=20) as response:
            body = response.read().decode()
        check('ondara_temperature_celsius{sensor="zorvak.dts.0",location="CPU Core 01"' in body
              and body.endswith("# EOF\n"), f"metrics of ondarad in the fresh root: {body[:400]!r}")
    finally:
        daemon.send_signal(signal.SIGTERM)
        check(daemon.wait(timeout=20) == 0, f"ondarad in the fresh root ends with {daemon.returncode}")


def check_lite(root):
    """The tray starts on Qt's offscreen platform with the settings made for it."""
    home = {"HOME": "/tmp/home", "XDG_CONFIG_HOME": "/tmp/home/config", "XDG_RUNTIME_DIR": "/tmp/home/run",
            "ONDARA_MACHINE": "/tmp/MacPro5,1.plist"}
    os.makedirs(os.path.join(root, "tmp", "home", "run"), mode=0o700)
    run_in(root, ["ondara-settings", "--tray", "zorvak.dts.1", "smc.temperature.QD2"], home)
    result = run_in(root, ["OndaraLite", "--print-state", "--quit-after", "3"],
                    {**home, "QT_QPA_PLATFORM": "offscreen"})
    check("\ntooltip: CPU C: 50C SMC A: 22C\n" in result.stdout.decode(),
          f"OndaraLite in the fresh root: {result.stdout.decode()[-600:]!r}")


def check_in_root(root, source, packages):
    os.makedirs(os.path.join(root, "tmp", "ondara-packages"))
    for package in packages:
        shutil.copy(package, os.path.join(root, "tmp", "ondara-packages"))
    shutil.copy(os.path.join(source, "machines", "MacPro5,1.plist"), os.path.join(root, "tmp"))
    before = installed_packages(root)

    # The daemon alone, as on a server.
    apt_install(root, [package_path(packages, "ondarad"), package_path(packages, "ondara")])
    added = installed_packages(root) - before
    check({"ondara", "ondarad"} <= added, f"installed with ondarad: {sorted(added)}")
    qt = sorted(package for package in added if "qt" in package)
    check(not qt, f"ondarad pulled in Qt: {qt}")
    check(os.path.islink(os.path.join(root, "etc/systemd/system/multi-user.target.wants/ondarad.service")),
          "ondarad.service is not enabled")
    result = run_in(root, ["ondara", "-a", "-l"], {"ONDARA_MACHINE": "/tmp/MacPro5,1.plist"})
    check("SMART Disk ST31000528AS (9VP4ABCD): 36 C" in result.stdout.decode(),
          f"ondara -a -l in the fresh root: {result.stdout[:400]!r}")
    check_ondarad(root)

    # The tray, with Qt.
    apt_install(root, [package_path(packages, "ondara-lite")])
    check("libqt6widgets6" in installed_packages(root), "ondara-lite did not pull in Qt Widgets")
    check_lite(root)

    # Removed, then purged, as a user would: the daemon's unit stays masked
    # until it is purged.
    run_in(root, ["apt-get", "remove", "-y", "-q", "ondara-lite", "ondarad"])
    check(not os.path.exists(os.path.join(root, "usr/sbin/ondarad"))
          and not os.path.exists(os.path.join(root, "usr/bin/OndaraLite")), "programs left after removal")
    check(os.path.realpath(os.path.join(root, "etc/systemd/system/ondarad.service")) == "/dev/null",
          "ondarad.service is not masked once removed")
    run_in(root, ["apt-get", "purge", "-y", "-q", "ondarad", "ondara"])
    states = package_states(root)
    left = {package: states[package] for package in ("ondara", "ondarad", "ondara-lite")
            if states.get(package, "un")[0] not in "up"}
    check(not left, f"dpkg still knows after purging: {left}")
    for path in ("usr/bin/ondara", "usr/share/ondara", "etc/systemd/system/ondarad.service",
                 "etc/systemd/system/multi-user.target.wants/ondarad.service"):
        check(not os.path.lexists(os.path.join(root, path)), f"{path} left after purging")


def main():
    if sys.argv[1] == "--in-root":
        root, source, packages = sys.argv[2], sys.argv[3], sys.argv[4:]
        check_in_root(root, source, packages)
        for failure in failures:
            print("FAIL:", failure)
        print(f"packages checked in a fresh Debian 12 root, {len(failures)} failures")
        return 1 if failures else 0
    if not shutil.which("mmdebstrap") or os.geteuid() != 0:
        print("check_fresh_root.py needs root and mmdebstrap (scripts/setup.sh installs it)")
        return 1
    source, packages = sys.argv[1], [os.path.abspath(package) for package in sys.argv[2:]]
    hook = (f"/usr/bin/python3 {shlex.quote(os.path.abspath(__file__))} --in-root \"$1\" "
            + shlex.join([source] + packages))
    result = subprocess.run(["mmdebstrap", "--variant=apt", "--quiet", f"--customize-hook={hook}",
                             "bookworm", "/dev/null"] + SUITES)
    return result.returncode


sys.exit(main())
