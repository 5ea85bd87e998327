#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the examples of docs/morvel-image.1 (its .EX blocks) in order on
# small fixtures, and checks what they wrote: the CRC against Python's zlib,
# the sizes, the records.
# Usage: manual.sh MORVEL-IMAGE
set -u
tool=$1
src=${MORVEL_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
command -v /usr/bin/python3 >/dev/null || { echo "SKIP: /usr/bin/python3 not found"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ulimit -f 10000
mkdir "$tmp/bin"
ln -s "$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")" "$tmp/bin/morvel-image"
cd "$tmp" || exit 2
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

# boot.srec at 0 (4 KiB), app.hex at 0x8000 (8 KiB, Intel HEX).
/usr/bin/python3 - <<'PY'
import random
random.seed(1)
boot = bytes(random.randrange(256) for _ in range(4096))
app = bytes(random.randrange(256) for _ in range(8192))
with open('boot.srec', 'w') as f:
    for i in range(0, len(boot), 32):
        b = bytes([35]) + i.to_bytes(2, 'big') + boot[i:i + 32]
        f.write('S1' + b.hex().upper() + '%02X\n' % (~sum(b) & 255))
    f.write('S9030000FC\n')
with open('app.hex', 'w') as f:
    for i in range(0, len(app), 16):
        b = bytes([16]) + (0x8000 + i).to_bytes(2, 'big') + b'\0' + app[i:i + 16]
        f.write(':' + b.hex().upper() + '%02X\n' % (-sum(b) & 255))
    f.write(':00000001FF\n')
open('boot.bin', 'wb').write(boot)
open('app.raw', 'wb').write(app)
PY

# The commands of the examples, one a line, continuation lines joined.
sed -n '/^\.EX/,/^\.EE/p' "$src/docs/morvel-image.1" | grep -v '^\.E[XE]' |
  sed -e 's/\\-/-/g' -e 's/\\e/\\/g' | sed -e ':a' -e '/\\$/N; s/\\\n *//; ta' > commands
[ "$(wc -l < commands)" -ge 5 ] || bad "fewer examples than expected: $(cat commands)"
n=0
while read -r line; do
  n=$((n + 1))
  PATH="$tmp/bin:$PATH" bash -c "$line" > "out$n" 2> "err$n" || bad "example $n exits $?: $line: $(head -3 "err$n")"
  # The target's memory read back, for the compare example.
  [ -f flash.hex ] && [ ! -f readback.hex ] && cp flash.hex readback.hex
done < commands

/usr/bin/python3 - <<'PY' || fail=1
import sys, zlib
def ihex(name):
    mem, base = {}, 0
    for line in open(name):
        b = bytes.fromhex(line.strip()[1:])
        n, a, t = b[0], b[1] << 8 | b[2], b[3]
        if t == 0:
            for i in range(n): mem[base + a + i] = b[4 + i]
        elif t == 4: base = (b[4] << 8 | b[5]) << 16
        elif t == 1: break
    return mem
flash = ihex('flash.hex')
boot, app = open('boot.bin', 'rb').read(), open('app.raw', 'rb').read()
ok = True
def check(cond, what):
    global ok
    if not cond:
        print('FAIL:', what, file=sys.stderr); ok = False
check(sorted(flash) == list(range(0x10000)), 'flash.hex does not hold the whole 64 KiB')
body = bytes(flash[a] for a in range(0xfffc))
check(body[:4096] == boot and body[0x8000:0xa000] == app, 'flash.hex lost the inputs')
check(all(b == 0xff for b in body[0x1000:0x8000]), 'the gap is not filled with 0xff')
crc = bytes(flash[a] for a in range(0xfffc, 0x10000))
check(crc == zlib.crc32(body).to_bytes(4, 'little'), 'the stored CRC is not zlib\'s')
check(open('app.bin', 'rb').read() == app, 'app.bin is not the application')
srec = open('app.srec').read().split()
check(srec[0] == 'S0060000617070' + '%02X' % (~(6 + 0x61 + 0x70 + 0x70) & 255), 'app.srec header: ' + srec[0])
check(all(r.startswith('S2') for r in srec[1:-1]) and srec[-1].startswith('S8'), 'app.srec is not S2 with S8')
sys.exit(0 if ok else 1)
PY
grep -q '^ranges:' out2 || bad "info printed no ranges: $(head -3 out2)"
[ "$(grep -c '<rect class="segment"' map.svg)" = 2 ] || bad "map.svg does not draw the two ranges"
exit $fail
