#!/usr/bin/env bash
# Runs every benchmark figure side by side on generated data and writes the
# table to bench/results/latest.md (and the sections between the bench
# markers of bench/README.md and README.md). Not part of the test suite.
#
#   bash bench/run.sh                 64 MiB image (about 160 MB of S-records)
#   BENCH_MB=8 bash bench/run.sh      a quick check
#   BENCH_RUNS=10 BENCH_PEER_RUNS=3 bash bench/run.sh
#
# The data is generated once per size under bench/data/MB/ (not versioned).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVEL_BENCH=ON \
    -DMORVEL_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target morvel morvel_bench_gen >/dev/null
command -v hyperfine >/dev/null || echo "hyperfine not found: timing with a plain loop" >&2
[ -x /usr/bin/time ] || echo "/usr/bin/time not found: no peak memory figures" >&2
mkdir -p "$here/data" "$here/results"
exec python3 "$here/bench.py" "$build/morvel" "$build/bench/morvel_bench_gen" "$here/data" \
  "$here/results" "$here/README.md" "$root/README.md"
