// SPDX-License-Identifier: MIT
// The memory image of one S-record file: its data records in address order.
//
// An Image is made by the loaders of morvel/srec.h and is read-only from
// then on. Its bytes can be seen two ways:
//   - address_ranges(), lowest_address(), highest_address(): the addresses
//     the records cover, overlaps and adjacent records merged;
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

  // The covered addresses in ascending order, plus `offset`: records that
  // overlap or follow on without a gap are merged into one range. An empty
  // vector for an empty image, and also when memory for the vector runs out
  // (check empty() to tell them apart).
  std::vector<AddressRange> address_ranges(uint32_t offset = 0) const noexcept;
  // Lowest address of the image plus `offset`; nothing for an empty image.
  std::optional<uint32_t> lowest_address(uint32_t offset = 0) const noexcept;
  // The last address of the last range plus `offset`; nothing for an empty
  // image.
  std::optional<uint32_t> highest_address(uint32_t offset = 0) const noexcept;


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
class MORVEL_API ImageWalk {
 public:
  explicit ImageWalk(const Image& image, WalkOptions options = {}) noexcept;

  // The next run, or false (run untouched) at the end. Never fails.
  bool next(ImageRun& run) noexcept;

  // Starts the walk again from the lowest address.
  void restart() noexcept;

 private:
  const MemoryImage* image_;
  WalkOptions options_;
  alignas(8) unsigned char state_[80];
};

}  // namespace morvel
