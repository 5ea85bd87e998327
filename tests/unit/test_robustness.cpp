// SPDX-License-Identifier: MIT
// Hostile and extreme inputs through the real tool binary: empty files, NUL
// bytes, megabyte lines, the longest records, data at the top of the address
// space, gigabyte gaps, many symbols, many files and a full output device.
// Each run is a child process, so its peak memory can be read from wait4.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "helpers/srec_make.h"
#include "helpers/sanitizers.h"
#include "platform/system.h"

extern char** environ;

namespace morvel {
namespace {

using testing::s4;
using testing::srec;

using morvel::testing::address_space_reserved;
using morvel::testing::sanitized;

struct ToolRun {
  int status = -1;
  std::string out;        // standard output, or its first and last bytes
  uint64_t out_size = 0;  // bytes written to standard output
  std::string out_tail;   // the last 16 bytes (when only counted)
  std::string err;
  long peak_rss_kib = 0;
};

// The peak memory of a child (ru_maxrss) starts from that of this process
// where it was started: exec takes over the high-water mark of the memory
// it replaces. Setting ours back to what we hold now (Linux) keeps what
// earlier tests of this process used out of a bound on the tool's memory.
void forget_own_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// Runs the tool with `args`, standard input from `stdin_path`. With
// `keep_output` false, standard output is only counted (its first 16 and
// last 16 bytes kept), so that gigabytes can pass through.
ToolRun run(const std::vector<std::string>& args, const std::string& stdin_path = "/dev/null",
        bool keep_output = true, const std::string& cwd = {}) {
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  posix_spawn_file_actions_addopen(&fa, 0, stdin_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  std::vector<std::string> full{MORVEL_BINARY};
  full.insert(full.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : full) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  forget_own_peak();
  int rc = posix_spawn(&pid, MORVEL_BINARY, &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  ToolRun r;
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << MORVEL_BINARY;
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return r;
  }
  std::vector<char> buf(1 << 20);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  while (open_fds > 0) {
    if (::poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf.data(), buf.size());
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
        continue;
      }
      std::string_view chunk(buf.data(), static_cast<std::size_t>(n));
      if (i == 1) {
        r.err.append(chunk);
      } else {
        r.out_size += chunk.size();
        if (keep_output || r.out.size() < 16) r.out.append(keep_output ? chunk : chunk.substr(0, 16));
        r.out_tail.append(chunk);
        if (r.out_tail.size() > 16) r.out_tail.erase(0, r.out_tail.size() - 16);
      }
    }
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.peak_rss_kib = usage.ru_maxrss;
  return r;
}

// A scratch directory, removed at the end of the test.
class Scratch {
 public:
  Scratch() {
    char tmpl[] = "/tmp/morvel-robust-XXXXXX";
    if (::mkdtemp(tmpl) != nullptr) dir_ = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::string file(const std::string& name, const std::string& contents) const {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

std::string fixture(const std::string& name) {
  return std::string(MORVEL_SOURCE_DIR) + "/tests/peers/robustness/" + name;
}

std::string read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<uint8_t> counting(std::size_t n, uint8_t first = 0) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

std::string hex_dump_line(uint32_t address, uint32_t word) {
  char line[32];
  std::snprintf(line, sizeof line, "%08x: %08x\n", address, word);
  return line;
}

// Options whose output of an image without bytes is empty, and options that
// write headers or end records; all must run cleanly.
struct OptionRow {
  std::vector<std::string> args;
  std::optional<std::string> out;  // expected standard output, when pinned
};

const std::vector<OptionRow>& every_option_family() {
  static const std::vector<OptionRow> rows = {
      {{}, ""},
      {{"-n"}, ""},
      {{"-b"}, ""},
      {{"-m"}, ""},
      {{"-nl"}, ""},
      {{"-b", "-l"}, ""},
      {{"-T80000000"}, ""},
      {{"-s"}, std::nullopt},
      {{"-s", "-B16"}, std::nullopt},
      {{"-f"}, std::nullopt},
      {{"-f", "-D", "-c"}, std::nullopt},
      {{"-C", "image"}, std::nullopt},
      {{"-A", "image"}, std::nullopt},
  };
  return rows;
}

TEST(Robustness, EmptyFileRunsCleanlyUnderEveryOptionFamily) {
  Scratch s;
  std::string empty = s.file("empty.srec", "");
  for (const auto& row : every_option_family()) {
    std::vector<std::string> args = row.args;
    args.push_back(empty);
    ToolRun r = run(args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.err, "") << args[0];
    if (row.out) {
      EXPECT_EQ(r.out, *row.out) << args[0];
    }
  }
  // The same through standard input.
  ToolRun r = run({"-n"}, empty);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

TEST(Robustness, FileOfNulBytesIsSkippedWithoutMessages) {
  Scratch s;
  std::string nuls = s.file("nul.srec", std::string(std::size_t{1} << 20, '\0'));
  // NUL bytes around a good record: the NUL lines are skipped, the record is read.
  std::string mixed = s.file("mixed.srec", std::string(1000, '\0') + "\n" + srec(1, 0x1000, {0x12, 0x34, 0x56, 0x78}) +
                                               "\n" + std::string(1000, '\0'));
  for (const auto& row : every_option_family()) {
    std::vector<std::string> args = row.args;
    args.push_back(nuls);
    ToolRun r = run(args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.err, "") << args[0];
    if (row.out) {
      EXPECT_EQ(r.out, *row.out) << args[0];
    }
  }
  ToolRun r = run({"-n", mixed});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, hex_dump_line(0x1000, 0x12345678));
}

TEST(Robustness, MegabyteLinesAreReadWhole) {
  const std::size_t mb = std::size_t{1} << 20;
  const std::string good = srec(1, 0x1000, {0x12, 0x34, 0x56, 0x78});
  const std::string name(mb, 'n');
  struct Case {
    const char* what;
    std::string text;
    std::string out;  // under -n
    std::string err;
  } cases[] = {
      {"data record of 1 MB: one length error", "S3FF" + std::string(mb, 'A') + "\n" + good + "\n",
       hex_dump_line(0x1000, 0x12345678), "err -2\n"},
      {"data record of 1 MB with a bad count", "S3ZZ" + std::string(mb, '0') + "\n" + good + "\n",
       hex_dump_line(0x1000, 0x12345678), "err -1\n"},
      {"1 MB of text that is no record", std::string(mb, 'x') + "\n" + good + "\n",
       hex_dump_line(0x1000, 0x12345678), ""},
      {"1 MB line with a carriage return, then a record", "S1" + std::string(mb, '7') + "\r\n" + good + "\r\n",
       hex_dump_line(0x1000, 0x12345678), "err -2\n"},
      {"1 MB entry record: no entry point", "S7" + std::string(mb, '0') + "\n" + good + "\n",
       hex_dump_line(0x1000, 0x12345678), ""},
      {"symbol with a 1 MB name", "S4FF00002000" + name + ",00\n" + good + "\n",
       "00002000: " + name + "\n" + hex_dump_line(0x1000, 0x12345678), ""},
      {"1 MB last line without a line feed", good + "\n" + std::string(mb, 'S'),
       hex_dump_line(0x1000, 0x12345678), ""},
  };
  Scratch s;
  for (const auto& c : cases) {
    ToolRun r = run({"-n", s.file("long.srec", c.text)});
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_TRUE(r.out == c.out) << c.what << ": " << r.out.size() << " bytes, starting "
                                << r.out.substr(0, 40);
  }
}

TEST(Robustness, RecordsWithCountFFDecode) {
  // count_ff_s3.srec: an S3 record of 250 data bytes (0x00..0xF9) at 0x2000;
  // count_ff_s1.srec: an S1 record of 252 data bytes (0x00..0xFB) at 0x3000.
  const std::string s3 = fixture("count_ff_s3.srec");
  const std::string s1 = fixture("count_ff_s1.srec");
  ASSERT_EQ(read_all(s3).substr(0, 4), "S3FF");
  ASSERT_EQ(read_all(s1).substr(0, 4), "S1FF");
  {
    ToolRun r = run({"-b", "-n", s1});
    std::vector<uint8_t> bytes = counting(252);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, std::string(bytes.begin(), bytes.end()));
  }
  {
    // Re-blocked at 250 bytes per record, the S3 record comes back unchanged.
    ToolRun r = run({"-s", "-B250", s3});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), read_all(s3));
  }
  {
    // 62 words of the S3 record, then its two last bytes completed with
    // zeros, then the 63 words of the S1 record.
    ToolRun r = run({"-n", s3, s1});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 63 + 63);
    EXPECT_EQ(r.out.substr(0, 19), hex_dump_line(0x2000, 0x00010203));
    EXPECT_EQ(r.out.substr(61 * 19, 3 * 19), hex_dump_line(0x20f4, 0xf4f5f6f7) +
                                                 hex_dump_line(0x20f8, 0xf8f90000) +
                                                 hex_dump_line(0x3000, 0x00010203));
  }
  {
    // The same record with a wrong checksum is refused as a whole.
    std::string bad = srec(3, 0x2000, counting(250));
    bad.back() = bad.back() == '0' ? '1' : '0';
    Scratch s;
    ToolRun r = run({"-n", s.file("bad.srec", bad + "\n")});
    EXPECT_EQ(r.err, "err -4\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST(Robustness, DataRunningPastTheTopOfTheAddressSpaceWraps) {
  struct Case {
    const char* what;
    std::vector<std::string> args;  // the fixture name is appended
    const char* fixture;
    std::string out;
  } cases[] = {
      {"last word of the address space", {"-n"}, "top_word.srec", hex_dump_line(0xfffffffc, 0x11223344)},
      {"record across 0xFFFFFFFF: addresses wrap", {"-n"}, "across_top.srec",
       hex_dump_line(0xfffffffe, 0x11223344) + hex_dump_line(0x00000002, 0x55667788)},
      {"offset wraps the reported address", {"-n", "-T10"}, "top_word.srec", hex_dump_line(0x0000000c, 0x11223344)},
      // 16 bytes up to 0xFFFFFFFF, then 8 bytes at 0xFFFFFFF8: no fill after the top byte.
      {"no fill after the byte at 0xFFFFFFFF", {"-b"}, "ends_at_top.srec",
       std::string("\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9\xAA\xAB\xAC\xAD\xAE\xAF"
                   "\xB0\xB1\xB2\xB3\xB4\xB5\xB6\xB7", 24)},
      // 16 bytes from 0xFFFFFFF8 (wrapping to 0x7), then 4 at 0xFFFFFFFC.
      {"no fill after a record that wrapped", {"-b"}, "wraps_then_overlaps.srec",
       std::string("\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9\xAA\xAB\xAC\xAD\xAE\xAF"
                   "\xC0\xC1\xC2\xC3", 20)},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(fixture(c.fixture));
    ToolRun r = run(args);
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
  }
}

TEST(Robustness, GigabyteGapUnderBinaryIsStreamedInFlatMemory) {
  // Four bytes at 0 and four at 1 GiB: the gap becomes 1 GiB of zeros.
  Scratch s;
  const uint32_t gap_end = 0x40000000;
  std::string in = s.file("gap.srec", srec(3, 0, {1, 2, 3, 4}) + "\n" + srec(3, gap_end, {5, 6, 7, 8}) + "\n");
  ToolRun r = run({"-b", in}, "/dev/null", false);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out_size, uint64_t{gap_end} + 4);
  EXPECT_EQ(r.out.substr(0, 8), std::string("\x01\x02\x03\x04\0\0\0\0", 8));
  EXPECT_EQ(r.out_tail, std::string(12, '\0') + "\x05\x06\x07\x08");
  // Far below the gap: hardly above the peak of a gap of a page (which
  // counts, as this one does, what this process holds where the start of a
  // child takes it over), with room for the sanitizer's shadow memory.
  const std::string small = s.file("small_gap.srec", srec(3, 0, {1, 2, 3, 4}) + "\n" + srec(3, 4096, {5, 6, 7, 8}) + "\n");
  const ToolRun base = run({"-b", small}, "/dev/null", false);
  EXPECT_LT(r.peak_rss_kib, base.peak_rss_kib + (sanitized ? 96 : 32) * 1024) << "peak RSS grows with the gap";
}

TEST(Robustness, HundredThousandSymbolsWithLongNames) {
  // Symbol i at 0x80000000 + 16 i, named "sym" + i + 185 letters + i + "end"
  // (200 characters); the data covers every symbol with four words.
  constexpr int count = 100000;
  auto name_of = [](int i) {
    char digits[12];
    std::snprintf(digits, sizeof digits, "%06d", i);
    return std::string("sym") + digits + std::string(182, 'q') + digits + "end";
  };
  std::string text;
  std::string listed;
  for (int i = 0; i < count; ++i) {
    uint32_t value = 0x80000000u + 16u * static_cast<uint32_t>(i);
    text += s4({{value, name_of(i)}});
    text += '\n';
    char head[16];
    std::snprintf(head, sizeof head, "%08x: ", value);
    listed += head + name_of(i) + "\n";
  }
  std::vector<uint8_t> block(32);
  for (int i = 0; i < count; i += 2) {
    uint32_t a = 0x80000000u + 16u * static_cast<uint32_t>(i);
    for (std::size_t k = 0; k < block.size(); ++k) block[k] = static_cast<uint8_t>(a >> (k % 4 * 8));
    text += srec(3, a, block) + "\n";
  }
  ASSERT_EQ(name_of(7).size(), 200u);
  Scratch s;
  std::string in = s.file("symbols.srec", text);
  {
    // -n lists every symbol as read, then the words.
    ToolRun r = run({"-n", in});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.compare(0, listed.size(), listed) == 0) << "symbol listing differs";
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), count + 4 * count);
  }
  {
    // The listing has one line per word, and every word that starts a
    // symbol is labelled with (a part of) its name, not with its address.
    ToolRun r = run({in});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::istringstream lines(r.out);
    std::string line;
    int n = 0, labelled = 0;
    while (std::getline(lines, line)) {
      if (n % 4 == 0) {
        std::string first = line.substr(0, line.find_first_of(' ', line.find_first_not_of(' ')));
        if (first.find("sym") != std::string::npos || first.find("end") != std::string::npos ||
            first.find("qqq") != std::string::npos)
          ++labelled;
      }
      ++n;
    }
    EXPECT_EQ(n, 4 * count);
    EXPECT_EQ(labelled, count);
  }
  {
    // Fast format carries every symbol; the run just has to finish cleanly.
    ToolRun r = run({"-f", in}, "/dev/null", false);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_GT(r.out_size, uint64_t{count} * 200);
  }
}

TEST(Robustness, TenThousandFilesAreConvertedInOrder) {
  constexpr int count = 10000;
  Scratch s;
  std::vector<std::string> args{"-n"};
  std::string expected;
  for (int i = 0; i < count; ++i) {
    uint32_t a = 4u * static_cast<uint32_t>(i);
    uint32_t v = 0xA0000000u + static_cast<uint32_t>(i);
    std::string name = std::to_string(i);
    name.insert(0, 1, 'f');
    name.append(".srec");
    s.file(name, srec(3, a, {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                             static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}) + "\n");
    args.push_back(name);
    expected += hex_dump_line(a, v);
  }
  {
    ToolRun r = run(args, "/dev/null", true, s.dir());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == expected) << "output of " << r.out.size() << " bytes differs";
  }
  {
    // A missing file after all of them stops the run there.
    args.push_back("missing.srec");
    args.push_back("f0.srec");
    ToolRun r = run(args, "/dev/null", true, s.dir());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "can't open missing.srec\n");
    EXPECT_TRUE(r.out == expected);
  }
}

TEST(Robustness, FullOutputDeviceIsReportedWithStatusOne) {
  Scratch s;
  std::string small = s.file("small.srec", srec(1, 0x1000, {0x12, 0x34, 0x56, 0x78}) + "\n");
  // More output than one buffer holds: the failure shows up mid-run.
  std::string big_text;
  for (uint32_t a = 0; a < (3u << 20); a += 32) big_text += srec(3, a, counting(32)) + "\n";
  std::string big = s.file("big.srec", big_text);
  struct Case {
    std::vector<std::string> args;
  } cases[] = {
      {{small}}, {{"-n", small}}, {{"-b", small}}, {{"-m", small}},
      {{"-C", "x", small}}, {{"-A", "x", small}}, {{"-f", small}},
      {{"-b", big}}, {{big}}, {{"-n", small, big, small}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"-o", "/dev/full"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolRun r = run(args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.err, "can't write /dev/full\n") << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
  }
}

// Limits a child runs under: address space (RLIMIT_AS), the size of a file
// it writes (RLIMIT_FSIZE, with SIGXFSZ ignored, so that a write past it
// fails with EFBIG as on a full disk); 0 for none.
struct Limits {
  rlim_t address_space = 0;
  rlim_t file_size = 0;
  int cores = 0;  // the first `cores` processors this process may run on (0: all of them)
};

// Runs the tool in a child under `limits`, in the folder `cwd`, with
// standard input from `feed` (through a pipe, written by a thread) or
// /dev/null; standard output and error are kept.
ToolRun run_limited(const std::vector<std::string>& args, Limits limits, const std::string& cwd = {},
                    const std::function<void(int)>& feed = {}) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  std::vector<std::string> full{MORVEL_BINARY};
  full.insert(full.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : full) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  forget_own_peak();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only calls that are safe after fork in a process with threads.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::dup2(feed ? in_pipe[0] : null_fd, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    if (limits.cores > 0) {
      cpu_set_t mine, set;
      CPU_ZERO(&set);
      if (::sched_getaffinity(0, sizeof mine, &mine) != 0) ::_exit(126);
      for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < limits.cores; ++cpu) {
        if (CPU_ISSET(cpu, &mine)) {
          CPU_SET(cpu, &set);
          ++n;
        }
      }
      if (::sched_setaffinity(0, sizeof set, &set) != 0) ::_exit(126);
    }
    if (limits.address_space != 0) {
      const rlimit as{limits.address_space, limits.address_space};
      if (::setrlimit(RLIMIT_AS, &as) != 0) ::_exit(126);
    }
    if (limits.file_size != 0) {
      const rlimit fs{limits.file_size, limits.file_size};
      if (::setrlimit(RLIMIT_FSIZE, &fs) != 0) ::_exit(126);
      ::signal(SIGXFSZ, SIG_IGN);
    }
    ::execve(MORVEL_BINARY, argv.data(), environ);
    ::_exit(127);
  }
  ::close(null_fd);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  std::thread writer([&] {
    if (feed) {
      std::signal(SIGPIPE, SIG_IGN);
      feed(in_pipe[1]);
    }
    ::close(in_pipe[1]);
  });
  ToolRun r;
  std::vector<char> buf(1 << 16);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  for (int open_fds = 2; open_fds > 0;) {
    if (::poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf.data(), buf.size());
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
        continue;
      }
      (i == 0 ? r.out : r.err).append(buf.data(), static_cast<std::size_t>(n));
    }
  }
  writer.join();
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.peak_rss_kib = usage.ru_maxrss;
  return r;
}

// Writes `head`, then `zeros` zero bytes, to `fd`.
std::function<void(int)> head_and_zeros(std::string head, std::size_t zeros) {
  return [head = std::move(head), zeros](int fd) {
    if (::write(fd, head.data(), head.size()) != static_cast<ssize_t>(head.size())) return;
    const std::vector<char> block(1 << 20, '\0');
    for (std::size_t left = zeros; left > 0;) {
      const ssize_t n = ::write(fd, block.data(), std::min(left, block.size()));
      if (n <= 0) return;
      left -= static_cast<std::size_t>(n);
    }
  };
}

constexpr rlim_t mib = rlim_t{1} << 20;

// Memory that runs out ends the run with "out of memory" and status 1,
// after the output of the files converted before is written; -o onto a
// file leaves it as it was. (Not under AddressSanitizer, whose shadow
// memory needs more address space than any such limit.)
TEST(Robustness, OutOfMemoryEndsTheRunAfterWritingWhatWasConverted) {
  if (address_space_reserved) GTEST_SKIP() << "SKIP: address-space limits do not apply under AddressSanitizer or ThreadSanitizer, which reserve more";
  Scratch s;
  const std::string small = s.file("small.srec", srec(1, 0x1000, {0x12, 0x34, 0x56, 0x78}) + "\n");
  // A symbol record below the longest line, whose name needs more memory than the limit leaves.
  const std::string big = s.file("big.srec", "S4FF00001000" + std::string(60 << 20, 'n') + ",00\n");
  const Limits tight{96 * mib, 0};
  ToolRun r = run_limited({"-n", small, big, small}, tight);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "out of memory\n");
  EXPECT_EQ(r.out, hex_dump_line(0x1000, 0x12345678));

  // Through -o: the old file stays as it was.
  const std::string out = s.file("out.txt", "old");
  r = run_limited({"-n", "-o", out, small, big}, tight);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "out of memory\n");
  EXPECT_EQ(read_all(out), "old");
  // Without the limit the same run succeeds.
  r = run_limited({"-n", "-o", out, small}, tight);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_all(out), hex_dump_line(0x1000, 0x12345678));
}

// The least address-space limit, to `step`, under which the tool run with
// `args` on one core succeeds (over 8 MiB, to 1 GiB); 0 when none does.
rlim_t least_limit_of_one_core(const std::vector<std::string>& args, rlim_t step) {
  rlim_t fails = 8 * mib, works = 1024 * mib;
  if (run_limited(args, Limits{works, 0, 1}).status != 0) return 0;
  while (works - fails > step) {
    const rlim_t mid = fails + (works - fails) / 2 / step * step;
    (run_limited(args, Limits{mid, 0, 1}).status == 0 ? works : fails) = mid;
  }
  return works;
}

// Why runs on threads and on one core under an address-space limit are not
// compared here; empty where they are.
std::string no_threads_under_limits() {
  if (address_space_reserved) return "SKIP: address-space limits do not apply under AddressSanitizer or ThreadSanitizer, which reserve more";
  cpu_set_t mine;
  if (::sched_getaffinity(0, sizeof mine, &mine) != 0 || CPU_COUNT(&mine) < 2)
    return "SKIP: one processor: no threads to compare";
  return {};
}

// For each form on `input`: the least limit of one core, to `step`; on
// eight cores three runs under it plus `extra` succeed with the output of
// one core.
void expect_eight_cores_under_limit_of_one(const std::string& input, const std::vector<std::vector<std::string>>& forms,
                                           rlim_t step, rlim_t extra) {
  for (const std::vector<std::string>& form : forms) {
    std::vector<std::string> args = form;
    args.push_back(input);
    const std::string what = form.empty() ? "listing" : form[0];
    const ToolRun whole = run_limited(args, Limits{0, 0, 1});
    ASSERT_EQ(whole.status, 0) << what;
    const rlim_t one = least_limit_of_one_core(args, step);
    ASSERT_NE(one, 0u) << what;
    for (int run = 0; run < 3; ++run) {
      const ToolRun r = run_limited(args, Limits{one + extra, 0, 8});
      EXPECT_EQ(r.status, 0) << what << " under " << (one >> 20) << " + " << (extra >> 20) << " MiB: " << r.err;
      EXPECT_TRUE(r.out == whole.out) << what;
    }
  }
}

// The threads of a run need little more address space than one thread: on
// eight cores a run succeeds under the limit that one core needs, plus 64
// MiB (the heaps and stacks of threads would take hundreds), with the
// output of one core.
TEST(Robustness, ThreadsNeedLittleMoreAddressSpaceThanOneCore) {
  if (const std::string why = no_threads_under_limits(); !why.empty()) GTEST_SKIP() << why;
  Scratch s;
  // 5 MiB of image in 160,000 records (12 MiB of text).
  std::string text;
  for (uint32_t i = 0; i < 160000; ++i) text += srec(3, 0x80000000 + 32 * i, counting(32, static_cast<uint8_t>(i))) + "\n";
  const std::string input = s.file("in.srec", text);
  ASSERT_EQ(std::filesystem::file_size(input), text.size());
  expect_eight_cores_under_limit_of_one(input, {{"-n"}, {}, {"-s"}}, 8 * mib, 64 * mib);
}

// Under a limit too small for its threads, a run takes fewer: on eight
// cores every form succeeds under the least limit of one core, to 1 MiB,
// with the output of one core. The records are out of order (the image is
// sorted before it is written), 12 MiB of text.
TEST(Robustness, ThreadsFitUnderTheLimitOfOneCore) {
  if (const std::string why = no_threads_under_limits(); !why.empty()) GTEST_SKIP() << why;
  Scratch s;
  constexpr uint32_t records = 160000;
  std::string text;
  for (uint32_t i = 0; i < records; ++i) {
    const uint32_t k = static_cast<uint32_t>(uint64_t{i} * 7919 % records);
    text += srec(3, 0x80000000 + 32 * k, counting(32, static_cast<uint8_t>(k))) + "\n";
  }
  const std::string input = s.file("in.srec", text);
  ASSERT_EQ(std::filesystem::file_size(input), text.size());
  expect_eight_cores_under_limit_of_one(input, {{"-n"}, {"-b"}, {}, {"-s"}, {"-C", "x"}}, mib, 0);
}

// The address space left is the limit less the process's size, and the
// threads that fit follow it; without a limit every thread fits. In a
// child, whose exit status names the first check that failed.
TEST(Robustness, ThreadsThatFitFollowTheAddressSpaceLeft) {
  using morvel::platform::address_space_left;
  using morvel::platform::threads_that_fit;
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rlimit as;
    if (::getrlimit(RLIMIT_AS, &as) != 0) ::_exit(10);
    if (as.rlim_max == RLIM_INFINITY) {
      as.rlim_cur = RLIM_INFINITY;
      if (::setrlimit(RLIMIT_AS, &as) != 0) ::_exit(10);
      if (address_space_left() != UINT64_MAX || threads_that_fit(8, UINT64_MAX / 2, 1) != 8) ::_exit(1);
    }
    // A limit 200 MiB above the process's size (which may grow by a few
    // pages meanwhile).
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long long pages = 0;
    if (statm == nullptr || std::fscanf(statm, "%llu", &pages) != 1) ::_exit(11);
    std::fclose(statm);
    as.rlim_cur = static_cast<rlim_t>(pages * ::sysconf(_SC_PAGESIZE) + 200 * mib);
    if (::setrlimit(RLIMIT_AS, &as) != 0) ::_exit(12);
    const uint64_t left = address_space_left();
    if (left > 200 * mib || left < 190 * mib) ::_exit(2);
    if (threads_that_fit(8, 0, mib) != 8 || threads_that_fit(8, 300 * mib, 1) != 1) ::_exit(3);
    // 150 MiB for one thread and the margin of 16 leave 24 to 34 MiB: room
    // for two or three threads of 10 MiB more.
    const unsigned n = threads_that_fit(8, 150 * mib, 10 * mib);
    if (n != 3 && n != 4) ::_exit(4);
    if (threads_that_fit(1, 0, 1) != 1) ::_exit(5);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the check that failed";
}

// A line longer than the limit is not held: an endless symbol record runs
// in flat memory, as endless text without records does.
TEST(Robustness, EndlessSymbolRecordRunsInFlatMemory) {
  if (address_space_reserved) GTEST_SKIP() << "SKIP: address-space limits do not apply under AddressSanitizer or ThreadSanitizer, which reserve more";
  const std::size_t line = 400u << 20;
  ToolRun r = run_limited({"-n"}, Limits{256 * mib, 0}, {}, head_and_zeros("S4FF00001000", line));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
}

// A full disk: -o onto a file leaves it as it was, or absent, with "can't
// write" and status 1, and no new file beside it; every form of output.
TEST(Robustness, FullDiskLeavesTheOutputFileAsItWas) {
  Scratch s;
  std::string big_text;
  for (uint32_t a = 0; a < (1u << 20); a += 32) big_text += srec(3, a, counting(32)) + "\n";
  const std::string big = s.file("big.srec", big_text);
  const std::vector<std::vector<std::string>> forms = {
      {"-b"}, {}, {"-n"}, {"-C", "x"}, {"-A", "x"}, {"-f"}, {"-m"}};
  for (const auto& form : forms) {
    for (const bool old : {true, false}) {
      std::filesystem::remove(s.dir() + "/out.bin");
      if (old) s.file("out.bin", "old");
      std::vector<std::string> args = form;
      args.insert(args.end(), {"-o", "out.bin", big});
      ToolRun r = run_limited(args, Limits{0, 64 << 10}, s.dir());
      const std::string what = (form.empty() ? "listing" : form[0]) + (old ? " onto a file" : " new");
      EXPECT_EQ(r.status, 1) << what;
      EXPECT_EQ(r.err, "can't write out.bin\n") << what;
      if (old) {
        EXPECT_EQ(read_all(s.dir() + "/out.bin"), "old") << what;
      } else {
        EXPECT_FALSE(std::filesystem::exists(s.dir() + "/out.bin")) << what;
      }
      std::size_t entries = 0;
      for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(s.dir())) ++entries;
      EXPECT_EQ(entries, old ? 2u : 1u) << what;
    }
  }
}

// The gap of -b into a file: a hole, the file exactly as long as the image
// (the words after the gap give it its length), the bytes around the gap
// where they belong; and a limit on the file's size that the bytes after
// the hole pass is a failed write: status 1, no file.
TEST(Robustness, GigabyteGapUnderBinaryIntoAFile) {
  Scratch s;
  const uint32_t gap_end = 0x40000000;
  const std::string in =
      s.file("gap.srec", srec(3, 0, {1, 2, 3, 4, 5}) + "\n" + srec(3, gap_end, {6, 7, 8, 9, 10, 11}) + "\n");
  const std::string out = s.dir() + "/out.bin";
  struct Case {
    rlim_t file_size;
    int status;
  } cases[] = {{rlim_t{gap_end} + 64, 0}, {rlim_t{64} << 10, 1}};
  for (const Case& c : cases) {
    std::filesystem::remove(out);
    ToolRun r = run_limited({"-b", "-o", "out.bin", in}, Limits{0, c.file_size}, s.dir());
    EXPECT_EQ(r.status, c.status) << c.file_size;
    if (c.status != 0) {
      EXPECT_EQ(r.err, "can't write out.bin\n");
      EXPECT_FALSE(std::filesystem::exists(out));
      continue;
    }
    EXPECT_EQ(r.err, "");
    // Whole words: the last one completed with zeros.
    ASSERT_EQ(std::filesystem::file_size(out), uint64_t{gap_end} + 8);
    std::ifstream f(out, std::ios::binary);
    std::string head(16, '\x7f'), tail(16, '\x7f');
    f.read(head.data(), 16);
    f.seekg(gap_end - 8);
    f.read(tail.data(), 16);
    EXPECT_EQ(head, std::string("\x01\x02\x03\x04\x05", 5) + std::string(11, '\0'));
    EXPECT_EQ(tail, std::string(8, '\0') + "\x06\x07\x08\x09\x0a\x0b" + std::string(2, '\0'));
  }
}

// -b into a file, with threads, writes the bytes of records that come in
// order as they are decoded, and takes them back where a later record
// changes them: whatever the order, the file holds what the same run
// writes to a pipe (where nothing is written ahead), and with standard
// error in the same file, the messages stand where they stood.
TEST(Robustness, BinaryIntoAFileIsThePipesImageWhateverTheOrder) {
  Scratch s;
  // About 3 MiB of text: several pieces for the decoding threads.
  auto ascending = [](uint32_t from, uint32_t bytes, uint32_t step = 32) {
    std::string text;
    for (uint32_t a = from; a < from + bytes; a += step)
      text += srec(3, a, counting(32, static_cast<uint8_t>(a >> 5))) + "\n";
    return text;
  };
  const uint32_t base = 0x10000;
  const uint32_t size = 1u << 20;
  const std::string in_order = ascending(base, size);
  const std::string last = srec(3, base + size - 32, counting(32));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> texts;  // one file each
  } cases[] = {
      {"in order", {"-b"}, {in_order}},
      {"in order, -l", {"-b", "-l"}, {in_order}},
      {"in order from an odd address", {"-b"}, {ascending(base + 1, size)}},
      {"in order with an offset", {"-b", "-T3"}, {in_order}},
      {"then a record below the start", {"-b"}, {in_order + srec(3, base - 64, counting(8)) + "\n"}},
      {"then a record over the first bytes", {"-b"}, {in_order + srec(3, base + 100, {0xee, 0xee}) + "\n"}},
      {"then a record over the last bytes", {"-b"}, {in_order + last + "\n"}},
      {"then one far above", {"-b"}, {in_order + srec(3, base + 8 * size, {1, 2, 3}) + "\n"}},
      {"with a gap, then in order", {"-b"}, {ascending(base, size / 2) + ascending(base + size, size / 2)}},
      {"with a bad record and an entry", {"-b"}, {ascending(base, size / 2) + "S3FFgarbage\nS70500001000EA\n" +
                                                   ascending(base + size / 2, size / 2)}},
      {"descending", {"-b"}, {ascending(base + size / 2, size / 2) + ascending(base, size / 2)}},
      {"two files", {"-b"}, {in_order, ascending(base + size / 2, size / 2) + ascending(base, size / 2)}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    for (std::size_t i = 0; i < c.texts.size(); ++i)
      args.push_back(s.file("in" + std::to_string(i) + ".srec", c.texts[i]));
    const ToolRun piped = run(args);
    ASSERT_EQ(piped.status, 0) << c.what;
    std::vector<std::string> to_file = args;
    to_file.insert(to_file.begin(), {"-o", s.dir() + "/out.bin"});
    const ToolRun r = run(to_file);
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.err, piped.err) << c.what;
    EXPECT_TRUE(read_all(s.dir() + "/out.bin") == piped.out) << c.what;
    // Both streams into one file, through the shell, against a pipe.
    std::string command = std::string(MORVEL_BINARY);
    for (const std::string& a : args) command += " '" + a + "'";
    ASSERT_EQ(std::system((command + " > '" + s.dir() + "/both.bin' 2>&1").c_str()), 0) << c.what;
    ASSERT_EQ(std::system((command + " 2>&1 | cat > '" + s.dir() + "/both-piped.bin'").c_str()), 0) << c.what;
    EXPECT_TRUE(read_all(s.dir() + "/both.bin") == read_all(s.dir() + "/both-piped.bin")) << c.what;
  }
  // A write that fails on the thread that writes early (a limit on the
  // file's size, on two cores): status 1, "can't write", no file.
  std::filesystem::remove(s.dir() + "/out.bin");
  const std::string in = s.file("in0.srec", in_order);
  const ToolRun r = run_limited({"-b", "-o", "out.bin", in}, Limits{0, 256 << 10, 2}, s.dir());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "can't write out.bin\n");
  EXPECT_FALSE(std::filesystem::exists(s.dir() + "/out.bin"));
}

// A run that a signal ends leaves no new file beside the -o file, and the
// old file as it was; the status still says which signal ended it. The
// run reads a pipe that stays open, so that the signal comes mid-run, once
// the new file is there.
TEST(Robustness, SignalLeavesTheOutputFileAsItWas) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXFSZ}) {
    Scratch s;
    s.file("out.txt", "old");
    int in_pipe[2];
    ASSERT_EQ(::pipe2(in_pipe, O_CLOEXEC), 0);
    std::vector<std::string> full{MORVEL_BINARY, "-n", "-o", "out.txt"};
    std::vector<char*> argv;
    for (auto& a : full) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(s.dir().c_str()) != 0) ::_exit(126);
      ::dup2(in_pipe[0], 0);
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      // A signal this process ignores (SIGPIPE, in the tests that write
      // to pipes) the tool would ignore too.
      ::signal(sig, SIG_DFL);
      ::execve(MORVEL_BINARY, argv.data(), environ);
      ::_exit(127);
    }
    ::close(in_pipe[0]);
    const std::string record = srec(3, 0x1000, counting(32)) + "\n";
    EXPECT_EQ(::write(in_pipe[1], record.data(), record.size()), static_cast<ssize_t>(record.size()));
    // Until the new file is there (at most 10 s).
    auto entries = [&] {
      std::size_t n = 0;
      for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(s.dir())) ++n;
      return n;
    };
    for (int i = 0; i < 1000 && entries() < 2; ++i) ::usleep(10000);
    EXPECT_EQ(entries(), 2u) << "signal " << sig;
    ::kill(pid, sig);
    int status = 0;
    // At most 10 s, then the run is killed.
    for (int i = 0; i < 1000 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(10000);
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      ADD_FAILURE() << "signal " << sig << " did not end the run";
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    ::close(in_pipe[1]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "signal " << sig << ", status " << status;
    EXPECT_EQ(entries(), 1u) << "signal " << sig;
    EXPECT_EQ(read_all(s.dir() + "/out.txt"), "old") << "signal " << sig;
  }
}

// /dev/stdout is written directly: a file standard output is redirected
// to keeps its identity (and the text before the run).
TEST(Robustness, DevStdoutIsWrittenDirectly) {
  Scratch s;
  const std::string small = s.file("small.srec", srec(1, 0x1000, {0x12, 0x34, 0x56, 0x78}) + "\n");
  const std::string out = s.file("out.txt", "");
  struct stat was, now;
  ASSERT_EQ(::stat(out.c_str(), &was), 0);
  // A shell's "> out.txt" for the child.
  std::vector<std::string> args{"/bin/sh", "-c", "exec \"$0\" -n -o /dev/stdout \"$1\" >>\"$2\"", MORVEL_BINARY,
                                 small, out};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(::stat(out.c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, was.st_ino);
  EXPECT_EQ(read_all(out), hex_dump_line(0x1000, 0x12345678));
}

}  // namespace
}  // namespace morvel
