#!/usr/bin/env bash
# Measures `ondara -a` against lm-sensors' `sensors` and the floor on fake
# hwmon trees (bench/README.md): whole processes (bench_SensorsCost), then the
# warm refresh of 64 channels in one process (bench_LiveRefresh). Needs root
# for the private mount namespaces:
#   scripts/compare-sensors.sh [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/install-packages.sh lm-sensors libsensors-dev
ONDARA_BUILD_TARGETS="ondara bench_SensorsCost bench_LiveRefresh" scripts/build.sh build
build/bench/bench_SensorsCost "${1:-200}"
exec build/bench/bench_LiveRefresh --benchmark_repetitions=20 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
