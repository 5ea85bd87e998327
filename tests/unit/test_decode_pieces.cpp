// SPDX-License-Identifier: MIT
// Decoding in pieces on worker threads gives what one thread gives: every
// record, error, entry point and symbol, with its line number, for pieces
// of every size down to a byte, so that each kind of line falls on the cuts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#if defined(_WIN32)
#include <io.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "helpers/run_tool.h"
#include "helpers/srec_make.h"
#include "input/image.h"
#include "input/srec_decoder.h"
#include "morvel/convert.h"
#include "platform/system.h"

namespace morvel {
namespace {

// What a sink got: the records in order, and every other event in order
// with its line number. With `keeps` the records come as record logs.
struct Outcome : DecodeSink {
  explicit Outcome(bool keeps = false) : keeps_(keeps) {}
  std::string records, events;

  void data(uint32_t address, const uint8_t* bytes, int length) override {
    records += std::to_string(address) + ':' + std::string(reinterpret_cast<const char*>(bytes), length) + ';';
  }
  void error(long code) override { event('E', code); }
  void entry(uint32_t address) override { event('P', address); }
  void entry_error(long code) override { event('N', code); }
  void symbol_error(long code) override { event('X', code); }
  void symbol(uint32_t value, std::string_view name) override {
    event('Y', value);
    events += name;
    events += ';';
  }
  bool keeps_logs() const override { return keeps_; }
  void keep_log(RecordLog&& log) override {
    EXPECT_LE(log.size, log.capacity);
    for (std::size_t off = 0; off < log.size;) {
      uint32_t address;
      uint16_t length;
      const uint8_t* at = log.begin() + off;
      std::memcpy(&address, at, 4);
      std::memcpy(&length, at + 4, 2);
      data(address, at + record_log_header, length);
      off += record_log_header + length;
    }
  }

 private:
  void event(char kind, int64_t value) {
    events += kind;
    events += std::to_string(value);
    events += '@';
    events += std::to_string(line);
    events += ';';
  }
  bool keeps_;
};

// Text with every kind of line: data records of each type, good and failed
// (checksum, digit, length), entry records good and failed, symbol records
// good and failed, CR LF ends, empty and foreign lines, and a symbol record
// longer than the small pieces.
std::string mixed_text(int rounds, bool mark, bool last_line_end) {
  std::string t = mark ? "\xEF\xBB\xBF" : "";
  for (int k = 0; k < rounds; ++k) {
    const auto a = static_cast<uint32_t>(k * 40);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(k % 37 + 1));
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(k + i);
    t += testing::srec(1 + k % 3, a, bytes) + "\n";
    switch (k % 9) {
      case 0: t += testing::srec(7 + k % 3, a) + "\n"; break;
      case 1: t += testing::s4({{a, "sym" + std::to_string(k)}, {a + 4, "x"}}) + "\r\n"; break;
      case 2: {
        std::string bad = testing::srec(3, a, bytes);
        bad[bad.size() - 1] ^= 1;  // checksum
        t += bad + "\n";
        break;
      }
      case 3: t += "S3zz0000\n\n"; break;
      case 4: t += "S9030000FB\r\n" "S8040000\n"; break;  // an entry, one failed
      case 5: t += "S4" + std::string(300 + k, 'A') + "\n"; break;  // a symbol record failed
      case 6: t += testing::s4({{a, std::string(700, 'n')}}) + "\n"; break;
      case 7: t += "junk line\r\nS\n"; break;
      default: t += testing::srec(3, a + 1, bytes) + "\r\n"; break;
    }
  }
  if (!last_line_end) t += testing::srec(3, 0x1000, {1, 2, 3});
  return t;
}

Outcome serial(const std::string& text) {
  Outcome o;
  decode_text_serial(text, o);
  return o;
}

void expect_same(const Outcome& want, const Outcome& got, const std::string& what) {
  EXPECT_EQ(got.records, want.records) << what;
  EXPECT_EQ(got.events, want.events) << what;
  EXPECT_EQ(got.line, want.line) << what;
}

TEST(DecodePieces, TextInPiecesOfEverySizeDecodesAsOneThread) {
  for (const bool mark : {false, true}) {
    for (const bool end : {false, true}) {
      const std::string text = mixed_text(60, mark, end);
      const Outcome want = serial(text);
      ASSERT_NE(want.events.find("Y"), std::string::npos);
      for (std::size_t piece = 1; piece < 1200; piece += piece < 64 ? 1 : 37) {
        for (const bool keeps : {false, true}) {
          Outcome got(keeps);
          decode_text(text, got, DecodeSettings{4, piece});
          expect_same(want, got, "piece " + std::to_string(piece) + (keeps ? " kept" : "") + (mark ? " mark" : ""));
        }
      }
    }
  }
}

// A byte order mark is skipped at the start of the text only: lines that
// start with EF BB BF before a record are no records, wherever the pieces
// start (a piece's reader that skipped a mark at its own start would take
// the lines the cuts fall before), from memory, a file read at offsets and
// a pipe.
TEST(DecodePieces, AByteOrderMarkCountsOnlyAtTheStartOfTheText) {
  std::string text = "\xEF\xBB\xBF" + testing::srec(3, 0, {1, 2, 3, 4}) + "\n";
  for (uint32_t k = 1; k < 120; ++k) {
    const std::vector<uint8_t> bytes(k % 7 + 1, static_cast<uint8_t>(k));
    text += (k % 2 == 0 ? "\xEF\xBB\xBF" : "") + testing::srec(1 + k % 3, 16 * k, bytes) + "\n";
  }
  const Outcome want = serial(text);
  // The first line's record and those without a mark.
  ASSERT_EQ(want.records.find("0:\x01\x02\x03\x04;"), 0u);
  ASSERT_NE(want.records.find(";16:"), std::string::npos);
  ASSERT_EQ(want.records.find(";32:"), std::string::npos);
  testing::TempFile file(text);
  for (std::size_t piece = 1; piece < text.size(); piece += piece < 64 ? 1 : 29) {
    const std::string what = "piece " + std::to_string(piece);
    Outcome from_text(true);
    decode_text(text, from_text, DecodeSettings{4, piece});
    expect_same(want, from_text, what);
    Outcome from_file(true);
    const int fd = platform::open_read(file.path());
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(read_file(fd, from_file, {}, DecodeSettings{4, piece}));
    platform::close(fd);
    expect_same(want, from_file, what + " file");
  }
}

int make_pipe(int fds[2]) {
#if defined(_WIN32)
  return ::_pipe(fds, 1 << 16, _O_BINARY);
#else
  return ::pipe(fds);
#endif
}

// Writes the text to a pipe from another thread, in parts of `part` bytes.
class Writer {
 public:
  Writer(const std::string& text, std::size_t part) {
    int fds[2];
    EXPECT_EQ(make_pipe(fds), 0);
    read_end = fds[0];
    thread_ = std::thread([text, part, fd = fds[1]] {
      for (std::size_t at = 0; at < text.size(); at += part)
        EXPECT_TRUE(platform::write_all(fd, text.data() + at, std::min(part, text.size() - at)));
      ::close(fd);
    });
  }
  ~Writer() {
    thread_.join();
    ::close(read_end);
  }
  int read_end = -1;

 private:
  std::thread thread_;
};

TEST(DecodePieces, FilesAndPipesInPiecesDecodeAsOneThread) {
  const std::string text = mixed_text(400, true, false);
  const Outcome want = serial(text);
  testing::TempFile file(text);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{100}, std::size_t{701}, std::size_t{4096},
                                  std::size_t{1} << 20}) {
    for (const unsigned threads : {2u, 8u}) {
      const std::string what = "piece " + std::to_string(piece) + " threads " + std::to_string(threads);
      Outcome from_file(true);
      const int fd = platform::open_read(file.path());
      ASSERT_GE(fd, 0);
      EXPECT_TRUE(read_file(fd, from_file, {}, DecodeSettings{threads, piece}));
      platform::close(fd);
      expect_same(want, from_file, what);

      Outcome from_pipe;
      Writer w(text, 333);
      EXPECT_TRUE(read_file(w.read_end, from_pipe, {}, DecodeSettings{threads, piece}));
      expect_same(want, from_pipe, what + " pipe");
    }
  }
}

#if !defined(_WIN32)
// A file cut short while the workers read it at offsets: the text ends
// where a range first found the end of the file, so that what is decoded is
// what one thread decodes of the text up to some point at or after the cut
// (a line start, or within the last line where a worker had read part of it
// before the cut), whenever the cut came, and never anything read past it. The cut
// comes from another thread after a while, or from the sink as the first
// records are handed to it (the workers then hold the ranges after them).
TEST(DecodePieces, FileCutShortWhileWorkersReadItGivesTheDecodingOfAPrefix) {
  const std::string text = mixed_text(3000, false, true);
  std::vector<std::size_t> line_start = {0};
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') line_start.push_back(i + 1);
  struct Cutting : Outcome {
    explicit Cutting(bool keeps, std::function<void()> cut) : Outcome(keeps), cut_(std::move(cut)) {}
    void data(uint32_t address, const uint8_t* bytes, int length) override {
      if (cut_) std::exchange(cut_, nullptr)();
      Outcome::data(address, bytes, length);
    }
    std::function<void()> cut_;
  };
  for (int round = 0; round < 48; ++round) {
    testing::TempFile file(text);
    // A line start about (round / 2) / 24 of the way in.
    const std::size_t cut = *std::lower_bound(line_start.begin(), line_start.end(),
                                              text.size() * static_cast<std::size_t>(round / 2) / 24);
    auto truncate = [&] { EXPECT_EQ(::truncate(file.path().c_str(), static_cast<off_t>(cut)), 0); };
    const bool by_sink = round % 2 == 1;
    const int fd = platform::open_read(file.path());
    ASSERT_GE(fd, 0);
    Cutting got(round % 4 < 2, by_sink ? std::function<void()>(truncate) : nullptr);
    std::thread cutter([&] {
      if (by_sink) return;
      std::this_thread::sleep_for(std::chrono::microseconds(round * 20));
      truncate();
    });
    EXPECT_TRUE(read_file(fd, got, {}, DecodeSettings{4, 2048}));
    cutter.join();
    platform::close(fd);
    ASSERT_LT(got.line, line_start.size());
    const auto lines = static_cast<std::size_t>(got.line);
    std::size_t end = line_start[lines];
    if (lines > 0 && serial(text.substr(0, end)).events != got.events) {
      for (end = line_start[lines - 1] + 1; end + 1 < line_start[lines]; ++end)
        if (serial(text.substr(0, end)).events == got.events) break;
    }
    EXPECT_GE(end, cut) << "round " << round;
    expect_same(serial(text.substr(0, end)), got, "round " + std::to_string(round));
  }
}
#endif

#if !defined(_WIN32)
// A read that fails part way in a worker's range (a bad block: the reads at
// offsets fail from there on) ends the reading with the error, as in one
// thread: read_file says false and EIO, the pass "can't read NAME" and a
// failure, the tool its status 1, whatever the threads and pieces.
TEST(DecodePieces, AWorkersReadErrorIsTheReadingsError) {
  struct FailingReads {
    explicit FailingReads(std::uintptr_t at) { platform::failing_read_offset = at; }
    ~FailingReads() { platform::failing_read_offset = UINTPTR_MAX; }
  };
  const std::string text = mixed_text(3000, false, true);
  testing::TempFile file(text);
  for (const std::size_t piece : {std::size_t{701}, std::size_t{4096}, std::size_t{65536}}) {
    for (const unsigned threads : {2u, 8u}) {
      const std::string what = "piece " + std::to_string(piece) + " threads " + std::to_string(threads);
      const FailingReads fault(text.size() / 2 + 3);
      Outcome got(true);
      const int fd = platform::open_read(file.path());
      ASSERT_GE(fd, 0);
      errno = 0;
      EXPECT_FALSE(read_file(fd, got, {}, DecodeSettings{threads, piece})) << what;
      EXPECT_EQ(errno, EIO) << what;
      platform::close(fd);
    }
  }
  // Through the tool and convert(): a file of pieces of 1 MiB, long enough
  // for a conversion to decode it on threads (from 8 MiB on).
  std::string big;
  for (uint32_t a = 0; big.size() < (9u << 20); a += 32) big += testing::srec(3, a, std::vector<uint8_t>(32, 7)) + "\n";
  testing::TempFile big_file(big);
  const FailingReads fault(big.size() / 2);
  const testing::ToolResult tool = testing::run_tool({"-n", big_file.path()});
  EXPECT_EQ(tool.status, 1);
  EXPECT_NE(tool.err.find("can't read " + big_file.path() + "\n"), std::string::npos) << tool.err;
  std::string out, messages;
  ConvertOutputs outputs;
  outputs.out = OutputSink::memory(out);
  outputs.messages = OutputSink::memory(messages);
  ConvertOptions dump;
  dump.dump = true;
  dump.threads = 4;
  const ConvertInput inputs[] = {ConvertInput::file(big_file.path())};
  const ConvertResult r = convert(dump, inputs, outputs);
  EXPECT_EQ(r.status, ConvertStatus::read_failed);
  EXPECT_TRUE(r.read_failed);
  EXPECT_EQ(r.input_error, std::errc::io_error);
  EXPECT_NE(messages.find("can't read " + big_file.path() + "\n"), std::string::npos) << messages;
}
#endif

// A line longer than the limit is dropped without being held, whatever the
// pieces: the reader of the calling thread takes it, and the pieces go on
// after it.
TEST(DecodePieces, LineLongerThanTheLimitIsDroppedBetweenPieces) {
  std::string text = mixed_text(20, false, true);
  text += "S3";
  text.append(max_line + 10, '0');
  text += "\r\n";
  text += mixed_text(20, false, true);
  const Outcome want = serial(text);
  std::string dropped = "E";
  dropped += std::to_string(record_bad_length);
  ASSERT_NE(want.events.find(dropped), std::string::npos);
  testing::TempFile file(text);
  const int fd = platform::open_read(file.path());
  ASSERT_GE(fd, 0);
  Outcome got(true);
  EXPECT_TRUE(read_file(fd, got, {}, DecodeSettings{4, 4096}));
  platform::close(fd);
  expect_same(want, got, "file");
}

// The image built from kept logs is the image built record by record.
// The image a sink builds from the logs the workers keep, joined or not,
// walks as the image of one thread: the same bytes at the same addresses in
// the same order (spans that follow on taken as one, since joined records
// come as one span), gaps and overlaps included.
TEST(DecodePieces, ImageFromKeptLogsMatchesTheImageOfOneThread) {
  auto record = [](uint32_t a, std::size_t n, uint32_t k) {
    std::vector<uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(k * 31 + i);
    return testing::srec(3, a, bytes) + "\n";
  };
  struct Case {
    const char* name;
    std::string text;
  };
  std::vector<Case> cases;
  {
    std::string t;  // out of order and overlapping throughout
    for (uint32_t k = 0; k < 3000; ++k) t += record((k * 7919u) % 5000u * 16u, 20, k);
    cases.push_back({"shuffled", t});
  }
  {
    std::string t;  // in order and following on, with gaps: records joined
    uint32_t a = 0xfffe0000;
    for (uint32_t k = 0; k < 3000; ++k) {
      t += record(a, 16 + k % 17, k);
      a += 16 + k % 17 + (k % 500 == 499 ? 64 : 0);
    }
    t += record(0xfffffff8, 8, 1);  // up to the last address
    cases.push_back({"in order", t});
  }
  {
    std::string t;  // joined runs, and records out of order over them and between them
    uint32_t a = 0;
    for (uint32_t k = 0; k < 3000; ++k) {
      t += record(a, 32, k);
      a += 32;
      if (k % 400 == 399) {
        t += record(a - 600, 40, k + 1);  // over records of the run before
        t += record(a - 64, 32, k + 2);   // exactly over one of them
        t += record(a - 20, 1, k + 3);
      }
    }
    cases.push_back({"in order, then over", t});
  }
  struct ImageSink : DecodeSink {
    explicit ImageSink(bool joins) : joins_(joins) {}
    MemoryImage image;
    void data(uint32_t address, const uint8_t* bytes, int length) override { image.addDataRec(address, bytes, length); }
    void error(long) override {}
    void entry(uint32_t) override {}
    void symbol(uint32_t, std::string_view) override {}
    bool keeps_logs() const override { return true; }
    void keep_log(RecordLog&& log) override { image.add_log(std::move(log)); }
    bool joins_records() const override { return joins_; }
    bool joins_;
  };
  auto walk = [](const std::string& text, const DecodeSettings& settings, bool joins, bool fill) {
    ImageSink sink(joins);
    decode_text(text, sink, settings);
    std::string out;
    uint64_t end = UINT64_MAX;
    sink.image.start(fill);
    MemoryImage::Span span;
    while (sink.image.next(span)) {
      if (span.address != end || span.data == nullptr) out += '|' + std::to_string(span.address) + ':';
      if (span.data != nullptr) out.append(reinterpret_cast<const char*>(span.data), span.length);
      else out += "fill " + std::to_string(span.length);
      end = span.data != nullptr ? uint64_t{span.address} + span.length : UINT64_MAX;
    }
    return out;
  };
  for (const Case& c : cases) {
    for (const bool fill : {false, true}) {
      const std::string want = walk(c.text, DecodeSettings{1}, false, fill);
      for (const bool joins : {false, true}) {
        for (const std::size_t piece : {std::size_t{50}, std::size_t{1000}, std::size_t{30000}})
          EXPECT_EQ(walk(c.text, DecodeSettings{6, piece}, joins, fill), want)
              << c.name << ", piece " << piece << (joins ? ", joined" : "") << (fill ? ", filled" : "");
      }
    }
  }
}

}  // namespace
}  // namespace morvel
