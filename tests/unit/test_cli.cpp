// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "driver/run.h"
#include "pass/convert.h"
#include "helpers/run_tool.h"
#include "helpers/srec_make.h"

namespace morvel {
namespace {

using Kind = ArgsResult::Kind;

ArgsResult parse(std::vector<const char*> args, CommandLine& opt) {
  args.insert(args.begin(), "morvel");
  return parse_command_line(static_cast<int>(args.size()), args.data(), opt);
}

TEST(CommandLine, ReadsLettersValuesAndOperands) {
  struct Case {
    std::vector<const char*> args;
    void (*check)(const CommandLine&);
  } cases[] = {
      {{"-nl"}, [](const CommandLine& o) { EXPECT_TRUE(o.convert.dump && o.convert.little_endian); }},
      {{"-n", "-l"}, [](const CommandLine& o) { EXPECT_TRUE(o.convert.dump && o.convert.little_endian); }},
      {{"-b"}, [](const CommandLine& o) { EXPECT_TRUE(o.convert.binary && choose_route(o.convert).bytefill); }},
      {{"-B"}, [](const CommandLine& o) { EXPECT_EQ(o.convert.srecord_data_bytes, 32); }},
      {{"-Bxyz"}, [](const CommandLine& o) { EXPECT_EQ(o.convert.srecord_data_bytes, 32); }},
      {{"-B16n"}, [](const CommandLine& o) { EXPECT_EQ(o.convert.srecord_data_bytes, 16); EXPECT_FALSE(o.convert.dump); }},
      {{"-nB16"}, [](const CommandLine& o) { EXPECT_EQ(o.convert.srecord_data_bytes, 16); EXPECT_TRUE(o.convert.dump); }},
      {{"-B+250"}, [](const CommandLine& o) { EXPECT_EQ(o.convert.srecord_data_bytes, 250); }},
      {{"-T80000000"}, [](const CommandLine& o) { EXPECT_EQ(o.convert.offset, 0x80000000u); }},
      {{"-T0x80000000"}, [](const CommandLine& o) { EXPECT_EQ(o.convert.offset, 0x80000000u); }},
      {{"-Tzz"}, [](const CommandLine& o) { EXPECT_EQ(o.convert.offset, 0u); }},
      {{"-T1234", "-T"}, [](const CommandLine& o) { EXPECT_EQ(o.convert.offset, 0x1234u); }},
      {{"-T-1"}, [](const CommandLine& o) { EXPECT_EQ(o.convert.offset, 0xffffffffu); }},
      {{"-T123456789"}, [](const CommandLine& o) { EXPECT_EQ(o.convert.offset, 0x23456789u); }},
      // A sign applies to a value that fits in 64 bits; one that does not
      // reads as all ones whatever its sign, as with strtoul.
      {{"-T-FFFFFFFFFFFFFFFF"}, [](const CommandLine& o) { EXPECT_EQ(o.convert.offset, 1u); }},
      {{"-T-11111111111111111"}, [](const CommandLine& o) { EXPECT_EQ(o.convert.offset, 0xffffffffu); }},
      {{"-T+11111111111111111"}, [](const CommandLine& o) { EXPECT_EQ(o.convert.offset, 0xffffffffu); }},
      {{"-T-0x10000000000000000"}, [](const CommandLine& o) { EXPECT_EQ(o.convert.offset, 0xffffffffu); }},
      {{"-ob", "out"}, [](const CommandLine& o) { EXPECT_EQ(*o.oname, "out"); EXPECT_FALSE(o.convert.binary); }},
      {{"-o", "-n"}, [](const CommandLine& o) { EXPECT_EQ(*o.oname, "-n"); EXPECT_FALSE(o.convert.dump); }},
      {{"-o", "a", "-o", "b"}, [](const CommandLine& o) { EXPECT_EQ(*o.oname, "b"); }},
      {{"-A", "tbl"}, [](const CommandLine& o) { EXPECT_EQ(*o.convert.asm_name, "tbl"); EXPECT_TRUE(choose_route(o.convert).bytefill); }},
      {{"-C", "tbl"}, [](const CommandLine& o) { EXPECT_EQ(*o.convert.c_name, "tbl"); EXPECT_TRUE(choose_route(o.convert).bytefill); }},
      {{"-dDfscm"}, [](const CommandLine& o) {
         EXPECT_TRUE(o.debug && o.convert.fast_dmark && o.convert.fast && o.convert.srecords && o.convert.ocm);
         EXPECT_EQ(o.convert.fast_checksums, 0);
       }},
      {{"-"}, [](const CommandLine& o) { EXPECT_TRUE(o.files.empty()); }},
      {{"prog.srec", "-n"}, [](const CommandLine& o) {
         EXPECT_TRUE(o.convert.dump);
         ASSERT_EQ(o.files.size(), 1u);
         EXPECT_EQ(o.files[0], "prog.srec");
       }},
  };
  for (const auto& c : cases) {
    CommandLine o;
    EXPECT_EQ(parse(c.args, o).kind, Kind::ok) << c.args[0];
    c.check(o);
  }
}

TEST(CommandLine, StopsAtTheFirstFailure) {
  struct Case {
    std::vector<const char*> args;
    Kind kind;
    char letter;
    int number;
  } cases[] = {
      {{"-o"}, Kind::bad_arg_count, 0, 0},
      {{"-n", "-A"}, Kind::bad_arg_count, 0, 0},
      {{"-C"}, Kind::bad_arg_count, 0, 0},
      {{"-x"}, Kind::bad_option, 'x', 0},
      {{"-nq"}, Kind::bad_option, 'q', 0},
      {{"-B0"}, Kind::bad_value, 'B', 0},
      {{"-B251"}, Kind::bad_value, 'B', 251},
      {{"-B-5"}, Kind::bad_value, 'B', -5},
      {{"-x", "-B0"}, Kind::bad_option, 'x', 0},         // the earlier failure wins
      {{"-B0", "-x"}, Kind::bad_value, 'B', 0},
      {{"-B99999999999"}, Kind::bad_value, 'B', 2147483647},
      {{"-B-20000000000"}, Kind::bad_value, 'B', -2147483648},
  };
  for (const auto& c : cases) {
    CommandLine o;
    ArgsResult r = parse(c.args, o);
    EXPECT_EQ(r.kind, c.kind) << c.args[0];
    EXPECT_EQ(r.letter, c.letter) << c.args[0];
    EXPECT_EQ(r.number, c.number) << c.args[0];
  }
}

TEST(CommandLine, MoreThanTenFilesAreAllAccepted) {
  std::vector<const char*> args(25, "f.srec");
  CommandLine o;
  EXPECT_EQ(parse(args, o).kind, Kind::ok);
  EXPECT_EQ(o.files.size(), 25u);
}

using testing::run_tool;
using testing::TempFile;

TEST(Tool, UsageTextHasFourteenLines) {
  int lines = 0;
  for (char c : std::string(usage_text)) lines += c == '\n';
  EXPECT_EQ(lines, 14);
}

TEST(Tool, OutputFileIsOpenedFirstAndNeverAnInput) {
  TempFile in("S107100012345678D4\n");
  const std::string out = in.path() + ".out";
  auto r = run_tool({"-n", "-o", out, in.path(), "/nonexistent"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "can't open /nonexistent\n");
  // The run failed: the output file takes no name (see OutputFileIsReplacedOnlyWhenTheRunSucceeds).
  EXPECT_FALSE(std::filesystem::exists(out));
  r = run_tool({"-n", "-o", out, in.path()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(testing::read_file_contents(out), "00001000: 12345678\n");

  // Naming an input as the output, directly or through another name, truncates nothing.
  const std::string link = in.path() + ".link";
  std::error_code linked;
  std::filesystem::create_symlink(in.path(), link, linked);
  ASSERT_FALSE(linked) << linked.message();
  for (const std::string& target : {in.path(), link}) {
    r = run_tool({"-n", in.path(), "-o", target});
    EXPECT_EQ(r.err, target + " is also an input\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(in.read(), "S107100012345678D4\n");
  }
  // Also when that input does not exist: the output is not created.
  const std::string missing = in.path() + ".nx";
  r = run_tool({missing, "-o", missing});
  EXPECT_EQ(r.err, missing + " is also an input\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(std::filesystem::exists(missing));

  r = run_tool({"-n", "-o", "/nonexistent/dir/out", in.path()});
  EXPECT_EQ(r.err, "can't open /nonexistent/dir/out\n");
  EXPECT_EQ(r.status, 1);
}

// Runs the tool in-process on the given standard input and output
// descriptors; standard error is captured.
testing::ToolResult run_on(const std::vector<std::string>& args, int in, int out,
                           const BlockHook& hook = {}) {
  return testing::run_tool_fd(args, in, out, hook);
}

TEST(Tool, OutputFileIsNeverTheFileStandardInputReads) {
  const std::string text = "S107100012345678D4\n";
  TempFile in(text);
  const std::string link = in.path() + ".link";
  std::error_code linked;
  std::filesystem::create_symlink(in.path(), link, linked);
  ASSERT_FALSE(linked) << linked.message();
  const std::string other = in.path() + ".other";
  std::ofstream(other) << text;
  struct Case {
    std::vector<std::string> args;
    const char* refused;  // the message, or null when the run goes on
  } cases[] = {
      {{"-n", "-o", in.path()}, "is also an input"},
      {{"-n", "-o", link}, "is also an input"},
      // With a file operand standard input is not read.
      {{"-n", "-o", in.path(), other}, nullptr},
  };
  for (const auto& c : cases) {
    std::ofstream(in.path()) << text;
    int fd = ::open(in.path().c_str(), O_RDONLY);
    testing::ToolResult r = run_on(c.args, fd, 1);
    ::close(fd);
    if (c.refused) {
      EXPECT_EQ(r.err, c.args[2] + " " + c.refused + "\n") << c.args[2];
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(in.read(), text);
    } else {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(in.read(), "00001000: 12345678\n");
    }
  }

  // A device of characters on standard input is never the same file,
  // though it has the same device and inode as the name given.
  int null_fd = ::open("/dev/null", O_RDONLY);
  testing::ToolResult r = run_on({"-n", "-o", "/dev/null"}, null_fd, 1);
  ::close(null_fd);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(Tool, FailedWritesEndTheRunWithAnError) {
  TempFile in("S107100012345678D4\n");
  auto r = run_tool({"-n", in.path(), "-o", "/dev/full"});
  EXPECT_EQ(r.err, "can't write /dev/full\n");
  EXPECT_EQ(r.status, 1);

  // Standard output failing too, and "bad arg count" to it: each failed
  // stream is reported once.
  struct Case {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"-s", "-C", "t", "-o", "/dev/full", in.path()}, "can't write /dev/full\ncan't write stdout\n"},
      {{"-s", "-o", "/dev/null", in.path()}, "can't write stdout\n"},
      {{"-n", in.path()}, "can't write stdout\n"},
      {{"-o"}, "can't write stdout\n"},
  };
  int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  for (const auto& c : cases) {
    testing::ToolResult run = run_on(c.args, 0, full);
    EXPECT_EQ(run.err, c.err) << c.args[0] << " " << c.args.size();
    EXPECT_EQ(run.status, 1);
  }
  ::close(full);
}

// The input file shrinks after its first megabytes were read: the reading
// ends where the file now ends and the run goes on, its output a prefix of
// that of the whole file.
TEST(Tool, InputThatShrinksWhileReadEndsWhereItNowEnds) {
  std::string text;
  std::vector<uint8_t> bytes(32);
  for (uint32_t a = 0; text.size() < (10u << 20); a += 32) {
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(a * 7 + i * 13);
    text += testing::srec(3, a, bytes) + "\n";
  }
  text += "S70500000000FA\n";
  TempFile in(text);
  struct Case {
    std::vector<std::string> args;
  } cases[] = {{{"-n"}}, {{"-b"}}, {{}}};
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(in.path());
    std::ofstream(in.path(), std::ios::binary) << text;
    TempFile whole_out("");
    int out = ::open(whole_out.path().c_str(), O_WRONLY | O_TRUNC);
    testing::ToolResult whole = run_on(args, 0, out);
    ::close(out);
    ASSERT_EQ(whole.status, 0);
    ASSERT_EQ(whole.err, "Entry point 00000000\n");
    const std::string full = whole_out.read();

    // Cut below what was read, and beyond it.
    for (std::uintmax_t keep : {std::uintmax_t{100}, std::uintmax_t{6} << 20}) {
      std::ofstream(in.path(), std::ios::binary) << text;
      bool cut = false;
      BlockHook shrink = [&](int, uint64_t) {
        if (!cut) {
          std::error_code ec;
          std::filesystem::resize_file(in.path(), keep, ec);
          ASSERT_FALSE(ec) << ec.message();
        }
        cut = true;
      };
      TempFile part_out("");
      out = ::open(part_out.path().c_str(), O_WRONLY | O_TRUNC);
      testing::ToolResult part = run_on(args, 0, out, shrink);
      ::close(out);
      const std::string got = part_out.read();
      EXPECT_TRUE(cut);
      EXPECT_EQ(part.status, 0) << keep;
      // At most the line cut short is reported.
      EXPECT_TRUE(part.err == "" || (part.err.starts_with("err -") && part.err.find('\n') + 1 == part.err.size()))
          << part.err;
      EXPECT_FALSE(got.empty()) << keep;
      EXPECT_LT(got.size(), full.size()) << keep;
      EXPECT_EQ(full.compare(0, got.size(), got), 0) << keep;
    }
  }
}

// A small file that grows while read (another program appends to it) is
// read to its new end, as a file read from the start would be: whether read
// in one buffer of its size or in pieces, every record is there once.
TEST(Tool, SmallInputThatGrowsWhileReadIsReadToItsNewEnd) {
  auto records = [](uint32_t from, std::size_t size) {
    std::string text;
    std::vector<uint8_t> bytes(32);
    for (uint32_t a = from; text.size() < size; a += 32) {
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(a * 5 + i * 3);
      text += testing::srec(3, a, bytes) + "\n";
    }
    return text;
  };
  const std::string start = records(0, 3000);
  for (const std::size_t more : {std::size_t{500}, std::size_t{300} << 10, std::size_t{3} << 20}) {
    const std::string added = records(0x100000, more);
    for (const char* form : {"-n", ""}) {
      SCOPED_TRACE(std::string(form) + " with " + std::to_string(more) + " bytes added");
      TempFile in(start + added);
      std::vector<std::string> args;
      if (*form != '\0') args.push_back(form);
      args.push_back(in.path());
      const testing::ToolResult whole = run_on(args, 0, -1);
      ASSERT_EQ(whole.status, 0);
      std::ofstream(in.path(), std::ios::binary) << start;
      bool grown = false;
      BlockHook grow = [&](int, uint64_t) {
        if (!grown) std::ofstream(in.path(), std::ios::binary | std::ios::app) << added;
        grown = true;
      };
      const testing::ToolResult part = run_on(args, 0, -1, grow);
      EXPECT_TRUE(grown);
      EXPECT_EQ(part.status, 0);
      EXPECT_EQ(part.err, whole.err);
      EXPECT_EQ(part.out.size(), whole.out.size());
      EXPECT_TRUE(part.out == whole.out);
    }
  }
}

#ifndef _WIN32
// Makes the next read of `fd` fail: a directory takes the descriptor's place
// (read gives EISDIR), as a disk that fails mid-file would.
BlockHook fail_after_first_block() {
  return [done = false](int fd, uint64_t) mutable {
    if (done) return;
    done = true;
    const int dir = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    ASSERT_EQ(::dup2(dir, fd), fd);
    ::close(dir);
  };
}

// Records over two read blocks, and their dump lines.
struct TwoBlocks {
  std::string text, dump;
  TwoBlocks() {
    std::vector<uint8_t> bytes(32);
    for (uint32_t a = 0; text.size() < 2 * read_block_size; a += 32) {
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(a + i);
      text += testing::srec(3, a, bytes) + "\n";
    }
  }
};

// A read that fails ends that file's reading: its name on standard error,
// the other files still converted, exit status 1.
TEST(Tool, ReadErrorIsNamedAndTheOtherFilesAreConverted) {
  const TwoBlocks big;
  TempFile first(big.text, "first.srec");
  TempFile second("S107200012345678C4\n", "second.srec");
  const std::string whole = run_tool({"-n", first.path()}).out;
  testing::ToolResult r = run_on({"-n", first.path(), second.path()}, 0, -1, fail_after_first_block());
  // Before it, at most the error of the line the failure cut short.
  EXPECT_TRUE(r.err == "can't read " + first.path() + "\n" || r.err == "err -2\ncan't read " + first.path() + "\n")
      << r.err;
  EXPECT_EQ(r.status, 1);
  ASSERT_TRUE(r.out.ends_with("00002000: 12345678\n")) << r.out.size();
  const std::string part = r.out.substr(0, r.out.size() - 19);
  EXPECT_GT(part.size(), 0u);
  EXPECT_LT(part.size(), whole.size());
  EXPECT_EQ(whole.compare(0, part.size(), part), 0);

  // Standard input is named "stdin".
  const int in = testing::memory_file(big.text);
  r = run_on({"-n"}, in, -1, fail_after_first_block());
  ::close(in);
  EXPECT_TRUE(r.err.ends_with("can't read stdin\n")) << r.err;
  EXPECT_EQ(r.status, 1);

  // A file the system can open but not read.
  if (std::filesystem::exists("/proc/self/mem")) {
    r = run_tool({"-n", "/proc/self/mem", second.path()});
    EXPECT_EQ(r.err, "can't read /proc/self/mem\n");
    EXPECT_EQ(r.out, "00002000: 12345678\n");
    EXPECT_EQ(r.status, 1);
  }
}

// -o onto a regular file, or a name not yet taken, writes a new file beside
// it that takes the name only when the run succeeds; links are followed
// and kept, the permission bits kept; nothing else is left in the folder.
TEST(Tool, OutputFileIsReplacedOnlyWhenTheRunSucceeds) {
  const TwoBlocks big;
  TempFile in("S107100012345678D4\n");
  TempFile large(big.text, "large.srec");
  const std::string dir = std::filesystem::path(in.path()).parent_path().string();
  const std::string out = dir + "/out.txt";
  const std::string link = dir + "/link.txt";
  const std::string other = dir + "/other.txt";
  const std::string missing = dir + "/missing.srec";
  const std::string want = "00001000: 12345678\n";
  const auto names = [&] {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(dir)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  };
  struct Case {
    const char* what;
    bool old;           // out.txt exists before, holding "old"
    std::string name;   // the -o operand
    std::vector<std::string> inputs;
    bool fail_read;
    int status;
    std::string err;
    bool replaced;
  } cases[] = {
      {"success, new name", false, out, {in.path()}, false, 0, "", true},
      {"success, old file", true, out, {in.path()}, false, 0, "", true},
      {"success, through a link", true, link, {in.path()}, false, 0, "", true},
      {"missing input, old file", true, out, {in.path(), missing}, false, 255, "can't open " + missing + "\n", false},
      {"missing input, new name", false, out, {in.path(), missing}, false, 255, "can't open " + missing + "\n", false},
      {"missing input, through a link", true, link, {missing}, false, 255, "can't open " + missing + "\n", false},
      {"read error, old file", true, out, {large.path(), in.path()}, true, 1, "can't read " + large.path() + "\n", false},
      {"read error, new name", false, out, {large.path()}, true, 1, "can't read " + large.path() + "\n", false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(out);
    std::filesystem::remove(link);
    if (c.old) {
      std::ofstream(out) << "old";
      ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
    }
    std::filesystem::create_symlink("out.txt", link);
    const auto before = names();
    std::vector<std::string> args{"-n", "-o", c.name};
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    testing::ToolResult r = run_on(args, 0, -1, c.fail_read ? fail_after_first_block() : BlockHook{});
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_TRUE(r.err == c.err || r.err == "err -2\n" + c.err) << c.what << ": " << r.err;
    const bool exists = std::filesystem::exists(out);
    if (c.replaced) {
      ASSERT_TRUE(exists) << c.what;
      const std::string got = testing::read_file_contents(out);
      EXPECT_TRUE(got == want || got.starts_with(want)) << c.what;
      struct stat st;
      ASSERT_EQ(::stat(out.c_str(), &st), 0);
      if (c.old) {
        EXPECT_EQ(st.st_mode & 07777, 0640u) << c.what;
      }
    } else if (c.old) {
      ASSERT_TRUE(exists) << c.what;
      EXPECT_EQ(testing::read_file_contents(out), "old") << c.what;
    } else {
      EXPECT_FALSE(exists) << c.what;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << c.what;
    std::vector<std::string> after = names();
    if (!c.old && c.replaced) after.erase(std::remove(after.begin(), after.end(), "out.txt"), after.end());
    EXPECT_EQ(after, before) << c.what;
  }
  std::filesystem::remove(link);

  // A file of more than one link is written where it is, as a device or a
  // name of a descriptor (/dev/stdout, /dev/fd/N): every name of it, or the
  // descriptor, sees the output.
  std::ofstream(out) << "old";
  std::filesystem::create_hard_link(out, other);
  testing::ToolResult r = run_tool({"-n", "-o", out, in.path()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(testing::read_file_contents(other), want);
  std::filesystem::remove(other);

  struct stat was, now;
  ASSERT_EQ(::stat(out.c_str(), &was), 0);
  const int fd = ::open(out.c_str(), O_WRONLY | O_TRUNC);
  r = run_tool({"-n", "-o", "/dev/fd/" + std::to_string(fd), in.path()});
  ::close(fd);
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(::stat(out.c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, was.st_ino);
  EXPECT_EQ(testing::read_file_contents(out), want);

  // A folder is no file to replace: "can't open" as before, nothing created.
  const auto before = names();
  r = run_tool({"-n", "-o", dir, in.path()});
  EXPECT_EQ(r.err, "can't open " + dir + "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(names(), before);
}
#endif

}  // namespace
}  // namespace morvel
