// SPDX-License-Identifier: MIT
#include "syms/s4_records.h"

#include "text/format.h"

namespace morvel::syms {

// Turns symbols into S4 record lines, cutting names a record can't hold. write_records first calls
// fitted_name just to measure how many entries fit, then again for the text and the reason, so the
// count stays right only while both passes make the same cut.
std::string_view fitted_name(std::string_view name, NameCut::Why* why) {
  std::size_t stop = name.find_first_of(",\n");
  if (stop != std::string_view::npos && stop <= max_name) {
    if (why) *why = name[stop] == ',' ? NameCut::Why::comma : NameCut::Why::line_feed;
    return name.substr(0, stop);
  }
  if (name.size() > max_name) {
    if (why) *why = NameCut::Why::too_long;
    return name.substr(0, max_name);
  }
  return name;
}

void write_records(const std::vector<Symbol>& symbols, std::string& out, std::vector<NameCut>& cuts) {
  std::size_t i = 0;
  while (i < symbols.size()) {
    // Take entries while the count stays within one byte.
    std::size_t count = 2;
    std::size_t end = i;
    for (; end < symbols.size(); ++end) {
      std::size_t n = fitted_name(symbols[end].name, nullptr).size();
      // The longest name gives 2 + 8 + 245 = 255, so an empty record takes any entry and the outer
      // loop advances.
      if (count + 8 + n > max_count) break;
      count += 8 + n;
    }
    char head[4] = {'S', '4'};
    text::hex_fixed(head + 2, static_cast<uint32_t>(count), 2, text::hex_upper);
    out.append(head, 4);
    for (; i < end; ++i) {
      NameCut::Why why;
      std::string_view name = fitted_name(symbols[i].name, &why);
      // why is set only for a cut name, so it is read only when the lengths differ.
      if (name.size() != symbols[i].name.size()) cuts.push_back({why, symbols[i].name, name.size()});
      char value[8];
      text::hex_fixed(value, symbols[i].value, 8, text::hex_upper);
      out.append(value, 8);
      out.append(name);
      out.push_back(',');
    }
    out.append("00\n");
  }
}

}  // namespace morvel::syms
