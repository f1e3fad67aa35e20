"""Remote computers for OndaraLite's checks and benchmark: ondarad on a
simulated machine, on a loopback address of its own (OndaraLite tells
computers apart by host)."""
import re
import subprocess
import sys
import time
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent.parent


def start_ondarad(build: Path, work: Path, machine: str, address: str, processes: list):
    """An ondarad on a free port of `address`; answers "address:port". The
    process joins `processes`, which the caller ends."""
    err = work / f"ondarad-{machine}.err"
    state = work / f"state-{machine}"
    state.mkdir()
    processes.append(subprocess.Popen(
        [str(build / "daemon" / "ondarad"), "--port", "0", "--address", address,
         "--state-directory", str(state)],
        env={"PATH": "/usr/bin:/bin",
             "ONDARA_MACHINE": str(SOURCE / "machines" / f"{machine}.plist"),
             "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=/nonexistent/ondara-remote-bus"},
        stdout=subprocess.DEVNULL, stderr=open(err, "w")))
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        found = re.search(r"on port (\d+)", err.read_text())
        if found:
            return f"{address}:{found.group(1)}"
        time.sleep(0.1)
    sys.exit(f"ondarad on {machine} did not start: {err.read_text()}")
