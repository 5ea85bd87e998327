#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# morvel-image against srec_cat and objcopy on small images: each row of
# the table below runs morvel-image convert and srec_cat on the same input
# and compares the images both wrote, as srec_cat reads them back (S3
# records of 16 bytes, no header). Then Intel HEX both ways through objcopy.
# Usage: peers.sh MORVEL-IMAGE
set -u
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
need() {
  for t in "$@"; do
    command -v "$t" >/dev/null && continue
    echo "SKIP: $t not found (Debian: srecord, binutils)"
    [ -n "${MORVEL_REQUIRE_PEERS:-}" ] && exit 1
    exit 77
  done
}
need srec_cat objcopy /usr/bin/python3 cmp
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ulimit -f 20000
cd "$tmp" || exit 2
fail=0 cases=0
bad() { echo "FAIL: $*" >&2; fail=1; }

# Three pieces, and one far up (for the extended records of Intel HEX).
/usr/bin/python3 - <<'PY'
import random
random.seed(45)
def srec(name, pieces):
    with open(name, 'w') as f:
        for base, data in pieces:
            for i in range(0, len(data), 32):
                chunk = data[i:i + 32]
                body = bytes([len(chunk) + 5]) + (base + i).to_bytes(4, 'big') + chunk
                f.write('S3' + body.hex().upper() + '%02X\n' % (~sum(body) & 0xff))
rnd = lambda n: bytes(random.randrange(256) for _ in range(n))
srec('a.srec', [(0x1000, rnd(1000)), (0x1800, rnd(300)), (0x3000, rnd(257))])
srec('b.srec', [(0x4000, rnd(100)), (0x5010, rnd(33))])
srec('high.srec', [(0xfff0, rnd(40)), (0x12345678, rnd(70)), (0xfffffff0, rnd(16))])
PY

# Both readings of FILE by srec_cat, in one form.
norm() {
  local in=()
  [ "$(head -c1 "$1")" = ":" ] && in=(-intel)
  srec_cat "$1" "${in[@]}" -o - -address-length=4 -obs=16 -disable=header -disable=data-count \
    -disable=exec-start-address 2>/dev/null
}

# name | input | morvel-image convert options | srec_cat filters
while IFS='|' read -r name input ours theirs; do
  [ -z "$name" ] && continue
  cases=$((cases + 1))
  # shellcheck disable=SC2086
  "$tool" convert $input $ours -o ours.out 2> err || { bad "$name: morvel-image: $(head -2 err)"; continue; }
  # shellcheck disable=SC2086
  srec_cat $input $theirs -o theirs.srec 2> err || { bad "$name: srec_cat: $(head -2 err)"; continue; }
  norm ours.out > ours.norm
  norm theirs.srec > theirs.norm
  [ -s theirs.norm ] || bad "$name: srec_cat wrote nothing"
  cmp -s ours.norm theirs.norm || bad "$name: images differ: $(diff ours.norm theirs.norm | head -4)"
done <<'CASES'
copy                 | a.srec        |                                                   |
merge                | a.srec b.srec |                                                   |
fill                 | a.srec        | --fill=0xff,0x1000-0x4fff                         | -fill 0xff 0x1000 0x5000
fill beyond          | a.srec        | --fill=0x00,0x0800+0x1000                         | -fill 0x00 0x0800 0x1800
crop                 | a.srec        | --crop=0x1100-0x21ff                              | -crop 0x1100 0x2200
crop two             | a.srec        | --crop=0x1100+0x100,0x3000-0x30ff                 | -crop 0x1100 0x1200 0x3000 0x3100
remove               | a.srec        | --remove=0x1100-0x11ff                            | -exclude 0x1100 0x1200
offset up            | a.srec        | --offset=0x10000                                  | -offset 0x10000
offset down          | a.srec        | --offset=-0x1000                                  | -offset -0x1000
crop then offset     | a.srec        | --crop=0x1800-0x18ff --offset=0x100               | -crop 0x1800 0x1900 -offset 0x100
crc32 little         | a.srec        | --fill=0xff,0x1000-0x3fff --crc32=0x4000,0x1000-0x3fff    | -fill 0xff 0x1000 0x4000 -crc32-l-e 0x4000
crc32 big            | a.srec        | --fill=0xff,0x1000-0x3fff --crc32=0x4000,0x1000-0x3fff,big | -fill 0xff 0x1000 0x4000 -crc32-b-e 0x4000
crc32 of gaps as 0   | a.srec        | --checksum-fill=0 --crc32=0x4000,0x1000-0x3100 --fill=0,0x1000-0x3100 | -fill 0 0x1000 0x3101 -crc32-l-e 0x4000
crc16-ccitt-false    | a.srec        | --fill=0xff,0x1000-0x3fff --checksum=crc16-ccitt-false,0x4000,0x1000-0x3fff,big | -fill 0xff 0x1000 0x4000 -crc16-b-e 0x4000 -broken
crc16-xmodem         | a.srec        | --fill=0xff,0x1000-0x3fff --checksum=crc16-xmodem,0x4000,0x1000-0x3fff,little | -fill 0xff 0x1000 0x4000 -crc16-l-e 0x4000 -xmodem
sum8                 | a.srec        | --fill=0,0x1000-0x3fff --checksum=sum8,0x4000,0x1000-0x3fff     | -fill 0 0x1000 0x4000 -checksum-positive-l-e 0x4000 1
sum16 big            | a.srec        | --fill=0,0x1000-0x3fff --checksum=sum16,0x4000,0x1000-0x3fff,big | -fill 0 0x1000 0x4000 -checksum-positive-b-e 0x4000 2
sum32                | a.srec        | --fill=0,0x1000-0x3fff --checksum=sum32,0x4000,0x1000-0x3fff    | -fill 0 0x1000 0x4000 -checksum-positive-l-e 0x4000 4
sum8 twos            | a.srec        | --fill=0,0x1000-0x3fff --checksum=sum8-twos,0x4000,0x1000-0x3fff | -fill 0 0x1000 0x4000 -checksum-negative-l-e 0x4000 1
sum16 twos           | a.srec        | --fill=0,0x1000-0x3fff --checksum=sum16-twos,0x4000,0x1000-0x3fff | -fill 0 0x1000 0x4000 -checksum-negative-l-e 0x4000 2
sum32 twos big       | a.srec        | --fill=0,0x1000-0x3fff --checksum=sum32-twos,0x4000,0x1000-0x3fff,big | -fill 0 0x1000 0x4000 -checksum-negative-b-e 0x4000 4
sum8 ones            | a.srec        | --fill=0,0x1000-0x3fff --checksum=sum8-ones,0x4000,0x1000-0x3fff | -fill 0 0x1000 0x4000 -checksum-bitnot-l-e 0x4000 1
sum16 ones           | a.srec        | --fill=0,0x1000-0x3fff --checksum=sum16-ones,0x4000,0x1000-0x3fff | -fill 0 0x1000 0x4000 -checksum-bitnot-l-e 0x4000 2
sum32 ones           | a.srec        | --fill=0,0x1000-0x3fff --checksum=sum32-ones,0x4000,0x1000-0x3fff | -fill 0 0x1000 0x4000 -checksum-bitnot-l-e 0x4000 4
intel hex out        | a.srec        | --output-format=ihex                              |
intel hex out, I16   | a.srec        | --output-format=ihex --address-bits=20            |
intel hex I16, high  | a.srec        | --offset=0x20000 --output-format=ihex --address-bits=20 | -offset 0x20000
intel hex out, 32    | a.srec        | --output-format=ihex --bytes-per-record=32        |
intel hex out, high  | high.srec     | --output-format=ihex                              |
S1 records           | a.srec        | --record-type=1                                   |
S2 records           | a.srec        | --record-type=2                                   |
S-records, high      | high.srec     |                                                   |
CASES

# srec_cat's Intel HEX read by morvel-image: I32HEX (04), I8HEX.
while IFS='|' read -r input filters form; do
  cases=$((cases + 1))
  # shellcheck disable=SC2086
  srec_cat $input $filters -o sc.hex -intel $form 2>/dev/null || { bad "srec_cat -intel $form failed"; continue; }
  # shellcheck disable=SC2086
  srec_cat $input $filters -o in.srec 2>/dev/null
  "$tool" convert sc.hex -o back.srec 2> err || bad "reading srec_cat -intel $form: $(head -2 err)"
  norm back.srec > back.norm
  norm in.srec > in.norm
  cmp -s back.norm in.norm || bad "srec_cat -intel $form: read back differently"
done <<'FORMS'
high.srec||
a.srec||-address-length=3
FORMS

# A data record that runs past offset 0xffff: after an 04 record it goes on
# into the next 64 KiB (srec_cat and objcopy agree), after an 02 record it
# wraps within its segment as an 8086 addresses it (srec_cat's reading).
/usr/bin/python3 - <<'PY'
def rec(t, a, d):
    b = bytes([len(d), a >> 8, a & 255, t]) + d
    return ':' + b.hex().upper() + '%02X\n' % (-sum(b) & 255)
for name, t in (('wrap4.hex', 4), ('wrap2.hex', 2)):
    with open(name, 'w') as f:
        f.write(rec(t, 0, bytes([0, 1] if t == 4 else [0x10, 0])) + rec(0, 0xfff8, bytes(range(16))) + rec(1, 0, b''))
PY
for input in wrap4.hex wrap2.hex; do
  cases=$((cases + 1))
  "$tool" convert "$input" -o back.srec 2> err || bad "$input: $(head -2 err)"
  srec_cat "$input" -intel -o in.srec 2>/dev/null
  norm back.srec > back.norm
  norm in.srec > in.norm
  cmp -s back.norm in.norm || bad "$input: read otherwise than srec_cat reads it"
done

# objcopy: our Intel HEX as objcopy reads it; objcopy's Intel HEX as we read
# it (above 64 KiB objcopy writes 02 records, I16HEX).
srec_cat a.srec -offset 0x20000 -o a2.srec 2>/dev/null
for input in a.srec b.srec a2.srec; do
  cases=$((cases + 1))
  "$tool" convert "$input" --output-format=ihex -o ours.hex
  objcopy -I ihex -O binary ours.hex oc.bin 2> err || bad "objcopy -I ihex: $(head -2 err)"
  "$tool" convert "$input" --output-format=binary --binary-fill=0 -o ours.bin
  cmp -s oc.bin ours.bin || bad "$input: objcopy -I ihex reads another image than our binary"
  cases=$((cases + 1))
  objcopy -I srec -O ihex "$input" oc.hex 2> err || bad "objcopy -O ihex: $(head -2 err)"
  "$tool" compare oc.hex "$input" > out 2>&1
  [ $? = 0 ] || bad "$input: objcopy's Intel HEX reads differently: $(head -3 out)"
done
cases=$((cases + 1))
objcopy -I srec -O ihex high.srec oc.hex 2> /dev/null && {
  "$tool" convert oc.hex -o back.srec 2> err || bad "objcopy's high Intel HEX: $(head -2 err)"
  norm back.srec > back.norm
  norm high.srec > in.norm
  cmp -s back.norm in.norm || bad "objcopy's Intel HEX of high addresses reads differently"
}

echo "$cases cases"
exit $fail
