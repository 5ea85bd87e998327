#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets (clang, ASan + UBSan) in build-fuzz/ and runs
# each for SECONDS seconds (default 60). Exits non-zero when a target finds
# anything (crash, sanitizer report, leak, timeout) or when a saved
# regression input fails again.
#
#   bash fuzz/run.sh [SECONDS]        every target
#   FUZZ_TARGETS="fuzz_image" bash fuzz/run.sh 30
#   FUZZ_JOBS=4 bash fuzz/run.sh 60   targets side by side
#
# Corpora grow in fuzz/corpus-work/TARGET (not versioned), seeded from
# fuzz/corpus/TARGET and the test fixtures. Findings are written to
# fuzz/corpus-work/findings/; copy one to fuzz/regressions/TARGET/ once the
# bug is fixed so that every later run replays it.
set -u
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
work=$here/corpus-work
jobs=${FUZZ_JOBS:-1}

command -v clang++ >/dev/null || { echo "fuzz: clang++ not found" >&2; exit 1; }
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DMORVEL_FUZZ=ON -DMORVEL_PYTHON=OFF \
    -DMORVEL_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
fi
cmake --build "$build" || { echo "fuzz: build failed" >&2; exit 1; }

targets=${FUZZ_TARGETS:-$(cd "$here" && ls fuzz_*.cpp | sed 's/\.cpp$//')}
mkdir -p "$work/findings"

# Seeds from the fixtures: S-record files of the golden cases and peer tests.
fixtures() {
  find "$root/tests" -type f \( -name '*.srec' -o -name '*.s19' -o -name '*.s28' -o -name '*.s37' \) \
    -size -4k 2>/dev/null
}

# Command-line headers of fuzz_convert (see fuzz_convert.cpp): listing, -n,
# -b, -m, -l, -s -B16, -f -D -c, -C, -A, -T and several files.
convert_headers=(
  '\x00\x00\x00\x00\x00\x00\x00\x00'
  '\x02\x00\x00\x00\x00\x00\x00\x00'
  '\x01\x00\x00\x00\x00\x00\x00\x00'
  '\x08\x00\x00\x00\x00\x00\x00\x00'
  '\x06\x00\x00\x00\x00\x00\x00\x01'
  '\x10\x10\x10\x00\x00\x00\x00\x00'
  '\xe0\x00\x00\x00\x00\x00\x00\x00'
  '\x00\x02\x00\x00\x00\x00\x00\x00'
  '\x00\x04\x00\x00\x00\x00\x00\x04'
  '\x00\x88\x00\x80\x00\x00\x00\x02'
  '\x00\x80\x00\x00\x00\x00\x00\x40'
)

seed() {
  local t=$1 dir=$work/$1
  mkdir -p "$dir"
  [ -d "$here/corpus/$t" ] && cp -n "$here/corpus/$t"/* "$dir"/ 2>/dev/null
  case $t in
    fuzz_srec_line)
      fixtures | while read -r f; do cp -n "$f" "$dir/fixture-$(basename "$f")"; done ;;
    fuzz_convert)
      local i=0
      for h in "${convert_headers[@]}"; do
        fixtures | while read -r f; do
          out="$dir/fixture-$i-$(basename "$f")"
          [ -e "$out" ] || { printf "$h" >"$out"; cat "$f" >>"$out"; }
        done
        i=$((i + 1))
      done ;;
    fuzz_elf)
      # Small object files, each behind the byte that chooses -g and -T.
      local o=$work/elf-seed.o
      for b in '\x00' '\x03'; do
        cc -c -o "$o" "$root/tests/syms/ok.c" 2>/dev/null && { printf "$b"; cat "$o"; } >"$dir/host-${b:2}.o"
        mips-linux-gnu-as -o "$o" "$root/tests/syms/locals.s" 2>/dev/null &&
          { printf "$b"; cat "$o"; } >"$dir/mips-${b:2}.o"
      done
      rm -f "$o" ;;
  esac
}

status=0
replay() {
  local t=$1 dir=$here/regressions/$t
  [ -d "$dir" ] || return 0
  local files=("$dir"/*)
  [ -e "${files[0]}" ] || return 0
  if ! "$build/fuzz/$t" "${files[@]}" >"$work/findings/$t.replay.log" 2>&1; then
    echo "FAIL $t: a saved regression input fails again (see $work/findings/$t.replay.log)"
    return 1
  fi
}

run_one() {
  local t=$1 log=$work/findings/$t.log
  "$build/fuzz/$t" "$work/$t" -max_total_time="$seconds" -max_len=4096 -timeout=20 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/findings/$t-" \
    >"$log" 2>&1
  local rc=$?
  local runs cov
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*')
  if [ $rc != 0 ]; then
    echo "FAIL $t: finding after ${runs:-?} runs (log: $log)"
    grep -m3 -E 'ERROR|runtime error|invariant|differs|SUMMARY' "$log" | sed 's/^/  /'
    ls "$work/findings/$t-"* 2>/dev/null | sed 's/^/  input: /'
    return 1
  fi
  echo "ok   $t: ${runs:-?} runs in ${seconds}s, coverage ${cov:-?} edges, corpus $(ls "$work/$t" | wc -l) inputs"
}

for t in $targets; do
  [ -x "$build/fuzz/$t" ] || { echo "FAIL $t: not built"; status=1; continue; }
  seed "$t"
  replay "$t" || status=1
done

results=$(mktemp)
for t in $targets; do
  [ -x "$build/fuzz/$t" ] || continue
  run_one "$t" >>"$results" &
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
done
wait
cat "$results"
grep -q '^FAIL' "$results" && status=1
rm -f "$results"
exit $status
