#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times morvel-syms on an ELF file with 100,000 symbols (an assembly file of
# 100,000 global labels, every tenth a MIPS16 function, assembled by
# mips-linux-gnu-as), with hyperfine, beside readelf -sW on the same file.
# Usage: bash bench/syms.sh [MORVEL-SYMS]   (default build/syms/morvel-syms)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
syms=${1:-$root/build/syms/morvel-syms}
for tool in mips-linux-gnu-as mips-linux-gnu-readelf hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "bench/syms.sh: $tool not found" >&2; exit 1; }
done
[ -x "$syms" ] || { echo "bench/syms.sh: $syms not built" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 - "$tmp/many.s" <<'PY'
import sys
with open(sys.argv[1], 'w') as f:
    f.write('\t.text\n\t.set\tnoreorder\n')
    for i in range(100000):
        if i % 10 == 0:
            f.write(f'\t.set\tmips16\n\t.globl\tfunction_{i:06d}\n\t.type\tfunction_{i:06d}, @function\n'
                    f'function_{i:06d}:\n\tjr\t$31\n\tnop\n\t.set\tnomips16\n\t.align\t2\n')
        else:
            f.write(f'\t.globl\tlabel_number_{i:06d}\nlabel_number_{i:06d}:\n\tnop\n')
PY
mips-linux-gnu-as -o "$tmp/many.o" "$tmp/many.s"
count=$("$syms" "$tmp/many.o" | python3 -c 'import sys; print(sum(l.count(",") for l in sys.stdin))')
echo "$count symbols written from $(stat -c %s "$tmp/many.o") bytes of ELF"
hyperfine --warmup 2 --runs 15 -N \
  "$syms $tmp/many.o -o $tmp/many.s4" \
  "mips-linux-gnu-readelf -sW $tmp/many.o"
