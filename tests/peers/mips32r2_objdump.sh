#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Listings by the library's MIPS32 Release 2 tables (Isa::mips32r2, and
# MIPS16e for MIPS16 code) against GNU objdump, through morvel_list_isa
# (peers/list_isa.cpp, named in MORVEL_LIST_ISA):
# 1. mips32r2/rows_r2.s, every own row of the Release 2 table and the
#    encodings the classic table decodes otherwise, as S-records, against
#    objdump -m mips:isa32r2 word by word (mips32r2/compare.py; the words
#    that differ on purpose are listed in mips32r2/DIFFERENCES.md).
# 2. Whole programs: mips32r2/prog.c built by gcc at its default -march
#    (Release 2) and with -mips16 (MIPS16e), big- and little-endian, -O0 and
#    -O2, and mips32r2/rows16e.s (every MIPS16e row); S4 records from
#    morvel-syms; the listing against objdump -d instruction by instruction
#    (tests/syms/compare_elf.py with the Release 2 table).
# 3. The classic listing of the same images is still that of the tool.
# Usage: mips32r2_objdump.sh MORVEL; skips (77) without the cross tools or python3.
set -u
bin=$1
src=${MORVEL_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
dir=$src/tests/peers/mips32r2
list=${MORVEL_LIST_ISA:-$(dirname "$bin")/tests/morvel_list_isa}
syms=${MORVEL_SYMS:-$(dirname "$bin")/syms/morvel-syms}
for tool in mips-linux-gnu-as mips-linux-gnu-gcc mips-linux-gnu-ld mips-linux-gnu-objcopy \
            mips-linux-gnu-objdump python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool not found (needs the mips-linux-gnu cross binutils and gcc, and python3)"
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

# 1. The rows.
mips-linux-gnu-as -EB -march=mips32r2 -o rows.o "$dir/rows_r2.s" 2>as.err ||
  { echo "FAIL: rows_r2.s does not assemble: $(head -3 as.err)"; exit 1; }
mips-linux-gnu-objcopy -O srec -j .text --change-addresses 0x80001000 rows.o rows.srec
"$list" mips32r2 rows.srec >rows.lst 2>/dev/null || { echo "FAIL: morvel_list_isa on rows.srec"; fail=1; }
mips-linux-gnu-objdump -D -b srec -m mips:isa32r2 -EB -M no-aliases rows.srec >rows.dump
python3 "$dir/compare.py" mips32r2 rows.lst rows.dump "$dir/DIFFERENCES.md" || fail=1

# 2. Whole programs.
flags=(-mno-abicalls -fno-pic -G0 -ffreestanding -nostdlib -static -no-pie -fno-math-errno
       -Wl,-e,entry -Wl,--unresolved-symbols=ignore-all)
programs=()
for e in EB EL; do
  for o in O0 O2; do
    for m in r2 mips16; do
      name=prog-$e-$o-$m
      extra=()
      [ $m = mips16 ] && extra=(-mips16)
      if mips-linux-gnu-gcc -$e -$o "${extra[@]}" "${flags[@]}" -o $name.elf "$dir/prog.c" >$name.build 2>&1; then
        programs+=("$name $e")
      else
        echo "FAIL: cannot build $name:"; head -5 $name.build; fail=1
      fi
    done
  done
  name=rows16e-$e
  if mips-linux-gnu-as -$e -march=mips32r2 -o $name.o "$dir/rows16e.s" 2>$name.build &&
     mips-linux-gnu-ld -$e -Ttext=0x80001000 -e start32 -o $name.elf $name.o 2>>$name.build; then
    programs+=("$name $e")
  else
    echo "FAIL: cannot build $name:"; head -5 $name.build; fail=1
  fi
done
for entry in "${programs[@]}"; do
  read -r name e <<<"$entry"
  little=()
  [ "$e" = EL ] && little=(-l)
  "$syms" $name.elf >$name.s4 2>/dev/null || { echo "FAIL: morvel-syms $name.elf"; fail=1; continue; }
  mips-linux-gnu-objcopy -O srec $name.elf $name.srec
  "$list" mips32r2 "${little[@]}" $name.s4 $name.srec >$name.lst 2>/dev/null ||
    { echo "FAIL: $name: morvel_list_isa exit status"; fail=1; }
  mips-linux-gnu-objdump -d -z $name.elf >$name.objdump
  mips-linux-gnu-objdump -d -z -M no-aliases $name.elf >$name.objdump-plain
  out=$(python3 "$src/tests/syms/compare_elf.py" $name.objdump $name.objdump-plain $name.lst $name.s4 \
          "$dir/DIFFERENCES.md" mips32r2) ||
    { echo "FAIL: $name: the Release 2 listing disagrees with objdump:"; echo "$out" | head -30; fail=1; continue; }
  echo "$name: $(echo "$out" | head -1)"
  # 3. The classic listing is the tool's.
  "$bin" "${little[@]}" $name.s4 $name.srec >$name.tool 2>/dev/null
  "$list" classic "${little[@]}" $name.s4 $name.srec >$name.classic 2>/dev/null
  cmp -s $name.tool $name.classic || { echo "FAIL: $name: the classic listing differs from the tool's"; fail=1; }
done

[ $fail = 0 ] && echo "PASS: the Release 2 listings agree with objdump apart from the documented rows"
exit $fail
