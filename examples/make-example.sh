#!/usr/bin/env bash
# Rebuilds hello.srec from hello.c with the Debian MIPS cross tools
# (gcc-mips-linux-gnu, binutils-mips-linux-gnu): the S-records of the loaded
# sections, preceded by S4 symbol records of the functions and data objects.
# MIPS16 functions get bit 0 of their value set, as the listing expects.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mips-linux-gnu-gcc -O1 -EB -march=mips32 -mno-abicalls -fno-pic -G0 -ffreestanding -nostdlib -static -no-pie \
  -Wl,-Ttext=0x80001000 -Wl,-e,main -o "$tmp/hello.elf" hello.c
mips-linux-gnu-objcopy -O srec --srec-forceS3 -j .text -j .data -j .rodata "$tmp/hello.elf" "$tmp/body.srec"
{
  # One S4 record per symbol: count = 8 value digits + the name + 2.
  mips-linux-gnu-readelf -sW "$tmp/hello.elf" |
    awk '$4 == "FUNC" || $4 == "OBJECT" { other = ($0 ~ /\[MIPS16\]/) ? 1 : 0; print $2, other, $NF }' |
    while read -r value mips16 name; do
      v=$(( 0x$value | mips16 ))
      printf 'S4%02X%08X%s,00\n' $(( 8 + ${#name} + 2 )) "$v" "$name"
    done
  grep -v '^S0' "$tmp/body.srec"
} > hello.srec
echo "wrote $(pwd)/hello.srec"
