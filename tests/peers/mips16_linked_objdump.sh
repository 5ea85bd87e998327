#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# MIPS16 code in linked programs, listed by the library's Release 2 tables
# (Isa::mips32r2, MIPS16e for MIPS16 code) and by the tool, against GNU
# objdump: a C program of some thousands of lines (mips16_linked/gen_prog.py:
# switch statements, constant tables, 64-bit and floating-point arithmetic,
# MIPS32 functions among the MIPS16 ones) built with -mips16 -O2 by Debian's
# gcc, big-endian (mips-linux-gnu-gcc) and little-endian (mipsel-linux-gnu-gcc),
# each as a dynamically linked program (a position-independent executable,
# which the linker marks MIPS16 functions in by odd values) and as a static
# one (the C library's MIPS32 code around the program's MIPS16 code).
# 1. S-records of every loaded section (objcopy -O srec) with the S4 records
#    of morvel-syms, listed through morvel_list_isa mips32r2, agree with
#    objdump -d instruction by instruction (tests/syms/compare_elf.py with
#    the table of mips32r2/DIFFERENCES.md): same address, same halfwords or
#    word, so MIPS16 and MIPS32 code are told apart throughout.
# 2. The tool lists every line at the same address with the same halfwords
#    or word as the library (its classic tables differ in the text of
#    Release 2 and MIPS16e instructions only), with one thread and with many;
#    its listing is the library's classic one.
# Usage: mips16_linked_objdump.sh MORVEL; skips (77) without the cross tools or python3.
set -u
bin=$1
src=${MORVEL_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
dir=$src/tests/peers
list=${MORVEL_LIST_ISA:-$(dirname "$bin")/tests/morvel_list_isa}
syms=${MORVEL_SYMS:-$(dirname "$bin")/syms/morvel-syms}
for tool in mips-linux-gnu-gcc mips-linux-gnu-objcopy mips-linux-gnu-objdump mips-linux-gnu-readelf \
            mipsel-linux-gnu-gcc mipsel-linux-gnu-objcopy mipsel-linux-gnu-objdump mipsel-linux-gnu-readelf python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool not found (needs gcc-mips-linux-gnu, gcc-mipsel-linux-gnu, their binutils, and python3)"
    exit 77
  fi
done
for prog in "$list" "$syms"; do
  if [ ! -x "$prog" ]; then
    echo "SKIP: $prog not built (morvel-syms needs libelf)"
    exit 77
  fi
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
fail=0
# The listings are some megabytes each.
ulimit -f 262144

python3 "$dir/mips16_linked/gen_prog.py" 60 >prog.c
programs=()
for e in EB EL; do
  cross=mips-linux-gnu
  [ $e = EL ] && cross=mipsel-linux-gnu
  if ! $cross-gcc -mips16 -O2 -c -o prog-$e.o prog.c >prog-$e.build 2>&1; then
    echo "FAIL: cannot compile prog.c for $e:"; head -5 prog-$e.build; fail=1; continue
  fi
  for link in dynamic static; do
    extra=()
    [ $link = static ] && extra=(-static)
    name=prog-$e-$link
    if $cross-gcc "${extra[@]}" -o $name.elf prog-$e.o >$name.build 2>&1; then
      programs+=("$name $e $cross")
    else
      echo "FAIL: cannot link $name:"; head -5 $name.build; fail=1
    fi
  done
done

# The first two columns of a listing: where each line is and what it holds.
columns() { awk '{ print $1, $2 }' "$1"; }

for entry in "${programs[@]}"; do
  read -r name e cross <<<"$entry"
  little=()
  [ "$e" = EL ] && little=(-l)
  "$syms" $name.elf >$name.s4 2>$name.syms-err || { echo "FAIL: morvel-syms $name.elf"; fail=1; continue; }
  # The sections objdump -d lists (those of code) and .rodata after them,
  # where switch tables follow the last MIPS16 function; without the others
  # (.interp, .dynstr, ...), whose lengths would put the words of the
  # following bytes off their boundaries.
  only=()
  for section in $($cross-readelf -SW $name.elf | python3 -c '
import re, sys
for line in sys.stdin:
    m = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+[0-9a-f]+\s+[0-9a-f]+\s+[0-9a-f]+\s+[0-9a-f]+\s+(\S*)", line)
    if m and ("X" in m.group(2) or m.group(1) == ".rodata"):
        print(m.group(1))'); do
    only+=(-j "$section")
  done
  $cross-objcopy -O srec "${only[@]}" $name.elf $name.srec
  "$list" mips32r2 "${little[@]}" $name.s4 $name.srec >$name.lst 2>/dev/null ||
    { echo "FAIL: $name: morvel_list_isa exit status"; fail=1; }
  $cross-objdump -d -z $name.elf >$name.objdump
  $cross-objdump -d -z -M no-aliases $name.elf >$name.objdump-plain
  out=$(python3 "$src/tests/syms/compare_elf.py" $name.objdump $name.objdump-plain $name.lst $name.s4 \
          "$dir/mips32r2/DIFFERENCES.md" mips32r2)
  status=$?
  mismatches=$(echo "$out" | awk '/^MISMATCH/ { n++ } /^\.\.\. and / { n += $3 } END { print n + 0 }')
  echo "$name: $(echo "$out" | head -1), $mismatches mismatches"
  [ $status = 0 ] || { echo "FAIL: $name: the Release 2 listing disagrees with objdump:"; echo "$out" | head -30; fail=1; }
  # 2. The tool: one thread and as many as it takes.
  "$bin" "${little[@]}" $name.s4 $name.srec >$name.tool 2>/dev/null || { echo "FAIL: $name: morvel exit status"; fail=1; }
  if command -v taskset >/dev/null 2>&1; then
    taskset -c 0 "$bin" "${little[@]}" $name.s4 $name.srec >$name.tool1 2>/dev/null
    cmp -s $name.tool $name.tool1 || { echo "FAIL: $name: the tool's listing depends on its threads"; fail=1; }
  fi
  "$list" classic "${little[@]}" $name.s4 $name.srec >$name.classic 2>/dev/null
  cmp -s $name.tool $name.classic || { echo "FAIL: $name: the classic listing differs from the tool's"; fail=1; }
  cmp -s <(columns $name.tool) <(columns $name.lst) ||
    { echo "FAIL: $name: the tool's lines are not where the library's are:"; diff <(columns $name.lst) <(columns $name.tool) | head -10; fail=1; }
done

[ $fail = 0 ] && echo "PASS: the linked MIPS16 programs list as objdump lists them"
exit $fail
