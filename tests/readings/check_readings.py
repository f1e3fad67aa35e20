#!/usr/bin/python3
"""Checks `ondara-probe sensors --json` and `--openmetrics` against `ondara -a -l`
with real parsers: Python's json and prometheus_client's OpenMetrics parser.

    check_readings.py SOURCE_DIR BINARY_DIR

For every shipped machine, dump and fake tree, both formats must list exactly
the sensors `ondara -a -l` prints, with its values: JSON in its order,
OpenMetrics in the natural order of the identifiers in each family, labelled
with the machine's serial number; every other sensor (fans, voltages,
currents, power) in the family of its quantity, with its limits and a fan's
target as gauges of their own; the fans, voltages and power of a few of them
with their values. A fake tree with a hostile label must come out valid in
both formats.
"""
import glob
import json
import math
import os
import re
import subprocess
import sys
import tempfile

from prometheus_client.openmetrics.parser import text_string_to_metric_families

SOURCE, BINARY = sys.argv[1], sys.argv[2]
ONDARA = os.path.join(BINARY, "cli", "ondara")
PROBE = os.path.join(BINARY, "probe", "ondara-probe")
failures = []


def run(program, arguments, machine):
    # A clean environment: nothing of the caller's chooses the machine.
    environment = {"PATH": "/usr/bin:/bin", "LC_ALL": "C", "TZ": "UTC", **machine}
    return subprocess.run([program, *arguments], env=environment, capture_output=True, timeout=60)


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def listing_of_ondara(machine, options):
    """(location, value text) of each line of `ondara -a -l`, in its order."""
    result = run(ONDARA, ["-a", "-l", *options], machine)
    if result.returncode == 2:
        return []
    lines = result.stdout.decode("utf-8", "replace").splitlines()
    listing = []
    for line in lines:
        location, value = line.rsplit(": ", 1)
        listing.append((location, value.split(" ")[0]))
    return listing


def natural_key(text):
    """Digit runs by value; against another character a run orders as the digit 0."""
    key = []
    for run_of_digits, character in re.findall(r"(\d+)|(\D)", text):
        digits = run_of_digits.lstrip("0")
        key.append(("0", len(digits), digits) if run_of_digits else (character, -1, ""))
    return key


# The family of each quantity type; limits and targets are "<base>_max_<unit>" beside it.
FAMILIES = {1: ("ondara_temperature", "celsius"), 2: ("ondara_voltage", "volts"),
            3: ("ondara_current", "amperes"), 4: ("ondara_power", "watts"),
            6: ("ondara_fan_speed", "rpm"), 13: ("ondara_frequency", "hertz")}


def metric_samples(text, part=None):
    """sensor: (family, labels, value) of the readings, or of one limit part ("max")."""
    samples = {}
    for family in text_string_to_metric_families(text):
        parts = [p for p in ("_max", "_min", "_target") if p + "_" in family.name or
                 family.name.endswith(p)]
        if parts != ([f"_{part}"] if part else []):
            continue
        for sample in family.samples:
            samples[sample.labels["sensor"]] = (family.name, sample.labels, sample.value)
    return samples


def check_machine(machine_name, machine, options):
    name = " ".join([machine_name, *options])
    expected = listing_of_ondara(machine, options)
    result = run(PROBE, ["sensors", "--json", *options], machine)
    if not check(result.returncode == 0, f"{name}: --json exits {result.returncode}"):
        return
    document = json.loads(result.stdout)
    sensors = document["sensors"]
    check(isinstance(document["machine"]["model"], str) and isinstance(document["machine"]["serial"], str),
          f"{name}: machine model and serial are texts")
    shown = [(s["location"], "-" if s["value"] is None else "%g" % s["value"]) for s in sensors
             if s["quantity_type"] in (1, 13)]
    check(shown == expected, f"{name}: --json lists {shown}, ondara -a -l {expected}")
    for sensor in sensors:
        check((sensor["raw"] is None) == (sensor["value"] is None), f"{name}: {sensor['identifier']} raw and value")
        check(sensor["raw"] != -1, f"{name}: {sensor['identifier']} shows -1 for a missing reading")

    result = run(PROBE, ["sensors", "--openmetrics", *options], machine)
    if not check(result.returncode == 0, f"{name}: --openmetrics exits {result.returncode}"):
        return
    text = result.stdout.decode("utf-8")
    check_expected_samples(machine_name, text)
    samples = metric_samples(text)
    check(sorted(samples) == sorted(s["identifier"] for s in sensors), f"{name}: one sample per sensor")
    limits = {part: metric_samples(text, part) for part in ("max", "min", "target")}
    for family in text_string_to_metric_families(text):
        order = [sample.labels["sensor"] for sample in family.samples]
        check(order == sorted(order, key=natural_key), f"{name}: {family.name} in the order {order}")
    for sensor in sensors:
        family, labels, value = samples.get(sensor["identifier"], (None, {}, None))
        base, unit = FAMILIES.get(sensor["quantity_type"], ("ondara_sensor_value", ""))
        check(family == base + ("_" + unit if unit else ""), f"{name}: {sensor['identifier']} in family {family}")
        for part, known in (("max", sensor["limits"]["maximum"]), ("min", sensor["limits"]["minimum"]),
                            ("target", sensor["target"])):
            limit = limits[part].get(sensor["identifier"])
            if known is None:
                check(limit is None, f"{name}: {sensor['identifier']} has no {part}, but a gauge")
            elif sensor["quantity_type"] != 13:
                check(limit is not None and limit[0] == f"{base}_{part}" + ("_" + unit if unit else "")
                      and limit[2] == known, f"{name}: {sensor['identifier']} {part} {limit} vs {known}")
        check(labels.get("location") == sensor["location"], f"{name}: {sensor['identifier']} location label")
        check(labels.get("machine") == document["machine"]["serial"], f"{name}: {sensor['identifier']} machine label")
        if sensor["value"] is None:
            check(value is not None and math.isnan(value), f"{name}: {sensor['identifier']} missing reading as NaN")
        elif sensor["quantity_type"] != 13:
            check(value == sensor["value"], f"{name}: {sensor['identifier']} value {value} vs {sensor['value']}")


# Fans and electrical sensors that each of these machines must list, by
# OpenMetrics family: (family, sensor, value) with the value rounded to 4 places.
EXPECTED_SAMPLES = {
    "machines/MacPro5,1.plist": [
        ("ondara_fan_speed_rpm", "smc.fan.0", 800), ("ondara_fan_speed_max_rpm", "smc.fan.0", 2800),
        ("ondara_fan_speed_min_rpm", "smc.fan.0", 500), ("ondara_fan_speed_target_rpm", "smc.fan.0", 800),
        ("ondara_fan_speed_rpm", "smc.fan.4", 750), ("ondara_fan_speed_min_rpm", "smc.fan.4", 600),
        ("ondara_voltage_volts", "smc.voltage.R3R", 3.3301), ("ondara_power_watts", "smc.power.STR", 212)],
    "machines/PowerMac7,2.plist": [
        ("ondara_fan_speed_rpm", "hwsensor.fan.AppleFCU.16", 1100),
        ("ondara_fan_speed_max_rpm", "hwsensor.fan.AppleFCU.16", 3600),
        ("ondara_fan_speed_target_rpm", "hwsensor.fan.AppleFCU.16", 1100)],
    "tests/linux/trees/MacBookPro8,2": [
        ("ondara_fan_speed_rpm", "smc.fan.0", 2003), ("ondara_fan_speed_max_rpm", "smc.fan.0", 6200),
        ("ondara_fan_speed_min_rpm", "smc.fan.0", 2000), ("ondara_fan_speed_target_rpm", "smc.fan.0", 2000)],
    "tests/linux/trees/GenericPC": [
        ("ondara_fan_speed_rpm", "hwsensor.fan.amdgpu.1", 1251),
        ("ondara_fan_speed_max_rpm", "hwsensor.fan.amdgpu.1", 3200),
        ("ondara_fan_speed_min_rpm", "hwsensor.fan.amdgpu.1", 0),
        ("ondara_fan_speed_target_rpm", "hwsensor.fan.amdgpu.1", 1250),
        ("ondara_fan_speed_rpm", "hwsensor.fan.nct6775.1", 812),
        ("ondara_fan_speed_min_rpm", "hwsensor.fan.nct6775.1", 300),
        ("ondara_voltage_volts", "hwsensor.voltage.nct6775.3", 3.376),
        ("ondara_voltage_max_volts", "hwsensor.voltage.nct6775.3", 3.632),
        ("ondara_voltage_min_volts", "hwsensor.voltage.nct6775.3", 2.976),
        ("ondara_power_watts", "hwsensor.power.amdgpu.1", 11.094)],
}


def check_expected_samples(name, text):
    expected = EXPECTED_SAMPLES.get(name.rstrip("/"))
    if not expected:
        return
    found = {(family.name, sample.labels["sensor"]): sample.value
             for family in text_string_to_metric_families(text) for sample in family.samples}
    for family, sensor, value in expected:
        got = found.get((family, sensor))
        check(got is not None and round(got, 4) == value, f"{name}: {family} of {sensor} is {got}, not {value}")


def hostile_tree(root):
    """One hwmon chip whose label holds a quote, a backslash, escapes and a
    byte that is not UTF-8."""
    chip = os.path.join(root, "sys/devices/virtual/hwmon/hwmon0")
    os.makedirs(chip)
    os.makedirs(os.path.join(root, "sys/class/hwmon"))
    os.symlink("../../devices/virtual/hwmon/hwmon0", os.path.join(root, "sys/class/hwmon/hwmon0"))
    for name, value in {"name": b"acme\n", "temp1_input": b"42500\n",
                        "temp1_label": b'Say "hi"\\now\x1b[2J\x07 \xff end\n'}.items():
        with open(os.path.join(chip, name), "wb") as file:
            file.write(value)


def check_hostile_label():
    with tempfile.TemporaryDirectory() as root:
        hostile_tree(root)
        machine = {"ONDARA_ROOT": root}
        result = run(PROBE, ["sensors", "--json"], machine)
        location = json.loads(result.stdout)["sensors"][0]["location"]
        check(location == 'Say "hi"\\now\x1b[2J\x07 \ufffd end', f"hostile label in JSON: {location!r}")
        result = run(PROBE, ["sensors", "--openmetrics"], machine)
        text = result.stdout.decode("utf-8")
        check("\x1b" not in text and "\x07" not in text, "no raw control characters in OpenMetrics text")
        labels = metric_samples(text)["hwsensor.acme.1"][1]
        check(labels["location"] == 'Say "hi"\\now\\x1b[2J\\x07 \ufffd end',
              f"hostile label in OpenMetrics: {labels['location']!r}")


machines = {}
for path in sorted(glob.glob(os.path.join(SOURCE, "machines", "*.plist")) +
                   glob.glob(os.path.join(SOURCE, "machines", "dumps", "*"))):
    machines[os.path.relpath(path, SOURCE)] = {"ONDARA_MACHINE": path}
for path in sorted(glob.glob(os.path.join(SOURCE, "tests", "linux", "trees", "*", ""))):
    machines[os.path.relpath(path, SOURCE)] = {"ONDARA_ROOT": path}
for name, machine in machines.items():
    for options in ([], ["-ds"]):
        check_machine(name, machine, options)
check_hostile_label()

for failure in failures:
    print("FAIL:", failure)
print(f"{len(machines)} machines checked, {len(failures)} failures")
sys.exit(1 if failures else 0)
