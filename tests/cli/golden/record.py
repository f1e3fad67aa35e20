#!/usr/bin/env python3
"""Records what `ondara` prints on every shipped machine and fake tree.

    tests/cli/golden/record.py BUILD_DIR

writes tests/cli/golden/machines/<model>.txt for machines/*.plist,
golden/dumps/<model>.txt for machines/dumps/*.txt and golden/trees/<tree>.txt
for the fake trees of tests/linux/trees. OndaraGoldenTest runs the same
command lines and compares byte for byte, so that a change to how sensors are
found or read cannot change what users see unnoticed. Record again only when
the output is meant to change, and say why in the commit.

Each file holds one block per command line:
    $ ondara ARGUMENTS
    <standard output, verbatim>
    <each line of standard error, prefixed "! ">
    ? EXIT STATUS
The date of the value mode (-tv) is written as "DATE".
"""
import pathlib
import re
import subprocess
import sys

SOURCE = pathlib.Path(__file__).resolve().parents[3]
GOLDEN = pathlib.Path(__file__).resolve().parent

# Kept in step with kCommandLines in tests/cli/OndaraGoldenTest.cpp.
COMMAND_LINES = [
    [],
    ["-l"],
    ["-a"],
    ["-a", "-l"],
    ["-a", "-l", "-f"],
    ["-a", "-l", "-k"],
    ["-a", "-l", "-ds"],
    ["-th"],
    ["-tv"],
    ["-tv", "-f", "-ds"],
]


def targets():
    """(golden file, environment) of every shipped machine and fake tree."""
    for machine in sorted((SOURCE / "machines").glob("*.plist")):
        yield "machines/" + machine.stem, {"ONDARA_MACHINE": str(machine)}
    for dump in sorted((SOURCE / "machines/dumps").glob("*.txt")):
        yield "dumps/" + dump.stem, {"ONDARA_MACHINE": str(dump)}
    for tree in sorted((SOURCE / "tests/linux/trees").iterdir()):
        if tree.is_dir():
            yield "trees/" + tree.name, {"ONDARA_ROOT": str(tree)}


def block(ondara, arguments, environment):
    run = subprocess.run([ondara] + arguments, env=environment, capture_output=True,
                         stdin=subprocess.DEVNULL, check=False)
    out = run.stdout.decode()
    if "-tv" in arguments:
        out = re.sub(r'^"[^"]*"', '"DATE"', out)
    err = "".join("! " + line + "\n" for line in run.stderr.decode().splitlines())
    return "$ ondara" + "".join(" " + a for a in arguments) + "\n" + out + err + \
        "? %d\n" % run.returncode


def main():
    ondara = str(pathlib.Path(sys.argv[1]) / "cli/ondara")
    for name, environment in targets():
        text = "".join(block(ondara, arguments, environment) for arguments in COMMAND_LINES)
        path = GOLDEN / (name + ".txt")
        path.parent.mkdir(exist_ok=True)
        path.write_text(text)


if __name__ == "__main__":
    main()
