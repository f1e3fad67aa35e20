#!/usr/bin/python3
"""ondarad's resident size against node_exporter's, both serving the same
fake hwmon tree (512 temperature channels by default) bind-mounted over
/sys in a private mount namespace, run as an ordinary user, one after the
other in rounds whose order rotates.

ondarad serves four monitoring clients (`ondara-probe watch` polling every
2 seconds, as the tray's capture threads poll a remote computer) and its
/metrics; node_exporter serves /metrics, once with its hwmon collector
alone (the same readings) and once with its default collectors. Each is
scraped every 5 seconds. A run lasts long enough for ondarad's first
liveness ping of its clients (60 seconds); its figure is VmRSS at the end,
beside the peak (VmHWM) and the anonymous part. From the second round on,
ondarad starts from the history file the run before left on SIGTERM, as a
restarted daemon does. Needs root (the mount
namespace) and prometheus-node-exporter (installed where missing).

    bench/ondarad_rss.py BUILD_DIR [--seconds 75] [--rounds 3] [--channels 512] [--clients 4]
"""
import argparse
import re
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(SOURCE / "bench"))
import fake_sys  # noqa: E402

SCRAPE_SECONDS = 5
PING_SECONDS = 60  # ondarad's liveness ping of its clients
ENVIRONMENT = {"PATH": "/usr/bin:/bin",
               "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=/nonexistent/ondara-bench-bus"}


def announced(err: Path, pattern, limit=20):
    """The first group of `pattern` once the program's standard error holds it."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        found = re.search(pattern, err.read_text())
        if found:
            return found.group(1)
        time.sleep(0.1)
    sys.exit(f"{err.name}: no {pattern!r} within {limit} s: {err.read_text()}")


def scrape(url):
    with urllib.request.urlopen(url, timeout=10) as answer:
        return answer.read().decode()


def run(program, build, work, seconds, clients):
    """The program's memory figures at the end of a run of `seconds`."""
    state = fake_sys.user_folder(work / f"state-{program}")
    err = work / f"{program}.err"
    helpers = []
    if program == "ondarad":
        process = fake_sys.start(
            [str(build / "daemon" / "ondarad"), "--port", "0", "--address", "127.0.0.1",
             "--state-directory", str(state), "--metrics", "127.0.0.1:0"],
            ENVIRONMENT, work / f"{program}.out", err)
        port = announced(err, r"on port (\d+)")
        url = announced(err, r"serving metrics at (http://\S+/metrics)")
        for client in range(clients):
            helpers.append(fake_sys.start(
                [str(build / "probe" / "ondara-probe"), "watch", "--interval", "2",
                 f"127.0.0.1:{port}"], ENVIRONMENT, "/dev/null", work / f"watch-{client}.err"))
    else:
        collectors = (["--collector.disable-defaults", "--collector.hwmon"]
                      if program == "node_exporter hwmon" else [])
        process = fake_sys.start(
            ["prometheus-node-exporter", "--web.listen-address=127.0.0.1:0", *collectors],
            ENVIRONMENT, work / f"{program}.out", err)
        address = announced(err, r'address=(127\.0\.0\.1:\d+)')
        url = f"http://{address}/metrics"
    try:
        channels = 0
        start = time.monotonic()
        before_ping = None
        while time.monotonic() - start < seconds:
            if time.monotonic() - start < PING_SECONDS - SCRAPE_SECONDS:
                before_ping = fake_sys.memory_kb(process.pid)["VmRSS"]
            text = scrape(url)
            channels = max(channels, len(re.findall(
                r"^(?:ondara_temperature_celsius|node_hwmon_temp_celsius)\{", text, re.M)))
            for helper in helpers:
                if helper.poll() is not None:
                    sys.exit(f"a client of ondarad ended: {Path(helper.args[-1]).name}")
            time.sleep(min(SCRAPE_SECONDS, max(0.0, seconds - (time.monotonic() - start))))
        if process.poll() is not None:
            sys.exit(f"{program} ended: {err.read_text()}")
        memory = fake_sys.memory_kb(process.pid)
        memory["before ping"] = before_ping
        return memory, channels
    finally:
        for helper in helpers:
            fake_sys.stop(helper)
        fake_sys.stop(process)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", type=Path)
    parser.add_argument("--seconds", type=float, default=75)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--channels", type=int, default=512)
    parser.add_argument("--clients", type=int, default=4)
    options = parser.parse_args()
    build = options.build.resolve()
    subprocess.run([str(SOURCE / "scripts" / "install-packages.sh"), "prometheus-node-exporter"],
                   check=True)

    work = Path(tempfile.mkdtemp(prefix="ondara-rss-bench-"))
    work.chmod(0o755)
    programs = ["ondarad", "node_exporter hwmon", "node_exporter"]
    figures = {program: [] for program in programs}
    ratios = []
    try:
        fake_sys.mount_over_sys(fake_sys.make_hwmon_tree(work / "tree", options.channels))
        for round_number in range(options.rounds):
            shift = round_number % len(programs)
            rss = {}
            for program in programs[shift:] + programs[:shift]:
                memory, channels = run(program, build, work, options.seconds, options.clients)
                figures[program].append(memory)
                rss[program] = memory["VmRSS"]
                print(f"round {round_number + 1} {program:20}: VmRSS {memory['VmRSS']} kB "
                      f"({memory['before ping']} kB before the first minute's end), "
                      f"VmHWM {memory['VmHWM']} kB, RssAnon {memory['RssAnon']} kB, "
                      f"RssFile {memory['RssFile']} kB; {channels} temperatures scraped",
                      flush=True)
            ratios.append(rss["ondarad"] / rss["node_exporter hwmon"])
    finally:
        subprocess.run(["rm", "-rf", str(work)])

    print(f"\n{options.channels} channels, {options.clients} clients of ondarad, a scrape every "
          f"{SCRAPE_SECONDS} s, {options.seconds:.0f} s per run, {options.rounds} rounds; "
          "MB, median (p10 – p90):")
    for program, memories in figures.items():
        print(f"  {program:20}: VmRSS " +
              fake_sys.summary([memory["VmRSS"] / 1024 for memory in memories]) +
              ", VmHWM " + fake_sys.summary([memory["VmHWM"] / 1024 for memory in memories]) +
              ", RssAnon " + fake_sys.summary([memory["RssAnon"] / 1024 for memory in memories]))
    print(f"  ondarad / node_exporter hwmon (VmRSS), within each round: "
          f"{fake_sys.summary(ratios)}")
    print(f"  ondarad / node_exporter (VmRSS), medians: "
          f"{statistics.median(m['VmRSS'] for m in figures['ondarad']) / statistics.median(m['VmRSS'] for m in figures['node_exporter']):.3f}")


if __name__ == "__main__":
    main()
