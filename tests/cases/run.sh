#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every golden case: NAME.args holds the arguments (one line, words
# split by the shell; the word IN stands for NAME.srec, OUT for a scratch
# output file; other names are files of this folder). Compared exactly:
# standard output with NAME.out, standard error with NAME.err (each empty
# when the file is absent), the exit status with NAME.status (0 when absent)
# and, when NAME.outfile exists, the OUT file with it.
# With --rebase the expected files are rewritten from the current results;
# an empty standard output or error is written as no file.
set -u
bin=$1
dir=$2
rebase=${3:-}
fail=0
pass=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for args_file in "$dir"/*.args; do
  [ -e "$args_file" ] || continue
  name=$(basename "$args_file" .args)
  base=$dir/$name
  read -r -a words < "$args_file" || true
  argv=()
  for w in "${words[@]}"; do
    case $w in
      IN) argv+=("$base.srec") ;;
      OUT) argv+=("$tmp/out") ;;
      *) argv+=("$w") ;;
    esac
  done
  rm -f "$tmp/out"
  stdin=/dev/null
  [ -e "$base.stdin" ] && stdin=$base.stdin
  (cd "$dir" && "$bin" "${argv[@]}" <"$stdin" >"$tmp/stdout" 2>"$tmp/stderr")
  status=$?
  if [ "$rebase" = "--rebase" ]; then
    for stream in out err; do
      if [ -s "$tmp/std$stream" ]; then cp "$tmp/std$stream" "$base.$stream"; else rm -f "$base.$stream"; fi
    done
    if [ "$status" != 0 ]; then echo "$status" > "$base.status"; else rm -f "$base.status"; fi
    [ -e "$tmp/out" ] && cp "$tmp/out" "$base.outfile"
    continue
  fi
  expected_status=0
  [ -e "$base.status" ] && expected_status=$(cat "$base.status")
  ok=1
  want_out=$base.out
  want_err=$base.err
  [ -e "$want_out" ] || want_out=/dev/null
  [ -e "$want_err" ] || want_err=/dev/null
  cmp -s "$tmp/stdout" "$want_out" || { echo "FAIL $name: stdout differs"; diff <(xxd "$want_out") <(xxd "$tmp/stdout") | head -20; ok=0; }
  cmp -s "$tmp/stderr" "$want_err" || { echo "FAIL $name: stderr differs"; diff "$want_err" "$tmp/stderr" | head -20; ok=0; }
  [ "$status" = "$expected_status" ] || { echo "FAIL $name: status $status, expected $expected_status"; ok=0; }
  if [ -e "$base.outfile" ]; then
    cmp -s "$tmp/out" "$base.outfile" || { echo "FAIL $name: output file differs"; ok=0; }
  fi
  if [ $ok = 1 ]; then pass=$((pass + 1)); else fail=$((fail + 1)); fi
done
echo "golden cases: $pass passed, $fail failed"
[ $fail = 0 ]
