#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# morvel-syms on programs built by the MIPS cross tools, both byte orders:
# prog.c (MIPS16 and MIPS32 functions, switch tables and literal pools in
# MIPS16 code, static data) at -O0 and -O2, big16.c (a MIPS16 function with
# literal pools in its middle), locals.s (local and temporary labels, a name
# with a comma, a name too long for a record), names.cc (long mangled C++
# names, when g++ for MIPS is there).
# 1. The records hold exactly the symbols and values readelf -sW shows, by
#    the selection rules (check_readelf.py), also under -g and -T.
# 2. End to end, as the manual tells users: objcopy -O srec prog.elf
#    prog.srec; morvel-syms prog.elf > prog.s4; morvel prog.s4 prog.srec
#    (-l for little-endian) agrees instruction by instruction with
#    objdump -d prog.elf, MIPS16 routines included (compare_elf.py).
# Usage: cross.sh MORVEL-SYMS MORVEL; skips (77) without the cross tools or python3.
set -u
syms=$1 morvel=$2
here=$(cd "$(dirname "$0")" && pwd)
for tool in mips-linux-gnu-gcc mips-linux-gnu-as mips-linux-gnu-ld mips-linux-gnu-objcopy \
            mips-linux-gnu-objdump mips-linux-gnu-readelf python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool not found (needs gcc-mips-linux-gnu, binutils-mips-linux-gnu and python3)"
    exit 77
  fi
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
fail=0
flags=(-march=mips2 -mno-abicalls -fno-pic -G0 -ffreestanding -nostdlib -static -no-pie -Wl,-e,entry)

# Each program: NAME ENDIAN and how to build NAME.elf.
programs=()
build() {
  local name=$1 e=$2
  shift 2
  if "$@" >"$name.build" 2>&1; then programs+=("$name $e"); else echo "FAIL: cannot build $name:"; cat "$name.build"; fail=1; fi
}
for e in EB EL; do
  for o in O0 O2; do
    build "prog-$e-$o" $e mips-linux-gnu-gcc -$e -$o "${flags[@]}" -o "prog-$e-$o.elf" "$here/prog.c"
  done
  build "big16-$e" $e mips-linux-gnu-gcc -$e -O2 "${flags[@]}" -o "big16-$e.elf" "$here/big16.c"
  build "locals-$e" $e sh -c "mips-linux-gnu-as -$e -o locals-$e.o '$here/locals.s' &&
    mips-linux-gnu-ld -$e -Ttext=0x80001000 -e start32 -o locals-$e.elf locals-$e.o"
  if command -v mips-linux-gnu-g++ >/dev/null 2>&1; then
    build "names-$e" $e mips-linux-gnu-g++ -$e -O2 "${flags[@]}" -fno-exceptions -fno-rtti \
      -o "names-$e.elf" "$here/names.cc"
  elif [ -n "${MORVEL_REQUIRE_PEERS:-}" ]; then
    echo "FAIL: mips-linux-gnu-g++ not found (g++-mips-linux-gnu): names.cc not built"; fail=1
  else
    echo "note: mips-linux-gnu-g++ not found (g++-mips-linux-gnu): names.cc not built"
  fi
done

for entry in "${programs[@]}"; do
  read -r name e <<<"$entry"
  elf=$name.elf
  mips-linux-gnu-readelf -hSsW "$elf" >"$name.readelf"
  # 1. Against readelf: plain, external only, with an offset.
  for variant in "plain||0" "g|-g|0" "T|-T80000000|80000000"; do
    IFS='|' read -r tag opt offset <<<"$variant"
    "$syms" $opt "$elf" >"$name.$tag.s4" 2>"$name.$tag.err" || { echo "FAIL: $name $opt: exit status"; fail=1; }
    extra=()
    [ "$tag" = g ] && extra=(external)
    out=$(python3 "$here/check_readelf.py" "$name.readelf" "$name.$tag.s4" "$offset" "${extra[@]}") ||
      { echo "FAIL: $name $opt disagrees with readelf:"; echo "$out" | head -20; fail=1; continue; }
    [ "$tag" = plain ] && echo "$name: $out"
  done
  # 2. End to end against objdump.
  mips-linux-gnu-objcopy -O srec "$elf" "$name.srec"
  little=()
  [ "$e" = EL ] && little=(-l)
  "$morvel" "${little[@]}" "$name.plain.s4" "$name.srec" >"$name.listing" 2>/dev/null ||
    { echo "FAIL: $name: morvel exit status"; fail=1; }
  mips-linux-gnu-objdump -d -z "$elf" >"$name.objdump"
  mips-linux-gnu-objdump -d -z -M no-aliases "$elf" >"$name.objdump-plain"
  out=$(python3 "$here/compare_elf.py" "$name.objdump" "$name.objdump-plain" "$name.listing" "$name.plain.s4") ||
    { echo "FAIL: $name: the listing disagrees with objdump:"; echo "$out" | head -30; fail=1; continue; }
  echo "$name: $(echo "$out" | head -1)"
done

# The cases the MIPS16 rule is for, by name: gcc's five-entry switch table in
# sum16 ends mid-word and inherits bit 0, the six-entry one in pick16 ends on
# a word boundary and stays even, literal pools stay even.
s4=prog-EB-O2.plain.s4
"$morvel" -n "$s4" 2>/dev/null >prog.entries
check() {  # PATTERN PARITY(odd|even) WHAT
  local v
  v=$(awk -v p="$1" '$2 ~ p { print $1 }' prog.entries | head -1)
  [ -n "$v" ] || { echo "FAIL: no $1 symbol in $s4"; fail=1; return; }
  case "$2:${v:7:1}" in
    odd:[13579bdf] | even:[02468ace]) ;;
    *) echo "FAIL: $3: $1 is $v"; fail=1 ;;
  esac
}
check '^__jump_sum16_' odd "a halfword table ending mid-word keeps the listing in MIPS16"
check '^__jend_sum16_' odd "code resuming after a table is MIPS16"
check '^__jump_pick16_' even "a table ending on a word boundary lists as words"
check '^__pool_sum16_' even "a literal pool lists as words"
check '^sum32$' even "a MIPS32 function"
check '^sum16$' odd "a MIPS16 function"
grep -q 'with,comma' locals-EB.plain.err && grep -q 'is longer than 245' locals-EB.plain.err ||
  { echo "FAIL: locals.s: names cut without a message"; fail=1; }

[ $fail = 0 ] && echo "PASS: morvel-syms agrees with readelf, and the listings with objdump"
exit $fail
