// SPDX-License-Identifier: MIT
// What the MIPS32 and MIPS16 formatters share: the writer of the pieces of a
// line, the comment column, the padded register names, and the text of a
// code address (a branch or jump target) and of the label column.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "morvel/disasm_context.h"
#include "text/format.h"

namespace morvel {

// Comments start at this column, or right after a longer line.
inline constexpr std::size_t comment_column = 60;

// A value that is 9 or less, taken as unsigned, gets no comment: its
// operand says all.
inline constexpr bool wants_comment(uint32_t value) { return value > 9; }

// The comment of a line being written into a buffer that starts at `line`,
// placed as mkcomment places it: nothing unless wants_comment, else spaces up
// to comment_column and the comment. `p` is the end of the line so far;
// returns its new end. Writes up to 64 bytes past `p`, or 12 past the
// comment column when the line is longer, whatever the comment's length.
inline char* put_comment(const char* line, char* p, CommentFormat f, uint32_t value) {
  if (!wants_comment(value)) return p;
  // Spaces first, written whole; the comment then starts at the column, or
  // right after a longer line.
  static constexpr std::array<char, 64> spaces = [] {
    std::array<char, 64> a{};
    a.fill(' ');
    return a;
  }();
  const auto column = static_cast<std::size_t>(p - line);
  if (column < comment_column) {
    std::memcpy(p, spaces.data(), spaces.size());
    p += comment_column - column;
  }
  p[0] = '#';
  p[1] = ' ';
  switch (f) {
    case CommentFormat::decimal:
      return text::dec_wide(p + 2, static_cast<int32_t>(value));
    case CommentFormat::hex:
      p[2] = '0';
      p[3] = 'x';
      return text::hex_min_wide(p + 4, value);
    case CommentFormat::hex8:
      p[2] = '0';
      p[3] = 'x';
      return text::hex8(p + 4, value);
  }
  return p + 2;
}

// A register name padded with NULs to 16 bytes, so that it can be copied in
// one fixed-size move, and its length.
struct RegText {
  char text[16];
  uint8_t length;
};

// The padded form of a table of names, each shorter than 16 characters.
template <std::size_t N>
constexpr std::array<RegText, N> pad_names(const char* const (&names)[N]) {
  std::array<RegText, N> r{};
  for (std::size_t i = 0; i < N; ++i) {
    std::string_view n = names[i];
    if (n.size() >= sizeof r[i].text) throw "register name too long";  // not a constant: fails to compile
    for (std::size_t k = 0; k < n.size(); ++k) r[i].text[k] = n[k];
    r[i].length = static_cast<uint8_t>(n.size());
  }
  return r;
}

// The padded forms of the built-in tables of morvel/disasm.h.
extern const std::array<RegText, 32> regs_sw_text;
extern const std::array<RegText, 32> regs_hw_text;
extern const std::array<RegText, 32> c1reg_text;
extern const std::array<RegText, 32> c0reg_text;

// The padded form of one of the built-in tables regs_sw, regs_hw, c1reg and
// c0reg; null for any other table (a client's own names).
inline const RegText* reg_texts(const char* const* table) {
  if (table == regs_sw) return regs_sw_text.data();
  if (table == c0reg) return c0reg_text.data();
  if (table == c1reg) return c1reg_text.data();
  if (table == regs_hw) return regs_hw_text.data();
  return nullptr;
}

// Writes the pieces of a listing line into a buffer with room for the whole
// line (line_room), so nothing is checked piece by piece; numbers and
// register names are stored as whole words and leave bytes past their end,
// which what follows overwrites.
class LineBuilder {
 public:
  LineBuilder(const char* line, char* p) : line_(line), p_(p) {}
  LineBuilder(const LineBuilder&) = delete;
  LineBuilder& operator=(const LineBuilder&) = delete;

  const char* line() const { return line_; }
  char* cursor() const { return p_; }
  void commit(char* end) { p_ = end; }

  // Each writer works on a local copy of the cursor: a store through a char
  // pointer could alias p_ itself, which would force a reload per byte.
  void put(char c) {
    char* p = p_;
    *p = c;
    p_ = p + 1;
  }
  void put(const char* s, std::size_t n) {
    char* p = p_;
    std::memcpy(p, s, n);
    p_ = p + n;
  }
  template <std::size_t N>
  void put(const char (&s)[N]) {
    put(s, N - 1);
  }
  // A register name from its padded text.
  void reg(const RegText& t) {
    char* p = p_;
    std::memcpy(p, t.text, sizeof t.text);
    p_ = p + t.length;
  }

  // "0x%x"
  void hex(uint32_t v) {
    char* p = p_;
    p[0] = '0';
    p[1] = 'x';
    p_ = text::hex_min_wide(p + 2, v);
  }
  // "%x"
  void hex_bare(uint32_t v) { p_ = text::hex_min_wide(p_, v); }
  // "%04x" of a halfword
  void hex4(uint32_t v) {
    char* p = p_;
    const uint64_t chars = text::keep_last_chars(text::hex8_chars(v), 4);
    std::memcpy(p, &chars, 8);
    p_ = p + 4;
  }
  // "%08lx"
  void hex8(uint32_t v) { p_ = text::hex8(p_, v); }
  // "%d"
  void dec(int32_t v) { p_ = text::dec_wide(p_, v); }

  // The comment column (see put_comment).
  void comment(CommentFormat f, uint32_t value) { p_ = put_comment(line_, p_, f, value); }

 private:
  const char* line_;
  char* p_;
};

// A code address at `p`, in the line that starts at `line`: the symbol
// label (the whole name, then seven spaces or the offset) if one lies at or
// below `lookup`, the address the symbol table is asked for, else "%x" of
// `target`; then `target` as a comment. Returns the end. Out of line, as are
// the other pieces that call out of a formatter: the formatters' own paths
// then make no call that returns, so they need no registers saved.
char* target_text(const DisasmContext& ctx, const char* line, char* p, uint32_t target, uint32_t lookup);

// The label column of the line of `address` (with its MIPS16 mark), written
// at `p`: `column`, the name of the symbol cut and right-aligned to
// SymbolTable::label_width (as a LabelSpan holds it), and the offset of the
// address from the symbol's `value`; or, where no symbol lies at or below
// the address (`column` null), the address with the MIPS16 mark cleared.
// Writes up to label_width + 11 bytes; returns the end.
inline char* label_column(char* p, const char* column, uint32_t value, uint32_t address) {
  if (column == nullptr) return text::hex8(p, address & ~uint32_t{1});
  std::memcpy(p, column, SymbolTable::label_width);
  return text::label_offset(p + SymbolTable::label_width, address - value);
}

}  // namespace morvel
