#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# morvel-syms' selection rules: which symbols are kept (bindings, types,
# sections, temporary labels, -g), their values (the MIPS16 mark and its
# inheritance inside MIPS16 functions, microMIPS, other machines, -T), the
# names cut to what a record holds, and the order at one address. One row
# per rule in selection.py, each over a small object file that the MIPS
# cross tools build in both byte orders.
# Usage: selection.sh MORVEL-SYMS MORVEL; skips (77) without the cross tools or python3.
set -u
for tool in mips-linux-gnu-as mips-linux-gnu-gcc mips-linux-gnu-readelf python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool not found (needs gcc-mips-linux-gnu, binutils-mips-linux-gnu and python3)"
    exit 77
  fi
done
exec python3 "$(dirname "$0")/selection.py" "$1" "$2"
