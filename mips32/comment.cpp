// SPDX-License-Identifier: MIT
#include "mips32/comment.h"

namespace morvel {

// Pads the line to the comment column and appends the value's text, at most 13 characters, unless
// wants_comment declines it.
void mkcomment(std::string& line, CommentFormat fmt, uint32_t value) {
  if (!wants_comment(value)) return;
  if (line.size() < comment_column) line.append(comment_column - line.size(), ' ');
  char buf[24];
  line.append(buf, static_cast<std::size_t>(comment_text(buf, fmt, value) - buf));
}

}  // namespace morvel
