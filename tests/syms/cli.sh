#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# morvel-syms on the command line: options (-g, -T, -o and its checks, bad
# option, bad arg count, standard input) and every kind of bad input, each
# beside a good file: a clear message naming the bad file, exit status 1,
# the good file's records written whole and nothing of the bad one.
# The good file is a host object (another machine: allowed).
# Usage: cli.sh MORVEL-SYMS MORVEL CC; skips (77) without python3 or CC.
set -u
syms=$1 morvel=$2 cc=$3
here=$(cd "$(dirname "$0")" && pwd)
for tool in python3 "$cc"; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool not found"; exit 77; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
fail=0
bad() { echo "FAIL: $*"; fail=1; }

"$cc" -c -o ok.o "$here/ok.c" || { echo "FAIL: $cc cannot build ok.o"; exit 1; }
"$syms" ok.o >ok.s4 2>ok.err || bad "ok.o: exit status $?"
[ -s ok.err ] && bad "ok.o: unexpected message: $(cat ok.err)"
for name in visible_counter visible_function hidden_counter hidden_function keep_hidden; do
  grep -q "[0-9A-F]\{8\}$name," ok.s4 || bad "ok.o: $name missing from the records"
done
grep -q 'ok\.c' ok.s4 && bad "ok.o: the file symbol is written"
# morvel reads every entry back (its -n lists the S4 entries).
"$morvel" -n ok.s4 >ok.list 2>/dev/null
[ "$(wc -l <ok.list)" = 5 ] || bad "morvel -n reads $(wc -l <ok.list) entries of ok.s4, not 5"

# -g: external symbols only.
"$syms" -g ok.o >g.s4 2>/dev/null || bad "-g: exit status $?"
grep -q "hidden_counter\|hidden_function" g.s4 && bad "-g writes local symbols"
grep -q visible_function g.s4 || bad "-g drops visible_function"

# -T as morvel reads it: hex with or without 0x, in a letter group, no number leaves 0.
value() { "$morvel" -n "$1" 2>/dev/null | awk -v n="$2" '$2 == n { print $1 }'; }
base=$(value ok.s4 visible_function)
"$syms" -T80000000 ok.o >t1.s4 && "$syms" -T0x80000000 ok.o >t2.s4 || bad "-T: exit status"
cmp -s t1.s4 t2.s4 || bad "-T80000000 and -T0x80000000 differ"
want=$(printf '%08x:' $(( (0x${base%:} + 0x80000000) & 0xffffffff )))
[ "$(value t1.s4 visible_function)" = "$want" ] || bad "-T80000000: visible_function at $(value t1.s4 visible_function), not $want"
"$syms" -Tzz ok.o >tzz.s4 && cmp -s tzz.s4 ok.s4 || bad "-Tzz changes the values"
"$syms" -gT10 ok.o >gt.s4 || bad "-gT10: exit status"
grep -q hidden_counter gt.s4 && bad "-gT10 does not set -g"

# Standard input when no file is named.
"$syms" <ok.o >stdin.s4 2>/dev/null || bad "standard input: exit status $?"
cmp -s stdin.s4 ok.s4 || bad "standard input gives other records than the file"

# Bad inputs: NAME | how it is made | what the message says.
printf 'S00600004844521B\n' >text.srec
: >empty.o
mkdir dir.o
for how in truncate shoff strtab-index name-past-end strip; do
  python3 "$here/elf_patch.py" ok.o "$how.o" "$how" || bad "elf_patch.py $how"
done
while IFS='|' read -r name message; do
  "$syms" ok.o "$name" ok.o >out.s4 2>err.txt
  status=$?
  [ $status = 1 ] || bad "$name: exit status $status, not 1"
  cat ok.s4 ok.s4 | cmp -s - out.s4 || bad "$name: the output is not the good file's records twice"
  [ "$(wc -l <err.txt)" = 1 ] || bad "$name: $(wc -l <err.txt) message lines: $(cat err.txt)"
  grep -qF -- "$message" err.txt || bad "$name: message '$(cat err.txt)' lacks '$message'"
done <<'CASES'
text.srec|text.srec: not an ELF file
empty.o|empty.o: empty file
dir.o|can't open dir.o: Is a directory
missing.o|can't open missing.o: No such file or directory
truncate.o|truncate.o: bad ELF file: section headers past the end of the file
shoff.o|shoff.o: bad ELF file: section headers past the end of the file
strtab-index.o|strtab-index.o: bad ELF file: string table index 999 out of range
name-past-end.o|name-past-end.o: bad ELF file: name of symbol
strip.o|strip.o: no symbol table
CASES

# -o: the records go to the file; never one of the inputs, by name or by
# another name for the same file, and then the file is left as it was.
"$syms" -o out.s4 ok.o || bad "-o: exit status $?"
cmp -s out.s4 ok.s4 || bad "-o out.s4: other records than on standard output"
cp ok.o copy.o
ln -s copy.o link.o
for out in copy.o link.o ./copy.o; do
  "$syms" copy.o -o "$out" >stdout.txt 2>err.txt
  status=$?
  [ $status = 1 ] || bad "-o $out over its input: exit status $status"
  grep -qx "$out is also an input" err.txt || bad "-o $out over its input: message '$(cat err.txt)'"
  cmp -s copy.o ok.o || bad "-o $out: the input was changed"
done
# Standard input is an input too, whichever name the output gives it.
for out in copy.o link.o; do
  "$syms" -o "$out" <copy.o >stdout.txt 2>err.txt
  status=$?
  [ $status = 1 ] || bad "-o $out over standard input: exit status $status"
  grep -qx "$out is also an input" err.txt || bad "-o $out over standard input: message '$(cat err.txt)'"
  cmp -s copy.o ok.o || bad "-o $out over standard input: the input was changed"
done
"$syms" -o fresh.s4 fresh.s4 2>/dev/null
[ -e fresh.s4 ] && bad "-o fresh.s4 fresh.s4 creates the file"
# A failed run (here: /dev/zero, which is no regular file and longer than
# an input that is not one may be) leaves the -o file as it was, and
# creates none.
printf 'old' >keep.s4
"$syms" ok.o /dev/zero -o keep.s4 2>err.txt
status=$?
[ $status = 1 ] || bad "/dev/zero: exit status $status, not 1"
grep -qx "can't read /dev/zero: not a regular file, and longer than 268435456 bytes" err.txt ||
  bad "/dev/zero: message '$(cat err.txt)'"
[ "$(cat keep.s4)" = old ] || bad "/dev/zero -o keep.s4: the file was changed"
"$syms" ok.o missing.o -o new.s4 2>/dev/null
[ -e new.s4 ] && bad "a failed run creates its -o file"
ls -A | grep -q '^\.' && bad "a new file is left beside the -o file: $(ls -A | grep '^\.')"
"$syms" -o nodir/x.s4 ok.o 2>err.txt
[ $? = 1 ] && grep -qx "can't open nodir/x.s4" err.txt || bad "-o into a missing folder: $(cat err.txt)"

# Option errors, as morvel reports them.
"$syms" ok.o -o >stdout.txt 2>err.txt
status=$?
[ $status = 1 ] && grep -qx "bad arg count" stdout.txt || bad "-o last: status $status, '$(cat stdout.txt)'"
"$syms" -x ok.o >stdout.txt 2>err.txt
status=$?
[ $status = 255 ] || bad "-x: exit status $status, not 255"
[ -s stdout.txt ] && bad "-x writes to standard output"
head -1 err.txt | grep -qx "x: bad option" || bad "-x: first line '$(head -1 err.txt)'"
sed -n 2p err.txt | grep -q "^usage: morvel-syms " || bad "-x: no usage line after the message"

# The bad option's usage is short and points to --help; --help and
# --version answer on standard output wherever they stand, and read no file.
[ "$(wc -l <err.txt)" = 3 ] && sed -n 3p err.txt | grep -qx "Try 'morvel-syms --help' for more information." ||
  bad "-x: not the short usage: $(cat err.txt)"
for args in "--help" "-g missing.o --help" "--version" "missing.o --version -x"; do
  # shellcheck disable=SC2086
  "$syms" $args >stdout.txt 2>err.txt
  status=$?
  [ $status = 0 ] && [ ! -s err.txt ] || bad "$args: status $status, '$(cat err.txt)'"
  case $args in
    *--help*) head -1 stdout.txt | grep -q "^usage: morvel-syms " && grep -q "^  --version " stdout.txt ||
      bad "$args: no help text: $(cat stdout.txt)" ;;
    *) grep -qx "morvel-syms (morvel) [0-9][0-9.]*" stdout.txt || bad "$args: version '$(cat stdout.txt)'" ;;
  esac
done
"$syms" --external ok.o >stdout.txt 2>err.txt
status=$?
[ $status = 255 ] && head -1 err.txt | grep -qx -- "--external: bad option" && [ ! -s stdout.txt ] ||
  bad "--external: status $status, '$(cat err.txt)'"
"$syms" --help >/dev/full 2>err.txt
[ $? = 1 ] && grep -qx "can't write stdout" err.txt || bad "--help to a full device: '$(cat err.txt)'"

[ $fail = 0 ] && echo "PASS: morvel-syms options and bad inputs"
exit $fail
