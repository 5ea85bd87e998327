// SPDX-License-Identifier: MIT
// The formatters' entry points into a character buffer: the one formatter
// behind disasm and dis16 (which write into a std::string for clients), and
// what the listing writer calls to write each line straight into the output
// buffer.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Writes the listing line of `word` at `address` at `p`, which has room for
// line_room(ctx) bytes; returns its end and sets `next` as disasm returns it.
// `ctx` must name its register tables.
char* write_line(DisasmContext& ctx, char* p, uint32_t address, uint32_t word, uint32_t& next);

// The rest of the line after its label column, which the caller wrote at
// `line` up to `p`: what write_line writes after the label.
char* write_after_label(DisasmContext& ctx, char* line, char* p, uint32_t address, uint32_t word,
                        uint32_t& next);

// The MIPS16 part of a listing line, as dis16 appends it, written at `p`: the
// line starts at `line` (the comment column counts from there) and has room
// for line_room(ctx) bytes from `p`. Returns the end; sets `next`.
char* write_mips16(const DisasmContext& ctx, const char* line, char* p, uint32_t address,
                   uint32_t word, uint32_t& next);

}  // namespace morvel
