// SPDX-License-Identifier: MIT
// Errors as values: a file that cannot be opened with what the system said,
// bad records with their typed codes, and a conversion whose input is
// missing.
#include <morvel/morvel.h>

#include <cstdio>
#include <string>
#include <system_error>

// Walks through three failures in turn and prints each from the returned values. The argument is
// never opened as it stands: it only supplies the stem for a file name that should not exist. The
// load and the conversion both return normally on failure, so the program ends with 0 whatever
// they report.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string missing = std::string(argv[1]) + ".missing";
  const morvel::LoadResult none = morvel::load_srecords(missing);
  std::printf("load: %s (%s)\n", morvel::load_status_text(none.status), none.error.message().c_str());
  if (none.error == std::errc::no_such_file_or_directory) std::printf("load: no such file\n");

  // The sum of the second record's count, address and data bytes is 0x19c; the complement of its
  // low byte 0x9c is 0x63, so the 00 it ends in is wrong.
  const char* text =
      "S1130100000102030405060708090A0B0C0D0E0F73\n"
      "S1130110101112131415161718191A1B1C1D1E1F00\n"
      "S4xx\n"
      "S9030100FB\n";
  const morvel::LoadResult loaded = morvel::load_srecords_from_text(text, "inline.srec");
  for (const morvel::RecordError& e : loaded.errors) {
    std::printf("%s:%llu: %s, code %d", e.file.c_str(), static_cast<unsigned long long>(e.line),
                morvel::record_error_text(e.code), e.code.value());
    if (e.code == morvel::record_bad_checksum) std::printf(", the tool prints \"err %d\"", e.code.value());
    if (e.code.is_symbol_result()) std::printf(", the symbols after it are lost");
    std::printf("\n");
  }

  // The memory input comes first so that one input is done before the other fails: convert then
  // reports failed input 1, counted from zero, and 1 done.
  const morvel::ConvertInput inputs[] = {morvel::ConvertInput::memory(text, "inline.srec"),
                                         morvel::ConvertInput::file(missing)};
  std::string out;
  morvel::ConvertOutputs outputs;
  outputs.out = morvel::OutputSink::memory(out);
  // No messages sink is set, so the "can't open" text is discarded and the result is the only
  // report.
  const morvel::ConvertResult result = morvel::convert(morvel::ConvertOptions{}, inputs, outputs);
  std::printf("convert: %s: input %zu (%s), %zu done\n", morvel::convert_status_text(result.status),
              result.failed_input, result.input_error.message().c_str(), result.inputs_done);
  return 0;
}
