// SPDX-License-Identifier: MIT
// Lists an S-record file with the labels of its S4 symbols, as the tool's
// default form does, on standard output.
#include <morvel/morvel.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const morvel::LoadResult loaded = morvel::load_srecords(argv[1]);
  if (loaded.status != morvel::LoadStatus::ok) return 1;
  std::printf("%zu symbols\n", loaded.symbols.size());
  std::fflush(stdout);  // the writer writes to the descriptor itself

  const auto listing = morvel::make_listing_writer(morvel::OutputSink::descriptor(1), loaded.symbols);
  if (!listing || !morvel::write_image(loaded.image, *listing)) return 1;
  return 0;
}
