// SPDX-License-Identifier: MIT
// Lists S-record files through the library's conversion pass as the tool's
// default form does, by the opcode tables of an instruction set:
//
//   morvel_list_isa classic|mips32r2 [-l] FILE...
//
// The peer tests compare its Release 2 listings with objdump; bench/ times
// it in both sets.
#include <morvel/morvel.h>

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: morvel_list_isa classic|mips32r2 [-l] FILE...\n", stderr);
    return 2;
  }
  morvel::ConvertOptions options;
  if (std::strcmp(argv[1], "mips32r2") == 0) options.isa = morvel::Isa::mips32r2;
  else if (std::strcmp(argv[1], "classic") != 0) return 2;
  options.keep_diagnostics = false;
  int first = 2;
  if (std::strcmp(argv[2], "-l") == 0) {
    options.little_endian = true;
    ++first;
  }
  std::vector<morvel::ConvertInput> inputs;
  for (int i = first; i < argc; ++i) inputs.push_back(morvel::ConvertInput::file(argv[i]));
  morvel::ConvertOutputs outputs;
  outputs.out = morvel::OutputSink::descriptor(1);
  outputs.messages = morvel::OutputSink::descriptor(2);
  const morvel::ConvertResult result = morvel::convert(options, inputs, outputs);
  return result.status == morvel::ConvertStatus::ok ? 0 : 1;
}
