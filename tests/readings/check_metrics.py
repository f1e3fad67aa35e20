#!/usr/bin/python3
"""Scrapes `ondarad --metrics` over a real loopback connection, with one client
connected to the daemon, and compares the whole answer byte for byte with a
recorded one (the time that reading took masked):

    check_metrics.py SOURCE_DIR BINARY_DIR            compares
    check_metrics.py SOURCE_DIR BINARY_DIR --update   records the answer afresh

The answer must also be read by prometheus_client's OpenMetrics parser, and
its sensor families must be exactly what `ondara-probe sensors --openmetrics`
prints for the same machine; other paths and methods are refused.
"""
import difflib
import http.client
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

from prometheus_client.openmetrics.parser import text_string_to_metric_families

SOURCE, BINARY = sys.argv[1], sys.argv[2]
UPDATE = sys.argv[3:] == ["--update"]
ONDARAD = os.path.join(BINARY, "daemon", "ondarad")
PROBE = os.path.join(BINARY, "probe", "ondara-probe")
MACHINE = "MacPro5,1"
FIXTURE = os.path.join(SOURCE, "tests", "readings", f"ondarad-metrics.{MACHINE}.txt")
# The time a reading took differs from one reading to the next.
MASKED = re.compile(r"^(ondara_scrape_duration_seconds) \S+$", re.M)
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def environment():
    # No bus: nothing of the caller's (or of this machine's avahi and logind) is reached.
    return {"PATH": "/usr/bin:/bin", "LC_ALL": "C", "TZ": "UTC",
            "ONDARA_MACHINE": os.path.join(SOURCE, "machines", f"{MACHINE}.plist"),
            "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=/nonexistent/ondara-test-bus"}


def announced_ports(log_path, daemon):
    """The ports of the acquisition center and of the metrics, once the daemon serves both."""
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and daemon.poll() is None:
        with open(log_path) as log:
            text = log.read()
        metrics = re.search(r"serving metrics at http://127\.0\.0\.1:(\d+)/metrics\n", text)
        center = re.search(r"sensors as \".*\" on port (\d+)\n", text)
        if metrics and center:
            return int(center.group(1)), int(metrics.group(1))
        time.sleep(0.05)
    check(False, f"ondarad did not announce its ports: {open(log_path).read()!r}")
    return None, None


def request(port, method, path):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
    connection.request(method, path)
    response = connection.getresponse()
    body = response.read().decode("utf-8")
    connection.close()
    return response, body


def scrape_with_one_client(port):
    """The answer once the daemon counts the client connected."""
    deadline = time.monotonic() + 20
    while True:
        response, body = request(port, "GET", "/metrics")
        if "\nondara_clients_connected 1\n" in body or time.monotonic() > deadline:
            return response, body
        time.sleep(0.05)


def compare_with_fixture(body):
    masked = MASKED.sub(r"\1 <masked>", body)
    if UPDATE:
        with open(FIXTURE, "w") as file:
            file.write(masked)
        print(f"recorded {os.path.relpath(FIXTURE, SOURCE)}")
        return
    with open(FIXTURE) as file:
        recorded = file.read()
    if recorded != masked:
        diff = "".join(difflib.unified_diff(recorded.splitlines(True), masked.splitlines(True),
                                            "recorded", "answered"))
        check(False, f"/metrics differs from {os.path.relpath(FIXTURE, SOURCE)} "
              f"(record it afresh with --update if the change is meant):\n{diff}")


def check_scrape(port):
    response, body = scrape_with_one_client(port)
    check(response.status == 200, f"GET /metrics: {response.status}")
    check(response.getheader("Content-Type") == "application/openmetrics-text; version=1.0.0; charset=utf-8",
          f"content type {response.getheader('Content-Type')}")
    compare_with_fixture(body)
    families = {family.name: family for family in text_string_to_metric_families(body)}
    check(all(family.type == "gauge" for family in families.values()), f"families {list(families)}")
    check(families.keys() >= {"ondara_temperature_celsius", "ondara_up", "ondara_scrape_duration_seconds",
                              "ondara_clients_connected"}, f"families {list(families)}")
    # The Mac Pro's five fans, each with its speed, range and target.
    fans = {}
    for name in ("ondara_fan_speed_rpm", "ondara_fan_speed_max_rpm", "ondara_fan_speed_min_rpm",
                 "ondara_fan_speed_target_rpm"):
        for sample in families[name].samples if name in families else []:
            fans.setdefault(sample.labels["sensor"], {})[name] = sample.value
    check(len(fans) == 5 and all(len(fan) == 4 and fan["ondara_fan_speed_rpm"] > 0 for fan in fans.values()),
          f"fans of the MacPro5,1: {fans}")

    # The same sensor families, labels and order as the probe's.
    probe = subprocess.run([PROBE, "sensors", "--openmetrics"], env=environment(), capture_output=True,
                           timeout=60)
    sensors = body[:body.find("# TYPE ondara_up gauge\n")] + "# EOF\n"
    check(probe.returncode == 0 and probe.stdout.decode() == sensors,
          f"ondara-probe sensors --openmetrics differs from ondarad's sensor families:\n"
          + "".join(difflib.unified_diff(sensors.splitlines(True), probe.stdout.decode().splitlines(True),
                                         "ondarad", "ondara-probe")))

    response, body = request(port, "HEAD", "/metrics")
    check(response.status == 200 and body == "", f"HEAD /metrics: {response.status}, {body[:40]!r}")
    response, _ = request(port, "GET", "/")
    check(response.status == 404, f"GET /: {response.status}")
    response, _ = request(port, "POST", "/metrics")
    check(response.status == 405 and response.getheader("Allow") == "GET, HEAD", f"POST /metrics: {response.status}")


with tempfile.TemporaryDirectory() as scratch:
    log_path = os.path.join(scratch, "ondarad.log")
    with open(log_path, "w") as log:
        daemon = subprocess.Popen([ONDARAD, "--port", "0", "--address", "127.0.0.1", "--metrics", "127.0.0.1:0",
                                   "--state-directory", scratch],
                                  env=environment(), stdout=subprocess.DEVNULL, stderr=log)
    try:
        center_port, metrics_port = announced_ports(log_path, daemon)
        if metrics_port:
            with socket.create_connection(("127.0.0.1", center_port), timeout=20):
                check_scrape(metrics_port)
    finally:
        daemon.send_signal(signal.SIGTERM)
        check(daemon.wait(timeout=20) == 0, f"ondarad exits {daemon.returncode} on SIGTERM")

for failure in failures:
    print("FAIL:", failure)
print(f"metrics of ondarad checked, {len(failures)} failures")
sys.exit(1 if failures else 0)
