// SPDX-License-Identifier: MIT
// The comment column shared by the MIPS32 and MIPS16 formatters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "morvel/disasm.h"
#include "text/format.h"

namespace morvel {

// Comments start at this column, or right after a longer line.
inline constexpr std::size_t comment_column = 60;

// A value that is 9 or less, taken as unsigned, gets no comment: its
// operand says all.
inline constexpr bool wants_comment(uint32_t value) { return value > 9; }

// Writes "# " and `value` in format `f` at `p`; returns the end.
inline char* comment_text(char* p, CommentFormat f, uint32_t value) {
  *p++ = '#';
  *p++ = ' ';
  switch (f) {
    case CommentFormat::decimal:
      return text::dec(p, static_cast<int32_t>(value));
    case CommentFormat::hex:
      *p++ = '0';
      *p++ = 'x';
      return text::hex_min(p, value);
    case CommentFormat::hex8:
      *p++ = '0';
      *p++ = 'x';
      return text::hex8(p, value);
  }
  return p;
}

// The comment of a line being written into a buffer that starts at `line`,
// placed as mkcomment places it: nothing unless wants_comment, else spaces up
// to comment_column and the comment. `p` is the end of the line so far;
// returns its new end. Writes up to 64 bytes past `p`, or 12 past the
// comment column when the line is longer, whatever the comment's length.
inline char* put_comment(const char* line, char* p, CommentFormat f, uint32_t value) {
  if (!wants_comment(value)) return p;
  // Spaces first, written whole; the comment then starts at the column, or
  // right after a longer line.
  static constexpr char spaces[64] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  const auto column = static_cast<std::size_t>(p - line);
  if (column < comment_column) {
    std::memcpy(p, spaces, sizeof spaces);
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

}  // namespace morvel
