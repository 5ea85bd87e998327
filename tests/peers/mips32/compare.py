#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Compares a morvel MIPS32 listing with GNU objdump's disassembly of the same
image, instruction by instruction, after normalising register names and
number forms.

usage: compare.py PASS LISTING OBJDUMP DIFFERENCES.md [--table]

Every word must decode to the same mnemonic and operands, or be listed for
PASS in DIFFERENCES.md with both decodings; a listed word that no longer
differs is reported too, so the table stays exact. --table prints the
differing words as table rows instead of checking.
"""
import re
import sys

GPR = ["zero", "at", "v0", "v1", "a0", "a1", "a2", "a3",
       "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
       "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7",
       "t8", "t9", "k0", "k1", "gp", "sp", "s8", "ra"]
REG = {name: n for n, name in enumerate(GPR)}
REG["fp"] = 30
# Coprocessor-0 names of both tools, and objdump's coprocessor-1 control names.
for n, name in [(0, "index"), (1, "random"), (2, "entrylo"), (2, "entrylo0"), (3, "entrylo1"),
                (4, "context"), (5, "pagemask"), (6, "wired"), (7, "hwrena"),
                (8, "badva"), (8, "badvaddr"), (9, "count"), (10, "entryhi"), (11, "compare"),
                (12, "sr"), (12, "status"), (13, "cause"), (14, "epc"), (15, "prid"),
                (16, "config"), (17, "lladdr"), (18, "watchlo"), (19, "watchhi"),
                (20, "xcontext"), (23, "debug"), (24, "depc"), (25, "perfcnt"),
                (26, "errctl"), (27, "cacheerr"), (28, "taglo"), (29, "taghi"),
                (30, "errorepc"), (31, "desave")]:
    REG["c0_" + name] = n
REG["c1_fir"] = 0
REG["c1_fcsr"] = 31

# Mnemonics whose last operand is a code address, printed in bare hex.
TARGET = re.compile(r"^(b(eq|ne|lez|gtz|ltz|gez|ltzal|gezal)l?|bc[0-3][ft]l?|j|jal|jalx)$")
# Spelling of the coprocessor catch-all rows.
MNEMONIC = {"cop0": "c0", "cop1": "c1", "cop2": "c2", "cop3": "c3"}


def number(tok, hexadecimal):
    neg = tok.startswith("-")
    body = tok[1:] if neg else tok
    if body.startswith("0x"):
        v = int(body[2:], 16)
    elif hexadecimal:
        v = int(body, 16)
    else:
        v = int(body, 10)
    v = -v if neg else v
    if -32768 <= v < 0:  # a 16-bit immediate, shown signed by objdump
        v += 65536
    return v


def operand(tok, hexadecimal):
    m = re.match(r"^(-?\w+)\(([$\w]+)\)$", tok)
    if m:
        return "%d(%s)" % (int(m.group(1), 0), operand(m.group(2), False))
    low = tok.lower()
    if low in REG:
        return "$%d" % REG[low]
    if re.match(r"^\$\d+$", tok):
        return tok
    if re.match(r"^\$f\d+$", tok):
        return tok
    try:
        return str(number(tok, hexadecimal))
    except ValueError:
        return tok


def canonical(mnemonic, operands):
    """One decoding as 'mnemonic op,op,...' with numbers as decimal values
    and every integer register as $n."""
    if mnemonic == "nop" and not operands:
        mnemonic, operands = "sll", "zero,zero,0x0"
    mnemonic = MNEMONIC.get(mnemonic, mnemonic)
    ops = [o for o in operands.split(",") if o] if operands else []
    hex_last = bool(TARGET.match(mnemonic)) or mnemonic == ".word"
    out = [operand(o, hex_last and i == len(ops) - 1) for i, o in enumerate(ops)]
    if mnemonic in ("div", "divu") and len(out) == 3 and out[0] == "$0":
        out = out[1:]  # objdump names the hi/lo destination as zero
    if mnemonic == "sdbbp" and not out:
        out = ["0"]
    return mnemonic + (" " + ",".join(out) if out else "")


def parse_morvel_text(text):
    """'mnemonic operands' as morvel prints it (mnemonic field 8 wide)."""
    text = text.rstrip()
    if len(text) <= 8 or text.startswith("nop"):
        return text.strip(), ""
    return text[:8].strip(), text[8:].strip()


def read_morvel(path):
    lines = {}
    for line in open(path):
        line = line.rstrip("\n")
        parts = line.split(None, 2)
        if len(parts) < 3 or not re.match(r"^[0-9a-f]{8}$", parts[0]):
            continue
        address, word = int(parts[0], 16), parts[1]
        # The mnemonic field starts one space after the word column.
        rest = line[line.index(word, 8) + len(word) + 1:]
        hash_at = rest.find(" #")
        if hash_at >= 0:
            rest = rest[:hash_at]
        m, ops = parse_morvel_text(rest)
        lines[address] = (word, m, ops)
    return lines


def read_objdump(path):
    lines = {}
    pat = re.compile(r"^\s*([0-9a-f]+):\t([0-9a-f]{8}) \t(\S+)\t?(.*)$")
    for line in open(path):
        m = pat.match(line.rstrip("\n"))
        if not m:
            continue
        ops = re.sub(r"\s*<[^>]*>", "", m.group(4)).strip()
        lines[int(m.group(1), 16)] = (m.group(2), m.group(3), ops)
    return lines


def read_differences(path, pass_name):
    """The table rows of the section '## pass: PASS' as word -> (morvel, objdump)."""
    table = {}
    section = None
    for line in open(path):
        h = re.match(r"^##\s+pass:\s*(\S+)", line)
        if h:
            section = h.group(1)
            continue
        if section != pass_name or not line.startswith("| "):
            continue
        cells = [c.strip().strip("`") for c in line.strip().strip("|").split("|")]
        if len(cells) < 3 or not re.match(r"^[0-9a-f]{8}$", cells[0]):
            continue
        table[cells[0]] = (cells[1], cells[2])
    return table


def split_text(text):
    parts = text.split(None, 1)
    return parts[0], parts[1] if len(parts) > 1 else ""


def main(argv):
    if len(argv) < 5:
        print(__doc__)
        return 2
    pass_name, listing, dump, diff_path = argv[1:5]
    table_mode = "--table" in argv[5:]
    ours = read_morvel(listing)
    theirs = read_objdump(dump)
    documented = read_differences(diff_path, pass_name)
    if not theirs:
        print("%s: no instructions in the objdump output" % pass_name)
        return 1
    failures = []
    seen = set()
    compared = 0
    for address in sorted(theirs):
        word, tm, tops = theirs[address]
        if address not in ours:
            failures.append("%08x %s: missing from the listing" % (address, word))
            continue
        oword, om, oops = ours[address]
        if oword != word:
            failures.append("%08x: word %s in the listing, %s in objdump" % (address, oword, word))
            continue
        compared += 1
        a = canonical(om, oops)
        b = canonical(tm, tops)
        if a == b:
            continue
        if table_mode:
            print("| %s | `%s` | `%s` | |" % (word, (om + " " + oops).strip(), (tm + " " + tops).strip()))
            continue
        if word in documented:
            seen.add(word)
            dm, dt = documented[word]
            if canonical(*split_text(dm)) == a and canonical(*split_text(dt)) == b:
                continue
            failures.append("%08x %s: differs otherwise than documented: morvel `%s`, objdump `%s`"
                            % (address, word, a, b))
            continue
        failures.append("%08x %s: morvel `%s`, objdump `%s`" % (address, word, a, b))
    # Zero runs that objdump folds into "..." must be nop lines.
    for address, (word, m, _) in ours.items():
        if address not in theirs and not (word == "00000000" and m == "nop"):
            failures.append("%08x %s: not in the objdump output" % (address, word))
    if not table_mode:
        for word in sorted(set(documented) - seen):
            failures.append("%s: documented as different but decodes the same (or is absent)" % word)
    for f in failures:
        print("%s: %s" % (pass_name, f))
    print("%s: %d words compared, %d documented differences, %d failures"
          % (pass_name, compared, len(seen), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
