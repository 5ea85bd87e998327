#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Symbols of an ELF file's .text section, from `readelf -SW -sW` on stdin.

Writes "value name" lines to SYMBOLS and the matching S4 records to S4FILE,
one record per symbol. MIPS16 symbols ([MIPS16] in readelf's output) get
bit 0 of their value set, the mark morvel switches to MIPS16 decoding on;
nm shows no such mark (it prints the even address), hence readelf.

Usage: symbols.py SYMBOLS S4FILE < readelf-output
"""
import re
import sys

SECTION = re.compile(r'^\s*\[\s*(\d+)\]\s+(\S+)')
SYMBOL = re.compile(r'^\s*\d+:\s+([0-9a-f]{8})\s+\d+\s+(\w+)\s+(\w+)\s+\w+\s+(\[MIPS16\]\s+)?(\w+)\s+(\S+)$')

text_index = None
entries = []
for line in sys.stdin:
    m = SECTION.match(line)
    if m and m.group(2) == '.text':
        text_index = m.group(1)
        continue
    m = SYMBOL.match(line.rstrip('\n'))
    if m and m.group(5) == text_index and m.group(2) not in ('SECTION', 'FILE'):
        value = int(m.group(1), 16) | (1 if m.group(4) else 0)
        entries.append((value, m.group(6)))

with open(sys.argv[1], 'w') as syms, open(sys.argv[2], 'w') as s4:
    for value, name in entries:
        syms.write(f'{value:08x} {name}\n')
        s4.write(f'S4{8 + len(name) + 2:02X}{value:08X}{name},00\n')
