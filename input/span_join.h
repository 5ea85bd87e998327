// SPDX-License-Identifier: MIT
// Runs of an image walk joined where one starts at the address after the
// last: the writers are handed a few long runs of bytes rather than one per
// record, with the same bytes at the same addresses in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace morvel {

// Wraps `next(run)` (a walk that hands out runs of Run: address, data, null
// for a fill run, and length) whose bytes may be released by the following
// call. A run of bytes is copied into a buffer of the joiner, then the runs
// of bytes that follow at consecutive addresses are added to it while they
// fit; the joined run ends before a fill run, before a long run, before a
// run that starts elsewhere (a gap, or an overlap of the bytes before) and
// at the wrap after 0xffffffff. Fill runs and long runs (`direct` bytes or
// more: the walk's own memory, which a copy would only cost) pass
// unchanged. The run handed out is valid until the next call; one that
// passed unchanged keeps the walk's owner of its bytes (a joined one has
// none, where Run has one).
template <class Run>
class SpanJoiner {
 public:
  static constexpr uint64_t buffer_size = uint64_t{64} << 10;
  static constexpr uint64_t direct = uint64_t{4} << 10;

  // Whether the last run handed out passed unchanged (it is not in the
  // joiner's buffer).
  bool passed() const { return passed_; }

  // `follow(to, room, end, below)`, where given, copies to `to` the bytes of
  // the walk's next runs while each starts at `end`, is shorter than `below`
  // and they fit in `room`, as the calls of next_run that it saves would
  // have handed them out, and returns how many it copied (a walk's fast way
  // to the same result).
  template <class Next>
  bool next(Run& run, Next&& next_run) {
    return next(run, next_run, [](uint8_t*, uint64_t, uint64_t, uint64_t) { return uint64_t{0}; });
  }
  template <class Next, class Follow>
  bool next(Run& run, Next&& next_run, Follow&& follow) {
    Run first;
    if (pending_) {
      first = held_;
      pending_ = false;
    } else if (!next_run(first)) {
      return false;
    }
    passed_ = first.data == nullptr || first.length >= direct;
    if (passed_) {
      run = first;
      return true;
    }
    if (!buffer_) buffer_.reset(new uint8_t[buffer_size]);
    uint8_t* const buf = buffer_.get();
    std::memcpy(buf, first.data, static_cast<std::size_t>(first.length));
    uint64_t used = first.length;
    uint64_t end = uint64_t{first.address} + first.length;  // not wrapped
    Run n;
    for (;;) {
      if (end < uint64_t{1} << 32) {
        const uint64_t took = follow(buf + used, buffer_size - used, end, direct);
        used += took;
        end += took;
      }
      if (end >= uint64_t{1} << 32 || !next_run(n)) break;
      if (n.data == nullptr || n.length >= direct || uint64_t{n.address} != end || used + n.length > buffer_size ||
          uint64_t{n.address} + n.length > uint64_t{1} << 32) {
        held_ = n;  // handed out by the next call
        pending_ = true;
        break;
      }
      std::memcpy(buf + used, n.data, static_cast<std::size_t>(n.length));
      used += n.length;
      end += n.length;
    }
    run = first;
    run.data = buf;
    run.length = used;
    if constexpr (requires { run.owner; }) run.owner = nullptr;  // the bytes are the joiner's
    return true;
  }

 private:
  std::unique_ptr<uint8_t[]> buffer_;
  Run held_{};
  bool pending_ = false;
  bool passed_ = false;
};

}  // namespace morvel
