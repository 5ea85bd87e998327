#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# morvel-list --json: the objects of the peer test's program (big- and
# little-endian, a MIPS16 file among its files) and of the shipped example
# validated against docs/morvel-list.schema.json and parsed back into the
# instructions of the text listing (json_check.py).
# Usage: json.sh MORVEL-LIST MORVEL-SYMS SOURCE-DIR; skips (77) without the
# MIPS cross compilers or /usr/bin/python3's jsonschema (python3-jsonschema).
set -u
list=$1 src=$3
here=$(cd "$(dirname "$0")" && pwd)
for tool in mips-linux-gnu-gcc mipsel-linux-gnu-gcc /usr/bin/python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool not found (the MIPS cross compilers, python3)"; exit 77; }
done
/usr/bin/python3 -c 'import jsonschema' 2>/dev/null || { echo "SKIP: no jsonschema for /usr/bin/python3 (python3-jsonschema)"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
ulimit -f 100000
fail=0
check() {  # check NAME ORDER FILE...
  local name=$1 order=$2
  shift 2
  "$list" --json "$@" >$name.json 2>$name.err || { echo "FAIL: $name: --json exit status $?: $(head -3 $name.err)"; fail=1; }
  "$list" "$@" >$name.txt 2>/dev/null
  out=$(/usr/bin/python3 "$here/json_check.py" "$src/docs/morvel-list.schema.json" $name.json $name.txt $order) ||
    { echo "FAIL: $name:"; echo "$out" | head -20; fail=1; return; }
  echo "$name: $out"
}
for cc in mips-linux-gnu-gcc mipsel-linux-gnu-gcc; do
  order=big
  [ $cc = mipsel-linux-gnu-gcc ] && order=little
  $cc -O2 -c -o prog.o "$here/prog.c" && $cc -O2 -mips16 -c -o prog16.o "$here/prog16.c" && $cc -o prog-$order prog.o prog16.o ||
    { echo "FAIL: $cc cannot build the program"; fail=1; continue; }
  check prog-$order $order prog-$order
  check objects-$order $order prog16.o
done
cp "$src/examples/hello.srec" .
check hello big hello.srec
check classic big --isa=classic hello.srec
[ $fail = 0 ] && echo "PASS: the JSON lines validate against the schema and read back as the listing's instructions"
exit $fail
