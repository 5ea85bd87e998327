#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times morvel-list on a busybox-sized ELF file, on 8 threads and on 1,
# beside objdump -d of the same file, with hyperfine; every side writes to
# /dev/null, as the other benchmarks' text outputs do. The file is a
# generated C program of 2500 functions (loops, switches, calls into libc)
# with a file of 300 MIPS16 functions, compiled by mips-linux-gnu-gcc -O2
# and linked statically with glibc: about 1.6 MB of code. It is built once
# into bench/data/list/ (not versioned; about half a minute).
# Usage: bash bench/list.sh [MORVEL-LIST]   (default build/list/morvel-list)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
list=${1:-$root/build/list/morvel-list}
for tool in mips-linux-gnu-gcc mips-linux-gnu-objdump mips-linux-gnu-size hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "bench/list.sh: $tool not found" >&2; exit 1; }
done
[ -x "$list" ] || { echo "bench/list.sh: $list not built" >&2; exit 1; }
data=$root/bench/data/list
elf=$data/big.elf
if [ ! -f "$elf" ]; then
  mkdir -p "$data"
  python3 - "$data/big.c" "$data/big16.c" <<'PY'
import random, sys
random.seed(44)
n = 2500
with open(sys.argv[1], 'w') as f:
    f.write('#include <stdio.h>\n#include <string.h>\n')
    f.write(''.join(f'int f{i}(int a, int b, const char *s);\n' for i in range(n)))
    f.write('static int table[256];\n')
    for i in range(n):
        k = random.randint(1, 9)
        f.write(f'''int f{i}(int a, int b, const char *s) {{
  int r = a * {k} + b;
  for (int j = 0; j < (a & 15); ++j) r += table[(r + j) & 255] ^ (b >> {k});
  switch (r & 7) {{
    case 0: r += strlen(s); break;
    case 1: r -= {i}; break;
    case 2: r ^= 0x{random.randint(0, 65535):x}; break;
    case 3: if (a > {k}) r = f{(i * 7 + 3) % n}(a - 1, r, s); break;
    case 4: r = r / ({k} + (b & 3)); break;
    default: r <<= {k % 5};
  }}
  if (r > {random.randint(100, 100000)}) printf("f{i} %d %s\\n", r, s);
  return r + (int)(double)a * {k}.5;
}}
''')
    f.write('int main(int argc, char **argv) {\n  int r = 0;\n')
    f.write(''.join(f'  r += f{i}(argc, r, argv[0]);\n' for i in range(0, n, 97)))
    f.write('  return r & 1;\n}\n')
with open(sys.argv[2], 'w') as f:
    for i in range(300):
        f.write(f'int g{i}(int a, int b) {{ int s = 0; for (int j = 0; j < a; ++j) s += (b << {i % 5}) ^ j; return s + {i}; }}\n')
PY
  mips-linux-gnu-gcc -O2 -c -o "$data/big.o" "$data/big.c"
  mips-linux-gnu-gcc -O2 -mips16 -c -o "$data/big16.o" "$data/big16.c"
  mips-linux-gnu-gcc -static -o "$elf" "$data/big.o" "$data/big16.o"
fi
echo "$(basename "$elf"): $(stat -c %s "$elf") bytes, $(mips-linux-gnu-size -A "$elf" | awk '$1 == ".text" { print $2 }') bytes of .text;" \
     "$("$list" --format=objdump "$elf" | grep -c $'^ *[0-9a-f]*:\t')" instructions, $("$list" "$elf" | wc -l) lines of listing
hyperfine --warmup 3 --runs 15 -N --output=null --export-json "$data/list.json" \
  "$list --threads=8 $elf" \
  "$list --threads=1 $elf" \
  "mips-linux-gnu-objdump -d $elf"
python3 - "$data/list.json" <<'PY'
import json, statistics, sys
runs = json.load(open(sys.argv[1]))['results']
median = [statistics.median(r['times']) for r in runs]
for r, m in zip(runs[:2], median[:2]):
    print(f'{r["command"].split()[1]}: {m * 1000:.1f} ms, objdump -d {median[2] * 1000:.1f} ms: {median[2] / m:.1f}x')
PY
