// SPDX-License-Identifier: MIT
#include "imagetool/commands.h"

namespace morvel::imagetool {

// One line per subcommand.
const Subcommand subcommands[] = {
    {"info", "[--format=FORMAT] FILE...", "summarise images: ranges, gaps, sizes, entry point, header, records",
     run_info},
    {"compare", "[--format=FORMAT] [--quiet] A B", "compare two images (exit 0 equal, 1 different, 2 trouble)",
     run_compare},
    {"convert", "[OPTION | INPUT]... [-o OUTPUT]", "read inputs, edit the image in the order given, write one output",
     run_convert},
    {"map", "[--format=FORMAT] [--data=RANGE]... [--entry=ADDR]... [--title=TEXT] [-o FILE] FILE...",
     "draw the memory map of the files as one SVG file", run_map},
};
// The size has to be taken here, because the header declares the array without a bound and sizeof
// would not compile elsewhere. The count follows the table by itself when a row is added, and the
// help text and the command lookup loop over it.
const std::size_t subcommand_count = sizeof subcommands / sizeof subcommands[0];

}  // namespace morvel::imagetool
