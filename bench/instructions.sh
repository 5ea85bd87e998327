#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The figures of instructions as data, side by side with capstone in one
# run: the C++ decode over 4 Mi MIPS32 words (bench/decode.cpp, against
# cs_disasm_iter with details) and the Python module's records, tuples and
# their memory (bench/instructions.py, against capstone's binding). Builds
# in build-bench/ (Release), generates the 64 MiB data once under
# bench/data/64/ (as bench/run.sh does). Not part of the test suite; needs
# libcapstone-dev and python3-capstone.
#
#   bash bench/instructions.sh              7 rounds
#   BENCH_RUNS=3 bash bench/instructions.sh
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
cmake --build "$build" --target morvel_bench_gen morvel_python >/dev/null
cmake --build "$build" --target morvel_bench_decode >/dev/null ||
  { echo "bench/decode.cpp is not built: capstone is not found (Debian package libcapstone-dev)" >&2; exit 1; }
data=$here/data/64
[ -f "$data/asc.srec" ] || { mkdir -p "$data" && "$build/bench/morvel_bench_gen" "$data" 64 >/dev/null; }
mkdir -p "$here/data/results"
runs=${BENCH_RUNS:-7}
echo "C++: decode (every field) against cs_disasm_iter with CS_OPT_DETAIL, seconds per round:"
"$build/bench/morvel_bench_decode" "$data/image.bin" 4194304 "$runs" 2>/dev/null | tee "$here/data/results/decode.txt"
"$python" - "$here/data/results/decode.txt" <<'PY'
import statistics, sys
rounds = [line.split() for line in open(sys.argv[1]) if line.startswith("morvel")]
words = next(int(line.split()[1]) for line in open(sys.argv[1]) if line.startswith("words"))
m = statistics.median(float(r[1]) for r in rounds)
c = statistics.median(float(r[3]) for r in rounds)
print(f"median: morvel {m / words * 1e9:.1f} ns, capstone {c / words * 1e9:.1f} ns per instruction, {c / m:.1f}x")
PY
PYTHONPATH=$build/python "$python" "$here/instructions.py" --image "$data/image.bin" --rounds "$runs" \
  --json "$here/data/results/instructions.json"
