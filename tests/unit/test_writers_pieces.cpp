// SPDX-License-Identifier: MIT
// The writers that format on worker threads (the word dump, the S-records,
// the declarations, the fast format)
// write the text of one thread: runs that leave words unfinished, gaps,
// runs longer than a piece, several files.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/shared_chunk.h"
#include "text/output.h"
#include "writers/decl.h"
#include "writers/dump.h"
#include "writers/fast.h"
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
      {"fast", [](Output& o, unsigned t) { return std::make_unique<FastWriter>(o, FastSettings{}, t); }},
      {"fast -D -c",
       [](Output& o, unsigned t) { return std::make_unique<FastWriter>(o, FastSettings{true, false}, t); }},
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

// What the fast writer is handed, step by step: files, symbols, runs (at an
// address that breaks or follows on), flushes.
struct FastCall {
  enum class Kind { start, symbol, bytes, flush, end } kind;
  uint32_t address = 0;
  std::vector<uint8_t> data;  // bytes; symbol: the name
};

// Runs of every kind the encoder treats apart, in a stream long against the
// pieces: zero runs of up to and past 4095 and 4096 groups (and many times
// that), runs of 1 and 2 bytes before a break and runs that leave a group
// unfinished for the next, data with few or many zeros, addresses that wrap
// at 2^32, symbols (one longer than a line) between runs and a flush in the
// middle of a group.
std::vector<FastCall> fast_calls(uint32_t seed, std::size_t scale) {
  std::mt19937 rng(seed);
  std::vector<FastCall> calls;
  auto run_of = [&](std::size_t n) {
    std::vector<uint8_t> v(n);
    switch (rng() % 5) {
      case 0: break;  // all zero
      case 1:
        for (auto& b : v) b = static_cast<uint8_t>(rng() | 1);
        break;
      case 2:
        for (auto& b : v) b = static_cast<uint8_t>(rng() % 3 == 0 ? rng() : 0);
        break;
      default: {
        // Zero runs of the lengths around the limit, between short data.
        const std::size_t zeros[] = {3, 12282, 12285, 12288, 12291, 24576, 3 * 9000};
        std::size_t i = 0;
        while (i < n) {
          i += std::min(zeros[rng() % std::size(zeros)] + rng() % 3, n - i);
          for (std::size_t k = rng() % 7; k > 0 && i < n; --k) v[i++] = static_cast<uint8_t>(rng() | 0x80);
        }
      }
    }
    return v;
  };
  auto length = [&] {
    switch (rng() % 6) {
      case 0: return std::size_t{1};
      case 1: return std::size_t{2};
      case 2: return std::size_t{1} + rng() % 40;
      case 3: return std::size_t{3} * 124 * (1 + rng() % 3) + rng() % 3;
      default: return std::size_t{1} + rng() % (scale * 3);
    }
  };
  for (int file = 0; file < 3; ++file) {
    calls.push_back({FastCall::Kind::start, 0, {}});
    for (int k = 0; k < 3; ++k) {
      const std::string name = k == 2 && file == 1 ? std::string(700, 'n') : "sym" + std::to_string(rng() % 1000);
      calls.push_back({FastCall::Kind::symbol, static_cast<uint32_t>(rng()), {name.begin(), name.end()}});
    }
    uint32_t address = file == 2 ? 0xffff0000u : static_cast<uint32_t>(rng());
    uint32_t last = address;
    std::size_t total = 0;
    while (total < scale * 40) {
      const std::size_t n = length();
      calls.push_back({FastCall::Kind::bytes, address, run_of(n)});
      last = address + static_cast<uint32_t>(n - 1);
      total += n;
      const unsigned what = rng() % 16;
      if (what == 0) calls.push_back({FastCall::Kind::flush, 0, {}});
      if (what == 1) {
        const std::string name = "mid" + std::to_string(total);
        calls.push_back({FastCall::Kind::symbol, address, {name.begin(), name.end()}});
      }
      // Mostly the next run follows on; else a gap or a jump back.
      address = last + 1 + (rng() % 3 == 0 ? static_cast<uint32_t>(rng() % 2 ? 1 + rng() % 50 : rng()) : 0);
    }
    calls.push_back({FastCall::Kind::end, last, {}});
  }
  return calls;
}

std::string run_fast(const std::vector<FastCall>& calls, FastSettings settings, unsigned threads,
                     std::size_t piece) {
  Output out;
  {
    FastWriter w(out, settings, threads, piece);
    for (const FastCall& c : calls) {
      switch (c.kind) {
        case FastCall::Kind::start: w.start_file(); break;
        case FastCall::Kind::symbol:
          w.symbol(c.address, {reinterpret_cast<const char*>(c.data.data()), c.data.size()});
          break;
        case FastCall::Kind::bytes: w.bytes(c.address, c.data.data(), c.data.size()); break;
        case FastCall::Kind::flush: w.flush(); break;
        case FastCall::Kind::end: w.end_file(c.address); break;
      }
    }
    w.flush();
  }
  return out.str();
}

// Pieces from the smallest (a group) to more than 4096 groups, so that the
// cuts fall inside zero runs and data, on held-back zero groups, unfinished
// groups, address records and line ends; with and without the marks and
// checksums.
TEST(PieceWriters, FastWriterInPiecesWritesTheTextOfOneThread) {
  struct Case {
    std::size_t piece;
    std::size_t scale;  // bytes of a long run, about
    std::vector<unsigned> threads;
  } cases[] = {{3, 60, {3}},             {4, 80, {2}},           {5, 100, {8}},
               {7, 100, {2}},            {100, 1500, {3, 8}},    {1489, 6000, {2, 3, 8}},
               {12288, 20000, {2, 3, 8}}, {12291, 20000, {2, 8}}, {65536, 30000, {2, 8}}};
  const FastSettings settings[] = {{false, true}, {true, true}, {false, false}, {true, false}};
  for (const Case& c : cases) {
    const std::vector<FastCall> calls = fast_calls(static_cast<uint32_t>(c.piece), c.scale);
    for (const FastSettings& s : settings) {
      const std::string want = run_fast(calls, s, 1, c.piece);
      for (const unsigned threads : c.threads) {
        const std::string got = run_fast(calls, s, threads, c.piece);
        ASSERT_EQ(got.size(), want.size()) << "piece " << c.piece << " -D " << s.dmark << " checksums "
                                           << s.checksums << " threads " << threads;
        EXPECT_TRUE(got == want) << "piece " << c.piece << " -D " << s.dmark << " checksums " << s.checksums
                                 << " threads " << threads << ": first difference at "
                                 << std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();
      }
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

// A writer with workers keeps views of the bytes of an owner: its pieces
// hold shares of it until their text is written, so the bytes are right
// when the one who handed them out has let go (the fault overwrites the
// chunk as its last share goes), and after the flush, also one whose
// writes fail, the writer holds no share any more.
TEST(PieceWriters, PiecesHoldSharesOfTheBytesTheyViewUntilTheirTextIsWritten) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<SharingWriter>(Output&, unsigned)> make;
  } cases[] = {
      {"dump", [](Output& o, unsigned t) { return std::make_unique<DumpWriter>(o, ByteOrder{false}, t); }},
      {"S-records", [](Output& o, unsigned t) { return std::make_unique<SrecWriter>(o, 32, t); }},
      {"C", [](Output& o, unsigned t) { return std::make_unique<DeclWriter>(o, DeclSettings{"c", {}}, t); }},
      {"fast", [](Output& o, unsigned t) { return std::make_unique<FastWriter>(o, FastSettings{}, t); }},
  };
  // Two runs of an owner (more than a piece of the workers), with a short
  // one of no owner between them.
  constexpr std::size_t n = std::size_t{1} << 20;
  const auto fill = [](uint8_t* p) {
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(i * 7 + i / 4096);
  };
  const auto feed = [](SharingWriter& w, const uint8_t* bytes, const platform::SharedChunk* owner) {
    const uint8_t loose[5] = {1, 2, 3, 4, 5};
    w.start_file();
    w.owned_bytes(0x1000, bytes, n / 2, owner);
    w.owned_bytes(0x1000 + n / 2, loose, sizeof loose, nullptr);
    w.owned_bytes(0x2000 + n, bytes + n / 2, n / 2, owner);
    w.end_file(0x2000 + n + n / 2 - 1);
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> copy(n);
    fill(copy.data());
    Output one;
    {
      auto w = c.make(one, 1);
      feed(*w, copy.data(), nullptr);
      w->flush();
    }
    {
      // The writer is the last to hold the chunk.
      Output many;
      auto w = c.make(many, 3);
      platform::SharedChunk chunk = platform::SharedChunk::make_small(platform::SharedChunk::head + n);
      uint8_t* const bytes = chunk.get();
      fill(bytes);
      platform::overwrite_released_blocks = true;
      w->start_file();
      w->owned_bytes(0x1000, bytes, n / 2, &chunk);
      const uint8_t loose[5] = {1, 2, 3, 4, 5};
      w->owned_bytes(0x1000 + n / 2, loose, sizeof loose, nullptr);
      w->owned_bytes(0x2000 + n, bytes + n / 2, n / 2, &chunk);
      EXPECT_GT(chunk.use_count(), 1u) << c.what;
      chunk.reset();
      w->end_file(0x2000 + n + n / 2 - 1);
      w->flush();
      platform::overwrite_released_blocks = false;
      EXPECT_TRUE(many.str() == one.str()) << c.what;
    }
    struct Failing {
      static bool drain(void*, const char*, std::size_t) { return false; }
    };
    for (const bool fails : {false, true}) {
      const auto out = fails ? std::make_unique<Output>(&Failing::drain, nullptr) : std::make_unique<Output>();
      auto w = c.make(*out, 3);
      platform::SharedChunk chunk = platform::SharedChunk::make_small(platform::SharedChunk::head + n);
      fill(chunk.get());
      feed(*w, chunk.get(), &chunk);
      EXPECT_EQ(w->flush() && out->flush(), !fails) << c.what;
      EXPECT_EQ(chunk.use_count(), 1u) << c.what << (fails ? ", writes failing" : "");
    }
  }
}
}  // namespace
}  // namespace morvel
