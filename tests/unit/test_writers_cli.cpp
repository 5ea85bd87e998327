// SPDX-License-Identifier: MIT
// The fast format through the whole tool: streams of several files decoded
// back and compared with their images and symbols. (The whole outputs of
// small files are golden cases, tests/cases.)
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "helpers/fastdecode.h"
#include "helpers/run_tool.h"
#include "text/format.h"

namespace morvel {
namespace {

// Builds S-record files from known bytes and symbols, runs the tool on them and checks that its
// decoded output gives the same contents back. An InputFile turns its symbols and pieces into
// record text, which a Tool writes into its own temporary directory. The test passes those paths
// to the tool and compares the decoded stream with expectations computed from the same InputFile
// objects. Random contents come from a fixed seed, so a failing run can be repeated.
std::string hex2(unsigned v) {
  return {text::hex_pairs_upper.pair[v & 0xff], 2};
}

// S3 records of `bytes` from `address` on, `per` bytes per record.
std::string s3_records(uint32_t address, const std::vector<uint8_t>& bytes, std::size_t per = 32) {
  std::string s;
  // The count byte covers four address bytes, the data and the checksum, hence n + 5. It has to
  // fit in two digits, so per may be at most 250, and a per of 0 would never advance.
  for (std::size_t i = 0; i < bytes.size(); i += per) {
    const std::size_t n = std::min(per, bytes.size() - i);
    const uint32_t a = address + static_cast<uint32_t>(i);
    unsigned sum = static_cast<unsigned>(n) + 5;
    s += "S3" + hex2(static_cast<unsigned>(n) + 5);
    for (int shift = 24; shift >= 0; shift -= 8) {
      sum += (a >> shift) & 0xff;
      s += hex2((a >> shift) & 0xff);
    }
    for (std::size_t k = 0; k < n; ++k) {
      sum += bytes[i + k];
      s += hex2(bytes[i + k]);
    }
    // The sum already includes the count, address and data bytes; the checksum is the ones'
    // complement of its low byte.
    s += hex2(~sum & 0xff) + "\n";
  }
  return s;
}

// One S4 record holding all `symbols`.
std::string s4_record(const std::vector<std::pair<uint32_t, std::string>>& symbols) {
  std::string entries;
  // Starts at 2, then each symbol adds its eight value digits and its name but not the comma.
  // "main", "mips16_entry" and an empty name give 2 + 12 + 20 + 8 = 42, written as 2A.
  std::size_t count = 2;
  for (const auto& [value, name] : symbols) {
    char v[8];
    text::hex_fixed(v, value, 8, text::hex_upper);
    entries += std::string(v, 8) + name + ",";
    count += 8 + name.size();
  }
  return "S4" + hex2(static_cast<unsigned>(count)) + entries + "00\n";
}

// The last piece of a file must not be empty, because the test takes its final byte as the end
// address.
struct Piece {
  uint32_t address;
  std::vector<uint8_t> bytes;
};

struct InputFile {
  std::vector<std::pair<uint32_t, std::string>> symbols;
  std::vector<Piece> pieces;  // ascending, with gaps between them
  std::string text() const {
    std::string s = "S00600004844521B\n";
    if (!symbols.empty()) s += s4_record(symbols);
    // Record length varies with piece size, from 16 to 42 bytes: 1000 bytes give 17 per record,
    // 5000 give 21.
    for (const Piece& p : pieces) s += s3_records(p.address, p.bytes, 16 + p.bytes.size() % 27);
    return s + "S7058000000077\n";
  }
};

// Owns one temporary directory, deleted with the object, so paths from add() are usable only while
// the Tool lives.
class Tool {
 public:
  Tool() : dir_(testing::temp_directory()) {}
  ~Tool() { std::filesystem::remove_all(dir_); }

  std::string add(const InputFile& f) {
    const std::string name = dir_ + "/in" + std::to_string(files_++) + ".srec";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool can open it.
    std::ofstream(name) << f.text();
    return name;
  }

  // Runs the tool; returns standard output, and standard error in `err`.
  std::string run(const std::vector<std::string>& args, std::string* err = nullptr) {
    testing::ToolResult r = testing::run_tool(args);
    status = r.status;
    if (err) *err = r.err;
    return r.out;
  }
  // Exit status of the latest run(), overwritten by the next one.
  int status = 0;

 private:
  std::string dir_;
  int files_ = 0;
};

std::vector<uint8_t> random_bytes(std::mt19937& rng, std::size_t n, int zero_percent = 0) {
  std::vector<uint8_t> v(n);
  // The first draw decides whether the byte is forced to zero, the second supplies its value,
  // which may also be zero.
  for (auto& b : v) b = static_cast<uint8_t>(static_cast<int>(rng() % 100) < zero_percent ? 0 : rng());
  return v;
}

std::vector<uint8_t> concat(std::vector<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

TEST(FastFormatTool, StreamDecodesToTheImageAndSymbolsOfEveryFile) {
  std::mt19937 rng(17);
  // A zero run of 5000 groups, runs that leave one or two bytes over, a
  // piece that touches the previous one, symbols including MIPS16 and empty names.
  const InputFile first{
      {{0x80000010, "main"}, {0x80000401, "mips16_entry"}, {0x80100000, ""}},
      {{0x80000000, random_bytes(rng, 1000)},
       {0x80001000, concat({random_bytes(rng, 7), std::vector<uint8_t>(3 * 5000, 0), random_bytes(rng, 301, 30)})},
       {0x80020000, random_bytes(rng, 2)},
       {0x80020002, random_bytes(rng, 40)}}};
  const InputFile second{{{0x00000100, "second"}}, {{0x00000000, random_bytes(rng, 1)}, {0x00000100, random_bytes(rng, 5000, 50)}}};

  struct Case { std::vector<std::string> options; std::vector<const InputFile*> files; uint32_t offset; } cases[] = {
      {{"-f"}, {&first}, 0},
      {{"-f", "-c"}, {&first}, 0},
      {{"-f", "-D"}, {&first, &second}, 0},
      {{"-fDc"}, {&second, &first}, 0},
      {{"-f", "-T1000"}, {&first, &second}, 0x1000},
  };
  for (const auto& c : cases) {
    Tool tool;
    std::vector<std::string> args = c.options;
    for (const InputFile* f : c.files) args.push_back(tool.add(*f));
    std::string err;
    const std::string stream = tool.run(args, &err);
    std::string what;
    for (const auto& a : c.options) what += a + " ";
    SCOPED_TRACE(what + std::to_string(c.files.size()) + " files");
    ASSERT_EQ(tool.status, 0);
    EXPECT_EQ(err, "");

    // Searches the joined option text, so a new option containing the letter c or D for another
    // purpose would upset these flags.
    const bool checksums = what.find('c') == std::string::npos;
    const bool dmark = what.find('D') != std::string::npos;
    const test::FastStream got = test::decode_fast(stream);
    EXPECT_EQ(got.errors, std::vector<std::string>{});

    std::map<uint32_t, std::vector<uint8_t>> image;
    std::vector<std::pair<uint32_t, std::string>> symbols;
    std::vector<uint32_t> ends;
    for (const InputFile* f : c.files) {
      for (const Piece& p : f->pieces) test::add_run(image, p.address + c.offset, p.bytes);
      symbols.insert(symbols.end(), f->symbols.begin(), f->symbols.end());  // values without the offset
      const Piece& last = f->pieces.back();
      // End addresses are inclusive and move with the offset: 40 bytes at 0x80020002 end at
      // 0x80020029, or 0x80021029 with -T1000.
      ends.push_back(last.address + c.offset + static_cast<uint32_t>(last.bytes.size()) - 1);
    }
    EXPECT_TRUE(got.image == image);
    EXPECT_EQ(got.symbols, symbols);
    EXPECT_EQ(got.ends, ends);
    EXPECT_EQ(got.checksums, checksums ? static_cast<int>(c.files.size()) : 0);

    // Each block: its marks, then its symbols, then its data.
    std::string order;
    for (const auto& e : got.events) {
      using K = test::FastEvent::Kind;
      switch (e.kind) {
        case K::mark: order += e.name; break;
        case K::symbol: if (order.empty() || order.back() != 's') order += 's'; break;
        case K::end: order += '|'; break;
        case K::checksum: break;
        default: if (order.empty() || order.back() != 'd') order += 'd'; break;
      }
    }
    std::string want;
    for (const InputFile* f : c.files)
      want += std::string(dmark ? "D" : "") + (checksums ? "K" : "") + (f->symbols.empty() ? "" : "s") + "d|";
    EXPECT_EQ(order, want);
  }
}

}  // namespace
}  // namespace morvel
