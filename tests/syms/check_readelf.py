#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks morvel-syms output against `readelf -sW` of the same ELF file.

usage: check_readelf.py READELF_OUTPUT S4FILE [OFFSET [external]]

READELF_OUTPUT is `readelf -hSsW` (or -sW alone, without the marks). From
readelf's tables alone, this works out which symbols the records must hold
and with which values, by the rules of the manual page:

- kept: defined symbols (not UND, not COM), not SECTION, FILE or TLS, with a
  name, and not a LOCAL name starting with ".L" or "$L"; with "external"
  only GLOBAL, WEAK and UNIQUE ones;
- value: the ELF value plus OFFSET (hexadecimal) modulo 2^32, bit 0 set for
  [MIPS16] symbols, and for the unmarked symbols of a stretch inside a MIPS16
  function (from an unmarked symbol to the next [MIPS16] symbol inside the
  function, or the function's end) when one end of the stretch is not a
  multiple of 4;
- a MIPS16 symbol: [MIPS16], or a FUNC with an odd value (as a linker
  writes them), at its even address;
- the marks where the listing returns to MIPS32: each loaded section's start
  where no kept symbol stands (not in a relocatable file), and the end of a
  MIPS16 function followed, in its section, by bytes where no symbol stands
  and that no sized one covers, at least the section's alignment of them up
  to the next symbol or the section's end;
- name: cut before a "," and to 245 characters.

Every expected entry must be in the records and nothing else; each record's
count must match its entries, be at most 255, and records must be packed
(no record could have taken the next record's first entry). Prints the
symbols that inherit bit 0.
"""
import re
import sys

SECTION = re.compile(r'^\s*\[\s*(\d+)\]\s(.*)$')
ROW = re.compile(r'^\s*(\d+):\s+([0-9a-f]+)\s+(\d+|0x[0-9a-f]+)\s+(\w+)\s+(\w+)\s+(\w+)\s+(\[[^\]]*\]\s+)?(\w+)\s(.*)$')


def read_readelf(path):
    rows = []
    with open(path, encoding='latin-1') as f:
        for line in f:
            m = ROW.match(line.rstrip('\n'))
            if not m or m.group(1) == '0':
                continue
            rows.append({
                'value': int(m.group(2), 16), 'size': int(m.group(3), 0), 'type': m.group(4),
                'bind': m.group(5), 'mips16': 'MIPS16' in (m.group(7) or ''), 'ndx': m.group(8),
                'name': m.group(9).lstrip(' '),
            })
    return rows


def read_sections(path):
    """The file's type (EXEC, DYN, REL) and its sections, from readelf -h and -S."""
    kind, sections = None, []
    with open(path, encoding='latin-1') as f:
        for line in f:
            m = re.match(r'^\s*Type:\s+(\w+)', line)
            if m:
                kind = m.group(1)
            m = SECTION.match(line)
            # Name Type Address Off Size ES [Flg] Lk Inf Al
            words = m.group(2).split() if m else []
            if len(words) in (9, 10) and words[0] != 'Name':
                sections.append({'index': int(m.group(1)), 'name': words[0], 'type': words[1],
                                 'address': int(words[2], 16), 'size': int(words[4], 16),
                                 'flags': words[6] if len(words) == 10 else '', 'align': int(words[-1])})
    return kind, sections


def marks(kind, sections, kept, offset):
    """The entries where the listing returns to MIPS32: (address, name)."""
    relocatable = kind == 'REL'
    space = (lambda r: (r['ndx'], r['address'])) if relocatable else (lambda r: r['address'])
    standing = {space(r) for r in kept}
    out = []
    if not relocatable:
        for sec in sections:
            if 'A' not in sec['flags'] or sec['type'] == 'NOBITS' or sec['size'] == 0:
                continue
            a = (sec['address'] + offset) & 0xffffffff
            if a not in standing:
                standing.add(a)
                out.append((a, sec['name']))
    by_index = {str(sec['index']): sec for sec in sections}
    for f in kept:
        if not (f['odd_code'] and f['type'] == 'FUNC' and f['size'] > 0 and f['ndx'] in by_index):
            continue
        sec = by_index[f['ndx']]
        start = 0 if relocatable else sec['address']
        base = (start + offset) & 0xffffffff
        into = ((f['address'] - base) & 0xffffffff) + f['size']
        if into == 0 or into >= sec['size']:
            continue
        end = (base + into) & 0xffffffff
        key = (f['ndx'], end) if relocatable else end
        covered = any(r['size'] > 0 and r['address'] < end < r['address'] + r['size'] and
                      (not relocatable or r['ndx'] == f['ndx']) for r in kept)
        if key in standing or covered:
            continue
        # Fewer bytes than the alignment up to the next symbol or the end: padding.
        later = [((r['address'] - end) & 0xffffffff) for r in kept
                 if (not relocatable or r['ndx'] == f['ndx']) and r['address'] != end]
        room = min([sec['size'] - into] + [d for d in later if d < sec['size']])
        if room < sec['align']:
            continue
        standing.add(key)
        out.append((end, f['name'] + '.end'))
    return out


def read_records(path):
    entries, records = [], []
    with open(path, 'rb') as f:
        for n, raw in enumerate(f, 1):
            line = raw.rstrip(b'\n').decode('latin-1')
            assert line.startswith('S4'), f'record {n}: {line[:20]!r}'
            count = int(line[2:4], 16)
            pos, used, mine = 4, 2, []
            while used < count:
                value = int(line[pos:pos + 8], 16)
                comma = line.index(',', pos + 8)
                name = line[pos + 8:comma]
                mine.append((value, name))
                used += 8 + len(name)
                pos = comma + 1
            assert used == count <= 255, f'record {n}: count {count}, entries take {used}'
            assert re.fullmatch(r'[0-9A-F]{2}', line[pos:]), f'record {n}: closing field {line[pos:]!r}'
            records.append((count, mine))
            entries += mine
    for (count, _), (_, after) in zip(records, records[1:]):
        assert count + 8 + len(after[0][1]) > 255, f'a record of count {count} could hold {after[0][1]}'
    return entries


def main():
    readelf, s4 = sys.argv[1:3]
    offset = int(sys.argv[3], 16) if len(sys.argv) > 3 else 0
    external = len(sys.argv) > 4 and sys.argv[4] == 'external'
    kind, sections = read_sections(readelf)
    micromips = bool(re.search(r'^\s*Flags:.*micromips', open(readelf, encoding='latin-1').read(), re.M))
    kept = []
    for r in read_readelf(readelf):
        if r['ndx'] in ('UND', 'COM') or r['type'] in ('SECTION', 'FILE', 'TLS') or not r['name']:
            continue
        if r['bind'] == 'LOCAL' and r['name'][:2] in ('.L', '$L'):
            continue
        if external and r['bind'] not in ('GLOBAL', 'WEAK', 'UNIQUE'):
            continue
        # A linker marks a MIPS16 function by an odd value instead.
        r['mips16'] = r['mips16'] or (r['type'] == 'FUNC' and r['value'] & 1 == 1 and not micromips)
        r['address'] = ((r['value'] & ~1 if r['mips16'] else r['value']) + offset) & 0xffffffff
        r['odd'] = r['odd_code'] = r['mips16']
        kept.append(r)

    inherited = []
    for f in kept:
        if not (f['mips16'] and f['type'] == 'FUNC' and f['size'] > 0):
            continue
        end = f['address'] + f['size']
        inside = sorted((r for r in kept if r['ndx'] == f['ndx'] and f['address'] < r['address'] < end),
                        key=lambda r: r['address'])
        addresses = sorted({r['address'] for r in inside})
        marked = {a for a in addresses if any(r['mips16'] for r in inside if r['address'] == a)}
        for i, a in enumerate(addresses):
            if a in marked or (i > 0 and addresses[i - 1] not in marked):
                continue  # not the start of a stretch
            stop = next((b for b in addresses[i:] if b in marked), end)
            if a % 4 or stop % 4:
                for r in inside:
                    if a <= r['address'] < stop and not r['mips16']:
                        r['odd'] = True
                        inherited.append(r['name'])

    expected = sorted((r['address'] | (1 if r['odd'] else 0), r['name'].split(',')[0][:245]) for r in kept)
    if sections:
        expected = sorted(expected + [(a, n.split(',')[0][:245]) for a, n in marks(kind, sections, kept, offset)])
    got = sorted(read_records(s4))
    if expected != got:
        e, g = set(expected), set(got)
        for v, n in sorted(e - g):
            print(f'missing from the records: {v:08x} {n}')
        for v, n in sorted(g - e):
            print(f'not expected in the records: {v:08x} {n}')
        if e == g:
            print('the same entries, but not as often each')
        return 1
    print(f'{len(got)} symbols agree with readelf; bit 0 inherited by: {" ".join(sorted(inherited)) or "none"}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
