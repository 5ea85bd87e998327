// SPDX-License-Identifier: MIT
// The library's calls as a newcomer writes them: the binary writer's gaps,
// the file sink that replaces a file only when its output is complete, and
// the diagnostic of an input that holds no S-records.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "helpers/run_tool.h"
#include "helpers/srec_make.h"
#include "morvel/morvel.h"
#include "platform/system.h"

namespace morvel {
namespace {

using testing::srec;

// Two segments 0x20 bytes apart, a third past a 0x1001-byte gap that ends
// inside a word, and an entry point.
std::string segments() {
  return srec(3, 0x1000, {1, 2, 3, 4, 5, 6}) + "\n" + srec(3, 0x1026, {7, 8, 9}) + "\n" +
         srec(3, 0x2030, {0xa, 0xb}) + "\n" + srec(7, 0x1000) + "\n";
}

std::string binary(const Image& image, BinaryOptions options, WriteOptions write = {}) {
  std::string out;
  auto w = make_binary_writer(OutputSink::memory(out), options);
  EXPECT_TRUE(w && write_image(image, *w, write));
  return out;
}

TEST(BinaryWriterDefaults, FillsTheGapsAsTheToolDoesAndJoinsTheSegmentsOnlyWhenAsked) {
  const std::string text = segments();
  const LoadResult loaded = load_srecords_from_text(text);
  for (const bool little : {false, true}) {
    SCOPED_TRACE(little ? "-l" : "big-endian");
    std::vector<std::string> args = {"-b"};
    if (little) args.push_back("-l");
    const std::string tool = testing::run_tool(args, text).out;
    ASSERT_EQ(tool.size(), 0x2034u - 0x1000u);
    // The default writer and the filling walk agree with -b, alone and together.
    EXPECT_EQ(binary(loaded.image, BinaryOptions{little}), tool);
    EXPECT_EQ(binary(loaded.image, BinaryOptions{little}, WriteOptions{0, true}), tool);
    EXPECT_EQ(binary(loaded.image, BinaryOptions{little, false}, WriteOptions{0, true}), tool);
    // The 1.0 call keeps its behaviour: what it is handed, run together.
    std::string old;
    auto w = make_binary_writer(OutputSink::memory(old), WordOptions{little});
    ASSERT_TRUE(w && write_image(loaded.image, *w));
    const std::string joined = binary(loaded.image, BinaryOptions{little, false});
    EXPECT_EQ(old, joined);
    EXPECT_EQ(joined.size(), 12u);  // 11 bytes, the last word completed with zeros
  }
}

TEST(BinaryWriterDefaults, FillsBetweenCallsByHandAndStartsAfreshInEveryFile) {
  std::string out;
  auto w = make_binary_writer(OutputSink::memory(out));
  ASSERT_TRUE(w);
  const uint8_t a[] = {0x11, 0x22}, b[] = {0x33};
  w->start_file();
  w->bytes(0x101, a, 2);
  w->gap(0x104, 2);  // a gap after a hole: the hole is zeros too
  w->bytes(0x109, b, 1);
  w->end_file(0x109);
  w->start_file();   // the next file starts at its own first byte
  w->bytes(0x500, b, 1);
  w->end_file(0x500);
  ASSERT_TRUE(w->flush());
  EXPECT_EQ(out, std::string("\x11\x22\0\0\0\0\0\0\x33\0\0\0\x33\0\0\0", 16));
}

class FileSinkTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::temp_directory(); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const char* name) const { return dir_ + "/" + name; }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  size_t entries() const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir_), {}));
  }
  std::string dir_;
};

TEST_F(FileSinkTest, ReplacesTheFileOnlyOnCommit) {
  const std::string text = segments();
  const LoadResult loaded = load_srecords_from_text(text);
  const std::string target = path("prog.bin");
  std::ofstream(target) << "old";
  {
    FileSink file(target);
    ASSERT_TRUE(file) << file.error().message();
    ASSERT_TRUE(write_image(loaded.image, *make_binary_writer(file.sink())));
    EXPECT_EQ(read(target), "old");  // written beside it until committed
    EXPECT_EQ(entries(), 2u);
  }  // dropped without a commit: the old file stays, the new one is gone
  EXPECT_EQ(read(target), "old");
  EXPECT_EQ(entries(), 1u);
  FileSink file(target);
  ASSERT_TRUE(file);
  ASSERT_TRUE(write_image(loaded.image, *make_binary_writer(file.sink())));
  ASSERT_TRUE(file.commit());
  EXPECT_FALSE(file);
  EXPECT_FALSE(file.sink().valid());
  EXPECT_EQ(read(target), testing::run_tool({"-b"}, text).out);
  EXPECT_EQ(entries(), 1u);
  // A new name is created on commit only.
  {
    FileSink fresh(path("new.bin"));
    ASSERT_TRUE(fresh);
  }
  EXPECT_FALSE(std::filesystem::exists(path("new.bin")));
}

TEST_F(FileSinkTest, SaysWhyItCannotOpen) {
  FileSink file(path("no/such/dir/out.bin"));
  EXPECT_FALSE(file);
  EXPECT_FALSE(file.sink().valid());
  EXPECT_EQ(file.error(), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(file.commit());
  EXPECT_EQ(make_binary_writer(file.sink()), nullptr);
}

TEST(LoadCounts, TellAnInputWithoutRecordsFromAnEmptyOne) {
  struct Case {
    std::string text;
    uint64_t lines;
    bool nothing_read;
    std::string diagnostic;
  };
  const std::string elf_like("\x7f" "ELF\x01\x02\x01\0\0\n\x08\0\n\n", 14);  // NULs inside
  const std::vector<Case> cases = {
      {"", 0, true, "no S-records (an empty input)"},
      {elf_like, 3, true, "no S-records (all 3 lines skipped)"},
      {"just one line", 1, true, "no S-records (its one line skipped)"},
      {"S00600004844521B\nS5030000FC\n", 2, true, "no S-records (all 2 lines skipped)"},  // header and count only
      {srec(1, 0x10, {1}) + "\nnotes\n", 2, false, ""},
      {"S1FF\n", 1, false, ""},  // a bad record is something read: its error says what
      {srec(9, 0x10) + "\n", 1, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LoadCounts counts;
    const LoadResult r = load_srecords_from_text(c.text, "in", counts);
    EXPECT_EQ(counts.lines, c.lines);
    EXPECT_EQ(counts.nothing_read, c.nothing_read);
    EXPECT_EQ(counts.skipped_lines, c.nothing_read ? c.lines : 0u);
    EXPECT_EQ(load_diagnostic(r, counts), c.diagnostic);
    // From a descriptor and a path alike.
    testing::TempFile file(c.text);
    LoadCounts by_path;
    EXPECT_EQ(load_diagnostic(load_srecords(file.path(), by_path), by_path), c.diagnostic);
    EXPECT_EQ(by_path.lines, c.lines);
    const int fd = testing::memory_file(c.text);
    LoadCounts by_fd;
    EXPECT_EQ(load_diagnostic(load_srecords_from_fd(fd, "in", by_fd), by_fd), c.diagnostic);
    EXPECT_EQ(by_fd.lines, c.lines);
    platform::close(fd);
  }
  // A file that cannot be opened says so in its status, not here.
  LoadCounts counts;
  const LoadResult missing = load_srecords("/no/such/file.srec", counts);
  EXPECT_EQ(missing.status, LoadStatus::cannot_open);
  EXPECT_EQ(load_diagnostic(missing, counts), "");
}

TEST(LoadCounts, CountEveryLineOfALargeInputReadInPieces) {
  // Megabytes of text without records, as a binary file given by mistake:
  // read in blocks and decoded by worker threads, still every line counted.
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "not a record, line " + std::to_string(i) + "\n";
  testing::TempFile file(text);
  LoadCounts counts;
  const LoadResult r = load_srecords(file.path(), counts);
  EXPECT_EQ(counts.lines, 200000u);
  EXPECT_EQ(load_diagnostic(r, counts), "no S-records (all 200000 lines skipped)");
}

}  // namespace
}  // namespace morvel
