// SPDX-License-Identifier: MIT
// The public Image: a sealed MemoryImage, read by cursors.
#include <algorithm>
#include <new>
#include <type_traits>

#include "input/image_access.h"

namespace morvel {

namespace {

using Cursor = MemoryImage::Cursor;
static_assert(sizeof(Cursor) <= 80 && alignof(Cursor) <= 8, "ImageWalk::state_ holds a cursor");
static_assert(std::is_trivially_copyable_v<Cursor> && std::is_trivially_destructible_v<Cursor>);

// Calls f(address, end) for every entry in address order, end not wrapped.
template <class F>
void each_entry(const MemoryImage& image, F&& f) {
  Cursor c;
  image.begin(c, false);
  MemoryImage::Span span;
  while (image.next(c, span)) f(span.address, uint64_t{span.address} + span.length);
}

}  // namespace

Image ImageAccess::make(std::unique_ptr<MemoryImage> loaded) {
  Image image;
  if (!loaded || loaded->entries() == 0) return image;
  loaded->seal();
  bool first = true;
  each_entry(*loaded, [&](uint32_t address, uint64_t end) {
    if (first) image.lowest_ = address;
    first = false;
    image.end_ = std::max(image.end_, end);
    image.bytes_ += end - address;
  });
  image.image_ = std::move(loaded);
  return image;
}

Image::Image() noexcept = default;
Image::~Image() = default;
Image::Image(Image&&) noexcept = default;
Image& Image::operator=(Image&&) noexcept = default;

bool Image::empty() const noexcept { return !image_; }

uint64_t Image::record_count() const noexcept { return image_ ? image_->entries() : 0; }

uint64_t Image::byte_count() const noexcept { return bytes_; }

std::vector<AddressRange> Image::address_ranges(uint32_t offset) const noexcept {
  std::vector<AddressRange> ranges;
  if (!image_) return ranges;
  try {
    uint64_t start = 0;
    uint64_t end = 0;
    bool open = false;
    each_entry(*image_, [&](uint32_t address, uint64_t e) {
      if (open && address <= end) {
        end = std::max(end, e);
        return;
      }
      if (open) ranges.push_back({static_cast<uint32_t>(start) + offset, end - start});
      start = address;
      end = e;
      open = true;
    });
    if (open) ranges.push_back({static_cast<uint32_t>(start) + offset, end - start});
  } catch (const std::bad_alloc&) {
    ranges.clear();
  }
  return ranges;
}

std::optional<uint32_t> Image::lowest_address(uint32_t offset) const noexcept {
  if (!image_) return std::nullopt;
  return lowest_ + offset;
}

std::optional<uint32_t> Image::highest_address(uint32_t offset) const noexcept {
  if (!image_) return std::nullopt;
  return static_cast<uint32_t>(end_ - 1) + offset;
}

ImageWalk::ImageWalk(const Image& image, WalkOptions options) noexcept
    : image_(ImageAccess::get(image)), options_(options) {
  restart();
}

void ImageWalk::restart() noexcept {
  auto* c = new (state_) Cursor;
  if (image_) image_->begin(*c, options_.fill_gaps);
}

bool ImageWalk::next(ImageRun& run) noexcept {
  if (!image_) return false;
  MemoryImage::Span span;
  if (!image_->next(*std::launder(reinterpret_cast<Cursor*>(state_)), span, options_.max_fill)) return false;
  run = ImageRun{span.address + options_.offset, span.data, span.length};
  return true;
}

}  // namespace morvel
