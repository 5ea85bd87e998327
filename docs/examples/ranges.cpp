// SPDX-License-Identifier: MIT
// Loads an S-record file and prints the address ranges it covers, its entry
// points and its bad records.
#include <morvel/morvel.h>

#include <cstdio>

// Loads the named file once and prints everything from the one LoadResult. Only a failed load goes
// to standard error and gives status 1; rejected records are listed last and leave the status at
// 0.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const morvel::LoadResult loaded = morvel::load_srecords(argv[1]);
  if (loaded.status != morvel::LoadStatus::ok) {
    std::fprintf(stderr, "%s: %s: %s\n", argv[1], morvel::load_status_text(loaded.status),
                 loaded.error.message().c_str());
    return 1;
  }
  for (const morvel::AddressRange& r : loaded.image.address_ranges()) {
    // The printed end is the last byte held, not one past it: start 0x80001000 with length 0x20
    // prints 80001000-8000101f. Subtracting 1 also keeps a range that reaches the top of memory at
    // ffffffff rather than 0.
    std::printf("%08x-%08x  %llu bytes\n", r.start, static_cast<uint32_t>(r.start + r.length - 1),
                static_cast<unsigned long long>(r.length));
  }
  std::printf("lowest %08x, highest %08x, %llu records\n", *loaded.image.lowest_address(),
              *loaded.image.highest_address(), static_cast<unsigned long long>(loaded.image.record_count()));
  for (const morvel::EntryPoint& e : loaded.entry_points) std::printf("entry point %08x\n", e.address);
  for (const morvel::RecordError& e : loaded.errors) {
    std::printf("%s:%llu: %s (err %d)\n", e.file.c_str(), static_cast<unsigned long long>(e.line),
                morvel::record_error_text(e.code), e.code.value());
  }
  return 0;
}
