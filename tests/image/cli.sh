#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# morvel-image's command line: each row runs it and checks the exit
# status, a line of standard error and one of standard output; then what
# -o leaves after a failure.
# Usage: cli.sh MORVEL-IMAGE
set -u
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
src=${MORVEL_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ulimit -f 10000
cd "$tmp" || exit 2
fail=0 rows=0
bad() { echo "FAIL: $*" >&2; fail=1; }

printf 'S1130000285F245F2212226A000424290008237C2A\nS9030000FC\n' > a.srec
printf 'S1130000285F245F2212226A000424290008237C2A\nS1130010285F245F2212226A000424290008237C2A\n' > bad.srec
printf 'S10700000102030AE8\n' > c.srec   # bytes 01 02 03 0a at 0, over a.srec's
printf ':0400000001020304F2\n:00000001FF\n' > d.hex
printf 'S10700000102030AE8\n' > same.srec

# args | status | a line of standard error (ERE, or -) | a line of standard output (ERE, or -)
while IFS='|' read -r args status err out; do
  args=$(echo "$args" | sed 's/ *$//') status=${status// /} err=$(echo "$err" | sed 's/^ *//; s/ *$//') out=$(echo "$out" | sed 's/^ *//; s/ *$//')
  [ -z "$args" ] && continue
  rows=$((rows + 1))
  # shellcheck disable=SC2086
  eval "\"$tool\" $args" > stdout 2> stderr < a.srec
  got=$?
  [ "$got" = "$status" ] || bad "$args: exit status $got, not $status: $(head -2 stderr)"
  [ "$err" = - ] || grep -Eq -- "$err" stderr || bad "$args: standard error lacks /$err/: $(head -2 stderr)"
  [ "$err" != - ] || [ ! -s stderr ] || bad "$args: standard error not empty: $(head -2 stderr)"
  [ "$out" = - ] || grep -Eq -- "$out" stdout || bad "$args: standard output lacks /$out/: $(head -3 stdout)"
done <<'ROWS'
--help                                  | 0 | -                                             | ^  convert
--help                                  | 0 | -                                             | ^  compare .*A B
--version                               | 0 | -                                             | ^morvel-image \(morvel\) [0-9]+\.[0-9]+\.[0-9]+$
convert --help                          | 0 | -                                             | ^  convert
info --format=ihex a.srec               | 2 | a.srec: no Intel HEX records in it            | -
info a.srec --help                      | 0 | -                                             | ^  info
""                                      | 2 | missing command                               | -
frobnicate                              | 2 | unknown command 'frobnicate'                  | -
convert                                 | 2 | no input named                                | -
convert a.srec --bogus                  | 2 | unknown option '--bogus'                      | -
convert a.srec --fill=0xfff,0-9         | 2 | invalid argument '0xfff,0-9' for '--fill'     | -
convert a.srec --crop=9-1               | 2 | invalid argument '9-1' for '--crop'           | -
convert a.srec --checksum=crc99,0,0-9   | 2 | invalid argument                              | -
convert a.srec --output-format          | 2 | option '--output-format' requires an argument | -
convert a.srec                          | 0 | -                                             | ^S1130000285F245F2212226A000424290008237C2A$
convert - --output-format=ihex          | 0 | -                                             | ^:10000000285F245F2212226A000424290008237C
convert a.srec --crc32=0x10,0+16 --output-format=binary --binary-fill=0 | 0 | - | -
convert a.srec c.srec                   | 1 | c.srec overlaps the image at 0x00000000-0x00000003 | -
convert a.srec --overlap=later c.srec   | 0 | -                                             | ^S1130000010203
convert a.srec --overlap=earlier c.srec | 0 | -                                             | ^S1130000285F
convert bad.srec                        | 1 | ^bad.srec:2: bad checksum$                    | -
convert missing.srec                    | 2 | can't open missing.srec                       | -
convert a.srec --offset=0x10000 --record-type=1 | 1 | address too high                     | -
convert a.srec --overlap=later d.hex --no-entry | 0 | -                                     | ^S113000001020304
convert a.srec -o /dev/full             | 1 | can't write                                   | -
info a.srec d.hex                       | 0 | -                                             | ^record kinds: 00 01$
info a.srec                             | 0 | -                                             | ^  0x00000000-0x0000000f  16 bytes$
info bad.srec a.srec                    | 1 | ^bad.srec:2: bad checksum$                    | ^file: a.srec$
info                                    | 2 | no file named                                 | -
compare a.srec a.srec                   | 0 | -                                             | -
compare c.srec same.srec                | 0 | -                                             | -
compare a.srec c.srec                   | 1 | -                                             | ^different bytes: 0x00000000-0x00000003  4 bytes$
compare a.srec d.hex                    | 1 | -                                             | ^entry points: 0x00000000 and none$
compare --quiet a.srec c.srec           | 1 | -                                             | -
compare a.srec                          | 2 | two files are compared                        | -
compare a.srec missing.srec             | 2 | can't open missing.srec                       | -
compare bad.srec a.srec                 | 2 | ^bad.srec:2: bad checksum$                    | -
map a.srec                              | 0 | -                                             | ^<rect class="segment" x="150" y="[0-9.]+" width="100"
map a.srec d.hex --title='two & one'    | 0 | -                                             | font-weight:bold">two &amp; one</text>$
map --data=0+16 a.srec                  | 0 | -                                             | fill="url\(#data\)"/>$
map --entry=0x20 a.srec                 | 0 | -                                             | <title>entry point 0x00000020</title>
map bad.srec                            | 1 | ^bad.srec:2: bad checksum$                    | class="segment"
map                                     | 2 | map: no file named                            | -
map --data=9-1 a.srec                   | 2 | invalid argument '9-1' for '--data'           | -
map --bogus a.srec                      | 2 | unknown option '--bogus'                      | -
map missing.srec                        | 2 | can't open missing.srec                       | -
map a.srec -o /dev/full                 | 1 | can't write                                   | -
ROWS

# A failed run leaves the -o file as it was; a good one replaces it; an
# input is never the output.
rows=$((rows + 1))
echo old > out.srec
"$tool" convert bad.srec -o out.srec 2>/dev/null
[ "$(cat out.srec)" = old ] || bad "a failed run changed its -o file"
"$tool" convert a.srec -o out.srec || bad "convert -o failed"
cmp -s out.srec a.srec || bad "-o out.srec is not the image: $(cat out.srec)"
rows=$((rows + 1))
cp a.srec in.srec
"$tool" convert in.srec --fill=0,0-0x1f -o in.srec 2> err
[ $? = 2 ] && grep -q 'in.srec is also an input' err || bad "the output may be an input: $(cat err)"
cmp -s in.srec a.srec || bad "an input named as the output was changed"
# The CRC written by the row above, against zlib.
rows=$((rows + 1))
if [ -x /usr/bin/python3 ]; then
  "$tool" convert a.srec --crc32=0x10,0+16 --output-format=binary -o crc.bin
  /usr/bin/python3 -c "
import sys, zlib
d = open('crc.bin', 'rb').read()
sys.exit(0 if len(d) == 20 and d[16:] == zlib.crc32(d[:16]).to_bytes(4, 'little') else 1)" || bad "--crc32 is not zlib's CRC"
fi
# The bash completion: subcommands, then each one's options.
rows=$((rows + 1))
complete_words() {
  bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _morvel_image; echo "${COMPREPLY[*]}"' \
    complete "$src/completions/morvel-image" "$@" 2>/dev/null
}
[ "$(complete_words morvel-image co)" = "compare convert" ] || bad "completion of 'co': $(complete_words morvel-image co)"
[ "$(complete_words morvel-image convert --output-f)" = "--output-format=" ] || bad "completion of --output-f"
[ "$(complete_words morvel-image convert --output-format=i)" = "--output-format=ihex" ] || bad "completion of a format"
# bash splits --option=value at "=" (COMP_WORDBREAKS): the value comes bare.
[ "$(complete_words morvel-image convert --output-format = i)" = "ihex" ] || bad "completion of a format after a split '='"
[ "$(complete_words morvel-image convert --output-format = "")" = "srec ihex binary" ] || bad "completion of the output formats"
[ "$(complete_words morvel-image info --format = "")" = "auto srec ihex binary" ] || bad "completion of --format="
[ "$(complete_words morvel-image convert --overlap = la)" = "later" ] || bad "completion of --overlap=la"
[ "$(complete_words morvel-image map --title = x)" = "" ] || bad "completion of a free value"
echo "$rows rows"
exit $fail
