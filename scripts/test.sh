#!/usr/bin/env bash
# Sets up, builds and runs every test: once as a normal build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
status=0

scripts/build.sh build
(cd build && ctest --output-on-failure -j "$jobs") || status=1

scripts/build.sh build-sanitize -DONDARA_SANITIZE=ON
(cd build-sanitize && ctest --output-on-failure -j "$jobs") || status=1

exit $status
