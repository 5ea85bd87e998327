// SPDX-License-Identifier: MIT
// Fuzz target: the fast format encoded in pieces by worker threads against
// the stream of one thread.
//
// The first bytes choose the run, the rest is a script of the writer's calls:
//   h[0] bit 0 -D, bit 1 -c, bits 2-3 the number of threads less 2
//   h[1] the size of a piece less 3
//   h[2..5] the address of the first run
// then, for every call, a byte `op`:
//   op % 8 == 0..4  a run of 1 + (op >> 3) * k bytes (k = 1, 1, 3, 41, 997
//                   for op % 8 = 0..4): zero bytes when bit 0 of the next
//                   byte is set, else the bytes that follow in the input
//   op % 8 == 5     the next run breaks: the address jumps by 1 + op >> 3
//   op % 8 == 6     a symbol, its name 1 + op >> 3 characters (every eighth
//                   time 600), then a flush
//   op % 8 == 7     the end of the file and the start of the next
// The bytes of all runs stop at 1024 pieces (the last run cut there), so that
// an input takes little time with the smallest pieces. Both streams must be the same byte for byte.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "text/output.h"
#include "writers/fast.h"

namespace {

using morvel::FastSettings;
using morvel::FastWriter;
using morvel::Output;

std::string encode(const uint8_t* data, std::size_t size, unsigned threads) {
  const FastSettings settings{(data[0] & 1) != 0, (data[0] & 2) == 0};
  const std::size_t piece = 3 + std::size_t{data[1]};
  uint32_t address = static_cast<uint32_t>(data[2]) << 24 | static_cast<uint32_t>(data[3]) << 16 |
                     static_cast<uint32_t>(data[4]) << 8 | data[5];
  Output out;
  {
    FastWriter w(out, settings, threads, piece);
    std::vector<uint8_t> run;
    std::size_t i = 6;
    uint32_t last = address;
    unsigned symbols = 0;
    std::size_t total = 0;
    w.start_file();
    while (i < size && total < piece * 1024) {
      const uint8_t op = data[i++];
      const std::size_t arg = op >> 3;
      switch (op % 8) {
        case 5: address += static_cast<uint32_t>(1 + arg); break;
        case 6: {
          const std::string name(++symbols % 8 == 0 ? 600 : 1 + arg, 's');
          w.symbol(address, name);
          w.flush();
          break;
        }
        case 7:
          w.end_file(last);
          w.start_file();
          break;
        default: {
          static constexpr std::size_t scale[] = {1, 1, 3, 41, 997};
          const std::size_t n = std::min(1 + arg * scale[op % 8], piece * 1024 - total);
          const bool zeros = i < size && (data[i++] & 1) != 0;
          run.assign(n, 0);
          if (!zeros) {
            for (std::size_t k = 0; k < n && i < size; ++k) run[k] = data[i++];
          }
          w.bytes(address, run.data(), n);
          total += n;
          last = address + static_cast<uint32_t>(n - 1);
          address = last + 1;
        }
      }
    }
    w.end_file(last);
    w.flush();
  }
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const unsigned threads = 2 + ((data[0] >> 2) & 3);
  const std::string one = encode(data, size, 1);
  const std::string many = encode(data, size, threads);
  if (one != many) {
    std::fprintf(stderr, "pieces of %u threads differ from one thread: %zu against %zu bytes\n", threads,
                 many.size(), one.size());
    std::abort();
  }
  return 0;
}
