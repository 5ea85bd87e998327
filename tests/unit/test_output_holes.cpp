// SPDX-License-Identifier: MIT
// Long runs of zeros to a regular file become holes of the file where the
// system makes them: the bytes read back are those written without holes,
// whether the file is fresh, opened for appending or written over (and
// whether the stream writes behind, on a thread of its own), and the
// binary image of gaps at any alignment, in either byte order, is the image
// of the same gaps given as zero bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "helpers/run_tool.h"
#include "platform/system.h"
#include "text/output.h"
#include "writers/binary.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace morvel {
namespace {

using testing::TempFile;

// Opens `path` for writing as the tool's -o does, or for appending, or
// over its bytes without truncation.
enum class Open { fresh, append, over };
int open_as(const std::string& path, Open how) {
  if (how == Open::fresh) return platform::open_write(path);
#ifdef _WIN32
  const int flags = _O_WRONLY | _O_BINARY | (how == Open::append ? _O_APPEND : 0);
  return ::_open(path.c_str(), flags);
#else
  return ::open(path.c_str(), O_WRONLY | (how == Open::append ? O_APPEND : 0));
#endif
}

// Bytes of disk the file takes, where the system says.
long long disk_bytes(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return -1;
#else
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_blocks) * 512 : -1;
#endif
}

// Whether the file system keeps holes: a file made 8 MiB long by ftruncate
// then takes almost no disk. (Windows: the layer makes none.)
bool makes_holes(const std::string& probe_path) {
#ifdef _WIN32
  (void)probe_path;
  return false;
#else
  const int fd = platform::open_write(probe_path);
  if (fd < 0) return false;
  const bool extended = ::ftruncate(fd, off_t{8} << 20) == 0;
  platform::close(fd);
  const long long used = disk_bytes(probe_path);
  return extended && used >= 0 && used < (1 << 20);
#endif
}

TEST(OutputHoles, ZerosReadBackWhetherTheFileIsFreshAppendedOrWrittenOver) {
  struct Piece {
    std::string text;  // written
    uint64_t zeros;    // then this many zero bytes
  };
  const std::vector<std::vector<Piece>> runs = {
      {{"abc", uint64_t{3} << 20}, {"x", 100}, {"yz", Output::hole_min}, {"end", 0}},
      {{"", uint64_t{1} << 20}, {"after", 0}},
      {{"a hole at the end", uint64_t{2} << 20}},
      {{"short runs", Output::hole_min - 1}, {"!", 5}, {"", Output::hole_min - 1}},
      {{"many in a row", Output::hole_min}, {"", uint64_t{1} << 20}, {"", 17}, {"", uint64_t{1} << 20}, {".", 0}},
  };
  const std::string held = std::string(5000, 'h') + std::string(Output::block + 3, 'H');
  TempFile probe("", "probe.bin");
  const bool holes = makes_holes(probe.path());
  for (const auto& run : runs) {
    std::string want;
    for (const Piece& p : run) want += p.text + std::string(p.zeros, '\0');
    for (const Open how : {Open::fresh, Open::append, Open::over}) {
      for (const bool behind : {false, true}) {
        TempFile file(held, "out.bin");
        const int fd = open_as(file.path(), how);
        ASSERT_GE(fd, 0);
        {
          Output out(fd);
          if (behind) out.write_behind();
          for (const Piece& p : run) {
            out.write(p.text);
            out.zeros(p.zeros);
          }
          ASSERT_TRUE(out.flush());
        }
        platform::close(fd);
        const std::string got = file.read();
        std::string expected = want;
        if (how == Open::append) expected = held + want;
        if (how == Open::over && held.size() > want.size()) expected += held.substr(want.size());
        const std::string what = run[0].text + ", open " + std::to_string(static_cast<int>(how)) +
                                 (behind ? ", written behind" : "");
        ASSERT_EQ(got.size(), expected.size()) << what;
        ASSERT_TRUE(got == expected) << what;
        // Where the file system keeps holes, the zeros take no disk.
        if (holes && how == Open::fresh && want.size() > (uint64_t{1} << 20)) {
          EXPECT_LT(disk_bytes(file.path()), 64 << 10) << run[0].text;
        }
      }
    }
  }
}

// The binary image of a gap, at every alignment after bytes that are zero
// or not, in either byte order, to a file (with holes) and to memory, is
// that of the same gap given as zero bytes; a long gap is a hole, also
// where its pieces do not start on a word.
TEST(OutputHoles, BinaryGapsGiveTheImageOfZeroBytes) {
  TempFile probe("", "probe.bin");
  const bool holes = makes_holes(probe.path());
  const std::vector<uint8_t> some = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
  const std::vector<uint8_t> zeros(7, 0);
  for (const bool little : {false, true}) {
    for (std::size_t before = 0; before <= 7; ++before) {
      for (const auto* lead : {&some, &zeros}) {
        for (const uint64_t gap : {uint64_t{1}, uint64_t{3}, uint64_t{4}, uint64_t{5}, Output::hole_min + 2,
                                   (uint64_t{1} << 20) + 1, (uint64_t{8} << 20) + 3}) {
          // The image of the zeros given as bytes, in memory.
          Output plain;
          {
            BinaryWriter w(plain, ByteOrder{little});
            w.start_file();
            if (before > 0) w.bytes(0x1000, lead->data(), before);
            const std::vector<uint8_t> z(gap, 0);
            w.bytes(0x1000 + static_cast<uint32_t>(before), z.data(), gap);
            w.bytes(0x1000 + static_cast<uint32_t>(before + gap), some.data(), 3);
            w.end_file(0x1000 + static_cast<uint32_t>(before + gap + 2));
          }
          TempFile file("", "gap.bin");
          const int fd = platform::open_write(file.path());
          ASSERT_GE(fd, 0);
          {
            Output out(fd);
            BinaryWriter w(out, ByteOrder{little});
            w.start_file();
            if (before > 0) w.bytes(0x1000, lead->data(), before);
            // In pieces of at most 1 MiB, as the image hands out fill runs.
            for (uint64_t done = 0; done < gap;) {
              const uint64_t k = std::min<uint64_t>(gap - done, uint64_t{1} << 20);
              w.gap(0x1000 + static_cast<uint32_t>(before + done), k);
              done += k;
            }
            w.bytes(0x1000 + static_cast<uint32_t>(before + gap), some.data(), 3);
            w.end_file(0x1000 + static_cast<uint32_t>(before + gap + 2));
            ASSERT_TRUE(out.flush());
          }
          platform::close(fd);
          // The gap is a hole, however its pieces fall on the words.
          if (holes && gap > (uint64_t{1} << 20)) {
            EXPECT_LE(disk_bytes(file.path()), 16 << 10)
                << "little " << little << ", " << before << " bytes, gap " << gap;
          }
          ASSERT_TRUE(file.read() == plain.str()) << "little " << little << ", " << before << " bytes ("
                                                  << (lead == &some ? "not zero" : "zero") << "), gap " << gap;
        }
      }
    }
  }
}

// A writer that fills what lies between its calls, handed a gap last: the
// file ends with the gap's zeros, as long as the image, in either byte
// order and whether the gap ends on a word or not.
TEST(OutputHoles, BinaryGapAtTheEndGivesTheFileItsLength) {
  const std::vector<uint8_t> some = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
  for (const bool little : {false, true}) {
    for (const uint64_t gap : {uint64_t{2}, Output::hole_min, (uint64_t{3} << 20) + 1, (uint64_t{5} << 20) + 4}) {
      TempFile file("", "end.bin");
      const int fd = platform::open_write(file.path());
      ASSERT_GE(fd, 0);
      {
        Output out(fd);
        BinaryWriter w(out, ByteOrder{little}, true);
        w.start_file();
        w.bytes(0x100, some.data(), some.size());
        for (uint64_t done = 0; done < gap;) {
          const uint64_t k = std::min<uint64_t>(gap - done, uint64_t{1} << 20);
          w.gap(0x107 + static_cast<uint32_t>(done), k);
          done += k;
        }
        w.end_file(0x107 + static_cast<uint32_t>(gap - 1));
        ASSERT_TRUE(out.flush());
      }
      platform::close(fd);
      Output plain;
      {
        BinaryWriter w(plain, ByteOrder{little});
        w.start_file();
        std::vector<uint8_t> all = some;
        all.resize(some.size() + gap, 0);
        w.bytes(0x100, all.data(), all.size());
        w.end_file(0x107 + static_cast<uint32_t>(gap - 1));
      }
      const std::string got = file.read();
      ASSERT_EQ(got.size(), plain.size()) << "little " << little << ", gap " << gap;
      ASSERT_TRUE(got == plain.str()) << "little " << little << ", gap " << gap;
    }
  }
}

// A stream that writes behind (on its own thread) gives the bytes of one
// that does not, whatever the mix of short writes, long stretches, zeros
// and a cut back; a write that fails there shows in failed() and flush().
TEST(OutputHoles, WritingBehindGivesTheSameBytesAndItsFailures) {
  std::string stretch(3 * Output::block + 5, 's');
  for (std::size_t i = 0; i < stretch.size(); i += 7) stretch[i] = static_cast<char>('a' + i % 26);
  auto fill = [&](Output& out) {
    for (int i = 0; i < 3000; ++i) out.write("line " + std::to_string(i) + "\n");
    out.pass(stretch.data(), stretch.size());
    out.zeros(Output::hole_min + 3);
    out.write("after");
    out.pass(stretch.data(), Output::block / 2);
  };
#ifdef _WIN32
  // Windows takes no written output back (no cut_back): the writing behind only.
  const std::initializer_list<bool> cuts = {false};
#else
  const std::initializer_list<bool> cuts = {false, true};
#endif
  for (const bool cut : cuts) {
    std::string want;
    {
      Output plain;
      fill(plain);
      if (cut) plain.clear();
      plain.write("end");
      want = plain.str();
    }
    TempFile file("", "behind.bin");
    const int fd = platform::open_write(file.path());
    ASSERT_GE(fd, 0);
    {
      Output out(fd);
      out.write_behind();
      const std::optional<uint64_t> start = out.offset_in_file();
      fill(out);
      if (cut) {
        ASSERT_TRUE(start.has_value());
        ASSERT_TRUE(out.cut_back(*start));
      }
      out.write("end");
      ASSERT_TRUE(out.flush());
    }
    platform::close(fd);
    const std::string got = file.read();
    ASSERT_EQ(got.size(), want.size()) << "cut " << cut;
    ASSERT_TRUE(got == want) << "cut " << cut;
  }
#ifndef _WIN32
  const int full = ::open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  {
    Output out(full);
    out.write_behind();
    for (int i = 0; i < 4 && !out.failed(); ++i) out.pass(stretch.data(), stretch.size());
    EXPECT_FALSE(out.flush());
    EXPECT_TRUE(out.failed());
  }
  ::close(full);
#endif
}

}  // namespace
}  // namespace morvel
