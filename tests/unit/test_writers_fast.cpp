// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "helpers/fastdecode.h"
#include "writers/fast.h"

namespace morvel {
namespace {

using Script = std::function<void(FastEncoder&)>;

// Runs a script on a new encoder and returns the text without flushing. A script that leaves bytes
// or a zero run pending must call fastFlush or txeof itself, or they are absent from the result.
std::string encode(bool cflag, const Script& script) {
  Output out;
  FastEncoder enc(out, cflag);
  script(enc);
  return out.str();
}

void bytes(FastEncoder& e, std::initializer_list<int> list) {
  for (int b : list) e.fastSend(static_cast<uint8_t>(b));
}

// A group is three bytes, which the encoder writes as four characters or, if they are zero, counts
// into a run. The argument is in groups because the run limit of 4095 is.
void zero_groups(FastEncoder& e, int groups) {
  for (int i = 0; i < 3 * groups; ++i) e.fastSend(0);
}

// The bytes 1, 2, 3 encode as AQID and never join a zero run, so each group adds exactly four
// characters; the line tests rely on this to reach a given column.
void data_groups(FastEncoder& e, int groups) {
  for (int i = 0; i < groups; ++i) bytes(e, {1, 2, 3});
}

// Lengths leave out the line feed. A final feed adds no empty line, while text after the last feed
// counts as one: "ab\n" gives {2} and "ab\ncd" gives {2, 2}.
std::vector<std::size_t> line_lengths(const std::string& s) {
  std::vector<std::size_t> lengths;
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t nl = s.find('\n', start);
    // The last line may have no feed, as most scripts here do not end with txeof.
    if (nl == std::string::npos) nl = s.size();
    lengths.push_back(nl - start);
    start = nl + 1;
  }
  return lengths;
}

TEST(FastEncoder, AlphabetIsBase64WithCommaAndDotAndUsesLowSixBits) {
  // 64 is 1000000 in binary, whose low six bits are 0, hence A again; 0xffffffff keeps 63, the
  // dot.
  struct Case { uint32_t value; char expected; } cases[] = {
      {0, 'A'}, {25, 'Z'}, {26, 'a'}, {51, 'z'}, {52, '0'}, {61, '9'},
      {62, ','}, {63, '.'}, {64, 'A'}, {0xffffffff, '.'},
  };
  for (const auto& c : cases) EXPECT_EQ(b2a(c.value), c.expected) << c.value;
}

TEST(FastEncoder, WritesRecordsGroupsAndZeroRunsExactly) {
  // A record is a slash, a letter and 12 bits in two characters. /Z counts zero groups up to 0xfff
  // = 4095; the next zero group is written out as AAAA and counting starts again, so 4097 groups
  // give /Z.., AAAA and /ZAB. Left-over bytes go out singly as /B. A symbol record ends with a
  // comma and is filled with X to a multiple of four characters: /Sab, has five and takes three.
  struct Case { const char* what; bool cflag; Script script; const char* expected; } cases[] = {
      {"four bytes with checksum", true,
       [](FastEncoder& e) { e.txaddr(0x80000000); bytes(e, {0x12, 0x34, 0x56, 0x78}); e.txeof(0x80000003); },
       "/ACAAAAAEjRW/BB4/CZx/ACAAAAD/EAA\n"},
      {"four bytes without checksum", false,
       [](FastEncoder& e) { e.txaddr(0x80000000); bytes(e, {0x12, 0x34, 0x56, 0x78}); e.txeof(0x80000003); },
       "/ACAAAAAEjRW/BB4/ACAAAAD/EAA\n"},
      {"4095 zero groups then data", true,
       [](FastEncoder& e) { e.txaddr(0x1000); zero_groups(e, 4095); bytes(e, {1, 2, 3}); },
       "/AAAABAA/Z..AQID"},
      {"4095 zero groups then flush", true,
       [](FastEncoder& e) { e.txaddr(0x1000); zero_groups(e, 4095); e.fastFlush(); }, "/AAAABAA/Z.."},
      {"4096th zero group written explicitly", true,
       [](FastEncoder& e) { e.txaddr(0x1000); zero_groups(e, 4096); e.fastFlush(); }, "/AAAABAA/Z..AAAA"},
      {"4097 zero groups and two zero bytes", true,
       [](FastEncoder& e) { e.txaddr(0x1000); zero_groups(e, 4097); bytes(e, {0, 0}); e.fastFlush(); },
       "/AAAABAA/Z..AAAA/ZAB/BAA/BAA"},
      {"8191 zero groups", true, [](FastEncoder& e) { zero_groups(e, 8191); e.fastFlush(); }, "/Z..AAAA/Z.."},
      {"8192 zero groups", true, [](FastEncoder& e) { zero_groups(e, 8192); e.fastFlush(); }, "/Z..AAAA/Z..AAAA"},
      {"one zero group", true, [](FastEncoder& e) { zero_groups(e, 1); e.fastFlush(); }, "/ZAB"},
      {"one pending byte", true, [](FastEncoder& e) { bytes(e, {0x41}); e.fastFlush(); }, "/BBB"},
      {"two pending bytes, earlier first", true, [](FastEncoder& e) { bytes(e, {0x41, 0xff}); e.fastFlush(); },
       "/BBB/BD."},
      {"pending zero byte is not a zero run", true, [](FastEncoder& e) { bytes(e, {0}); e.fastFlush(); }, "/BAA"},
      {"zero run before left-over byte", true,
       [](FastEncoder& e) { bytes(e, {0, 0, 0, 0x41}); e.fastFlush(); }, "/ZAB/BBB"},
      {"address record flushes first", true, [](FastEncoder& e) { bytes(e, {1}); e.txaddr(0x10); },
       "/BAB/AAAAAAQ"},
      {"flush with nothing pending", true, [](FastEncoder& e) { e.fastFlush(); }, ""},
      {"symbol main", true, [](FastEncoder& e) { e.txsym(0x80000010, "main"); }, "/ACAAAAQ/Smain,X"},
      {"symbol a", true, [](FastEncoder& e) { e.txsym(0, "a"); }, "/AAAAAAA/Sa,"},
      {"symbol ab", true, [](FastEncoder& e) { e.txsym(0, "ab"); }, "/AAAAAAA/Sab,XXX"},
      {"symbol abc", true, [](FastEncoder& e) { e.txsym(0, "abc"); }, "/AAAAAAA/Sabc,XX"},
      {"empty symbol name", true, [](FastEncoder& e) { e.txsym(0, ""); }, "/AAAAAAA/S,X"},
      {"marks", true, [](FastEncoder& e) { e.send12("/D", 0); e.send12("/K", 0); }, "/DAA/KAA"},
      {"record argument cut to 12 bits", true, [](FastEncoder& e) { e.send12("/Z", 0x1fff); }, "/Z.."},
      {"group cut to 24 bits", true, [](FastEncoder& e) { e.send24(0xff123456); }, "EjRW"},
      {"address top byte in the record", true, [](FastEncoder& e) { e.txaddr(0xffffffff); }, "/AD....."},
  };
  for (const auto& c : cases) EXPECT_EQ(encode(c.cflag, c.script), c.expected) << c.what;
}

TEST(FastEncoder, BreaksLinesBeforeUnitsThatPassColumn499) {
  // A unit moves to the next line when it would pass column 499: after 488 characters an address
  // of 8 ends at 496 and stays, after 492 it would end at 500 and moves. The end sequence after
  // 496 characters gives a line of 8 + 4 = 12, and its line feed puts the following address on a
  // new line.
  struct Case { const char* what; Script script; std::vector<std::size_t> lines; } cases[] = {
      {"124 groups fill a line", [](FastEncoder& e) { data_groups(e, 124); }, {496}},
      {"125th group starts a line", [](FastEncoder& e) { data_groups(e, 125); }, {496, 4}},
      {"address after 488 characters stays", [](FastEncoder& e) { data_groups(e, 122); e.txaddr(1); }, {496}},
      {"address after 492 characters moves", [](FastEncoder& e) { data_groups(e, 123); e.txaddr(1); }, {492, 8}},
      {"address after 496 characters moves", [](FastEncoder& e) { data_groups(e, 124); e.txaddr(1); }, {496, 8}},
      {"record after 492 characters stays", [](FastEncoder& e) { data_groups(e, 123); e.send12("/D", 0); }, {496}},
      {"symbol moves apart from its address",
       [](FastEncoder& e) { data_groups(e, 122); e.txsym(1, "abcdefg"); }, {496, 12}},
      {"end sequence ends the line",
       [](FastEncoder& e) { data_groups(e, 124); e.txeof(1); e.txaddr(2); }, {496, 12, 8}},
  };
  // Encoded without checksums, so that no /C record adds to the lengths in the table.
  for (const auto& c : cases) EXPECT_EQ(line_lengths(encode(false, c.script)), c.lines) << c.what;
}

TEST(FastEncoder, SymbolLongerThanALineStandsWholeOnItsOwnLine) {
  // Far longer than the 499 characters of a line. A symbol record cannot be split, so it is
  // expected whole between two line feeds: 2 + 70000 + 1 characters and one X of padding make
  // 70004.
  const std::string name(70000, 'n');
  const std::string got = encode(true, [&](FastEncoder& e) {
    e.txsym(0, name);
    e.send12("/D", 0);
  });
  EXPECT_EQ(got, "/AAAAAAA\n/S" + name + ",X\n/DAA");
  // The decoder takes the long line for the symbol it is.
  const test::FastStream decoded = test::decode_fast(encode(false, [&](FastEncoder& e) {
    e.txsym(0x100, name);
    e.txeof(0);
  }));
  // The message is evaluated only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(decoded.errors.empty()) << decoded.errors.front();
  // An ASSERT, because the next line indexes the first symbol and must not run without one.
  ASSERT_EQ(decoded.symbols.size(), 1u);
  EXPECT_EQ(decoded.symbols[0].second, name);
}

TEST(FastEncoder, ChecksumCarriesTheEndOfOneBlockIntoTheNext) {
  // The sums agree with adding each record's value in 12-bit parts: 0x80 for the address, 0x123 +
  // 0x456 for the group and 0x78 for the left-over byte make 0x671. The final address adds 0x80 +
  // 0x003 = 0x83 after the checksum is out, so the second block shows 0x6f4, written b0.
  const std::string two_blocks = encode(true, [](FastEncoder& e) {
    for (int block = 0; block < 2; ++block) {
      e.txaddr(0x80000000);
      bytes(e, {0x12, 0x34, 0x56, 0x78});
      e.txeof(0x80000003);
    }
  });
  // 0x671 of the data plus 0x83 of the first block's final address record.
  EXPECT_EQ(two_blocks, "/ACAAAAAEjRW/BB4/CZx/ACAAAAD/EAA\n/ACAAAAAEjRW/BB4/Cb0/ACAAAAD/EAA\n");
}

// Bytes with long zero runs (across the 4095/4096 group limits) and short
// non-zero stretches.
std::vector<uint8_t> zero_heavy(std::mt19937& rng, std::size_t n) {
  // The vector starts as zeros, so a zero run is made just by moving i forward.
  std::vector<uint8_t> v(n);
  // Lengths in bytes around the group limits: 12285 is 3 * 4095, 12288 is 3 * 4096, 24573 is 3 *
  // 8191 and 24576 is 3 * 8192. Those not divisible by three shift the group boundaries of what
  // follows.
  const std::size_t runs[] = {1, 2, 3, 12284, 12285, 12286, 12288, 12290, 24573, 24576, 24579};
  std::size_t i = 0;
  while (i < n) {
    const std::size_t zeros = runs[rng() % std::size(runs)];
    i += std::min(zeros, n - i);
    // Draws 0 to 7 bytes, about a third of them forced to zero. With 0 drawn, two zero runs join
    // into a longer one.
    for (std::size_t k = rng() % 8; k > 0 && i < n; --k) v[i++] = static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng());
  }
  return v;
}

TEST(FastEncoder, BulkSendWritesWhatSingleBytesWrite) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    // Odd rounds take zero-heavy data and even rounds mixed data, with at least a quarter zeros.
    // As the piece size below changes every two rounds, both kinds meet both small and large
    // pieces.
    const std::vector<uint8_t> data = round % 2 ? zero_heavy(rng, 200000) : [&] {
      std::vector<uint8_t> v(5000);
      for (auto& b : v) b = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
      return v;
    }();
    // The byte-by-byte text is the reference; both encodings use the same addresses and checksums,
    // so the way the data is cut is their only difference.
    const std::string single = encode(true, [&](FastEncoder& e) {
      e.txaddr(0x100);
      for (uint8_t b : data) e.fastSend(b);
      e.txeof(0x100 + static_cast<uint32_t>(data.size()) - 1);
    });
    const std::string bulk = encode(true, [&](FastEncoder& e) {
      e.txaddr(0x100);
      std::size_t i = 0;
      while (i < data.size()) {
        // Pieces of a few bytes, whose groups span calls, or large ones.
        const std::size_t k =
            std::min<std::size_t>(data.size() - i, round % 4 < 2 ? rng() % 8 : rng() % 40000);
        // k may be 0, which must write nothing and leave a pending group as it was.
        e.fastSend(data.data() + i, k);
        i += k;
      }
      e.txeof(0x100 + static_cast<uint32_t>(data.size()) - 1);
    });
    ASSERT_EQ(bulk, single) << "round " << round;
  }
}

// One input file as the conversion pass hands it to the encoder.
struct Block {
  // Value and name, sent before the block's first run.
  std::vector<std::pair<uint32_t, std::string>> symbols;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> runs;  // ascending, not adjacent
};

// Writes the blocks one after another through a single encoder, so checksum and line state pass
// from one to the next, as in a stream of several files.
std::string encode_blocks(const std::vector<Block>& blocks, bool cflag, bool dflag) {
  return encode(cflag, [&](FastEncoder& e) {
    for (const Block& b : blocks) {
      if (dflag) e.send12("/D", 0);
      // Comes before the block's records, since the decoder reports a checksum that has no /K
      // mark.
      if (cflag) e.send12("/K", 0);
      for (const auto& [value, name] : b.symbols) e.txsym(value, name);
      uint32_t last = 0;
      for (const auto& [address, run] : b.runs) {
        e.txaddr(address);
        e.fastSend(run.data(), run.size());
        // Last byte of the run, modulo 2^32: the run of 256 bytes at 0xffffff00 ends at
        // 0xffffffff. It needs a run that is not empty.
        last = address + static_cast<uint32_t>(run.size()) - 1;
      }
      e.txeof(last);
    }
  });
}

TEST(FastEncoder, DecodedStreamGivesBackImageSymbolsAndEnds) {
  std::mt19937 rng(11);
  auto random_bytes = [&](std::size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
  };
  // Covers an odd symbol value, an empty name, a run of 2 bytes that fills no group, and 9000 zero
  // groups, which pass the limit of one zero record twice.
  const Block first{{{0x80000010, "main"}, {0x80000021, "mips16_fn"}, {0x00000000, ""}, {0x80000200, "abc"}},
                    {{0x80000000, random_bytes(1000)}, {0x80001000, zero_heavy(rng, 40000)},
                     {0x80020000, random_bytes(2)}, {0x80030000, std::vector<uint8_t>(3 * 9000, 0)}}};
  // Holds a run of a single byte and one that ends on the last 32-bit address.
  const Block second{{{0x10, "second_file_symbol"}},
                     {{0x0, random_bytes(1)}, {0x40, random_bytes(301)}, {0xffffff00, random_bytes(256)}}};
  // Has no symbols, and its 12290 bytes start at 0x7fffffff and cross into 0x80000000.
  const Block third{{}, {{0x7fffffff, zero_heavy(rng, 3 * 4096 + 2)}}};
  struct Case { bool cflag; bool dflag; std::vector<Block> blocks; } cases[] = {
      {true, false, {first}}, {false, false, {first}}, {true, true, {first, second}},
      {false, true, {second, first}}, {true, false, {second, third, first}},
  };
  for (const auto& c : cases) {
    const std::string stream = encode_blocks(c.blocks, c.cflag, c.dflag);
    const test::FastStream got = test::decode_fast(stream);
    SCOPED_TRACE(testing::Message() << "cflag " << c.cflag << " dflag " << c.dflag << " blocks " << c.blocks.size());
    EXPECT_EQ(got.errors, std::vector<std::string>{});
    // The expected image is built from the input runs with the decoder helper's own add_run, so
    // both sides have the same form.
    std::map<uint32_t, std::vector<uint8_t>> image;
    std::vector<std::pair<uint32_t, std::string>> symbols;
    std::vector<uint32_t> ends;
    for (const Block& b : c.blocks) {
      for (const auto& [a, run] : b.runs) test::add_run(image, a, run);
      symbols.insert(symbols.end(), b.symbols.begin(), b.symbols.end());
      // back() needs at least one run in each block, which the three blocks above have.
      ends.push_back(b.runs.back().first + static_cast<uint32_t>(b.runs.back().second.size()) - 1);
    }
    // Compared inside EXPECT_TRUE so that a failure does not print thousands of bytes.
    EXPECT_TRUE(got.image == image);
    EXPECT_EQ(got.symbols, symbols);
    EXPECT_EQ(got.ends, ends);
    // One checksum for each block when they are on, none otherwise.
    EXPECT_EQ(got.checksums, c.cflag ? static_cast<int>(c.blocks.size()) : 0);
  }
}

TEST(FastDecoder, ReportsStreamsThatBreakTheFormat) {
  // 492 characters: with the address of 8 and the end record of 4 they make the 504 reported. The
  // long symbol line also comes to 504; its record alone takes 500, and it is the /EAA behind it
  // that breaks the rule. The wrong checksum is one too high, Zy for Zx.
  const std::string groups_123(123 * 4, 'A');
  struct Case { const char* what; std::string stream; const char* error; } cases[] = {
      {"wrong checksum", "/KAA/ACAAAAAEjRW/BB4/CZy/ACAAAAD/EAA\n", "checksum"},
      {"line over 499 characters", "/AAAAAAA" + groups_123 + "/EAA\n", "line of 504"},
      {"long symbol line with more on it", "/AAAAAAA\n/S" + std::string(494, 's') + ",XXX/EAA\n", "line of 504"},
      {"address group on the next line", "/AAA\nAAAA/AAAAAAA/EAA\n", "same line"},
      {"symbol padding", "/AAAAAAA/Sab,XXY\n", "padding"},
      {"data before any address", "AAAA/AAAAAAA/EAA\n", "before any address"},
      {"no line feed after the end record", "/AAAAAAA/EAA", "without a line feed"},
      {"character outside the alphabet", "/AAAAAAAA*AA/AAAAAAA/EAA\n", "alphabet"},
      {"checksum without the mark", "/AAAAAAA/CAA/AAAAAAA/EAA\n", "without /K"},
  };
  for (const auto& c : cases) {
    const auto errors = test::decode_fast(c.stream).errors;
    // Stops the test here if the decoder reports nothing, because front() below needs an element.
    ASSERT_FALSE(errors.empty()) << c.what;
    // Only the first error is checked, and only for a part of its text, so later errors that
    // follow from it do not matter.
    EXPECT_NE(errors.front().find(c.error), std::string::npos) << c.what << ": " << errors.front();
  }
}

}  // namespace
}  // namespace morvel
