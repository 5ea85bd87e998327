#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Python binding's figures (bench/python.py): builds the tool, the
# module and the C++ side in build-bench/ (Release), generates the 64 MiB
# data once under bench/data/64/ (as bench/run.sh does), and runs the
# figures with the interpreter the module is built for. Not part of the
# test suite.
#
#   bash bench/python.sh              11 rounds
#   BENCH_RUNS=3 bash bench/python.sh
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
python=/usr/bin/python3
if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DMORVEL_BENCH=ON \
    -DMORVEL_TESTS=OFF -DMORVEL_PYTHON=ON >/dev/null
fi
cmake --build "$build" --target morvel morvel_bench_gen morvel_bench_disasm morvel_python >/dev/null
data=$here/data/64
[ -f "$data/asc.srec" ] || { mkdir -p "$data" && "$build/bench/morvel_bench_gen" "$data" 64 >/dev/null; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir -p "$here/data/results"
PYTHONPATH=$build/python "$python" "$here/python.py" --morvel "$build/morvel" \
  --disasm "$build/bench/morvel_bench_disasm" --data "$data" --out "$out" \
  --rounds "${BENCH_RUNS:-11}" --json "$here/data/results/python.json"
