#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The ABI of the shared library, kept on purpose: abi/libmorvel.abi records
# it (libabigail's abidw, Debian package abigail-tools), and the check
# compares a freshly built libmorvel.so against the record (abidiff), so
# that a change of the ABI fails the tests unless it is recorded.
#
#   bash scripts/abi.sh --check [WORK_DIR]    build and compare (the abi test)
#   bash scripts/abi.sh --update [WORK_DIR]   build and rewrite the record
#
# A deliberate change of the ABI is recorded with --update and committed
# with the change (and goes into CHANGELOG.md); a change that breaks
# existing clients also needs a new major version (the SONAME). The library
# is built shared, with debug information (abidw reads the types from it),
# in WORK_DIR (build/abi by default). Only the types of the public headers
# are recorded. Without abidw/abidiff the check is skipped (exit status 77),
# or fails when MORVEL_REQUIRE_PEERS is set.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-}
work=${2:-$src/build/abi}
record=$src/abi/libmorvel.abi

case $mode in
  --check | --update) ;;
  *) echo "usage: bash scripts/abi.sh --check|--update [WORK_DIR]" >&2; exit 2 ;;
esac

if ! command -v abidw > /dev/null || ! command -v abidiff > /dev/null; then
  echo "SKIP: abigail-tools not installed"
  if [ -n "${MORVEL_REQUIRE_PEERS:-}" ]; then exit 1; fi
  exit 77
fi

generator=()
if command -v ninja > /dev/null; then generator=(-G Ninja); fi
cmake -S "$src" -B "$work/build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_SHARED_LIBS=ON -DMORVEL_TESTS=OFF > "$work.log" 2>&1 || { cat "$work.log"; exit 1; }
cmake --build "$work/build" --target libmorvel --parallel "${MORVEL_ABI_JOBS:-6}" >> "$work.log" 2>&1 \
  || { cat "$work.log"; exit 1; }
lib=$(find "$work/build" -maxdepth 1 -name 'libmorvel.so.*.*' -type f | head -n 1)
[ -n "$lib" ] || { echo "no libmorvel.so built in $work/build" >&2; exit 1; }

# The public headers: those of the source tree and the generated version.h.
headers=(--headers-dir "$src/include" --headers-dir "$work/build/include")
current=$work/libmorvel.abi
abidw "${headers[@]}" --drop-private-types --drop-undefined-syms --no-show-locs --no-corpus-path --out-file "$current" "$lib"

if [ "$mode" = --update ]; then
  mkdir -p "$(dirname "$record")"
  cp "$current" "$record"
  echo "recorded the ABI of $(basename "$lib") in abi/libmorvel.abi"
  exit 0
fi

if [ ! -f "$record" ]; then
  echo "no record abi/libmorvel.abi: bash scripts/abi.sh --update" >&2
  exit 1
fi
# abidiff's status: 0 for the same ABI; else bits for a change (4) and an
# incompatible one (8). Any change fails, added functions too: the record
# is the ABI as released. The types behind the public classes' pointers to
# their implementation (abi/internal.abignore) are not compared: callers
# never see their layout.
if ! abidiff --suppressions "$src/abi/internal.abignore" "$record" "$current" > "$work/diff.txt" 2>&1; then
  cat "$work/diff.txt"
  echo "the ABI of libmorvel.so differs from abi/libmorvel.abi; if that is meant, record it:" >&2
  echo "  bash scripts/abi.sh --update" >&2
  exit 1
fi
echo "the ABI of $(basename "$lib") is the one recorded in abi/libmorvel.abi"
