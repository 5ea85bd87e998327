#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The tool on other hosts: cross-builds morvel and its unit tests for
# aarch64 Linux, big-endian MIPS Linux and 64-bit Windows with Debian's cross
# compilers (GoogleTest built from Debian's googletest sources), then runs,
# under qemu-user and wine, the unit tests, the golden cases, and a check of
# file names with spaces and non-ASCII characters. The fuzzers and the peer
# tests run on the build host only. Each test that cannot run on a target is
# named here with its reason and printed when it is left out.
#
# Usage: scripts/cross.sh [TARGET...]   (targets: aarch64 mips windows; all by default)
# The packages it needs are in the list at the top of scripts/check.sh, which calls it.
set -eEuo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# A failing step says which step and which command failed, and the last line
# says whether everything passed.
step=start
trap 'echo "cross.sh: step \"$step\" failed: $BASH_COMMAND (exit status $?, line $LINENO)" >&2' ERR
gtest_source=/usr/src/googletest
jobs=$(nproc)
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)

targets=("$@")
[ ${#targets[@]} = 0 ] && targets=(aarch64 mips windows)

# The unit tests a target leaves out: "PATTERN|reason" (gtest filter patterns).
spawning="the tests start the tool as a child process, which qemu-user runs only with binfmt_misc registered"
skips_for() {
  case $1 in
    aarch64 | mips) skips=("Robustness.*|$spawning") ;;
    windows)
      skips=(
        "Robustness.*|not built for Windows: starts the tool with posix_spawn, pipes and poll"
        "Tool.OutputFileIsOpenedFirstAndNeverAnInput|makes a symbolic link, which wine cannot (the same-file check by another name is run below)"
        "Tool.OutputFileIsNeverTheFileStandardInputReads|makes a symbolic link and reads /dev/null, which wine cannot"
      )
      ;;
  esac
}

# The program that runs a target's executables, as words.
runner_for() {
  case $1 in
    aarch64) runner=(qemu-aarch64 -L /usr/aarch64-linux-gnu) ;;
    mips) runner=(qemu-mips -L /usr/mips-linux-gnu) ;;
    windows)
      local wine
      wine=$(command -v wine64 || command -v wine || true)
      [ -z "$wine" ] && [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64
      [ -n "$wine" ] || { echo "cross.sh: wine64 not found (Debian package wine64)" >&2; exit 1; }
      runner=("$wine")
      ;;
    *) echo "cross.sh: unknown target $1" >&2; exit 1 ;;
  esac
}

toolchain_for() {
  case $1 in
    aarch64) toolchain=cmake/toolchain-aarch64-linux-gnu.cmake ;;
    mips) toolchain=cmake/toolchain-mips-linux-gnu.cmake ;;
    windows) toolchain=cmake/toolchain-x86_64-w64-mingw32.cmake ;;
  esac
}

# Temporary files, wine's server directory among them, stay in the build
# folder and are removed at the end.
tmp=$root/build/cross-tmp
rm -rf "$tmp"
mkdir -p "$tmp"
export TMPDIR=$tmp
scratch=$tmp/scratch
mkdir -p "$scratch"
wineserver=
wine_started=
said=
finish() {
  local status=$1
  # The wine server of our own prefix only, and waited for, so that nothing
  # of it is left in the temporary folder.
  if [ -n "$wine_started" ]; then
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
  fi
  rm -rf "$tmp"
  if [ "$status" != 0 ] && [ -z "$said" ]; then
    echo "== cross: FAILED in step \"$step\" (exit status $status)"
  fi
}
trap 'finish $?' EXIT

# The wine prefix lives in the build folder (build/cross-windows/wine): made
# on the first run, reused by the later ones. A persistent server is started
# first, so that the many short runs of the golden cases do not each start
# one. A server that already runs for the prefix (a previous run's, or one
# that is about to exit on its own) makes wineserver -p exit with status 2:
# it is stopped and replaced. Without a persistent server wine still works,
# only slower.
export WINEDEBUG=-all
start_wine() {
  export WINEPREFIX=$root/build/cross-windows/wine
  mkdir -p "$WINEPREFIX"
  wineserver=$(command -v wineserver || true)
  [ -z "$wineserver" ] && [ -x /usr/lib/wine/wineserver ] && wineserver=/usr/lib/wine/wineserver
  if [ -n "$wineserver" ]; then
    wine_started=1
    if ! "$wineserver" -p 2>/dev/null; then
      "$wineserver" -k 2>/dev/null || true
      "$wineserver" -w 2>/dev/null || true
      "$wineserver" -p 2>/dev/null ||
        echo "   wineserver -p failed: each wine run starts a server of its own"
    fi
  fi
  # Creates the prefix on the first run (about 10 s), or updates it.
  if ! "${runner[@]}" cmd /c exit >"$tmp/wine-start.log" 2>&1; then
    cat "$tmp/wine-start.log" >&2
    echo "cross.sh: wine cannot start a program in $WINEPREFIX" >&2
    return 1
  fi
}

# names_check TOOL...: the tool reads and writes files whose names have
# spaces and non-ASCII characters, with the same bytes as under plain
# names; and an output naming an input by another path is refused.
names_check() {
  local d=$scratch/names dir
  rm -rf "$d"
  dir="$d/dir with spaces ünï"
  mkdir -p "$dir"
  cp examples/hello.srec "$d/plain.srec"
  cp examples/hello.srec "$dir/hélló wörld.srec"
  local form fails=0 checks=0
  for form in -b -n -s -f ""; do
    (cd "$d" && "$@" $form plain.srec -o plain.out >plain.stdout 2>plain.err) || true
    (cd "$d" && "$@" $form "dir with spaces ünï/hélló wörld.srec" -o "dir with spaces ünï/öut ß.bin" \
      >"dir with spaces ünï/stdöut" 2>"dir with spaces ünï/érr.txt") || true
    checks=$((checks + 1))
    if ! cmp -s "$d/plain.out" "$dir/öut ß.bin" || ! cmp -s "$d/plain.stdout" "$dir/stdöut" ||
      ! cmp -s "$d/plain.err" "$dir/érr.txt"; then
      echo "FAIL names: ${form:-listing} output differs under a non-ASCII name"
      fails=$((fails + 1))
    fi
    # Standard output carries the same bytes as the -o file (no CR added);
    # -s writes its records to standard output in either case.
    [ "$form" = -s ] && continue
    (cd "$d" && "$@" $form plain.srec >plain.stdout 2>/dev/null) || true
    checks=$((checks + 1))
    cmp -s "$d/plain.out" "$d/plain.stdout" || {
      echo "FAIL names: ${form:-listing} standard output differs from the -o file"
      fails=$((fails + 1))
    }
  done
  local status=0
  (cd "$d" && "$@" -n "dir with spaces ünï/hélló wörld.srec" -o "dir with spaces ünï/./hélló wörld.srec" \
    >/dev/null 2>same.err) || status=$?
  if [ "$status" != 1 ] || ! grep -q "is also an input" "$d/same.err" || ! cmp -s examples/hello.srec "$dir/hélló wörld.srec"; then
    echo "FAIL names: an output naming an input by another path was not refused (status $status)"
    fails=$((fails + 1))
  fi
  checks=$((checks + 1))
  echo "names: $((checks - fails)) of $checks checks passed"
  [ $fails = 0 ]
}

failed=()
for target in "${targets[@]}"; do
  step="$target: set-up"
  runner_for "$target"
  toolchain_for "$target"
  skips_for "$target"
  dir=build/cross-$target
  step="$target build"
  echo "== cross $target build"
  mkdir -p "$dir"
  if ! cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_TOOLCHAIN_FILE="$root/$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DMORVEL_GTEST_SOURCE=$gtest_source -DMORVEL_TESTS=ON >"$dir/configure.log" 2>&1; then
    cat "$dir/configure.log"
    echo "cross.sh: configuring $dir failed" >&2
    exit 1
  fi
  grep -h "is not built" "$dir/configure.log" | sed 's/^-- /   /' || true
  cmake --build "$dir" -j "$jobs" --target morvel morvel_unit_tests
  if [ "$target" = windows ]; then
    step="windows: starting wine"
    start_wine
  fi
  step="$target tests"

  tool=$root/$dir/morvel
  unit=$root/$dir/tests/morvel_unit_tests
  [ "$target" = windows ] && tool=$tool.exe unit=$unit.exe
  # The golden cases run the tool through a wrapper that starts the emulator.
  wrapper=$root/$dir/run-morvel
  printf '#!/bin/sh\nexec %s "%s" "$@"\n' "${runner[*]}" "$tool" >"$wrapper"
  chmod +x "$wrapper"

  echo "== cross $target tests (${runner[*]})"
  filter=
  for s in "${skips[@]}"; do
    echo "   skipped on $target: ${s%%|*}: ${s#*|}"
    filter+=${filter:+:}${s%%|*}
  done
  bad=()
  "${runner[@]}" "$unit" --gtest_brief=1 ${filter:+--gtest_filter=-$filter} || bad+=("unit tests")
  tests/cases/run.sh "$wrapper" "$root/tests/cases" || bad+=("golden cases")
  names_check "$wrapper" || bad+=("file names")
  if [ ${#bad[@]} = 0 ]; then
    echo "== cross $target: passed"
  else
    bad_list=$(IFS=,; echo "${bad[*]}")
    echo "== cross $target: FAILED: ${bad_list//,/, }"
    failed+=("$target")
  fi
done
if [ ${#failed[@]} != 0 ]; then
  said=1
  echo "== cross: FAILED on ${failed[*]} (the failures are listed above)"
  exit 1
fi
echo "== cross: all tests that ran passed on ${targets[*]}"
