// SPDX-License-Identifier: MIT
#include "list/listing.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "disasm/line.h"
#include "platform/ordered_workers.h"
#include "platform/system.h"

namespace morvel::list {

void TextBuffer::grow(std::size_t n) {
  const std::size_t cap = std::max({cap_ * 2, size_ + n, std::size_t{1} << 16});
  auto bigger = std::make_unique_for_overwrite<char[]>(cap);
  if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
  data_ = std::move(bigger);
  cap_ = cap;
}

namespace {

// A symbol's start in a region: the mode it sets and the label it shows
// (the earliest defined of the greatest value there, as targets show it).
struct Mark {
  uint32_t address;
  bool mips16;
  std::string_view name;
};

std::vector<Mark> marks_of(const Region& r) {
  std::vector<SymbolTable::Symbol> in;
  const uint64_t end = uint64_t{r.address} + r.size;
  for (const SymbolTable::Symbol s : *r.symbols) {
    if (s.address() >= r.address && s.address() < end) in.push_back(s);
  }
  std::stable_sort(in.begin(), in.end(), [](const auto& a, const auto& b) { return a.value < b.value; });
  std::vector<Mark> marks;
  for (std::size_t i = 0; i < in.size();) {
    std::size_t j = i;
    std::size_t best = i;  // first of the greatest value at this address
    while (j < in.size() && in[j].address() == in[i].address()) {
      if (in[j].value != in[best].value) best = j;
      ++j;
    }
    marks.push_back({in[i].address(), in[best].mips16(), in[best].name});
    i = j;
  }
  return marks;
}

// Where a walk stands: the offset into the region, the mode the symbols
// set, the mode the last line showed (-1: none yet), the next mark.
struct Cursor {
  uint64_t offset = 0;
  bool mips16 = false;
  int shown = -1;
  std::size_t mark = 0;
};

struct Stretch {
  const Program* program;
  const Region* region;
  const std::vector<Mark>* marks;
  uint64_t end;  // the offset after the last byte listed (of a piece: its end)
};

inline uint32_t half(const uint8_t* p, Endian order) {
  return order == Endian::big ? uint32_t{p[0]} << 8 | p[1] : uint32_t{p[1]} << 8 | p[0];
}
inline uint32_t word32(const uint8_t* p, Endian order) {
  return order == Endian::big ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]
                              : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

bool printable(uint8_t c) { return (c >= 0x20 && c < 0x7f) || c == '\n' || c == '\t' || c == '\r'; }

// Strings in data: at least four characters and a NUL; a line holds at
// most this many characters of one.
constexpr std::size_t string_min = 4;
constexpr std::size_t string_line = 64;

// Lines of a walk per piece that a thread lists.
constexpr std::size_t piece_lines = 4096;

// Walks from `c` to `s.end`, or (with Emit false, planning the pieces) for
// `most` lines; the two take the same steps, so that pieces listed apart
// join to the listing of one walk.
template <bool Emit>
void walk(const Stretch& s, Cursor& c, std::size_t most, const Form* form, TextBuffer* out, FormState* state,
          bool labels) {
  const Region& r = *s.region;
  const std::vector<Mark>& marks = *s.marks;
  const uint8_t* bytes = r.data;
  const Endian order = s.program->order;
  std::size_t lines = 0;
  Place at{s.program, &r, 0};
  while (c.offset < s.end && (Emit || lines < most)) {
    const uint64_t o = c.offset;
    const uint32_t a = static_cast<uint32_t>(r.address + o);
    at.address = a;
    while (c.mark < marks.size() && marks[c.mark].address < a) ++c.mark;
    if (c.mark < marks.size() && marks[c.mark].address == a) {
      c.mips16 = marks[c.mark].mips16;
      if constexpr (Emit) {
        if (labels) form->label(*out, at, marks[c.mark].name);
      }
      ++c.mark;
    }
    const uint64_t left = s.end - o;
    ++lines;
    if (!r.code) {
      const uint8_t* p = bytes + o;
      std::size_t n = 0;
      while (n < left && n < string_line && printable(p[n])) ++n;
      const bool ends = n < left && p[n] == 0;
      if (n >= string_min && (ends || n == string_line)) {
        if constexpr (Emit) form->string(*out, at, {reinterpret_cast<const char*>(p), n}, ends);
        c.offset += n + (ends ? 1 : 0);
      } else if (a % 4 == 0 && left >= 4) {
        if constexpr (Emit) form->word(*out, at, word32(p, order));
        c.offset += 4;
      } else {
        const std::size_t k = static_cast<std::size_t>(std::min<uint64_t>(left, 4 - a % 4));
        if constexpr (Emit) form->bytes(*out, at, p, k);
        c.offset += k;
      }
      continue;
    }
    const bool mips16 = c.mips16 || (a & 2) != 0;
    if ((a & 1) != 0 || left < 2 || (!mips16 && left < 4)) {
      const std::size_t k = (a & 1) != 0 ? 1 : static_cast<std::size_t>(std::min<uint64_t>(left, 4));
      if constexpr (Emit) form->bytes(*out, at, bytes + o, k);
      c.offset += k;
      continue;
    }
    if (mips16 != (c.shown == 1)) {
      if constexpr (Emit) {
        if (c.shown >= 0 || mips16) form->mode(*out, at, mips16);
      }
      c.shown = mips16 ? 1 : 0;
    }
    uint32_t word;
    unsigned size = 4;
    if (mips16) {
      word = half(bytes + o, order) << 16 | (left >= 4 ? half(bytes + o + 2, order) : 0);
      size = line_length(a | 1, word);
      if (size > left) {
        if constexpr (Emit) form->bytes(*out, at, bytes + o, static_cast<std::size_t>(left));
        c.offset += left;
        continue;
      }
    } else {
      word = word32(bytes + o, order);
    }
    if constexpr (Emit) form->instruction(*out, *state, at, mips16, word, size);
    c.offset += size;
  }
}

// One piece of the listing: a stretch from a cursor, and whether the file's
// and the region's heads come first.
struct Piece {
  Stretch stretch;
  Cursor from;
  bool file_head = false;
  bool region_head = false;
};

void list_piece(const Piece& piece, const Form& form, const ListSettings& settings, TextBuffer& out,
                FormState& state) {
  out.clear();
  if (piece.file_head) form.file(out, *piece.stretch.program);
  if (piece.region_head) form.region(out, *piece.stretch.program, *piece.stretch.region);
  state.ctx.symbols = settings.labels ? piece.stretch.region->symbols : nullptr;
  state.ctx.label_hint = 0;
  Cursor c = piece.from;
  walk<true>(piece.stretch, c, 0, &form, &out, &state, settings.labels);
}

FormState new_state(const ListSettings& settings) {
  FormState st;
  st.ctx.isa = settings.isa;
  fill_defaults(st.ctx);
  return st;
}

// The offsets of region `r` the selection lists: [lo, hi).
struct Span {
  uint64_t lo, hi;
};

std::optional<Span> select(const Program& p, const Region& r, const std::vector<Mark>& marks,
                           const ListSettings& settings, bool& symbol_found) {
  const uint64_t base = r.address;
  const uint64_t size = r.size;
  uint64_t lo = 0, hi = size;
  if (settings.start) lo = *settings.start > base ? std::min<uint64_t>(*settings.start - base, size) : 0;
  if (settings.stop) hi = *settings.stop > base ? std::min<uint64_t>(*settings.stop - base, size) : 0;
  if (!settings.symbol.empty()) {
    const Extent* e = nullptr;
    for (const Extent& x : p.extents) {
      const bool here = x.region ? x.region == &r : x.address >= base && x.address - base < size;
      if (x.name == settings.symbol && here) {
        e = &x;
        break;
      }
    }
    if (e == nullptr) return std::nullopt;
    symbol_found = true;
    uint64_t end = e->end;
    if (end == 0) {
      end = base + size;
      for (const Mark& m : marks) {
        if (m.address > e->address) {
          end = m.address;
          break;
        }
      }
    }
    lo = std::max(lo, e->address - base);
    hi = std::min(hi, std::min(end, base + size) - base);
  }
  if (lo >= hi) return std::nullopt;
  return Span{lo, hi};
}

}  // namespace

bool list_programs(const std::vector<Program>& programs, const ListSettings& settings, const Form& form, int fd,
                   Output& err, bool& write_failed) {
  bool ok = true;
  write_failed = false;
  // The marks of every region, made before any thread starts (a deque:
  // the pieces point into it).
  std::deque<std::vector<Mark>> marks;
  std::vector<Piece> pieces;
  for (const Program& p : programs) {
    bool section_found = settings.section.empty();
    bool symbol_found = settings.symbol.empty();
    bool file_head = true;
    for (const Region& r : p.regions) {
      if (!settings.section.empty() && r.section != settings.section) continue;
      section_found = true;
      if (!r.code && !form.lists_data()) continue;
      marks.push_back(marks_of(r));
      const std::vector<Mark>& m = marks.back();
      const std::optional<Span> span = select(p, r, m, settings, symbol_found);
      if (!span) continue;
      Stretch s{&p, &r, &m, span->hi};
      Cursor c;
      c.offset = span->lo;
      const uint32_t a = static_cast<uint32_t>(r.address + span->lo);
      c.mark = static_cast<std::size_t>(
          std::lower_bound(m.begin(), m.end(), a, [](const Mark& x, uint32_t v) { return x.address < v; }) -
          m.begin());
      if (c.mark > 0) c.mips16 = m[c.mark - 1].mips16;
      bool region_head = true;
      while (c.offset < s.end) {
        pieces.push_back({s, c, file_head, region_head});
        file_head = region_head = false;
        walk<false>(s, c, piece_lines, nullptr, nullptr, nullptr, settings.labels);
        pieces.back().stretch.end = c.offset;
      }
    }
    if (!section_found) {
      message(err, {p.file, ": no section ", settings.section, "\n"});
      ok = false;
    } else if (!symbol_found) {
      message(err, {p.file, ": no symbol ", settings.symbol, "\n"});
      ok = false;
    }
  }

  const unsigned threads = platform::resolve_threads(settings.threads, 64);
  auto put = [&](const TextBuffer& b) {
    if (!write_failed && b.size() > 0 && !platform::write_all(fd, b.data(), b.size())) write_failed = true;
  };
  if (threads <= 1 || pieces.size() <= 1) {
    TextBuffer out;
    FormState state = new_state(settings);
    for (const Piece& piece : pieces) {
      list_piece(piece, form, settings, out, state);
      put(out);
    }
  } else {
    const std::size_t slots = std::size_t{threads} + 2;
    std::vector<TextBuffer> outs(slots);
    std::vector<FormState> states;
    for (unsigned i = 0; i <= threads; ++i) states.push_back(new_state(settings));
    platform::OrderedWorkers workers(threads, slots, [&](uint64_t item, unsigned worker) {
      list_piece(pieces[item], form, settings, outs[item % slots], states[worker]);
    });
    uint64_t taken = 0;
    for (uint64_t k = 0; k < pieces.size(); ++k) {
      while (workers.queued() - taken >= slots) {
        workers.wait(taken);
        put(outs[taken % slots]);
        ++taken;
      }
      workers.queue();
    }
    for (; taken < pieces.size(); ++taken) {
      workers.wait(taken);
      put(outs[taken % slots]);
    }
  }
  return ok && !write_failed;
}

}  // namespace morvel::list
