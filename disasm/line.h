// SPDX-License-Identifier: MIT
// The formatter's entry points into a character buffer, which choose the
// MIPS32 or the MIPS16 formatter by the address: the one formatter behind
// disasm and dis16 (which write into a std::string for clients), and what
// the listing writer calls to write each line straight into the output
// buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formatter/line.h"
#include "mips16/dis16tbl.h"
#include "mips32/distbl.h"
#include "morvel/disasm.h"

namespace morvel {

// The room a listing line may need under `ctx`, slack for whole-word stores
// included: a fixed amount for every piece of bounded length, plus the
// longest symbol name (a jump or branch target shows it whole) and three
// times the longest name of a client's register table.
std::size_t line_room(const DisasmContext& ctx);

// Names the built-in register tables where `ctx` names none.
inline void fill_defaults(DisasmContext& ctx) {
  if (ctx.regnames == nullptr) ctx.regnames = regs_sw;
  if (ctx.c0regNames == nullptr) ctx.c0regNames = c0reg;
  if (ctx.c1dRegNames == nullptr) ctx.c1dRegNames = c1reg;
}

// The bytes the line of `word` at `address` takes: what write_line sets
// `next` to, less the address. An address with either of its two low bits
// set is MIPS16 code, whose line takes two bytes unless its instruction is
// extended or a jump.
inline uint32_t line_length(uint32_t address, uint32_t word) {
  return (address & 3) != 0 && mips16_is_32bit(word) == 0 ? 2 : 4;
}

// Whether the MIPS32 line of `word` under `ctx`, after its word column, is
// the same at every address: no branch or jump target, no characters read
// from the target. A listing may then keep the text and copy it for the
// word's other lines.
inline bool mips32_text_of_word(const DisasmContext& ctx, uint32_t word) {
  const uint32_t format = ctx.isa == Isa::classic ? distbl[distbl_row(word)].format : distbl_r2[distbl_r2_row(word)].format;
  return !format_shows_address(format);
}

// write_line with a symbol table: the label column from the table, then
// the rest as write_after_label writes it.
char* write_labelled_line(DisasmContext& ctx, char* line, uint32_t address, uint32_t word, uint32_t& next);

// write_line and write_after_label by the tables of an instruction set
// other than the classic one (ctx.isa), out of line: the classic lines pay
// one test of the set for them.
char* write_line_isa(DisasmContext& ctx, char* line, uint32_t address, uint32_t word, uint32_t& next);
char* write_after_label_isa(DisasmContext& ctx, char* line, char* p, uint32_t address, uint32_t word,
                            uint32_t& next);

// The rest of the line after its label column, which the caller wrote at
// `line` up to `p`: what write_line writes after the label.
inline char* write_after_label(DisasmContext& ctx, char* line, char* p, uint32_t address, uint32_t word,
                               uint32_t& next) {
  if (ctx.isa != Isa::classic) [[unlikely]]
    return write_after_label_isa(ctx, line, p, address, word, next);
  if ((address & 3) != 0) return write_mips16(ctx, line, p, address, word, next);
  return mips32::write_after_label(ctx, line, p, address, word, next);
}

// Writes the listing line of `word` at `address` at `line`, which has room
// for line_room(ctx) bytes; returns its end and sets `next` as disasm
// returns it. `ctx` must name its register tables. Inline, so that the
// listing's loops call the formatter of each line straight away.
inline char* write_line(DisasmContext& ctx, char* line, uint32_t address, uint32_t word, uint32_t& next) {
  if (ctx.isa != Isa::classic) [[unlikely]]
    return write_line_isa(ctx, line, address, word, next);
  const SymbolTable* syms = ctx.symbols;
  // The listing without symbols is in MIPS32 mode, and with symbols it
  // writes its lines through write_after_label: here the labelled and the
  // MIPS16 lines are the rare case.
  if (syms != nullptr && !syms->empty()) [[unlikely]]
    return write_labelled_line(ctx, line, address, word, next);
  if ((address & 3) != 0) [[unlikely]]
    return write_mips16(ctx, line, label_column(line, nullptr, 0, address), address, word, next);
  next = address + 4;
  return mips32::write_unlabelled(ctx, line, address, word);
}

}  // namespace morvel
