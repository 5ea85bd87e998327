// SPDX-License-Identifier: MIT
#include "list/listing.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <vector>

#include "disasm/line.h"
#include "morvel/writers.h"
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

// The marks of a table, in address order (all its symbols: a region's
// walk starts at the first of its own). An ELF file's table comes in value
// order already.
std::vector<Mark> marks_of(const SymbolTable& table) {
  std::vector<SymbolTable::Symbol> in(table.begin(), table.end());
  auto by_value = [](const auto& a, const auto& b) { return a.value < b.value; };
  if (!std::is_sorted(in.begin(), in.end(), by_value)) std::stable_sort(in.begin(), in.end(), by_value);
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

bool printable(uint8_t c) { return (c >= 0x20 && c < 0x7f) || c == '\n' || c == '\t' || c == '\r'; }

// Strings in data: at least four characters and a NUL; a line holds at
// most this many characters of one.
constexpr std::size_t string_min = 4;
constexpr std::size_t string_line = 64;

// Lines of a walk per piece that a thread lists.
constexpr std::size_t piece_lines = 2048;

// Walks from `c` to `s.end`, at most `most` lines. Without Emit (planning
// the pieces of the threads) it writes nothing but takes the same steps, so
// that pieces listed apart join to the listing of one walk.
template <bool Emit>
void walk(const Stretch& s, Cursor& cursor, std::size_t most, const Form* form, TextBuffer* out, FormState* state,
          bool labels) {
  // All the walk reads, in locals: the form's calls could reach anything
  // the walk holds through a reference, which it would then read again
  // after every line.
  const Region& r = *s.region;
  const Mark* const marks = s.marks->data();
  const std::size_t mark_count = s.marks->size();
  const uint8_t* const bytes = r.data;
  const Endian order = s.program->order;
  const uint32_t base = r.address;
  const bool code = r.code;
  const uint64_t end = s.end;
  Cursor c = cursor;
  std::size_t lines = 0;
  Place at{s.program, &r, 0};
  // The address of the next mark: most lines have none, and pass one test.
  constexpr uint64_t none = uint64_t{1} << 32;
  uint64_t next_mark = c.mark < mark_count ? marks[c.mark].address : none;
  // The formatter's cursor in the symbol table follows the labels: it is
  // where the lookups of branch targets start.
  [[maybe_unused]] const SymbolTable* const symbols = Emit ? state->ctx.symbols : nullptr;
  if constexpr (Emit) {
    if (symbols != nullptr && c.offset < end) symbols->label_span(static_cast<uint32_t>(base + c.offset), &state->ctx.label_hint);
  }
  while (c.offset < end && lines < most) {
    const uint64_t o = c.offset;
    const uint32_t a = static_cast<uint32_t>(base + o);
    at.address = a;
    if (a >= next_mark) [[unlikely]] {
      while (c.mark < mark_count && marks[c.mark].address < a) ++c.mark;
      if (c.mark < mark_count && marks[c.mark].address == a) {
        c.mips16 = marks[c.mark].mips16;
        if constexpr (Emit) {
          if (labels) form->label(*out, at, marks[c.mark].name);
          if (symbols != nullptr) symbols->label_span(a, &state->ctx.label_hint);
        }
        ++c.mark;
      }
      next_mark = c.mark < mark_count ? marks[c.mark].address : none;
    }
    if (code && !c.mips16 && c.shown != 1 && (a & 3) == 0) {
      // MIPS32 code, shown as such, up to the next mark: a line a word.
      const uint64_t stop = std::min<uint64_t>(end, next_mark - base);
      const auto n = static_cast<std::size_t>(std::min<uint64_t>((stop - o) / 4, most - lines));
      if (n > 0) {
        if constexpr (Emit) form->mips32_run(*out, *state, at, bytes + o, n, order);
        c.offset += 4 * n;
        lines += n;
        continue;
      }
    }
    const uint64_t left = end - o;
    ++lines;
    if (!code) {
      const uint8_t* p = bytes + o;
      std::size_t n = 0;
      while (n < left && n < string_line && printable(p[n])) ++n;
      const bool ends = n < left && p[n] == 0;
      if (n >= string_min && (ends || n == string_line)) {
        if constexpr (Emit) form->string(*out, at, {reinterpret_cast<const char*>(p), n}, ends);
        c.offset += n + (ends ? 1 : 0);
      } else if (a % 4 == 0 && left >= 4) {
        if constexpr (Emit) form->word(*out, at, load_word(p, order));
        c.offset += 4;
      } else {
        const std::size_t k = static_cast<std::size_t>(std::min<uint64_t>(left, 4 - a % 4));
        if constexpr (Emit) form->bytes(*out, at, p, k);
        c.offset += k;
      }
      continue;
    }
    const bool mips16 = c.mips16 || (a & 2) != 0;
    if ((a & 1) != 0 || left < 2 || (!mips16 && left < 4)) [[unlikely]] {
      const std::size_t k = (a & 1) != 0 ? 1 : static_cast<std::size_t>(std::min<uint64_t>(left, 4));
      if constexpr (Emit) form->bytes(*out, at, bytes + o, k);
      c.offset += k;
      continue;
    }
    if (mips16 != (c.shown == 1)) [[unlikely]] {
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
      word = load_word(bytes + o, order);
    }
    if constexpr (Emit) form->instruction(*out, *state, at, mips16, word, size);
    c.offset += size;
  }
  cursor = c;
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
  state.room = line_room(state.ctx);
  Cursor c = piece.from;
  walk<true>(piece.stretch, c, std::numeric_limits<std::size_t>::max(), &form, &out, &state, settings.labels);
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
  // Addresses inside an instruction take in the whole instruction: the
  // start goes down and the stop up to the boundary of the mode the symbols
  // set there (a word in MIPS32 code, a halfword in MIPS16 code), so that no
  // line starts in the middle of one.
  auto mips16_at = [&](uint64_t address) {
    bool m16 = false;
    for (const Mark& m : marks) {
      if (m.address > address) break;
      m16 = m.mips16;
    }
    return m16;
  };
  auto boundary = [&](uint64_t offset, bool up) {
    const uint64_t address = base + offset;
    const uint64_t unit = mips16_at(address) ? 2 : 4;
    uint64_t b = address / unit * unit;
    if (up && b < address) b += unit;
    return std::min(std::max(b, base) - base, size);
  };
  if (settings.start && lo < size) lo = boundary(lo, false);
  if (settings.stop && hi < size) hi = boundary(hi, true);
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

namespace {

// Calls `each(stretch, cursor, file_head)` for every stretch the selection
// lists, in order, with the cursor it starts at; says what the selection
// found in no file. The marks of the regions' tables stay in `marks`.
template <class Each>
bool each_stretch(const std::vector<Program>& programs, const ListSettings& settings, const Form& form,
                  std::map<const SymbolTable*, std::vector<Mark>>& marks, Output& err, Each&& each) {
  bool ok = true;
  for (const Program& p : programs) {
    bool section_found = settings.section.empty();
    bool symbol_found = settings.symbol.empty();
    bool file_head = true;
    for (const Region& r : p.regions) {
      if (!settings.section.empty() && r.section != settings.section) continue;
      section_found = true;
      if (!r.code && !form.lists_data()) continue;
      auto found = marks.find(r.symbols);
      if (found == marks.end()) found = marks.emplace(r.symbols, marks_of(*r.symbols)).first;
      const std::vector<Mark>& m = found->second;
      const std::optional<Span> span = select(p, r, m, settings, symbol_found);
      if (!span) continue;
      Cursor c;
      c.offset = span->lo;
      const uint32_t a = static_cast<uint32_t>(r.address + span->lo);
      c.mark = static_cast<std::size_t>(
          std::lower_bound(m.begin(), m.end(), a, [](const Mark& x, uint32_t v) { return x.address < v; }) -
          m.begin());
      if (c.mark > 0) c.mips16 = m[c.mark - 1].mips16;
      each(Stretch{&p, &r, &m, span->hi}, c, file_head);
      file_head = false;
    }
    if (!section_found) {
      message(err, {p.file, ": no section ", settings.section, "\n"});
      ok = false;
    } else if (!symbol_found) {
      message(err, {p.file, ": no symbol ", settings.symbol, "\n"});
      ok = false;
    }
  }
  return ok;
}

}  // namespace

bool list_programs(const std::vector<Program>& programs, const ListSettings& settings, const Form& form, int fd,
                   Output& err, bool& write_failed) {
  write_failed = false;
  // The marks of every table of a region listed (the pieces point into it).
  std::map<const SymbolTable*, std::vector<Mark>> marks;
  auto put = [&](const TextBuffer& b) {
    if (!write_failed && b.size() > 0 && !platform::write_all(fd, b.data(), b.size())) write_failed = true;
  };
  const unsigned threads = platform::resolve_threads(settings.threads, max_threads);
  bool ok;
  if (threads <= 1) {
    // One walk, written out a piece at a time.
    TextBuffer out;
    FormState state = new_state(settings);
    ok = each_stretch(programs, settings, form, marks, err, [&](const Stretch& s, Cursor c, bool file_head) {
      state.ctx.symbols = settings.labels ? s.region->symbols : nullptr;
      state.ctx.label_hint = 0;
      state.room = line_room(state.ctx);
      bool region_head = true;
      while (c.offset < s.end) {
        out.clear();
        if (file_head) form.file(out, *s.program);
        if (region_head) form.region(out, *s.program, *s.region);
        file_head = region_head = false;
        walk<true>(s, c, piece_lines, &form, &out, &state, settings.labels);
        put(out);
      }
    });
  } else {
    // The pieces are cut here, while the threads list those cut before;
    // piece k is in slot k % slots of the ring until it is written out.
    const std::size_t slots = 2 * std::size_t{threads};
    // Each thread's state and each slot's text on cache lines of their
    // own: a line written changes both.
    struct alignas(64) Slot {
      Piece piece;
      TextBuffer out;
      bool out_of_memory = false;  // the text could not grow: the run ends as out of memory
    };
    struct alignas(64) Worker {
      FormState state;
    };
    std::vector<Slot> ring(slots);
    std::vector<Worker> states(threads + 1);
    for (Worker& w : states) w.state = new_state(settings);
    platform::OrderedWorkers workers(threads, slots, [&](uint64_t item, unsigned worker) {
      Slot& slot = ring[item % slots];
      try {
        list_piece(slot.piece, form, settings, slot.out, states[worker].state);
        slot.out_of_memory = false;
      } catch (const std::bad_alloc&) {
        slot.out_of_memory = true;
      }
    });
    uint64_t taken = 0;
    auto take = [&] {
      workers.wait(taken);
      Slot& slot = ring[taken % slots];
      if (slot.out_of_memory) throw std::bad_alloc();
      put(slot.out);
      ++taken;
    };
    ok = each_stretch(programs, settings, form, marks, err, [&](const Stretch& s, Cursor c, bool file_head) {
      bool region_head = true;
      while (c.offset < s.end) {
        while (workers.queued() - taken >= slots) take();
        Piece& piece = ring[workers.queued() % slots].piece;
        piece = {s, c, file_head, region_head};
        file_head = region_head = false;
        walk<false>(s, c, piece_lines, nullptr, nullptr, nullptr, settings.labels);
        piece.stretch.end = c.offset;
        workers.queue();
        while (workers.take_now(taken) && workers.done(taken)) take();
      }
    });
    while (taken < workers.queued()) take();
  }
  return ok && !write_failed;
}

}  // namespace morvel::list
