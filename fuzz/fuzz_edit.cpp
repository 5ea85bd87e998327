// SPDX-License-Identifier: MIT
// The image files and the editable image: any text read as S-records,
// Intel HEX or binary, edited by operations the input's last bytes choose,
// written as S-records and Intel HEX, and read back as the same image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "morvel/edit.h"
#include "morvel/image_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  using namespace morvel;
  // The last eight bytes choose the format and the edits.
  const uint8_t* op = data + size - 8;
  const std::string_view text(reinterpret_cast<const char*>(data), size - 8);
  ReadOptions o;
  o.format = static_cast<FileFormat>(op[0] % 4);
  o.overlap = static_cast<Overlap>(op[1] % 3);
  o.binary_address = static_cast<uint32_t>(op[2]) << 24;
  ReadResult r = read_image_text(text, "fuzz", o);
  EditImage& image = r.image;
  const uint32_t a = static_cast<uint32_t>(op[3]) << 8 | op[4];
  const AddressRange range{a, static_cast<uint64_t>(op[5]) * 16};
  const uint8_t pattern[2] = {op[6], op[7]};
  switch (op[6] % 6) {
    case 0: image.fill(range, pattern, 2, op[7]); break;
    case 1: image.overwrite(range, pattern, 1); break;
    case 2: image.remove(range); break;
    case 3: image.crop({range}); break;
    case 4: image.offset(static_cast<uint32_t>(op[7]) << 28 | a); break;
    default: image.write_checksum(static_cast<Checksum>(op[7] % 13), range, a, Endian::big); break;
  }
  (void)image.checksum(Checksum::crc32, range);
  std::string srec, hex;
  if (write_srecords(image, OutputSink::memory(srec)) == WriteStatus::ok) {
    const ReadResult back = read_image_text(srec, "srec");
    if (!back.errors.empty() || !compare(back.image, image).equal()) std::abort();
  }
  if (write_ihex(image, OutputSink::memory(hex)) == WriteStatus::ok) {
    const ReadResult back = read_image_text(hex, "hex");
    if (!back.errors.empty() || !compare(back.image, image).equal()) std::abort();
  }
  return 0;
}
