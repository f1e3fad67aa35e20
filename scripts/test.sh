#!/usr/bin/env bash
# Sets up, builds and runs every test: once as a normal build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
status=0

# Unoptimised builds compile fastest; the sanitizer build keeps line tables
# so that its reports name files and lines.
scripts/build.sh build-test -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DONDARA_BENCHMARKS=OFF
(cd build-test && ctest --output-on-failure -j "$jobs") || status=1

scripts/build.sh build-sanitize -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" \
    -DONDARA_SANITIZE=ON -DONDARA_BENCHMARKS=OFF
(cd build-sanitize && ctest --output-on-failure -j "$jobs") || status=1

exit $status
