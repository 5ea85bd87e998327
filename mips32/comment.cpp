#include "morvel/disasm.h"
#include "writers/text.h"

namespace morvel {

void mkcomment(std::string& line, CommentFormat fmt, uint32_t value) {
  if (value <= 9) return;
  constexpr std::size_t column = 60;
  if (line.size() < column) line.append(column - line.size(), ' ');
  char buf[24] = {'#', ' '};
  char* p = buf + 2;
  switch (fmt) {
    case CommentFormat::decimal:
      p = text::dec(p, static_cast<int32_t>(value));
      break;
    case CommentFormat::hex:
      *p++ = '0';
      *p++ = 'x';
      p = text::hex_min(p, value);
      break;
    case CommentFormat::hex8:
      *p++ = '0';
      *p++ = 'x';
      p = text::hex8(p, value);
      break;
  }
  line.append(buf, static_cast<std::size_t>(p - buf));
}

}  // namespace morvel
