#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whether a change of the code changed any output: runs two morvel programs
# over the benchmark workloads with every option set and compares the md5 of
# standard output, standard error, every file a run writes in its own folder
# (-o) and the exit status. Prints each difference; exits 1 when there is one.
# Not part of the test suite: it takes a minute or two on 64 MiB.
#
#   bash bench/same_output.sh NEW_MORVEL OLD_MORVEL [DATA_DIR]
#
# DATA_DIR defaults to bench/data/64, which `bash bench/run.sh` generates
# (or: morvel_bench_gen bench/data/64 64). Runs go side by side
# (SAME_JOBS, default 6) in a folder under /dev/shm; SAME_KEEP=1 keeps it.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
new=${1:?usage: bash bench/same_output.sh NEW_MORVEL OLD_MORVEL [DATA_DIR]}
ref=${2:?usage: bash bench/same_output.sh NEW_MORVEL OLD_MORVEL [DATA_DIR]}
data=${3:-$here/data/64}
[ -d "$data/many-s4" ] || { echo "no benchmark data in $data" >&2; exit 2; }
jobs=${SAME_JOBS:-6}
[ -x "$new" ] || { echo "no $new" >&2; exit 2; }
[ -x "$ref" ] || { echo "no $ref" >&2; exit 2; }
# Each run starts in a folder of its own.
new=$(realpath "$new") ref=$(realpath "$ref") data=$(realpath "$data")
work=$(mktemp -d /dev/shm/same.XXXXXX)
[ -n "${SAME_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
ulimit -f $((4 * 1024 * 1024))  # KiB: 4 GiB per file at most

sets_all=("" "-l" "-m" "-m -l" "-n" "-n -l" "-b" "-b -l" "-s" "-s -B16" "-s -B250" "-s -B7 -l"
  "-f" "-f -D" "-f -c" "-f -D -c -l" "-C img" "-A img" "-C img -l" "-T00001000" "-T80000000 -s"
  "-Tfffff000 -n" "-d" "-p" "-b -T10" "-o out.txt" "-n -o out.txt" "-s -o out.txt")
sets_few=("" "-n" "-b" "-s" "-f" "-C img" "-A img" "-m" "-l")
big=(asc.srec rand.srec)
others=(desc.srec syms-1000.srec syms-100000.srec syms-rand.srec mips16.srec mips32.srec small.srec)
many=$(ls "$data"/many-s4/*.srec | head -300 | tr '\n' ' ')
manyp=$(ls "$data"/many-plain/*.srec | head -300 | tr '\n' ' ')

cases=()
for f in "${big[@]}"; do for o in "${sets_all[@]}"; do cases+=("$o|$data/$f"); done; done
for f in "${others[@]}"; do for o in "${sets_few[@]}"; do cases+=("$o|$data/$f"); done; done
for o in "${sets_few[@]}"; do cases+=("$o|$many" "$o|$manyp"); done
cases+=("|$data/gap.srec" "-n|$data/gap.srec" "-s|$data/gap.srec" "-f|$data/gap.srec"
  "-b -o out.bin|$data/gap.srec" "|/nonexistent" "-n|$data/small.srec /nonexistent"
  "-B0 -s|$data/small.srec" "-x|$data/small.srec" "|")

run_one() {  # index binary options files
  local dir=$work/$1.$2 bin=$3 opts=$4 files=$5
  mkdir -p "$dir" && cd "$dir" || return
  # shellcheck disable=SC2086
  "$bin" $files $opts > >(md5sum > ../$1.$2.out) 2> >(md5sum > ../$1.$2.err)
  echo $? > "../$1.$2.rc"
  wait
  for g in *; do [ -e "$g" ] && md5sum "$g"; done > "../$1.$2.files" 2>/dev/null
  cd .. && rm -rf "$dir"
}
export -f run_one
export work

list=$work/list
: > "$list"
for i in "${!cases[@]}"; do
  IFS='|' read -r o f <<< "${cases[$i]}"
  printf '%s\t%s\t%s\t%s\n' "$i" ref "$ref" "$o" >> "$list.opts"
  printf '%s\0%s\0%s\0%s\0%s\0' "$i" ref "$ref" "$o" "$f" >> "$list"
  printf '%s\0%s\0%s\0%s\0%s\0' "$i" new "$new" "$o" "$f" >> "$list"
done
xargs -0 -n5 -P "$jobs" bash -c 'run_one "$@"' _ < "$list"

bad=0
for i in "${!cases[@]}"; do
  for k in out err rc files; do
    if ! cmp -s "$work/$i.ref.$k" "$work/$i.new.$k"; then
      echo "DIFFERENT $k: morvel ${cases[$i]}"
      bad=1
    fi
  done
done
echo "${#cases[@]} cases compared; $([ $bad = 0 ] && echo 'all the same' || echo 'differences above')"
exit $bad
