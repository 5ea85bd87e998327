#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Compares `morvel-list --format=objdump` with GNU objdump, instruction by
instruction.

usage: compare.py objdump MINE OBJDUMP OBJDUMP_NO_ALIASES
       compare.py same MINE OTHER

objdump: MINE is morvel-list's listing of an ELF file, OBJDUMP `objdump -d`
of it, OBJDUMP_NO_ALIASES the same with `-M no-aliases`. Every instruction
objdump lists must be in MINE at its address with the same bytes; MIPS16
lines must agree with `objdump -d` and MIPS32 lines with `-M no-aliases` up
to the differences that DIFFERENCES (beside this file) describes, which are
normalised here and counted.

same: every instruction of MINE must be in OTHER at its address with the
same bytes, mnemonic and operands (the listing of the same program from
its S-records and morvel-syms' records).
"""
import importlib.util
import os
import re
import sys
from collections import Counter

HERE = os.path.dirname(os.path.abspath(__file__))
PEERS = os.path.join(HERE, '..', 'peers')


def load(name, path):
    found = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


m16 = load('compare16', os.path.join(PEERS, 'mips16', 'compare.py'))
m32 = load('compare_r2', os.path.join(PEERS, 'mips32r2', 'compare.py')).m32
LINE = re.compile(r'^\s*([0-9a-f]+):\t([0-9a-f ]+?)\s*\t(\S+)(?:\t(.*))?$')
TRAPS = ('teq', 'tne', 'tge', 'tgeu', 'tlt', 'tltu')


def read(path, ordered=False):
    """address -> (hex digits, mnemonic, operands with targets' <labels> removed).
    With `ordered`, an address listed twice, or below the one before within a
    section, stops the comparison."""
    out = {}
    last = None
    with open(path) as f:
        for n, line in enumerate(f, 1):
            if line.startswith('Disassembly of section'):
                last = None
            m = LINE.match(line.rstrip('\n'))
            if m:
                address = int(m.group(1), 16)
                if ordered and (address in out or (last is not None and address <= last)):
                    raise SystemExit(f'{path}:{n}: address {address:08x} listed twice or out of order')
                last = address
                ops = re.sub(r'\s*<[^>]*>', '', m.group(4) or '').strip()
                out[address] = (m.group(2), m.group(3), ops)
    return out


def target_of(address, mnemonic, operands):
    """The comment value the listing's MIPS16 line would carry (compare16 checks it)."""
    ops = operands.split(',') if operands else []
    if mnemonic in ('b', 'beqz', 'bnez', 'bteqz', 'btnez', 'jal', 'jalx') and ops:
        t = int(ops[-1], 16)
        return t if t > 9 else None
    base = address & ~3
    if mnemonic == 'addiu' and len(ops) == 3 and ops[1] == 'pc':
        return base + m16.number(ops[2])
    if mnemonic == 'lw' and len(ops) == 2 and ops[1].endswith('(pc)'):
        return base + m16.number(ops[1][:-4])
    return None


def unsigned_pc_immediate(address, entry, line):
    """objdump's `la rx,ADDR` of an extended MIPS16 addiu rx,pc,imm whose
    immediate has its top bit set: the listing adds the immediate unsigned,
    objdump (as the processor) sign-extended, 0x10000 apart."""
    _, omn, otext = entry
    _, lmn, lops, _ = line
    ops = lops.split(',')
    if omn != 'la' or lmn != 'addiu' or len(ops) != 3 or ops[1] != 'pc':
        return False
    target = int(m16.TARGET.match(otext.split(',')[1]).group(1), 16)
    imm = m16.number(ops[2])
    return imm >= 0x8000 and ((address & ~3) + imm - target) % (1 << 32) == 0x10000


def compare32(obj, mine, used):
    word, omn, otext = obj
    _, lmn, lops = mine
    oops = [o.strip() for o in otext.split(',')] if otext else []
    lsplit = lops.split(',') if lops else []
    if omn in TRAPS and len(oops) == 3 and len(lsplit) == 2:
        used['trap code field not shown'] += 1
        oops = oops[:2]
    if omn in ('neg', 'negu') and len(oops) == 2 and lmn == omn.replace('neg', 'sub') and lsplit[1:2] == ['zero']:
        used['negu and neg printed as subu and sub with zero'] += 1
        lsplit = [lsplit[0]] + lsplit[2:]
        lmn = omn
    a = m32.canonical(lmn, ','.join(lsplit))
    b = m32.canonical(omn, ','.join(oops))
    if a == b:
        return
    documented = m32.read_differences(os.path.join(PEERS, 'mips32r2', 'DIFFERENCES.md'), 'mips32r2')
    if word in documented:
        dm, dt = documented[word]
        if m32.canonical(*m32.split_text(dm)) == a and m32.canonical(*m32.split_text(dt)) == b:
            used[f'Release 2 word {word}'] += 1
            return
    raise m16.Mismatch(f'morvel-list `{a}`, objdump `{b}`')


def main(argv):
    if len(argv) == 5 and argv[1] == 'objdump':
        mine, obj, obj32 = read(argv[2], True), m16.read_objdump(argv[3]), read(argv[4])
        problems, used = [], Counter()
        lst = {a: (h.replace(' ', ''), mn, ops, target_of(a, mn, ops)) for a, (h, mn, ops) in mine.items()}
        compared16 = compared32 = 0
        for address, entry, line, mips16 in m16.same_words(obj, lst, problems):
            try:
                if mips16:
                    compared16 += 1
                    omn, otext = entry[1], entry[2]
                    if omn in ('neg', 'not') and otext and ',' not in otext and line[2] == f'{otext},{otext}':
                        used['two registers where objdump abbreviates (neg, not)'] += 1
                        continue
                    if unsigned_pc_immediate(address, entry, line):
                        used['extended addiu rx,pc,imm: the immediate taken unsigned'] += 1
                        continue
                    m16.compare16(address, entry, line, {}, used)
                else:
                    compared32 += 1
                    if address not in obj32:
                        raise m16.Mismatch('missing from the objdump -M no-aliases output')
                    compare32(obj32[address], mine[address], used)
            except m16.Mismatch as e:
                problems.append(m16.mismatch_text(address, entry, line, e))
        status = m16.report(compared16, compared32, used, problems, most=40)
        return status or (1 if compared16 + compared32 == 0 else 0)
    if len(argv) == 4 and argv[1] == 'same':
        mine, other = read(argv[2], True), read(argv[3], True)
        bad = [f'{a:08x}: {mine[a]} vs {other.get(a)}' for a in sorted(mine) if other.get(a) != mine[a]]
        print(f'{len(mine)} instructions compared, {len(bad)} differ')
        for b in bad[:20]:
            print('MISMATCH ' + b)
        return 1 if bad or not mine else 0
    print(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
