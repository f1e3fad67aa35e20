#!/usr/bin/env python3
"""Builds the SMBIOS structure tables of the Intel machine documents.

    scripts/make_smbios_tables.py                 # print each table as base64
    scripts/make_smbios_tables.py --write         # put them into machines/<model>.plist

Each table follows the machine's document: model code, serial number, board
identifier and UUID of its platform expert, its processors, caches and memory.
The structures are those the firmware of these Macs publishes (types 0, 1, 2,
3, 4, 7, 9, 16, 17, 19, Apple's 128 to 132, and 127), with the structure
lengths of the SMBIOS version each firmware implemented.
"""

import base64
import re
import struct
import sys
import uuid
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


class Table:
    def __init__(self):
        self.data = bytearray()
        self.next_handle = 0

    def add(self, kind, formatted, strings=()):
        """Appends one structure; `formatted` is the area after the 4-byte header."""
        handle = self.next_handle
        self.next_handle += 1
        self.data += struct.pack("<BBH", kind, 4 + len(formatted), handle) + formatted
        if strings:
            for text in strings:
                self.data += text.encode("latin-1") + b"\0"
            self.data += b"\0"
        else:
            self.data += b"\0\0"
        return handle


class Strings:
    """Numbers strings in the order they are first used; "" is string 0."""

    def __init__(self):
        self.items = []

    def __call__(self, text):
        if not text:
            return 0
        if text not in self.items:
            self.items.append(text)
        return self.items.index(text) + 1


def smbios_uuid(text):
    # Since SMBIOS 2.6 the first three fields are little-endian.
    return uuid.UUID(text).bytes_le


def firmware(t, m):
    s = Strings()
    body = struct.pack("<BBHB", s("Apple Inc."), s(m["firmware"]), 0xE000, s(m["firmware_date"]))
    body += struct.pack("<BQ", m.get("rom_size", 0x7F), 0x0000000000018880)
    # Characteristic extension bytes; no firmware or controller release numbers.
    body += bytes([0x03, 0x01, 0xFF, 0xFF, 0xFF, 0xFF])
    t.add(0, body, s.items)


def system(t, m):
    s = Strings()
    body = struct.pack("<BBBB", s("Apple Inc."), s(m["model"]), s("1.0"), s(m["serial"]))
    body += smbios_uuid(m["uuid"])
    body += struct.pack("<BBB", 0x06, s("System SKU#"), s(m["family"]))
    t.add(1, body, s.items)


def board(t, m, chassis):
    s = Strings()
    body = struct.pack("<BBBBB", s("Apple Inc."), s(m["board_id"]), s("Proto1"), s(m["board_serial"]),
                       s("Base Board Asset Tag#"))
    body += struct.pack("<BBHBB", 0x09, s("Part Component"), chassis, 0x0A, 0)
    t.add(2, body, s.items)


def enclosure(t, m):
    s = Strings()
    body = struct.pack("<BBBBB", s("Apple Inc."), m["enclosure"], s(m["board_id"]), s(m["serial"]),
                       s("Asset Tag#"))
    body += struct.pack("<BBBBIBBBB", 3, 3, 3, 2, 0, m.get("height", 0), m.get("cords", 1), 0, 0)
    return t.add(3, body, s.items)


def caches(t, m):
    """One cache structure per level for each processor; the handles per socket."""
    handles = []
    for socket in range(m["packages"]):
        levels = []
        for level, (size_kb, kind, ways) in enumerate(m["caches"], start=1):
            s = Strings()
            size = size_kb if size_kb < 0x8000 else 0x8000 | (size_kb // 64)
            body = struct.pack("<BHHHHH", s(f"L{level}-Cache"), 0x0180 | (level - 1), size, size, 0x0002, 0x0002)
            body += struct.pack("<BBBB", 0, 0x05 if m["ecc"] else 0x03, kind, ways)
            levels.append(t.add(7, body, s.items))
        handles.append(levels)
    return handles


def processors(t, m, cache_handles):
    for socket in range(m["packages"]):
        s = Strings()
        l1, l2, l3 = (cache_handles[socket] + [0xFFFF] * 3)[:3]
        body = struct.pack("<BBBB", s(f"CPU {socket + 1}" if m["packages"] > 1 else "U2E1"), 0x03,
                           m["cpu_family"], s("Intel(R) Corporation"))
        body += struct.pack("<II", m["signature"], 0xBFEBFBFF)
        body += struct.pack("<BBHHHBB", s(m["brand"]), 0x00, m["bus_mhz"], m["max_mhz"], m["mhz"], 0x41,
                            m["upgrade"])
        body += struct.pack("<HHH", l1, l2, l3)
        body += struct.pack("<BBB", 0, 0, 0)  # serial number, asset tag, part number: none
        if m["type4_length"] >= 0x28:
            body += struct.pack("<BBBH", m["cores"], m["cores"], m["threads"], 0x0004)
        if m["type4_length"] >= 0x2A:
            body += struct.pack("<H", m["cpu_family"])
        assert len(body) + 4 == m["type4_length"]
        t.add(4, body, s.items)


def slots(t, m):
    for number, (width, usage) in enumerate(m.get("slots", []), start=1):
        s = Strings()
        body = struct.pack("<BBBBBHBB", s(f"Slot-{number}"), 0xA5, width, usage, 0x04, number, 0x04, 0x01)
        t.add(9, body, s.items)


def memory(t, m):
    total_kb = m["memory_gb"] * 1024 * 1024
    array = t.add(16, struct.pack("<BBBIHH", 0x03, 0x03, 0x06 if m["ecc"] else 0x03, m["max_memory_gb"] * 1024 * 1024,
                                  0xFFFE, len(m["dimms"])))
    for index, dimm in enumerate(m["dimms"]):
        s = Strings()
        size_mb, locator, bank = dimm
        empty = size_mb == 0
        body = struct.pack("<HHHHHBB", array, 0xFFFE, 72 if m["ecc"] else 64, 64, size_mb, m["form_factor"], 0)
        body += struct.pack("<BBBHH", s(locator), s(bank), m.get("memory_type", 0x18), 0x0080,
                            0 if empty else m["memory_mhz"])
        body += struct.pack("<BBBB", s("Empty" if empty else m["dimm_maker"]),
                            s("Empty" if empty else f"0x{0x1F2E3D4C + index * 0x01010101:08X}"),
                            s("Empty"), s("Empty" if empty else m["dimm_part"]))
        if m["type17_length"] >= 0x1C:
            body += struct.pack("<B", 0 if empty else 2)
        if m["type17_length"] >= 0x22:
            body += struct.pack("<IH", 0, 0 if empty else m["memory_mhz"])
        assert len(body) + 4 == m["type17_length"]
        t.add(17, body, s.items)
    t.add(19, struct.pack("<IIHB", 0, total_kb - 1, array, len([d for d in m["dimms"] if d[0]])))


def apple_structures(t, m):
    # Firmware volume regions (128), memory SPD (130) left out, processor type (131), bus speed (132).
    t.add(128, struct.pack("<BB2xII", 1, 0, 0xFFE00000, 0xFFFFFFFF) + bytes(6 * 8), ())
    t.add(131, struct.pack("<H", m["apple_cpu_type"]))
    t.add(132, struct.pack("<H", m["qpi_mhz"]))


def build(m):
    t = Table()
    firmware(t, m)
    system(t, m)
    chassis_handle = t.next_handle + 1  # the enclosure follows the board
    board(t, m, chassis_handle)
    enclosure(t, m)
    processors(t, m, caches(t, m))
    slots(t, m)
    memory(t, m)
    apple_structures(t, m)
    t.add(127, b"")
    return bytes(t.data)


XEON = 0xB3
CORE_I7 = 0xC6

MACHINES = {
    "MacPro3,1": dict(
        model="MacPro3,1", serial="CK812ABCXYL", uuid="5E0C7A1B-93D2-5B4F-8C61-2F4A9D7E3B15",
        board_id="Mac-F42C88C8", board_serial="J593004RB1LUE", family="MacPro", enclosure=0x07,
        firmware="MP31.88Z.006C.B05.0802291410", firmware_date="02/29/08", packages=2,
        cpu_family=XEON, signature=0x10676, brand="Intel(R) Xeon(R) CPU           E5462  @ 2.80GHz",
        bus_mhz=400, max_mhz=2800, mhz=2800, upgrade=0x01, cores=4, threads=4, type4_length=0x28,
        caches=[(64, 0x05, 0x07), (6144, 0x05, 0x08)], ecc=True, max_memory_gb=32, memory_gb=4,
        form_factor=0x09, memory_type=0x14, memory_mhz=800, dimm_maker="0x80CE", dimm_part="M395T2953EZ4-CE66",
        dimms=[(1024, "DIMM 1", "Riser A"), (1024, "DIMM 2", "Riser A"), (0, "DIMM 3", "Riser A"),
               (0, "DIMM 4", "Riser A"), (1024, "DIMM 1", "Riser B"), (1024, "DIMM 2", "Riser B"),
               (0, "DIMM 3", "Riser B"), (0, "DIMM 4", "Riser B")],
        type17_length=0x1B, slots=[(0x0D, 0x04), (0x0B, 0x03), (0x0B, 0x03), (0x0B, 0x03)],
        apple_cpu_type=0x0501, qpi_mhz=1600),
    "MacPro5,1": dict(
        model="MacPro5,1", serial="C07DC1234EUH", uuid="A3B2BF2F-176C-5FE5-A714-CD680D40914D",
        board_id="Mac-C07DC123", board_serial="C0702340012ABCDEF", family="MacPro", enclosure=0x07,
        firmware="MP51.88Z.007F.B03.1010071432", firmware_date="10/07/10", packages=2,
        cpu_family=XEON, signature=0x206C2, brand="Intel(R) Xeon(R) CPU           X5650  @ 2.67GHz",
        bus_mhz=133, max_mhz=2660, mhz=2660, upgrade=0x01, cores=6, threads=12, type4_length=0x28,
        caches=[(384, 0x05, 0x07), (1536, 0x05, 0x07), (12288, 0x05, 0x08)], ecc=True, max_memory_gb=64,
        memory_gb=12, form_factor=0x09, memory_mhz=1333, dimm_maker="0x80CE", dimm_part="M393B5773CH0-YH9",
        dimms=[(2048, "DIMM 1", "Processor A"), (2048, "DIMM 2", "Processor A"), (2048, "DIMM 3", "Processor A"),
               (0, "DIMM 4", "Processor A"), (2048, "DIMM 1", "Processor B"), (2048, "DIMM 2", "Processor B"),
               (2048, "DIMM 3", "Processor B"), (0, "DIMM 4", "Processor B")],
        type17_length=0x1B, slots=[(0x0D, 0x04), (0x0D, 0x03), (0x0B, 0x03), (0x0B, 0x03)],
        apple_cpu_type=0x0501, qpi_mhz=6400),
    "MacBookPro8,2": dict(
        model="MacBookPro8,2", serial="C02GTXYZDF8V", uuid="872F3787-5EF0-5362-946E-E2EBACE5F7B2",
        board_id="Mac-C02GTXYZ", board_serial="C02133500GUDJM3A", family="MacBook Pro", enclosure=0x0A,
        firmware="MBP81.88Z.0047.B27.1201241646", firmware_date="01/24/12", packages=1,
        cpu_family=CORE_I7, signature=0x206A7, brand="Intel(R) Core(TM) i7-2720QM CPU @ 2.20GHz",
        bus_mhz=100, max_mhz=2200, mhz=2200, upgrade=0x01, cores=4, threads=8, type4_length=0x2A,
        caches=[(256, 0x05, 0x07), (1024, 0x05, 0x07), (6144, 0x05, 0x0D)], ecc=False, max_memory_gb=8,
        memory_gb=8, form_factor=0x0D, memory_mhz=1333, dimm_maker="0x02FE", dimm_part="EBJ41UF8BCS0-DJ-F",
        dimms=[(4096, "DIMM0", "BANK 0"), (4096, "DIMM0", "BANK 1")],
        type17_length=0x1C, apple_cpu_type=0x0702, qpi_mhz=0),
    "iMac13,2": dict(
        model="iMac13,2", serial="C02JD0ABDNCV", uuid="421097D2-31AC-56A0-BB61-B6648310CE2F",
        board_id="Mac-C02JD0AB", board_serial="C02249301J9F2FFAD", family="iMac", enclosure=0x0D,
        firmware="IM131.88Z.010A.B05.1211151146", firmware_date="11/15/12", packages=1,
        cpu_family=CORE_I7, signature=0x306A9, brand="Intel(R) Core(TM) i7-3770 CPU @ 3.40GHz",
        bus_mhz=100, max_mhz=3400, mhz=3400, upgrade=0x01, cores=4, threads=8, type4_length=0x2A,
        caches=[(256, 0x05, 0x07), (1024, 0x05, 0x07), (8192, 0x05, 0x09)], ecc=False, max_memory_gb=32,
        memory_gb=16, form_factor=0x0D, memory_mhz=1600, dimm_maker="0x80AD", dimm_part="HMT351S6EFR8A-PB",
        dimms=[(4096, "DIMM0", "BANK 0"), (4096, "DIMM1", "BANK 0"), (4096, "DIMM0", "BANK 1"),
               (4096, "DIMM1", "BANK 1")],
        type17_length=0x22, apple_cpu_type=0x0702, qpi_mhz=0),
    "Xserve1,1": dict(
        model="Xserve1,1", serial="G86410ABCDE", uuid="5C3E9A11-0B7D-5E52-8C1F-2D6A1B9E4F07",
        board_id="Mac-F4208AC8", board_serial="G8641230AX4GA", family="Xserve", enclosure=0x17, height=1,
        cords=2, firmware="XS11.88Z.0080.B01.0706271533", firmware_date="06/27/07", packages=2,
        cpu_family=XEON, signature=0x6F6, brand="Intel(R) Xeon(R) CPU            5150  @ 2.66GHz",
        bus_mhz=333, max_mhz=2660, mhz=2660, upgrade=0x01, cores=2, threads=2, type4_length=0x23,
        caches=[(128, 0x05, 0x07), (4096, 0x05, 0x08)], ecc=True, max_memory_gb=32, memory_gb=4,
        form_factor=0x09, memory_type=0x14, memory_mhz=667, dimm_maker="0xCE00", dimm_part="M395T2953CZ4-CE65",
        dimms=[(1024, "DIMM 1", "Channel A"), (1024, "DIMM 2", "Channel A"), (1024, "DIMM 1", "Channel B"),
               (1024, "DIMM 2", "Channel B"), (0, "DIMM 3", "Channel A"), (0, "DIMM 4", "Channel A"),
               (0, "DIMM 3", "Channel B"), (0, "DIMM 4", "Channel B")],
        type17_length=0x1B, slots=[(0x0C, 0x04), (0x0C, 0x03)], apple_cpu_type=0x0501, qpi_mhz=1333),
    "Xserve3,1": dict(
        model="Xserve3,1", serial="CK9150ABCDE", uuid="7581C5AC-EBD7-5AF0-AE03-BC06B7E6EE78",
        board_id="Mac-CK9150AB", board_serial="CK9142300UDA8F", family="Xserve", enclosure=0x17, height=1,
        cords=2, firmware="XS31.88Z.0081.B06.0904231252", firmware_date="04/23/09", packages=2,
        cpu_family=XEON, signature=0x106A5, brand="Intel(R) Xeon(R) CPU           E5520  @ 2.27GHz",
        bus_mhz=133, max_mhz=2260, mhz=2260, upgrade=0x01, cores=4, threads=8, type4_length=0x28,
        caches=[(256, 0x05, 0x07), (1024, 0x05, 0x07), (8192, 0x05, 0x08)], ecc=True, max_memory_gb=48,
        memory_gb=6, form_factor=0x09, memory_mhz=1066, dimm_maker="0x80CE", dimm_part="M391B2873DZ1-CF8",
        dimms=[(1024, "DIMM 1", "Processor A"), (1024, "DIMM 2", "Processor A"), (1024, "DIMM 3", "Processor A"),
               (1024, "DIMM 1", "Processor B"), (1024, "DIMM 2", "Processor B"), (1024, "DIMM 3", "Processor B")],
        type17_length=0x1B, slots=[(0x0D, 0x04), (0x0D, 0x03)], apple_cpu_type=0x0501, qpi_mhz=5860),
}

SMBIOS_DATA = re.compile(r"(<key>SMBIOS</key>\s*<data>)(.*?)(</data>)", re.S)


def write_into(document, table):
    text = document.read_text()
    match = SMBIOS_DATA.search(text)
    if not match:
        raise SystemExit(f"{document}: no SMBIOS data to replace")
    indent = re.search(r"([ \t]*)<key>SMBIOS</key>", text).group(1)
    encoded = base64.b64encode(table).decode()
    lines = "\n".join(indent + encoded[i:i + 68] for i in range(0, len(encoded), 68))
    text = text[:match.start(2)] + "\n" + lines + "\n" + indent + text[match.end(2):]
    document.write_text(text)


def main(arguments):
    write = "--write" in arguments
    for model, machine in MACHINES.items():
        table = build(machine)
        document = ROOT / "machines" / f"{model}.plist"
        if write:
            if document.exists():
                write_into(document, table)
                print(f"{document.relative_to(ROOT)}: {len(table)} bytes")
        else:
            print(f"{model} ({len(table)} bytes):\n{base64.b64encode(table).decode()}\n")


if __name__ == "__main__":
    main(sys.argv[1:])
