// SPDX-License-Identifier: MIT
// EditImage: adding, removing, cropping, moving and filling segments.
#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "edit/edit_state.h"
#include "morvel/edit.h"

namespace morvel {

namespace {

using Segs = std::map<uint32_t, Bytes>;

// The end is 64-bit because a segment that holds 0xffffffff ends at 2^32, which a uint32_t would
// turn into 0.
uint64_t end_of(const Segs::value_type& s) { return uint64_t{s.first} + s.second.size(); }

// The pieces of a range that may wrap past 0xffffffff, each within the
// address space: [a, e) with e <= 2^32.
template <class F>
void each_piece(uint32_t start, uint64_t length, F&& f) {
  if (length == 0) return;
  // The cap keeps a range from covering an address twice, so the two pieces of a wrapping range
  // never overlap each other.
  if (length > address_space) length = address_space;
  const uint64_t end = uint64_t{start} + length;
  if (end <= address_space) {
    f(uint64_t{start}, end);
  } else {
    // A start of 0xfffffff0 with length 0x20 gives [0xfffffff0, 2^32) and then [0, 0x10). The
    // piece at the start address comes first, which EditImage::read relies on to fill its output
    // in order.
    f(uint64_t{start}, address_space);
    f(uint64_t{0}, end - address_space);
  }
}

// Places the bytes of [a, e) (e <= 2^32), written by `src(address, dst, n)`,
// into the segments by `rule`; the overlaps are added to `result`.
template <class Src>
void place(EditState& st, uint64_t a, uint64_t e, Src&& src, Overlap rule, AddResult& result) {
  Segs& segs = st.segs;
  // The common case of a reader: bytes that follow on the last segment.
  if (!segs.empty()) {
    auto last = std::prev(segs.end());
    // Nothing lies above the last segment, so bytes that begin at its end can overlap nothing and
    // no neighbour has to be joined. Growth by half again keeps a long series of small appends
    // cheap.
    if (end_of(*last) == a) {
      Bytes& b = last->second;
      const std::size_t at = b.size();
      b.resize(at + static_cast<std::size_t>(e - a));
      src(a, b.data() + at, static_cast<std::size_t>(e - a));
      st.bytes += e - a;
      return;
    }
  }
  auto first = segs.upper_bound(static_cast<uint32_t>(a));
  // The test is >= and not >, so that a segment ending exactly at `a` is taken in as well. The
  // same holds for the <= e in the loop below: segments that only touch the new bytes must be
  // merged, or the map would hold touching segments.
  if (first != segs.begin() && end_of(*std::prev(first)) >= a) --first;
  auto stop = first;
  std::vector<AddressRange> overlaps;
  // The extents are noted before any block is resized or erased, because earlier_wins needs the
  // old bounds after the segments have become one.
  std::vector<std::pair<uint64_t, uint64_t>> held;
  uint64_t held_bytes = 0;
  while (stop != segs.end() && stop->first <= e) {
    const uint64_t s = stop->first, se = end_of(*stop);
    // For a segment that only touches [a, e) this range is empty, and note_range drops it.
    note_range(overlaps, std::max(s, a), std::min(se, e));
    held.emplace_back(s, se);
    held_bytes += se - s;
    ++stop;
  }
  if (!overlaps.empty()) {
    // The overlaps are gathered in a local list first, since `result` may already hold ranges from
    // an earlier piece and could not tell whether this one collided.
    for (const AddressRange& r : overlaps) note_range(result.overlaps, r.start, uint64_t{r.start} + r.length);
    // This return comes before any change to the segments, so a refused piece leaves them as they
    // were.
    if (rule == Overlap::error) return;
  }
  if (first == stop) {
    Bytes b(static_cast<std::size_t>(e - a));
    src(a, b.data(), static_cast<std::size_t>(e - a));
    segs.emplace(static_cast<uint32_t>(a), std::move(b));
    st.bytes += e - a;
    return;
  }
  // Placing [0x108, 0x120) on a segment [0x100, 0x110) gives the merged block [0x100, 0x120):
  // total is 0x20, held_bytes is 0x10, and st.bytes grows by 0x10.
  const uint64_t new_start = std::min<uint64_t>(a, first->first);
  const uint64_t new_end = std::max(e, held.back().second);
  const std::size_t total = static_cast<std::size_t>(new_end - new_start);
  auto after_first = std::next(first);
  // When the first segment already starts at new_start its block is grown where it is, and only
  // the later segments are copied in. Otherwise the start changes, and with it the map key, so a
  // new block is built.
  if (first->first == new_start) {
    Bytes& target = first->second;
    target.resize(total);
    for (auto it = after_first; it != stop; ++it)
      std::memcpy(target.data() + (it->first - new_start), it->second.data(), it->second.size());
  } else {
    Bytes target(total);
    for (auto it = first; it != stop; ++it)
      std::memcpy(target.data() + (it->first - new_start), it->second.data(), it->second.size());
    segs.erase(after_first, stop);
    segs.erase(first);
    first = segs.emplace(static_cast<uint32_t>(new_start), std::move(target)).first;
    // The old segments are gone here, so both iterators are set to the same place and the erase at
    // the end removes nothing.
    after_first = stop = std::next(first);
  }
  uint8_t* base = first->second.data() - new_start;
  // Only the holes between the old segments are written. For [0x100, 0x140) over a held [0x110,
  // 0x120), src writes [0x100, 0x110), `at` moves to 0x120, and the last call writes [0x120,
  // 0x140).
  if (rule == Overlap::earlier_wins) {
    uint64_t at = a;
    for (const auto& [s, se] : held) {
      if (s > at) src(at, base + at, static_cast<std::size_t>(std::min(s, e) - at));
      at = std::max(at, se);
      if (at >= e) break;
    }
    if (at < e) src(at, base + at, static_cast<std::size_t>(e - at));
  } else {
    // The new bytes go over the old ones. They also cover each hole in the merged block, since the
    // holes between the segments taken in lie within [a, e).
    src(a, base + a, static_cast<std::size_t>(e - a));
  }
  segs.erase(after_first, stop);
  // The count changes by what the merge added, so overlapped bytes are not counted twice.
  st.bytes += total - held_bytes;
}

// Drops [a, e) (e <= 2^32).
void remove_piece(EditState& st, uint64_t a, uint64_t e) {
  Segs& segs = st.segs;
  auto it = segs.upper_bound(static_cast<uint32_t>(a));
  // Here the test is >, unlike in place: a segment that ends exactly at `a` loses nothing.
  if (it != segs.begin() && end_of(*std::prev(it)) > a) --it;
  while (it != segs.end() && it->first < e) {
    const uint64_t s = it->first, se = end_of(*it);
    if (s >= a && se <= e) {
      st.bytes -= se - s;
      it = segs.erase(it);
      continue;
    }
    // Removing [0x140, 0x180) from [0x100, 0x200) leaves [0x100, 0x140) and a new segment at 0x180
    // with 0x80 bytes. The tail is copied out before the truncate, and no later segment can start
    // below e, so the work ends here.
    if (s < a && se > e) {  // a hole in the middle: the tail becomes a segment
      Bytes tail(static_cast<std::size_t>(se - e));
      std::memcpy(tail.data(), it->second.data() + (e - s), tail.size());
      it->second.truncate(static_cast<std::size_t>(a - s));
      st.bytes -= e - a;
      segs.emplace(static_cast<uint32_t>(e), std::move(tail));
      return;
    }
    if (s < a) {  // keeps its head
      it->second.truncate(static_cast<std::size_t>(a - s));
      st.bytes -= se - a;
      ++it;
      continue;
    }
    // keeps its tail: the same block under a new start
    auto node = segs.extract(it++);
    node.mapped().drop_front(static_cast<std::size_t>(e - s));
    st.bytes -= e - s;
    // A map key can only be changed while its node is outside the map, hence the extract and
    // insert around this line. The node and its block are reused, so nothing is allocated.
    node.key() = static_cast<uint32_t>(e);
    segs.insert(std::move(node));
    return;
  }
}

// A repeating pattern whose first byte falls on the address `phase`. It can be asked for any
// stretch in any order, which place does when it fills holes one by one. n must not be 0;
// overwrite and fill return early for that.
struct Pattern {
  const uint8_t* p;
  std::size_t n;
  uint32_t phase;
  void operator()(uint64_t address, uint8_t* dst, std::size_t count) const {
    // The subtraction is done modulo 2^32, so the pattern runs on across the wrap: with phase
    // 0xfffffffe and n = 3, address 0 gives k = 2, the byte after those at 0xfffffffe and
    // 0xffffffff.
    std::size_t k = static_cast<uint32_t>(static_cast<uint32_t>(address) - phase) % n;
    if (n == 1) {
      std::memset(dst, p[0], count);
      return;
    }
    for (std::size_t i = 0; i < count; ++i) {
      dst[i] = p[k];
      if (++k == n) k = 0;
    }
  }
};

}  // namespace

// The state is made on first use, so an image nothing was put into costs no allocation. Const
// methods must therefore allow for a null state_.
EditState& EditAccess::state(EditImage& image) {
  if (!image.state_) image.state_ = std::make_unique<EditState>();
  return *image.state_;
}

void EditAccess::shrink(EditImage& image) {
  if (!image.state_) return;
  for (auto& s : image.state_->segs) s.second.shrink();
}

EditImage::EditImage() noexcept = default;
EditImage::~EditImage() = default;
EditImage::EditImage(const EditImage& other)
    : state_(other.state_ ? std::make_unique<EditState>(*other.state_) : nullptr) {}
EditImage& EditImage::operator=(const EditImage& other) {
  if (this != &other) {
    // The copy is finished before the target is touched, so running out of memory leaves the
    // target unchanged.
    EditImage copy(other);
    *this = std::move(copy);
  }
  return *this;
}
EditImage::EditImage(EditImage&& other) noexcept = default;
EditImage& EditImage::operator=(EditImage&& other) noexcept = default;

EditImage EditImage::from_image(const Image& image) {
  EditImage out;
  EditState& st = EditAccess::state(out);
  const std::vector<AddressRange> ranges = image.address_ranges();
  // No ranges from an image that is not empty is taken as a sign that the list could not be
  // allocated, and it is reported that way instead of as an empty result.
  if (ranges.empty() && !image.empty()) throw std::bad_alloc();
  for (const AddressRange& r : ranges) {
    each_piece(r.start, r.length, [&](uint64_t a, uint64_t e) {
      AddResult ignored;
      place(
          st, a, e,
          [&](uint64_t at, uint8_t* dst, std::size_t n) { image.read(static_cast<uint32_t>(at), dst, n); },
          Overlap::later_wins, ignored);
    });
  }
  return out;
}

bool EditImage::empty() const noexcept { return !state_ || state_->segs.empty(); }
// The count is kept up to date by place and remove_piece, not summed here. Code that changes segs
// directly has to adjust `bytes` too.
uint64_t EditImage::byte_count() const noexcept { return state_ ? state_->bytes : 0; }
std::size_t EditImage::segment_count() const noexcept { return state_ ? state_->segs.size() : 0; }

// The data pointers lead into the image's own blocks, so changing the image can leave them
// dangling.
std::vector<Segment> EditImage::segments() const {
  std::vector<Segment> out;
  if (!state_) return out;
  out.reserve(state_->segs.size());
  for (const auto& [start, b] : state_->segs) out.push_back(Segment{start, b.data(), b.size()});
  return out;
}

std::vector<AddressRange> EditImage::ranges() const {
  std::vector<AddressRange> out;
  if (!state_) return out;
  out.reserve(state_->segs.size());
  for (const auto& [start, b] : state_->segs) out.push_back(AddressRange{start, b.size()});
  return out;
}

std::optional<uint32_t> EditImage::lowest_address() const noexcept {
  if (empty()) return std::nullopt;
  return state_->segs.begin()->first;
}

std::optional<uint32_t> EditImage::highest_address() const noexcept {
  if (empty()) return std::nullopt;
  // The 1 is taken off in 64 bits: an end of 2^32 becomes 0xffffffff.
  return static_cast<uint32_t>(end_of(*state_->segs.rbegin()) - 1);
}

std::optional<uint8_t> EditImage::byte_at(uint32_t address) const noexcept {
  if (empty()) return std::nullopt;
  auto it = state_->segs.upper_bound(address);
  if (it == state_->segs.begin()) return std::nullopt;
  --it;
  // upper_bound and one step back find the last segment starting at or below the address. It may
  // still end before it, in which case the address lies in a gap.
  if (end_of(*it) <= address) return std::nullopt;
  return it->second.data()[address - it->first];
}

// Returns how many of the bytes came from segments; the others are set to `fill`. The range wraps
// past 0xffffffff, and for n above 2^32 only the first 2^32 bytes of dst are written.
std::size_t EditImage::read(uint32_t address, uint8_t* dst, std::size_t n, uint8_t fill) const noexcept {
  std::size_t held = 0;
  uint8_t* out = dst;
  each_piece(address, n, [&](uint64_t a, uint64_t e) {
    std::memset(out, fill, static_cast<std::size_t>(e - a));
    if (!empty()) {
      auto it = state_->segs.upper_bound(static_cast<uint32_t>(a));
      if (it != state_->segs.begin() && end_of(*std::prev(it)) > a) --it;
      for (; it != state_->segs.end() && it->first < e; ++it) {
        const uint64_t s = std::max<uint64_t>(it->first, a), se = std::min(end_of(*it), e);
        std::memcpy(out + (s - a), it->second.data() + (s - it->first), static_cast<std::size_t>(se - s));
        held += static_cast<std::size_t>(se - s);
      }
    }
    out += e - a;
  });
  return held;
}

std::optional<uint32_t> EditImage::entry() const noexcept { return state_ ? state_->entry : std::nullopt; }
void EditImage::set_entry(std::optional<uint32_t> address) noexcept {
  // Clearing the entry of an image without a state needs no allocation.
  if (!state_ && !address) return;
  try {
    EditAccess::state(*this).entry = address;
  } catch (const std::bad_alloc&) {
  }
}

const std::string& EditImage::header() const noexcept {
  // The method returns a reference, so an image without a state needs an empty string that
  // outlives the call.
  static const std::string none;
  return state_ ? state_->header : none;
}
void EditImage::set_header(std::string text) { EditAccess::state(*this).header = std::move(text); }

AddResult EditImage::add(uint32_t address, const uint8_t* data, uint64_t n, Overlap rule) {
  AddResult result;
  if (n == 0) return result;
  if (n > address_space) n = address_space;
  EditState& st = EditAccess::state(*this);
  if (rule == Overlap::error) {
    // All or nothing: both pieces of a wrapping range are checked first.
    each_piece(address, n, [&](uint64_t a, uint64_t e) {
      auto it = st.segs.upper_bound(static_cast<uint32_t>(a));
      if (it != st.segs.begin() && end_of(*std::prev(it)) > a) --it;
      for (; it != st.segs.end() && it->first < e; ++it)
        note_range(result.overlaps, std::max<uint64_t>(it->first, a), std::min(end_of(*it), e));
    });
    if (!result.ok()) return result;
  }
  each_piece(address, n, [&](uint64_t a, uint64_t e) {
    // Only the first piece can start at `address`: a second one starts at 0, and a range from 0
    // cannot wrap. The second piece's bytes begin after the address_space - address bytes that
    // went to the first.
    const uint8_t* from = a == address ? data : data + (address_space - address);
    place(
        st, a, e, [&](uint64_t at, uint8_t* dst, std::size_t k) { std::memcpy(dst, from + (at - a), k); }, rule,
        result);
  });
  return result;
}

AddResult EditImage::merge(const EditImage& other, Overlap rule) {
  AddResult result;
  if (&other == this) {
    // place would change the very segments being walked if an image were merged into itself, so a
    // copy is the source.
    const EditImage copy(other);
    return merge(copy, rule);
  }
  if (other.empty()) return result;
  // The whole of `other` is checked before anything is placed, so a collision in its last segment
  // does not leave the earlier ones merged in.
  if (rule == Overlap::error) {
    for (const Segment& s : other.segments()) {
      if (!state_) break;
      const uint64_t a = s.address, e = a + s.length;
      auto it = state_->segs.upper_bound(s.address);
      if (it != state_->segs.begin() && end_of(*std::prev(it)) > a) --it;
      for (; it != state_->segs.end() && it->first < e; ++it)
        note_range(result.overlaps, std::max<uint64_t>(it->first, a), std::min(end_of(*it), e));
    }
    if (!result.ok()) return result;
  }
  EditState& st = EditAccess::state(*this);
  for (const auto& seg : other.state_->segs) {
    const uint32_t start = seg.first;
    const Bytes& b = seg.second;
    const uint8_t* from = b.data();
    place(
        st, start, uint64_t{start} + b.size(),
        [&](uint64_t at, uint8_t* dst, std::size_t k) { std::memcpy(dst, from + (at - start), k); }, rule, result);
  }
  // This image's own entry and header win; those of `other` only fill in what is absent.
  if (!st.entry) st.entry = other.state_->entry;
  if (st.header.empty()) st.header = other.state_->header;
  return result;
}

void EditImage::remove(AddressRange range) {
  if (empty()) return;
  each_piece(range.start, range.length, [&](uint64_t a, uint64_t e) { remove_piece(*state_, a, e); });
}

void EditImage::crop(const std::vector<AddressRange>& keep) {
  if (empty()) return;
  std::vector<std::pair<uint64_t, uint64_t>> kept;
  for (const AddressRange& r : keep) each_piece(r.start, r.length, [&](uint64_t a, uint64_t e) { kept.emplace_back(a, e); });
  std::sort(kept.begin(), kept.end());
  // Everything below `at` has been dealt with. Keeping [0x10, 0x20) and [0x18, 0x30) removes [0,
  // 0x10), moves `at` to 0x20 and then 0x30, and removes the rest above. An empty `keep` removes
  // all bytes.
  uint64_t at = 0;
  for (const auto& [a, e] : kept) {
    if (a > at) remove_piece(*state_, at, a);
    at = std::max(at, e);
  }
  if (at < address_space) remove_piece(*state_, at, address_space);
}

void EditImage::offset(uint32_t delta) {
  if (!state_) return;
  if (state_->entry) state_->entry = *state_->entry + delta;
  if (delta == 0 || state_->segs.empty()) return;
  Segs moved;
  Segs& segs = state_->segs;
  // The tails that wrap past 0xffffffff are made first, so that memory
  // running out leaves the image as it was.
  std::vector<std::pair<uint32_t, Bytes>> tails;
  for (auto& [start, b] : segs) {
    const uint64_t ns = static_cast<uint32_t>(start + delta);
    // Only one segment can cross the top, as segments do not overlap. One of 0x20 bytes moved to
    // 0xfffffff0 keeps a head of 0x10 bytes there, and the other 0x10 become the tail placed at 0.
    if (ns + b.size() > address_space) {
      const std::size_t head = static_cast<std::size_t>(address_space - ns);
      Bytes tail(b.size() - head);
      std::memcpy(tail.data(), b.data() + head, tail.size());
      tails.emplace_back(start, std::move(tail));
    }
  }
  std::size_t t = 0;
  while (!segs.empty()) {
    auto node = segs.extract(segs.begin());
    const uint32_t start = node.key();
    const uint64_t ns = static_cast<uint32_t>(start + delta);
    // The tails were gathered in map order and the segments are taken out in the same order, so
    // comparing with the next tail is enough.
    if (t < tails.size() && tails[t].first == start) {
      node.mapped().truncate(static_cast<std::size_t>(address_space - ns));
      moved.emplace(0u, std::move(tails[t].second));
      ++t;
    }
    node.key() = static_cast<uint32_t>(ns);
    moved.insert(std::move(node));
  }
  segs.swap(moved);
  // A segment that ended at 0xffffffff now meets the one that started at 0.
  auto it = segs.find(delta);
  if (it != segs.begin() && it != segs.end() && end_of(*std::prev(it)) == it->first) {
    auto before = std::prev(it);
    before->second.append(it->second.data(), it->second.size());
    segs.erase(it);
  }
}

void EditImage::overwrite(AddressRange range, const uint8_t* pattern, std::size_t n) {
  if (n == 0 || range.length == 0) return;
  EditState& st = EditAccess::state(*this);
  AddResult ignored;
  // The phase is the start of the whole range, not of a piece, so the pattern does not start over
  // at address 0 when the range wraps.
  const Pattern src{pattern, n, range.start};
  each_piece(range.start, range.length,
             [&](uint64_t a, uint64_t e) { place(st, a, e, src, Overlap::later_wins, ignored); });
}

void EditImage::fill(AddressRange range, const uint8_t* pattern, std::size_t n, uint64_t max_gap) {
  if (n == 0 || range.length == 0) return;
  EditState& st = EditAccess::state(*this);
  AddResult ignored;
  const Pattern src{pattern, n, range.start};
  each_piece(range.start, range.length, [&](uint64_t a, uint64_t e) {
    // No gap in the piece can be longer than the piece itself, so here every gap qualifies and one
    // place call fills them all.
    if (max_gap >= e - a) {
      place(st, a, e, src, Overlap::earlier_wins, ignored);
      return;
    }
    // The gaps first, then the filling: a fill changes the segments.
    std::vector<std::pair<uint64_t, uint64_t>> gaps;
    uint64_t at = a;
    auto it = st.segs.upper_bound(static_cast<uint32_t>(a));
    if (it != st.segs.begin() && end_of(*std::prev(it)) > a) --it;
    for (; it != st.segs.end() && it->first < e; ++it) {
      // With segments [0x10, 0x20) and [0x28, 0x30) in a range [0x10, 0x40), the gaps are [0x20,
      // 0x28) and [0x30, 0x40). A max_gap of 8 fills the first and leaves the second.
      if (it->first > at) gaps.emplace_back(at, it->first);
      at = std::max(at, end_of(*it));
    }
    if (at < e) gaps.emplace_back(at, e);
    for (const auto& [ga, ge] : gaps)
      if (ge - ga <= max_gap) place(st, ga, ge, src, Overlap::later_wins, ignored);
  });
}

}  // namespace morvel
