// SPDX-License-Identifier: MIT
#include <morvel/morvel.h>  // CMake: find_package(morvel), target_link_libraries(app PRIVATE morvel::morvel)
#include <cstdio>
#include <string>

// The comma operator in the failing returns drops fprintf's result, so the exit status is 2 for a
// missing argument and 1 for a file that fails to load.
int main(int argc, char** argv) {
  if (argc < 2) return std::fprintf(stderr, "usage: %s file.srec\n", argv[0]), 2;
  morvel::LoadCounts counts;
  const morvel::LoadResult loaded = morvel::load_srecords(argv[1], counts);
  if (loaded.status != morvel::LoadStatus::ok)
    return std::fprintf(stderr, "%s: %s\n", argv[1], morvel::load_status_text(loaded.status)), 1;
  // Checked apart from the status, because a load that ended ok can still have a reason to stop.
  if (const std::string why = morvel::load_diagnostic(loaded, counts); !why.empty())
    return std::fprintf(stderr, "%s: %s\n", argv[1], why.c_str()), 1;  // "no S-records (all 9 lines skipped)"
  for (const morvel::AddressRange& r : loaded.image.address_ranges())
    std::printf("%08x, %llu bytes\n", r.start, static_cast<unsigned long long>(r.length));
  std::string bin;  // what "morvel -b" writes
  morvel::write_image(loaded.image, *morvel::make_binary_writer(morvel::OutputSink::memory(bin)));
  // Bad records are only counted here; main still ends with status 0.
  std::printf("%zu bytes of binary image, %zu bad records\n", bin.size(), loaded.errors.size());
}
