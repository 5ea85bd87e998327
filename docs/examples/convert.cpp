// SPDX-License-Identifier: MIT
// The tool's whole pass from a program: what "morvel -n FILE" prints, into a
// string, with the pass's record errors and entry points as values.
#include <morvel/morvel.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  morvel::ConvertOptions options;
  options.dump = true;  // -n
  const morvel::ConvertInput inputs[] = {morvel::ConvertInput::file(argv[1])};
  std::string out;
  morvel::ConvertOutputs outputs;
  outputs.out = morvel::OutputSink::memory(out);

  const morvel::ConvertResult result = morvel::convert(options, inputs, outputs);
  if (result.status != morvel::ConvertStatus::ok) return 1;
  std::fputs(out.c_str(), stdout);
  for (const morvel::EntryPoint& e : result.entry_points) {
    std::printf("entry point %08x (line %llu)\n", e.address, static_cast<unsigned long long>(e.line));
  }
  return 0;
}
