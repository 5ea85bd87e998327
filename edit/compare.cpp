// SPDX-License-Identifier: MIT
// Two images compared, and an image's summary.
#include <algorithm>
#include <cstring>
#include <vector>

#include "edit/edit_state.h"
#include "morvel/edit.h"

namespace morvel {

namespace {

// The differing bytes of p and q (n bytes from address `at`) as ranges.
void differing(std::vector<AddressRange>& out, uint64_t at, const uint8_t* p, const uint8_t* q, uint64_t n) {
  // Equal stretches are passed over by memcmp a block at a time, and just the blocks that differ
  // are searched byte by byte.
  constexpr uint64_t step = 4096;
  for (uint64_t i = 0; i < n; i += step) {
    const std::size_t k = static_cast<std::size_t>(std::min(step, n - i));
    if (std::memcmp(p + i, q + i, k) == 0) continue;
    for (std::size_t j = 0; j < k;) {
      if (p[i + j] == q[i + j]) {
        ++j;
        continue;
      }
      std::size_t m = j;
      while (m < k && p[i + m] != q[i + m]) ++m;
      // A run of differing bytes is cut at the end of a block, and note_range joins it again:
      // offsets 4090 to 4099 come as [4090, 4096) and [4096, 4100) and end up as one range.
      note_range(out, at + i + j, at + i + m);
      j = m;
    }
  }
}

}  // namespace

ImageDiff compare(const EditImage& a, const EditImage& b) {
  ImageDiff d;
  const std::vector<Segment> sa = a.segments(), sb = b.segments();
  std::size_t i = 0, j = 0;
  uint64_t pos = 0;  // everything below has been compared
  while (i < sa.size() || j < sb.size()) {
    const bool has_a = i < sa.size(), has_b = j < sb.size();
    // A list that has run out stands at address_space, past every real start, so the other list's
    // remaining segments fall into the "lies before" branches.
    const uint64_t a0 = has_a ? std::max<uint64_t>(sa[i].address, pos) : address_space;
    const uint64_t a1 = has_a ? uint64_t{sa[i].address} + sa[i].length : address_space;
    const uint64_t b0 = has_b ? std::max<uint64_t>(sb[j].address, pos) : address_space;
    const uint64_t b1 = has_b ? uint64_t{sb[j].address} + sb[j].length : address_space;
    if (a1 <= b0) {  // a's segment (what is left of it) lies before b's
      note_range(d.only_a, a0, a1);
      pos = a1;
      ++i;
      continue;
    }
    if (b1 <= a0) {
      note_range(d.only_b, b0, b1);
      pos = b1;
      ++j;
      continue;
    }
    // They overlap from max(a0, b0) on.
    if (a0 < b0) note_range(d.only_a, a0, b0);
    if (b0 < a0) note_range(d.only_b, b0, a0);
    // With a at [0x100, 0x110) and b at [0x108, 0x120), [0x100, 0x108) goes to only_a, [0x108,
    // 0x110) is compared, and the next round puts [0x110, 0x120) into only_b.
    const uint64_t s = std::max(a0, b0), e = std::min(a1, b1);
    differing(d.different, s, sa[i].data + (s - sa[i].address), sb[j].data + (s - sb[j].address), e - s);
    pos = e;
    // Both lists advance when both segments end at e.
    if (a1 == e) ++i;
    if (b1 == e) ++j;
  }
  return d;
}

ImageInfo info(const EditImage& image) {
  ImageInfo out;
  out.ranges = image.ranges();
  for (std::size_t k = 1; k < out.ranges.size(); ++k) {
    // Segments never touch, so each gap has at least one byte and its start fits in 32 bits.
    const uint64_t end = uint64_t{out.ranges[k - 1].start} + out.ranges[k - 1].length;
    out.gaps.push_back(AddressRange{static_cast<uint32_t>(end), out.ranges[k].start - end});
  }
  out.bytes = image.byte_count();
  out.lowest = image.lowest_address();
  out.highest = image.highest_address();
  out.entry = image.entry();
  out.header = image.header();
  return out;
}

}  // namespace morvel
