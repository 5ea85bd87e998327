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

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "input/srec_decoder.h"

namespace morvel {

// Frees the memory of an image's log (MemoryImage::log_alloc): whole huge
// pieces through the platform, less than a block from the ordinary heap.
struct ImageMemoryFree {
  bool huge = true;
  void operator()(void* p) const;
};

// A test's fault: the bytes of every block the walk is done with are
// overwritten as it lets them go, so that a writer still viewing them
// writes the wrong text rather than the right bytes of freed memory. Off
// but in the tests that set it; one relaxed load a block.
inline std::atomic<bool> overwrite_released_blocks{false};

class MemoryImage {
 public:
  // A run of bytes at consecutive addresses (modulo 2^32, without offset).
  // `data` is null for a run of fill bytes (zeros).
  struct Span {
    uint32_t address = 0;
    const uint8_t* data = nullptr;
    uint64_t length = 0;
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
  // record. Records out of order are sorted on `threads` threads.
  void start(bool bytefill, unsigned threads = 1);

  // Next run of the image, or false when it is exhausted (the image is then
  // empty again). A fill run is at most `max_fill` bytes long.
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

  // For writers that keep views of the runs handed out (RunViews), after
  // start(): the blocks whose entries are all out are kept until
  // release_kept() says that no view refers to them, rather than freed.
  // `mark_run(r)` before the walk hands out run r: the blocks let go from
  // then on hold no bytes of r or later. finish_walk(), once the writers are
  // done with the walk's last run, frees what is kept; clear() keeps it.
  void keep_released();
  void mark_run(uint64_t run) { run_mark_ = run; }
  // Frees the kept blocks that hold only bytes of runs before `oldest`.
  void release_kept(uint64_t oldest);
  void finish_walk();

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
  using FreeLog = ImageMemoryFree;
  // Memory of whole 2 MiB pieces, aligned to them and marked for huge pages
  // where one thread faults it in (platform::huge_alloc): the log blocks
  // and the sort keys.
  static void* huge_alloc(std::size_t bytes, unsigned threads);
  // huge_alloc from a block on, the ordinary heap below; `huge` says which,
  // for the FreeLog that is to free it.
  static void* log_alloc(std::size_t bytes, bool& huge, unsigned threads);
  static constexpr std::size_t first_block = std::size_t{72} << 10;
  static_assert(first_block >= header + 0xffff, "a block holds the longest entry");
  struct Block {
    std::unique_ptr<uint8_t, FreeLog> memory;  // the block's own memory, or
    SharedChunk chunk;                         // its share of a decoding worker's chunk
    uint8_t* bytes = nullptr;
    std::size_t capacity = 0;
    uint32_t used = 0;
    uint32_t live = 0;  // entries not yet handed out
    // Of a log that joined records (RecordLog::joined): the lengths of its
    // records, by which its entries are split where the image is out of
    // order.
    std::vector<uint8_t> parts;
  };
  // The walk is done with the block: it is kept (keep_released) or freed.
  void release(Block& b);
  void release_now(Block& b);
  // Frees the blocks given to it on a thread of its own, started with the
  // first: giving the pages of a block back to the system, and the
  // processors' mappings of them, would take the walking thread about as
  // long as handing out the block's entries.
  class Releaser {
   public:
    Releaser() = default;
    ~Releaser() { finish(); }
    Releaser(const Releaser&) = delete;
    Releaser& operator=(const Releaser&) = delete;
    // Takes the block's memory; false where it can't (no thread to be had,
    // or memory is out): the caller frees it.
    bool give(Block& b) noexcept;
    // Frees all it was given, and ends its thread.
    void finish() noexcept;

   private:
    void run();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Block> given_;
    bool ending_ = false;
    bool failed_ = false;  // no thread could be had
    std::thread thread_;
  };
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
  // pages like the log blocks.
  class KeyArray {
   public:
    // `threads`: the sort's threads, which fill the keys side by side.
    void allocate(std::size_t n, unsigned threads);
    void reset() {
      keys_.reset();
      size_ = 0;
    }
    uint64_t* data() const { return keys_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint64_t& operator[](std::size_t i) const { return keys_.get()[i]; }

   private:
    std::unique_ptr<uint64_t, FreeLog> keys_;
    std::size_t size_ = 0;
  };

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
  // Whether the walk hands the blocks it leaves behind to releaser_ (a walk
  // with threads; one without starts none).
  bool release_aside_ = false;
  Releaser releaser_;
  // Blocks kept for views, in the order they were let go, each with the
  // run before which its bytes were handed out.
  struct Kept {
    uint64_t run;
    Block block;
  };
  bool keep_ = false;
  uint64_t run_mark_ = 0;
  std::vector<Kept> kept_;
  std::size_t kept_from_ = 0;  // those before are freed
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
