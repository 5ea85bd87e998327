// SPDX-License-Identifier: MIT
// The output stream of a public OutputSink (morvel/writer.h).
#pragma once

#include <memory>

#include "morvel/writer.h"
#include "text/output.h"

namespace morvel {

// A stream on `sink`, which must be valid(). May throw std::bad_alloc.
std::unique_ptr<Output> stream_of(const OutputSink& sink);

// A stream that drops all it is given (a sink that is not wanted).
std::unique_ptr<Output> null_stream();

}  // namespace morvel
