// SPDX-License-Identifier: MIT
#include "imagetool/run.h"
#include "platform/system.h"

// Standard streams in binary mode and UTF-8 arguments on every system.
int main(int argc, char** argv) {
  morvel::platform::binary_standard_streams();
  const morvel::platform::Arguments args(argc, argv);
  return morvel::imagetool::run_image(args.argc(), args.argv());
}
