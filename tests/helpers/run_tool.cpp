#include "helpers/run_tool.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "driver/run.h"

namespace morvel::testing {

namespace {

// An unlinked temporary file, open for reading and writing.
int scratch_fd() {
  char name[] = "/tmp/morvel-test-XXXXXX";
  int fd = ::mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::unlink(name);
  return fd;
}

std::string slurp(int fd) {
  std::string s;
  ::lseek(fd, 0, SEEK_SET);
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return s;
}

}  // namespace

ToolResult run_tool(const std::vector<std::string>& args, const std::string& input) {
  int in = scratch_fd();
  if (!input.empty() && ::write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    throw std::runtime_error("write failed");
  ::lseek(in, 0, SEEK_SET);
  int out = scratch_fd();
  int err = scratch_fd();
  std::vector<const char*> argv{"morvel"};
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  ToolResult r;
  r.status = run_main(static_cast<int>(args.size() + 1), argv.data(), in, out, err);
  ::close(in);
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

TempFile::TempFile(const std::string& contents, const std::string& name) {
  char tmpl[] = "/tmp/morvel-test-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  path_ = dir_ + "/" + name;
  std::ofstream(path_, std::ios::binary) << contents;
}

TempFile::~TempFile() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string TempFile::read() const { return read_file_contents(path_); }

std::string read_file_contents(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace morvel::testing
