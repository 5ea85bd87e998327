#include <morvel/morvel.h>  // CMake: find_package(morvel), target_link_libraries(app PRIVATE morvel::morvel)

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s file.srec\n", argv[0]);
    return 2;
  }
  morvel::LoadCounts counts;
  const morvel::LoadResult loaded = morvel::load_srecords(argv[1], counts);
  if (loaded.status != morvel::LoadStatus::ok || counts.nothing_read) {
    std::fprintf(stderr, "%s: %s\n", argv[1],
                 counts.nothing_read ? morvel::load_diagnostic(loaded, counts).c_str()
                                     : morvel::load_status_text(loaded.status));
    return 1;
  }
  for (const morvel::AddressRange& r : loaded.image.address_ranges())
    std::printf("%08x, %llu bytes\n", r.start, static_cast<unsigned long long>(r.length));
  std::string bin;  // what "morvel -b" writes
  morvel::write_image(loaded.image, *morvel::make_binary_writer(morvel::OutputSink::memory(bin)));
  std::printf("%zu bytes of binary image, %zu bad records\n", bin.size(), loaded.errors.size());
}
