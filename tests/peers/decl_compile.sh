#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# -C output compiles with the system C compiler and its array, img_size and
# img_csum equal the image (gaps zero-filled), its size and its sum; -A
# output assembles with mips-linux-gnu-as and the .data bytes equal the
# image, the .sdata words its size and sum. Images of 1, 12, 13 and 24 bytes
# test the line breaks, a large one with gaps the filling.
set -u
bin=$1
src=${MORVEL_SOURCE_DIR:-$(dirname "$0")/../..}
. "$src/tests/peers/writers/lib.sh"
need cc mips-linux-gnu-as mips-linux-gnu-objcopy od awk cmp

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

make_image "$tmp"
cc -c -o "$tmp/print_decl.o" "$src/tests/peers/writers/print_decl.c" || { echo "FAIL: test program" >&2; exit 1; }
for n in 1 12 13 24; do
  head -c "$n" /dev/urandom > "$tmp/small$n.bin"
  mksrec 00001000 "$tmp/small$n.bin" > "$tmp/small$n.srec"
done

check() {  # check NAME INPUT.srec EXPECTED.bin
  local what=$1 input=$2 expected=$3 want
  want=$(sum_size "$expected")

  "$bin" -C img "$input" > "$tmp/decl.c" 2> "$tmp/err" || bad "$what: -C exit status"
  if cc -Wall -Wextra -Werror -c -o "$tmp/decl.o" "$tmp/decl.c" 2> "$tmp/cc.err" &&
     cc -o "$tmp/print" "$tmp/print_decl.o" "$tmp/decl.o"; then
    got=$("$tmp/print" "$tmp/c.bin")
    cmp -s "$tmp/c.bin" "$expected" || bad "$what: C array differs from the image"
    [ "$got" = "$want" ] || bad "$what: C size and sum '$got', expected '$want'"
  else
    bad "$what: C declaration does not compile: $(head -3 "$tmp/cc.err")"
  fi

  "$bin" -A img "$input" > "$tmp/decl.s" 2> "$tmp/err" || bad "$what: -A exit status"
  [ -s "$tmp/err" ] && bad "$what: -A writes to standard error: $(head -1 "$tmp/err")"
  if mips-linux-gnu-as -EB -o "$tmp/decl_s.o" "$tmp/decl.s" 2> "$tmp/as.err"; then
    mips-linux-gnu-objcopy -O binary -j .data "$tmp/decl_s.o" "$tmp/data.bin"
    mips-linux-gnu-objcopy -O binary -j .sdata "$tmp/decl_s.o" "$tmp/sdata.bin"
    # The assembler pads sections to their alignment: compare the leading bytes.
    read -r size sum <<< "$want"
    head -c "$size" "$tmp/data.bin" | cmp -s - "$expected" || bad "$what: .data differs from the image"
    words=$(head -c 8 "$tmp/sdata.bin" | od -An -v -tx1 | tr -d ' \n')
    [ "$words" = "$(printf '%08x%s' "$size" "$sum")" ] || bad "$what: .sdata '$words', expected size $size sum $sum"
  else
    bad "$what: assembler declaration does not assemble: $(head -3 "$tmp/as.err")"
  fi
}

check "image with gaps" "$tmp/in.srec" "$tmp/image.bin"
for n in 1 12 13 24; do check "$n bytes" "$tmp/small$n.srec" "$tmp/small$n.bin"; done

[ $fail = 0 ] && echo "declarations: C and assembler objects hold the image, its size and its sum"
exit $fail
