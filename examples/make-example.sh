#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Rebuilds hello.srec from hello.c with the Debian MIPS cross tools
# (gcc-mips-linux-gnu, binutils-mips-linux-gnu): the S-records of the loaded
# sections, preceded by the S4 symbol records morvel-syms writes from the ELF
# file (MIPS16 functions with bit 0 of their value set, as the listing
# expects). MORVEL_SYMS names the program; by default the one in build/.
set -euo pipefail
cd "$(dirname "$0")"
syms=${MORVEL_SYMS:-../build/syms/morvel-syms}
[ -x "$syms" ] || syms=$(command -v morvel-syms) ||
  { echo "morvel-syms not found: build it (needs libelf-dev) or set MORVEL_SYMS" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mips-linux-gnu-gcc -O1 -EB -march=mips32 -mno-abicalls -fno-pic -G0 -ffreestanding -nostdlib -static -no-pie \
  -Wl,-Ttext=0x80001000 -Wl,-e,main -o "$tmp/hello.elf" hello.c
mips-linux-gnu-objcopy -O srec --srec-forceS3 -j .text -j .data -j .rodata "$tmp/hello.elf" "$tmp/body.srec"
{
  "$syms" "$tmp/hello.elf"
  grep -v '^S0' "$tmp/body.srec"
} > hello.srec
echo "wrote $(pwd)/hello.srec"
