#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# MIPS16 listings end to end and against GNU objdump.
#
# 1. A small hand-made image (MIPS32 routine, MIPS16 routine with an odd
#    symbol, MIPS32 routine) lists exactly as mips16/tiny.expected, and its
#    little-endian twin lists the same under -l.
# 2. MIPS16 and MIPS32 code assembled and compiled by the MIPS cross tools
#    (mips16/mixed.s, mips16/funcs.c), converted with objcopy -O srec plus S4
#    records made from the ELF symbol table: the listing must agree with
#    objdump -d instruction by instruction (mips16/compare.py, differences
#    allowed only as listed in mips16/DIFFERENCES.md), and the little-endian
#    build listed with -l must equal the big-endian listing.
# Usage: mips16_objdump.sh MORVEL; skips (77) without the cross tools or python3.
set -u
bin=$1
src=${MORVEL_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
fix=$src/tests/peers/mips16
for tool in mips-linux-gnu-as mips-linux-gnu-gcc mips-linux-gnu-ld mips-linux-gnu-objcopy \
            mips-linux-gnu-objdump mips-linux-gnu-readelf python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool not found (needs the mips-linux-gnu cross binutils and gcc, and python3)"
    exit 77
  fi
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

# 1. Exact listing, both byte orders.
"$bin" "$fix/tiny.srec" >"$tmp/tiny.out" 2>/dev/null
if ! diff -u "$fix/tiny.expected" "$tmp/tiny.out"; then
  echo "FAIL: tiny.srec listing"; fail=1
fi
"$bin" -l "$fix/tiny-le.srec" >"$tmp/tiny-le.out" 2>/dev/null
if ! diff -u "$fix/tiny.expected" "$tmp/tiny-le.out"; then
  echo "FAIL: tiny-le.srec listing under -l"; fail=1
fi

# 2. Cross tools: build the image in both byte orders.
build() {  # build EB|EL DIR
  local e=$1 d=$2
  mkdir -p "$d"
  mips-linux-gnu-as -$e -o "$d/mixed.o" "$fix/mixed.s" &&
  mips-linux-gnu-gcc -$e -march=mips2 -mips16 -mno-abicalls -fno-pic -O2 -c \
    -o "$d/funcs.o" "$fix/funcs.c" &&
  mips-linux-gnu-ld -$e -Ttext=0x80001000 -e entry32 -o "$d/image.elf" "$d/mixed.o" "$d/funcs.o" &&
  mips-linux-gnu-objcopy -O srec -j .text "$d/image.elf" "$d/text.srec" &&
  mips-linux-gnu-readelf -SW -sW "$d/image.elf" | python3 "$fix/symbols.py" "$d/symbols" "$d/s4" &&
  cat "$d/s4" "$d/text.srec" >"$d/image.srec"
}
if ! build EB "$tmp/be" || ! build EL "$tmp/le"; then
  echo "FAIL: could not build the cross-tool image"
  exit 1
fi
"$bin" "$tmp/be/image.srec" >"$tmp/be/listing" 2>"$tmp/be/stderr"
"$bin" -l "$tmp/le/image.srec" >"$tmp/le/listing" 2>"$tmp/le/stderr"
if ! cmp -s "$tmp/be/listing" "$tmp/le/listing"; then
  echo "FAIL: little-endian image under -l lists differently:"
  diff -u "$tmp/be/listing" "$tmp/le/listing" | head -40
  fail=1
fi
mips-linux-gnu-objdump -d -z "$tmp/be/image.elf" >"$tmp/be/objdump"
if ! python3 "$fix/compare.py" "$tmp/be/objdump" "$tmp/be/listing" "$tmp/be/symbols" 80001000; then
  echo "FAIL: listing disagrees with objdump"; fail=1
fi
exit $fail
