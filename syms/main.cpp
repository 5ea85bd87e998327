// SPDX-License-Identifier: MIT
#include "syms/run.h"
#include "platform/system.h"

// Standard streams in binary mode and UTF-8 arguments on every system.
int main(int argc, char** argv) {
  morvel::platform::binary_standard_streams();
  const morvel::platform::Arguments args(argc, argv);
  return morvel::syms::run_syms(args.argc(), args.argv());
}
