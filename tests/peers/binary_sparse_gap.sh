#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# -b over large gaps: the image to a file (where a long gap becomes a hole)
# and the image to a pipe (where the zeros are written) give exactly the
# bytes of `objcopy -O binary` and `srec_cat -binary`, for pieces up to
# 256 MiB apart at word, odd and halfword addresses; so do standard output
# to a file, appending to a file and writing over one. Where the file
# system makes holes, the file takes no more disk than its data and a few
# pages.
set -u
bin=$1
. "${MORVEL_SOURCE_DIR:-$(dirname "$0")/../..}/tests/peers/writers/lib.sh"
need srec_cat mips-linux-gnu-objcopy head cmp stat truncate

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

head -c 96 /dev/urandom > "$tmp/a.dat"
head -c 517 /dev/urandom > "$tmp/b.dat"
head -c 33 /dev/urandom > "$tmp/c.dat"
head -c 6 /dev/urandom > "$tmp/d.dat"
# Whether this file system keeps holes: a file of 64 MiB of nothing.
truncate -s 64M "$tmp/probe"
holes=0
[ "$(stat -c %b "$tmp/probe")" -lt 64 ] && holes=1
rm -f "$tmp/probe"

for layout in "0x0 0x10000000 0x10300001 0x10300402" "0x0 0x400002 0x1000003 0x4fffffd"; do
  set -- $layout
  srec_cat "$tmp/a.dat" -binary -offset $1 "$tmp/b.dat" -binary -offset $2 "$tmp/c.dat" -binary -offset $3 \
    "$tmp/d.dat" -binary -offset $4 -o "$tmp/in.srec" -address-length=4 2> "$tmp/sc.err" ||
    { bad "srec_cat: $(head -3 "$tmp/sc.err")"; continue; }
  mips-linux-gnu-objcopy -I srec -O binary "$tmp/in.srec" "$tmp/objcopy.bin" || { bad "objcopy failed"; continue; }
  srec_cat "$tmp/in.srec" -o "$tmp/srec_cat.bin" -binary 2> /dev/null || { bad "srec_cat -binary failed"; continue; }
  label="pieces at $layout"
  "$bin" -b "$tmp/in.srec" -o "$tmp/out.bin" 2> /dev/null || bad "$label: exit status $?"
  ref_size=$(stat -c %s "$tmp/objcopy.bin")
  out_size=$(stat -c %s "$tmp/out.bin")
  # The image is padded to whole words with zero bytes.
  [ $((out_size % 4)) = 0 ] && [ $out_size -ge $ref_size ] && [ $((out_size - ref_size)) -lt 4 ] ||
    bad "$label: $out_size bytes for an image of $ref_size"
  cmp -s -n "$ref_size" "$tmp/out.bin" "$tmp/objcopy.bin" || bad "$label: bytes differ from objcopy -O binary"
  cmp -s -n "$ref_size" "$tmp/out.bin" "$tmp/srec_cat.bin" || bad "$label: bytes differ from srec_cat -binary"
  cmp -s -n $((out_size - ref_size)) -i "$ref_size:0" "$tmp/out.bin" /dev/zero || bad "$label: padding is not zero"
  # Through a pipe the zeros are written: the same bytes.
  "$bin" -b "$tmp/in.srec" 2> /dev/null | cmp -s - "$tmp/out.bin" || bad "$label: a pipe gets other bytes"
  # Standard output to a file: a hole as well, the same bytes.
  "$bin" -b "$tmp/in.srec" > "$tmp/stdout.bin" 2> /dev/null
  cmp -s "$tmp/stdout.bin" "$tmp/out.bin" || bad "$label: standard output to a file gets other bytes"
  # Appended to a file: the zeros must land after what it held.
  printf 'held' > "$tmp/append.bin"
  "$bin" -b "$tmp/in.srec" >> "$tmp/append.bin" 2> /dev/null
  { printf 'held'; cat "$tmp/out.bin"; } | cmp -s - "$tmp/append.bin" || bad "$label: appending gets other bytes"
  # Over a file opened without truncation (1<>): zeros over its old bytes.
  head -c 8192 /dev/urandom > "$tmp/over.bin"
  cp "$tmp/over.bin" "$tmp/over_ref.bin"
  "$bin" -b "$tmp/in.srec" 1<> "$tmp/over.bin" 2> /dev/null
  cmp -s -n "$out_size" "$tmp/over.bin" "$tmp/out.bin" || bad "$label: writing over a file gets other bytes"
  if [ $holes = 1 ]; then
    used=$(( $(stat -c %b "$tmp/out.bin") * $(stat -c %B "$tmp/out.bin") ))
    data=$(cat "$tmp"/[abcd].dat | wc -c)
    [ $used -le $((data + 8 * 4096)) ] || bad "$label: $used bytes on disk for $data bytes of data"
  fi
  rm -f "$tmp"/*.bin
done
[ $fail = 0 ] && echo "binary over large gaps: the same bytes as objcopy and srec_cat, to files and pipes"
exit $fail
