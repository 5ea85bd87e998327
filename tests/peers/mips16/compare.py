#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Compares a morvel listing with mips-linux-gnu-objdump -d -z of the same image.

Usage: compare.py OBJDUMP_OUTPUT MORVEL_LISTING SYMBOLS START

SYMBOLS holds one "value name" pair per line (hexadecimal values, MIPS16
routines with bit 0 set), START is the image's first address in hexadecimal.

Every instruction objdump lists must appear in the morvel listing at the same
address with the same halfwords or word, so the mode switches and the
halfword steps agree. MIPS16 instructions must also agree in mnemonic and
operands, up to the deliberate differences listed in DIFFERENCES.md; each one
met is counted by its class and the counts are printed. Anything else is a
mismatch and makes the exit status 1.
"""
import re
import sys
from collections import Counter

OBJDUMP_LINE = re.compile(r'^\s*([0-9a-f]+):\t([0-9a-f ]+?)\s*\t(\S+)(?:\t(.*))?$')
NUMBER = re.compile(r'^-?(0x[0-9a-f]+|[0-9]+)$')
MEMORY = re.compile(r'^(-?(?:0x[0-9a-f]+|[0-9]+))\((\w+)\)$')
TARGET = re.compile(r'^([0-9a-f]+)(?: <[^>]*>)?$')
LABEL = re.compile(r'^(.*?)(?:\+0x([0-9a-f]+))?$')


def read_symbols(path):
    syms = {}
    with open(path) as f:
        for line in f:
            value, name = line.split()
            syms.setdefault(name, []).append(int(value, 16))
    return syms


def read_objdump(path):
    """address -> (hex digits, mnemonic, operand text); data lines are left out."""
    out = {}
    with open(path) as f:
        for line in f:
            m = OBJDUMP_LINE.match(line.rstrip('\n'))
            if m:
                out[int(m.group(1), 16)] = (m.group(2), m.group(3), m.group(4) or '')
    return out


def resolve_label(text, syms, width):
    """Addresses a label column or target text may stand for."""
    m = LABEL.match(text)
    name, off = m.group(1), int(m.group(2), 16) if m.group(2) else 0
    hits = []
    for sym, values in syms.items():
        if sym == name or (width and len(name) == width and sym.startswith(name)):
            hits += [(v + off) & 0xffffffff for v in values]
    return hits


def parse_listing_line(line):
    """(label, hex digits, mnemonic, operands, comment value or None), or None."""
    # Operands that reach the comment column run into its "# ".
    line = re.sub(r'(?<=\S)# 0x', ' # 0x', line)
    tok = line.split()
    if len(tok) < 3:
        return None
    label, hexcol, mnemonic = tok[0], tok[1], tok[2]
    rest = tok[3:]
    comment = None
    if '#' in rest:
        i = rest.index('#')
        if i + 1 < len(rest) and rest[i + 1].startswith('0x'):
            comment = int(rest[i + 1], 16)
        rest = rest[:i]
    operands = rest[0] if rest else ''
    return label, hexcol, mnemonic, operands, comment


def read_listing(path, start, syms, problems):
    """address -> (hex digits, mnemonic, operands, comment value or None)."""
    out = {}
    address = start
    with open(path) as f:
        for n, line in enumerate(f, 1):
            parsed = parse_listing_line(line)
            if parsed is None:
                problems.append(f'listing line {n} too short: {line!r}')
                continue
            label, hexcol, mnemonic, operands, comment = parsed
            if re.fullmatch(r'[0-9a-f]{8}', label):
                if int(label, 16) != address:
                    problems.append(f'listing line {n}: label {label} at {address:08x}')
            elif not any((a & ~1) == address for a in resolve_label(label, syms, 12)):
                problems.append(f'listing line {n}: label {label} does not name {address:08x}')
            out[address] = (hexcol, mnemonic, operands, comment)
            address = (address + (2 if len(hexcol) == 4 else 4)) & 0xffffffff
    return out


def number(text):
    neg = text.startswith('-')
    body = text[1:] if neg else text
    v = int(body, 16) if body.startswith('0x') else int(body)
    return -v if neg else v


class Mismatch(Exception):
    pass


def compare16(address, obj, lst, syms, used):
    ohex, omn, otext = obj
    lhex, lmn, ltext, comment = lst
    extended = ohex.startswith('f')
    base = address & ~3
    oops = [o for o in re.split(r',(?![^<]*>)', otext.lower()) if o] if otext else []
    lops = [o for o in ltext.split(',') if o] if ltext else []

    if omn == 'cmpi' and lmn == 'cmp':
        used['cmpi printed as cmp'] += 1
        omn = 'cmp'
    if omn == 'la' and lmn == 'addiu' and len(lops) == 3 and lops[1] == 'pc':
        target = int(TARGET.match(oops[1]).group(1), 16)
        imm = number(lops[2])
        if extended and imm >= 0x8000:
            imm -= 0x10000  # printed unsigned, added sign-extended
        if lops[0] != oops[0] or (base + imm) & 0xffffffff != target or comment != target:
            raise Mismatch('la')
        used['la printed as addiu rx,pc,imm'] += 1
        return
    if omn == 'lw' and len(lops) == 2 and lops[1].endswith('(pc)'):
        target = int(TARGET.match(oops[1]).group(1), 16)
        off = number(lops[1][:-4])
        if lops[0] != oops[0] or base + off != target or comment != target:
            raise Mismatch('lw pc')
        used['pc-relative lw printed as offset(pc)'] += 1
        return
    if omn != lmn:
        raise Mismatch('mnemonic')

    if omn in ('b', 'beqz', 'bnez', 'bteqz', 'btnez', 'jal', 'jalx'):
        target = int(TARGET.match(oops[-1]).group(1), 16)
        text = lops[-1]
        if re.fullmatch(r'[0-9a-f]+', text) and int(text, 16) == target:
            pass
        else:
            lookup = target if omn == 'jalx' else target + 1
            if lookup not in resolve_label(text, syms, 0):
                raise Mismatch(f'target text {text} for {target:08x}')
            used['target named by symbol+offset'] += 1
        if comment != (target if target > 9 else None):
            raise Mismatch('target comment')
        oops, lops = oops[:-1], lops[:-1]

    if omn == 'jalr' and lops[:1] == ['ra'] and len(oops) == len(lops) - 1:
        used['jalr shows ra'] += 1
        lops = lops[1:]
    if omn in ('div', 'divu') and oops[:1] == ['zero'] and len(oops) == len(lops) + 1:
        used['div without zero destination'] += 1
        oops = oops[1:]
    insn = int(lhex[-4:], 16)
    three_operand_form = omn in ('addu', 'subu', 'sll', 'srl', 'sra') or (omn == 'addiu' and insn >> 11 == 0x08)
    if three_operand_form and len(oops) == len(lops) - 1 and lops[0] == lops[1]:
        used['three operands where objdump abbreviates'] += 1
        lops = lops[1:]
    if len(oops) != len(lops):
        raise Mismatch('operand count')

    for o, l in zip(oops, lops):
        if o == l:
            continue
        if o.lower() == l.lower():
            used['register 1 spelled AT'] += 1
            continue
        om, lm = MEMORY.match(o), MEMORY.match(l)
        if om and lm and om.group(2) == lm.group(2):
            o, l = om.group(1), lm.group(1)
        if NUMBER.match(o) and NUMBER.match(l):
            ov, lv = number(o), number(l)
            if ov == lv:
                used['decimal where objdump prints hex'] += 1
                continue
            if extended and (ov - lv) % 0x10000 == 0:
                used['prefixed immediate printed unsigned'] += 1
                continue
            if not extended and omn in ('sltiu', 'cmp') and (ov - lv) % 0x100 == 0:
                used['8-bit immediate printed signed'] += 1
                continue
        raise Mismatch(f'operand {o} vs {l}')


def same_words(obj, lst, problems):
    """Yields (address, objdump entry, morvel line, is MIPS16) for every
    instruction objdump lists where morvel has a line with the same
    halfwords or word; the others go to `problems`."""
    for address in sorted(obj):
        ohex, omn, otext = obj[address]
        if address not in lst:
            problems.append(f'{address:08x}: objdump lists {ohex} {omn} {otext}, morvel has no line here')
            continue
        line = lst[address]
        if line[0] != ohex.replace(' ', ''):
            problems.append(f'{address:08x}: objdump {ohex} {omn} {otext}, morvel {line[0]} {line[1]} {line[2]}')
            continue
        yield address, obj[address], line, ' ' in ohex or len(ohex) == 4


def mismatch_text(address, entry, line, error):
    ohex, omn, otext = entry
    return f'{address:08x}: {ohex} objdump "{omn} {otext}" morvel "{line[1]} {line[2]}" ({error})'


def report(compared16, compared32, used, problems, most=None):
    """Prints the counts, the deliberate differences met and the mismatches
    (the first `most` of them); returns the exit status."""
    print(f'{compared16} MIPS16 and {compared32} MIPS32 instructions compared')
    for what, count in sorted(used.items()):
        print(f'  deliberate difference: {what}: {count}')
    shown = problems if most is None else problems[:most]
    for p in shown:
        print('MISMATCH ' + p)
    if len(problems) > len(shown):
        print(f'... and {len(problems) - len(shown)} more')
    return 1 if problems else 0


def main():
    objdump_path, listing_path, symbols_path, start = sys.argv[1:5]
    syms = read_symbols(symbols_path)
    problems = []
    obj = read_objdump(objdump_path)
    lst = read_listing(listing_path, int(start, 16), syms, problems)
    used = Counter()
    compared16 = compared32 = 0
    for address, entry, line, mips16 in same_words(obj, lst, problems):
        if not mips16:
            compared32 += 1
            continue
        compared16 += 1
        try:
            compare16(address, entry, line, syms, used)
        except Mismatch as e:
            problems.append(mismatch_text(address, entry, line, e))
    status = report(compared16, compared32, used, problems)
    return status or (1 if compared16 == 0 else 0)


if __name__ == '__main__':
    sys.exit(main())
