// SPDX-License-Identifier: MIT
// The writers that format on worker threads (the word dump, the S-records,
// the declarations)
// write the text of one thread: runs that leave words unfinished, gaps,
// runs longer than a piece, several files.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "text/output.h"
#include "writers/decl.h"
#include "writers/dump.h"
#include "writers/piece_writer.h"
#include "writers/srec_writer.h"

namespace morvel {
namespace {

// Two files of runs of every length from 1 to 600 bytes, some after a gap,
// about 1.5 MB in all: many pieces of the workers; then a file of two long
// runs.
std::string drive(Writer& w, Output& out) {
  std::vector<uint8_t> bytes(600);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  for (int file = 0; file < 2; ++file) {
    w.start_file();
    uint32_t address = 0x1000u * static_cast<uint32_t>(file);
    uint32_t last = 0;
    for (uint32_t k = 0; k < 5000; ++k) {
      const uint32_t n = 1 + (k * 37u) % 600u;
      w.bytes(address, bytes.data(), n);
      last = address + n - 1;
      address += n + (k % 11 == 0 ? 5 : 0);
    }
    w.end_file(last);
  }
  // Runs longer than the items the writers hand to the workers, one across
  // 0xffffffff.
  std::vector<uint8_t> run(40000);
  for (std::size_t i = 0; i < run.size(); ++i) run[i] = static_cast<uint8_t>(i * 13 + 1);
  w.start_file();
  w.bytes(0x100000, run.data(), run.size());
  w.bytes(0xfffff003, run.data(), run.size());
  w.end_file(0xfffff003u + static_cast<uint32_t>(run.size() - 1));
  w.flush();
  return out.str();
}

TEST(PieceWriters, DumpAndSrecordsWithWorkersWriteTheTextOfOneThread) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<Writer>(Output&, unsigned)> make;
  } cases[] = {
      {"dump", [](Output& o, unsigned t) { return std::make_unique<DumpWriter>(o, ByteOrder{false}, t); }},
      {"dump -l", [](Output& o, unsigned t) { return std::make_unique<DumpWriter>(o, ByteOrder{true}, t); }},
      {"S-records", [](Output& o, unsigned t) { return std::make_unique<SrecWriter>(o, 32, t); }},
      {"S-records -B7", [](Output& o, unsigned t) { return std::make_unique<SrecWriter>(o, 7, t); }},
      {"S-records -B250", [](Output& o, unsigned t) { return std::make_unique<SrecWriter>(o, 250, t); }},
      {"C", [](Output& o, unsigned t) { return std::make_unique<DeclWriter>(o, DeclSettings{"c", {}}, t); }},
      {"assembler", [](Output& o, unsigned t) { return std::make_unique<DeclWriter>(o, DeclSettings{{}, "a"}, t); }},
      {"C and assembler",
       [](Output& o, unsigned t) { return std::make_unique<DeclWriter>(o, DeclSettings{"c", "a"}, t); }},
  };
  for (const Case& c : cases) {
    Output one;
    const std::string want = drive(*c.make(one, 1), one);
    ASSERT_GT(want.size(), std::size_t{1} << 20) << c.what;
    for (const unsigned threads : {2u, 5u}) {
      Output many;
      EXPECT_EQ(drive(*c.make(many, threads), many), want) << c.what << ", threads " << threads;
    }
  }
}

// Items gathered into pieces of any size come out in order.
TEST(PieceWriters, ItemsComeOutInOrderWhateverThePieceSize) {
  auto format = [](const void*, Output& text, uint32_t address, const uint8_t* bytes, uint32_t n) {
    text.write(std::to_string(address) + ":" + std::string(reinterpret_cast<const char*>(bytes), n) + "\n");
  };
  std::string want;
  for (uint32_t k = 0; k < 5000; ++k) want += std::to_string(k) + ":" + std::string(k % 13 + 1, 'a' + k % 26) + "\n";
  for (const std::size_t piece : {std::size_t{1}, std::size_t{10}, std::size_t{999}, std::size_t{1} << 20}) {
    for (const unsigned threads : {1u, 3u}) {
      Output out;
      {
        PieceWriter w(out, threads, format, nullptr, PieceWriter::Joins::never, piece);
        for (uint32_t k = 0; k < 5000; ++k) {
          const std::string s(k % 13 + 1, static_cast<char>('a' + k % 26));
          w.add(k, reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size()));
          if (k == 2500) {
            w.flush();
            out.write("");
          }
        }
        w.flush();
      }
      EXPECT_EQ(out.str(), want) << piece << " " << threads;
    }
  }
}

}  // namespace
}  // namespace morvel
