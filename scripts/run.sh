#!/usr/bin/env bash
# Sets up, builds and runs ondara on a shipped simulated machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
ONDARA_BUILD_TARGETS="ondara ondara-probe" scripts/build.sh build
if (($# == 0)); then
  set -- -a -l
fi
ONDARA_MACHINE=${ONDARA_MACHINE:-machines/MacPro5,1.plist} build/cli/ondara "$@"
