// SPDX-License-Identifier: MIT
// morvel-image's subcommands: one row of the table each (commands.cpp),
// and what they share: the arguments, the messages, numbers and ranges,
// and reading an input with its errors reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morvel/edit.h"
#include "morvel/image_files.h"
#include "text/output.h"

namespace morvel::imagetool {

// Exit statuses, as cmp has them.
inline constexpr int exit_ok = 0;
inline constexpr int exit_failure = 1;  // compare: the images differ; else a bad record, a failed write
inline constexpr int exit_trouble = 2;  // a bad command line, an input that can't be read

// A subcommand's run: its arguments (after its name), standard output and
// standard error.
struct Context {
  std::vector<std::string> args;
  Output& out;
  Output& err;
};

struct Subcommand {
  const char* name;
  const char* synopsis;  // after "morvel-image NAME "
  const char* summary;   // one line for --help
  int (*run)(Context&);
};

int run_info(Context& c);
int run_compare(Context& c);
int run_convert(Context& c);
int run_map(Context& c);

// Every subcommand, in the order --help lists them.
extern const Subcommand subcommands[];
extern const std::size_t subcommand_count;

// "morvel-image: " and the text, on standard error.
void complain(Output& err, std::string_view text);

// An option of the GNU form: "--name=value", or "--name" and the next
// argument as its value; `i` moves past what was taken. Nothing when
// args[i] is not that option; "" after a message when its value is missing.
std::optional<std::string> option_value(const Context& c, std::size_t& i, std::string_view name);

// A number: decimal, 0x hexadecimal, a leading '-' taken modulo 2^32.
std::optional<uint64_t> parse_number(std::string_view text);
// START-LAST (inclusive) or START+LENGTH.
std::optional<AddressRange> parse_range(std::string_view text);
std::string hex32(uint64_t v);
std::string range_text(const AddressRange& r);

// Reads `path`; messages for its errors ("FILE:LINE: bad checksum") and
// for a file that can't be read. False when it could not be read at all.
bool read_input(const std::string& path, const ReadOptions& options, Output& err, ReadResult& result);

}  // namespace morvel::imagetool
