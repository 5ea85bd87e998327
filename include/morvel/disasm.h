// SPDX-License-Identifier: MIT
// MIPS32 and MIPS16 instruction formatters.
//
// disassemble() turns the code at one address into one listing line, in
// either of two forms: from the code's bytes with the mode and byte order
// given (the form for a client: it never packs halfwords), or from a word
// with the mode in the address (the listing's own form, below). All state
// lives in the caller's DisasmContext, so several listings can be produced
// side by side.
//
// Thread safety: a DisasmContext is used by one thread at a time; contexts
// of their own may run in any number of threads, sharing one SymbolTable
// that no thread adds to meanwhile (see morvel/symtab.h). Every word and
// address is valid input.
//
// Exceptions: disassemble, append_mips16 and mkcomment grow the caller's
// std::string and throw std::bad_alloc when memory for it runs out; nothing
// else. The room a line needs is fixed by the context (its symbols' longest
// name, its register names), so a string reused for the lines of one
// context grows at its first line only.
//
// The mode and the MIPS16 word. The calls that take an address and a word
// (disassemble(ctx, line, address, word), append_mips16, instruction_size,
// the queries of morvel/branch.h) carry the mode in the address: bit 0 set
// marks MIPS16 code (as a symbol's value marks a MIPS16 routine), so the
// MIPS16 code at 0x80002000 is passed as 0x80002001. disassemble() also
// takes an address with bit 1 set as MIPS16 (a halfword that is no word's
// start). The word of MIPS16 code packs the halfword at the address in bits
// 31-16 and the next halfword in bits 15-0, each halfword read in the
// target's byte order:
//
//   bytes at the address:  b0 b1 b2 b3
//   big-endian target:     word = b0 b1 b2 b3   (halfwords b0b1, b2b3)
//   little-endian target:  word = b1 b0 b3 b2   (halfwords b1b0, b3b2)
//
//      31            16 15             0
//     +----------------+----------------+
//     | halfword at    | halfword at    |
//     | the address    | address + 2    |
//     +----------------+----------------+
//
// The second halfword is read only by an extended instruction (EXTEND
// prefix), jal and jalx; for any other it may be anything. A MIPS32 word is
// the four bytes at the address as one number, b0 b1 b2 b3 (big-endian) or
// b3 b2 b1 b0 (little-endian). The bytes form of disassemble() does all of
// this itself from the mode and the byte order.
//
// The line. One listing line, without a line feed (the caller adds it), in
// columns counted from 0:
//
//   label     0-7: the address as 8 hex digits, bit 0 cleared, when there
//             is no symbol at or below it; else the symbol's name cut and
//             right-aligned to 12 characters (SymbolTable::label_width),
//             then seven spaces or the offset as "+0x%-4x": 19 characters
//             for offsets below 0x10000, up to 23 above.
//   word      10 characters: a space, the word as 8 hex digits, a space.
//             MIPS16 lines: " %04x     " of the halfword, or " %04x%04x "
//             of both halfwords of an extended instruction, jal or jalx.
//   mnemonic  padded with spaces to 8 characters (a mnemonic of 8 gets
//             none). MIPS32 "nop" (the word 0) ends the line, unpadded. A
//             halfword that is no MIPS16 instruction: ".half   %04x".
//   operands  separated by commas, without spaces; a branch or jump target
//             is a label (a name, then seven spaces or "+0x%-4x" of the
//             offset) or the address in hex without leading zeros.
//   comment   "# " and a value, from column 60, or right after a line that
//             is already 60 or longer; none for a value of 9 or less. A ".word"
//             line (a MIPS32 word that is no instruction) has its own:
//             six spaces and "# " after the word, then four characters.
//
// So with no symbol the word column is 8-17, the mnemonic 18-25 and the
// operands start at 26; under a label of 19 characters they are 19-28,
// 29-36 and 37:
//
//   0       8         18      26                                60
//   80001000 27bdffe8 addiu   sp,sp,0xffe8                      # -24
//   0                  19        29      37                     60
//           main+0x4    afbf0014 sw      ra,20(sp)              # 0x14
//   checksum_reg        5501     slti    a1,1
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "morvel/disasm_context.h"
#include "morvel/export.h"
#include "morvel/image.h"
#include "morvel/isa.h"
#include "morvel/symtab.h"
#include "morvel/target.h"

namespace morvel {

// DisasmContext, the register-name tables and CommentFormat:
// morvel/disasm_context.h.

// Replaces `line` with the listing line of the instruction at the start of
// `code`, the `size` bytes at `address` on, in `mode`, each word or halfword
// read in `order`. `address` is the plain address (no MIPS16 mark): MIPS32
// code at a multiple of 4, MIPS16 code at a multiple of 2. Returns the
// number of bytes the instruction takes (4, or 2 for a one-halfword MIPS16
// instruction), or 0, with `line` emptied, when `code` holds fewer bytes
// than that or the address is not so aligned.
MORVEL_API std::size_t disassemble(DisasmContext& ctx, std::string& line, const uint8_t* code, std::size_t size,
                                   uint32_t address, Mode mode, Endian order = Endian::big);

// Replaces `line` with the listing line of `word` at `address` (the mode in
// the address, the word packed as above) and returns the address of the
// next instruction (address + 4 for MIPS32; for MIPS16 what append_mips16
// returns). The listing's own call, formerly disasm.
MORVEL_API uint32_t disassemble(DisasmContext& ctx, std::string& line, uint32_t address, uint32_t word);

// Appends the MIPS16 part of a listing line (hex column, mnemonic, operands,
// comment) to `line`, which already holds the label column; `address` is
// marked, `word` packed as above. Returns address + 2 or address + 4.
// Formerly dis16.
MORVEL_API uint32_t append_mips16(DisasmContext& ctx, std::string& line, uint32_t address, uint32_t word);

// Pads `line` to column 60 and appends the comment, unless `value` taken as
// unsigned is 9 or less.
MORVEL_API void mkcomment(std::string& line, CommentFormat fmt, uint32_t value);

// 4 for a MIPS32 instruction (bit 0 of the address clear) or a two-halfword
// MIPS16 one (extended, jal, jalx), else 2. Formerly instr_size.
MORVEL_API int instruction_size(uint32_t address, uint32_t word);

// True when the first halfword of `word` is the MIPS16 EXTEND prefix.
// Formerly mips16_is_extended.
MORVEL_API bool is_mips16_extended(uint32_t word);

}  // namespace morvel

// The names of earlier versions (disasm, dis16, instr_size,
// mips16_is_extended): morvel/classic_names.h.
#include "morvel/classic_names.h"
