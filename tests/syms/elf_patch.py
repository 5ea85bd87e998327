#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes a damaged copy of a good ELF file, for the bad-input tests.

usage: elf_patch.py IN OUT HOW

HOW is one of:
  truncate        keep the first half of the file (its section headers are past the end)
  shoff           move the section header table past the end of the file
  strtab-index    point the symbol table at string table section 999
  name-past-end   start the name of the last symbol past the end of its string table
  strip           turn the symbol table into a plain data section (no symbol table)
"""
import struct
import sys


def main():
    src, dst, how = sys.argv[1:4]
    data = bytearray(open(src, 'rb').read())
    assert data[:4] == b'\x7fELF'
    wide = data[4] == 2
    end = '<' if data[5] == 1 else '>'
    if how == 'truncate':
        data = data[:len(data) // 2]
    else:
        if wide:
            shoff, = struct.unpack_from(end + 'Q', data, 0x28)
            shentsize, shnum = struct.unpack_from(end + 'HH', data, 0x3a)
        else:
            shoff, = struct.unpack_from(end + 'I', data, 0x20)
            shentsize, shnum = struct.unpack_from(end + 'HH', data, 0x2e)
        if how == 'shoff':
            struct.pack_into(end + ('Q' if wide else 'I'), data, 0x28 if wide else 0x20, len(data) + 4096)
        else:
            # Section header: name, type, flags, addr, offset, size, link, info, align, entsize.
            fmt = end + ('IIQQQQIIQQ' if wide else 'IIIIIIIIII')
            for i in range(shnum):
                at = shoff + i * shentsize
                sh = list(struct.unpack_from(fmt, data, at))
                if sh[1] != 2:  # SHT_SYMTAB
                    continue
                if how == 'strtab-index':
                    sh[6] = 999
                elif how == 'strip':
                    sh[1] = 1  # SHT_PROGBITS
                elif how == 'name-past-end':
                    entsize, count = sh[9], sh[5] // sh[9]
                    struct.pack_into(end + 'I', data, sh[4] + (count - 1) * entsize, 0x7fffff00)
                else:
                    raise SystemExit(f'unknown damage {how}')
                struct.pack_into(fmt, data, at, *sh)
                break
    open(dst, 'wb').write(data)


if __name__ == '__main__':
    main()
