#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every branch and jump line of morvel-list's text form names the target
of its own address.

Usage: targets.py LISTING. A MIPS32 line "ADDRESS WORD mnemonic ... # 0xT"
of a PC-relative branch or a jump must end with the target that its word
gives at its address: the listing copies the text of a word it has listed
before, and the text of a word that names an address must be its own at
each address. Exits 1 on a line that names another target, or when the
listing has too few such lines to tell (fewer than 100, or no word seen at
two addresses).
"""
import re
import sys

LINE = re.compile(r'^([0-9a-f]{8}) ([0-9a-f]{8}) \S+ .*# 0x([0-9a-f]{8})$')
REGIMM_BRANCHES = {0, 1, 2, 3, 16, 17, 18, 19}  # bltz bgez bltzl bgezl bltzal bgezal bltzall bgezall


def target(address, word):
    op, rs, rt = word >> 26, word >> 21 & 31, word >> 16 & 31
    relative = (address + 4 + ((word & 0xffff ^ 0x8000) - 0x8000) * 4) & 0xffffffff
    if op in (4, 5, 6, 7, 20, 21, 22, 23) or (op == 1 and rt in REGIMM_BRANCHES) or (op == 0x11 and rs == 8):
        return relative
    if op in (2, 3, 29):  # j, jal, jalx: in the region of their own address
        return (address & 0xf0000000) | (word & 0x3ffffff) << 2
    return None


def main():
    checked = 0
    seen = {}
    again = 0
    bad = []
    for line in open(sys.argv[1]):
        m = LINE.match(line.rstrip('\n'))
        if not m:
            continue
        address, word, shown = (int(g, 16) for g in m.groups())
        want = target(address, word)
        if want is None:
            continue
        checked += 1
        if seen.setdefault(word, address) != address:
            again += 1
        if shown != want:
            bad.append(f'{line.rstrip()}: the target at {address:08x} is {want:08x}')
    for b in bad[:10]:
        print(b)
    if checked < 100 or again == 0:
        print(f'only {checked} branch lines, {again} of a word seen before: too few to tell')
        return 1
    print(f'{checked} branch and jump lines, {again} of a word listed before at another address')
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
