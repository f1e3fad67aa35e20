#!/usr/bin/python3
"""A real Prometheus (Debian's) scraping a real `ondarad --metrics` over
loopback, with the alert rules of examples/prometheus:

    check_prometheus.py SOURCE_DIR BINARY_DIR

promtool checks the example configuration and rules and runs the rules' unit
tests (ondara.rules.test.yml). Then Prometheus, on a scratch storage folder,
scrapes ondarad on a simulated MacPro5,1 every second: after two scrapes its
HTTP API must answer a known series with its labels and value, and every rule
must evaluate without error; once ondarad is stopped the alert for a computer
that does not answer must become pending.
"""
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

SOURCE, BINARY = sys.argv[1], sys.argv[2]
ONDARAD = os.path.join(BINARY, "daemon", "ondarad")
EXAMPLES = os.path.join(SOURCE, "examples", "prometheus")
RULES = os.path.join(EXAMPLES, "ondara.rules.yml")
# Every wait is bounded: a Prometheus that scrapes every second needs far less.
DEADLINE_SECONDS = 60
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def environment(**more):
    # No bus: nothing of the caller's (or of this machine's avahi and logind) is reached.
    return {"PATH": "/usr/bin:/bin", "LC_ALL": "C", "TZ": "UTC",
            "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=/nonexistent/ondara-test-bus", **more}


def check_with_promtool():
    for arguments in (["check", "config", os.path.join(EXAMPLES, "prometheus.yml")],
                      ["check", "rules", RULES],
                      ["test", "rules", os.path.join(SOURCE, "tests", "prometheus", "ondara.rules.test.yml")]):
        result = subprocess.run(["promtool", *arguments], env=environment(), capture_output=True, timeout=60)
        check(result.returncode == 0, f"promtool {' '.join(arguments)}: status {result.returncode}, "
              f"{result.stdout.decode(errors='replace')}{result.stderr.decode(errors='replace')}")


def wait_for(what, probe):
    """probe()'s first answer that is not None, within the deadline."""
    deadline = time.monotonic() + DEADLINE_SECONDS
    while time.monotonic() < deadline:
        answer = probe()
        if answer is not None:
            return answer
        time.sleep(0.1)
    check(False, f"gave up waiting for {what}")
    return None


def start_ondarad(scratch):
    log_path = os.path.join(scratch, "ondarad.log")
    with open(log_path, "w") as log:
        daemon = subprocess.Popen(
            [ONDARAD, "--port", "0", "--address", "127.0.0.1", "--metrics", "127.0.0.1:0",
             "--state-directory", scratch],
            env=environment(ONDARA_MACHINE=os.path.join(SOURCE, "machines", "MacPro5,1.plist")),
            stdout=subprocess.DEVNULL, stderr=log)

    def announced():
        if daemon.poll() is not None:
            return 0
        with open(log_path) as log:
            found = re.search(r"serving metrics at http://(127\.0\.0\.1:\d+)/metrics\n", log.read())
        return found.group(1) if found else None
    address = wait_for("ondarad to serve its metrics", announced)
    check(address, f"ondarad did not serve: {open(log_path).read()!r}")
    return daemon, address


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def start_prometheus(scratch, target):
    config = os.path.join(scratch, "prometheus.yml")
    with open(config, "w") as file:
        file.write(f"""global:
  scrape_interval: 1s
  scrape_timeout: 1s
  evaluation_interval: 1s
rule_files:
  - {RULES}
scrape_configs:
  - job_name: ondara
    static_configs:
      - targets: ['{target}']
""")
    port = free_port()
    with open(os.path.join(scratch, "prometheus.log"), "w") as log:
        server = subprocess.Popen(["prometheus", f"--config.file={config}",
                                   f"--storage.tsdb.path={os.path.join(scratch, 'data')}",
                                   f"--web.listen-address=127.0.0.1:{port}"],
                                  env=environment(), stdout=log, stderr=subprocess.STDOUT, cwd=scratch)
    return server, f"http://127.0.0.1:{port}"


def api(base, path, **query):
    """The data of an answer of the HTTP API, or None while Prometheus cannot answer."""
    url = f"{base}{path}?{urllib.parse.urlencode(query)}"
    try:
        with urllib.request.urlopen(url, timeout=10) as response:
            answer = json.load(response)
    except OSError:
        return None
    return answer["data"] if answer.get("status") == "success" else None


def vector(base, query):
    data = api(base, "/api/v1/query", query=query)
    return data["result"] if data and data["resultType"] == "vector" else None


def check_scrapes(base):
    def scraped_twice():
        result = vector(base, 'count_over_time(ondara_up{job="ondara"}[1m])')
        return result if result and float(result[0]["value"][1]) >= 2 else None
    if not wait_for("two scrapes", scraped_twice):
        return

    series = vector(base, 'ondara_temperature_celsius{sensor="zorvak.dts.0"}')
    check(series and len(series) == 1, f"the first core's series: {series}")
    if series:
        labels = series[0]["metric"]
        check({key: labels.get(key) for key in ("location", "machine", "job")}
              == {"location": "CPU Core 01", "machine": "C07DC1234EUH", "job": "ondara"},
              f"the first core's labels: {labels}")
        check(series[0]["value"][1] == "48", f"the first core's value: {series[0]['value']}")
    for query, expected in (("ondara_up", "1"), ("ondara_clients_connected", "0"), ('up{job="ondara"}', "1")):
        result = vector(base, query)
        check(result and result[0]["value"][1] == expected, f"{query}: {result}")

    def evaluated():
        data = api(base, "/api/v1/rules")
        rules = [rule for group in (data or {}).get("groups", []) for rule in group["rules"]]
        # Never evaluated: the zero time, "0001-01-01T00:00:00Z".
        return rules if rules and not any(rule["lastEvaluation"].startswith("0001-") for rule in rules) else None
    rules = wait_for("the rules to be evaluated", evaluated) or []
    check(sorted(rule["name"] for rule in rules)
          == ["OndaraComputerDown", "OndaraFanStopped", "OndaraTemperatureAboveLimit"], f"rules {rules}")
    for rule in rules:
        check(rule["health"] == "ok" and rule["state"] == "inactive",
              f"{rule['name']}: health {rule['health']} {rule.get('lastError')!r}, state {rule['state']}")


def check_down_alert(base):
    def pending():
        data = api(base, "/api/v1/alerts")
        alerts = [alert for alert in (data or {}).get("alerts", [])
                  if alert["labels"].get("alertname") == "OndaraComputerDown"]
        return alerts if alerts and alerts[0]["state"] == "pending" else None
    alerts = wait_for("the alert for a computer that does not answer", pending)
    check(alerts and alerts[0]["labels"].get("severity") == "critical", f"alerts {alerts}")


check_with_promtool()
with tempfile.TemporaryDirectory() as scratch:
    daemon, target = start_ondarad(scratch)
    server = None
    try:
        if target:
            server, base = start_prometheus(scratch, target)
            if wait_for("Prometheus to be ready", lambda: api(base, "/api/v1/status/buildinfo")):
                check_scrapes(base)
                daemon.send_signal(signal.SIGTERM)
                check(daemon.wait(timeout=20) == 0, f"ondarad exits {daemon.returncode} on SIGTERM")
                check_down_alert(base)
    finally:
        if daemon.poll() is None:
            daemon.send_signal(signal.SIGTERM)
            daemon.wait(timeout=20)
        if server:
            server.send_signal(signal.SIGTERM)
            check(server.wait(timeout=30) == 0, f"prometheus exits {server.returncode}")
            if failures:
                print(open(os.path.join(scratch, "prometheus.log")).read()[-3000:])

for failure in failures:
    print("FAIL:", failure)
print(f"Prometheus scraping ondarad checked, {len(failures)} failures")
sys.exit(1 if failures else 0)
