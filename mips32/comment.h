// The comment column shared by the MIPS32 and MIPS16 formatters.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace morvel
