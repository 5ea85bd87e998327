#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# -b gives exactly the bytes of `objcopy -O binary` of the same image, for an
# image with gaps written by srec_cat as S1, S2 and S3 records of several
# record lengths, in file order and shuffled, with LF and CRLF line ends.
set -u
bin=$1
. "${MORVEL_SOURCE_DIR:-$(dirname "$0")/../..}/tests/peers/writers/lib.sh"
need srec_cat mips-linux-gnu-objcopy head cmp shuf

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

# Three pieces with gaps between them, the highest ending on an odd length.
head -c 3000 /dev/urandom > "$tmp/a.bin"
head -c 517 /dev/urandom > "$tmp/b.bin"
head -c 33 /dev/urandom > "$tmp/c.bin"
for type in 2 3 4; do
  # srec_cat's address length: 2 bytes (S1), 3 (S2), 4 (S3). S1 reaches 64 KiB.
  case $type in
    2) a=0x1000 b=0x2400 c=0x8001 ;;
    *) a=0x10000 b=0x12400 c=0x20001 ;;
  esac
  for size in 1 16 32 64 250; do
    srec_cat "$tmp/a.bin" -binary -offset $a "$tmp/b.bin" -binary -offset $b "$tmp/c.bin" -binary -offset $c \
      -o "$tmp/in.srec" -address-length=$type -output-block-size=$size 2> "$tmp/sc.err" ||
      { bad "srec_cat: $(head -3 "$tmp/sc.err")"; continue; }
    mips-linux-gnu-objcopy -I srec -O binary "$tmp/in.srec" "$tmp/ref.bin" || { bad "objcopy failed"; continue; }
    label="S$((type - 1)) records of $size bytes"
    "$bin" -b "$tmp/in.srec" -o "$tmp/out.bin" 2> /dev/null || bad "$label: exit status $?"
    # The binary image is padded to whole words with zero bytes.
    ref_size=$(stat -c %s "$tmp/ref.bin")
    out_size=$(stat -c %s "$tmp/out.bin")
    [ $((out_size % 4)) = 0 ] && [ $out_size -ge $ref_size ] && [ $((out_size - ref_size)) -lt 4 ] ||
      bad "$label: $out_size bytes for an image of $ref_size"
    cmp -s -n "$ref_size" "$tmp/out.bin" "$tmp/ref.bin" || bad "$label: bytes differ from objcopy -O binary"
    # Record order and line ends change nothing.
    grep '^S[123]' "$tmp/in.srec" | shuf --random-source=<(yes) | sed 's/$/\r/' > "$tmp/shuffled.srec"
    "$bin" -b "$tmp/shuffled.srec" -o "$tmp/shuffled.bin" 2> /dev/null
    cmp -s "$tmp/shuffled.bin" "$tmp/out.bin" || bad "$label: shuffled CRLF records give another image"
  done
done
[ $fail = 0 ] && echo "binary round trip: all record types and lengths agree with objcopy"
exit $fail
