#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Compares a morvel Release 2 listing of the rows fixture with GNU
objdump's disassembly of the same image, as ../mips32/compare.py does for
the classic table, whose normalisations and DIFFERENCES.md format it uses.

usage: compare.py PASS LISTING OBJDUMP DIFFERENCES.md [--table]

Besides them: the COP1X index(base) operands, the condition codes $fccN,
and mnemonics longer than eight characters, which the listing follows with
one space.
"""
import os
import re
import sys
import types

HERE = os.path.dirname(os.path.abspath(__file__))
# The classic comparison as a module of its own (not run as a program), whose
# functions this one replaces where Release 2 reads otherwise.
m32 = types.ModuleType("compare32")
m32.__file__ = os.path.join(HERE, "..", "mips32", "compare.py")
with open(m32.__file__) as source:
    exec(compile(source.read(), m32.__file__, "exec"), m32.__dict__)

classic_operand = m32.operand
classic_parse = m32.parse_morvel_text


def operand(tok, hexadecimal):
    m = re.match(r"^([$\w]+)\(([$\w]+)\)$", tok)
    if m and (m.group(1).lower() in m32.REG or re.match(r"^\$\d+$", m.group(1))):
        return "%s(%s)" % (classic_operand(m.group(1), False), classic_operand(m.group(2), False))
    if re.match(r"^\$fcc\d$", tok):
        return tok
    return classic_operand(tok, hexadecimal)


def parse_morvel_text(text):
    m = re.match(r"^([a-z0-9.]{9,}) ", text)
    if m:
        return m.group(1), text[len(m.group(0)):].strip()
    return classic_parse(text)


m32.operand = operand
m32.parse_morvel_text = parse_morvel_text

if __name__ == "__main__":
    sys.exit(m32.main(sys.argv))
