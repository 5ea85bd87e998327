// SPDX-License-Identifier: MIT
// Memory image of one input file: the data records in address order, handed
// out as a byte stream with optional zero fill of the gaps.
//
// The records are kept as a log in the order they were read: each entry is
// the address, the length and the bytes. When the records came in ascending
// address order the log is the address order and is walked as it stands;
// otherwise a list of (address, position) keys is sorted, which orders equal
// addresses by read order, since positions grow with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "input/srec_decoder.h"
#include "platform/shared_chunk.h"

namespace morvel {

using platform::overwrite_released_blocks;

class MemoryImage {
 public:
  // A run of bytes at consecutive addresses (modulo 2^32, without offset).
  // `data` is null for a run of fill bytes (zeros). Of the consuming walk,
  // `owner` is the chunk the bytes lie in: they stay where they are while a
  // share of it is held, which a writer that keeps a view of them past the
  // call takes (null: the bytes are valid until the next run only).
  struct Span {
    uint32_t address = 0;
    const uint8_t* data = nullptr;
    uint64_t length = 0;
    const SharedChunk* owner = nullptr;
  };

  MemoryImage() = default;
  MemoryImage(const MemoryImage&) = delete;
  MemoryImage& operator=(const MemoryImage&) = delete;

  // Copies a record's bytes into the image; a record without bytes adds
  // nothing. (A record longer than 65535 bytes, which S-records never are,
  // is kept as consecutive pieces.)
  void addDataRec(uint32_t address, const uint8_t* bytes, int length);
  // Adds the records of a record log (input/srec_decoder.h), in its order,
  // keeping its memory as a block of the image: no copy is made. A log
  // holds at most block_size bytes.
  void add_log(RecordLog&& log);

  // Starts handing out the image in address order; call after the last
  // record. Records out of order are sorted on `threads` threads; with more
  // than one, the last share of a big block goes on the releaser's thread.
  void start(bool bytefill, unsigned threads = 1);

  // Next run of the image, or false when it is exhausted (the image is then
  // empty again). A fill run is at most `max_fill` bytes long. The image
  // lets go of its share of a block once the walk has handed out all of the
  // block's bytes.
  bool next(Span& span, uint64_t max_fill = uint64_t{1} << 20);

  // After next() handed out a run of bytes ending at `end` (not wrapped):
  // copies to `to` the bytes of the entries that follow in the walk while
  // each starts at `end`, is shorter than `below` and fits in `room` (none
  // past 0xffffffff), moving the walk on as next() would, and returns how
  // many bytes it copied. The fast way of SpanJoiner's joining.
  uint64_t follow(uint8_t* to, uint64_t room, uint64_t end, uint64_t below);

  // One byte at a time: 0 to 255 with its address plus `offset`, or -1 at the
  // end (`address` then keeps its value).
  int getbyte(uint32_t& address, uint32_t offset);

  bool empty() const { return left_ == 0 && !walk_.have_cur; }

  // Lets go of every block (shares that writers hold keep theirs) and waits
  // for the releaser to free what it was given.
  void clear();

  // Read-only walks, for an image that is kept (the library's Image): seal()
  // after the last record orders the image once; from then on any number of
  // cursors may walk it, at the same time too, none changing the image.
  // start(), next() and getbyte() are not used on a sealed image.
  struct Cursor;
  void seal();
  // Entries of the log (records, and pieces of longer ones).
  uint64_t entries() const { return left_; }
  void begin(Cursor& c, bool bytefill) const;
  bool next(Cursor& c, Span& span, uint64_t max_fill = uint64_t{1} << 20) const;

  // What a sealed image holds at each address: disjoint pieces of the
  // records' bytes in ascending address order, none across 2^32 (a record
  // that runs past 0xffffffff gives a piece at its address and one at 0).
  // Where records overlap, an address holds the byte of the record read
  // last. Adjacent records stay pieces of their own (their bytes are apart
  // in the log). Built by seal(): about 16 bytes per record.
  struct Piece {
    uint32_t address;
    uint32_t length;
    const uint8_t* data;
  };
  const std::vector<Piece>& pieces() const { return pieces_; }
  // Of a sealed image, found with its pieces: the address of its first
  // entry in address order, the end of the entry that ends last (not
  // wrapped), and the bytes of all entries.
  uint32_t lowest() const { return lowest_; }
  uint64_t end() const { return end_; }
  uint64_t bytes() const { return bytes_; }

 private:
  // Log blocks: 2 MiB, aligned so that the kernel may back them with huge
  // pages, after a few smaller first ones (see addDataRec). An entry never
  // straddles two blocks; positions in the log count block_size per block.
  static constexpr std::size_t block_size = std::size_t{2} << 20;
  static constexpr std::size_t header = 6;  // address (4 bytes), length (2 bytes)
  // A chunk of `bytes` (its head included): from a block on, of whole 2 MiB
  // pieces, aligned to them and marked for huge pages where `threads`
  // threads fault it in (platform::huge_alloc); below, of the ordinary heap.
  // The log blocks and the sort keys.
  static SharedChunk chunk_of(std::size_t bytes, unsigned threads);
  static constexpr std::size_t first_block = std::size_t{72} << 10;
  static_assert(first_block >= SharedChunk::head + header + 0xffff, "a block holds the longest entry");
  struct Block {
    SharedChunk chunk;  // its memory: its own, or a decoding worker's chunk it lies in
    uint8_t* bytes = nullptr;
    std::size_t capacity = 0;
    uint32_t used = 0;
    uint32_t live = 0;  // entries not yet handed out
    // Of a log that joined records (RecordLog::joined): the lengths of its
    // records, by which its entries are split where the image is out of
    // order.
    std::vector<uint8_t> parts;
  };
  // The walk is done with the block: the image lets go of its share.
  static void release(Block& b) {
    b.chunk.reset();
    b.bytes = nullptr;
  }
  // The entry at `pos` is handed out: its block goes once all of its are.
  void done_with(uint64_t pos) {
    Block& b = blocks_[pos / block_size];
    if (--b.live == 0) release(b);
  }
  // An entry of the log, by its position (block * block_size + offset).
  struct Entry {
    uint32_t address;
    uint32_t length;
    const uint8_t* data;
  };
  Entry entry_at(uint64_t pos) const;
  static Entry entry_in(const uint8_t* at);
  void note_entry(uint32_t address, uint32_t length);
  // The entry that a sort key points to.
  const uint8_t* log_at(uint64_t key) const {
    const uint64_t pos = key & UINT32_MAX;
    return blocks_[pos / block_size].bytes + pos % block_size;
  }
  // Where a walk of the spans stands: the entry being handed out and the
  // address after the last byte handed out.
  struct SpanState {
    Entry cur{};
    uint32_t bufinx = 0;
    bool have_cur = false;
    bool bytefill = false;
    bool any_out = false;   // a byte of this file has been handed out
    uint64_t nextaddr = 0;  // address after the last byte handed out, not wrapped
  };
  template <class NextEntry>
  static bool next_span(SpanState& s, Span& span, uint64_t max_fill, NextEntry&& next_entry);
  bool next_entry(Entry& e);
  // Out of order, the entries lie all over the log: the walk fetches the
  // entry of the key `fetch_ahead` keys on early. Forced inline: GCC takes a
  // function that only prefetches for one without effects and drops its
  // calls (without the prefetch, the walk of a shuffled image took four
  // times as long).
  static constexpr std::size_t fetch_ahead = 64;
  // The entry of key k, where there is one: both cache lines a short entry
  // may span.
#if defined(__GNUC__)
  [[gnu::always_inline]]
#endif
  void fetch_entry_of_key(std::size_t k) const {
    if (k >= keys_.size()) return;
    const uint8_t* at = log_at(keys_[k]);
    __builtin_prefetch(at);
    __builtin_prefetch(at + 63);
  }
  // Entries that hold several records stand for them where the image is
  // in address order, as the log is. Out of order, a record of another log
  // may lie between two of them or over them: before the sort, the entries
  // of the logs that joined records are split into their records again.
  void split_joined();
  void add_parts(const Entry& e, const std::vector<uint8_t>& parts, std::size_t& part);
  void sort_keys(unsigned threads);
  void build_pieces();
  template <class F>
  void each_entry_in_address_order(F&& f) const;
  void sort_range(uint64_t* first, uint64_t* last, int bits, bool in_position_order,
                  std::vector<uint64_t>& scratch);

  // The sort keys: uninitialised, in memory the kernel may back with huge
  // pages like the log blocks (of the heap below a block). Not a chunk: they
  // have one owner, and a head would make keys of whole huge pages take one
  // page more.
  class KeyArray {
   public:
    // `threads`: the sort's threads, which fill the keys side by side.
    void allocate(std::size_t n, unsigned threads);
    void reset() {
      huge_.reset();
      small_.reset();
      keys_ = nullptr;
      size_ = 0;
    }
    uint64_t* data() const { return keys_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint64_t& operator[](std::size_t i) const { return keys_[i]; }

   private:
    struct HugeFree {
      void operator()(uint64_t* p) const;
    };
    std::unique_ptr<uint64_t, HugeFree> huge_;
    std::unique_ptr<uint64_t[]> small_;
    uint64_t* keys_ = nullptr;
    std::size_t size_ = 0;
  };

  // Frees the last shares of big blocks in a walk with threads (one
  // without starts none); before the blocks, which name it, and outlives
  // them.
  platform::ChunkReleaser releaser_;
  std::vector<Block> blocks_;
  uint64_t left_ = 0;  // entries not yet handed out
  bool sorted_ = true;
  uint32_t last_address_ = 0;
  bool wraps_ = false;  // an entry runs past 0xffffffff
  bool joined_ = false;  // a block's entries hold several records

  // The walk: through the log itself, or through the sorted keys.
  uint64_t walk_pos_ = 0;
  KeyArray keys_;  // address << 32 | position, for logs under 4 GiB
  std::vector<std::pair<uint32_t, uint64_t>> wide_keys_;  // (address, position) otherwise
  std::size_t key_index_ = 0;
  std::vector<Piece> pieces_;  // of a sealed image
  uint32_t lowest_ = 0;
  uint64_t end_ = 0;
  uint64_t bytes_ = 0;

  // The consuming walk: the entry being handed out.
  SpanState walk_;
  uint64_t cur_pos_ = 0;
  // getbyte's current run
  Span run_{};
  uint64_t run_pos_ = 0;

 public:
  // A read-only walk of a sealed image.
  struct Cursor {
    SpanState span;
    uint64_t pos = 0;      // the next entry: in the log, or
    std::size_t key = 0;   // in the sorted keys
    uint64_t left = 0;     // entries not yet handed out
  };
};

}  // namespace morvel
