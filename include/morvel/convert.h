// SPDX-License-Identifier: MIT
// The tool's whole conversion pass as one call: given the options (what the
// command line's letters choose, by name), the inputs and the outputs,
// convert() reads every input, hands it to the writers of the chosen form and
// returns what happened. The morvel tool is this call plus its command line.
//
// Thread safety: convert() keeps no state between calls; calls with outputs
// of their own may run at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>
#if __cplusplus >= 202002L
#include <span>
#endif

#include "morvel/export.h"
#include "morvel/isa.h"
#include "morvel/srec.h"
#include "morvel/writer.h"

namespace morvel {

// The output form and its settings. Where several forms are asked for, the
// first of -s, -f, -C/-A, -b, -n, -m gets the image bytes, as in the tool.
struct ConvertOptions {
  bool srecords = false;             // -s: S3 records
  int srecord_data_bytes = 32;       // -B: 1 to 250
  bool fast = false;                 // -f: the fast download format
  bool fast_dmark = false;           // -D: fast-format blocks marked "/D"
  bool fast_checksums = true;        // cleared by -c
  std::optional<std::string> c_name;    // -C name: C data declarations
  std::optional<std::string> asm_name;  // -A name: assembler data declarations
  bool binary = false;               // -b: every word as four raw bytes
  bool dump = false;                 // -n: a word dump; the S4 entries listed
  bool ocm = false;                  // -m: listing lines cut to the instruction word
  bool little_endian = false;        // -l: the bytes of every word reversed
  uint32_t offset = 0;               // -T: added to the address of every byte
  // Threads that decode each input and format the output (a listing as
  // ListingOptions::threads, a word dump, S-records, declarations, the fast
  // format; the binary image is written by the calling thread):
  // 1 does all in the calling thread; 0 as many as
  // the machine lets the process use, at most 8; more than
  // max_threads (morvel/writers.h) count as that many. With more
  // than one, an input larger than a piece (1 MiB) is cut at line ends into
  // pieces that worker threads decode side by side, and the output lines of
  // an image large enough to pay for them are formatted in pieces by
  // workers; a thread starts only while there is work waiting for it. The
  // output, messages and results are the same.
  unsigned threads = 1;
  // Keep every record error and entry point in the result. Off, only their
  // number is counted (the tool, which prints them instead).
  bool keep_diagnostics = true;
  Isa isa = Isa::classic;  // the listing's opcode tables (morvel/isa.h)
};

// An input: a file to open, a descriptor to read to its end (left open), or
// S-record text in memory (not copied: it must outlive the call). `name`
// names it in the result; for a file it is the path.
struct ConvertInput {
  enum class Source { file, descriptor, memory };
  Source source = Source::file;
  std::string name;
  int fd = -1;
  std::string_view text;

  static ConvertInput file(std::string path) { return {Source::file, std::move(path), -1, {}}; }
  static ConvertInput descriptor(int fd, std::string name) { return {Source::descriptor, std::move(name), fd, {}}; }
  static ConvertInput memory(std::string_view text, std::string name = {}) {
    return {Source::memory, std::move(name), -1, text};
  }
};

struct ConvertOutputs {
  OutputSink out;  // the converted output; must be valid
  // Where S-records go; unset: to `out`, in one stream with the other forms'
  // output (the tool sends them to standard output when -o names a file).
  std::optional<OutputSink> srecords;
  // Where the pass's diagnostics go in the tool's words ("err -4",
  // "Entry point 80001000", "can't open NAME", "can't read NAME"); unset:
  // nowhere.
  std::optional<OutputSink> messages;
};

enum class ConvertStatus {
  ok,
  bad_options,        // no valid `out`, srecord_data_bytes out of range; nothing done
  cannot_open_input,  // inputs[failed_input] can't be opened: the pass stopped before it
  write_failed,       // a write failed: the pass stopped after that input
  out_of_memory,      // memory ran out: the pass stopped; what it converted is flushed, the rest is missing
  read_failed,        // reading an input failed part way (a descriptor of a directory, or -1, included);
                      // the pass went on with the other inputs, as the tool does (its status 1)
  cancelled,          // the Cancellation said stop (morvel/cancel.h): the pass stopped in the input it
                      // was at (while reading it: none of it is written; while writing it: its output
                      // ends after a run); what it wrote before is flushed
};

// A short English text of a status, e.g. "cannot open an input".
MORVEL_API const char* convert_status_text(ConvertStatus status) noexcept;

struct ConvertResult {
  ConvertStatus status = ConvertStatus::ok;
  std::size_t inputs_done = 0;   // inputs converted whole
  std::size_t failed_input = 0;  // cannot_open_input: its index
  bool out_failed = false;       // a write to `out` failed
  bool srecords_failed = false;  // a write to a separate `srecords` sink failed
  bool read_failed = false;      // reading an input failed part way (the rest of it is lost; the
                                 // input is named in a "can't read" message); the status is then
                                 // read_failed unless another failure stopped the pass
  // What the system said when inputs[failed_input] could not be opened, or
  // else when reading an input failed part way (the first that failed), in
  // the generic category (errno values); empty (false) otherwise.
  std::error_code input_error;
  uint64_t error_count = 0;      // record errors, kept or not
  std::vector<RecordError> errors;       // with keep_diagnostics, in input order
  std::vector<EntryPoint> entry_points;  // with keep_diagnostics, in input order
};

// Converts the `count` inputs at `inputs` in order; every file's image goes
// out once the file is read whole. The sinks are flushed before it returns.
// Never throws.
MORVEL_API ConvertResult convert(const ConvertOptions& options, const ConvertInput* inputs, std::size_t count,
                                 const ConvertOutputs& outputs) noexcept;

// The same for the inputs of an array or a container of them (std::vector,
// std::array, std::span).
template <class Inputs, class = decltype(static_cast<const ConvertInput*>(std::data(std::declval<const Inputs&>())),
                                         std::size(std::declval<const Inputs&>()))>
ConvertResult convert(const ConvertOptions& options, const Inputs& inputs, const ConvertOutputs& outputs) noexcept {
  return convert(options, std::data(inputs), std::size(inputs), outputs);
}

// The same, asking `cancel` after each block of input and each run of
// output whether to stop (status cancelled); for the containers too.
MORVEL_API ConvertResult convert(const ConvertOptions& options, const ConvertInput* inputs, std::size_t count,
                                 const ConvertOutputs& outputs, const Cancellation& cancel) noexcept;
template <class Inputs, class = decltype(static_cast<const ConvertInput*>(std::data(std::declval<const Inputs&>())),
                                         std::size(std::declval<const Inputs&>()))>
ConvertResult convert(const ConvertOptions& options, const Inputs& inputs, const ConvertOutputs& outputs,
                      const Cancellation& cancel) noexcept {
  return convert(options, std::data(inputs), std::size(inputs), outputs, cancel);
}

#if __cplusplus >= 202002L
// The same for a span of inputs (C++20).
MORVEL_API ConvertResult convert(const ConvertOptions& options, std::span<const ConvertInput> inputs,
                                 const ConvertOutputs& outputs) noexcept;
#endif

}  // namespace morvel
