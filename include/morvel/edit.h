// SPDX-License-Identifier: MIT
// An image you can change: bytes added at addresses (from memory, from
// another image, from a loaded Image), ranges removed, the image cropped,
// moved, filled, merged with another, checksums written into it, and two
// images compared.
//
// An EditImage holds its bytes as segments: runs of bytes at consecutive
// addresses, in ascending order, never empty, never overlapping and never
// touching (bytes added right after a segment join it). Addresses are 32
// bits; a segment never runs past 0xffffffff: bytes added there go on at 0
// as a segment of their own, as a target's address space wraps.
//
// Unlike Image (morvel/image.h), which keeps every record of a file as it
// was read, an EditImage keeps one byte per address: where added bytes
// overlap bytes it holds, the Overlap rule says which stay, and the
// addresses where that happened are reported as ranges.
//
// Functions that allocate throw std::bad_alloc when memory runs out, and
// then leave the image as it was. An EditImage is a value: copies are
// deep, and one thread at a time may change it; any number may read it
// while nobody changes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "morvel/export.h"
#include "morvel/image.h"

namespace morvel {

// What happens where added bytes meet bytes the image holds.
enum class Overlap {
  error,         // nothing is added; the overlapping addresses are reported
  later_wins,    // the added bytes replace those held (a target loading in order)
  earlier_wins,  // the bytes held stay; only the gaps take added bytes
};

// The outcome of adding: the addresses where added bytes met held ones, in
// ascending order, adjacent ones merged. With Overlap::error a non-empty
// list means nothing was added.
struct AddResult {
  std::vector<AddressRange> overlaps;
  bool ok() const noexcept { return overlaps.empty(); }
};

// A segment as the image holds it: valid until the image is next changed.
struct Segment {
  uint32_t address = 0;
  const uint8_t* data = nullptr;
  uint64_t length = 0;
};

// Checksums written into images. The CRCs are those of their published
// parameters (the CRC of "123456789" in brackets); the sums add the bytes
// modulo 2^8, 2^16 or 2^32, and their complements are the two's complement
// (negated) and the ones' complement (every bit inverted) of that sum.
enum class Checksum {
  crc32,              // IEEE 802.3, as zlib computes it (0xcbf43926)
  crc16_ccitt_false,  // poly 0x1021, init 0xffff (0x29b1)
  crc16_xmodem,       // poly 0x1021, init 0 (0x31c3)
  crc16_modbus,       // poly 0x8005 reflected, init 0xffff (0x4b37)
  sum8,
  sum16,
  sum32,
  sum8_twos,
  sum16_twos,
  sum32_twos,
  sum8_ones,
  sum16_ones,
  sum32_ones,
};

// The bytes a checksum takes when stored: 1, 2 or 4.
MORVEL_API unsigned checksum_size(Checksum kind) noexcept;
// Its name as the programs write it, e.g. "crc32", "crc16-ccitt-false", "sum8-twos".
MORVEL_API const char* checksum_name(Checksum kind) noexcept;
// The checksum named so; nothing for an unknown name.
MORVEL_API std::optional<Checksum> checksum_by_name(const std::string& name) noexcept;
// The checksum of `n` bytes at `data`.
MORVEL_API uint32_t checksum(Checksum kind, const uint8_t* data, std::size_t n) noexcept;

class EditImage;

// Where two images differ, each list in ascending order.
struct ImageDiff {
  std::vector<AddressRange> only_a;     // held by the first image alone
  std::vector<AddressRange> only_b;     // held by the second image alone
  std::vector<AddressRange> different;  // held by both, with other bytes
  bool equal() const noexcept { return only_a.empty() && only_b.empty() && different.empty(); }
};

MORVEL_API ImageDiff compare(const EditImage& a, const EditImage& b);

// A summary of an image.
struct ImageInfo {
  std::vector<AddressRange> ranges;  // the segments
  std::vector<AddressRange> gaps;    // between the segments
  uint64_t bytes = 0;                // held bytes
  std::optional<uint32_t> lowest;    // the first address; nothing when empty
  std::optional<uint32_t> highest;   // the last address; nothing when empty
  std::optional<uint32_t> entry;
  std::string header;
};

MORVEL_API ImageInfo info(const EditImage& image);

struct EditState;

class MORVEL_API EditImage {
 public:
  EditImage() noexcept;
  ~EditImage();
  EditImage(const EditImage& other);
  EditImage& operator=(const EditImage& other);
  EditImage(EditImage&& other) noexcept;
  EditImage& operator=(EditImage&& other) noexcept;

  // The bytes of a loaded image, as a target holds them after loading its
  // records in order (where records overlap, the one read last).
  static EditImage from_image(const Image& image);

  // A read-only Image of these bytes, for the walks and writers of the
  // library (morvel/writers.h): each segment as records of at most 65535
  // bytes.
  Image to_image() const;

  bool empty() const noexcept;
  uint64_t byte_count() const noexcept;
  std::size_t segment_count() const noexcept;
  std::vector<Segment> segments() const;
  std::vector<AddressRange> ranges() const;
  std::optional<uint32_t> lowest_address() const noexcept;
  std::optional<uint32_t> highest_address() const noexcept;

  std::optional<uint8_t> byte_at(uint32_t address) const noexcept;
  // Copies the `n` bytes from `address` on (modulo 2^32) into `dst`, a gap's
  // bytes as `fill`; returns how many the image holds.
  std::size_t read(uint32_t address, uint8_t* dst, std::size_t n, uint8_t fill = 0) const noexcept;

  // The entry point (S7, S8, S9 records; Intel HEX 03 and 05) and the
  // header (the text of an S0 record).
  std::optional<uint32_t> entry() const noexcept;
  void set_entry(std::optional<uint32_t> address) noexcept;
  const std::string& header() const noexcept;
  void set_header(std::string text);

  // `n` bytes at `address` on (modulo 2^32).
  AddResult add(uint32_t address, const uint8_t* data, uint64_t n, Overlap rule = Overlap::error);
  // Every byte of `other` (its entry point and header where this image has
  // none).
  AddResult merge(const EditImage& other, Overlap rule = Overlap::error);
  // Drops the bytes of `range`.
  void remove(AddressRange range);
  // Keeps only the bytes in `keep`.
  void crop(const std::vector<AddressRange>& keep);
  // Moves every byte by `delta`, modulo 2^32 (the tool's -T); the entry
  // point moves with them.
  void offset(uint32_t delta);
  // Writes the pattern (n >= 1 bytes) into the gaps of the range that are
  // at most `max_gap` bytes long; the bytes held stay. The pattern's phase
  // is that of the range: the byte at address a is
  // pattern[(a - range.start) % n].
  void fill(AddressRange range, const uint8_t* pattern, std::size_t n, uint64_t max_gap = uint64_t{1} << 32);
  // Writes the pattern over the whole range, the bytes held included.
  void overwrite(AddressRange range, const uint8_t* pattern, std::size_t n);

  // The checksum of the range, its gaps counted as `fill`.
  uint32_t checksum(Checksum kind, AddressRange range, uint8_t fill = 0xff) const noexcept;
  // Computes it and stores it at `at` in byte order `order`.
  AddResult write_checksum(Checksum kind, AddressRange range, uint32_t at, Endian order = Endian::little,
                           uint8_t fill = 0xff, Overlap rule = Overlap::later_wins);

  friend struct EditAccess;  // the library's readers

 private:
  std::unique_ptr<EditState> state_;
};

}  // namespace morvel
