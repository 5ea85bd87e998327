// SPDX-License-Identifier: MIT
// The interface every output form implements (morvel/writer.h, the public
// interface): the conversion pass hands each input file to every writer of
// the run through start_file(), symbol(), bytes() and gap(), end_file().
//
// A writer of the tool is built once per run with its own settings and
// output stream and lives across files; what it starts afresh for each file
// it resets in start_file().
#pragma once

#include "morvel/writer.h"
