// SPDX-License-Identifier: MIT
#include "writers/listing.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

#include "disasm/line.h"
#include "formatter/line.h"
#include "platform/piece_ring.h"
#include "text/format.h"

namespace morvel {

namespace {

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

char* col2only(char* line, char* end) {
  char* p = line;
  while (p < end && is_space(*p)) ++p;
  while (p < end && !is_space(*p)) ++p;
  while (p < end && is_space(*p)) ++p;
  char* q = p;
  while (q < end && !is_space(*q)) ++q;
  const auto n = static_cast<std::size_t>(q - p);
  std::memmove(line, p, n);
  return line + n;
}

void col2only(std::string& line) {
  line.resize(static_cast<std::size_t>(col2only(line.data(), line.data() + line.size()) - line.data()));
}

// The worker threads and the ring of pieces they format. The writer's
// thread fills the piece at `queued()` and queues it; the pieces taken back
// up to `queued()` are being formatted or wait to be written, in that
// order. Each worker keeps a line state of its own, copied from the
// writer's when the first piece is queued; the writer's thread, formatting
// a piece where no thread could be had, copies it afresh.
class ListingWriter::Workers {
 public:
  struct Piece {
    uint32_t address = 0;        // of bytes[0]
    std::vector<uint8_t> bytes;  // its words and a few bytes of the next piece
    uint64_t end = 0;            // where the next piece's first line starts
    int tiny = 0;                // the mode at bytes[0]
    Output text;                 // its lines, in memory
    uint64_t reached = 0;        // where its last line ended
  };

  // A piece for each worker, and two to fill and write meanwhile.
  Workers(const ListingWriter& writer, unsigned threads)
      : writer_(writer), states_(threads), ring_(threads, threads + 2, [this](Piece& p, uint64_t, unsigned worker) {
          if (worker < states_.size()) {
            format(states_[worker].st, p);
          } else {
            LineState st = writer_.state_;
            format(st, p);
          }
        }) {}
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // The piece being filled, which no worker holds.
  Piece& filling() { return ring_.filling(); }
  const Piece& filling() const { return ring_.filling(); }
  // The piece to be filled after it, once the pieces that held it are out.
  Piece& next_to_fill() {
    while (ring_.queued() + 1 - ring_.taken() >= ring_.slots()) write(ring_.take());
    return ring_.piece(ring_.queued() + 1);
  }
  // Hands the piece being filled to the workers.
  void queue();
  // Writes out, in order, the pieces done; with `all`, every queued piece.
  void write_done(bool all) {
    ring_.take_back(all, [this](Piece& p) { write(p); });
  }

  uint64_t pieces = 0;
  uint64_t miscut = 0;

 private:
  void format(LineState& st, Piece& p) const;
  void write(const Piece& p);

  const ListingWriter& writer_;
  // Each worker's, a cache line apart from the others' (formatting writes it).
  struct alignas(64) State {
    LineState st;
  };
  std::vector<State> states_;
  platform::PieceRing<Piece> ring_;  // last: stops before what its workers use goes
};

void ListingWriter::Workers::format(LineState& st, Piece& p) const {
  st.tiny = p.tiny;
  st.span = SymbolTable::LabelSpan{};
  p.text.clear();
  p.reached = writer_.format_words(st, p.text, p.address, p.bytes.data(), 0, p.end, p.bytes.size());
}

void ListingWriter::Workers::queue() {
  if (ring_.queued() == 0) {
    for (State& s : states_) s.st = writer_.state_;
  }
  ++pieces;
  ring_.queue();
}

void ListingWriter::Workers::write(const Piece& p) {
  if (p.reached != p.end) ++miscut;
  writer_.out_.pass(p.text.data(), p.text.size());
}

ListingWriter::ListingWriter(Output& out, ListingSettings settings, const SymbolTable& symbols, SymbolTable* add_to)
    : out_(out), settings_(settings), symbols_(symbols), add_to_(add_to) {
  fill_defaults(state_.dis);
  fixed_room_ = line_room(state_.dis) + 1;  // and the newline
  state_.dis.symbols = &symbols_;
  state_.dis.isa = settings_.isa;
  settings_.threads = std::max(settings_.threads, 1u);
  settings_.piece = std::max<uint64_t>(settings_.piece, 4);
}

ListingWriter::~ListingWriter() {
  // Like the stream, the writer hands on what it holds as it goes.
  try {
    flush_gathered();
  } catch (...) {
    // The memory for the last pieces ran out: nothing more to do here.
  }
}

uint64_t ListingWriter::pieces() const { return workers_ != nullptr ? workers_->pieces : 0; }
uint64_t ListingWriter::miscut_pieces() const { return workers_ != nullptr ? workers_->miscut : 0; }

// The room of a line grows with the longest symbol name. The workers read
// it: it changes only while they have nothing to do.
void ListingWriter::update_room() {
  const std::size_t room = fixed_room_ + symbols_.longest_name();
  if (room == room_) return;
  flush_gathered();
  room_ = room;
}

void ListingWriter::start_file() {
  flush_gathered();
  words_.reset();
  state_.tiny = 0;
  state_.dis.label_hint = 0;
  state_.span = SymbolTable::LabelSpan{};
}

void ListingWriter::symbol(uint32_t value, std::string_view name) {
  if (add_to_ == nullptr) return;
  // The bytes gathered are listed with the symbols known when they came,
  // and the workers read the table: both before it changes.
  flush_gathered();
  add_to_->add_symbol(name, value);
  state_.span = SymbolTable::LabelSpan{};
}

bool ListingWriter::flush() {
  flush_gathered();
  return !out_.failed();
}

void ListingWriter::bytes(uint32_t address, const uint8_t* data, uint64_t n) {
  update_room();
  // Bytes that carry on from those gathered join them.
  if (gathering()) {
    const Workers::Piece& p = workers_->filling();
    if (uint64_t{p.address} + p.bytes.size() == address && gatherable(address, n)) {
      gather(address, data, n);
      return;
    }
    flush_gathered();
  }
  auto on_word = [this](uint32_t a) {
    if (word(a, words_.word()) == 2) words_.step_back_halfword();
  };
  // The bytes that complete an unfinished word, then the words read straight
  // from the bytes, then the start of the next word. The register is left
  // with no unfinished word by the first step and is not needed by the
  // second, which steps on by the length of each instruction.
  uint64_t i = words_.complete_word(address, data, n, on_word);
  // With threads, the rest is gathered, from a word the register need not
  // complete.
  if (i < n && settings_.threads > 1 && platform::WorkAhead::pays(settings_.ahead, threaded_from) &&
      gatherable(address, n)) {
    gather(address + static_cast<uint32_t>(i), data + i, n - i);
    return;
  }
  if (n - i >= 4) i = whole_words(address, data, i, n);
  words_.feed(address + static_cast<uint32_t>(i), data + i, n - i, on_word);
}

// Whether the n bytes at `address` may be gathered: their addresses do not
// wrap around, the lines fit a stretch, and the symbols are indexed (the
// unindexed lookups set the mode otherwise).
bool ListingWriter::gatherable(uint32_t address, uint64_t n) const {
  return uint64_t{address} + n <= uint64_t{1} << 32 && room_ <= stretch && symbols_.index_current();
}

bool ListingWriter::gathering() const { return workers_ != nullptr && !workers_->filling().bytes.empty(); }

// Adds bytes that follow those gathered (or start a gathering) to the
// piece being filled; each piece that reaches its size is cut at the first
// line at or after it, and the bytes from there on start the next piece.
void ListingWriter::gather(uint32_t address, const uint8_t* data, uint64_t n) {
  if (workers_ == nullptr) workers_ = std::make_unique<Workers>(*this, settings_.threads);
  const uint64_t full = settings_.piece + 4;  // a piece and the word that may cross its end
  while (n > 0) {
    Workers::Piece& p = workers_->filling();
    if (p.bytes.empty()) {
      p.address = address;
      p.tiny = state_.tiny;
    }
    const uint64_t k = std::min(n, full - p.bytes.size());
    p.bytes.insert(p.bytes.end(), data, data + k);
    data += k;
    n -= k;
    address += static_cast<uint32_t>(k);
    if (p.bytes.size() < full) break;
    p.end = advance(state_, p.address, p.bytes.data(), 0, settings_.piece, p.bytes.size());
    Workers::Piece& next = workers_->next_to_fill();
    next.bytes.assign(p.bytes.begin() + static_cast<std::ptrdiff_t>(p.end), p.bytes.end());
    next.address = p.address + static_cast<uint32_t>(p.end);
    next.tiny = state_.tiny;
    workers_->queue();
    workers_->write_done(false);
  }
}

// Writes out every piece, the one being filled last, in this thread; its
// last bytes, less than a word, go to the word register as they would have
// without gathering.
void ListingWriter::flush_gathered() {
  if (workers_ == nullptr) return;
  workers_->write_done(true);
  Workers::Piece& p = workers_->filling();
  if (p.bytes.empty()) return;
  const uint64_t n = p.bytes.size();
  const uint64_t i = format_words(state_, out_, p.address, p.bytes.data(), 0, UINT64_MAX, n);
  words_.feed(p.address + static_cast<uint32_t>(i), p.bytes.data() + i, n - i, [](uint32_t) {});
  p.bytes.clear();
}

// The words that lie whole in data[i, n); returns where the first word not
// written starts.
uint64_t ListingWriter::whole_words(uint32_t address, const uint8_t* data, uint64_t i, uint64_t n) {
  if (room_ > stretch) {
    while (n - i >= 4) i += word(address + static_cast<uint32_t>(i), load_be32(data + i));
    return i;
  }
  return format_words(state_, out_, address, data, i, UINT64_MAX, n);
}

// The lines of the words of data[i, n) that start before `stop`, written
// into `out` a stretch of many lines at a time; returns where the first line
// not written starts. For lines of at most `stretch` bytes.
uint64_t ListingWriter::format_words(LineState& st, Output& out, uint32_t address, const uint8_t* data,
                                     uint64_t i, uint64_t stop, uint64_t n) const {
  // One loop for each kind of line, so that each inlines its own.
  // `then` runs after each line: it may write more lines at p and step i.
  auto run = [&](auto&& one_line, auto&& then) {
    while (i < stop && n - i >= 4) {
      char* const start = out.room(stretch);
      char* p = start;
      char* const last = start + stretch - room_;  // the last place a line may start
      for (; p <= last && i < stop && n - i >= 4;) {
        uint32_t taken;
        p = one_line(p, address + static_cast<uint32_t>(i), load_be32(data + i), taken);
        i += taken;
        then(p, last);
      }
      out.commit(static_cast<std::size_t>(p - start));
    }
  };
  auto nothing = [](char*&, const char*) {};
  if (symbols_.empty()) {
    run([&](char* p, uint32_t a, uint32_t w, uint32_t& taken) { return line(st, p, a, w, taken); }, nothing);
  } else if (!symbols_.index_current()) {
    run([&](char* p, uint32_t a, uint32_t w, uint32_t& taken) { return unindexed_line(st, p, a, w, taken); },
        nothing);
  } else if (uint64_t{address} + n > uint64_t{1} << 32) {
    run([&](char* p, uint32_t a, uint32_t w, uint32_t& taken) { return labelled_line(st, p, a, w, taken); },
        nothing);
  } else {
    // After a line, the lines that follow it in its label stretch (none of
    // them can change the mode) in a loop of their own.
    run([&](char* p, uint32_t a, uint32_t w, uint32_t& taken) { return labelled_line(st, p, a, w, taken); },
        [&](char*& p, const char* last) {
          if (st.span.column == nullptr) return;
          const uint64_t until = std::min({stop, n - 3, st.span.end - address - 1});
          if (st.tiny) p = stretch_lines<true>(st, p, last, address, data, i, until);
          else p = stretch_lines<false>(st, p, last, address, data, i, until);
        });
  }
  return i;
}

// Every kind of line in one place: the line of the word `w` whose first
// byte lies at `address`, written at `p` by `write(at, word, next)` as
// write_line or write_after_label write it, given the address with the
// MIPS16 mark in MIPS16 mode (`tiny`) and the word in the byte order of -l;
// under -m a MIPS32 line cut to its second column; then the newline.
// Returns the end and sets `taken` to the bytes of the word the instruction
// took: 2 for a one-halfword MIPS16 instruction, else 4.
// A word in MIPS32 mode at an address that is no multiple of 4 goes to the
// MIPS16 formatter, which reads halfwords: it gets them in the order of -l,
// and when its instruction takes one halfword the next line starts at the
// second, as in MIPS16 mode, so that no halfword goes unlisted.
template <class Write>
[[gnu::always_inline]] inline char* ListingWriter::mode_line(bool tiny, char* p, uint32_t address, uint32_t w,
                                                            uint32_t& taken, Write&& write) const {
  uint32_t next = 0;
  char* end;
  if (tiny) {
    // MIPS16 code is passed with the odd address that marks it.
    end = write(address + 1, settings_.order.halfwords(w), next);
    taken = next == address + 3 ? 2 : 4;
  } else if ((address & 3) != 0) [[unlikely]] {
    end = write(address, settings_.order.halfwords(w), next);
    taken = next == address + 2 ? 2 : 4;
    if (settings_.ocm) end = col2only(p, end);
  } else {
    end = write(address, settings_.order.word(w), next);
    taken = 4;
    if (settings_.ocm) end = col2only(p, end);
  }
  *end = '\n';
  return end + 1;
}

// The lines, in the mode of `st` (MIPS16 when Tiny), from `i` while
// i < until and p <= last, all of them in the label stretch of `st` past its
// start: each is labelled from the stretch, with its offset. Steps `i`;
// returns the end of the lines.
template <bool Tiny>
char* ListingWriter::stretch_lines(LineState& st, char* p, const char* last, uint32_t address,
                                   const uint8_t* data, uint64_t& i, uint64_t until) const {
  // The name column and "+0x" of every label of the stretch, in one store.
  char prefix[16];
  std::memcpy(prefix, st.span.column, SymbolTable::label_width);
  std::memcpy(prefix + SymbolTable::label_width, "+0x", 4);
  const uint32_t value = st.span.value;
  while (i < until && p <= last) {
    const uint32_t a = address + static_cast<uint32_t>(i);
    // MIPS16 code is passed with the odd address that marks it.
    const uint32_t at = Tiny ? a + 1 : a;
    // As label_column writes a label whose offset is not 0.
    std::memcpy(p, prefix, sizeof prefix);
    char* const q = text::offset_digits(p + SymbolTable::label_width + 3, at - value);
    uint32_t taken;
    p = mode_line(Tiny, p, a, load_be32(data + i), taken, [&](uint32_t, uint32_t word, uint32_t& next) {
      return write_after_label(st.dis, p, q, at, word, next);
    });
    i += taken;
  }
  return p;
}

// Walks the lines of data[i, n) from `i` as format_words does, without
// writing them: to the first line that starts at or after `stop`, or to the
// end of the whole words. Returns where that line starts, with `st` as the
// lines walked leave it. Nothing changes the mode until the address + 1
// leaves the label stretch it is in: in MIPS32 mode the walk steps over all
// the words up to there at once, in MIPS16 mode it only adds up the lengths
// of the lines; in MIPS32 mode, from a word boundary on, every line takes a
// word. For bytes whose addresses do not wrap around.
uint64_t ListingWriter::advance(LineState& st, uint32_t address, const uint8_t* data, uint64_t i,
                                uint64_t stop, uint64_t n) const {
  if (n - i < 4) return i;
  const uint64_t until = std::min(stop, n - 3);
  const bool labelled = !symbols_.empty();
  while (i < until) {
    const uint32_t a = address + static_cast<uint32_t>(i);
    uint64_t plain = until;  // the lines after this one that start below it change nothing
    if (labelled) {
      set_mode(st, a);
      plain = std::min(until, st.span.end - address - 1);
    }
    if (st.tiny) {
      // The MIPS16 lines after it in its label stretch change nothing
      // either: only their lengths count.
      i += line_length(a + 1, settings_.order.halfwords(load_be32(data + i)));
      while (i < plain) i += line_length(address + static_cast<uint32_t>(i) + 1,
                                         settings_.order.halfwords(load_be32(data + i)));
      continue;
    }
    if ((a & 3) != 0) {
      // The MIPS16 formatter's line of a word off a word boundary; the
      // lines after it are walked from where it ends.
      i += line_length(a, settings_.order.halfwords(load_be32(data + i)));
      continue;
    }
    // Words on word boundaries, four bytes each.
    i += 4;
    if (i < plain) i += (plain - i + 3) / 4 * 4;
  }
  return i;
}

// The mode at the word whose first byte lies at `address`, from the symbols
// of an indexed table, with the label stretch of the address + 1 kept in
// `st`, looked up only when the address leaves it: one lookup per symbol
// rather than one per word. The lookup is at the address + 1, so that a
// MIPS16 symbol there wins; at the last address, where the address + 1
// would wrap around to 0, it is at the address itself, which is odd and so
// sets no mode, and whose label is that of its own stretch.
void ListingWriter::set_mode(LineState& st, uint32_t address) const {
  const uint32_t probe = address == UINT32_MAX ? address : address + 1;
  if (probe < st.span.value || probe >= st.span.end)
    st.span = symbols_.label_span(probe, &st.dis.label_hint);
  if (st.span.column != nullptr) SymbolTable::apply_mode(address, st.span.value, st.tiny);
}

// A line with symbols added since the table's index was brought up to date:
// the mode and the label from the table's slower lookups.
char* ListingWriter::unindexed_line(LineState& st, char* p, uint32_t address, uint32_t w,
                                    uint32_t& taken) const {
  symbols_.setTiny(address, st.tiny, &st.dis.label_hint);
  return line(st, p, address, w, taken);
}

// A line with the symbols of an indexed table: the mode, then the line,
// labelled from the stretch of addresses that share its label.
char* ListingWriter::labelled_line(LineState& st, char* p, uint32_t address, uint32_t w,
                                   uint32_t& taken) const {
  set_mode(st, address);
  // The label is that of the address the formatter is given: with the
  // MIPS16 mark in MIPS16 mode.
  const uint32_t at = st.tiny ? address + 1 : address;
  SymbolTable::LabelSpan label = st.span;
  // The stretch holds the address + 1 (the address itself at the last
  // address): it holds the address unless it starts at the address + 1. In
  // MIPS16 mode the lookup address at the last address wraps around to 0,
  // which the stretch holds only when it starts at 0.
  if (at < label.value || (st.tiny && at >= label.end)) label = symbols_.label_span(at, &st.dis.label_hint);
  char* const q = label_column(p, label.column, label.value, at);
  return mode_line(st.tiny, p, address, w, taken, [&](uint32_t, uint32_t word, uint32_t& next) {
    return write_after_label(st.dis, p, q, at, word, next);
  });
}

void ListingWriter::end_file(uint32_t last) {
  flush_gathered();
  update_room();
  words_.finish(last, [this](uint32_t a) {
    if (word(a, words_.word()) == 2) words_.step_back_halfword();
  });
}

// The line of the word `w` whose first byte lies at `address`, in the mode
// of `st`, written at `p` with room_ bytes of room; returns its end and sets
// `taken` to how many of the word's bytes the instruction took: 2 for a
// one-halfword MIPS16 instruction, else 4.
// Inline in the loop of format_words, the hot path without symbols.
[[gnu::always_inline]] inline char* ListingWriter::line(LineState& st, char* p, uint32_t address, uint32_t w,
                                                       uint32_t& taken) const {
  return mode_line(st.tiny, p, address, w, taken, [&](uint32_t at, uint32_t word, uint32_t& next) {
    return write_line(st.dis, p, at, word, next);
  });
}

// One word on its own: the mode, then the line. Returns the bytes taken.
uint32_t ListingWriter::word(uint32_t address, uint32_t w) {
  // Straight into the output buffer; into a string of its own only for a
  // line longer than the buffer (a symbol name of about a megabyte).
  const bool fits = room_ <= Output::block;
  if (!fits) line_.resize(room_);
  char* const start = fits ? out_.room(room_) : line_.data();
  uint32_t taken;
  char* const end = symbols_.empty()            ? line(state_, start, address, w, taken)
                     : symbols_.index_current() ? labelled_line(state_, start, address, w, taken)
                                                : unindexed_line(state_, start, address, w, taken);
  const auto length = static_cast<std::size_t>(end - start);
  if (fits) out_.commit(length);
  else out_.write(start, length);
  return taken;
}

}  // namespace morvel
