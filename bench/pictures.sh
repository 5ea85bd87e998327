#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The pictures' figures (bench/pictures.cpp) on one CPU: the memory map of
# the 64 MiB image with 100,000 symbols against its text listing (target:
# at most 0.5x), and its listing page against the text listing (target: at
# most 3x in time and in size). Builds in build-bench/ (Release) and
# generates the data once under bench/data/64/, as bench/run.sh does. Not
# part of the test suite.
#
#   bash bench/pictures.sh              5 rounds
#   BENCH_RUNS=3 bash bench/pictures.sh
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DMORVEL_BENCH=ON \
    -DMORVEL_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target morvel_bench_gen morvel_bench_pictures >/dev/null
data=$here/data/64
[ -f "$data/syms-100000.srec" ] || { mkdir -p "$data" && "$build/bench/morvel_bench_gen" "$data" 64 >/dev/null; }
cpu=$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')
taskset -c "$cpu" "$build/bench/morvel_bench_pictures" "$data/syms-100000.srec" "${BENCH_RUNS:-5}"
