#!/usr/bin/env python3
"""Writes the fake system trees that the Linux backend tests read.

Each tree mirrors the parts of /sys, /proc, /etc and /dev that the backend
reads on a real machine, with links where the kernel has them (class
directories pointing into /sys/devices). Run it again after changing a tree:
    tests/linux/trees/generate.py
"""
import os
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


class Tree:
    def __init__(self, name):
        self.root = os.path.join(HERE, name)
        shutil.rmtree(self.root, ignore_errors=True)
        os.makedirs(self.root)

    def path(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def write(self, path, text):
        full = self.path(path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        mode = "wb" if isinstance(text, bytes) else "w"
        with open(full, mode) as f:
            f.write(text)

    def files(self, directory, values):
        for name, value in values.items():
            self.write(f"{directory}/{name}", f"{value}\n")

    def link(self, path, target):
        full = self.path(path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        os.symlink(target, full)

    def hwmon(self, index, device, name, channels, under_device=False):
        """One hwmon chip: `device` is its parent device below /sys/devices;
        channels map a channel number to its attributes. With `under_device`
        the attributes sit in the parent device's directory (older drivers)."""
        hwmon_dir = f"/sys/devices/{device}/hwmon/hwmon{index}"
        attributes_dir = f"/sys/devices/{device}" if under_device else hwmon_dir
        self.write(f"{attributes_dir}/name", f"{name}\n")
        for number, attributes in channels.items():
            for key, value in attributes.items():
                self.write(f"{attributes_dir}/temp{number}_{key}", f"{value}\n")
        self.link(f"{hwmon_dir}/device", "../../../" + device.split("/")[-1])
        if under_device:
            # The class entry of such drivers has no attributes of its own.
            os.makedirs(self.path(hwmon_dir), exist_ok=True)
        depth = "../../devices/"
        self.link(f"/sys/class/hwmon/hwmon{index}", f"{depth}{device}/hwmon/hwmon{index}")

    def thermal_zone(self, index, zone_type, millidegrees):
        directory = f"/sys/devices/virtual/thermal/thermal_zone{index}"
        self.files(directory, {"type": zone_type, "temp": millidegrees, "mode": "enabled"})
        self.link(f"/sys/class/thermal/thermal_zone{index}", f"../../devices/virtual/thermal/thermal_zone{index}")

    def dmi(self, values):
        directory = "/sys/devices/virtual/dmi/id"
        self.files(directory, values)
        self.link("/sys/class/dmi/id", "../../devices/virtual/dmi/id")

    def net(self, name, address, device=None):
        directory = f"/sys/devices/{device}/net/{name}" if device else f"/sys/devices/virtual/net/{name}"
        self.files(directory, {"address": address, "type": 772 if name == "lo" else 1, "operstate": "up"})
        if device:
            self.link(f"{directory}/device", "../../../" + device.split("/")[-1])
        self.link(f"/sys/class/net/{name}", "../../devices/" + (f"{device}/net/{name}" if device else f"virtual/net/{name}"))

    def cpus(self, packages, cores, threads_per_core, model_name, family, model, stepping, flags, mhz,
             caches, address_bits, microcode="0x2f"):
        """Logical processors in the kernel's order: first thread of every
        core of every package, then the sibling threads."""
        logical = []
        for thread in range(threads_per_core):
            for package in packages:
                for core in cores:
                    logical.append((package, core, thread))
        cpuinfo = []
        for number, (package, core, _thread) in enumerate(logical):
            base = f"/sys/devices/system/cpu/cpu{number}"
            self.files(f"{base}/topology", {"physical_package_id": package, "core_id": core})
            # Only the first processor's frequency and caches are read.
            if number == 0:
                self.files(f"{base}/cpufreq", {"scaling_cur_freq": int(mhz * 1000),
                                                "cpuinfo_min_freq": 800000, "cpuinfo_max_freq": int(mhz * 1000)})
                for index, (level, kind, size) in enumerate(caches):
                    self.files(f"{base}/cache/index{index}", {"level": level, "type": kind, "size": size})
            cpuinfo.append("\n".join([
                f"processor\t: {number}", "vendor_id\t: " + ("AuthenticAMD" if "AMD" in model_name else "GenuineIntel"),
                f"cpu family\t: {family}", f"model\t\t: {model}", f"model name\t: {model_name}",
                f"stepping\t: {stepping}", f"microcode\t: {microcode}", f"cpu MHz\t\t: {mhz:.3f}",
                f"physical id\t: {package}", f"siblings\t: {len(cores) * threads_per_core}",
                f"core id\t\t: {core}", f"cpu cores\t: {len(cores)}", f"apicid\t\t: {number}",
                f"flags\t\t: {flags}",
                f"address sizes\t: {address_bits[0]} bits physical, {address_bits[1]} bits virtual", ""]))
        self.write("/proc/cpuinfo", "\n".join(cpuinfo) + "\n")
        count = len(logical)
        for name in ("present", "online", "possible"):
            self.write(f"/sys/devices/system/cpu/{name}", f"0-{count - 1}\n")
        return count

    def system(self, hostname, osrelease, pretty, name, version_id, memory_kb):
        self.files("/proc/sys/kernel", {"hostname": hostname, "osrelease": osrelease,
                                         "version": "#1 SMP PREEMPT_DYNAMIC Debian 6.1.115-1 (2024-11-01)",
                                         "arch": "x86_64"})
        self.write("/proc/meminfo", f"MemTotal:       {memory_kb} kB\nMemFree:         1234567 kB\n")
        self.write("/etc/os-release", f'PRETTY_NAME="{pretty}"\nNAME="{name}"\nVERSION_ID="{version_id}"\n'
                                      f'ID={name.split()[0].lower()}\n')
        self.write("/etc/machine-id", "5c1b7a2e9d4f4e0a8b3c6d7e8f901234\n")

    def block(self, name, device_dir, rotational, removable=0, power=("on", None), partitions=1):
        """The block device `name` below `device_dir` (its device), with its
        queue, runtime power management and partitions, linked from
        /sys/class/block."""
        block = f"{device_dir}/block/{name}"
        self.files(block, {"removable": removable, "size": 976773168})
        self.files(f"{block}/queue", {"rotational": rotational})
        self.link(f"{block}/device", "../../../" + device_dir.split("/")[-1])
        control, delay = power
        self.files(f"{device_dir}/power", {"control": control})
        if delay is not None:
            self.files(f"{device_dir}/power", {"autosuspend_delay_ms": delay})
        self.link(f"/sys/class/block/{name}", "../.." + block[len("/sys"):])
        for number in range(1, partitions + 1):
            self.files(f"{block}/{name}{number}", {"partition": number})
            self.link(f"/sys/class/block/{name}{number}", "../.." + f"{block}/{name}{number}"[len("/sys"):])

    def ata_disk(self, name, port, model, serial, firmware, rotational, power=("on", None)):
        """A SATA disk as libata presents it: a SCSI disk of vendor "ATA" on
        port `port`, with the identify words the kernel keeps."""
        controller = "/sys/devices/pci0000:00/0000:00:1f.2"
        host = port - 1
        scsi = f"{controller}/ata{port}/host{host}/target{host}:0:0/{host}:0:0:0"
        self.files(scsi, {"vendor": "ATA     ", "model": model[:16].ljust(16), "rev": firmware[:4]})
        self.block(name, scsi, rotational, power=power)
        words = [0] * 256
        for first, count, text in ((10, 10, serial), (23, 4, firmware), (27, 20, model)):
            padded = text.ljust(2 * count)
            for index in range(count):
                words[first + index] = ord(padded[2 * index]) << 8 | ord(padded[2 * index + 1])
        words[82] = 0x746B  # S.M.A.R.T. feature set supported (bit 0)
        lines = [" ".join(f"{word:04x}" for word in words[row:row + 8]) for row in range(0, 256, 8)]
        link = f"{controller}/ata{port}/link{port}"
        self.write(f"{link}/dev{port}.0/ata_device/dev{port}.0/id", "\n".join(lines) + "\n")
        self.link(f"/sys/class/ata_device/dev{port}.0", f"../../devices/pci0000:00/0000:00:1f.2/ata{port}/link{port}/dev{port}.0/ata_device/dev{port}.0")
        self.files(f"{link}/ata_link/link{port}", {"sata_spd": "6.0 Gbps"})
        self.link(f"/sys/class/ata_link/link{port}", f"../../devices/pci0000:00/0000:00:1f.2/ata{port}/link{port}/ata_link/link{port}")

    def nvme_disk(self, controller_device, model, serial, firmware):
        """An NVMe namespace nvme0n1 of the controller nvme0 below `controller_device`."""
        controller = f"/sys/devices/{controller_device}/nvme/nvme0"
        self.files(controller, {"model": model.ljust(40), "serial": serial.ljust(20), "firmware_rev": firmware,
                                "transport": "pcie"})
        namespace = f"{controller}/nvme0n1"
        self.files(namespace, {"removable": 0, "size": 1953525168})
        self.files(f"{namespace}/queue", {"rotational": 0})
        self.link(f"{namespace}/device", "../../nvme0")
        self.link("/sys/class/block/nvme0n1", "../../devices/" + controller_device + "/nvme/nvme0/nvme0n1")
        self.files(f"{namespace}/nvme0n1p1", {"partition": 1})
        self.link("/sys/class/block/nvme0n1p1", "../../devices/" + controller_device + "/nvme/nvme0/nvme0n1/nvme0n1p1")

    def usb_disk(self, name, vendor, model, revision, rotational, power):
        """A USB mass-storage disk: a SCSI disk below a USB port."""
        scsi = "/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0"
        self.files(scsi, {"vendor": vendor.ljust(8), "model": model.ljust(16), "rev": revision})
        self.block(name, scsi, rotational, power=power)
    def processes(self, table):
        """/proc/<pid>/stat and status of each (pid, name, real user, effective user)."""
        for pid, name, real, effective in table:
            self.write(f"/proc/{pid}/stat", f"{pid} ({name}) S 1 {pid} {pid} 0 -1 4194560 120 0 0 0 3 1 0 0 "
                                            f"20 0 1 0 {pid * 10} 10240000 300 18446744073709551615\n")
            self.write(f"/proc/{pid}/status", f"Name:\t{name}\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t{pid}\n"
                                              f"Ngid:\t0\nPid:\t{pid}\nPPid:\t1\nTracerPid:\t0\n"
                                              f"Uid:\t{real}\t{effective}\t{effective}\t{effective}\n"
                                              f"Gid:\t{real}\t{real}\t{real}\t{real}\n")
        self.link("/proc/self", str(table[-1][0]))

    def msr(self, cpu, registers):
        """A stand-in for /dev/cpu/N/msr: 8 bytes per register at its number."""
        size = max(registers) + 8
        data = bytearray(size)
        for number, value in registers.items():
            data[number:number + 8] = struct.pack("<Q", value)
        self.write(f"/dev/cpu/{cpu}/msr", bytes(data))


# What the kernel shows of the quad-core Sandy Bridge processors of 2011 Macs.
SANDY_BRIDGE_FLAGS = (
    "fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat pse36 clflush dts acpi mmx fxsr "
    "sse sse2 ss ht tm pbe syscall nx rdtscp lm constant_tsc arch_perfmon pebs bts rep_good nopl "
    "xtopology nonstop_tsc cpuid aperfmperf pni pclmulqdq dtes64 monitor ds_cpl vmx smx est tm2 ssse3 "
    "cx16 xtpr pdcm pcid sse4_1 sse4_2 x2apic popcnt tsc_deadline_timer aes xsave avx lahf_lm epb pti "
    "ssbd ibrs ibpb stibp tpr_shadow flexpriority ept vpid xsaveopt dtherm ida arat pln pts")
SANDY_BRIDGE_CACHES = [(1, "Data", "32K"), (1, "Instruction", "32K"), (2, "Unified", "256K"), (3, "Unified", "6144K")]


def macbookpro8_2():
    tree = Tree("MacBookPro8,2")
    tree.dmi({"sys_vendor": "Apple Inc.", "product_name": "MacBookPro8,2", "product_version": "1.0",
              "product_serial": "C02GK1Y2DV7L", "product_uuid": "8B9E2F4A-3C1D-5E6F-A7B8-C9D0E1F2A3B4",
              "board_vendor": "Apple Inc.", "board_name": "Mac-94245A3940C91C80",
              "bios_vendor": "Apple Inc.", "bios_version": "MBP81.88Z.0047.B27.1201241646",
              "bios_date": "01/24/12", "chassis_vendor": "Apple Inc."})
    tree.system("mbp-linux", "6.1.0-27-amd64", "Debian GNU/Linux 12 (bookworm)", "Debian GNU/Linux", "12", 8056492)
    tree.cpus([0], [0, 1, 2, 3], 2, "Intel(R) Core(TM) i7-2720QM CPU @ 2.20GHz", 6, 42, 7,
              SANDY_BRIDGE_FLAGS, 2200.0, SANDY_BRIDGE_CACHES, (36, 48))
    # The SMC's temperature channels as applesmc publishes them; older kernels
    # keep every attribute in the platform device's directory.
    smc = [("TB0T", 38250), ("TB1T", 36500), ("TB2T", -127000), ("TC0C", 52000), ("TC0D", 55250),
           ("TC0E", 56000), ("TC0F", 54500), ("TC0P", 47500), ("TC1C", 53000), ("TC2C", 51000),
           ("TC3C", 52000), ("TC4C", 50000), ("TG0D", 49500), ("TG0P", 46250), ("TH0O", 41000),
           ("TH0P", 40750), ("TI0P", 44250), ("TM0P", 45000), ("TM0S", 48000), ("TP0P", 50750),
           ("TPCD", 58000), ("Ta0P", 37500), ("Th1H", 43250), ("Ts0P", 30500), ("Ts0S", 34250)]
    device = "/sys/devices/platform/applesmc.768"
    tree.write(f"{device}/name", "applesmc\n")
    tree.write(f"{device}/key_count", "578\n")
    for number, (key, value) in enumerate(smc, start=1):
        tree.files(device, {f"temp{number}_label": key, f"temp{number}_input": value})
    tree.files(device, {"fan1_label": "Master", "fan1_input": 2003, "fan1_min": 2000, "fan1_max": 6200,
                        "fan1_safe": 0, "fan1_output": 2000, "fan1_manual": 0, "light": "(5,0)"})
    tree.link(f"{device}/hwmon/hwmon1/device", "../../../applesmc.768")
    tree.link("/sys/class/hwmon/hwmon1", "../../devices/platform/applesmc.768/hwmon/hwmon1")
    tree.hwmon(0, "platform/coretemp.0", "coretemp", {
        1: {"label": "Package id 0", "input": 57000, "max": 86000, "crit": 100000, "crit_alarm": 0},
        2: {"label": "Core 0", "input": 55000, "max": 86000, "crit": 100000, "crit_alarm": 0},
        3: {"label": "Core 1", "input": 56000, "max": 86000, "crit": 100000, "crit_alarm": 0},
        4: {"label": "Core 2", "input": 53000, "max": 86000, "crit": 100000, "crit_alarm": 0},
        5: {"label": "Core 3", "input": 54000, "max": 86000, "crit": 100000, "crit_alarm": 0}})
    tree.thermal_zone(0, "x86_pkg_temp", 57000)
    tree.net("lo", "00:00:00:00:00:00")
    tree.net("enp2s0f0", "c8:2a:14:1a:2b:3c", "pci0000:00/0000:00:1c.1/0000:02:00.0")
    tree.ata_disk("sda", 1, "TOSHIBA MK5065GSXF", "X1Q3AB12C", "GN003J", rotational=1)
    # systemd's "(sd-pam)" and a name made to look like the fields after it;
    # the kernel gives a workqueue thread more than 16 characters.
    tree.processes([(1, "systemd", 0, 0), (512, "(sd-pam)", 1000, 1000), (731, "Xorg", 0, 0),
                    (1402, "x) S 1 (y", 1000, 1000), (2210, "sudo", 1000, 0),
                    (87, "kworker/0:1H-kblockd", 0, 0)])


def applesmc(tree, keys, fans):
    """The applesmc driver's channels as an ordinary user reads them: the
    temperature keys as tempN_label/tempN_input (millidegrees at the driver's
    quarter-degree steps), the fans as fanN_* (labels from F<n>ID). No key
    files: selecting keys needs root."""
    device = "/sys/devices/platform/applesmc.768"
    tree.write(f"{device}/name", "applesmc\n")
    for number, (key, celsius) in enumerate(keys, start=1):
        tree.files(device, {f"temp{number}_label": key, f"temp{number}_input": int(celsius * 4) * 250})
    for number, (label, speed, low, high, target) in enumerate(fans, start=1):
        tree.files(device, {f"fan{number}_label": label, f"fan{number}_input": speed, f"fan{number}_min": low,
                            f"fan{number}_max": high, f"fan{number}_safe": 0, f"fan{number}_output": target,
                            f"fan{number}_manual": 0})
    tree.link(f"{device}/hwmon/hwmon1/device", "../../../applesmc.768")
    tree.link("/sys/class/hwmon/hwmon1", "../../devices/platform/applesmc.768/hwmon/hwmon1")


def macbookpro11_3():
    """A 15-inch MacBook Pro of late 2013 (Haswell, two fans): the keys its
    SMC publishes to every user, as public sensors outputs of the model list
    them; the readings are of a machine at rest."""
    tree = Tree("MacBookPro11,3")
    tree.dmi({"sys_vendor": "Apple Inc.", "product_name": "MacBookPro11,3", "product_version": "1.0",
              "board_vendor": "Apple Inc.", "board_name": "Mac-2BD1B31983FE1663",
              "bios_vendor": "Apple Inc.", "chassis_vendor": "Apple Inc."})
    tree.system("mbp15-linux", "6.1.0-27-amd64", "Debian GNU/Linux 12 (bookworm)", "Debian GNU/Linux", "12",
                16303044)
    tree.cpus([0], [0, 1, 2, 3], 2, "Intel(R) Core(TM) i7-4850HQ CPU @ 2.30GHz", 6, 70, 1,
              SANDY_BRIDGE_FLAGS, 2300.0, SANDY_BRIDGE_CACHES, (39, 48))
    applesmc(tree, [("TB0T", 30.25), ("TB1T", 30.25), ("TB2T", 29.5), ("TC0E", 45.5), ("TC0F", 46.75),
                    ("TC0P", 41.5), ("TC1C", 44.0), ("TC2C", 45.0), ("TC3C", 43.0), ("TC4C", 44.0),
                    ("TCGC", 42.0), ("TCSA", 43.0), ("TCXC", 45.25), ("TG0D", 39.0), ("TG0P", 38.5),
                    ("TG1D", 39.0), ("TG1F", 39.25), ("TG1d", 38.75), ("TH0A", 35.0), ("TH0B", 34.5),
                    ("TH0V", 35.25), ("TH0a", 35.0), ("TH0b", 34.5), ("TH0x", 35.0), ("TM0P", 38.5),
                    ("TM0S", 40.0), ("TPCD", 48.0), ("TW0P", 36.0), ("Ta0P", 31.5), ("TaSP", 32.0),
                    ("Th1H", 37.25), ("Ts0P", 28.5), ("Ts0S", 31.75), ("Ts1S", 30.0)],
             [("Left side", 2159, 2160, 6156, 2160), ("Right side", 1998, 2000, 5700, 2000)])
    tree.hwmon(0, "platform/coretemp.0", "coretemp", {
        1: {"label": "Package id 0", "input": 47000, "max": 84000, "crit": 100000, "crit_alarm": 0},
        2: {"label": "Core 0", "input": 45000, "max": 84000, "crit": 100000, "crit_alarm": 0},
        3: {"label": "Core 1", "input": 46000, "max": 84000, "crit": 100000, "crit_alarm": 0},
        4: {"label": "Core 2", "input": 44000, "max": 84000, "crit": 100000, "crit_alarm": 0},
        5: {"label": "Core 3", "input": 45000, "max": 84000, "crit": 100000, "crit_alarm": 0}})
    tree.net("lo", "00:00:00:00:00:00")
    tree.processes([(1, "systemd", 0, 0)])


def macpro5_1():
    """A Mac Pro of 2010 with two processors: its SMC's temperature keys and
    five fans as the applesmc driver publishes them to every user, after
    public sensors outputs of the model. TeGP and TeRP read 0 and 1 degrees,
    TH3P and TH4P are bays without a drive."""
    tree = Tree("MacPro5,1")
    tree.dmi({"sys_vendor": "Apple Inc.", "product_name": "MacPro5,1", "product_version": "0.0",
              "board_vendor": "Apple Inc.", "board_name": "Mac-F221BEC8",
              "bios_vendor": "Apple Inc.", "chassis_vendor": "Apple Inc."})
    tree.system("macpro-linux", "6.1.0-27-amd64", "Debian GNU/Linux 12 (bookworm)", "Debian GNU/Linux", "12",
                24677132)
    tree.cpus([0, 1], [0, 1, 2, 8, 9, 10], 2, "Intel(R) Xeon(R) CPU           X5650  @ 2.67GHz", 6, 44, 2,
              SANDY_BRIDGE_FLAGS, 2660.0, SANDY_BRIDGE_CACHES, (40, 48))
    memory = [(f"TM{slot}P", 50.0 - slot / 2) for slot in range(1, 9)]
    modules = [(f"TM{riser}{slot}", 55.0 + slot / 4) for riser in "AB" for slot in range(1, 5)]
    applesmc(tree, [("TA0P", 22.0), ("TA0S", 30.25), ("TA1S", 29.5), ("TA2S", 31.0), ("TA3S", 30.5),
                    ("TCAC", 47.75), ("TCAD", 49.5), ("TCAG", 45.0), ("TCAH", 41.25), ("TCAS", 46.5),
                    ("TCBC", 46.25), ("TCBD", 48.0), ("TCBG", 44.0), ("TCBH", 40.5), ("TCBS", 45.5),
                    ("TH1F", 33.0), ("TH1P", 34.5), ("TH1V", 33.75), ("TH2F", 35.0), ("TH2P", 36.0),
                    ("TH2V", 35.5), ("TH3F", 0.0), ("TH3P", 0.0), ("TH3V", 0.0), ("TH4F", -127.0),
                    ("TH4P", -127.0), ("TH4V", -127.0), *memory, *modules, ("TMHS", 44.25), ("TMPV", 43.5),
                    ("TN0D", 61.5), ("TN0H", 52.25), ("TO0P", 31.0), ("TS0C", 38.25), ("TeGP", 0.0),
                    ("TeRP", 1.0), ("Te1P", 34.0), ("Tp0C", 40.0), ("Tp1C", 43.5)],
             [("INTAKE", 800, 500, 2800, 800), ("BOOSTA", 1150, 500, 2800, 1150),
              ("BOOSTB", 1100, 500, 2800, 1100), ("EXHAUST", 800, 500, 2800, 800), ("PS", 750, 600, 2800, 750)])
    tree.net("lo", "00:00:00:00:00:00")
    tree.processes([(1, "systemd", 0, 0)])


def imac12_1():
    """A Sandy Bridge iMac under load: the package and one core at the
    processor's temperature target."""
    tree = Tree("iMac12,1")
    tree.dmi({"sys_vendor": "Apple Inc.", "product_name": "iMac12,1", "product_version": "1.0",
              "board_vendor": "Apple Inc.", "board_name": "Mac-942B5BF58194151B",
              "bios_vendor": "Apple Inc.", "chassis_vendor": "Apple Inc."})
    tree.system("imac-linux", "6.1.0-27-amd64", "Debian GNU/Linux 12 (bookworm)", "Debian GNU/Linux", "12", 4043296)
    tree.cpus([0], [0, 1, 2, 3], 1, "Intel(R) Core(TM) i5-2400S CPU @ 2.50GHz", 6, 42, 7,
              SANDY_BRIDGE_FLAGS, 2500.0, SANDY_BRIDGE_CACHES, (36, 48))
    tree.hwmon(0, "platform/coretemp.0", "coretemp", {
        1: {"label": "Package id 0", "input": 98000, "max": 80000, "crit": 98000, "crit_alarm": 0},
        2: {"label": "Core 0", "input": 91000, "max": 80000, "crit": 98000, "crit_alarm": 0},
        3: {"label": "Core 1", "input": 95000, "max": 80000, "crit": 98000, "crit_alarm": 0},
        4: {"label": "Core 2", "input": 93000, "max": 80000, "crit": 98000, "crit_alarm": 0},
        5: {"label": "Core 3", "input": 98000, "max": 80000, "crit": 98000, "crit_alarm": 0}})
    tree.thermal_zone(0, "x86_pkg_temp", 98000)
    tree.net("lo", "00:00:00:00:00:00")
    tree.net("enp2s0", "3c:07:54:1a:2b:3c", "pci0000:00/0000:00:1c.4/0000:02:00.0")
    tree.processes([(1, "systemd", 0, 0)])


def generic_pc():
    tree = Tree("GenericPC")
    tree.dmi({"sys_vendor": "Micro-Star International Co., Ltd.", "product_name": "MS-7B45",
              "product_version": "1.0", "product_serial": "To be filled by O.E.M.",
              "board_vendor": "Micro-Star International Co., Ltd.", "board_name": "Z370 GAMING PLUS (MS-7B45)",
              "bios_vendor": "American Megatrends Inc.", "bios_version": "A.90", "bios_date": "05/07/2019",
              "chassis_vendor": "Micro-Star International Co., Ltd."})
    tree.system("workstation", "6.8.0-49-generic", "Ubuntu 24.04.1 LTS", "Ubuntu", "24.04", 32762444)
    tree.cpus([0], [0, 1, 2, 3, 4, 5], 2, "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", 6, 158, 10,
              "fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat pse36 clflush dts acpi mmx fxsr "
              "sse sse2 ss ht tm pbe syscall nx pdpe1gb rdtscp lm constant_tsc art arch_perfmon pebs bts "
              "rep_good nopl xtopology nonstop_tsc cpuid aperfmperf pni pclmulqdq dtes64 monitor ds_cpl vmx est "
              "tm2 ssse3 sdbg fma cx16 xtpr pdcm pcid sse4_1 sse4_2 x2apic movbe popcnt aes xsave avx f16c rdrand "
              "lahf_lm abm 3dnowprefetch dtherm ida arat pln pts hwp hwp_notify hwp_act_window hwp_epp",
              3200.0, [(1, "Data", "32K"), (1, "Instruction", "32K"), (2, "Unified", "256K"),
                       (3, "Unified", "12288K")], (39, 48), microcode="0xf8")
    tree.hwmon(2, "platform/coretemp.0", "coretemp", {
        1: {"label": "Package id 0", "input": 41000, "max": 80000, "crit": 100000, "crit_alarm": 0},
        2: {"label": "Core 0", "input": 38000, "max": 80000, "crit": 100000, "crit_alarm": 0},
        3: {"label": "Core 1", "input": 39000, "max": 80000, "crit": 100000, "crit_alarm": 0},
        4: {"label": "Core 2", "input": 37000, "max": 80000, "crit": 100000, "crit_alarm": 0},
        5: {"label": "Core 3", "input": 40000, "max": 80000, "crit": 100000, "crit_alarm": 0},
        6: {"label": "Core 4", "input": 36000, "max": 80000, "crit": 100000, "crit_alarm": 0},
        7: {"label": "Core 5", "input": 38000, "max": 80000, "crit": 100000, "crit_alarm": 0}})
    tree.hwmon(3, "platform/nct6775.656", "nct6775", {
        1: {"label": "SYSTIN", "input": 34000, "max": 80000, "max_hyst": 75000, "type": 4},
        2: {"label": "CPUTIN", "input": 39500, "max": 80000, "max_hyst": 75000, "type": 4},
        3: {"label": "AUXTIN0", "input": 31000, "type": 4},
        7: {"label": "PECI Agent 0", "input": 41000}})
    # The Super I/O chip's voltages and fans as the nct6775 driver gives them
    # (millivolts, whole rpm): the labelled inputs with their alarm limits,
    # an unlabelled one, and a header without a fan.
    tree.files("/sys/devices/platform/nct6775.656/hwmon/hwmon3", {
        "in0_label": "Vcore", "in0_input": 1016, "in0_min": 0, "in0_max": 1744,
        "in1_input": 1024, "in1_min": 0, "in1_max": 0,
        "in3_label": "+3.3V", "in3_input": 3376, "in3_min": 2976, "in3_max": 3632,
        "in8_label": "Vbat", "in8_input": 3280, "in8_min": 2704, "in8_max": 3632,
        "fan1_input": 812, "fan1_min": 300, "fan2_input": 1045, "fan2_min": 0, "fan3_input": 0})
    # A Radeon RX 580: its temperature, core voltage, average power (microwatts)
    # and a fan with its range and the speed it is driven to.
    tree.hwmon(4, "pci0000:00/0000:00:01.0/0000:01:00.0", "amdgpu", {
        1: {"label": "edge", "input": 47000, "crit": 94000}})
    tree.files("/sys/devices/pci0000:00/0000:00:01.0/0000:01:00.0/hwmon/hwmon4", {
        "in0_label": "vddgfx", "in0_input": 750, "power1_average": 11094000, "power1_cap": 135000000,
        "fan1_input": 1251, "fan1_min": 0, "fan1_max": 3200, "fan1_target": 1250, "fan1_enable": 1})
    tree.hwmon(1, "pci0000:00/0000:00:1d.0/0000:03:00.0/nvme/nvme0", "nvme", {
        1: {"label": "Composite", "input": 44850, "max": 81850, "crit": 84850, "min": -273150, "alarm": 0},
        2: {"label": "Sensor 1", "input": 44850, "max": 65261850, "min": -273150},
        3: {"label": "Sensor 2", "input": 47850, "max": 65261850, "min": -273150}})
    tree.thermal_zone(0, "acpitz", 27800)
    tree.thermal_zone(1, "x86_pkg_temp", 41000)
    tree.net("lo", "00:00:00:00:00:00")
    tree.net("enp0s31f6", "4c:cc:6a:0f:12:34", "pci0000:00/0000:00:1f.6")
    tree.ata_disk("sda", 1, "Samsung SSD 860 EVO 500GB", "S3Z1NB0K123456X", "RVT04B6Q", rotational=0)
    tree.nvme_disk("pci0000:00/0000:00:1d.0/0000:03:00.0", "Samsung SSD 970 EVO Plus 1TB", "S4EWNX0R123456A",
                   "2B2QEXM7")
    tree.usb_disk("sdb", "WD", "Elements 25A2", "1021", rotational=1, power=("auto", 600000))
    tree.processes([(1, "systemd", 0, 0), (1893, "gnome-shell", 1000, 1000)])


def amd_machine():
    tree = Tree("AMDRyzen")
    tree.dmi({"sys_vendor": "ASUS", "product_name": "System Product Name", "product_version": "System Version",
              "board_vendor": "ASUSTeK COMPUTER INC.", "board_name": "ROG STRIX B550-F GAMING",
              "bios_vendor": "American Megatrends Inc.", "bios_version": "2803", "bios_date": "04/27/2022",
              "chassis_vendor": "Default string"})
    tree.system("ryzen", "6.6.63-1-lts", "Arch Linux", "Arch Linux", "", 65781204)
    tree.cpus([0], list(range(8)), 2, "AMD Ryzen 7 5800X 8-Core Processor", 25, 33, 0,
              "fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat pse36 clflush mmx fxsr sse sse2 "
              "ht syscall nx mmxext fxsr_opt pdpe1gb rdtscp lm constant_tsc rep_good nopl nonstop_tsc cpuid "
              "extd_apicid aperfmperf rapl pni pclmulqdq monitor ssse3 fma cx16 sse4_1 sse4_2 movbe popcnt aes "
              "xsave avx f16c rdrand lahf_lm cmp_legacy svm extapic cr8_legacy abm sse4a misalignsse "
              "3dnowprefetch osvw ibs skinit wdt tce topoext perfctr_core perfctr_nb bpext perfctr_llc mwaitx",
              3800.0, [(1, "Data", "32K"), (1, "Instruction", "32K"), (2, "Unified", "512K"),
                       (3, "Unified", "32768K")], (48, 48), microcode="0xa201016")
    tree.hwmon(1, "pci0000:00/0000:00:18.3", "k10temp", {
        1: {"label": "Tctl", "input": 45875},
        3: {"label": "Tccd1", "input": 43500}})
    tree.net("lo", "00:00:00:00:00:00")
    tree.net("enp5s0", "24:4b:fe:5a:6b:7c", "pci0000:00/0000:00:02.1/0000:05:00.0")
    tree.processes([(1, "systemd", 0, 0)])


if __name__ == "__main__":
    macbookpro8_2()
    macbookpro11_3()
    macpro5_1()
    imac12_1()
    generic_pc()
    amd_machine()
    sys.exit(0)
