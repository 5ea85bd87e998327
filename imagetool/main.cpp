// SPDX-License-Identifier: MIT
#include "imagetool/run.h"
#include "platform/system.h"

// Standard streams in binary mode and UTF-8 arguments on every system; the
// new file of -o removed when a signal ends the run.
int main(int argc, char** argv) {
  morvel::platform::binary_standard_streams();
  morvel::platform::remove_replacements_on_signals();
  const morvel::platform::Arguments args(argc, argv);
  return morvel::imagetool::run_image(args.argc(), args.argv());
}
