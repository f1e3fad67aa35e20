"""What the tray's checks share: their verdicts, the lines OndaraLite prints
with --print-state, and reading the screen by OCR (tesseract)."""
import subprocess
import threading
from pathlib import Path


class Checks:
    """Prints each verdict; remembers the failures."""

    def __init__(self):
        self.failures = []

    def __call__(self, condition, message):
        print(("ok - " if condition else "FAIL: ") + message, flush=True)
        if not condition:
            self.failures.append(message)
        return condition

    def status(self):
        print("failures:", len(self.failures))
        return 1 if self.failures else 0


class StateLines:
    """The lines a program prints, read as they come."""

    def __init__(self, stream):
        self.lines = []
        threading.Thread(target=lambda: [self.lines.append(line.rstrip("\n"))
                                         for line in stream], daemon=True).start()

    def last(self, prefix):
        """What follows `prefix` on the last line that starts with it, or ""."""
        found = [line[len(prefix):] for line in list(self.lines) if line.startswith(prefix)]
        return found[-1] if found else ""


def ocr(shot: Path, crop: str, scales):
    """What tesseract reads in the `crop` ("WxH+X+Y") of a screenshot,
    enlarged by each of `scales` (small text trips OCR at one scale or
    another; each reading is a fair one of the same pixels)."""
    scaled = shot.with_suffix(".ocr.png")
    readings = []
    for scale in scales:
        subprocess.run(["convert", str(shot), "-crop", crop, "+repage", "-colorspace", "Gray",
                        "-resize", scale, "-bordercolor", "white", "-border", "20", str(scaled)],
                       check=True)
        readings.append(subprocess.run(["tesseract", str(scaled), "stdout", "--psm", "7"],
                                       capture_output=True, text=True).stdout.strip())
    scaled.unlink(missing_ok=True)
    return readings
