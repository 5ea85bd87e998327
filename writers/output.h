// Buffered output stream: every writer appends here, and the bytes reach the
// file descriptor in large blocks. A stream without a descriptor keeps all it
// was given in memory (tests, library users).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvel {

class Output {
 public:
  static constexpr std::size_t block = std::size_t{1} << 20;

  // fd < 0: an in-memory stream; str() returns everything written.
  explicit Output(int fd = -1);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void put(char c) {
    if (buf_.size() >= block) drain();
    buf_.push_back(c);
  }
  void write(std::string_view s) {
    if (buf_.size() + s.size() > block) drain();
    buf_.append(s);
  }
  void write(const char* p, std::size_t n) { write(std::string_view(p, n)); }
  // n zero bytes.
  void zeros(std::size_t n);

  // Writes the buffer to the descriptor. Returns false once any write failed.
  bool flush();
  bool failed() const { return failed_; }
  // Everything written to an in-memory stream.
  const std::string& str() const { return buf_; }
  int fd() const { return fd_; }

 private:
  void drain() {
    if (fd_ >= 0) flush();
  }
  int fd_;
  bool failed_ = false;
  std::string buf_;
};

}  // namespace morvel
