// SPDX-License-Identifier: MIT
// A stream that drains hands on every byte it was given, in order, however
// the writes fall on its buffer, which starts small and grows to a block;
// an in-memory stream, which grows as far as it is written, holds them all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "text/output.h"

namespace morvel {
namespace {

// Feeds the same scripted sequence of writes to an Output that drains into a callback and to one
// that holds its text, and compares what comes out with a plain string built alongside. Drained is
// the receiving end: its take callback collects the bytes and can be told to report failure. A
// case is a list of Step values replayed in order, each with fresh pseudo-random text. The last
// test makes the callback fail and checks that the stream reports it.
struct Drained {
  std::string bytes;
  std::size_t calls = 0;
  bool fail = false;
  // The stream hands back the user pointer given at construction, here the Drained itself. The
  // bytes are kept even when it returns false for failure.
  static bool take(void* user, const char* p, std::size_t n) {
    auto& d = *static_cast<Drained*>(user);
    ++d.calls;
    d.bytes.append(p, n);
    return !d.fail;
  }
};

// One step of a case: a write, a pass or room/commit of `n` bytes, or a flush.
enum class Op { write, pass, room, put, flush };
struct Step {
  Op op;
  std::size_t n;
};

TEST(Output, DrainedStreamHandsOnEveryByteInOrder) {
  constexpr std::size_t first = Output::first_block;
  constexpr std::size_t block = Output::block;
  const struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"a few lines", {{Op::write, 30}, {Op::put, 1}, {Op::write, 500}}},
      {"fills the first buffer exactly, then one byte", {{Op::write, first}, {Op::put, 1}}},
      {"grows past the first buffer by a write across its end", {{Op::write, first - 3}, {Op::write, 10}}},
      {"grows to a block in writes of odd sizes", std::vector<Step>(400, Step{Op::write, 7919})},
      {"room and commit across each size", std::vector<Step>(300, Step{Op::room, 10007})},
      {"a write of a block and more at once", {{Op::write, 100}, {Op::write, block + 100}, {Op::write, 5}}},
      {"a write that would overflow a block while growing",
       {{Op::write, first + 1}, {Op::write, block - 10}, {Op::write, block}}},
      {"flushes between writes", {{Op::write, 1000}, {Op::flush, 0}, {Op::write, first}, {Op::flush, 0},
                                  {Op::write, 3 * first}}},
      {"passes long and short stretches", {{Op::write, 100}, {Op::pass, 3 * first}, {Op::pass, 10},
                                           {Op::write, first}, {Op::pass, block + 1}}},
  };
  for (const Case& c : cases) {
    for (const bool in_memory : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (in_memory ? ", in memory" : ", drained"));
      std::string expected;
      std::string got;
      {
        Drained drained;
        Output drains(&Drained::take, &drained);
        Output held;
        Output& out = in_memory ? held : drains;
        // Restarts for each run, so both kinds of stream get identical text for a case.
        uint32_t seed = 1;
        auto next_text = [&](std::size_t n) {
          std::string s(n, '\0');
          for (char& ch : s) {
            // Unsigned arithmetic wraps at 32 bits, and the top byte becomes the character: seed 1
            // gives 1103527590, whose top byte is 65, 'A'. The seed carries over between steps, so
            // lost or reordered stretches show up.
            seed = seed * 1103515245u + 12345u;
            ch = static_cast<char>(seed >> 24);
          }
          return s;
        };
        for (const Step& s : c.steps) {
          const std::string text = next_text(s.n);
          switch (s.op) {
            case Op::write: out.write(text); break;
            case Op::pass: out.pass(text.data(), text.size()); break;
            case Op::room: {
              // The text is copied straight into the stream's own buffer, and commit then counts
              // it as written.
              char* p = out.room(text.size());
              std::copy(text.begin(), text.end(), p);
              out.commit(text.size());
              break;
            }
            case Op::put:
              for (char ch : text) out.put(ch);
              break;
            case Op::flush: EXPECT_TRUE(out.flush()); break;
          }
          expected += text;
        }
        // Bytes may still sit in the buffer, so flush comes before drained.bytes is read.
        EXPECT_TRUE(out.flush());
        EXPECT_FALSE(out.failed());
        got = in_memory ? held.str() : drained.bytes;
      }
      EXPECT_EQ(got.size(), expected.size());
      // A plain comparison keeps a mismatch from printing megabytes: 400 writes of 7919 bytes make
      // 3167600.
      EXPECT_TRUE(got == expected) << "the bytes differ";
    }
  }
}

TEST(Output, DrainThatFailsMarksTheStream) {
  Drained drained;
  // Set before the first write, so whichever call drains first already meets the failure.
  drained.fail = true;
  Output out(&Drained::take, &drained);
  out.write(std::string(Output::first_block + 5, 'x'));
  EXPECT_FALSE(out.flush());
  EXPECT_TRUE(out.failed());
}

}  // namespace
}  // namespace morvel
