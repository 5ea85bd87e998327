// SPDX-License-Identifier: MIT
// Writing an EditImage as S-records, Intel HEX or binary, through the
// output buffer, each record formatted straight into it.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "edit/edit_state.h"
#include "morvel/image_files.h"
#include "platform/simd.h"
#include "text/format.h"
#include "text/output.h"
#include "writers/sink_stream.h"

namespace morvel {

namespace {

// One record: its bytes after the start ("S3", ":") and a running sum.
class Record {
 public:
  explicit Record(char* p) : p_(p) {}
  void byte(unsigned b) {
    std::memcpy(p_, text::hex_pairs_upper.pair[b & 0xff], 2);
    p_ += 2;
    sum_ += b & 0xff;
  }
  void bytes(const uint8_t* d, std::size_t n) {
    std::size_t i = 0;
#if MORVEL_USE_SSE2
    // Sixteen digits of eight bytes at a time, upper case.
    for (; i + 8 <= n; i += 8) {
      const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + i));
      const __m128i low = _mm_set1_epi8(0x0f);
      const __m128i nib = _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(b, 4), low), _mm_and_si128(b, low));
      const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(nib, _mm_set1_epi8(9)), _mm_set1_epi8('A' - '0' - 10));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p_ + 2 * i),
                       _mm_add_epi8(nib, _mm_add_epi8(_mm_set1_epi8('0'), letter)));
    }
    sum_ += text::byte_sum(d, i);
#endif
    for (; i < n; ++i) {
      std::memcpy(p_ + 2 * i, text::hex_pairs_upper.pair[d[i]], 2);
      sum_ += d[i];
    }
    p_ += 2 * n;
  }
  void address(uint32_t a, int n) {
    for (int i = n - 1; i >= 0; --i) byte(a >> (8 * i));
  }
  unsigned sum() const { return sum_; }
  char* end() const { return p_; }

 private:
  char* p_;
  unsigned sum_ = 0;
};

// The largest record of either form: a start of two, 255 bytes of count,
// address, data and checksum in digits, a line end.
constexpr std::size_t record_room = 2 + 2 * 260 + 1;

void srec(Output& out, int type, uint32_t address, const uint8_t* data, std::size_t n) {
  static constexpr int address_bytes[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};
  const int ab = address_bytes[type];
  char* p = out.room(record_room);
  p[0] = 'S';
  p[1] = static_cast<char>('0' + type);
  Record r(p + 2);
  r.byte(static_cast<unsigned>(ab + n + 1));
  r.address(address, ab);
  r.bytes(data, n);
  r.byte(~r.sum());
  char* e = r.end();
  *e++ = '\n';
  out.commit(static_cast<std::size_t>(e - p));
}

void ihex(Output& out, unsigned type, uint32_t offset, const uint8_t* data, std::size_t n) {
  char* p = out.room(record_room);
  p[0] = ':';
  Record r(p + 1);
  r.byte(static_cast<unsigned>(n));
  r.address(offset & 0xffff, 2);
  r.byte(type);
  r.bytes(data, n);
  r.byte(0u - r.sum());
  char* e = r.end();
  *e++ = '\n';
  out.commit(static_cast<std::size_t>(e - p));
}

WriteStatus finish(Output& out) {
  out.flush();
  return out.failed() ? WriteStatus::write_failed : WriteStatus::ok;
}

template <class Write>
WriteStatus guarded(const OutputSink& sink, Write&& write) noexcept {
  if (!sink.valid()) return WriteStatus::write_failed;
  try {
    std::unique_ptr<Output> out = stream_of(sink);
    const WriteStatus s = write(*out);
    if (s != WriteStatus::ok) return s;
    return finish(*out);
  } catch (const std::bad_alloc&) {
    return WriteStatus::out_of_memory;
  }
}

uint64_t top_of(const EditImage& image) {
  uint64_t top = image.highest_address().value_or(0);
  if (image.entry()) top = std::max<uint64_t>(top, *image.entry());
  return top;
}

}  // namespace

const char* write_status_text(WriteStatus status) noexcept {
  switch (status) {
    case WriteStatus::ok: return "ok";
    case WriteStatus::too_high: return "address too high for the record type";
    case WriteStatus::write_failed: return "write failed";
    case WriteStatus::out_of_memory: return "out of memory";
  }
  return "unknown status";
}

WriteStatus write_srecords(const EditImage& image, const OutputSink& sink, const SrecWriteOptions& o) noexcept {
  const uint64_t top = top_of(image);
  int type = o.data_type;
  if (type == 0) type = top <= 0xffff ? 1 : top <= 0xffffff ? 2 : 3;
  if (type < 1 || type > 3) return WriteStatus::too_high;
  if (top > (uint64_t{1} << (8 * (type + 1))) - 1) return WriteStatus::too_high;
  const std::size_t per = std::clamp<std::size_t>(o.bytes_per_record, 1, static_cast<std::size_t>(253 - type));
  return guarded(sink, [&](Output& out) {
    const std::string& h = image.header();
    if (o.header && !h.empty()) {
      const std::size_t n = std::min<std::size_t>(h.size(), 252);
      srec(out, 0, 0, reinterpret_cast<const uint8_t*>(h.data()), n);
    }
    uint64_t records = 0;
    for (const Segment& s : image.segments()) {
      for (uint64_t i = 0; i < s.length; i += per) {
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(per, s.length - i));
        srec(out, type, static_cast<uint32_t>(s.address + i), s.data + i, n);
        ++records;
      }
    }
    if (o.count && records <= 0xffffff) srec(out, records <= 0xffff ? 5 : 6, static_cast<uint32_t>(records), nullptr, 0);
    if (o.entry) srec(out, 10 - type, image.entry().value_or(0), nullptr, 0);
    return WriteStatus::ok;
  });
}

WriteStatus write_ihex(const EditImage& image, const OutputSink& sink, const IhexWriteOptions& o) noexcept {
  const uint64_t top = top_of(image);
  int bits = o.address_bits;
  if (bits == 0) bits = top <= 0xffff ? 16 : 32;
  if (bits != 16 && bits != 20 && bits != 32) return WriteStatus::too_high;
  if (bits == 16 && top > 0xffff) return WriteStatus::too_high;
  if (bits == 20 && top > 0xfffff) return WriteStatus::too_high;
  const std::size_t per = std::clamp<std::size_t>(o.bytes_per_record, 1, 255);
  return guarded(sink, [&](Output& out) {
    uint32_t window = 0;  // the 64 KiB the records' offsets are in
    for (const Segment& s : image.segments()) {
      uint64_t i = 0;
      while (i < s.length) {
        const uint32_t a = static_cast<uint32_t>(s.address + i);
        if ((a & 0xffff0000u) != window) {
          window = a & 0xffff0000u;
          uint8_t base[2];
          const uint32_t v = bits == 20 ? window >> 4 : window >> 16;
          base[0] = static_cast<uint8_t>(v >> 8);
          base[1] = static_cast<uint8_t>(v);
          ihex(out, bits == 20 ? 2 : 4, 0, base, 2);
        }
        // No record crosses into the next window.
        const uint64_t room = 0x10000 - (a & 0xffff);
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>({per, s.length - i, room}));
        ihex(out, 0, a, s.data + i, n);
        i += n;
      }
    }
    if (image.entry()) {
      const uint32_t e = *image.entry();
      uint8_t b[4];
      if (bits == 20) {  // CS:IP, the segment of the entry's 64 KiB
        const uint32_t cs = (e >> 4) & 0xf000, ip = e - (cs << 4);
        b[0] = static_cast<uint8_t>(cs >> 8), b[1] = static_cast<uint8_t>(cs);
        b[2] = static_cast<uint8_t>(ip >> 8), b[3] = static_cast<uint8_t>(ip);
        ihex(out, 3, 0, b, 4);
      } else {
        for (int k = 0; k < 4; ++k) b[k] = static_cast<uint8_t>(e >> (24 - 8 * k));
        ihex(out, 5, 0, b, 4);
      }
    }
    ihex(out, 1, 0, nullptr, 0);
    return WriteStatus::ok;
  });
}

WriteStatus write_binary(const EditImage& image, const OutputSink& sink, const BinaryWriteOptions& o) noexcept {
  if (image.empty() && !(o.start && o.length)) return guarded(sink, [](Output&) { return WriteStatus::ok; });
  const uint64_t start = o.start ? *o.start : *image.lowest_address();
  uint64_t end = o.length ? start + *o.length : uint64_t{image.highest_address().value_or(0)} + 1;
  if (end > address_space) end = address_space;
  return guarded(sink, [&](Output& out) {
    uint64_t at = start;
    auto fill_to = [&](uint64_t to) {
      while (at < to) {
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(to - at, Output::block));
        std::memset(out.room(n), o.fill, n);
        out.commit(n);
        at += n;
      }
    };
    for (const Segment& s : image.segments()) {
      const uint64_t s0 = std::max<uint64_t>(s.address, at), s1 = std::min<uint64_t>(s.address + s.length, end);
      if (s0 >= s1) continue;
      fill_to(s0);
      out.pass(reinterpret_cast<const char*>(s.data + (s0 - s.address)), static_cast<std::size_t>(s1 - s0));
      at = s1;
    }
    fill_to(end);
    return WriteStatus::ok;
  });
}

}  // namespace morvel
