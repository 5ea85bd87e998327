#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# -s output read back by srec_cat and by objcopy gives exactly the input
# image, for record sizes 1, 16, 32 (default) and 250; srec_info accepts it;
# every record but the last of a contiguous piece is full; -T moves it; two
# input files give the two outputs one after the other.
set -u
bin=$1
. "${MORVEL_SOURCE_DIR:-$(dirname "$0")/../..}/tests/peers/writers/lib.sh"
need srec_cat srec_info mips-linux-gnu-objcopy od awk cmp

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

make_image "$tmp"
# Number of records a piece of LEN bytes needs with SIZE bytes per record.
expected_records() {
  awk -v size="$1" '{ n += int(($2 + size - 1) / size) } END { print n }' "$tmp/pieces"
}

for size in default 1 16 32 250; do
  opts=(-s)
  [ "$size" = default ] || opts+=("-B$size")
  per=${size/default/32}
  out=$tmp/out$size.srec
  "$bin" "${opts[@]}" "$tmp/in.srec" > "$out" 2> "$tmp/err" || bad "-B$size: exit status $?"

  srec_cat "$out" -offset -0x$BASE -o "$tmp/sc.bin" -binary 2> "$tmp/sc.err" || bad "-B$size: srec_cat: $(head -3 "$tmp/sc.err")"
  cmp -s "$tmp/sc.bin" "$tmp/image.bin" || bad "-B$size: srec_cat reads a different image"
  mips-linux-gnu-objcopy -I srec -O binary "$out" "$tmp/oc.bin" 2> "$tmp/oc.err" || bad "-B$size: objcopy: $(head -3 "$tmp/oc.err")"
  cmp -s "$tmp/oc.bin" "$tmp/image.bin" || bad "-B$size: objcopy reads a different image"
  srec_info "$out" > "$tmp/info" 2> "$tmp/info.err" || bad "-B$size: srec_info refuses the output"
  grep -q 'Execution Start Address: 8001004F' "$tmp/info" || bad "-B$size: S7 does not hold the last byte's address"

  # Record shapes: S3 and S7 only, S7 last, counts within the record size,
  # only the last record of each piece short.
  awk -v per="$per" -v want="$(expected_records "$per")" '
    function hexval(s,   i, v) { v = 0; for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789ABCDEF", substr(s, i, 1)) - 1; return v }
    /^S3/ { n++; c = hexval(substr($0, 3, 2)); if (length($0) != 4 + 2 * c) print "length of line " NR
            if (c - 5 > per) print "record of " c - 5 " bytes"
            a = hexval(substr($0, 5, 8))
            if (n > 1 && a == next_a && prev_c - 5 != per) print "short record inside a piece before line " NR
            next_a = a + c - 5; prev_c = c; next }
    /^S705/ { s7++; next }
    { print "unexpected line " NR ": " $0 }
    END { if (n != want) print n " records, expected " want; if (s7 != 1) print s7 " S7 records" }' "$out" > "$tmp/shape"
  [ -s "$tmp/shape" ] && bad "-B$size: $(head -3 "$tmp/shape")"
  [ "$(tail -n 1 "$out" | cut -c1-2)" = S7 ] || bad "-B$size: last line is not the S7 record"
  grep -q '[a-f]' "$out" && bad "-B$size: lower-case hex digits"
done

# -T adds the offset to every record and to the S7 address.
"$bin" -s -T1000 "$tmp/in.srec" > "$tmp/offset.srec" 2>/dev/null
srec_cat "$tmp/offset.srec" -offset -0x80001000 -o "$tmp/off.bin" -binary 2>/dev/null || bad "-T: srec_cat refuses the output"
cmp -s "$tmp/off.bin" "$tmp/image.bin" || bad "-T: image not moved by the offset"
tail -n 1 "$tmp/offset.srec" | grep -q '^S7058001104F' || bad "-T: S7 address without the offset"

# Two files: each file's records complete before its S7, the next starts afresh.
mksrec 00000100 "$tmp/p3.bin" 20 > "$tmp/second.srec"
"$bin" -s -B16 "$tmp/second.srec" > "$tmp/second.out" 2>/dev/null
"$bin" -s -B16 "$tmp/in.srec" "$tmp/second.srec" > "$tmp/both.out" 2>/dev/null
cat "$tmp/out16.srec" "$tmp/second.out" | cmp -s - "$tmp/both.out" || bad "two files: not the two outputs in sequence"

# With -o the records still go to standard output.
"$bin" -s -o "$tmp/ofile" "$tmp/in.srec" > "$tmp/stdout.srec" 2>/dev/null
cmp -s "$tmp/stdout.srec" "$tmp/outdefault.srec" || bad "-o: S-records not on standard output"

[ $fail = 0 ] && echo "srec round trip: all record sizes agree with srec_cat and objcopy"
exit $fail
