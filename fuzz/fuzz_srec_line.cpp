// SPDX-License-Identifier: MIT
// Fuzz target: the S-record line decoder.
//
// The input is taken as the text of one file. Every line goes through
// decode_line and through a small independent model of the record format;
// data records must agree byte for byte, symbol records entry for entry, and
// a well-formed entry record must yield its address. The whole text is also
// read through read_file (from a regular file, from one whose text straddles
// the reader's block boundary, and from a pipe written in small pieces),
// and in small pieces by worker threads (decode_text), which must produce
// the same events as decoding the lines one by one. A
// byte 0x01 in the input stands for 1500 copies of the character before it,
// so that lines far longer than the input appear.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "input/srec_decoder.h"
#include "srec_model.h"

namespace {

using morvel::DecodeSink;
using srecmodel::hexdigits;
using srecmodel::model_datarec;
using srecmodel::model_entrec;

// What a decoder reported, in order.
struct Event {
  char kind;  // 'd' data, 'e' error, 'n' entry, 's' symbol
  uint32_t value;
  std::string bytes;

  bool operator==(const Event&) const = default;
};

class Recorder : public DecodeSink {
 public:
  void data(uint32_t address, const uint8_t* bytes, int length) override {
    if (length < 0 || length > 252) fail("data length out of range");
    if (length == 0) return;  // a record without bytes adds nothing
    // Touch every byte so that the sanitizer sees a bad pointer.
    events.push_back({'d', address, std::string(reinterpret_cast<const char*>(bytes),
                                                static_cast<std::size_t>(length))});
  }
  void error(long code) override {
    if (code < -4 || code > -1) fail("data error code out of range");
    events.push_back({'e', static_cast<uint32_t>(code), {}});
  }
  void entry(uint32_t address) override { events.push_back({'n', address, {}}); }
  void symbol(uint32_t value, std::string_view name) override {
    events.push_back({'s', value, std::string(name)});
  }
  static void fail(const char* what) {
    std::fprintf(stderr, "decoder invariant broken: %s\n", what);
    std::abort();
  }

  std::vector<Event> events;
};

// The symbol entries of a record as the events a decoder reports.
int model_symrec(std::string_view line, std::vector<Event>& out) {
  std::vector<std::pair<uint32_t, std::string>> entries;
  const int rc = srecmodel::model_symrec(line, entries);
  for (auto& [value, name] : entries) out.push_back({'s', value, std::move(name)});
  return rc;
}

void check_line(std::string_view line) {
  // The low-level entry points on their own, with exactly sized buffers.
  if (line.size() >= 2 && line[0] == 'S') {
    char t = line[1];
    if (t == '1' || t == '2' || t == '3') {
      auto databuf = std::make_unique<uint8_t[]>(256);
      uint32_t address = 0;
      int length = -7;
      int rc = morvel::datarec(line, address, databuf.get(), length);
      uint32_t maddress = 0;
      std::string mdata;
      int mrc = model_datarec(line, maddress, mdata);
      if (rc != mrc) Recorder::fail("datarec result differs from the record format");
      if (rc == 0) {
        if (address != maddress) Recorder::fail("datarec address differs");
        if (length != static_cast<int>(mdata.size()) ||
            std::string_view(reinterpret_cast<const char*>(databuf.get()),
                             static_cast<std::size_t>(length)) != mdata)
          Recorder::fail("datarec bytes differ");
      }
    } else if (t == '7' || t == '8' || t == '9') {
      uint32_t address = 0;
      int rc = morvel::entrec(line, address);
      uint32_t maddress = 0;
      int m = model_entrec(line, maddress);
      if (m == 1 && (rc != 0 || address != maddress)) Recorder::fail("entrec rejects a good record");
      if (m == 0 && rc == 0) Recorder::fail("entrec accepts a malformed record");
    } else if (t == '4') {
      Recorder r;
      int rc = morvel::symrec(line, r);
      std::vector<Event> m;
      int mrc = model_symrec(line, m);
      if (rc != mrc) Recorder::fail("symrec result differs");
      if (r.events != m) Recorder::fail("symrec entries differ");
    }
  }
  // gethex at every position and width must stay inside the text.
  for (std::size_t pos = 0; pos <= line.size() && pos < 12; ++pos) {
    for (int n = 0; n <= 8; ++n) {
      uint32_t v = 0xDEADBEEF, mv = 0xDEADBEEF;
      int rc = morvel::gethex(v, line, pos, n);
      bool ok = hexdigits(line, pos, n, mv);
      if (rc != (ok ? 1 : 0)) Recorder::fail("gethex result differs");
      if (ok && v != mv) Recorder::fail("gethex value differs");
      if (!ok && v != 0xDEADBEEF) Recorder::fail("gethex wrote its destination on failure");
    }
  }
}

// Decodes the data line by line the way a file is read: split at line feeds,
// one trailing carriage return removed.
std::vector<Event> decode_lines(std::string_view text) {
  Recorder r;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    check_line(line);
    morvel::decode_line(line, r);
    start = end + 1;
  }
  return r.events;
}

void write_all(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) Recorder::fail("write to the test file failed");
    done += static_cast<std::size_t>(n);
  }
}

// Reads `text` from a regular file. With `lead` > 0 the text is preceded by
// a hole of `lead` - 1 NUL bytes and a line feed (one line that is no
// record), so that the text straddles the reader's block boundaries.
std::vector<Event> read_regular(std::string_view text, off_t lead) {
  Recorder r;
  int fd = memfd_create("fuzz_srec_line", 0);
  if (fd < 0) Recorder::fail("memfd_create failed");
  if (lead > 0) {
    if (::ftruncate(fd, lead - 1) != 0) Recorder::fail("ftruncate failed");
    ::lseek(fd, lead - 1, SEEK_SET);
    write_all(fd, "\n");
  }
  write_all(fd, text);
  ::lseek(fd, 0, SEEK_SET);
  if (!morvel::read_file(fd, r)) Recorder::fail("read_file reports a read error on a memfd");
  ::close(fd);
  return r.events;
}

// Reads `text` from a pipe, written in pieces of 1 to 61 bytes (larger ones
// after the first 8 KiB).
std::vector<Event> read_pipe(std::string_view text, unsigned piece_seed) {
  Recorder r;
  int p[2];
  if (::pipe(p) != 0) Recorder::fail("pipe failed");
  std::thread writer([&] {
    unsigned step = piece_seed;
    for (std::size_t done = 0; done < text.size();) {
      step = step * 1103515245u + 12345u;
      // Small pieces at the start, larger ones through long texts.
      std::size_t most = done < 8192 ? 61 : 65536;
      std::size_t n = std::min<std::size_t>(1 + (step >> 16) % most, text.size() - done);
      write_all(p[1], text.substr(done, n));
      done += n;
    }
    ::close(p[1]);
  });
  bool ok = morvel::read_file(p[0], r);
  writer.join();
  ::close(p[0]);
  if (!ok) Recorder::fail("read_file reports a read error on a pipe");
  return r.events;
}

std::string expand(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\x01') out.append(1500, out.empty() ? '0' : out.back());
    else out.push_back(c);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  std::string text = raw.find('\x01') == std::string_view::npos ? std::string(raw) : expand(raw);
  std::vector<Event> by_line = decode_lines(text);
  if (read_regular(text, 0) != by_line) Recorder::fail("read_file and decode_line disagree");
  // For one input in eight (the reader skips a block first) the boundary
  // between two read blocks falls inside the text.
  if (size > 0 && data[0] % 8 == 0) {
    off_t block = static_cast<off_t>(morvel::read_block_size);
    off_t cut = static_cast<off_t>(data[size / 2] * 7919u % (text.size() + 1));
    if (read_regular(text, block - cut) != by_line)
      Recorder::fail("read_file across a block boundary differs");
  }
  // One input in four is decoded in small pieces by worker threads.
  if (size > 1 && data[0] % 4 == 2) {
    Recorder r;
    morvel::decode_text(text, r, morvel::DecodeSettings{3, 1u + data[1] % 97u});
    if (r.events != by_line) Recorder::fail("decoding in pieces differs");
  }
  // One input in four also comes through a pipe, in pieces smaller than a
  // block.
  if (size > 0 && data[0] % 4 == 1 && read_pipe(text, data[size - 1]) != by_line)
    Recorder::fail("read_file from a pipe differs");
  return 0;
}
