#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks `morvel-list --json` against its schema and its text listing.

usage: json_check.py SCHEMA JSON TEXT big|little [VALIDATE]

Every line of JSON must be one object that the schema (docs/
morvel-list.schema.json) accepts (the first VALIDATE lines, all when not
given: the validator takes about 0.1 ms a line), and the objects parsed
back must be the instructions of TEXT, the text listing of the same file:
the same addresses in the same order, the same word or halfwords (built
from "bytes" in the byte order given), mnemonic and operand text; and
they must agree with themselves: size and bytes, the target and the target
operand.
"""
import json
import sys

import jsonschema


def text_instructions(path):
    """[(address, hex column, mnemonic, operands)] of the code sections."""
    out = []
    code = True
    with open(path) as f:
        for line in f:
            line = line.rstrip('\n')
            if ' section ' in line[8:17] or line[8:].startswith(' section ') or line[8:].startswith(' range'):
                code = not line.endswith('(data)')
                continue
            if not code or len(line) < 19 or line[8] != ' ' or line[9] == ' ' or line[9:].startswith('<'):
                continue
            hexcol = line[9:17].strip()
            rest = line[18:]
            mnemonic = rest.split(' ', 1)[0]
            if mnemonic == '.byte':
                continue
            ops = rest[len(mnemonic):].lstrip(' ')
            if mnemonic in ('.word', '.half'):
                ops = ops.split(' ', 1)[0]
            else:
                ops = ops.split('# ', 1)[0].rstrip(' ')
            out.append((int(line[:8], 16), hexcol, mnemonic, ops))
    return out


def main():
    if len(sys.argv) not in (5, 6):
        print(__doc__)
        return 2
    schema = json.load(open(sys.argv[1]))
    little = sys.argv[4] == 'little'
    limit = int(sys.argv[5]) if len(sys.argv) == 6 else None
    validator = jsonschema.Draft202012Validator(schema)
    problems = []
    records = []
    with open(sys.argv[2], encoding='utf-8') as f:
        for n, line in enumerate(f, 1):
            record = json.loads(line)
            if limit is None or n <= limit:
                for e in validator.iter_errors(record):
                    problems.append(f'line {n}: {e.message}')
            records.append(record)
    for r in records:
        b = bytes.fromhex(r['bytes'])
        if len(b) != r['size']:
            problems.append(f'{r["address"]:08x}: {r["size"]} bytes, bytes {r["bytes"]}')
        targets = [o['address'] for o in r['operands'] if o['kind'] == 'target']
        if targets and (r['target'] is None or targets[-1] != r['target']):
            problems.append(f'{r["address"]:08x}: target operand {targets} but target {r["target"]}')
    listed = text_instructions(sys.argv[3])
    parsed = []
    for r in records:
        b = bytes.fromhex(r['bytes'])
        if r['mode'] == 'mips32':
            hexcol = (b[::-1] if little else b).hex()
        else:
            halves = [b[i:i + 2] for i in range(0, len(b), 2)]
            hexcol = ''.join((h[::-1] if little else h).hex() for h in halves)
        parsed.append((r['address'], hexcol, r['mnemonic'], r['op_str']))
    if parsed != listed:
        for a, b in zip(parsed, listed):
            if a != b:
                problems.append(f'json {a} text {b}')
                break
        if len(parsed) != len(listed):
            problems.append(f'{len(parsed)} objects, {len(listed)} instructions in the text listing')
    print(f'{len(records)} objects read back, {min(len(records), limit or len(records))} validated')
    for p in problems[:20]:
        print('MISMATCH ' + p)
    return 1 if problems or not records else 0


if __name__ == '__main__':
    sys.exit(main())
