// SPDX-License-Identifier: MIT
// The fast format encoded by worker threads, the text of one thread.
//
// The writer hands its runs, each with or without an address record before
// it, to FastPieces in output order; they are gathered into pieces. Within a
// piece, runs at following addresses make one segment, and every address
// record starts a segment. A piece is cut only where the groups of three
// bytes of its last segment are complete, so a piece that goes on with the
// run of the one before starts with a whole group.
//
// What an encoder carries from one byte to the next (FastEncoder::State: the
// zero groups held back, the bytes of an unfinished group, the running
// checksum, the characters on the line) is known only once every piece
// before is encoded. So a worker encodes a piece in two steps:
//  1. without that state, each segment's groups into units of four
//     characters with no line breaks: its leading zero groups only counted,
//     then from its first group that is not zero the data groups and the
//     "/Z" records of the zero runs inside it, the zero groups held back at
//     its end, and the sum of its 12-bit fields;
//  2. once the piece before has passed on its state: it walks the segments
//     without writing to find the state at the end, passes that on to the
//     next piece, then writes the text from the state it was given: the
//     address records (after the zero groups and bytes they flush), the
//     leading zero run joined to the groups held back before it, the units,
//     and a line break before every unit that would pass the line's end.
// The writer's thread writes the texts out in order (Output::pass). Until a
// piece is full nothing goes to a thread, and what is gathered by then is
// encoded by the writer's own encoder, call by call as without pieces: a
// short output never starts a thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/piece_ring.h"
#include "platform/shared_chunk.h"
#include "text/output.h"
#include "writers/fast.h"

namespace morvel {

class FastPieces {
 public:
  // `threads` as resolved (more than one); `piece` the bytes gathered before
  // a worker takes them (at least 3).
  FastPieces(FastEncoder& enc, unsigned threads, std::size_t piece);
  ~FastPieces();
  FastPieces(const FastPieces&) = delete;
  FastPieces& operator=(const FastPieces&) = delete;

  // `n` (at least 1) bytes at `address`; with `address_break` the run starts
  // with an address record, else it follows the bytes before it. The
  // encoder holds no unfinished group where a run that follows on is the
  // first thing gathered. Bytes with an `owner` (SharingWriter) are a
  // segment that views them, and its piece holds a share of the owner until
  // the piece's text is written.
  void add(bool address_break, uint32_t address, const uint8_t* data, std::size_t n,
           const platform::SharedChunk* owner = nullptr);
  bool empty() const { return !chain_open_ && current().segments.empty(); }
  // Writes out everything added, in order; the encoder goes on from the
  // state the last piece ends in.
  void finish();

 private:
  using State = FastEncoder::State;
  struct Segment {
    bool address_break;
    uint32_t address;
    uint32_t offset;  // of its bytes in the piece, or
    uint32_t length;
    const uint8_t* view;  // its bytes, of an owner the piece holds a share of
    // Step 1:
    uint64_t lead = 0;     // zero groups before the first that is not zero (or all of them)
    bool body = false;     // a group that is not zero, and units from it on
    uint32_t first = 0;    // its first unit in the piece's units
    uint32_t units = 0;
    uint32_t hold = 0;     // zero groups held back after the units
    uint32_t sum = 0;      // of the units' 12-bit fields
  };
  struct Piece {
    std::vector<uint8_t> bytes;
    std::vector<Segment> segments;
    std::size_t size = 0;  // bytes of its segments
    std::vector<platform::SharedChunk> shares;  // of the owners of its views
    std::unique_ptr<char[]> units;  // step 1: four characters each
    std::size_t units_size = 0;
    Output text;
    std::condition_variable turn;  // the state of the piece before is there
  };

  const Piece& current() const { return ring_.filling(); }
  static const uint8_t* bytes_of(const Piece& p, const Segment& s) {
    return s.view != nullptr ? s.view : p.bytes.data() + s.offset;
  }
  // The piece's bytes are done with, its views' owners let go of.
  void emptied(Piece& p);
  void encode_units(Piece& p);
  // Step 2 from `s`: with `text` null only the state at the end.
  static void walk(const Piece& p, State& s, Output* text);
  void encode(Piece& p, uint64_t k);
  void queue();
  // Takes back the pieces done (with `all`, every piece queued) and writes
  // them out.
  void write_out(bool all);

  FastEncoder& enc_;
  Output& out_;
  const unsigned threads_;
  const std::size_t piece_size_;
  unsigned align_ = 0;  // bytes of the last segment's unfinished group
  // The state the piece `chain_next_` starts from, while pieces are out.
  std::mutex mutex_;
  bool chain_open_ = false;
  uint64_t chain_next_ = 0;
  State chain_state_;
  bool stopping_ = false;  // the workers waiting for their turn are let go
  platform::PieceRing<Piece> ring_;  // last: stops before what its workers use goes
};

}  // namespace morvel
