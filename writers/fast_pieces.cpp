// SPDX-License-Identifier: MIT
#include "writers/fast_pieces.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "writers/writer.h"

namespace morvel {
namespace {

constexpr std::size_t max_line = FastEncoder::max_line;
constexpr uint32_t max_zero_groups = FastEncoder::max_zero_groups;

// The text of step 2 from a state, as FastEncoder writes it: units of four
// characters, a line break before a unit that would pass the end of the
// line, the checksum of every 12-bit field. Without a text only the state
// is followed.
class Units {
 public:
  Units(FastEncoder::State& s, Output* text) : s_(s), text_(text) {}

  void rec12(char letter, uint32_t value) {
    const uint32_t v = value & 0xfff;
    s_.chksum += v;
    const char u[4] = {'/', letter, fast_pairs[v][0], fast_pairs[v][1]};
    put(u, 1);
  }
  void group24(uint32_t value) {
    const uint32_t hi = (value >> 12) & 0xfff;
    const uint32_t lo = value & 0xfff;
    s_.chksum += hi + lo;
    const char u[4] = {fast_pairs[hi][0], fast_pairs[hi][1], fast_pairs[lo][0], fast_pairs[lo][1]};
    put(u, 1);
  }
  void newline() {
    if (text_) text_->put('\n');
    s_.blksz = 0;
  }
  // `n` units of four characters at `u`, broken into lines.
  void put(const char* u, std::size_t n) {
    while (n > 0) {
      if (s_.blksz + 4 > max_line) newline();
      const std::size_t k = std::min(n, (max_line - s_.blksz) / 4);
      if (text_) text_->write(u, k * 4);
      u += k * 4;
      n -= k;
      s_.blksz += k * 4;
    }
  }
  // The zero groups held back and the bytes of an unfinished group, as
  // FastEncoder::flush_pending writes them.
  void flush_pending() {
    if (s_.zcnt > 0) {
      rec12('Z', static_cast<uint32_t>(s_.zcnt));
      s_.zcnt = 0;
    }
    for (int shift = static_cast<int>(s_.bdat_cnt) * 8 - 8; shift >= 0; shift -= 8) rec12('B', (s_.bdat >> shift) & 0xff);
    s_.bdat = 0;
    s_.bdat_cnt = 0;
  }
  void address(uint32_t address) {
    flush_pending();
    // The record and its group stay on one line.
    if (s_.blksz + 8 > max_line) newline();
    rec12('A', address >> 24);
    group24(address);
  }
  // `groups` zero groups after those held back: every 4096th is written as
  // the "/Z" of the 4095 before it and the group itself.
  void zero_groups(uint64_t groups) {
    uint64_t run = static_cast<uint64_t>(s_.zcnt) + groups;
    for (; run > max_zero_groups; run -= max_zero_groups + 1) {
      rec12('Z', max_zero_groups);
      group24(0);
    }
    s_.zcnt = static_cast<int>(run);
  }

 private:
  FastEncoder::State& s_;
  Output* text_;
};

}  // namespace

FastPieces::FastPieces(FastEncoder& enc, unsigned threads, std::size_t piece)
    : enc_(enc), out_(enc.output()), threads_(std::max(threads, 2u)), piece_size_(std::max<std::size_t>(piece, 3)),
      // A piece for each worker, and two to fill and write meanwhile.
      ring_(threads_, threads_ + 2, [this](Piece& p, uint64_t k, unsigned) { encode(p, k); }) {
}

FastPieces::~FastPieces() {
  // Workers that wait for a turn that will not come are let go first.
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  for (std::size_t k = 0; k < ring_.slots(); ++k) ring_.piece(k).turn.notify_all();
  ring_.stop();
}

void FastPieces::add(bool address_break, uint32_t address, const uint8_t* data, std::size_t n,
                     const platform::SharedChunk* owner) {
  if (address_break) align_ = 0;
  while (n > 0) {
    Piece* p = &ring_.filling();
    const std::size_t used = p->size;
    const std::size_t room = used >= piece_size_ ? 0 : piece_size_ - used;
    // All that fits; else up to where the segment's groups are complete,
    // which may pass the piece's size by up to two bytes.
    std::size_t take = n;
    if (n > room) take = std::min(n, room + (3 - (align_ + room) % 3) % 3);
    if (take == 0) {
      queue();
      write_out(false);
      continue;
    }
    // A view is a segment of its own, which starts with a whole group and
    // ends with one: the bytes that complete a group begun before it are
    // copied, and those of its last group go to the next segment.
    bool view = owner != nullptr && take >= SharingWriter::shortest_view;
    if (view && align_ != 0 && !address_break) {
      take = 3 - align_;
      view = false;
    } else if (view) {
      take -= take % 3;
    }
    // The share first: no segment views bytes that its piece holds no share of.
    if (view && (p->shares.empty() || !(p->shares.back() == *owner))) p->shares.push_back(*owner);
    Segment* last = p->segments.empty() ? nullptr : &p->segments.back();
    if (!address_break && last != nullptr &&
        (view ? last->view != nullptr && last->view + last->length == data : last->view == nullptr)) {
      last->length += static_cast<uint32_t>(take);
    } else {
      p->segments.push_back(Segment{address_break, address, static_cast<uint32_t>(p->bytes.size()),
                                    static_cast<uint32_t>(take), view ? data : nullptr});
    }
    if (!view) {
      if (p->bytes.capacity() == 0) p->bytes.reserve(piece_size_ + 2);
      p->bytes.insert(p->bytes.end(), data, data + take);
    }
    p->size += take;
    address_break = false;
    align_ = static_cast<unsigned>((align_ + take) % 3);
    data += take;
    address += static_cast<uint32_t>(take);
    n -= take;
  }
}

void FastPieces::emptied(Piece& p) {
  p.segments.clear();
  p.bytes.clear();
  p.size = 0;
  p.shares.clear();
}

void FastPieces::finish() {
  Piece& last = ring_.filling();
  if (!chain_open_) {
    // Nothing went to the workers since the last finish: the encoder takes
    // the runs as they came.
    for (const Segment& s : last.segments) {
      if (s.address_break) enc_.txaddr(s.address);
      enc_.fastSend(bytes_of(last, s), s.length);
    }
    emptied(last);
  } else {
    if (!last.segments.empty()) queue();
    write_out(true);
    std::lock_guard lock(mutex_);
    enc_.set_state(chain_state_);
    chain_open_ = false;
  }
  align_ = 0;
}

// Step 1: the units of each segment's whole groups, from its first group
// that is not zero on; the rule of FastEncoder::step for the zero runs.
void FastPieces::encode_units(Piece& p) {
  // At most a "/Z" and a group per group.
  const std::size_t need = p.size / 3 * 8;
  if (p.units_size < need) {
    p.units = std::make_unique_for_overwrite<char[]>(need);
    p.units_size = need;
  }
  char* const units = p.units.get();
  char* out = units;
  for (Segment& s : p.segments) {
    const uint8_t* b = bytes_of(p, s);
    const uint8_t* const end = b + s.length / 3 * 3;
    const uint8_t* const start = b;
    while (b < end && (b[0] | b[1] | b[2]) == 0) b += 3;
    s.lead = static_cast<uint64_t>(b - start) / 3;
    s.body = b < end;
    s.first = static_cast<uint32_t>((out - units) / 4);
    uint32_t sum = 0;
    uint32_t zeros = 0;
    for (; b < end; b += 3) {
      const uint32_t v = (uint32_t{b[0]} << 16) | (uint32_t{b[1]} << 8) | b[2];
      if (v == 0 && zeros < max_zero_groups) {
        ++zeros;
        continue;
      }
      if (zeros > 0) {
        sum += zeros;
        out[0] = '/';
        out[1] = 'Z';
        std::memcpy(out + 2, fast_pairs[zeros].data(), 2);
        out += 4;
        zeros = 0;
      }
      const uint32_t hi = v >> 12;
      const uint32_t lo = v & 0xfff;
      sum += hi + lo;
      std::memcpy(out, fast_pairs[hi].data(), 2);
      std::memcpy(out + 2, fast_pairs[lo].data(), 2);
      out += 4;
    }
    s.units = static_cast<uint32_t>((out - units) / 4) - s.first;
    s.hold = zeros;
    s.sum = sum;
  }
}

void FastPieces::walk(const Piece& p, State& s, Output* text) {
  Units u(s, text);
  for (const Segment& g : p.segments) {
    if (g.address_break) u.address(g.address);
    // Here no group is unfinished: a segment that follows on starts a group.
    u.zero_groups(g.lead);
    if (g.body) {
      if (s.zcnt > 0) {
        u.rec12('Z', static_cast<uint32_t>(s.zcnt));
        s.zcnt = 0;
      }
      u.put(p.units.get() + std::size_t{g.first} * 4, g.units);
      s.chksum += g.sum;
      s.zcnt = static_cast<int>(g.hold);
    }
    const uint8_t* tail = bytes_of(p, g) + g.length / 3 * 3;
    s.bdat_cnt = g.length % 3;
    s.bdat = s.bdat_cnt == 0 ? 0 : s.bdat_cnt == 1 ? tail[0] : (uint32_t{tail[0]} << 8 | tail[1]);
  }
}

// Both steps of piece `k`; the state of the piece before is waited for.
void FastPieces::encode(Piece& p, uint64_t k) {
  std::exception_ptr error;
  try {
    encode_units(p);
  } catch (...) {
    error = std::current_exception();
  }
  State s;
  {
    std::unique_lock lock(mutex_);
    p.turn.wait(lock, [&] { return chain_next_ == k || stopping_; });
    s = chain_state_;
  }
  if (!error) {
    State end = s;
    walk(p, end, nullptr);
    {
      std::lock_guard lock(mutex_);
      chain_state_ = end;
    }
  }
  {
    // A piece that failed passes on the state it was given: the error ends
    // the output when its turn comes.
    std::lock_guard lock(mutex_);
    ++chain_next_;
  }
  // Only the worker of the next piece waits for it (in that piece's place of
  // the ring: the piece before it there is past this step).
  ring_.piece(k + 1).turn.notify_all();
  if (error) std::rethrow_exception(error);
  p.text.clear();
  walk(p, s, &p.text);
}

void FastPieces::queue() {
  const uint64_t k = ring_.queued();
  if (!chain_open_) {
    // The first piece out since the last finish starts from the encoder.
    std::lock_guard lock(mutex_);
    chain_state_ = enc_.state();
    chain_next_ = k;
    chain_open_ = true;
  }
  ring_.queue();
}

void FastPieces::write_out(bool all) {
  ring_.take_back(
      all, [this](Piece& p) { out_.pass(p.text.data(), p.text.size()); }, [this](Piece& p) { emptied(p); });
}

}  // namespace morvel
