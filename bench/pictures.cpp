// SPDX-License-Identifier: MIT
// The pictures' figures: the memory map and the listing page of one image
// against its text listing, all in one process, on one thread.
//
//   morvel_bench_pictures FILE ROUNDS
//
// Loads FILE once (outside the timing), then runs ROUNDS rounds; each round
// writes the text listing (one thread), the memory map and the listing
// page, in an order that alternates from round to round, each to a sink
// that counts the bytes and drops them. Prints each side's median seconds,
// the ratios of the medians and the size of each output against the text.
#include <morvel/morvel.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

bool count_bytes(void* user, const char*, std::size_t n) {
  *static_cast<uint64_t*>(user) += n;
  return true;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: morvel_bench_pictures FILE ROUNDS\n");
    return 2;
  }
  const int rounds = std::max(1, std::atoi(argv[2]));
  morvel::LoadResult r = morvel::load_srecords(argv[1]);
  if (r.status != morvel::LoadStatus::ok) {
    std::fprintf(stderr, "morvel_bench_pictures: cannot load %s\n", argv[1]);
    return 1;
  }
  morvel::MemoryMapOptions map_options;
  for (const morvel::EntryPoint& e : r.entry_points) map_options.entry_points.push_back(e.address);
  struct Side {
    const char* name;
    std::function<bool(const morvel::OutputSink&)> run;
    std::vector<double> seconds;
    uint64_t bytes = 0;
  };
  const morvel::SymbolTable& symbols = r.symbols;
  std::vector<Side> sides = {
      {"text listing", [&](const morvel::OutputSink& sink) {
         auto w = morvel::make_listing_writer(sink, symbols);
         return w && morvel::write_image(r.image, *w);
       }, {}, 0},
      {"memory map", [&](const morvel::OutputSink& sink) {
         return morvel::write_memory_map(r.image, &symbols, sink, map_options);
       }, {}, 0},
      {"listing page", [&](const morvel::OutputSink& sink) {
         return morvel::write_html_listing(r.image, symbols, sink);
       }, {}, 0},
  };
  for (int round = 0; round <= rounds; ++round) {  // round 0 warms up
    for (std::size_t k = 0; k < sides.size(); ++k) {
      Side& s = sides[(k + static_cast<std::size_t>(round)) % sides.size()];
      uint64_t n = 0;
      const auto t0 = std::chrono::steady_clock::now();
      if (!s.run(morvel::OutputSink::callback(count_bytes, &n))) {
        std::fprintf(stderr, "morvel_bench_pictures: %s failed\n", s.name);
        return 1;
      }
      const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (round > 0) s.seconds.push_back(t);
      s.bytes = n;
    }
  }
  const double text = median(sides[0].seconds);
  std::printf("%d rounds, %zu symbols\n", rounds, symbols.size());
  for (const Side& s : sides)
    std::printf("%-13s %8.3f s  %12llu bytes  time %.2fx  size %.2fx of the text listing\n", s.name,
                median(s.seconds), static_cast<unsigned long long>(s.bytes), median(s.seconds) / text,
                static_cast<double>(s.bytes) / static_cast<double>(sides[0].bytes));
  return 0;
}
