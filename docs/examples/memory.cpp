// SPDX-License-Identifier: MIT
// Reads an S-record file's bytes by address, as target memory holds them:
// single bytes, a range that runs into a gap, the image's own bytes where
// one record holds a range, and words in both byte orders.
#include <morvel/morvel.h>

#include <cstdint>
#include <cstdio>
#include <optional>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const morvel::LoadResult loaded = morvel::load_srecords(argv[1]);
  if (loaded.status != morvel::LoadStatus::ok) return 1;
  const morvel::Image& image = loaded.image;

  for (const uint32_t address : {0x8000102cu, 0x80001060u}) {
    const std::optional<uint8_t> byte = image.byte_at(address);
    if (byte) std::printf("byte at %08x: %02x\n", address, *byte);
    else std::printf("byte at %08x: none, a gap\n", address);
  }

  uint8_t bytes[8];
  const std::size_t present = image.read(0x8000105c, bytes, sizeof bytes, 0xff);  // gap bytes read as 0xff
  std::printf("8 bytes from 8000105c, %zu in the image:", present);
  for (const uint8_t b : bytes) std::printf(" %02x", b);
  std::printf("\n");

  // No copy where one record holds the whole range; the view lives as long
  // as the image.
  if (const uint8_t* view = image.view(0x80011060, 16)) {
    std::printf("view of 16 bytes at 80011060: %02x %02x ... %02x\n", view[0], view[1], view[15]);
  }
  if (image.view(0x8000100c, 8) == nullptr) std::printf("8 bytes at 8000100c lie in two records: read() them\n");

  std::printf("word at 8000102c: %08x, in the order of -l: %08x\n", *image.word_at(0x8000102c),
              *image.word_at(0x8000102c, morvel::Endian::little));
  if (!image.word_at(0x8000105e)) std::printf("no word at 8000105e: it runs into a gap\n");
  return 0;
}
