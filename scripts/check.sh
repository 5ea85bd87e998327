#!/usr/bin/env bash
# The whole test suite: builds the tool and its tests three times, optimised,
# with AddressSanitizer + UndefinedBehaviorSanitizer and with ThreadSanitizer,
# and runs every test in each build. Peer tests (GNU binutils for MIPS,
# SRecord) skip with a message where those tools are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
for config in release asan tsan; do
  dir=build/$config
  flags=(-DCMAKE_BUILD_TYPE=Release)
  [ "$config" = asan ] && flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEL_SANITIZE=ON)
  [ "$config" = tsan ] && flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEL_TSAN=ON)
  echo "== $config build"
  cmake -S . -B "$dir" "${generator[@]}" "${flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== $config tests"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    TSAN_OPTIONS=halt_on_error=1 \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
done
