// SPDX-License-Identifier: MIT
// The public interface of the library: loading, the image, the writers on
// sinks and convert(), each against what the tool itself does.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <type_traits>
#include <optional>
#include <vector>

#include "helpers/run_tool.h"
#include "helpers/srec_make.h"
#include "input/image.h"
#include "morvel/morvel.h"
#include "platform/system.h"

namespace morvel {
namespace {

using testing::s4;
using testing::srec;

// The values count up modulo 256, so bytes_from(0xfe, 4) gives fe ff 00 01. An n of zero or less
// gives an empty vector.
std::vector<uint8_t> bytes_from(uint8_t first, int n) {
  std::vector<uint8_t> v;
  for (int i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(first + i));
  return v;
}

// A record whose checksum is one off.
std::string bad_checksum(std::string line) {
  // The last hex digit always changes: a final C becomes 0 and a final 0 becomes 1. Length and the
  // other digits stay as they were, so the checksum is the only thing wrong with the record. The
  // line must not be empty and must not end in a line feed yet, as back() has to be the checksum's
  // digit.
  char& last = line.back();
  last = last == '0' ? '1' : '0';
  return line;
}

// A small file with symbols, a gap, records out of order and an overlap.
const std::string sample = s4({{0x1000, "start"}, {0x1011, "tiny"}}) + "\n" +
                           srec(3, 0x1010, bytes_from(0x60, 8)) + "\n" +
                           srec(3, 0x1000, {0x27, 0xbd, 0xff, 0xe8, 0x03, 0xe0, 0x00, 0x08}) + "\n" +
                           srec(3, 0x1014, bytes_from(0x70, 8)) + "\n" + srec(3, 0x1100, bytes_from(1, 5)) + "\n" +
                           srec(7, 0x1000) + "\n";
// The same without its symbols (a word dump lists them).
const std::string plain = sample.substr(sample.find('\n') + 1);

// Flattens a walk into values that EXPECT_EQ can compare. A fill run comes with null data and is
// stored as that many zeros, so the bool is what keeps it apart from a run of real zero bytes. The
// bytes are copied, so the result does not depend on the image afterwards.
std::vector<std::tuple<uint32_t, bool, std::vector<uint8_t>>> runs_of(const Image& image, WalkOptions o = {}) {
  std::vector<std::tuple<uint32_t, bool, std::vector<uint8_t>>> runs;
  ImageWalk walk(image, o);
  for (ImageRun r; walk.next(r);) {
    runs.emplace_back(r.address, r.data != nullptr,
                      r.data ? std::vector<uint8_t>(r.data, r.data + r.length)
                             : std::vector<uint8_t>(static_cast<std::size_t>(r.length), 0));
  }
  return runs;
}

// write_image without its start_file(): the runs (no fill runs), then end_file().
void hand_runs(const Image& image, Writer& w, WalkOptions o) {
  // The options should not ask for fill, because r.data goes to bytes() as it is. The caller has
  // to call start_file(), and symbol() if wanted, before this, and flush() after it.
  ImageWalk walk(image, o);
  uint32_t last = 0;
  for (ImageRun r; walk.next(r);) {
    w.bytes(r.address, r.data, r.length);
    // The address of the run's last byte, not one past it: 8 bytes at 0x1000 give 0x1007. After
    // the loop it belongs to the final run, and it stays 0 for an image without runs.
    last = r.address + static_cast<uint32_t>(r.length - 1);
  }
  w.end_file(last);
}

TEST(Load, ErrorsAreValuesWithKindCodeFileAndLine) {
  const std::string text = "S0030000FC\n" + bad_checksum(srec(1, 0x100, {1, 2})) + "\r\n" + "S1zz\n" +
                           srec(1, 0x200, {3}) + "\n" + bad_checksum(srec(9, 0x100)) + "\n" + "S4xx\n" +
                           srec(2, 0x300, {4}) + "00\n" + "S7" + std::string(5000, '0') + "\n" +
                           "S3" + std::string(5000, '0') + "\n" + srec(9, 0x200);
  const LoadResult r = load_srecords_from_text(text, "t.srec");
  // Bad records do not make the load fail: the status stays ok and each one is reported in errors.
  ASSERT_EQ(r.status, LoadStatus::ok);
  struct Want {
    RecordKind kind;
    RecordCode code;
    uint64_t line;
  };
  const std::vector<Want> want = {
      {RecordKind::data, record_bad_checksum, 2}, {RecordKind::data, record_bad_digit, 3},
      {RecordKind::entry, record_bad_checksum, 5}, {RecordKind::symbols, symbols_bad_count, 6},
      {RecordKind::data, record_bad_length, 7},   {RecordKind::entry, record_bad_length, 8},
      {RecordKind::data, record_bad_length, 9},
  };
  ASSERT_EQ(r.errors.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.errors[i].kind, want[i].kind);
    EXPECT_EQ(r.errors[i].code, want[i].code);
    EXPECT_EQ(r.errors[i].line, want[i].line);
    EXPECT_EQ(r.errors[i].file, "t.srec");
  }
  ASSERT_EQ(r.entry_points.size(), 1u);
  EXPECT_EQ(r.entry_points[0].address, 0x200u);
  EXPECT_EQ(r.entry_points[0].line, 10u);
  EXPECT_EQ(r.image.record_count(), 1u);
}

// A RecordCode is one of the two enumerations: equal to its own value, to
// no value of the other, whatever the numbers.
TEST(Load, RecordCodesAreTyped) {
  // These checks run at compile time, so they also require the constructors, comparisons and
  // accessors of RecordCode to be constexpr.
  static_assert(RecordCode(record_bad_checksum) == record_bad_checksum);
  static_assert(record_bad_checksum == RecordCode(record_bad_checksum));
  static_assert(RecordCode(record_bad_checksum) != record_bad_digit);
  // A default code is the record enumeration's ok, which by the next check is not equal to
  // symbols_ok.
  static_assert(RecordCode() == record_ok);
  static_assert(RecordCode(record_ok) != symbols_ok);  // both 0
  static_assert(RecordCode(symbols_bad_entry) == symbols_bad_entry);
  static_assert(RecordCode(symbols_bad_entry).value() == 2);
  static_assert(RecordCode(record_bad_length).value() == -2);
  static_assert(RecordCode(symbols_bad_end).is_symbol_result() && !RecordCode(record_ok).is_symbol_result());
  static_assert(RecordCode(symbols_bad_end).symbol_result() == symbols_bad_end);
  // Asking for the result of the enumeration that a code does not hold gives that enumeration's
  // ok, not a converted number. A caller must therefore look at is_symbol_result() before taking
  // an ok from either accessor as success.
  static_assert(RecordCode(symbols_bad_end).record_result() == record_ok);
  static_assert(RecordCode(record_bad_type).symbol_result() == symbols_ok);

  struct Case {
    RecordKind kind;
    RecordCode code;
    const char* text;
  };
  // Two rows have no error text of their own, the ok value and the number 3 cast to a
  // SymbolResult. Both must give a usable string instead of a null pointer.
  const std::vector<Case> cases = {
      {RecordKind::data, record_bad_digit, "bad hexadecimal digit"},
      {RecordKind::data, record_bad_length, "bad record length"},
      {RecordKind::entry, record_bad_type, "bad record type"},
      {RecordKind::data, record_bad_checksum, "bad checksum"},
      {RecordKind::data, record_ok, "unknown error"},
      {RecordKind::symbols, symbols_bad_count, "bad symbol count"},
      {RecordKind::symbols, symbols_bad_entry, "bad symbol entry"},
      {RecordKind::symbols, symbols_bad_end, "bad end of symbols"},
      {RecordKind::symbols, static_cast<SymbolResult>(3), "unknown error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_STREQ(record_error_text(c.code), c.text);
    EXPECT_STREQ(record_error_text(c.kind, c.code), c.text);
    // A bare number does not say which enumeration it is from, as 0 belongs to both, so this form
    // needs the kind to choose the texts.
    EXPECT_STREQ(record_error_text(c.kind, static_cast<long>(c.code.value())), c.text);
  }
  // Here the enumerators themselves are passed, not RecordCode objects, so the call must compile
  // and find the right text through the implicit conversion.
  EXPECT_STREQ(record_error_text(RecordKind::data, record_bad_checksum), "bad checksum");
  EXPECT_STREQ(record_error_text(RecordKind::symbols, symbols_bad_end), "bad end of symbols");
}

TEST(Load, StatusTexts) {
  const std::vector<std::pair<LoadStatus, const char*>> load = {
      {LoadStatus::ok, "ok"}, {LoadStatus::cannot_open, "cannot open the file"},
      {LoadStatus::read_error, "read error"}, {LoadStatus::out_of_memory, "out of memory"},
      {static_cast<LoadStatus>(99), "unknown status"}};
  for (const auto& [status, text] : load) EXPECT_STREQ(load_status_text(status), text);
  const std::vector<std::pair<ConvertStatus, const char*>> conv = {
      {ConvertStatus::ok, "ok"}, {ConvertStatus::bad_options, "bad options"},
      {ConvertStatus::cannot_open_input, "cannot open an input"}, {ConvertStatus::write_failed, "write failed"},
      {ConvertStatus::out_of_memory, "out of memory"}, {ConvertStatus::read_failed, "an input cannot be read"},
      {static_cast<ConvertStatus>(99), "unknown status"}};
  for (const auto& [status, text] : conv) EXPECT_STREQ(convert_status_text(status), text);
}

// The data-record errors are the tool's "err" lines, in the same order.
TEST(Load, DataErrorsAreWhatTheToolPrints) {
  // Four bad data records: a wrong checksum, a type with nothing after it, a line of 9000
  // characters that are not digits, and a good record with one digit too many.
  const std::string text = bad_checksum(srec(3, 0, {1})) + "\nS3\nS1" + std::string(9000, 'x') + "\n" +
                           srec(3, 4, {2}) + "0\n";
  const LoadResult r = load_srecords_from_text(text);
  // The expected text is built from the numeric codes, so a bad length, whose value is -2, becomes
  // "err -2". Comparing one string checks the number of errors and their order as well.
  std::string printed;
  for (const RecordError& e : r.errors) {
    if (e.kind == RecordKind::data) printed += "err " + std::to_string(e.code.value()) + "\n";
  }
  EXPECT_EQ(printed, testing::run_tool({"-n"}, text).err);
}

TEST(Load, LinesAreCountedAcrossReadBlocks) {
  // Lines straddle the 1 MiB blocks of the reader; the bad one is last.
  std::string text;
  // An S3 record of 32 bytes has 78 characters, 79 with its line feed. 1 MiB is 13273 such lines
  // and 9 characters more, so the block boundary cuts a record and does not fall between two.
  const std::string good = srec(3, 0, bytes_from(0, 32)) + "\n";
  uint64_t lines = 0;
  while (text.size() < 3 * (std::size_t{1} << 20)) {
    text += good;
    ++lines;
  }
  text += bad_checksum(srec(3, 0, {1})) + "\n";
  const int fd = testing::memory_file(text);
  const LoadResult r = load_srecords_from_fd(fd, "big");
  // The loader leaves the descriptor open, so closing it is the caller's work.
  platform::close(fd);
  ASSERT_EQ(r.status, LoadStatus::ok);
  ASSERT_EQ(r.errors.size(), 1u);
  // A line counted twice or missed at a block boundary would show here as a wrong number, because
  // the error comes after all the boundaries.
  EXPECT_EQ(r.errors[0].line, lines + 1);
  EXPECT_EQ(r.errors[0].file, "big");
}

TEST(Load, FromPathAndItsFailures) {
  // The path and the text forms are given the same content, so their images must walk alike. Only
  // the file name in the entry points and errors depends on where the text came from.
  testing::TempFile file(sample);
  const LoadResult r = load_srecords(file.path());
  ASSERT_EQ(r.status, LoadStatus::ok);
  EXPECT_EQ(r.symbols.size(), 2u);
  ASSERT_EQ(r.entry_points.size(), 1u);
  EXPECT_EQ(r.entry_points[0].file, file.path());
  EXPECT_EQ(runs_of(r.image), runs_of(load_srecords_from_text(sample).image));

  // On success the system error is empty, so it can be tested by itself.
  EXPECT_FALSE(r.error);

  // The failures with what the system said.
  const LoadResult missing = load_srecords(file.path() + ".missing");
  EXPECT_EQ(missing.status, LoadStatus::cannot_open);
  EXPECT_EQ(missing.error, std::errc::no_such_file_or_directory);
  // POSIX lets a directory be opened for reading and fails only at the read, with EISDIR. The
  // status wanted is cannot_open all the same, not read_error.
  const LoadResult directory = load_srecords(MORVEL_SOURCE_DIR);
  EXPECT_EQ(directory.status, LoadStatus::cannot_open);
#ifdef _WIN32
  EXPECT_TRUE(directory.error);  // the system refuses to open a directory at all
#else
  EXPECT_EQ(directory.error, std::errc::is_a_directory);
#endif
  // With a descriptor there is no open step, so a bad one shows as a read error. The image of a
  // failed load is empty but can still be asked.
  const LoadResult bad_fd = load_srecords_from_fd(-1);
  EXPECT_EQ(bad_fd.status, LoadStatus::read_error);
  EXPECT_EQ(bad_fd.error, std::errc::bad_file_descriptor);
  EXPECT_TRUE(bad_fd.image.empty());
  // A malformed record is no failure of the system: it goes to errors and leaves error unset.
  EXPECT_FALSE(load_srecords_from_text("S1zz\n").error);
}

TEST(Image, RangesAndBounds) {
  struct Case {
    const char* what;
    std::vector<std::string> records;
    uint32_t offset;
    std::vector<std::pair<uint32_t, uint64_t>> ranges;
    uint32_t lowest, highest;
  };
  const std::vector<Case> cases = {
      {"one record", {srec(3, 0x100, bytes_from(0, 4))}, 0, {{0x100, 4}}, 0x100, 0x103},
      {"adjacent merge", {srec(3, 0x104, bytes_from(0, 4)), srec(3, 0x100, bytes_from(0, 4))}, 0, {{0x100, 8}}, 0x100, 0x107},
      {"overlap inside", {srec(3, 0x100, bytes_from(0, 16)), srec(3, 0x104, bytes_from(0, 2))}, 0, {{0x100, 16}}, 0x100, 0x10f},
      {"gap", {srec(3, 0x100, bytes_from(0, 4)), srec(3, 0x200, bytes_from(0, 1))}, 0, {{0x100, 4}, {0x200, 1}}, 0x100, 0x200},
      {"offset", {srec(3, 0x100, bytes_from(0, 4))}, 0x80000000, {{0x80000100, 4}}, 0x80000100, 0x80000103},
      // Ranges never run past 0xffffffff: what wraps is a range from 0 on.
      {"past the top", {srec(3, 0xfffffffe, bytes_from(0, 4))}, 0, {{0, 2}, {0xfffffffe, 2}}, 0, 0xffffffff},
      {"past the top onto a low range", {srec(3, 0xfffffff8, bytes_from(0, 16)), srec(3, 0x8, bytes_from(0, 4))}, 0,
       {{0, 12}, {0xfffffff8, 8}}, 0, 0xffffffff},
      {"offset past the top", {srec(3, 0xfffffff0, bytes_from(0, 4)), srec(3, 0x10, bytes_from(0, 4))}, 0x20,
       {{0x10, 4}, {0x30, 4}}, 0x10, 0x33},
      {"offset splits a record", {srec(3, 0x100, bytes_from(0, 8))}, 0xfffffefc, {{0, 4}, {0xfffffffc, 4}}, 0, 0xffffffff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    for (const std::string& r : c.records) text += r + "\n";
    const LoadResult r = load_srecords_from_text(text);
    std::vector<std::pair<uint32_t, uint64_t>> got;
    for (const AddressRange& a : r.image.address_ranges(c.offset)) got.emplace_back(a.start, a.length);
    EXPECT_EQ(got, c.ranges);
    EXPECT_EQ(r.image.lowest_address(c.offset), c.lowest);
    EXPECT_EQ(r.image.highest_address(c.offset), c.highest);
    EXPECT_EQ(r.image.record_count(), c.records.size());
  }
  const Image empty = load_srecords_from_text("S0030000FC\n").image;
  EXPECT_TRUE(empty.empty());
  EXPECT_TRUE(empty.address_ranges().empty());
  EXPECT_FALSE(empty.lowest_address().has_value());
  EXPECT_FALSE(empty.highest_address().has_value());
  ImageRun run;
  EXPECT_FALSE(ImageWalk(empty).next(run));
}

// Random records, in and out of order: the public walk gives the stream of
// the tool's consuming walk, every time it is walked.
TEST(Image, WalkIsTheToolsStreamAndRepeatable) {
  // The fixed seed gives the same records on each run, so a failing round can be repeated.
  std::mt19937 rng(13);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // Even rounds place records upwards and odd rounds scatter them. Scattered, 300 records of 1
    // to 40 bytes start within 4000 addresses, so they overlap and come out of order.
    const bool ascending = round % 2 == 0;
    std::string text;
    MemoryImage internal;
    uint32_t address = 0x1000;
    for (int i = 0; i < 300; ++i) {
      std::vector<uint8_t> data = bytes_from(static_cast<uint8_t>(rng()), 1 + static_cast<int>(rng() % 40));
      const uint32_t at = ascending ? address : static_cast<uint32_t>(0x1000 + rng() % 4000);
      // The step adds 0, 1 or 2 to the size, so ascending records either touch or leave a small
      // gap, and both joining and gap handling are exercised.
      address += static_cast<uint32_t>(data.size() + rng() % 3);
      text += srec(3, at, data) + "\n";
      internal.addDataRec(at, data.data(), static_cast<int>(data.size()));
    }
    // Rounds 0 and 1 of each four ask for fill, 2 and 3 do not. Together with the even and odd
    // rounds this covers all four combinations.
    const bool fill = round % 4 < 2;
    const LoadResult r = load_srecords_from_text(text);
    // The consuming walk starts only after every record has been added, and it can be read just
    // once, so its stream is saved in want for the comparisons below.
    internal.start(fill);
    std::vector<std::tuple<uint32_t, bool, std::vector<uint8_t>>> want;
    MemoryImage::Span s;
    while (internal.next(s, 7)) {
      // The internal walk knows no offset, so the 5 that WalkOptions carries is added here by
      // hand. The 7 is the same in both walks, since it affects how the runs are cut.
      want.emplace_back(s.address + 5, s.data != nullptr,
                        s.data ? std::vector<uint8_t>(s.data, s.data + s.length)
                               : std::vector<uint8_t>(static_cast<std::size_t>(s.length), 0));
    }
    const WalkOptions o{5, fill, 7};
    EXPECT_EQ(runs_of(r.image, o), want);
    EXPECT_EQ(runs_of(r.image, o), want);  // again: the walk consumed nothing
    ImageWalk walk(r.image, o);
    ImageRun run;
    for (int i = 0; i < 10; ++i) walk.next(run);
    // restart() is called in the middle of a walk and must lead back to the very first run, not go
    // on from the current one.
    walk.restart();
    ASSERT_TRUE(walk.next(run));
    EXPECT_EQ(run.address, std::get<0>(want.front()));
  }
}

// Each public writer, on a string sink, writes what the tool writes for
// the same file.
TEST(Writers, EachFormIsTheToolsOutput) {
  struct Case {
    std::vector<std::string> args;
    bool fill;
    uint32_t offset;
  };
  // The fill column follows what the tool does with gaps: the binary and the declaration forms
  // cover them, the other forms leave them out. A wrong value here would make the two outputs
  // differ wherever the sample has a gap.
  const std::vector<Case> cases = {
      {{}, false, 0}, {{"-m"}, false, 0}, {{"-l"}, false, 0}, {{"-n"}, false, 0},
      {{"-n", "-l"}, false, 0}, {{"-b"}, true, 0}, {{"-b", "-l"}, true, 0},
      {{"-s"}, false, 0x10}, {{"-s", "-B7"}, false, 0}, {{"-f"}, false, 0}, {{"-f", "-D", "-c"}, false, 0},
      {{"-C", "img"}, true, 0}, {{"-A", "img"}, true, 0},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const std::string& text = c.args.size() > 0 && c.args[0] == "-n" ? plain : sample;
    LoadResult loaded = load_srecords_from_text(text);
    std::string out;
    const OutputSink sink = OutputSink::memory(out);
    std::unique_ptr<Writer> w;
    // The conditional yields a temporary string in both cases, and binding it to the reference
    // keeps it alive to the end of the loop body.
    const std::string& first = c.args.empty() ? std::string() : c.args[0];
    const bool little = std::find(c.args.begin(), c.args.end(), "-l") != c.args.end();
    if (c.args.empty() || first == "-m" || first == "-l") {
      w = make_listing_writer(sink, loaded.symbols, ListingOptions{little, first == "-m"});
    } else if (first == "-n") {
      w = make_dump_writer(sink, WordOptions{little});
    } else if (first == "-b") {
      w = make_binary_writer(sink, WordOptions{little});
    } else if (first == "-s") {
      // The only second argument used with -s is -B7, so a longer argument list means 7 bytes a
      // record, and otherwise the 32 is given.
      w = make_srecord_writer(sink, c.args.size() > 1 ? 7 : 32);
    } else if (first == "-f") {
      // The table has -f alone or with both -D and -c, so the argument count decides both
      // settings: three arguments turn the first on and the second off.
      w = make_fast_writer(sink, FastOptions{c.args.size() > 1, c.args.size() == 1, true});
      // The symbols have to come after start_file() and before the first bytes, the place they
      // have when a file is read.
      w->start_file();
      w->symbol(0x1000, "start");  // the S4 entries, as the file gives them
      w->symbol(0x1011, "tiny");
    } else if (first == "-C") {
      w = make_declaration_writer(sink, DeclarationOptions{"img", std::nullopt, true});
    } else {
      w = make_declaration_writer(sink, DeclarationOptions{std::nullopt, "img", true});
    }
    ASSERT_TRUE(w);
    std::vector<std::string> args = c.args;
    // The tool reads the number after -T as hexadecimal, so -T10 is the 0x10 of the table, its one
    // offset that is not zero.
    if (c.offset != 0) args.push_back("-T10");
    if (first == "-f") {
      // start_file is part of write_image: hand the image by hand instead.
      hand_runs(loaded.image, *w, WalkOptions{c.offset, c.fill});
      EXPECT_TRUE(w->flush());
    } else {
      EXPECT_TRUE(write_image(loaded.image, *w, WriteOptions{c.offset, c.fill}));
    }
    // The writer still exists here, so the whole text must have reached the sink when flush() or
    // write_image() returned, not when the writer is destroyed.
    EXPECT_EQ(out, testing::run_tool(args, text).out);
  }
}

TEST(Writers, SymbolLinesAndTheListingsTableFromSymbolCalls) {
  std::string lines;
  // This writer needs only symbol() calls and a flush(), with no image and no start_file().
  auto w = make_symbol_lines_writer(OutputSink::memory(lines));
  w->symbol(0x1000, "start");
  EXPECT_TRUE(w->flush());
  EXPECT_EQ(lines, "00001000: start\n");

  // A listing writer fed like the pass: its symbol() calls fill the table.
  SymbolTable table;
  std::string out;
  auto listing = make_listing_writer(OutputSink::memory(out), table);
  const LoadResult loaded = load_srecords_from_text(sample);
  // The symbols go in before any bytes, because the lines can only be labelled from what the table
  // holds by then. With the order turned round the text would differ from the tool's.
  listing->start_file();
  listing->symbol(0x1000, "start");
  listing->symbol(0x1011, "tiny");
  hand_runs(loaded.image, *listing, WalkOptions{});
  EXPECT_TRUE(listing->flush());
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(out, testing::run_tool({}, sample).out);
}

// A table the listing only reads: a const LoadResult is listed as the
// tool lists its file, and the S4 entries handed to symbol() go to the
// table add_symbols_to names, or nowhere, without labelling the lines.
TEST(Writers, AListingOfAReadOnlyTableSendsSymbolCallsWhereTheOptionsSay) {
  const LoadResult loaded = load_srecords_from_text(sample);
  ASSERT_FALSE(loaded.symbols.empty());
  std::string listed;
  {
    // loaded is const here, so the listing gets a table it cannot change, already filled by the
    // load.
    auto w = make_listing_writer(OutputSink::memory(listed), loaded.symbols);
    ASSERT_TRUE(write_image(loaded.image, *w));
  }
  EXPECT_EQ(listed, testing::run_tool({}, sample).out);
  const SymbolTable none;
  // The reference for the loop below: the same image listed with an empty table, so without labels
  // from symbols.
  std::string unlabelled;
  {
    auto w = make_listing_writer(OutputSink::memory(unlabelled), none);
    ASSERT_TRUE(write_image(loaded.image, *w));
  }
  // The first round leaves add_symbols_to unset and the second points it at other. The text must
  // be the same both times, and only the second may put anything in other.
  for (bool elsewhere : {false, true}) {
    SymbolTable other;
    ListingOptions options;
    if (elsewhere) options.add_symbols_to = &other;
    std::string out;
    auto w = make_listing_writer(OutputSink::memory(out), none, options);
    w->start_file();
    w->symbol(0x1000, "start");
    hand_runs(loaded.image, *w, WalkOptions{});
    EXPECT_TRUE(w->flush());
    EXPECT_EQ(out, unlabelled) << elsewhere;
    EXPECT_EQ(other.size(), elsewhere ? 1u : 0u);
    if (elsewhere) {
      EXPECT_EQ(other.find("start")->value, 0x1000u);
      // The test never calls build_index() on other, so by the end of the pass the writer must
      // have left its index ready for lookups.
      EXPECT_TRUE(other.index_current());
    }
  }
}

// The state behind the callback sink, passed to it as the user pointer. It must outlive the writer
// that uses the sink.
struct Collect {
  std::string text;
  int calls = 0;
  bool fail = false;
};

// Returning false tells the writer that the output failed. The text may come in several pieces,
// given by pointer and length with no terminating zero, so they are appended by count.
bool collect(void* user, const char* p, std::size_t n) {
  auto& c = *static_cast<Collect*>(user);
  ++c.calls;
  if (c.fail) return false;
  c.text.append(p, n);
  return true;
}

TEST(Writers, SinksAndBadSettings) {
  const LoadResult loaded = load_srecords_from_text(plain);
  Collect c;
  auto w = make_dump_writer(OutputSink::callback(&collect, &c));
  ASSERT_TRUE(w);
  EXPECT_TRUE(write_image(loaded.image, *w));
  EXPECT_EQ(c.text, testing::run_tool({"-n"}, plain).out);

  Collect failing;
  failing.fail = true;
  auto f = make_dump_writer(OutputSink::callback(&collect, &failing));
  EXPECT_FALSE(write_image(loaded.image, *f));
  // Collect is never told to recover, and the writer must remember the failure by itself, so that
  // a caller who checks only the last flush() still learns of it.
  EXPECT_FALSE(f->flush());  // stays failed

  testing::TempFile file("", "out.srec");
  const int fd = platform::open_write(file.path());
  ASSERT_GE(fd, 0);
  auto d = make_srecord_writer(OutputSink::descriptor(fd));
  EXPECT_TRUE(write_image(loaded.image, *d));
  // The writer goes before its descriptor is closed, so it cannot write to a closed or reused
  // number. A descriptor sink does not close what it was given.
  d.reset();
  platform::close(fd);
  const std::string piped = file.read();
  EXPECT_EQ(piped, testing::run_tool({"-s"}, plain).out);

  std::string s;
  // A sink must name exactly one destination. This one has a string and a descriptor, the default
  // one below has neither, and both give a null writer, not an error at the first write.
  OutputSink two = OutputSink::memory(s);
  two.fd = 1;
  EXPECT_FALSE(make_dump_writer(OutputSink{}));
  EXPECT_FALSE(make_dump_writer(two));
  // The limits come from the S-record format: the count is one byte and covers a 4-byte address,
  // the data and a checksum byte. 250 data bytes make exactly 255, while 251 would need 256; 0
  // bytes a record would never get through the image.
  EXPECT_FALSE(make_srecord_writer(OutputSink::memory(s), 0));
  EXPECT_FALSE(make_srecord_writer(OutputSink::memory(s), 251));
  EXPECT_TRUE(make_srecord_writer(OutputSink::memory(s), 250));
}

// convert() with the tool's messages sink gives the tool's output and
// messages, byte for byte, for every kind of option set.
TEST(Convert, IsTheToolsPass) {
  const std::string second = srec(3, 0x2000, bytes_from(9, 12)) + "\n" + srec(3, 0x1ffc, bytes_from(1, 4)) + "\n" +
                             bad_checksum(srec(1, 0, {1})) + "\n" + srec(8, 0x2000) + "\n";
  testing::TempFile a(sample, "a.srec");
  testing::TempFile b(second, "b.srec");
  const std::vector<std::vector<std::string>> option_sets = {
      {}, {"-m"}, {"-n"}, {"-n", "-f"}, {"-b"}, {"-s", "-B16"}, {"-s", "-f"}, {"-f", "-D"}, {"-C", "x"},
      {"-A", "y", "-s"}, {"-C", "x", "-A", "y"}, {"-T80000000", "-n"}, {"-l", "-b"}, {"-f", "-c", "-n"},
  };
  for (const auto& opts : option_sets) {
    std::string joined;
    for (const std::string& o : opts) joined += o + " ";
    SCOPED_TRACE(joined);
    ConvertOptions c;
    // -C and -A take the next element as their name, and the ++i inside those branches also keeps
    // the name from being read as an option. -B is decimal and -T hexadecimal.
    for (std::size_t i = 0; i < opts.size(); ++i) {
      const std::string& o = opts[i];
      if (o == "-m") c.ocm = true;
      if (o == "-n") c.dump = true;
      if (o == "-f") c.fast = true;
      if (o == "-D") c.fast_dmark = true;
      if (o == "-c") c.fast_checksums = false;
      if (o == "-b") c.binary = true;
      if (o == "-s") c.srecords = true;
      if (o == "-B16") c.srecord_data_bytes = 16;
      if (o == "-l") c.little_endian = true;
      if (o == "-T80000000") c.offset = 0x80000000;
      if (o == "-C") c.c_name = opts[++i];
      if (o == "-A") c.asm_name = opts[++i];
    }
    // One input is a file and the other memory, while the tool reads both from files. Where the
    // bytes come from must not show in the output or the messages.
    const ConvertInput inputs[] = {ConvertInput::file(a.path()), ConvertInput::memory(second, "b")};
    std::string out, messages;
    ConvertOutputs outputs;
    outputs.out = OutputSink::memory(out);
    outputs.messages = OutputSink::memory(messages);
    const ConvertResult r = convert(c, inputs, outputs);
    std::vector<std::string> args = opts;
    args.push_back(a.path());
    args.push_back(b.path());
    const testing::ToolResult tool = testing::run_tool(args);
    // The bad record in the second input does not change the status; it is only reported.
    EXPECT_EQ(r.status, ConvertStatus::ok);
    EXPECT_EQ(r.inputs_done, 2u);
    EXPECT_EQ(out, tool.out);
    EXPECT_EQ(messages, tool.err);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].file, "b");
    EXPECT_EQ(r.errors[0].line, 3u);
    EXPECT_EQ(r.error_count, 1u);
    ASSERT_EQ(r.entry_points.size(), 2u);  // kept whether or not the tool prints them
    EXPECT_EQ(r.entry_points[1].address, 0x2000u);
  }
}

TEST(Convert, FailuresAreStatuses) {
  std::string out, messages, srecs;
  ConvertOutputs outputs;
  outputs.out = OutputSink::memory(out);
  outputs.messages = OutputSink::memory(messages);
  const ConvertInput inputs[] = {ConvertInput::memory(sample, "one"), ConvertInput::file("/nonexistent/x.srec"),
                                 ConvertInput::memory(sample, "three")};
  ConvertOptions dump;
  dump.dump = true;
  ConvertResult r = convert(dump, inputs, outputs);
  EXPECT_EQ(r.status, ConvertStatus::cannot_open_input);
  EXPECT_EQ(r.input_error, std::errc::no_such_file_or_directory);
  EXPECT_EQ(r.failed_input, 1u);
  EXPECT_EQ(r.inputs_done, 1u);
  EXPECT_EQ(messages, "Entry point 00001000\ncan't open /nonexistent/x.srec\n");
  EXPECT_EQ(out, testing::run_tool({"-n"}, sample).out);

  ConvertOptions bad;
  bad.srecord_data_bytes = 0;
  EXPECT_EQ(convert(bad, inputs, outputs).status, ConvertStatus::bad_options);
  EXPECT_EQ(convert(dump, inputs, ConvertOutputs{}).status, ConvertStatus::bad_options);

  Collect failing;
  failing.fail = true;
  ConvertOutputs broken;
  broken.out = OutputSink::memory(out);
  broken.srecords = OutputSink::callback(&collect, &failing);
  ConvertOptions s;
  s.srecords = true;
  s.keep_diagnostics = false;
  r = convert(s, std::span(inputs, 1), broken);
  EXPECT_EQ(r.status, ConvertStatus::write_failed);
  EXPECT_TRUE(r.srecords_failed);
  EXPECT_FALSE(r.out_failed);
  EXPECT_TRUE(r.entry_points.empty());
  EXPECT_EQ(r.error_count, 0u);
  EXPECT_FALSE(r.input_error);

  // A descriptor that cannot be read (-1, or a directory's): the pass goes
  // on, says why, and ends with a failure status, as the tool ends with 1.
  // (Where a directory cannot be opened as a file, Windows, only -1.)
  const int dir = platform::open_read(".");
  struct Unreadable {
    int fd;
    std::errc error;
  };
  std::vector<Unreadable> unreadables{{-1, std::errc::bad_file_descriptor}};
  if (dir >= 0) unreadables.push_back({dir, std::errc::is_a_directory});
  for (const Unreadable u : unreadables) {
    out.clear();
    const ConvertInput unreadable[] = {ConvertInput::descriptor(u.fd, "bad"), ConvertInput::memory(sample, "two")};
    r = convert(dump, unreadable, 2, outputs);
    EXPECT_EQ(r.status, ConvertStatus::read_failed);
    EXPECT_TRUE(r.read_failed);
    EXPECT_EQ(r.input_error, u.error);
    EXPECT_EQ(r.inputs_done, 2u);
    EXPECT_EQ(out, testing::run_tool({"-n"}, sample).out);
  }
  if (dir >= 0) platform::close(dir);
}

// A Cancellation stops a load or a convert of an endless input (a flag set
// by another thread, or a callback), and of text in memory at its next
// block: status cancelled, nothing of the stopped input in the result or
// the output; what went out before stays.
TEST(Cancel, StopsLoadsAndConversions) {
  // The callback says stop at its `at`-th question.
  struct Count {
    int asked = 0;
    int at = 1;
  };
  auto counting = [](Count& c) {
    Cancellation cancel;
    cancel.context = &c;
    cancel.check = [](void* p) {
      Count& n = *static_cast<Count*>(p);
      return ++n.asked >= n.at;
    };
    return cancel;
  };
  std::string big;  // records of 3 MiB and more, so that a block ends before them
  for (uint32_t a = 0; big.size() < (3u << 20); a += 32) big += srec(3, a, bytes_from(0, 32)) + "\n";

  if (platform::file_info("/dev/zero")) {
    std::atomic<bool> stop{false};
    Cancellation flag;
    flag.flag = &stop;
    std::thread setter([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      stop = true;
    });
    const LoadResult endless = load_srecords("/dev/zero", flag);
    setter.join();
    EXPECT_EQ(endless.status, LoadStatus::cancelled);
    EXPECT_TRUE(endless.image.empty());
    EXPECT_STREQ(load_status_text(LoadStatus::cancelled), "cancelled");
    for (const unsigned threads : {1u, 4u}) {
      Count c{0, 20};
      std::string out;
      ConvertOutputs outputs;
      outputs.out = OutputSink::memory(out);
      ConvertOptions dump;
      dump.dump = true;
      dump.threads = threads;
      const ConvertInput inputs[] = {ConvertInput::memory(sample, "one"), ConvertInput::file("/dev/zero"),
                                     ConvertInput::memory(sample, "three")};
      const ConvertResult r = convert(dump, inputs, outputs, counting(c));
      EXPECT_EQ(r.status, ConvertStatus::cancelled) << threads;
      EXPECT_EQ(r.inputs_done, 1u) << threads;
      EXPECT_EQ(out, testing::run_tool({"-n"}, sample).out) << threads;
      EXPECT_EQ(c.asked, 20) << threads;
    }
  }
  // Text in memory: stopped before its second block, nothing of it kept.
  Count c{0, 2};
  const LoadResult text = load_srecords_from_text(big, "big", counting(c));
  EXPECT_EQ(text.status, LoadStatus::cancelled);
  EXPECT_TRUE(text.image.empty());
  EXPECT_TRUE(text.errors.empty());
  // Never stopping changes nothing.
  Count never{0, 1 << 30};
  const LoadResult whole = load_srecords_from_text(big, "big", counting(never));
  EXPECT_EQ(whole.status, LoadStatus::ok);
  EXPECT_EQ(whole.image.byte_count(), load_srecords_from_text(big).image.byte_count());
  EXPECT_GT(never.asked, 1);
  // While writing: the pass stops after a run, with the status.
  for (const unsigned threads : {1u, 4u}) {
    Count w{0, 1 << 30};
    std::string out;
    ConvertOutputs outputs;
    outputs.out = OutputSink::memory(out);
    ConvertOptions listing;
    listing.threads = threads;
    const ConvertInput inputs[] = {ConvertInput::memory(big, "big")};
    ASSERT_EQ(convert(listing, inputs, outputs, counting(w)).status, ConvertStatus::ok);
    const std::string whole_text = out;
    Count part{0, w.asked / 2};
    out.clear();
    EXPECT_EQ(convert(listing, inputs, outputs, counting(part)).status, ConvertStatus::cancelled) << threads;
    EXPECT_LT(out.size(), whole_text.size()) << threads;
    EXPECT_EQ(whole_text.compare(0, out.size(), out), 0) << threads;
  }
}

// The columns of the listing line as morvel/disasm.h and docs/library.md
// give them: label 8 or 19 (up to 23) characters, word column 10,
// mnemonic 8, comment at 60, no line feed.
TEST(Disasm, LinesHaveTheDocumentedColumns) {
  SymbolTable symbols;
  // An odd address marks MIPS16 code, so main is a MIPS32 symbol and checksum_region a MIPS16 one.
  // The index is built after the last symbol and before the first lookup.
  symbols.newsym("main", 0x80001000);
  symbols.newsym("checksum_region", 0x80002001);
  symbols.build_index();
  struct Case {
    bool labelled;
    uint32_t address, word;
    std::size_t mnemonic;  // its column: the label's width + 10
    std::string line;
  };
  // Names are cut to 12 characters and set to the right, with the offset after them. The offset
  // counts from the symbol's odd value: 0x80002005 less 0x80002001 is 4. "+0xffff" just fills the
  // 19 columns, and "+0x7fffdffb" has 11 characters, so that label grows to 23 and moves the word
  // and the mnemonic by 4. The even 0x80012000 is decoded as MIPS32 although its nearest symbol is
  // MIPS16.
  const std::vector<Case> cases = {
      {false, 0x80001000, 0x27bdffe8, 18, "80001000 27bdffe8 addiu   sp,sp,0xffe8                      # -24"},
      {false, 0x80001004, 0x00000000, 18, "80001004 00000000 nop"},
      {false, 0x80001009, 0x65000000, 18, "80001008 6500     nop     "},
      {true, 0x80001004, 0xafbf0014, 29, "        main+0x4    afbf0014 sw      ra,20(sp)              # 0x14"},
      {true, 0x80002001, 0x55016109, 29, "checksum_reg        5501     slti    a1,1"},
      {true, 0x80002005, 0xf0106a64, 29, "checksum_reg+0x4    f0106a64 li      v0,32772               # 0x00008004"},
      {true, 0x80002009, 0xe8a00000, 29, "checksum_reg+0x8    e8a0     .half   e8a0"},
      {true, 0x80012000, 0x01020304, 29, "checksum_reg+0xffff 01020304 .word   01020304      # ...."},
      {true, 0xfffffffc, 0x27bdffe8, 33, "checksum_reg+0x7fffdffb 27bdffe8 addiu   sp,sp,0xffe8       # -24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    DisasmContext ctx;
    if (c.labelled) ctx.symbols = &symbols;
    std::string line;
    disasm(ctx, line, c.address, c.word);
    EXPECT_EQ(line, c.line);
    // The word column: a space, the word, a space; the mnemonic after it.
    EXPECT_EQ(line[c.mnemonic - 10], ' ');
    // The word starts 9 columns before the mnemonic: 8 digits and a space. A MIPS16 halfword is
    // padded to the same width, so this holds for both modes.
    EXPECT_NE(line[c.mnemonic - 9], ' ');
    EXPECT_EQ(line[c.mnemonic - 1], ' ');
    EXPECT_NE(line[c.mnemonic], ' ');
    // A comment starts at column 60 (a ".word" line's follows its word).
    if (line.find("# ....") == std::string::npos && line.find('#') != std::string::npos) {
      // The comment column does not move with the label: the row with the 23-character label has
      // its comment at 60 as well.
      EXPECT_EQ(line.find('#'), 60u);
    }
  }
}

// One image and one symbol table shared by threads that walk and list it
// at the same time (the thread sanitizer build checks that nothing is
// written meanwhile).
TEST(Threads, AnImageAndATableThatAreOnlyReadAreShared) {
  std::string text = s4({{0x1000, "start"}, {0x1401, "sixteen"}}) + "\n";
  // The records come from the top down, 64 of them covering 0x1000 to 0x17ff without a gap, so the
  // image has to be put in order from falling addresses.
  for (uint32_t a = 0x1800; a > 0x1000; a -= 32) text += srec(3, a - 32, bytes_from(static_cast<uint8_t>(a), 32)) + "\n";
  LoadResult loaded = load_srecords_from_text(text);
  const std::string want = testing::run_tool({}, text).out;
  // All four strings exist before the first thread starts and the vector does not grow afterwards,
  // so each thread can hold a reference to its own.
  std::vector<std::string> outs(4);
  std::vector<std::thread> threads;
  for (std::string& out : outs) {
    threads.emplace_back([&loaded, &out] {
      DisasmContext ctx;
      ctx.symbols = &loaded.symbols;
      std::string listing;
      auto w = make_listing_writer(OutputSink::memory(listing), loaded.symbols);
      // The result is stored only on success, so a failed listing leaves an empty string and the
      // comparison after the joins reports it.
      if (write_image(loaded.image, *w)) out = listing;
      // The records touch, so one range is right. A wrong count adds a word to the text, which
      // makes the main thread's comparison fail without a test macro in the worker.
      uint64_t ranges = loaded.image.address_ranges().size();
      if (ranges != 1) out += "ranges";
    });
  }
  // Every thread is joined before the results are read, since until then a worker may still be
  // writing to its string.
  for (std::thread& t : threads) t.join();
  for (const std::string& out : outs) EXPECT_EQ(out, want);
}

// A listing writer or a conversion asked for worker threads writes the text
// of one thread, through every kind of sink, whatever the count asked for;
// an image long enough for many pieces, with MIPS16 and MIPS32 routines.
TEST(Threads, ListingsWithWorkerThreadsWriteTheTextOfOne) {
  std::mt19937 random(3);
  // The odd address of "sixteen" switches the decoding to MIPS16 from 0x410000, and "back" returns
  // it to MIPS32 at 0x430000. Pieces of the listing thus start in both modes and must find the
  // right one.
  std::string text = s4({{0x400000, "start"}, {0x410001, "sixteen"}, {0x430000, "back"}}) + "\n";
  std::vector<uint8_t> bytes(32);
  for (uint32_t a = 0x400000; a < 0x460000; a += 32) {
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    text += srec(3, a, bytes) + "\n";
  }
  LoadResult loaded = load_srecords_from_text(text);
  // Makes one complete listing with the given thread count. sink_of builds the sink around the
  // local string, so the same steps serve the memory and the callback sinks.
  const auto listing = [&](unsigned threads, auto sink_of) {
    std::string out;
    auto w = make_listing_writer(sink_of(out), loaded.symbols, ListingOptions{false, false, threads});
    EXPECT_TRUE(write_image(loaded.image, *w));
    return out;
  };
  const auto memory = [](std::string& out) { return OutputSink::memory(out); };
  const auto function = [](std::string& out) {
    return OutputSink::callback(
        [](void* user, const char* data, std::size_t n) {
          static_cast<std::string*>(user)->append(data, n);
          return true;
        },
        &out);
  };
  // One thread gives the reference. It is compared with the tool once, so every later match with
  // it is a match with the tool too.
  const std::string want = listing(1, memory);
  EXPECT_EQ(want, testing::run_tool({}, text).out);
  // Counts past max_listing_threads count as that many: none wraps the ring
  // of pieces (0xffffffff + 2) or leaves it empty (0xfffffffe + 2).
  for (const unsigned threads : {0u, 1u, 2u, 5u, max_listing_threads, max_listing_threads + 1, 0xfffffffeu,
                                 0xffffffffu}) {
    EXPECT_EQ(listing(threads, memory), want) << threads;
    EXPECT_EQ(listing(threads, function), want) << threads;
    // The same counts again through convert(), which takes its thread count from its own options
    // and loads the text itself.
    ConvertOptions c;
    c.threads = threads;
    std::string out;
    ConvertOutputs outputs;
    outputs.out = OutputSink::memory(out);
    const ConvertInput inputs[] = {ConvertInput::memory(text)};
    EXPECT_EQ(convert(c, inputs, outputs).status, ConvertStatus::ok);
    EXPECT_EQ(out, want) << threads;
  }
}

// A form of conversion: its name and the options it sets.
struct ConvertForm {
  const char* name;
  std::function<void(ConvertOptions&)> set;
};

// The forms of the output that worker threads write.
const std::vector<ConvertForm>& conversion_forms() {
  static const std::vector<ConvertForm> forms = {
      {"-n", [](ConvertOptions& c) { c.dump = true; }},
      {"-n -l -T", [](ConvertOptions& c) { c.dump = c.little_endian = true; c.offset = 0x123; }},
      {"-b", [](ConvertOptions& c) { c.binary = true; }},
      {"-s -B29", [](ConvertOptions& c) { c.srecords = true; c.srecord_data_bytes = 29; }},
      {"-C", [](ConvertOptions& c) { c.c_name = "t"; }},
      {"-A", [](ConvertOptions& c) { c.asm_name = "t"; }},
      {"-f", [](ConvertOptions& c) { c.fast = true; }},
      {"-f -D -c", [](ConvertOptions& c) { c.fast = c.fast_dmark = true; c.fast_checksums = false; }},
      {"-f -s", [](ConvertOptions& c) { c.fast = c.srecords = true; }},
      {"-f -C", [](ConvertOptions& c) { c.fast = true; c.c_name = "t"; }},
  };
  return forms;
}

// All that a conversion of `inputs` in form `f` on `threads` threads
// writes: the output, the S-records and the messages.
std::string converted(const ConvertForm& f, const std::vector<ConvertInput>& inputs, unsigned threads) {
  ConvertOptions c;
  f.set(c);
  c.threads = threads;
  std::string out, srecords, messages;
  ConvertOutputs outputs;
  outputs.out = OutputSink::memory(out);
  outputs.srecords = OutputSink::memory(srecords);
  outputs.messages = OutputSink::memory(messages);
  EXPECT_EQ(convert(c, inputs, outputs).status, ConvertStatus::ok) << f.name;
  return out + "|" + srecords + "|" + messages;
}

// The same with the output and the S-records as their lengths and FNV-1a
// hashes, for conversions whose text a 32-bit process could not hold twice.
struct StreamDigest {
  uint64_t hash = 14695981039346656037u;
  uint64_t length = 0;
  static bool add(void* self, const char* data, std::size_t n) {
    auto& d = *static_cast<StreamDigest*>(self);
    for (std::size_t i = 0; i < n; ++i) d.hash = (d.hash ^ static_cast<uint8_t>(data[i])) * 1099511628211u;
    d.length += n;
    return true;
  }
  std::string text() const { return std::to_string(length) + ":" + std::to_string(hash); }
};
std::string converted_digest(const ConvertForm& f, const std::vector<ConvertInput>& inputs, unsigned threads) {
  ConvertOptions c;
  f.set(c);
  c.threads = threads;
  StreamDigest out, srecords;
  std::string messages;
  ConvertOutputs outputs;
  outputs.out = OutputSink::callback(&StreamDigest::add, &out);
  outputs.srecords = OutputSink::callback(&StreamDigest::add, &srecords);
  outputs.messages = OutputSink::memory(messages);
  EXPECT_EQ(convert(c, inputs, outputs).status, ConvertStatus::ok) << f.name;
  return out.text() + "|" + srecords.text() + "|" + messages;
}

// Every form of a conversion on worker threads writes what one thread
// writes: files long enough to be decoded in pieces, whose records follow
// on (the workers join them, and the writers' workers format from the
// image's own memory) in runs of odd lengths with gaps, or come out of
// order over each other (the joined records are split again), with symbols,
// entry points and failed records; several files in one conversion.
TEST(Threads, ConversionsOnThreadsWriteTheTextOfOne) {
  std::mt19937 random(7);
  auto bytes = [&](std::size_t n) {
    std::vector<uint8_t> b(n);
    for (auto& x : b) x = static_cast<uint8_t>(random() % 3 == 0 ? 0 : random());  // zero runs for -f
    return b;
  };
  std::string in_order = s4({{0x10000, "first"}}) + "\n";
  uint32_t a = 0x10000;
  for (int k = 0; k < 50000; ++k) {
    const std::size_t n = k < 20000 ? 32 : 29 + k % 5;
    in_order += srec(3, a, bytes(n)) + "\n";
    a += static_cast<uint32_t>(n);
    if (k % 7000 == 6999) a += 1 + k % 13;  // a gap
    if (k % 9000 == 8999) in_order += "S9030000FC\nS3050000\n" + s4({{a, "mid" + std::to_string(k)}}) + "\n";
  }
  std::string over = in_order;
  for (int k = 0; k < 40; ++k) over += srec(3, 0x10000 + static_cast<uint32_t>(random() % (a - 0x10000)), bytes(40)) + "\n";
  const std::vector<ConvertInput> inputs = {ConvertInput::memory(in_order, "a"), ConvertInput::memory(over, "b"),
                                            ConvertInput::memory(in_order, "c")};
  for (const ConvertForm& f : conversion_forms()) {
    auto run = [&](unsigned threads) { return converted(f, inputs, threads); };
    const std::string want = run(1);
    EXPECT_GT(want.size(), 3u * in_order.size() / 4) << f.name;
    for (const unsigned threads : {3u, 8u}) EXPECT_EQ(run(threads), want) << f.name << ", " << threads << " threads";
  }
}

// The same on an input large enough for a conversion to decode it and to
// write its image on threads (smaller ones run on the calling thread, where
// threads would not pay): symbols, an entry point and a failed record in the
// middle, gaps, and records out of order over the others at the end.
TEST(Threads, LargeConversionsOnThreadsWriteTheTextOfOne) {
  std::mt19937 random(13);
  std::string text = s4({{0x10000, "first"}}) + "\n";
  uint32_t a = 0x10000;
  std::vector<uint8_t> b(200);
  for (int k = 0; k < 50000; ++k) {
    for (auto& x : b) x = static_cast<uint8_t>(random() % 3 == 0 ? 0 : random());
    text += srec(3, a, b) + "\n";
    a += static_cast<uint32_t>(b.size());
    if (k % 7000 == 6999) a += 1 + k % 13;  // a gap
    if (k == 25000) text += "S9030000FC\nS3050000\n" + s4({{a, "middle"}, {a + 7, "odd"}}) + "\n";
  }
  for (int k = 0; k < 30; ++k) {
    std::vector<uint8_t> over(40, static_cast<uint8_t>(k));
    text += srec(3, 0x10000 + static_cast<uint32_t>(random() % (a - 0x10000)), over) + "\n";
  }
  ASSERT_GT(a - 0x10000u, 9u << 20);  // the image, and its text twice that
  const std::vector<ConvertInput> inputs = {ConvertInput::memory(text, "large")};
  std::vector<ConvertForm> forms = conversion_forms();
  forms.push_back({"listing", [](ConvertOptions&) {}});
  for (const ConvertForm& f : forms) {
    auto run = [&](unsigned threads) { return converted_digest(f, inputs, threads); };
    const std::string want = run(1);
    EXPECT_EQ(run(8), want) << f.name << ", 8 threads";
  }
}

// The blocks the walk lets go overwritten at once, on an image of many
// blocks: a writer whose workers still view one that is gone write other
// text than one thread.
TEST(Threads, ConversionsOnThreadsViewNoReleasedBlock) {
  std::mt19937 random(11);
  std::string text;
  for (uint32_t a = 0; a < (12u << 20); a += 32) {
    std::vector<uint8_t> b(32);
    for (auto& x : b) x = static_cast<uint8_t>(random() % 3 == 0 ? 0 : random());
    text += srec(3, a, b) + "\n";
  }
  testing::TempFile file(text);
  const std::vector<ConvertInput> inputs = {ConvertInput::file(file.path())};
  struct Form {
    const char* name;
    std::function<void(ConvertOptions&)> set;
  };
  const std::vector<Form> forms = {
      {"-n", [](ConvertOptions& c) { c.dump = true; }},
      {"-s", [](ConvertOptions& c) { c.srecords = true; }},
      {"-C", [](ConvertOptions& c) { c.c_name = "t"; }},
      {"-f", [](ConvertOptions& c) { c.fast = true; }},
  };
  for (const Form& f : forms) {
    auto run = [&](unsigned threads) {
      ConvertOptions c;
      f.set(c);
      c.threads = threads;
      std::string out;
      ConvertOutputs outputs;
      outputs.out = OutputSink::memory(out);
      EXPECT_EQ(convert(c, inputs, outputs).status, ConvertStatus::ok) << f.name;
      return out;
    };
    const std::string want = run(1);
    overwrite_released_blocks = true;
    for (const unsigned threads : {3u, 8u}) EXPECT_TRUE(run(threads) == want) << f.name << ", " << threads << " threads";
    overwrite_released_blocks = false;
  }
}

}  // namespace
}  // namespace morvel

namespace morvel {
namespace {

// The bytes form of disassemble() packs what the word form is given: the
// MIPS32 word, or the halfword at the address in bits 31-16, in either byte
// order; it reports the length the instruction takes, and 0 for code too
// short for it or an address not aligned to its mode.
TEST(Disassemble, TheBytesFormPacksWordsAndHalfwordsAsTheWordFormTakesThem) {
  SymbolTable symbols;
  symbols.add_symbol("main", 0x80001000);
  symbols.add_symbol("fn16", 0x80002001);
  symbols.build_index();
  // A MIPS16 instruction of one halfword has it in the upper half of the word, with the lower half
  // zero; an extended one or a jalx uses both. The addresses are even, as the bytes form takes the
  // mode as an argument.
  struct Case {
    Mode mode;
    uint32_t address;
    uint32_t word;  // as the word form takes it
    std::size_t length;
  } cases[] = {
      {Mode::mips32, 0x80001000, 0x27bdffe8, 4},  // addiu
      {Mode::mips32, 0x80001004, 0x0c00048d, 4},  // jal
      {Mode::mips16, 0x80002000, 0x6a640000, 2},  // li
      {Mode::mips16, 0x80002002, 0xf0106a64, 4},  // extend + li
      {Mode::mips16, 0x80002004, 0x1c001234, 4},  // jalx
      {Mode::mips16, 0x80002006, 0xe8200000, 2},  // jr ra
  };
  for (const Case& c : cases) {
    for (Endian order : {Endian::big, Endian::little}) {
      const bool little = order == Endian::little;
      // The bytes at the address: a MIPS32 word whole, MIPS16 code a halfword
      // at a time, each in the byte order.
      uint8_t code[4];
      // Stores one halfword at byte offset at, with its high byte first for big endian and second
      // for little: 0x27bd becomes 27 bd or bd 27.
      const auto put = [&](int at, uint32_t half) {
        code[at + (little ? 1 : 0)] = static_cast<uint8_t>(half >> 8);
        code[at + (little ? 0 : 1)] = static_cast<uint8_t>(half);
      };
      // A little-endian MIPS32 word is reversed as a whole, so its low half comes first:
      // 0x27bdffe8 is stored as e8 ff bd 27. MIPS16 halves keep their order and only swap their
      // own bytes: 0xf0106a64 is stored as 10 f0 64 6a.
      if (c.mode == Mode::mips32 && little) {
        put(0, c.word & 0xffff);
        put(2, c.word >> 16);
      } else {
        put(0, c.word >> 16);
        put(2, c.word & 0xffff);
      }
      DisasmContext ctx;
      ctx.symbols = &symbols;
      std::string expected;
      // The word form reads the mode from bit 0 of the address, so MIPS16 cases have it set here,
      // while the bytes form gets the even address and the mode.
      const uint32_t marked = c.mode == Mode::mips16 ? c.address | 1 : c.address;
      disassemble(ctx, expected, marked, c.word);
      // The old content shows that the bytes form replaces the string; if it appended, the line
      // would begin with "old".
      std::string line = "old";
      EXPECT_EQ(disassemble(ctx, line, code, sizeof code, c.address, c.mode, order), c.length)
          << std::hex << c.word << little;
      EXPECT_EQ(line, expected) << std::hex << c.word << little;
      EXPECT_EQ(static_cast<std::size_t>(instruction_size(marked, c.word)), c.length);
      // Too short by one halfword, or misaligned: nothing.
      line = "old";
      // The size offered is 3 bytes for a MIPS32 word, 2 for a MIPS16 instruction of 4 and 0 for
      // one of 2. Besides returning 0, the call has to empty the line, so no earlier text is taken
      // for its result.
      EXPECT_EQ(disassemble(ctx, line, code, c.length - 2 + (c.mode == Mode::mips32 ? 1 : 0), c.address, c.mode, order),
                0u);
      EXPECT_EQ(line, "");
      // An odd address is refused in MIPS16 mode too: here it is a misaligned address, not the
      // mark that the word form accepts.
      EXPECT_EQ(disassemble(ctx, line, code, sizeof code, c.address + 1, c.mode, order), 0u);
      if (c.length == 2) {
        // A one-halfword instruction at the end of the code needs no more.
        EXPECT_EQ(disassemble(ctx, line, code, 2, c.address, c.mode, order), 2u);
        EXPECT_EQ(line, expected);
      }
    }
  }
}

// The primary names and the classic ones answer alike, and the yes/no
// queries answer bool.
TEST(ClassicNames, AnswerAsThePrimaryNames) {
  static_assert(std::is_same_v<decltype(is_branch(0, 0)), bool>);
  static_assert(std::is_same_v<decltype(is_branch_likely(0)), bool>);
  static_assert(std::is_same_v<decltype(is_conditional_branch(0, 0)), bool>);
  static_assert(std::is_same_v<decltype(is_jump_register(0, 0)), bool>);
  static_assert(std::is_same_v<decltype(is_call(0, 0)), bool>);
  static_assert(std::is_same_v<decltype(is_jr(0, 0)), bool>);
  static_assert(std::is_same_v<decltype(is_jal(0, 0)), bool>);
  static_assert(std::is_same_v<decltype(mips16_is_branch(0, 0)), bool>);
  static_assert(std::is_same_v<decltype(is_mips16_extended(0)), bool>);
  // The address picks the mode: the even ones pair with MIPS32 words and the odd ones with MIPS16
  // code, both plain and extended.
  const std::pair<uint32_t, uint32_t> code[] = {
      {0x80001000, 0x10850003}, {0x80001000, 0x0c00048d}, {0x80001000, 0x03e00008}, {0x80001000, 0x0320f809},
      {0x80001000, 0x27bdffe8}, {0x80002001, 0x1c001234}, {0x80002001, 0xe8200000}, {0x80002001, 0x2403e820},
      {0x80002001, 0xf0106a64}, {0x80002001, 0x6a640000}};
  for (const auto& [address, word] : code) {
    EXPECT_EQ(is_jr(address, word), is_jump_register(address, word)) << std::hex << word;
    EXPECT_EQ(is_jal(address, word), is_call(address, word)) << std::hex << word;
    EXPECT_EQ(actual_branch_target_address(address, word), next_address(address, word)) << std::hex << word;
    EXPECT_EQ(instr_size(address, word), instruction_size(address, word));
    EXPECT_EQ(mips16_is_extended(word), is_mips16_extended(word));
    // Each name gets its own context and string, so the second call cannot profit from anything
    // the first one left there.
    DisasmContext a, b;
    std::string one, two;
    EXPECT_EQ(disasm(a, one, address, word), disassemble(b, two, address, word));
    EXPECT_EQ(one, two);
    // Both strings start with the same text, which shows whether the two names treat existing
    // content alike. Setting bit 0 makes even the MIPS32 words of the table go through the MIPS16
    // decoder.
    one = two = "label ";
    EXPECT_EQ(dis16(a, one, address | 1, word), append_mips16(b, two, address | 1, word));
    EXPECT_EQ(one, two);
  }
  SymbolTable t;
  t.add_symbol("f32", 0x1000);
  t.add_symbol("f16", 0x2001);
  t.add_symbol("both32", 0x3000);
  t.add_symbol("both16", 0x3001);
  t.build_index();
  // 0x3000 has a symbol of each mode and the MIPS16 one wins. Only an exact address answers, so
  // 0x1004 after f32 gives nothing. The query wants the even address: 0x2000 finds f16, while the
  // stored value 0x2001 does not.
  struct ModeCase { uint32_t address; std::optional<Mode> mode; } modes[] = {
      {0x1000, Mode::mips32}, {0x2000, Mode::mips16}, {0x3000, Mode::mips16}, {0x1004, std::nullopt},
      {0x2001, std::nullopt}, {0x0, std::nullopt}};
  for (const ModeCase& c : modes) {
    EXPECT_EQ(t.mode_at(c.address), c.mode) << std::hex << c.address;
    int flag = -1;
    t.setTiny(c.address, flag);
    // setTiny() writes 1 for MIPS16 and 0 for MIPS32 and leaves the flag alone when no symbol is
    // there, which the starting value of -1 makes visible.
    EXPECT_EQ(flag, !c.mode ? -1 : *c.mode == Mode::mips16 ? 1 : 0);
  }
  std::string listed, classic;
  t.append_symbol_list(listed);
  t.prsyms(classic);
  EXPECT_EQ(listed, classic);
  // Comparing the two lists alone would pass if both were empty or wrong in the same way, so the
  // text is pinned too: eight digits, a space and the name, with the odd MIPS16 values shown
  // unchanged.
  EXPECT_EQ(listed, "00003001 both16\n00003000 both32\n00002001 f16\n00001000 f32\n");
  std::string label;
  // 0x1008 lies between symbols, so the label is made from f32 and an offset of 8. The return
  // value 1 says one was found, and without it the comparison below would mean nothing.
  ASSERT_EQ(t.adr2symoff(label, 0x1008, 0), 1);
  EXPECT_EQ(label, t.label_of(0x1008));
}

}  // namespace
}  // namespace morvel
