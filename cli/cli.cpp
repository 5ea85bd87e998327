// SPDX-License-Identifier: MIT
#include "cli/cli.h"

#include <cctype>

#include "text/hex_parse.h"

namespace morvel {

// Reads a hexadecimal number the way "%lx" does: leading white space, an
// optional sign and an optional "0x" prefix. Only the low 32 bits are kept.
// As with strtoul, the sign negates a value that fits in 64 bits, and a value
// that does not reads as all ones whatever its sign.
bool scan_hex(const char* p, uint32_t& out) {
  while (std::isspace(static_cast<unsigned char>(*p)) != 0) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && text::hex_digit(p[2]) < 0) {
    out = 0;  // "0x" without digits reads as the number 0
    return true;
  }
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  if (text::hex_digit(*p) < 0) return false;
  uint64_t v = 0;
  bool overflow = false;
  for (; text::hex_digit(*p) >= 0; ++p) {
    if (v >> 60 != 0) overflow = true;
    v = v << 4 | static_cast<uint64_t>(text::hex_digit(*p));
  }
  if (overflow) v = UINT64_MAX;
  else if (negative) v = 0 - v;
  out = static_cast<uint32_t>(v);
  return true;
}

int refuse_arguments(const ArgsResult& r, int out_fd, Output& err, const char* usage) {
  if (r.kind == ArgsResult::Kind::bad_option) {
    message(err, {std::string_view(&r.letter, 1), ": bad option\n", usage});
    return status(Exit::fatal);
  }
  Output out(out_fd);
  message(out, {"bad arg count\n"});
  if (out.failed()) message(err, {"can't write stdout\n"});
  return status(Exit::failure);
}

bool same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  auto fa = platform::file_info(a);
  auto fb = fa ? platform::file_info(b) : std::nullopt;
  return fb && fa->same_file(*fb);
}

bool OutputFile::open(const std::string& name) {
  replacement_ = platform::open_replacement(name);
  if (!replacement_) fd_ = platform::open_write(name);
  return fd() >= 0;
}

bool OutputFile::finish(bool success) {
  if (replacement_) {
    bool done = true;
    if (success) done = platform::commit_replacement(*replacement_);
    else platform::discard_replacement(*replacement_);
    replacement_.reset();
    return done;
  }
  if (fd_ >= 0) platform::close(fd_);
  fd_ = -1;
  return true;
}

namespace {

// True when `fd` reads the file `name`: a regular file or a device of
// blocks, by what identifies it. A pipe, socket or terminal never is.
bool reads_file(int fd, const std::string& name) {
  auto f = platform::file_info(fd);
  if (!f || f->kind == platform::FileKind::stream) return false;
  auto n = platform::file_info(name);
  return n && f->same_file(*n);
}

}  // namespace

bool open_output(OutputFile& output, const std::string& name, const std::vector<std::string>& files, int in_fd,
                 Output& err) {
  bool input = files.empty() && reads_file(in_fd, name);
  for (const std::string& f : files) input = input || same_file(f, name);
  if (input) {
    message(err, {name, " is also an input\n"});
    return false;
  }
  if (!output.open(name)) {
    message(err, {"can't open ", name, "\n"});
    return false;
  }
  return true;
}

Exit finish_output(OutputFile& output, Exit code, std::string_view name, Output& err) {
  if (output.finish(code == Exit::ok)) return code;
  message(err, {"can't write ", name, "\n"});
  return Exit::failure;
}

}  // namespace morvel
