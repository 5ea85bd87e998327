// Memory image of one input file: the data records in address order, handed
// out as a byte stream with optional zero fill of the gaps.
//
// Records are kept in one arena in the order they were read; an index sorted
// by (address, read order) gives the chain order without walking a list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace morvel {

class MemoryImage {
 public:
  // A run of bytes at consecutive addresses (modulo 2^32, without offset).
  // `data` is null for a run of fill bytes (zeros).
  struct Span {
    uint32_t address = 0;
    const uint8_t* data = nullptr;
    uint64_t length = 0;
  };

  // Copies a record's bytes into the image; a record without bytes adds nothing.
  void addDataRec(uint32_t address, const uint8_t* bytes, int length);

  // Starts handing out the image in address order; call after the last record.
  void start(bool bytefill);

  // Next run of the image, or false when it is exhausted (the image is then
  // empty again). A fill run is at most `max_fill` bytes long.
  bool next(Span& span, uint64_t max_fill = uint64_t{1} << 20);

  // One byte at a time: 0 to 255 with its address plus `offset`, or -1 at the
  // end (`address` then keeps its value).
  int getbyte(uint32_t& address, uint32_t offset);

  bool empty() const { return head_ == chunks_.size(); }
  std::size_t chunk_count() const { return chunks_.size() - head_; }
  void clear();

 public:
  struct Chunk {
    uint32_t address;
    uint32_t length;
    uint32_t block;
    uint32_t pos;  // (block, pos) grows with read order
  };

 private:
  // Record bytes live in arena blocks of block_size (a larger record gets a
  // block of its own); a block is released once all its chunks are handed out.
  static constexpr std::size_t block_size = std::size_t{2} << 20;
  // Memory for blocks and chunk segments: 2 MiB aligned, so that the kernel
  // may back it with huge pages (the sort and the out-of-order reads of an
  // unsorted file touch it all over).
  struct FreeBlock {
    void operator()(void* p) const;
  };
  template <typename T>
  using Big = std::unique_ptr<T[], FreeBlock>;
  static void* allocate_big(std::size_t bytes);
  struct Block {
    Big<uint8_t> bytes;
    std::size_t size = 0;
    std::size_t used = 0;
    std::size_t live = 0;  // chunks not yet handed out
  };
  // The chunks in segments of fixed size: indexing is a shift and a mask,
  // and growing never copies (no reallocation peak while a large file loads).
  class ChunkArray {
   public:
    static constexpr unsigned segment_bits = 17;  // 2 MiB of chunks
    static constexpr std::size_t segment = std::size_t{1} << segment_bits;
    Chunk& operator[](std::size_t i) { return segs_[i >> segment_bits][i & (segment - 1)]; }
    const Chunk& operator[](std::size_t i) const { return segs_[i >> segment_bits][i & (segment - 1)]; }
    std::size_t size() const { return size_; }
    void push_back(const Chunk& c);
    // Frees the segments wholly below index i.
    void release_below(std::size_t i);
    void clear();

   private:
    std::vector<Big<Chunk>> segs_;
    std::size_t size_ = 0;
  };

  void sort_range(std::size_t first, std::size_t last, uint32_t base, int bits,
                  std::vector<Chunk>& a, std::vector<Chunk>& b);
  void release_head();

  std::vector<Block> blocks_;
  ChunkArray chunks_;
  std::size_t head_ = 0;  // chunk being handed out
  bool sorted_ = true;    // the chunks are in (address, read order) order

  // Stream position.
  bool bytefill_ = false;
  bool any_out_ = false;    // a byte of this file has been handed out
  uint32_t bufinx_ = 0;     // next byte of the head chunk
  uint64_t nextaddr_ = 0;   // address after the last byte handed out, not wrapped
  // getbyte's current run
  Span cur_{};
  uint64_t cur_pos_ = 0;
};

}  // namespace morvel
