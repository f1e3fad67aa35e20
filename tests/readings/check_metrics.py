#!/usr/bin/python3
"""Scrapes `ondarad --metrics` over a real loopback connection and reads the
answer with prometheus_client's OpenMetrics parser.

    check_metrics.py SOURCE_DIR BINARY_DIR

On a simulated MacPro5,1 the answer must hold one sample per sensor, with the
values, locations and serial number `ondara-probe sensors --json` gives, and
a temperature family with one sample per temperature sensor; other paths and
methods are refused.
"""
import http.client
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

from prometheus_client.openmetrics.parser import text_string_to_metric_families

SOURCE, BINARY = sys.argv[1], sys.argv[2]
ONDARAD = os.path.join(BINARY, "daemon", "ondarad")
PROBE = os.path.join(BINARY, "probe", "ondara-probe")
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def environment():
    # No bus: nothing of the caller's (or of this machine's avahi and logind) is reached.
    return {"PATH": "/usr/bin:/bin", "LC_ALL": "C", "TZ": "UTC",
            "ONDARA_MACHINE": os.path.join(SOURCE, "machines", "MacPro5,1.plist"),
            "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=/nonexistent/ondara-test-bus"}


def metrics_port(log_path, daemon):
    """The port of the announced metrics address, once the daemon is serving."""
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and daemon.poll() is None:
        with open(log_path) as log:
            text = log.read()
        found = re.search(r"serving metrics at http://127\.0\.0\.1:(\d+)/metrics\n", text)
        if found and "on port " in text:
            return int(found.group(1))
        time.sleep(0.05)
    check(False, f"ondarad did not announce its metrics server: {open(log_path).read()!r}")
    return None


def request(port, method, path):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
    connection.request(method, path)
    response = connection.getresponse()
    body = response.read().decode("utf-8")
    connection.close()
    return response, body


def check_scrape(port):
    probe = subprocess.run([PROBE, "sensors", "--json"], env=environment(), capture_output=True, timeout=60)
    document = json.loads(probe.stdout)
    sensors = {sensor["identifier"]: sensor for sensor in document["sensors"]}

    response, body = request(port, "GET", "/metrics")
    check(response.status == 200, f"GET /metrics: {response.status}")
    check(response.getheader("Content-Type") == "application/openmetrics-text; version=1.0.0; charset=utf-8",
          f"content type {response.getheader('Content-Type')}")
    samples = {}
    fans = {}
    for family in text_string_to_metric_families(body):
        check(family.type == "gauge", f"{family.name} is a {family.type}")
        for sample in family.samples:
            if family.name.startswith("ondara_fan_speed_"):
                fans.setdefault(sample.labels["sensor"], {})[family.name] = sample.value
            # Limits and targets are gauges of their own beside the readings.
            if any(part in family.name for part in ("_max_", "_min_", "_target_")):
                continue
            samples[sample.labels["sensor"]] = (family.name, sample)
    # The Mac Pro's five fans, each with its speed, range and target.
    speeds = [s for s in sensors.values() if s["quantity_type"] == 6]
    check(len(speeds) == 5, f"fans of the MacPro5,1: {speeds}")
    for fan in speeds:
        check(fans.get(fan["identifier"]) == {
            "ondara_fan_speed_rpm": fan["value"], "ondara_fan_speed_max_rpm": fan["limits"]["maximum"],
            "ondara_fan_speed_min_rpm": fan["limits"]["minimum"],
            "ondara_fan_speed_target_rpm": fan["target"]}, f"{fan['identifier']}: {fans.get(fan['identifier'])}")
    check(sorted(samples) == sorted(sensors), f"samples {sorted(samples)} for sensors {sorted(sensors)}")
    temperatures = [identifier for identifier, sensor in sensors.items() if sensor["quantity_type"] == 1]
    check(len(temperatures) > 10, f"temperature sensors of the MacPro5,1: {temperatures}")
    in_family = [identifier for identifier, (family, _) in samples.items() if family == "ondara_temperature_celsius"]
    check(sorted(in_family) == sorted(temperatures), f"temperature samples {in_family}")
    for identifier, (family, sample) in samples.items():
        sensor = sensors.get(identifier)
        if not sensor:
            continue
        check(sample.labels.get("location") == sensor["location"], f"{identifier}: location {sample.labels}")
        check(sample.labels.get("machine") == document["machine"]["serial"], f"{identifier}: machine {sample.labels}")
        if sensor["quantity_type"] == 1:
            check(sample.value == sensor["value"], f"{identifier}: {sample.value} vs {sensor['value']}")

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
        port = metrics_port(log_path, daemon)
        if port:
            check_scrape(port)
    finally:
        daemon.send_signal(signal.SIGTERM)
        check(daemon.wait(timeout=20) == 0, f"ondarad exits {daemon.returncode} on SIGTERM")

for failure in failures:
    print("FAIL:", failure)
print(f"metrics of ondarad checked, {len(failures)} failures")
sys.exit(1 if failures else 0)
