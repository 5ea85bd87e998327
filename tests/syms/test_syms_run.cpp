// SPDX-License-Identifier: MIT
// morvel-syms as a whole, where the inputs misbehave: a file that shrinks
// or fails while it is read, a stream without end, memory that runs out,
// and the -o file that a failed run leaves as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "syms/run.h"
#include "tests/helpers/sanitizers.h"

extern char** environ;

namespace {

using morvel::syms::Reading;

using morvel::testing::address_space_reserved;
using morvel::testing::sanitized;

std::string read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string read_fd(int fd) {
  std::string s;
  ::lseek(fd, 0, SEEK_SET);
  char buf[1 << 16];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
  return s;
}

// A scratch folder with an ELF file of three read blocks: this test
// program, which has a symbol table, and zero bytes after it (which libelf
// does not read).
class Scratch {
 public:
  Scratch() {
    char tmpl[] = "/tmp/morvel-syms-run-XXXXXX";
    if (::mkdtemp(tmpl) != nullptr) dir_ = tmpl;
    std::string elf = read_all("/proc/self/exe");
    elf.resize(std::max(elf.size(), 3 * morvel::syms::input_block), '\0');
    elf_ = file("prog.elf", elf);
    copy_ = file("copy.elf", elf);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string file(const std::string& name, const std::string& contents) const {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }
  const std::string& dir() const { return dir_; }
  const std::string& elf() const { return elf_; }
  const std::string& copy() const { return copy_; }

 private:
  std::string dir_, elf_, copy_;
};

struct Result {
  int status = -1;
  std::string out, err;
};

Result run(std::vector<std::string> args, const Reading& reading = {}) {
  args.insert(args.begin(), "morvel-syms");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Result r;
  r.status = morvel::syms::run_syms(static_cast<int>(args.size()), argv.data(), 0, ::fileno(out), ::fileno(err),
                                    reading);
  r.out = read_fd(::fileno(out));
  r.err = read_fd(::fileno(err));
  std::fclose(out);
  std::fclose(err);
  return r;
}

// The messages of `err` but those about the symbols of a file read whole
// (this program has names longer than a record takes).
std::string faults(const std::string& err) {
  std::string kept;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(": symbol ") == std::string::npos) kept += line + "\n";
  }
  return kept;
}

// Called for the file `path` only, once, after its first block.
std::function<void(int, uint64_t)> once_for(const std::string& path, std::function<void(int)> act) {
  struct stat target;
  if (::stat(path.c_str(), &target) != 0) ADD_FAILURE() << path;
  return [target, act, done = false](int fd, uint64_t) mutable {
    struct stat st;
    if (done || ::fstat(fd, &st) != 0 || st.st_ino != target.st_ino || st.st_dev != target.st_dev) return;
    done = true;
    act(fd);
  };
}

// The file shrinks while it is read (to less than was read, and to more):
// a message for that file, the others' records written, status 1.
TEST(SymsRun, FileThatShrinksWhileReadIsReportedAndTheOthersWritten) {
  Scratch s;
  const Result good = run({s.elf(), s.elf()});
  ASSERT_EQ(good.status, 0);
  ASSERT_EQ(faults(good.err), "");
  ASSERT_FALSE(good.out.empty());
  const std::string whole = read_all(s.copy());
  for (const std::size_t keep : {std::size_t{100}, morvel::syms::input_block * 3 / 2}) {
    s.file("copy.elf", whole);
    Reading reading;
    reading.after_block = once_for(s.copy(), [&](int) {
      std::error_code ec;
      std::filesystem::resize_file(s.copy(), keep, ec);
      EXPECT_FALSE(ec) << ec.message();
    });
    const Result r = run({s.elf(), s.copy(), s.elf()}, reading);
    EXPECT_EQ(r.status, 1) << keep;
    EXPECT_EQ(faults(r.err), "can't read " + s.copy() + ": the file shrank while it was read\n") << keep;
    EXPECT_EQ(r.out, good.out) << keep;
  }
}

// A read that fails names the file and its reason.
TEST(SymsRun, ReadErrorIsReportedAndTheOthersWritten) {
  Scratch s;
  const Result good = run({s.elf(), s.elf()});
  Reading reading;
  reading.after_block = once_for(s.copy(), [](int fd) {
    const int dir = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    ::dup2(dir, fd);
    ::close(dir);
  });
  const Result r = run({s.elf(), s.copy(), s.elf()}, reading);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(faults(r.err), "can't read " + s.copy() + ": " + std::strerror(EISDIR) + "\n");
  EXPECT_EQ(r.out, good.out);
}

// An input that is no regular file is read up to a bound: /dev/zero is
// refused there, with its name; a pipe within the bound is read whole.
TEST(SymsRun, StreamLongerThanTheBoundIsRefused) {
  Scratch s;
  const Result good = run({s.elf(), s.elf()});
  Reading reading;
  reading.stream_limit = 1 << 20;
  Result r = run({s.elf(), "/dev/zero", s.elf()}, reading);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(faults(r.err), "can't read /dev/zero: not a regular file, and longer than 1048576 bytes\n");
  EXPECT_EQ(r.out, good.out);

  const std::string elf = read_all(s.elf());
  reading.stream_limit = elf.size();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    for (std::size_t done = 0; done < elf.size();) {
      const ssize_t n = ::write(fds[1], elf.data() + done, elf.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
  });
  r = run({s.elf(), "/dev/fd/" + std::to_string(fds[0])}, reading);
  writer.join();
  ::close(fds[0]);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(faults(r.err), "");
  EXPECT_EQ(r.out, good.out);
}

// -o onto a file: replaced by a run that succeeds, left as it was by one
// that fails, and nothing else left beside it.
TEST(SymsRun, OutputFileIsReplacedOnlyWhenTheRunSucceeds) {
  Scratch s;
  const Result good = run({s.elf()});
  const std::string out = s.file("out.s4", "old");
  Result r = run({s.elf(), s.dir() + "/missing.elf", "-o", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_all(out), "old");
  r = run({s.elf(), "-o", out});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_all(out), good.out);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(s.dir())) ++entries;
  EXPECT_EQ(entries, 3u);  // prog.elf, copy.elf, out.s4
  r = run({s.elf(), "-o", s.dir() + "/nodir/out.s4"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(faults(r.err), "can't open " + s.dir() + "/nodir/out.s4\n");
}

// Memory that runs out (an address-space limit, a stream longer than it
// leaves room for) ends the run with "out of memory" and status 1, after the
// records of the files before are written.
TEST(SymsRun, OutOfMemoryEndsTheRunAfterWritingWhatWasRead) {
  if (address_space_reserved) GTEST_SKIP() << "SKIP: address-space limits do not apply under AddressSanitizer or ThreadSanitizer, which reserve more";
  Scratch s;
  const Result good = run({s.elf()});
  int in[2], out[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const std::string err_path = s.dir() + "/err.txt";
  const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::string elf = s.elf();
  char in_name[] = "/dev/stdin";
  char* argv[] = {const_cast<char*>(MORVEL_SYMS_BINARY), elf.data(), in_name, nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err, 2);
    const rlimit as{rlim_t{128} << 20, rlim_t{128} << 20};
    if (::setrlimit(RLIMIT_AS, &as) != 0) ::_exit(126);
    ::execve(MORVEL_SYMS_BINARY, argv, environ);
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err);
  std::thread writer([&] {
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<char> zeros(1 << 20, '\0');
    for (int i = 0; i < 240; ++i) {
      if (::write(in[1], zeros.data(), zeros.size()) <= 0) break;
    }
    ::close(in[1]);
  });
  std::string got;
  char buf[1 << 16];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  writer.join();
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(faults(read_all(err_path)), "out of memory\n");
  EXPECT_EQ(got, good.out);
}

}  // namespace
