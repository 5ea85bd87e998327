#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# morvel-list against GNU objdump: prog.c (MIPS32 Release 2, gcc's default)
# with prog16.c (-mips16), -O2, linked dynamically (big- and little-endian)
# and statically (little-endian), the two objects, and both files at
# -mips16 as a shared object, each listed from the ELF file with
# --format=objdump and compared with objdump -d instruction by instruction
# (compare.py; the differences it allows are those of DIFFERENCES). Then the same program from its
# S-records and morvel-syms' records must give the same instructions, and
# the text form of the static one names the target of each branch's own
# address (targets.py).
# Usage: peer.sh MORVEL-LIST MORVEL-SYMS; skips (77) without the cross tools.
set -u
list=$1 syms=$2
here=$(cd "$(dirname "$0")" && pwd)
for tool in mips-linux-gnu-gcc mipsel-linux-gnu-gcc mips-linux-gnu-objdump mips-linux-gnu-objcopy python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool not found (the MIPS cross compilers and binutils)"; exit 77; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
ulimit -f 200000
fail=0
for cc in mips-linux-gnu-gcc mipsel-linux-gnu-gcc; do
  order=big
  [ $cc = mipsel-linux-gnu-gcc ] && order=little
  $cc -O2 -c -o prog.o "$here/prog.c" && $cc -O2 -mips16 -c -o prog16.o "$here/prog16.c" ||
    { echo "FAIL: $cc cannot compile prog.c, prog16.c"; fail=1; continue; }
  # Static (libc's code, some 100000 instructions) once: little-endian.
  # Besides: the relocatable objects themselves, and both files as a
  # shared object of MIPS16 code.
  links=(dynamic object object16 shared)
  [ $order = little ] && links+=(static)
  for link in "${links[@]}"; do
    name=$order-$link
    case $link in
      dynamic) $cc -o $name prog.o prog16.o 2>$name.build ;;
      static) $cc -static -o $name prog.o prog16.o 2>$name.build ;;
      object) cp prog.o $name ;;
      object16) cp prog16.o $name ;;
      shared) $cc -O2 -mips16 -fPIC -shared -o $name "$here/prog.c" "$here/prog16.c" 2>$name.build ;;
    esac || { echo "FAIL: $name: $(head -3 $name.build)"; fail=1; continue; }
    "$list" --format=objdump $name >$name.list 2>$name.err || { echo "FAIL: $name: exit status $?: $(head -3 $name.err)"; fail=1; }
    [ -s $name.err ] && { echo "FAIL: $name: messages: $(head -3 $name.err)"; fail=1; }
    mips-linux-gnu-objdump -d $name >$name.objdump
    mips-linux-gnu-objdump -d -M no-aliases $name >$name.plain
    out=$(python3 "$here/compare.py" objdump $name.list $name.objdump $name.plain) ||
      { echo "FAIL: $name disagrees with objdump -d:"; echo "$out" | head -30; fail=1; continue; }
    echo "$name: $(echo "$out" | tr '\n' ';')"
    # The same program from its S-records, labelled by morvel-syms (a
    # relocatable object's sections all start at 0: it has no one image).
    [ $link = object ] || [ $link = object16 ] && continue
    mips-linux-gnu-objcopy -O srec $name $name.srec
    "$syms" $name >$name.s4
    "$list" --format=objdump --endian=$order $name.s4 $name.srec >$name.srec-list 2>$name.srec-err ||
      { echo "FAIL: $name.srec: exit status $?: $(head -3 $name.srec-err)"; fail=1; }
    out=$(python3 "$here/compare.py" same $name.list $name.srec-list) ||
      { echo "FAIL: $name: the S-records list otherwise:"; echo "$out" | head -20; fail=1; continue; }
    echo "$name from S-records: $out"
    # Pieces listed by several threads join to the listing of one.
    "$list" --threads=1 $name >$name.one
    "$list" --threads=7 $name | cmp -s - $name.one || { echo "FAIL: $name: 7 threads list otherwise than 1"; fail=1; }
    # The text form copies the text of a word listed before: a branch or a
    # jump still names the target of its own address (libc has thousands
    # of them, many a word seen before).
    if [ $link = static ]; then
      out=$(python3 "$here/targets.py" $name.one) || { echo "FAIL: $name: a target of another address:"; echo "$out" | head -10; fail=1; }
      echo "$name text form: $out"
    fi
  done
done
[ $fail = 0 ] && echo "PASS: morvel-list agrees with objdump -d up to DIFFERENCES, and from S-records"
exit $fail
