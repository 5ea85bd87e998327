// SPDX-License-Identifier: MIT
// The C++ side of the Python binding's bulk disassembly figure.
//
//   morvel_bench_disasm FILE COUNT ROUNDS [keep]
//
// Reads the first COUNT big-endian words of FILE and formats each into its
// listing line with the library's disassemble(), as a C++ client would (one line
// string reused), ROUNDS times; prints the seconds of each round, one per
// line. With "keep" every line is also kept, as a std::string of its own in
// a vector, as the Python call keeps each as a str in a list (freeing them
// is outside the timing, as it is for the Python side). File reading is
// outside the timing too.
#include <morvel/morvel.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: morvel_bench_disasm FILE COUNT ROUNDS [keep]\n");
    return 2;
  }
  const std::size_t count = std::strtoull(argv[2], nullptr, 10);
  const int rounds = std::atoi(argv[3]);
  const bool keep = argc == 5 && std::string(argv[4]) == "keep";
  std::vector<uint8_t> bytes(count * 4);
  std::FILE* f = std::fopen(argv[1], "rb");
  if (f == nullptr || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::fprintf(stderr, "morvel_bench_disasm: cannot read %zu words of %s\n", count, argv[1]);
    return 1;
  }
  std::fclose(f);
  std::vector<uint32_t> words(count);
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t* p = &bytes[i * 4];
    words[i] = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  }
  morvel::DisasmContext ctx;
  std::string line;
  std::size_t total = 0;
  for (int r = 0; r < rounds; ++r) {
    std::vector<std::string> lines;
    const auto start = std::chrono::steady_clock::now();
    if (keep) lines.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      morvel::disassemble(ctx, line, static_cast<uint32_t>(i * 4), words[i]);
      total += line.size();
      if (keep) lines.push_back(line);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.6f\n", took.count());
  }
  // The lines' length, so that no round can be left out.
  std::fprintf(stderr, "%zu characters\n", total);
  return 0;
}
