// SPDX-License-Identifier: MIT
// Buffered output stream: every writer appends here, and the bytes reach the
// file descriptor, or a drain function, in large blocks. A stream with
// neither keeps all it was given in memory (tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace morvel {

class Output {
 public:
  static constexpr std::size_t block = std::size_t{1} << 20;
  // The first buffer of a stream that drains; it grows to `block`.
  static constexpr std::size_t first_block = std::size_t{64} << 10;

  // Takes `n` bytes at `p`; false when they could not be taken (a failed write).
  using Drain = bool (*)(void* user, const char* p, std::size_t n);

  // fd < 0: an in-memory stream; str() returns everything written.
  explicit Output(int fd = -1);
  // A stream whose blocks go to `drain` (not null).
  Output(Drain drain, void* user);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void put(char c) {
    *room(1) = c;
    ++size_;
  }
  void write(const char* p, std::size_t n) {
    if (n == 0) return;
    if (n > block) {
      write_large(p, n);
      return;
    }
    std::memcpy(room(n), p, n);
    size_ += n;
  }
  void write(std::string_view s) { write(s.data(), s.size()); }
  // As write(), for bytes the caller keeps until the call returns: a stream
  // that drains hands a long stretch on as it is, after what it holds,
  // rather than copying it into its buffer.
  void pass(const char* p, std::size_t n);
  // n zero bytes. Many of them, to a descriptor of a regular file, become a
  // hole of the file where the system makes one (platform::skip_past_end):
  // the same bytes read back, without the time and the disk.
  void zeros(uint64_t n);
  // Zeros at least this many become a hole: a few pages.
  static constexpr uint64_t hole_min = uint64_t{16} << 10;

  // Space for up to n bytes (n at most `block`) at the end of the stream:
  // write into it, then commit() how many were written.
  char* room(std::size_t n) {
    if (cap_ - size_ < n) make_room(n);
    return data_.get() + size_;
  }
  void commit(std::size_t n) { size_ += n; }

  // From here on, a full block of a stream that writes a descriptor goes
  // out on a thread of the stream's own while the next one fills (long
  // stretches that pass() hands on are copied into the blocks); flush(),
  // and whatever moves the descriptor's offset, waits for it. A write that
  // fails there shows in failed() from the next block on, and in flush().
  // Where no thread can be started, the stream writes as before.
  void write_behind();
  // Writes the buffer to the descriptor. Returns false once any write failed.
  bool flush();
  bool failed() const { return failed_; }
  // Where the stream stands in the regular file it writes, for cut_back()
  // (its buffer is written first); nullopt for any other stream, and after
  // a failed write.
  std::optional<uint64_t> offset_in_file();
  // Takes back what went out after `offset` (of offset_in_file()) and what
  // the buffer holds: the file is cut back to it. False on an error.
  bool cut_back(uint64_t offset);

  // Everything written to an in-memory stream.
  std::string str() const { return std::string(data_.get(), size_); }
  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  // Empties an in-memory stream, keeping its buffer.
  void clear() { size_ = 0; }
  int fd() const { return fd_; }

 private:
  void make_room(std::size_t n);
  void write_zeros(uint64_t n);
  void write_large(const char* p, std::size_t n);
  // True for a stream that hands its blocks on (to a descriptor or a drain).
  bool drains() const { return fd_ >= 0 || drain_ != nullptr; }
  void flush_to_drain();
  struct Behind;
  void hand_on();
  void settle();

  int fd_;
  Drain drain_ = nullptr;
  void* drain_user_ = nullptr;
  bool failed_ = false;
  bool hole_at_end_ = false;  // the last bytes went out as a hole: the file's length is still to be set
  // Of malloc, so that it grows by realloc (make_room).
  struct FreeBuffer {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, FreeBuffer> data_;
  std::size_t size_ = 0;
  std::size_t cap_ = 0;
  std::unique_ptr<Behind> behind_;  // the thread of write_behind()
};

// The one way every message of morvel and morvel-syms is written ("err -4",
// "can't read NAME", "bad arg count", ...): its parts one after another, then
// the stream flushed, so that the message is out before whatever the program
// does next. With `flush_now` false the caller flushes: the pass's record
// messages go out once each file is read.
void message(Output& out, std::initializer_list<std::string_view> parts, bool flush_now = true);

}  // namespace morvel
