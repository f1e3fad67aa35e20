"""What the harnesses that set a long-running Ondara program beside a peer
share: a fake hwmon tree bind-mounted over /sys in a private mount namespace
(so that both programs read the same files through the product's own paths),
programs run as an ordinary user, their CPU time per thread and their
resident size from /proc, and the statistics of rotated rounds.

The tree has the layout of bench/FakeHwmonTree.h (nct6775 chips of eight
temperature channels each), plus the DMI identity of a Mac, so that the
tray's computer has a serial number."""
import ctypes
import os
import pwd
import statistics
import subprocess
from pathlib import Path

CHANNELS_PER_CHIP = 8
SERIAL_NUMBER = "BENCH0000001"
USER = "nobody"

_CLONE_NEWNS = 0x00020000
_MS_BIND = 4096
_MS_REC = 16384
_MS_PRIVATE = 1 << 18
_libc = ctypes.CDLL(None, use_errno=True)


def _write(path: Path, text: str):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


def make_hwmon_tree(root: Path, channels: int) -> Path:
    """A tree of channels / 8 chips below root/sys; answers root/sys."""
    sys = root / "sys"
    (sys / "class" / "hwmon").mkdir(parents=True)
    for chip in range(channels // CHANNELS_PER_CHIP):
        device = f"nct6775.{0x290 + chip * 0x10}"
        hwmon = f"hwmon{chip}"
        directory = sys / "devices" / "platform" / device / "hwmon" / hwmon
        _write(directory / "name", "nct6775\n")
        for channel in range(1, CHANNELS_PER_CHIP + 1):
            base = directory / f"temp{channel}"
            _write(Path(f"{base}_label"), f"TEMP {chip * CHANNELS_PER_CHIP + channel}\n")
            _write(Path(f"{base}_input"), f"{30000 + chip % 8 * 1000 + channel * 250}\n")
            _write(Path(f"{base}_max"), "80000\n")
            _write(Path(f"{base}_crit"), "100000\n")
        (directory / "device").symlink_to(f"../../../{device}")
        (sys / "class" / "hwmon" / hwmon).symlink_to(
            f"../../devices/platform/{device}/hwmon/{hwmon}")
    identity = sys / "class" / "dmi" / "id"
    for name, text in {"sys_vendor": "Apple Inc.", "product_name": "MacPro5,1",
                       "product_serial": SERIAL_NUMBER, "board_vendor": "Apple Inc."}.items():
        _write(identity / name, text + "\n")
    for path in [root, *root.rglob("*")]:
        if not path.is_symlink():
            path.chmod(0o755 if path.is_dir() else 0o644)
    return sys


def mount_over_sys(sys: Path):
    """Enters a mount namespace of this process's own and bind-mounts `sys`
    over /sys there; every program started afterwards sees the fake tree,
    no other process does."""
    if os.geteuid() != 0:
        raise SystemExit("needs root for the private mount namespace")
    if _libc.unshare(_CLONE_NEWNS) != 0:
        raise SystemExit(f"unshare: {os.strerror(ctypes.get_errno())}")
    if _libc.mount(b"none", b"/", None, _MS_REC | _MS_PRIVATE, None) != 0:
        raise SystemExit(f"making / private: {os.strerror(ctypes.get_errno())}")
    if _libc.mount(str(sys).encode(), b"/sys", None, _MS_BIND | _MS_REC, None) != 0:
        raise SystemExit(f"bind-mounting over /sys: {os.strerror(ctypes.get_errno())}")


def user_folder(path: Path) -> Path:
    """A folder the ordinary user owns."""
    path.mkdir(parents=True, exist_ok=True)
    entry = pwd.getpwnam(USER)
    os.chown(path, entry.pw_uid, entry.pw_gid)
    return path


def as_user():
    """Popen's arguments that start a program as the ordinary user."""
    return {"user": USER, "group": "nogroup", "extra_groups": []}


def start(arguments, env, out, err):
    return subprocess.Popen(arguments, env=env, stdout=open(out, "w"), stderr=open(err, "w"),
                            **as_user())


def stop(process, limit=20):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def thread_cpu(pid):
    """Nanoseconds on a processor per live thread: {tid: (name, ns)}, from
    schedstat (exact, unlike the clock ticks of /proc/PID/stat)."""
    threads = {}
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            name = (task / "comm").read_text().strip()
            threads[int(task.name)] = (name, int((task / "schedstat").read_text().split()[0]))
        except (FileNotFoundError, ProcessLookupError):
            pass  # the thread ended meanwhile
    return threads


def process_ticks(pid):
    """User and system clock ticks of the whole process, ended threads included."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def cpu_by_thread_name(before, after):
    """Seconds per thread name between two thread_cpu readings; a thread
    that started meanwhile counts from zero."""
    used = {}
    for tid, (name, ns) in after.items():
        start = before.get(tid, (name, 0))[1]
        used[name] = used.get(name, 0.0) + (ns - start) * 1e-9
    return used


def memory_kb(pid):
    """VmRSS, VmHWM, RssAnon and RssFile of the process, in kB."""
    values = {}
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        key, _, rest = line.partition(":")
        if key in ("VmRSS", "VmHWM", "RssAnon", "RssFile", "RssShmem"):
            values[key] = int(rest.split()[0])
    return values


def summary(values):
    """median (p10 – p90) of a list."""
    if len(values) == 1:
        return f"{values[0]:.3f}"
    cuts = statistics.quantiles(values, n=10, method="inclusive")
    return f"{statistics.median(values):.3f} ({cuts[0]:.3f} – {cuts[-1]:.3f})"
