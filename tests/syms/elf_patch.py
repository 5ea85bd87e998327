#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes a changed copy of a good ELF file: damaged ones for the bad-input
tests, and symbols no assembler writes for the selection tests.

usage: elf_patch.py IN OUT HOW [ARG...]

HOW is one of:
  truncate        keep the first half of the file (its section headers are past the end)
  shoff           move the section header table past the end of the file
  strtab-index    point the symbol table at string table section 999
  name-past-end   start the name of the last symbol past the end of its string table
  strip           turn the symbol table into a plain data section (no symbol table)
  symbol NAME FIELD VALUE
                  set one field (name, value, size, info, other, shndx) of the
                  symbol NAME to VALUE (a number, 0x for hexadecimal)
  rename NAME NEW give the symbol NAME the name NEW, of the same length, in
                  place in its string table (Python escapes: \\n for a line feed)
  machine N       set the file's machine (e_machine) to N
"""
import struct
import sys


class Elf:
    """The header fields and the section headers of one ELF image."""

    def __init__(self, data):
        assert data[:4] == b'\x7fELF'
        self.data = data
        self.wide = data[4] == 2
        self.end = '<' if data[5] == 1 else '>'
        if self.wide:
            self.shoff, = struct.unpack_from(self.end + 'Q', data, 0x28)
            self.shentsize, self.shnum = struct.unpack_from(self.end + 'HH', data, 0x3a)
        else:
            self.shoff, = struct.unpack_from(self.end + 'I', data, 0x20)
            self.shentsize, self.shnum = struct.unpack_from(self.end + 'HH', data, 0x2e)
        # Section header: name, type, flags, addr, offset, size, link, info, align, entsize.
        self.shfmt = self.end + ('IIQQQQIIQQ' if self.wide else 'IIIIIIIIII')

    def section(self, i):
        """Where section header i lies, and its fields."""
        at = self.shoff + i * self.shentsize
        return at, list(struct.unpack_from(self.shfmt, self.data, at))

    def symtab(self):
        """The section header of the symbol table, or None."""
        for i in range(self.shnum):
            at, sh = self.section(i)
            if sh[1] == 2:  # SHT_SYMTAB
                return at, sh
        return None

    # Symbol fields by name, in the order of each class's layout.
    FIELDS32 = ('name', 'value', 'size', 'info', 'other', 'shndx')
    FIELDS64 = ('name', 'info', 'other', 'shndx', 'value', 'size')

    def symbol(self, name):
        """Where the symbol NAME lies, its fields by name, and where its name lies."""
        _, sh = self.symtab()
        _, strsh = self.section(sh[6])
        fmt = self.end + ('IBBHQQ' if self.wide else 'IIIBBH')
        fields = self.FIELDS64 if self.wide else self.FIELDS32
        for i in range(1, sh[5] // sh[9]):
            at = sh[4] + i * sh[9]
            sym = dict(zip(fields, struct.unpack_from(fmt, self.data, at)))
            start = strsh[4] + sym['name']
            stop = self.data.index(b'\0', start)
            if self.data[start:stop] == name.encode('latin-1'):
                return at, fmt, fields, sym, start
        raise SystemExit(f'no symbol {name}')

    def set_symbol(self, name, field, value):
        at, fmt, fields, sym, _ = self.symbol(name)
        sym[field] = value
        struct.pack_into(fmt, self.data, at, *(sym[f] for f in fields))

    def rename(self, name, new):
        assert len(new) == len(name), 'a new name of the same length'
        _, _, _, _, start = self.symbol(name)
        self.data[start:start + len(new)] = new.encode('latin-1')

    def set_machine(self, machine):
        struct.pack_into(self.end + 'H', self.data, 0x12, machine)


def damage(data, how):
    """The bad-input damages: returns the damaged image."""
    assert data[:4] == b'\x7fELF'
    if how == 'truncate':
        return data[:len(data) // 2]
    elf = Elf(data)
    if how == 'shoff':
        struct.pack_into(elf.end + ('Q' if elf.wide else 'I'), data, 0x28 if elf.wide else 0x20, len(data) + 4096)
        return data
    found = elf.symtab()
    if found is None:
        return data
    at, sh = found
    if how == 'strtab-index':
        sh[6] = 999
    elif how == 'strip':
        sh[1] = 1  # SHT_PROGBITS
    elif how == 'name-past-end':
        entsize, count = sh[9], sh[5] // sh[9]
        struct.pack_into(elf.end + 'I', data, sh[4] + (count - 1) * entsize, 0x7fffff00)
    else:
        raise SystemExit(f'unknown damage {how}')
    struct.pack_into(elf.shfmt, data, at, *sh)
    return data


def patch(data, how, args):
    """Returns the image changed by HOW with its arguments."""
    if how == 'symbol':
        name, field, value = args
        Elf(data).set_symbol(name, field, int(value, 0))
    elif how == 'rename':
        name, new = args
        Elf(data).rename(name, new.encode('latin-1').decode('unicode_escape'))
    elif how == 'machine':
        Elf(data).set_machine(int(args[0], 0))
    else:
        data = damage(data, how)
    return data


def main():
    src, dst, how = sys.argv[1:4]
    data = patch(bytearray(open(src, 'rb').read()), how, sys.argv[4:])
    open(dst, 'wb').write(data)


if __name__ == '__main__':
    main()
