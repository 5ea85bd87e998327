// SPDX-License-Identifier: MIT
// The public disassembler and branch queries, which choose between the
// MIPS32 and the MIPS16 formatter and queries by the address: an address
// with either of its two low bits set is MIPS16 code to the formatter, one
// with bit 0 set to the branch queries.
#include <algorithm>
#include <cstring>
#include <string>

#include "disasm/line.h"
#include "formatter/line.h"
#include "mips16/dis16tbl.h"
#include "mips32/branch.h"
#include "mips32/distbl.h"
#include "morvel/branch.h"
#include "morvel/disasm.h"

namespace morvel {

namespace {

// The longest name of a register table; 0 for a built-in one, whose names
// the fixed part of line_room covers, or none (the built-in one is meant).
std::size_t longest_register(const char* const* table) {
  if (table == nullptr || reg_texts(table) != nullptr) return 0;
  std::size_t longest = 0;
  for (std::size_t i = 0; i < 32; ++i) longest = std::max(longest, std::strlen(table[i]));
  return longest;
}

constexpr bool is_odd(uint32_t address) { return (address & 1) != 0; }

}  // namespace

std::size_t line_room(const DisasmContext& ctx) {
  // Label column 23, word column and mnemonic 18, operands under 100 with
  // their stores of whole words, comment under 80 with its padding: 320
  // leaves ample slack.
  std::size_t room = 320;
  if (ctx.symbols != nullptr) room += ctx.symbols->longest_name();
  room += 3 * std::max({longest_register(ctx.regnames), longest_register(ctx.c0regNames),
                        longest_register(ctx.c1dRegNames)});
  return room;
}

// An indexed table gives the label's stretch; one that is not is walked for
// the label itself.
char* write_labelled_line(DisasmContext& ctx, char* const line, uint32_t address, uint32_t word,
                          uint32_t& next) {
  const SymbolTable& syms = *ctx.symbols;
  char* p;
  if (syms.index_current()) {
    const SymbolTable::LabelSpan label = syms.label_span(address, &ctx.label_hint);
    p = label_column(line, label.column, label.value, address);
  } else {
    // At most label_width characters of name and 11 of offset: always fits.
    const std::size_t n =
        syms.label_text(line, SymbolTable::label_width + 11, address, SymbolTable::label_width, &ctx.label_hint);
    p = n != 0 ? line + n : label_column(line, nullptr, 0, address);
  }
  return write_after_label(ctx, line, p, address, word, next);
}

uint32_t disassemble(DisasmContext& ctx, std::string& line, uint32_t address, uint32_t word) {
  fill_defaults(ctx);
  line.resize(line_room(ctx));
  uint32_t next = 0;
  const char* end = write_line(ctx, line.data(), address, word, next);
  line.resize(static_cast<std::size_t>(end - line.data()));
  return next;
}

uint32_t append_mips16(DisasmContext& ctx, std::string& line, uint32_t address, uint32_t word) {
  const std::size_t start = line.size();
  line.resize(start + line_room(ctx));
  uint32_t next = 0;
  const char* end = write_mips16(ctx, line.data(), line.data() + start, address, word, next);
  line.resize(static_cast<std::size_t>(end - line.data()));
  return next;
}

std::size_t disassemble(DisasmContext& ctx, std::string& line, const uint8_t* code, std::size_t size,
                        uint32_t address, Mode mode, Endian order) {
  const bool little = order == Endian::little;
  const auto half = [&](std::size_t i) {
    return little ? uint32_t{code[i + 1]} << 8 | code[i] : uint32_t{code[i]} << 8 | code[i + 1];
  };
  if (mode == Mode::mips32) {
    if (size < 4 || (address & 3) != 0) {
      line.clear();
      return 0;
    }
    const uint32_t word = little ? half(2) << 16 | half(0) : half(0) << 16 | half(2);
    disassemble(ctx, line, address, word);
    return 4;
  }
  if (size < 2 || (address & 1) != 0) {
    line.clear();
    return 0;
  }
  // The halfword at the address in bits 31-16, the next one (or 0 where the
  // code ends) in bits 15-0.
  const uint32_t word = half(0) << 16 | (size >= 4 ? half(2) : 0);
  const std::size_t length = static_cast<std::size_t>(instruction_size(address | 1, word));
  if (length > size) {
    line.clear();
    return 0;
  }
  disassemble(ctx, line, address | 1, word);
  return length;
}

bool is_mips16_extended(uint32_t word) { return mips16_extended(word); }

void mkcomment(std::string& line, CommentFormat fmt, uint32_t value) {
  if (!wants_comment(value)) return;
  // put_comment writes up to 64 bytes past the line, or 12 and the wide
  // stores of a number past the comment column.
  const std::size_t n = line.size();
  line.resize(std::max(n, comment_column) + 96);
  const char* end = put_comment(line.data(), line.data() + n, fmt, value);
  line.resize(static_cast<std::size_t>(end - line.data()));
}

int instruction_size(uint32_t address, uint32_t word) {
  if ((address & 1) == 0) return 4;
  return mips16_is_32bit(word) != 0 ? 4 : 2;
}

bool is_branch(uint32_t address, uint32_t word) {
  return is_odd(address) ? mips16_is_branch(address, word) : mips32::is_branch(word) != 0;
}

bool is_conditional_branch(uint32_t address, uint32_t word) {
  return is_odd(address) ? mips16_is_conditional_branch(address, word) : mips32::is_conditional_branch(word) != 0;
}

bool is_jump_register(uint32_t address, uint32_t word) {
  return is_odd(address) ? mips16_is_jr(address, word) : mips32::is_jr(word) != 0;
}

bool is_call(uint32_t address, uint32_t word) {
  return is_odd(address) ? mips16_is_jal(address, word) : mips32::is_jal(word) != 0;
}

uint32_t next_address(uint32_t address, uint32_t word, const TargetAccess& target) {
  return is_odd(address) ? mips16_actual_branch_target_address(address, word, target)
                         : mips32::actual_branch_target_address(address, word, target);
}

}  // namespace morvel
