#include "morvel/symtab.h"

#include <algorithm>
#include <cstring>

#include "writers/text.h"

namespace morvel {

int SymbolTable::newsym(std::string_view name, uint32_t value) {
  entries_.push_back(Entry{value, std::string(name)});
  return 1;
}

// Brings the index up to date with the entries added since the last lookup:
// the new ones are sorted by value (stable, so definition order holds among
// equal values) and merged in; an existing key keeps its earlier entry.
void SymbolTable::refresh() const {
  if (indexed_ == entries_.size()) return;
  std::vector<Key> fresh;
  fresh.reserve(entries_.size() - indexed_);
  for (std::size_t i = indexed_; i < entries_.size(); ++i)
    fresh.push_back(Key{entries_[i].value, static_cast<uint32_t>(i)});
  std::stable_sort(fresh.begin(), fresh.end(),
                   [](const Key& a, const Key& b) { return a.value < b.value; });
  std::vector<Key> merged;
  merged.reserve(index_.size() + fresh.size());
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < index_.size() || j < fresh.size()) {
    const Key* k;
    if (j == fresh.size() || (i < index_.size() && index_[i].value <= fresh[j].value))
      k = &index_[i++];
    else
      k = &fresh[j++];
    if (merged.empty() || merged.back().value != k->value) merged.push_back(*k);
  }
  index_ = std::move(merged);
  indexed_ = entries_.size();
}

// Index of the key with the greatest value at or below `address`, or
// index_.size() when there is none.
std::size_t SymbolTable::find_at_or_below(uint32_t address, std::size_t* hint) const {
  refresh();
  const std::size_t n = index_.size();
  if (hint != nullptr) {
    // Ascending addresses mostly stay with the same key or move to the next.
    for (std::size_t h = *hint; h < n && h <= *hint + 1; ++h) {
      if (index_[h].value <= address && (h + 1 == n || index_[h + 1].value > address)) {
        *hint = h;
        return h;
      }
    }
  }
  auto it = std::upper_bound(index_.begin(), index_.end(), address,
                             [](uint32_t a, const Key& k) { return a < k.value; });
  if (it == index_.begin()) return n;
  std::size_t found = static_cast<std::size_t>(it - index_.begin()) - 1;
  if (hint != nullptr) *hint = found;
  return found;
}

int SymbolTable::append_label(std::string& out, uint32_t address, int width,
                              std::size_t* hint) const {
  std::size_t k = find_at_or_below(address, hint);
  if (k == index_.size()) return 0;
  const Entry& e = entries_[index_[k].entry];
  // The offset piece: seven spaces, or "+0x%-4x".
  char tail[16];
  std::size_t tail_len = 7;
  uint32_t offset = address - e.value;
  if (offset == 0) {
    std::memset(tail, ' ', 7);
  } else {
    tail[0] = '+';
    tail[1] = '0';
    tail[2] = 'x';
    char* p = text::hex_min(tail + 3, offset);
    while (p < tail + 7) *p++ = ' ';
    tail_len = static_cast<std::size_t>(p - tail);
  }
  // The name: whole, or "%*.*s" (cut to width, right-aligned in width).
  std::size_t len = e.name.size();
  std::size_t pad = 0;
  if (width > 0) {
    std::size_t w = static_cast<std::size_t>(width);
    len = std::min(len, w);
    pad = w - len;
  }
  std::size_t at = out.size();
  out.resize(at + pad + len + tail_len);
  char* dst = out.data() + at;
  std::memset(dst, ' ', pad);
  std::memcpy(dst + pad, e.name.data(), len);
  std::memcpy(dst + pad + len, tail, tail_len);
  return 1;
}

int SymbolTable::adr2symoff(std::string& out, uint32_t address, int width) const {
  if (entries_.empty()) return 0;
  out.clear();
  return append_label(out, address, width, nullptr);
}

void SymbolTable::setTiny(uint32_t address, int& flag, std::size_t* hint) const {
  if ((address & 1) != 0 || entries_.empty()) return;
  // The table walks from the highest value down, so a symbol at address + 1
  // (MIPS16) is met before one at address (MIPS32): the symbol at or below
  // address + 1 tells both.
  std::size_t k = find_at_or_below(address + 1, hint);
  if (k == index_.size()) return;
  if (index_[k].value == address + 1)
    flag = 1;
  else if (index_[k].value == address)
    flag = 0;
}

void SymbolTable::prsyms(std::string& out) const {
  std::vector<uint32_t> order(entries_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  std::stable_sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
    return entries_[a].value > entries_[b].value;
  });
  for (uint32_t i : order) {
    char buf[9];
    text::hex8(buf, entries_[i].value);
    out.append(buf, 8);
    out.push_back(' ');
    out.append(entries_[i].name);
    out.push_back('\n');
  }
}

std::string* strccat(std::string* text, char c) {
  if (text == nullptr) return nullptr;
  text->push_back(c);
  return text;
}

}  // namespace morvel
