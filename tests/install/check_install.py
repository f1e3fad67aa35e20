#!/usr/bin/python3
"""Checks the programs as installed, from outside the source tree.

    check_install.py SOURCE_DIR --build BINARY_DIR   installs the build tree (cmake --install)
    check_install.py SOURCE_DIR --deb BINARY_DIR     unpacks the Debian packages built there (dpkg -x)

into a scratch root, then runs the installed programs there on a copy of a
shipped machine: they must find their resource tables beside themselves, and
a program moved away from them must do without. The manual pages must render
without warnings and name every option of their program, and the systemd unit
must start the installed ondarad and pass systemd-analyze verify. The packages
must hold, between them, each file that the build tree installs once, in the
package of its program, and depend on what their programs need.
"""
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

SOURCE = sys.argv[1]
MODE, TARGET = sys.argv[2], sys.argv[3]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def run(arguments, environment=None, cwd=None):
    # A clean environment: nothing of the caller's chooses the machine.
    environment = {"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8", "TZ": "UTC", **(environment or {})}
    return subprocess.run(arguments, env=environment, cwd=cwd, capture_output=True, timeout=120)


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as file:
        return re.search(r"project\(Ondara VERSION ([0-9.]+)", file.read()).group(1)


# The three packages, with the files each must hold (beside its own
# usr/share/doc folder) and some of the packages each must depend on.
PACKAGES = {
    "ondara": {
        "files": ["usr/bin/ondara", "usr/bin/ondara-probe", "usr/libexec/ondara/ondara-plist",
                  "usr/share/ondara/hddtemp.db", "usr/share/ondara/SMARTProperties.plist",
                  "usr/share/man/man1/ondara.1.gz", "usr/share/man/man1/ondara-probe.1.gz",
                  "usr/share/lintian/overrides/ondara"],
        "depends": ["libc6", "libplist3", "libcapnp-0.9.2", "libavahi-client3", "libsystemd0"],
    },
    "ondarad": {
        "files": ["usr/sbin/ondarad", "lib/systemd/system/ondarad.service",
                  "usr/share/man/man8/ondarad.8.gz",
                  "usr/share/doc/ondarad/examples/prometheus/prometheus.yml",
                  "usr/share/doc/ondarad/examples/prometheus/ondara.rules.yml"],
        "depends": ["ondara", "libc6", "libplist3", "libcapnp-0.9.2", "libavahi-client3", "libsystemd0",
                    "init-system-helpers"],
    },
    "ondara-lite": {
        "files": ["usr/bin/OndaraLite", "usr/bin/ondara-settings",
                  "usr/share/applications/OndaraLite.desktop", "usr/share/applications/Ondara.desktop",
                  "usr/share/applications/OndaraHistory.desktop",
                  "usr/share/icons/hicolor/scalable/apps/ondara.svg",
                  "usr/share/man/man1/OndaraLite.1.gz", "usr/share/man/man1/ondara-settings.1.gz"],
        "depends": ["ondara", "libplist3", "libqt6widgets6", "libqt6gui6", "libqt6core6"],
    },
}


def packages_built():
    """The .deb file of each package built in the binary folder, by package name."""
    built = {}
    for path in sorted(glob.glob(os.path.join(TARGET, "*.deb"))):
        built[run(["dpkg-deb", "-f", path, "Package"]).stdout.decode().strip()] = path
    check(sorted(built) == sorted(PACKAGES), f"packages built: {built}")
    return built


def install(root):
    if MODE == "--build":
        results = [run(["cmake", "--install", TARGET], {"DESTDIR": root})]
    else:
        results = [run(["dpkg-deb", "-x", package, root]) for package in packages_built().values()]
    for result in results:
        if not check(result.returncode == 0, f"installing: {result.stderr.decode(errors='replace')}"):
            sys.exit(1)


def installed(root, pattern):
    """The one installed file matching pattern below the root's prefix."""
    found = glob.glob(os.path.join(root, "**", pattern), recursive=True)
    check(len(found) == 1, f"{pattern}: installed as {found}")
    return found[0] if found else None


def check_programs(root, scratch):
    ondara = installed(root, "bin/ondara")
    probe = installed(root, "bin/ondara-probe")
    ondarad = installed(root, "sbin/ondarad")
    # ondara hands the runs that need a property list to its twin (bench/README.md).
    installed(root, "libexec/ondara/ondara-plist")
    for table in ("hddtemp.db", "SMARTProperties.plist"):
        installed(root, f"share/ondara/{table}")
    if not (ondara and probe and ondarad):
        return None
    machine = os.path.join(scratch, "MacPro5,1.plist")
    shutil.copy(os.path.join(SOURCE, "machines", "MacPro5,1.plist"), machine)
    environment = {"ONDARA_MACHINE": machine}

    version = project_version()
    expected = {ondara: f"Ondara Command-Line Edition {version}\n",
                probe: f"ondara-probe {version}\n", ondarad: f"ondarad {version}\n"}
    for program, text in expected.items():
        result = run([program, "--version"], cwd=scratch)
        check(result.stdout.decode() == text and result.returncode == 0,
              f"{program} --version: {result.stdout!r}, status {result.returncode}")

    result = run([ondara, "-a", "-l"], environment, cwd=scratch)
    listing = result.stdout.decode()
    check(result.returncode == 0 and "SMART Disk ST31000528AS (9VP4ABCD): 36 C" in listing,
          f"installed ondara -a -l: status {result.returncode}, {listing!r}")

    # The attribute names come from SMARTProperties.plist: found beside the
    # installed program, missing beside a copy of it elsewhere.
    result = run([probe, "smart"], environment, cwd=scratch)
    check(re.search(r"^\s+1 Raw Read Error Rate ", result.stdout.decode(), re.M),
          f"installed ondara-probe smart does not name attribute 1: {result.stdout[:600]!r}")
    moved = os.path.join(scratch, "elsewhere", "bin", "ondara-probe")
    os.makedirs(os.path.dirname(moved))
    shutil.copy(probe, moved)
    result = run([moved, "smart"], environment, cwd=scratch)
    check(result.returncode == 0 and re.search(r"^\s+1 Unknown Attribute ", result.stdout.decode(), re.M),
          f"ondara-probe away from its tables: status {result.returncode}, {result.stdout[:600]!r}")
    return {"ondara": ondara, "ondara-probe": probe, "ondarad": ondarad,
            **check_desktop_programs(root, scratch, environment)}


def check_desktop_programs(root, scratch, environment):
    """OndaraLite and ondara-settings, with their desktop entries."""
    lite = installed(root, "bin/OndaraLite")
    settings = installed(root, "bin/ondara-settings")
    for entry in ("OndaraLite.desktop", "Ondara.desktop", "OndaraHistory.desktop"):
        path = installed(root, f"share/applications/{entry}")
        if path:
            with open(path) as file:
                check("\nIcon=ondara\n" in file.read(), f"{entry}: the application icon")
    installed(root, "share/icons/hicolor/scalable/apps/ondara.svg")
    if not (lite and settings):
        return {}
    home = os.path.join(scratch, "home")
    os.makedirs(home)
    environment = {**environment, "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, "config"),
                   "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=/nonexistent/ondara-install-check"}
    result = run([settings, "--tray", "zorvak.dts.1", "smc.temperature.QD2"], environment, cwd=scratch)
    check(result.returncode == 0, f"installed ondara-settings --tray: status {result.returncode}, "
          f"{result.stderr.decode(errors='replace')}")
    result = run([lite, "--headless", "--quit-after", "3"], environment, cwd=scratch)
    output = result.stdout.decode()
    check(result.returncode == 0 and "\ntitle: CPU C: 50C SMC A: 22C\n" in output
          and "| Quit Ondara Lite\n" in output,
          f"installed OndaraLite --headless: status {result.returncode}, {output[-600:]!r}")
    return {"OndaraLite": lite, "ondara-settings": settings}


def usage_text(name, program):
    if name == "ondara":  # its usage text follows an argument error
        return run([program, "-x"]).stderr.decode()
    return run([program, "--help"]).stdout.decode()


def check_manuals(root, programs):
    for name, section in (("ondara", 1), ("ondara-probe", 1), ("ondarad", 8), ("OndaraLite", 1),
                          ("ondara-settings", 1)):
        page = installed(root, f"share/man/man{section}/{name}.{section}.gz")
        if not page:
            continue
        with gzip.open(page) as file:
            check(f".TH \"{name.upper()}\" \"{section}\"" in file.read().decode(), f"{page}: title line")
        result = run(["man", "--warnings", "-l", page], {"MANWIDTH": "80"})
        text = result.stdout.decode()
        check(result.returncode == 0 and not result.stderr,
              f"man -l {page}: status {result.returncode}, {result.stderr.decode(errors='replace')}")
        check(text.startswith(f"{name.upper()}({section})"), f"{page}: renders {text[:80]!r}")
        if name in (programs or {}):
            # Options as the usage text spells them; the page may hyphenate
            # a long one at a line end.
            plain = re.sub(r"-\n\s*", "-", text)
            for option in sorted(set(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)", usage_text(name, programs[name])))):
                check(option in plain, f"{page} does not mention {option}")


def unit_value(unit, key):
    found = re.findall(rf"^{key}=(.*)$", unit, re.M)
    return found[0] if len(found) == 1 else None


def check_unit(root, programs, scratch):
    path = installed(root, "lib/systemd/system/ondarad.service")
    if not path:
        return
    with open(path) as file:
        unit = file.read()
    for key, value in (("Type", "notify"), ("StateDirectory", "ondara"), ("WantedBy", "multi-user.target")):
        check(unit_value(unit, key) == value, f"unit: {key}={unit_value(unit, key)}")
    exec_start = unit_value(unit, "ExecStart")
    if programs:
        # The unit names ondarad where the installation puts it.
        check(exec_start and programs["ondarad"].endswith(exec_start),
              f"unit: ExecStart={exec_start}, ondarad installed as {programs['ondarad']}")
    if not programs:
        return
    if not shutil.which("systemd-analyze"):
        print("systemd-analyze is not installed: the unit's keys are checked, the unit is not verified")
        return
    # Verified as it would start the ondarad of the scratch root.
    copy = os.path.join(scratch, "ondarad.service")
    with open(copy, "w") as file:
        file.write(re.sub(r"^ExecStart=\S+", "ExecStart=" + programs["ondarad"], unit, flags=re.M))
    # Its Documentation= names the installed manual page.
    manuals = os.path.dirname(os.path.dirname(programs["ondarad"])) + "/share/man"
    result = run(["systemd-analyze", "verify", copy], {"MANPATH": manuals})
    check(result.returncode == 0 and not result.stderr,
          f"systemd-analyze verify: status {result.returncode}, {result.stderr.decode(errors='replace')}")


def package_contents(package):
    """The files and links a package holds, as paths below the root."""
    archive = run(["dpkg-deb", "--fsys-tarfile", package]).stdout
    listing = subprocess.run(["tar", "-tv"], input=archive, capture_output=True, timeout=120).stdout
    contents = set()
    for line in listing.decode().splitlines():
        if line[0] in "-lh":  # not folders
            contents.add(line.split(" ./", 1)[1].split(" -> ")[0])
    return contents


def check_packages(scratch):
    version = project_version()
    packaged = {}
    for name, package in packages_built().items():
        expected = PACKAGES.get(name)
        if not expected:
            continue
        fields = run(["dpkg-deb", "-f", package, "Version", "Depends"]).stdout.decode()
        check(f"Version: {version}" in fields, f"{name}: version {fields}")
        depends = re.search(r"^Depends: (.*)$", fields, re.M)
        depends = [entry.split(" ")[0] for entry in depends.group(1).split(", ")] if depends else []
        check(len(depends) == len(set(depends)), f"{name} depends twice on a package: {depends}")
        for dependency in expected["depends"]:
            check(dependency in depends, f"{name}: Depends lacks {dependency}: {depends}")
        if "ondara" in expected["depends"]:
            check(f"ondara (= {version})" in fields, f"{name}: not tied to ondara {version}: {fields}")
        qt = [dependency for dependency in depends if "qt" in dependency]
        check(bool(qt) == (name == "ondara-lite"), f"{name} depends on Qt: {qt}")

        contents = package_contents(package)
        documents = {f"usr/share/doc/{name}/copyright", f"usr/share/doc/{name}/changelog.gz"}
        check(contents == set(expected["files"]) | documents,
              f"{name}: holds {sorted(contents)}, not {sorted(expected['files'])} and its documents")
        for path in contents:
            check(path not in packaged, f"{path} is in {packaged.get(path)} and in {name}")
            packaged[path] = name

        with tempfile.TemporaryDirectory() as control:
            run(["dpkg-deb", "-e", package, control])
            postinst = os.path.join(control, "postinst")
            if name == "ondarad":
                with open(postinst) as file:
                    check("deb-systemd-helper enable 'ondarad.service'" in file.read(), "postinst enables ondarad")
            else:
                check(not os.path.exists(postinst), f"{name} has a postinst")

    # Nothing that the build tree installs is left out of the packages.
    tree = os.path.join(scratch, "tree")
    run(["cmake", "--install", TARGET], {"DESTDIR": tree})
    installed_files = {os.path.relpath(os.path.join(folder, file), tree)
                       for folder, _, files in os.walk(tree) for file in files}
    check(installed_files == set(packaged),
          f"installed but not packaged: {sorted(installed_files - set(packaged))}; "
          f"packaged but not installed: {sorted(set(packaged) - installed_files)}")


with tempfile.TemporaryDirectory() as scratch:
    root = os.path.join(scratch, "root")
    install(root)
    programs = check_programs(root, scratch)
    check_manuals(root, programs)
    check_unit(root, programs, scratch)
    if MODE == "--deb":
        check_packages(scratch)

for failure in failures:
    print("FAIL:", failure)
print(f"installed programs checked, {len(failures)} failures")
sys.exit(1 if failures else 0)
