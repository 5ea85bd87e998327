// SPDX-License-Identifier: MIT
#include "list/run.h"
#include "platform/system.h"

// Standard streams in binary mode and UTF-8 arguments on every system; the
// memory freed while the file is read serves the listing.
int main(int argc, char** argv) {
  morvel::platform::binary_standard_streams();
  morvel::platform::reuse_freed_memory();
  const morvel::platform::Arguments args(argc, argv);
  return morvel::list::run_list(args.argc(), args.argv());
}
