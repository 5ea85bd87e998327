// SPDX-License-Identifier: MIT
// The memory image of one S-record file: its data records in address order.
//
// An Image is made by the loaders of morvel/srec.h and is read-only from
// then on. Its bytes can be seen three ways:
//   - address_ranges(), lowest_address(), highest_address(): the addresses
//     the records cover, overlaps and adjacent records merged;
//   - byte_at(), read(), view(), word_at(): the bytes at an address, as a
//     target's memory holds them once the records are loaded in order;
//   - ImageWalk: the byte stream the tool's writers consume, runs of bytes
//     in address order and, where asked, the gaps between them as runs of
//     fill bytes.
// Addresses are 32 bits and count modulo 2^32: a record that runs past
// 0xffffffff goes on at 0, and an offset (the tool's -T value) is added
// modulo 2^32.
//
// Thread safety: an Image is never changed by reading it. Any number of
// threads may call its const functions and walk it, each with its own
// ImageWalk, at the same time. Moving or destroying an Image while it is
// read is not allowed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "morvel/export.h"

namespace morvel {

class MemoryImage;
struct WalkState;

// A run of bytes at consecutive addresses. `data` is null for a run of fill
// bytes (zeros) that stands for a gap of the image. A run is never empty.
struct ImageRun {
  uint32_t address = 0;
  const uint8_t* data = nullptr;
  uint64_t length = 0;
};

// Addresses start, start + 1, ..., start + length - 1 (modulo 2^32).
struct AddressRange {
  uint32_t start = 0;
  uint64_t length = 0;
};

// The order of the four bytes of a word: `big` takes the byte at the
// address as the highest (the listing's and the word dump's words), `little`
// as the lowest (the order the tool's -l gives).
enum class Endian { big, little };

class MORVEL_API Image {
 public:
  // An empty image.
  Image() noexcept;
  ~Image();
  Image(Image&&) noexcept;
  Image& operator=(Image&&) noexcept;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // True when no record brought a byte.
  bool empty() const noexcept;
  // Data records that brought bytes (S-records carry at most 252 bytes each).
  uint64_t record_count() const noexcept;
  // Bytes of all records; a byte that several records give counts each time.
  uint64_t byte_count() const noexcept;

  // The covered addresses plus `offset`, in ascending order: records that
  // overlap or follow on without a gap are merged into one range, and a
  // range never runs past 0xffffffff: addresses that wrap (a record past
  // the top, or the offset) are a range from 0 on. An empty vector for an
  // empty image, and also when memory for the vector runs out (check
  // empty() to tell them apart).
  std::vector<AddressRange> address_ranges(uint32_t offset = 0) const noexcept;
  // The lowest covered address plus `offset` (the start of the first
  // range); nothing for an empty image.
  std::optional<uint32_t> lowest_address(uint32_t offset = 0) const noexcept;
  // The highest covered address plus `offset` (the last address of the last
  // range); nothing for an empty image.
  std::optional<uint32_t> highest_address(uint32_t offset = 0) const noexcept;

  // Reading by address. Addresses are those of the records (no offset) and
  // count modulo 2^32: a range that runs past 0xffffffff goes on at 0. An
  // address that no record brings a byte to is a gap. Where records
  // overlap, an address holds the byte of the record read last, as a
  // target's memory would after loading the records in the file's order.
  // Each call costs O(log r) for the r pieces of the image (about one per
  // record), plus the bytes it copies; the loader builds that index with
  // the image, about 16 bytes per record.

  // The byte at `address`; nothing for a gap.
  std::optional<uint8_t> byte_at(uint32_t address) const noexcept;
  // Copies the `n` bytes from `address` on into `dst` (room for n bytes),
  // a gap's bytes as `fill`. Returns how many of them the image holds: n
  // when the range has no gap, 0 when it lies in one.
  std::size_t read(uint32_t address, uint8_t* dst, std::size_t n, uint8_t fill = 0) const noexcept;
  // The image's own memory of the `n` bytes (n > 0) from `address` on, when
  // they all come from one record; null otherwise (some in a gap, or from
  // several records, a later one over part of an earlier one included:
  // read() copies them). Valid while the image lives.
  const uint8_t* view(uint32_t address, std::size_t n) const noexcept;
  // The four bytes from `address` on (any address, no alignment) as a word
  // in the byte order `order`; nothing when any of them is in a gap.
  std::optional<uint32_t> word_at(uint32_t address, Endian order = Endian::big) const noexcept;


 private:
  friend struct ImageAccess;  // the loaders and writers of the library
  std::unique_ptr<MemoryImage> image_;  // null: empty
  uint64_t bytes_ = 0;
  uint32_t lowest_ = 0;
  uint64_t end_ = 0;  // after the last byte of the last range, not wrapped
};

struct WalkOptions {
  uint32_t offset = 0;     // added to every address (the tool's -T)
  bool fill_gaps = false;  // the gaps between runs as fill runs (-b, -C, -A)
  uint64_t max_fill = uint64_t{1} << 20;  // longest fill run (at least 1)
};

// One pass over an image in address order, the runs the tool's writers get:
// each record's bytes as one run (records at equal addresses in the order
// they were read; overlapping records each give their bytes, so an address
// can occur more than once), and with fill_gaps the gap before a record
// that starts above the end of the run before it as fill runs.
//
// A walk reads the image and changes only itself: walks of one image may
// run in several threads at once, one walk per thread. The image must
// outlive the walk.
//
// A walk keeps its place in a small state of its own, allocated by the
// constructor: the constructor and a copy throw std::bad_alloc when memory
// for it runs out; nothing else does.
class MORVEL_API ImageWalk {
 public:
  explicit ImageWalk(const Image& image, WalkOptions options = {});
  ~ImageWalk();
  ImageWalk(const ImageWalk& other);
  ImageWalk& operator=(const ImageWalk& other);
  ImageWalk(ImageWalk&& other) noexcept;
  ImageWalk& operator=(ImageWalk&& other) noexcept;

  // The next run, or false (run untouched) at the end. Never fails. A
  // walk that has been moved from has no runs left.
  bool next(ImageRun& run) noexcept;

  // Starts the walk again from the lowest address.
  void restart() noexcept;

 private:
  // Where the walk is: behind the interface, so that a later release may
  // walk differently.
  std::unique_ptr<WalkState> state_;
};

}  // namespace morvel
