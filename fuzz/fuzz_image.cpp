// SPDX-License-Identifier: MIT
// Fuzz target: the memory image and its byte stream.
//
// Records at addresses near a fuzzed base (so that runs across 0xFFFFFFFF
// and overlaps are common while gaps stay small) are added to a MemoryImage
// and read back, by runs or byte by byte, with and without gap filling. The
// result must equal a plain model: records in stable address order, every
// byte once, zero bytes between the last byte handed out and the start of a
// later record, none once the addresses have run past 0xFFFFFFFF.
//
// The same records sealed into the library's Image are read by address: every
// byte, and ranges from around every record, must be those of target memory
// after loading the records in order (a later record's byte replaces an
// earlier one's; addresses wrap at 2^32).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "input/image.h"
#include "input/image_access.h"

namespace {

struct Record {
  uint32_t address;
  std::string bytes;
};

struct Byte {
  uint32_t address;
  uint8_t value;
  bool operator==(const Byte&) const = default;
};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "memory image differs from the model: %s\n", what);
  std::abort();
}

std::vector<Byte> model(std::vector<Record> recs, bool bytefill, uint32_t offset) {
  std::stable_sort(recs.begin(), recs.end(),
                   [](const Record& a, const Record& b) { return a.address < b.address; });
  std::vector<Byte> out;
  bool any = false;
  uint64_t nextaddr = 0;  // not wrapped: past 0xFFFFFFFF nothing is filled
  for (const Record& r : recs) {
    if (r.bytes.empty()) continue;
    if (bytefill && any) {
      for (uint64_t a = nextaddr; a < r.address; ++a)
        out.push_back({static_cast<uint32_t>(a) + offset, 0});
    }
    for (std::size_t j = 0; j < r.bytes.size(); ++j) {
      out.push_back({static_cast<uint32_t>(r.address + j) + offset,
                     static_cast<uint8_t>(r.bytes[j])});
      nextaddr = uint64_t{r.address} + j + 1;
    }
    any = true;
  }
  return out;
}

struct Reader {
  const uint8_t* p;
  const uint8_t* end;
  bool more() const { return p < end; }
  uint8_t u8() { return p < end ? *p++ : 0; }
  uint32_t u16() { return u8() | uint32_t{u8()} << 8; }
  uint32_t u32() { return u16() | u16() << 16; }
};

void round(morvel::MemoryImage& image, const std::vector<Record>& recs, bool bytefill,
           bool by_runs, uint32_t offset, uint64_t max_fill) {
  for (const Record& r : recs)
    image.addDataRec(r.address, reinterpret_cast<const uint8_t*>(r.bytes.data()),
                     static_cast<int>(r.bytes.size()));
  image.start(bytefill);
  std::vector<Byte> got;
  if (by_runs) {
    morvel::MemoryImage::Span span;
    while (image.next(span, max_fill)) {
      if (span.length == 0) fail("empty run");
      if (span.data == nullptr && span.length > max_fill) fail("fill run longer than asked");
      if (got.size() + span.length > (std::size_t{1} << 22)) fail("runaway stream");
      for (uint64_t k = 0; k < span.length; ++k)
        got.push_back({static_cast<uint32_t>(span.address + k) + offset,
                       span.data ? span.data[k] : uint8_t{0}});
    }
  } else {
    uint32_t address = 0x5A5A5A5A;
    for (;;) {
      uint32_t before = address;
      int b = image.getbyte(address, offset);
      if (b == -1) {
        if (address != before) fail("address changed at the end of the stream");
        break;
      }
      if (b < 0 || b > 255) fail("byte out of range");
      got.push_back({address, static_cast<uint8_t>(b)});
      if (got.size() > (std::size_t{1} << 22)) fail("runaway stream");
    }
  }
  if (!image.empty()) fail("image not empty after the stream ended");
  if (got != model(recs, bytefill, offset)) fail("stream");
}

// Reading by address, against target memory loaded in the records' order.
void read_by_address(const std::vector<Record>& recs) {
  auto loaded = std::make_unique<morvel::MemoryImage>();
  std::map<uint32_t, uint8_t> memory;
  for (const Record& r : recs) {
    loaded->addDataRec(r.address, reinterpret_cast<const uint8_t*>(r.bytes.data()),
                       static_cast<int>(r.bytes.size()));
    for (std::size_t j = 0; j < r.bytes.size(); ++j)
      memory[static_cast<uint32_t>(r.address + j)] = static_cast<uint8_t>(r.bytes[j]);
  }
  const morvel::Image image = morvel::ImageAccess::make(std::move(loaded));
  const morvel::MemoryImage* sealed = morvel::ImageAccess::get(image);
  uint64_t covered = 0;
  uint64_t after_last = 0;
  if (sealed != nullptr) {
    for (const morvel::MemoryImage::Piece& p : sealed->pieces()) {
      if (p.length == 0 || p.address < after_last) fail("pieces out of order");
      after_last = uint64_t{p.address} + p.length;
      if (after_last > uint64_t{1} << 32) fail("piece across 2^32");
      covered += p.length;
    }
  }
  if (covered != memory.size()) fail("pieces cover other addresses than the records");
  for (const auto& [address, value] : memory) {
    const std::optional<uint8_t> b = image.byte_at(address);
    if (!b || *b != value) fail("byte_at");
    if (image.byte_at(address - 1).has_value() != (memory.count(address - 1) != 0)) fail("byte_at of a gap");
  }
  for (const Record& r : recs) {
    const uint32_t from = r.address - 3;
    const std::size_t n = r.bytes.size() + 6;
    std::vector<uint8_t> got(n), want(n, 0xa5);
    std::size_t present = 0;
    for (std::size_t k = 0; k < n; ++k) {
      auto it = memory.find(static_cast<uint32_t>(from + k));
      if (it != memory.end()) want[k] = it->second, ++present;
    }
    if (image.read(from, got.data(), n, 0xa5) != present || got != want) fail("read");
    if (const uint8_t* v = image.view(r.address, r.bytes.size())) {
      if (!std::equal(v, v + r.bytes.size(), want.begin() + 3)) fail("view");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Reader in{data, data + size};
  // Record starts lie in [base, base + 0xFFFF] without wrapping, so the gaps
  // stay small; the records themselves may still run past 0xFFFFFFFF.
  uint32_t base = std::min<uint32_t>(in.u32(), 0xFFFF0000u);
  uint8_t flags = in.u8();
  uint32_t offset = (flags & 4) ? in.u32() : 0;
  uint64_t max_fill = 1 + in.u16() % 300;
  std::vector<Record> first, second;
  while (in.more()) {
    Record r;
    r.address = base + in.u16();
    std::size_t n = in.u8();
    if (n == 255) n = 0;  // records without bytes
    for (std::size_t i = 0; i < n && in.more(); ++i) r.bytes.push_back(static_cast<char>(in.u8()));
    bool later_file = (flags & 8) && (r.address & 1);
    (later_file ? second : first).push_back(std::move(r));
  }
  morvel::MemoryImage image;
  round(image, first, flags & 1, flags & 2, offset, max_fill);
  // The same image object serves the next file.
  round(image, second, flags & 16, flags & 32, offset, max_fill);
  read_by_address(first);
  return 0;
}
