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

  bool empty() const { return chunks_.empty(); }
  std::size_t chunk_count() const { return chunks_.size(); }
  void clear();

 private:
  static constexpr std::size_t block_size = std::size_t{1} << 20;
  struct Chunk {
    uint32_t address;
    uint32_t length;
    uint64_t offset;  // in the arena; grows with read order
  };
  const uint8_t* bytes_at(uint64_t offset) const {
    return blocks_[offset / block_size].get() + offset % block_size;
  }
  void release_through(std::size_t chunk);

  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  std::vector<uint32_t> block_live_;  // chunks not yet handed out, per block
  uint64_t used_ = 0;                 // arena bytes in use
  std::vector<Chunk> chunks_;
  bool sorted_ = true;

  // Stream position.
  bool bytefill_ = false;
  std::size_t head_ = 0;     // chunk being handed out
  uint64_t bufinx_ = 0;      // next byte within it
  uint64_t nextaddr_ = 0;    // address after the last byte handed out, not wrapped
  bool started_ = false;
  bool any_out_ = false;
  // getbyte's current run
  Span cur_{};
  uint64_t cur_pos_ = 0;
};

}  // namespace morvel
