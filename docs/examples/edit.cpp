// SPDX-License-Identifier: MIT
// Reads an image file, fills its gaps with 0xff, stores the CRC-32 of the
// whole after it, writes it as Intel HEX and checks that the Intel HEX
// reads back as the same image.
#include <morvel/morvel.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  morvel::ReadResult file = morvel::read_image_file(argv[1]);
  if (file.status != morvel::LoadStatus::ok) return 1;
  for (const morvel::RecordError& e : file.errors)
    std::printf("%s:%llu: %s\n", e.file.c_str(), static_cast<unsigned long long>(e.line),
                morvel::record_error_text(e.code));
  morvel::EditImage& image = file.image;
  const uint32_t low = *image.lowest_address(), high = *image.highest_address();
  const morvel::AddressRange all{low, uint64_t{high} - low + 1};
  const uint8_t erased = 0xff;
  image.fill(all, &erased, 1);
  image.write_checksum(morvel::Checksum::crc32, all, high + 1, morvel::Endian::little);

  const morvel::ImageInfo info = morvel::info(image);
  for (const morvel::AddressRange& r : info.ranges)
    std::printf("%08x-%08llx  %llu bytes\n", r.start, static_cast<unsigned long long>(r.start + r.length - 1),
                static_cast<unsigned long long>(r.length));
  std::printf("crc32 %08x, entry %08x\n", image.checksum(morvel::Checksum::crc32, all), info.entry.value_or(0));

  std::string hex;
  if (morvel::write_ihex(image, morvel::OutputSink::memory(hex)) != morvel::WriteStatus::ok) return 1;
  std::printf("%s", hex.substr(0, hex.find('\n') + 1).c_str());
  const morvel::ReadResult back = morvel::read_image_text(hex, "flash.hex");
  const morvel::ImageDiff diff = morvel::compare(image, back.image);
  std::printf("read back: %s, %zu bad records\n", diff.equal() ? "equal" : "different", back.errors.size());
  return 0;
}
