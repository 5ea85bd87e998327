#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times every benchmark figure side by side on generated data. Not part of
# the test suite.
#
#   bash bench/run.sh                a full run: 64 MiB image, about ten minutes
#   bash bench/run.sh --quick        a smoke test: 4 MiB image, three runs, well under a minute
#   bash bench/run.sh --publish      a full run that also writes bench/results/ and
#                                    the tables of bench/README.md
#   BENCH_MB=16 BENCH_RUNS=5 BENCH_SLOW_RUNS=3 bash bench/run.sh
#
# Every run writes its table and raw times to bench/data/results/ (not
# versioned); only --publish, and only at the full size and run counts,
# touches versioned files. The data is generated once per size under
# bench/data/MB/.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}

for arg in "$@"; do
  case $arg in
    --quick | --publish) ;;
    *) echo "usage: bash bench/run.sh [--quick] [--publish]" >&2; exit 2 ;;
  esac
done
if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DMORVEL_BENCH=ON \
    -DMORVEL_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target morvel morvel_bench_gen morvel_bench_copy morvel_bench_srec_bin >/dev/null
exec python3 "$here/bench.py" --morvel "$build/morvel" --gen "$build/bench/morvel_bench_gen" \
  --copy "$build/bench/morvel_bench_copy" --convert "$build/bench/morvel_bench_srec_bin" --bench-dir "$here" \
  --readme "$here/README.md" "$@"
