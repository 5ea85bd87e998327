// SPDX-License-Identifier: MIT
#include "driver/run.h"
#include "platform/system.h"

// Standard streams in binary mode and UTF-8 arguments on every system; the
// new file of -o removed when a signal ends the run; the threads' memory
// bounded.
int main(int argc, char** argv) {
  morvel::platform::binary_standard_streams();
  morvel::platform::remove_replacements_on_signals();
  morvel::platform::bound_thread_memory();
  const morvel::platform::Arguments args(argc, argv);
  return morvel::run_main(args.argc(), args.argv());
}
