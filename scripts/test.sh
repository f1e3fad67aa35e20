#!/usr/bin/env bash
# Sets up, checks the formatting, builds and runs every test under
# AddressSanitizer and UndefinedBehaviorSanitizer, then makes a plain build of
# the programs and the benchmarks and runs what tests the programs as they are
# shipped. Both builds run each fuzz target over its seed corpus as a test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
# A test that hangs fails after this long instead of holding the run.
timeout=300
status=0

scripts/format.sh --check || status=1

# Every test runs under AddressSanitizer and UndefinedBehaviorSanitizer; the
# build keeps line tables so that reports name files and lines.
scripts/build.sh build-sanitize -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" \
    -DONDARA_SANITIZE=ON -DONDARA_BENCHMARKS=OFF
(cd build-sanitize && ctest --output-on-failure -j "$jobs" --timeout "$timeout") || status=1

# The plain build (unoptimised, which compiles fastest) makes the programs as
# users run them, the static `ondara` with its twin among them, and the
# benchmarks, so that they keep compiling; it runs the command-line tool's
# tests and the checks that run the built programs.
scripts/build.sh build-test -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DONDARA_BENCHMARKS=ON \
    -DONDARA_TEST_PROGRAMS=cli
(cd build-test && ctest --output-on-failure -j "$jobs" --timeout "$timeout") || status=1

exit $status
