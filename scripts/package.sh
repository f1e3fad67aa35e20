#!/usr/bin/env bash
# Builds the Debian packages of the programs (a Release build without the
# tests), then checks them:
#   scripts/package.sh [DIR]      (default build-package)
# leaves DIR/ondara_<version>_<architecture>.deb, ondarad_… and ondara-lite_…;
# unpacks them into a scratch root and runs the installed programs there
# (tests/install/check_install.py), runs lintian on them, and installs and
# removes them with apt in a fresh Debian 12 root made by mmdebstrap
# (tests/install/check_fresh_root.py; it needs root and Debian's mirrors).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-package}
scripts/setup.sh
# What only packaging needs: Debian's build flags and shared-library
# dependencies, lintian, and mmdebstrap for the fresh root.
scripts/install-packages.sh dpkg-dev lintian mmdebstrap

# The same commit gives the same packages: their date is the commit's.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
# The Release build, linked with Debian's hardening (read-only relocations,
# immediate binding); the compiler's objects are those of any Release build.
# Given on every configuration: CMake reads LDFLAGS only into a new cache.
ldflags="$(DEB_BUILD_MAINT_OPTIONS=hardening=+bindnow dpkg-buildflags --get LDFLAGS)"

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DONDARA_WERROR=ON \
    -DCMAKE_INSTALL_PREFIX=/usr -DONDARA_SYSTEMD_UNIT_DIR=/lib/systemd/system \
    "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" \
    -DONDARA_DEBIAN_PACKAGE=ON "${launcher[@]}" >/dev/null
cmake --build "$dir"
rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
packages=("$dir"/*.deb)
echo "built ${packages[*]}"

/usr/bin/python3 tests/install/check_install.py "$PWD" --deb "$dir"
# Informational tags are shown but do not fail: the binaries' hardening notes,
# the comments that CPack's stripping leaves, and the log message "unexepcted
# length of MPU data", spelled as the system has always written it.
lintian --display-info --fail-on error,warning "${packages[@]}"
/usr/bin/python3 tests/install/check_fresh_root.py "$PWD" "${packages[@]}"
