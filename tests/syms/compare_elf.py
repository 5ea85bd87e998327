#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Compares morvel's listing of a whole program with objdump -d of its ELF file.

usage: compare_elf.py OBJDUMP OBJDUMP_NO_ALIASES LISTING S4FILE [DIFFERENCES.md PASS]

OBJDUMP is `mips-linux-gnu-objdump -d -z prog.elf`, OBJDUMP_NO_ALIASES the
same with `-M no-aliases`, LISTING is `morvel prog.s4 prog.srec` (the
S-records of the whole ELF file from `objcopy -O srec`, S4FILE from
morvel-syms). The listing covers every loaded section, with gaps between
them, so each line's address is taken from its label column: a bare address,
or a symbol + offset resolved with the S4 records.

Every instruction objdump lists must have a morvel line at its address with
the same halfwords or word, so the mode switches at the symbols are checked
throughout. MIPS16 lines must agree in mnemonic and operands up to the
classes of tests/peers/mips16/DIFFERENCES.md (compared by that folder's
compare.py); MIPS32 lines up to the normalisations and the word table (pass
mips1-as-mips32) of tests/peers/mips32/DIFFERENCES.md, with branch and jump
targets named by symbol + offset and the trap code field, which morvel does
not show. The two-register class of that table: `neg v0,v0`, which
objdump abbreviates to `neg v0`, like the three-operand forms there. Prints counts; exit status 1 on any mismatch.

With DIFFERENCES.md and PASS (a listing by another instruction set, such as
tests/peers/mips32r2/DIFFERENCES.md, pass mips32r2), the word table is that
file's section for PASS, and the MIPS32 operands are normalised by the
compare.py beside it.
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
m32 = load('compare32', os.path.join(PEERS, 'mips32', 'compare.py'))

# MIPS16 rx,ry forms that objdump shows with one register when both are equal.
ONE_REGISTER = ('neg', 'not')
TRAPS = ('teq', 'tne', 'tge', 'tgeu', 'tlt', 'tltu')


def indexed_resolver(syms, width=12):
    """m16.resolve_label for this symbol table, through a dictionary of the
    names and one of their first `width` characters rather than a walk over
    every symbol per label (a static program has thousands)."""
    prefixes = {}
    for name, values in syms.items():
        if len(name) >= width:
            prefixes.setdefault(name[:width], []).extend(values)

    def resolve(text, table, cut):
        m = m16.LABEL.match(text)
        name, off = m.group(1), int(m.group(2), 16) if m.group(2) else 0
        if cut and len(name) == cut == width:
            values = prefixes.get(name, [])
        elif cut and len(name) == cut:
            values = [v for sym, vs in table.items() if sym.startswith(name) for v in vs]
        else:
            values = table.get(name, [])
        return [(v + off) & 0xffffffff for v in values]
    return resolve


def read_s4(path):
    """name -> [values], from the S4 records, checking each record's count."""
    syms = {}
    with open(path, 'rb') as f:
        for n, raw in enumerate(f, 1):
            line = raw.rstrip(b'\n').decode('latin-1')
            if not line.startswith('S4'):
                raise SystemExit(f'{path}:{n}: not an S4 record')
            count = int(line[2:4], 16)
            pos, used = 4, 2
            while used < count:
                value = int(line[pos:pos + 8], 16)
                comma = line.index(',', pos + 8)
                name = line[pos + 8:comma]
                syms.setdefault(name, []).append(value)
                used += 8 + len(name)
                pos = comma + 1
            if used != count or not re.fullmatch(r'[0-9A-F]{2}', line[pos:]):
                raise SystemExit(f'{path}:{n}: count {count} disagrees with the entries')
    return syms


def read_listing(path, syms, problems):
    """address -> (hex column, mnemonic, operands, comment value or None)."""
    out = {}
    expected = None
    with open(path) as f:
        for n, line in enumerate(f, 1):
            parsed = m16.parse_listing_line(line)
            if parsed is None:
                problems.append(f'listing line {n} too short: {line!r}')
                continue
            label, hexcol, mnemonic, operands, comment = parsed
            if re.fullmatch(r'[0-9a-f]{8}', label):
                address = int(label, 16)
            else:
                hits = sorted({a & ~1 for a in m16.resolve_label(label, syms, 12)})
                if expected in hits:
                    address = expected
                else:
                    later = [a for a in hits if expected is None or a > expected]
                    if not later:
                        problems.append(f'listing line {n}: label {label} names no address after {expected}')
                        continue
                    address = later[0]
            out[address] = (hexcol, mnemonic, operands, comment)
            expected = (address + (2 if len(hexcol) == 4 else 4)) & 0xffffffff
    return out


def read_objdump32(path):
    """address -> (word, mnemonic, operands) of the MIPS32 lines, targets kept."""
    out = {}
    pat = re.compile(r'^\s*([0-9a-f]+):\t([0-9a-f]{8}) \t(\S+)\t?(.*)$')
    with open(path) as f:
        for line in f:
            m = pat.match(line.rstrip('\n'))
            if m:
                out[int(m.group(1), 16)] = (m.group(2), m.group(3), m.group(4))
    return out


def compare32(obj, line, syms, documented, used):
    word, omn, otext = obj
    _, lmn, lops, _ = line
    oops = [re.sub(r'\s*<[^>]*>', '', o).strip() for o in re.split(r',(?![^<]*>)', otext)] if otext else []
    lsplit = lops.split(',') if lops else []
    if m32.TARGET.match(omn) and oops and lsplit:
        target = int(oops[-1], 16)
        text = lsplit[-1]
        if not (re.fullmatch(r'[0-9a-f]+', text) and int(text, 16) == target):
            if target not in {v & ~1 for v in m16.resolve_label(text, syms, 0)}:
                raise m16.Mismatch(f'target {text} for {target:08x}')
            used['MIPS32 target named by symbol+offset'] += 1
            lsplit[-1] = f'{target:x}'
            oops[-1] = f'{target:x}'
    if omn == 'negu' and len(oops) == 2 and lmn == 'subu' and len(lsplit) == 3 and lsplit[1] == 'zero' \
            and [lsplit[0], lsplit[2]] == oops:
        # objdump's alias, which it prints under -M no-aliases too.
        used['negu for subu rd,zero,rt'] += 1
        return
    if omn in TRAPS and len(oops) == 3 and len(lsplit) == 2:
        used['trap code field not shown'] += 1
        oops = oops[:2]
    a = m32.canonical(lmn, ','.join(lsplit))
    b = m32.canonical(omn, ','.join(oops))
    if a == b:
        return
    if word in documented:
        dm, dt = documented[word]
        if m32.canonical(*m32.split_text(dm)) == a and m32.canonical(*m32.split_text(dt)) == b:
            used[f'documented word {word}'] += 1
            return
    raise m16.Mismatch(f'morvel `{a}`, objdump `{b}`')


def main():
    global m32
    if len(sys.argv) not in (5, 7):
        print(__doc__)
        return 2
    dump, dump_plain, listing, s4 = sys.argv[1:5]
    differences, pass_name = os.path.join(PEERS, 'mips32', 'DIFFERENCES.md'), 'mips1-as-mips32'
    if len(sys.argv) == 7:
        differences, pass_name = sys.argv[5:7]
        m32 = load('compare_isa', os.path.join(os.path.dirname(os.path.abspath(differences)), 'compare.py')).m32
    syms = read_s4(s4)
    m16.resolve_label = indexed_resolver(syms)
    problems = []
    lst = read_listing(listing, syms, problems)
    obj = m16.read_objdump(dump)
    obj32 = read_objdump32(dump_plain)
    documented = m32.read_differences(differences, pass_name)
    used = Counter()
    compared16 = compared32 = 0
    for address, entry, line, mips16 in m16.same_words(obj, lst, problems):
        omn, otext = entry[1], entry[2]
        try:
            if mips16:
                compared16 += 1
                if omn in ONE_REGISTER and otext and ',' not in otext and line[2] == f'{otext},{otext}':
                    # As "three operands where objdump abbreviates": morvel prints every register field.
                    used['two registers where objdump abbreviates (neg, not)'] += 1
                    continue
                if omn == 'break' and not otext and line[1] == 'break' and line[2] == '0':
                    used['MIPS16 break 0 where objdump omits the code'] += 1
                    continue
                m16.compare16(address, entry, line, syms, used)
            else:
                compared32 += 1
                if address not in obj32:
                    raise m16.Mismatch('missing from the objdump -M no-aliases output')
                compare32(obj32[address], line, syms, documented, used)
        except m16.Mismatch as e:
            problems.append(m16.mismatch_text(address, entry, line, e))
    status = m16.report(compared16, compared32, used, problems, most=40)
    return status or (1 if compared16 + compared32 == 0 else 0)


if __name__ == '__main__':
    sys.exit(main())
