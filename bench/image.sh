#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds morvel-image, the C++ side of the image figures and the Python
# module (Release, in build-bench/), and runs bench/image.py: morvel-image
# against srec_cat, Python against the C++ library, and the memory of an
# edited image, side by side in one run. Needs srec_cat (Debian srecord).
#   bash bench/image.sh            64 MiB, 5 runs of each
#   BENCH_MB=8 BENCH_RUNS=3 bash bench/image.sh
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench}
command -v srec_cat >/dev/null || { echo "bench/image.sh: srec_cat not found (Debian srecord)" >&2; exit 1; }
if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DMORVEL_BENCH=ON \
    -DMORVEL_TESTS=OFF -DMORVEL_PYTHON=ON >/dev/null
fi
cmake --build "$build" --target morvel-image morvel_bench_image morvel_python >/dev/null
exec /usr/bin/python3 "$here/image.py" --tool "$build/imagetool/morvel-image" --ops "$build/bench/morvel_bench_image" \
  --pythonpath "$build/python" "$@"
