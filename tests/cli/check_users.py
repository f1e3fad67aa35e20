#!/usr/bin/python3
"""Runs `ondara -a -l` on every fake tree as root and as the user nobody
(setpriv), and checks that both print the same lines: every SMC channel
named where a rule exists, no line for a sensor that is not fitted, no two
sensors sharing a name.

    check_users.py SOURCE_DIR BINARY_DIR

The trees and the program are copied into a scratch folder that nobody can
read, whatever the permissions of the checkout. Without root (setpriv cannot
change users) the check is skipped.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

SOURCE, BINARY = sys.argv[1], sys.argv[2]
NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(command, root):
    environment = {"PATH": "/usr/bin:/bin", "LC_ALL": "C", "ONDARA_ROOT": root, "ONDARA_LOG": "stderr"}
    return subprocess.run(command, env=environment, capture_output=True, timeout=60,
                          stdin=subprocess.DEVNULL)


if os.geteuid() != 0:
    print("not root: users cannot be changed; skipped")
    sys.exit(0)

with tempfile.TemporaryDirectory() as scratch:
    os.chmod(scratch, 0o755)
    for program in ("ondara", "ondara-plist"):
        if os.path.exists(os.path.join(BINARY, "cli", program)):
            shutil.copy(os.path.join(BINARY, "cli", program), scratch)
    trees = sorted(glob.glob(os.path.join(SOURCE, "tests", "linux", "trees", "*", "")))
    for tree in trees:
        name = os.path.basename(os.path.dirname(tree))
        root = os.path.join(scratch, name)
        shutil.copytree(tree, root, symlinks=True)
        subprocess.run(["chmod", "-R", "a+rX", root], check=True)
        ondara = [os.path.join(scratch, "ondara"), "-a", "-l"]
        as_root = run(ondara, root)
        as_nobody = run(NOBODY + ondara, root)
        check(as_root.returncode == 0 and as_nobody.returncode == 0,
              f"{name}: exits {as_root.returncode} as root, {as_nobody.returncode} as nobody: "
              f"{as_nobody.stderr.decode()[:200]}")
        check(as_root.stdout == as_nobody.stdout,
              f"{name}: as root\n{as_root.stdout.decode()}as nobody\n{as_nobody.stdout.decode()}")
        lines = as_nobody.stdout.decode().splitlines()
        names = [line.rsplit(": ", 1)[0] for line in lines]
        check(len(set(names)) == len(names), f"{name}: a name shown twice in {names}")
        for line in lines:
            check(not re.match(r"SMC T\S{3}: ", line), f"{name}: a bare key: {line}")
            check(not line.endswith(": -"), f"{name}: no reading: {line}")
        print(f"{name}: {len(lines)} lines, the same as root and as nobody")

for failure in failures:
    print("FAIL:", failure)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
