#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Lists MIPS I and MIPS32 code that uses every row of the MIPS32 opcode table
# with morvel and compares mnemonics and operands with GNU objdump's
# disassembly of the same S-record file (register names and number forms
# normalised). The words where the two decode differently on purpose are
# listed in mips32/DIFFERENCES.md; compare.py fails on any other difference
# and on a listed word that no longer differs.
set -u
bin=$1
src=${MORVEL_SOURCE_DIR:-$(dirname "$0")/../..}
dir=$src/tests/peers/mips32

for tool in mips-linux-gnu-as mips-linux-gnu-objcopy mips-linux-gnu-objdump python3; do
  if ! command -v "$tool" > /dev/null 2>&1; then
    echo "SKIP: $tool not found; the MIPS32 objdump comparison needs GNU binutils for MIPS and python3"
    exit 77
  fi
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

# image NAME ARCH: assemble NAME.s and write its text section as S-records
# at 0x80001000, then list it with morvel.
image() {
  local name=$1 arch=$2
  mips-linux-gnu-as -EB -march="$arch" -o "$tmp/$name.o" "$dir/$name.s" 2> "$tmp/as.err" ||
    { echo "FAIL: $name.s does not assemble: $(head -3 "$tmp/as.err")"; exit 1; }
  mips-linux-gnu-objcopy -O srec -j .text --change-addresses 0x80001000 \
    "$tmp/$name.o" "$tmp/$name.srec" 2> /dev/null ||
    { echo "FAIL: objcopy of $name.o"; exit 1; }
  "$bin" "$tmp/$name.srec" > "$tmp/$name.lst" 2> "$tmp/$name.err" ||
    { echo "FAIL: morvel exit status for $name.srec"; fail=1; }
}

# check PASS NAME MACHINE: objdump NAME.srec as MACHINE and compare.
check() {
  local pass=$1 name=$2 machine=$3
  mips-linux-gnu-objdump -D -b srec -m "$machine" -EB -M no-aliases "$tmp/$name.srec" \
    > "$tmp/$pass.dump" 2> "$tmp/objdump.err" ||
    { echo "FAIL: objdump -m $machine: $(head -3 "$tmp/objdump.err")"; fail=1; return; }
  python3 "$dir/compare.py" "$pass" "$tmp/$name.lst" "$tmp/$pass.dump" "$dir/DIFFERENCES.md" ||
    fail=1
}

image rows_mips1 mips1
image rows_mips32 mips32
check mips1 rows_mips1 mips:3000
check mips32 rows_mips32 mips:isa32
check mips1-as-mips32 rows_mips1 mips:isa32

[ "$fail" = 0 ] && echo "PASS: MIPS32 listing agrees with objdump apart from the documented rows"
exit "$fail"
