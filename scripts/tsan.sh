#!/usr/bin/env bash
# Builds the tests with ThreadSanitizer and runs them (by hand; CI runs the
# plain and the AddressSanitizer builds). How the libraries that are not built
# for it are checked is compiled into every program and test of that build
# (cmake/ThreadSanitizerOptions.cpp), so that the programs the tests start
# report as the tests do. Arguments go to ctest:
#   scripts/tsan.sh                       every test
#   scripts/tsan.sh -R InstalledPlatform  the platform's install/current race
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g" \
    -DONDARA_TSAN=ON -DONDARA_BENCHMARKS=OFF
cd build-tsan
ctest --output-on-failure -j "$(nproc)" "$@"
