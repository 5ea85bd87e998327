// SPDX-License-Identifier: MIT
// The public Image: a sealed MemoryImage, read by cursors.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>

#include "input/image_access.h"

namespace morvel {

namespace {

using Cursor = MemoryImage::Cursor;

// Calls f(address, end) for every entry in address order, end not wrapped.
template <class F>
void each_entry(const MemoryImage& image, F&& f) {
  Cursor c;
  // Gap filling is off, so f sees only runs that hold bytes of the image.
  image.begin(c, false);
  MemoryImage::Span span;
  while (image.next(c, span)) f(span.address, uint64_t{span.address} + span.length);
}

using Piece = MemoryImage::Piece;

// The first piece that ends above `address`: the one that holds it, or the
// next one above it; pieces.size() when there is none.
std::size_t piece_from(const std::vector<Piece>& pieces, uint32_t address) {
  // Needs pieces sorted by address and apart from each other: then only the piece just before the
  // first one that starts above `address` can hold it.
  auto it = std::upper_bound(pieces.begin(), pieces.end(), address,
                             [](uint32_t a, const Piece& p) { return a < p.address; });
  // Comparing the distance with the length avoids a 32-bit sum that would overflow for a piece
  // ending at 2^32. With pieces at 0x100 (length 0x10) and 0x200, address 0x105 steps back to
  // index 0, while 0x110 is 0x10 away and stays at index 1.
  if (it != pieces.begin() && address - std::prev(it)->address < std::prev(it)->length) --it;
  return static_cast<std::size_t>(it - pieces.begin());
}

}  // namespace

Image ImageAccess::make(std::unique_ptr<MemoryImage> loaded) {
  Image image;
  if (!loaded || loaded->entries() == 0) return image;
  // Sealed while still owned by `loaded`: if this throws, the caller gets no half-made Image and
  // the memory is released.
  loaded->seal();
  image.lowest_ = loaded->lowest();
  image.end_ = loaded->end();
  image.bytes_ = loaded->bytes();
  // Moved last, because the lines above still read through `loaded`.
  image.image_ = std::move(loaded);
  return image;
}

Image::Image() noexcept = default;
Image::~Image() = default;
Image::Image(Image&&) noexcept = default;
Image& Image::operator=(Image&&) noexcept = default;

// A null image_ is the one mark of emptiness; make() never keeps a MemoryImage without entries.
bool Image::empty() const noexcept { return !image_; }

uint64_t Image::record_count() const noexcept { return image_ ? image_->entries() : 0; }

uint64_t Image::byte_count() const noexcept { return bytes_; }

namespace {

constexpr uint64_t address_top = uint64_t{1} << 32;

// Calls f(start, end) for the addresses of every entry plus `offset`, in
// the image's order, split at 2^32: an entry that runs past 0xffffffff
// (by its own length or by the offset) is the part up to 2^32 and the part
// from 0 on.
template <class F>
void each_shifted(const MemoryImage& image, uint32_t offset, F&& f) {
  each_entry(image, [&](uint32_t address, uint64_t e) {
    const uint64_t start = static_cast<uint32_t>(address + offset);
    // Kept in 64 bits so that it can pass 2^32. An entry at 0xfffffff0 of length 0x20 ends at
    // 0x100000010 and is handed on as 0xfffffff0 to 2^32, then 0 to 0x10. One that ends exactly at
    // 2^32 is not split, so no empty part appears.
    const uint64_t end = start + (e - address);
    if (end <= address_top) return f(start, end);
    f(start, address_top);
    f(0, end - address_top);
  });
}

// Whether the addresses of the image plus `offset` run past 0xffffffff.
bool wraps(uint32_t lowest, uint64_t end, uint32_t offset) {
  // Moves the whole extent as one block. For an image from 0x1000 to 0x2000, offset 0xfffff800
  // gives 0x800 to 0x1800: the 32-bit sum overflowed but the order holds, so this is false. Offset
  // 0xffffe800 gives 0xfffff800 to 0x100000800, which is true.
  return uint64_t{static_cast<uint32_t>(lowest + offset)} + (end - lowest) > address_top;
}

}  // namespace

std::vector<AddressRange> Image::address_ranges(uint32_t offset) const noexcept {
  std::vector<AddressRange> ranges;
  if (!image_) return ranges;
  try {
    // The entries come in address order; plus an offset, or past 2^32,
    // those that wrap come before the rest and are put in order.
    struct Span {
      // 64 bits, since an end can be 2^32.
      uint64_t start, end;
    };
    std::vector<Span> spans;
    bool sorted = true;
    each_shifted(*image_, offset, [&](uint64_t start, uint64_t end) {
      // Once cleared, this stays cleared: the last span is then no longer sure to be the neighbour
      // in address order, so later spans are only appended and joined after the sort.
      if (!spans.empty() && start < spans.back().start) sorted = false;
      if (sorted && !spans.empty() && start <= spans.back().end) {
        // The larger end is kept because an entry may lie wholly inside the span before it.
        spans.back().end = std::max(spans.back().end, end);
        return;
      }
      spans.push_back({start, end});
    });
    if (!sorted) std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    // Joins again what the sort brought together. With offset 0x100, entries of 0x10 bytes at 0,
    // 0xffffff00 and 0xffffff10 give spans at 0x100, 0 and 0x10; sorted, the last two become one
    // range of length 0x20 at 0.
    for (const Span& sp : spans) {
      if (!ranges.empty() && sp.start <= uint64_t{ranges.back().start} + ranges.back().length) {
        AddressRange& last = ranges.back();
        last.length = std::max(uint64_t{last.start} + last.length, sp.end) - last.start;
        continue;
      }
      ranges.push_back({static_cast<uint32_t>(sp.start), sp.end - sp.start});
    }
  } catch (const std::bad_alloc&) {
    // An empty list rather than a partial one; the exception must not leave a noexcept function.
    ranges.clear();
  }
  return ranges;
}

std::optional<uint32_t> Image::lowest_address(uint32_t offset) const noexcept {
  if (!image_) return std::nullopt;
  // Without a wrap the lowest entry stays the lowest, and the 32-bit sum is its new address.
  if (!wraps(lowest_, end_, offset)) return lowest_ + offset;
  // Above every possible start, so the first entry replaces it; a non-null image has at least one.
  uint64_t lowest = address_top;
  each_shifted(*image_, offset, [&](uint64_t start, uint64_t) { lowest = std::min(lowest, start); });
  return static_cast<uint32_t>(lowest);
}

std::optional<uint32_t> Image::highest_address(uint32_t offset) const noexcept {
  if (!image_) return std::nullopt;
  // One is taken off before the cast because end_ can be 2^32, which 32 bits would turn into 0.
  if (!wraps(lowest_, end_, offset)) return static_cast<uint32_t>(end_ - 1) + offset;
  uint64_t end = 0;
  each_shifted(*image_, offset, [&](uint64_t, uint64_t e) { end = std::max(end, e); });
  return static_cast<uint32_t>(end - 1);
}

std::optional<uint8_t> Image::byte_at(uint32_t address) const noexcept {
  if (!image_) return std::nullopt;
  const std::vector<Piece>& pieces = image_->pieces();
  const std::size_t i = piece_from(pieces, address);
  // piece_from() may name the next piece above `address`; that too means no byte is here.
  if (i == pieces.size() || address < pieces[i].address) return std::nullopt;
  return pieces[i].data[address - pieces[i].address];
}

// Returns how many of the n bytes came from the image; the others are set to `fill`. Reading goes
// on at 0 after 0xffffffff. With one piece at 0x100, 0x10 bytes from 0xf8 are 8 of fill and 8
// copied, and the result is 8.
std::size_t Image::read(uint32_t address, uint8_t* dst, std::size_t n, uint8_t fill) const noexcept {
  if (!image_) {
    // memset must not be given a null pointer even for no bytes, so n is tested first.
    if (n != 0) std::memset(dst, fill, n);
    return 0;
  }
  constexpr uint64_t top = uint64_t{1} << 32;
  const std::vector<Piece>& pieces = image_->pieces();
  std::size_t present = 0;
  uint64_t at = address;  // 2^32: on at 0
  std::size_t i = piece_from(pieces, address);
  for (std::size_t done = 0; done < n;) {
    if (at == top) {
      at = 0;
      i = 0;
    }
    const uint64_t left = n - done;
    // Here i is the first piece that ends above `at`. A gap step leaves i alone, as `at` then
    // reaches that piece or 2^32.
    if (i == pieces.size() || at < pieces[i].address) {
      // A gap up to the next piece, or to 2^32.
      const uint64_t next = i == pieces.size() ? top : pieces[i].address;
      const auto k = static_cast<std::size_t>(std::min(left, next - at));
      std::memset(dst + done, fill, k);
      done += k;
      at += k;
      continue;
    }
    const Piece& p = pieces[i];
    const uint64_t offset = at - p.address;
    const auto k = static_cast<std::size_t>(std::min(left, p.length - offset));
    std::memcpy(dst + done, p.data + offset, k);
    done += k;
    present += k;
    at += k;
    // Right even if the piece was not used up: that happens only when n is reached, and the loop
    // ends.
    ++i;
  }
  return present;
}

const uint8_t* Image::view(uint32_t address, std::size_t n) const noexcept {
  if (!image_ || n == 0) return nullptr;
  const std::vector<Piece>& pieces = image_->pieces();
  const std::size_t i = piece_from(pieces, address);
  if (i == pieces.size() || address < pieces[i].address) return nullptr;
  const uint32_t offset = address - pieces[i].address;
  // The bytes must lie in one piece. A range over two adjoining pieces, or past 0xffffffff, gives
  // null although read() could collect it. The pointer is into the image's own memory, not a copy.
  return pieces[i].length - offset >= n ? pieces[i].data + offset : nullptr;
}

std::optional<uint32_t> Image::word_at(uint32_t address, Endian order) const noexcept {
  uint8_t b[4];
  if (read(address, b, 4) != 4) return std::nullopt;
  // read() stores the bytes in address order and the return line joins them high byte first. Bytes
  // 12 34 56 78 give 0x12345678, or 0x78563412 after these swaps.
  if (order == Endian::little) std::swap(b[0], b[3]), std::swap(b[1], b[2]);
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

// A walk's place: the image, the options and the cursor.
struct WalkState {
  // Not owned: the sealed image must outlive the walk and its copies. Null for an empty Image.
  const MemoryImage* image;
  WalkOptions options;
  Cursor cursor;
};

ImageWalk::ImageWalk(const Image& image, WalkOptions options)
    : state_(std::make_unique<WalkState>(WalkState{ImageAccess::get(image), options, Cursor{}})) {
  restart();
}

// Defined where WalkState is complete, which its unique_ptr needs in order to delete it.
ImageWalk::~ImageWalk() = default;
ImageWalk::ImageWalk(ImageWalk&&) noexcept = default;
ImageWalk& ImageWalk::operator=(ImageWalk&&) noexcept = default;
// The cursor is copied too, so the copy goes on from the same place, independently. A moved-from
// walk has no state and copies as such.
ImageWalk::ImageWalk(const ImageWalk& other)
    : state_(other.state_ ? std::make_unique<WalkState>(*other.state_) : nullptr) {}
ImageWalk& ImageWalk::operator=(const ImageWalk& other) {
  if (this != &other) state_ = other.state_ ? std::make_unique<WalkState>(*other.state_) : nullptr;
  return *this;
}

void ImageWalk::restart() noexcept {
  if (!state_) return;
  state_->cursor = Cursor{};
  if (state_->image) state_->image->begin(state_->cursor, state_->options.fill_gaps);
}

bool ImageWalk::next(ImageRun& run) noexcept {
  if (!state_ || !state_->image) return false;
  WalkState& w = *state_;
  MemoryImage::Span span;
  if (!w.image->next(w.cursor, span, w.options.max_fill)) return false;
  // The offset is added to the start only: a run it carries past 0xffffffff is not split here,
  // unlike in each_shifted().
  run = ImageRun{span.address + w.options.offset, span.data, span.length};
  return true;
}

}  // namespace morvel
