#!/usr/bin/env bash
# Installs every Debian package that the README's commands need: the build,
# the tests (a real Prometheus among them), the benchmarks, the formatting
# check and the manual pages (systemd-analyze, from systemd, is used where
# present). The tray's tests need a panel that shows the text of status items
# (xfce4-panel with its indicator plugin and Ayatana's indicator service) and
# tesseract, which reads the screen. What only the Debian packages need
# (scripts/package.sh), the fuzzing toolchain (scripts/fuzz.sh) and lm-sensors
# (scripts/compare-sensors.sh) are installed by the scripts that use them.
set -euo pipefail
"$(dirname "$0")/install-packages.sh" \
  build-essential cmake ninja-build pkg-config \
  libplist-dev nlohmann-json3-dev \
  libgtest-dev libgmock-dev libbenchmark-dev \
  python3 python3-prometheus-client libxml2-utils prometheus \
  clang-format \
  capnproto libcapnp-dev libavahi-client-dev libsystemd-dev libxxhash-dev \
  dbus avahi-daemon python3-dbus python3-gi iproute2 util-linux \
  qt6-base-dev xvfb trayer imagemagick x11-utils fonts-dejavu-core desktop-file-utils \
  xfce4-panel xfce4-indicator-plugin ayatana-indicator-application tesseract-ocr tesseract-ocr-eng \
  pandoc man-db
