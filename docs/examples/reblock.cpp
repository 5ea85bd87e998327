// SPDX-License-Identifier: MIT
// Re-blocks S-record text as S3 records of 8 data bytes, into a string.
// The text has a record with a wrong checksum on its third line: its bytes
// are left out, and the error says where it is.
#include <morvel/morvel.h>

#include <cstdio>
#include <string>

int main() {
  const char* text =
      "S0030000FC\n"
      "S1130100000102030405060708090A0B0C0D0E0F73\n"
      "S1130110101112131415161718191A1B1C1D1E1F00\n"
      "S10701202021222351\n"
      "S9030100FB\n";
  const morvel::LoadResult loaded = morvel::load_srecords_from_text(text, "inline.srec");
  for (const morvel::RecordError& e : loaded.errors) {
    std::printf("%s:%llu: %s\n", e.file.c_str(), static_cast<unsigned long long>(e.line),
                morvel::record_error_text(e.kind, e.code));
  }

  std::string srecords;
  const auto writer = morvel::make_srecord_writer(morvel::OutputSink::memory(srecords), 8);
  if (!writer || !morvel::write_image(loaded.image, *writer, morvel::WriteOptions{0x80000000, false})) return 1;
  std::fputs(srecords.c_str(), stdout);
  return 0;
}
