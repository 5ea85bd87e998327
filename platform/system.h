// SPDX-License-Identifier: MIT
// What differs between operating systems, in one place: opening, reading and
// writing files by descriptor, what identifies a file, large allocations,
// and the program's command line and standard streams. One implementation
// per system family: posix.cpp (Linux, macOS, the BSDs) and windows.cpp.
// Names are UTF-8 on every system. Descriptors are those of the C runtime.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvel::platform {

// Opens an existing file for reading, in binary mode, not inherited by child
// processes. Returns the descriptor, or -1 with errno set.
int open_read(const std::string& name);
// Creates or truncates a file for writing, likewise.
int open_write(const std::string& name);
int close(int fd);

// Reads up to n bytes, again after an interrupting signal. Returns the count
// read, 0 at the end of the file, -1 (errno set) on an error.
std::ptrdiff_t read(int fd, void* buf, std::size_t n);
// Writes all n bytes, in as many calls as the system needs. False on an error.
bool write_all(int fd, const void* p, std::size_t n);
// Moves the offset of `fd` (a regular file) to its start; false on an error.
bool rewind(int fd);
// Tells the system that `fd` is read once from here to its end.
void advise_sequential(int fd);

// Reads at offsets, for several threads reading one file side by side: of a
// regular file that can be read so, the offset of `fd` and the file's size;
// nullopt for any other input, and where the system offers no such reads
// (Windows: the text is then read in order).
struct PositionalInput {
  uint64_t offset = 0;
  uint64_t size = 0;
};
std::optional<PositionalInput> positional_input(int fd);
// Reads up to n bytes at `offset`, leaving the offset of `fd` where it is;
// again after an interrupting signal. As read().
std::ptrdiff_t read_at(int fd, void* buf, std::size_t n, uint64_t offset);
// Moves the offset of `fd` (a regular file) to `offset`; false on an error.
bool seek_to(int fd, uint64_t offset);
// A test's fault: read_at of any descriptor reads up to this offset and
// fails (EIO) at it, as a disk with a bad block would. UINTPTR_MAX (none)
// but in the tests that set it; one relaxed load a read, of a processor
// word, so that 32-bit targets need no atomics library.
inline std::atomic<std::uintptr_t> failing_read_offset{UINTPTR_MAX};

// Holes in files written through `fd`: a regular file not opened for
// appending (whose writes would go to its end whatever the offset) can take
// them past its end. How many bytes lie from the offset of `fd` to that end
// (0 at or past it), or nullopt where the caller is to write all zeros: a
// pipe, a terminal, a device, a file opened for appending, or a system
// where the layer makes no holes (Windows).
std::optional<uint64_t> bytes_before_end(int fd);
// At or past the end of such a file: moves the offset of `fd` on by n
// bytes, leaving a hole that reads back as n zero bytes and takes no disk.
// False, with nothing done, when the offset cannot go so far.
bool skip_past_end(int fd, uint64_t n);
// After skip_past_end: sets the length of the file to the offset of `fd`
// where the file is shorter, so that a hole at its end counts. False on an
// error.
bool extend_to_offset(int fd);

// Output written ahead and taken back: of a regular file written through
// `fd` that was not opened for appending, the offset of `fd`; nullopt for
// any other output, and where the layer does not take writes back (Windows).
std::optional<uint64_t> rewritable_offset(int fd);
// Cuts such a file back to `offset` bytes and moves the offset of `fd`
// there. False on an error.
bool cut_back(int fd, uint64_t offset);

// `bytes` (a multiple of `align`, a power of two) aligned to `align`, where
// the system offers it backed by huge pages; nullptr when memory is out.
// Once a huge page of the process took milliseconds to fault in (a virtual
// machine fetching it back from its host), small pages from then on.
// `threads`: how many threads fault the memory in side by side. With more
// than one it is not marked for huge pages: while a huge page takes that
// long, the threads that map or fault in memory meanwhile wait for it, and
// they all stop.
void* huge_alloc(std::size_t bytes, std::size_t align, unsigned threads);
void huge_free(void* p);
// Gives the pages wholly inside [p, p + n) of such memory back to the
// system, where it takes them back (they read as zeros after): the unused
// end of memory that stays allocated.
void discard(void* p, std::size_t n);

// Has the system give the pages wholly inside [p, p + n) of memory about to
// be written (a file read into it) at once, where it can, rather than one
// fault per page as they are first touched. Changes no byte.
void prefault(void* p, std::size_t n);

// Keeps the memory a process frees for its next allocations: the C
// library gives no block under 32 MiB its own mapping, and returns no free
// memory at the top of its heap to the system before the process ends, so
// that a short run that builds and drops many tables touches fresh pages
// (each a fault) only once. Process-wide, for the programs to call at
// their start, as bound_thread_memory below.
void reuse_freed_memory();

// Bounds what the threads of a process reserve beyond their work, so that a
// run on many cores needs about the address space (RLIMIT_AS) of a run on
// one: the C library's heaps for threads (glibc makes one of 64 MiB for
// each thread that allocates, up to eight a core) are limited to the one of
// the process (M_ARENA_MAX), and threads created from then on take stacks
// of thread_stack bytes (glibc's default is the stack limit, 8 MiB), where
// the system's C library offers either. Process-wide, so the programs call
// it at their start; the library never does (a program linking it may).
inline constexpr std::size_t thread_stack = std::size_t{1} << 20;
void bound_thread_memory();

// The address space (RLIMIT_AS) this process may still reserve: its limit
// less the size of the process (/proc/self/statm). UINT64_MAX where there
// is no limit, or the system does not say the size.
uint64_t address_space_left();

// How many processors this process may run on (its affinity where the system
// keeps one); at least 1.
unsigned usable_cores();

// Worker threads for a setting of `requested`, the one rule of every part
// that works in threads (decoding, the writers): 0 asks for as many as the
// cores this process may run on, at most default_threads, more wins nothing
// where one thread writes out in order; any other count is bounded by `most`.
inline constexpr unsigned default_threads = 8;
inline unsigned resolve_threads(unsigned requested, unsigned most) {
  const unsigned n = requested == 0 ? (usable_cores() < default_threads ? usable_cores() : default_threads)
                                    : requested;
  return n < most ? n : most;
}

// Of `threads`, the most that fit in the address space left (at least 1),
// where one thread needs `one` bytes more and each thread after it `each`
// more, with a margin of thread_margin: a run under a limit too small for
// its threads takes fewer, as when a thread cannot be created.
inline constexpr uint64_t thread_margin = uint64_t{16} << 20;
inline unsigned threads_that_fit(unsigned threads, uint64_t one, uint64_t each) {
  if (threads <= 1) return threads;
  const uint64_t left = address_space_left();
  if (left == UINT64_MAX) return threads;
  const uint64_t need = one + thread_margin;
  if (left <= need) return 1;
  if (each == 0) return threads;
  const uint64_t more = (left - need) / each;
  return more < threads - 1 ? static_cast<unsigned>(more) + 1 : threads;
}

enum class FileKind {
  regular,
  directory,
  block_device,
  stream,  // pipe, socket, terminal, other character device
  other,
};

// What the system says of a file: its kind, its size (of a regular file)
// and what identifies it (device and inode; on Windows the volume serial
// number and the file index).
struct FileInfo {
  FileKind kind = FileKind::other;
  uint64_t size = 0;
  uint64_t volume = 0;
  uint64_t index = 0;
  bool same_file(const FileInfo& o) const { return volume == o.volume && index == o.index; }
};
std::optional<FileInfo> file_info(int fd);
// Of the file `name` names, links followed; nullopt (errno set) when none.
std::optional<FileInfo> file_info(const std::string& name);

// An output file written under a new name beside the file it replaces and
// renamed over it once complete, so that a run that fails leaves the old
// file, or no file, where it was.
struct Replacement {
  int fd = -1;
  std::string temp;    // the new file
  std::string target;  // the file it replaces: the name given, links followed
  int slot = -1;       // its place on the list of new files a signal removes (-1: none)
};
// For the output `name`, when it names a regular file or no file yet (links
// followed, the link kept): a new file beside its target, with the target's
// permission bits (a new name: those of a file created there). nullopt when
// the file is to be written directly: a device, a pipe, a directory, a name
// under /dev or /proc, an existing file that this process cannot write, that
// has other links or another owner (which a new file would not keep), or
// when no file can be created beside it.
std::optional<Replacement> open_replacement(const std::string& name);
// Closes the new file and renames it over its target. False on an error;
// then the new file is removed and the target is as it was.
bool commit_replacement(Replacement& r);
// Closes and removes the new file; the target is as it was.
void discard_replacement(Replacement& r);

// Every new file of open_replacement is on a list, from its creation until
// commit_replacement or discard_replacement, that a signal handler can read
// (at most max_pending_replacements at a time; one more is written, but not
// listed). remove_replacements_on_signals() installs that handler for SIGINT,
// SIGTERM, SIGHUP, SIGPIPE, SIGQUIT and SIGXFSZ, each where the process does
// not ignore it: it unlinks the listed names (nothing else; unlink is safe in
// a handler) and raises the signal again with its default action, so that
// the process ends as the signal would have ended it. The programs call it
// at their start; the library never does, as a program that links it owns
// its signals (it may call this itself). SIGKILL cannot be caught: a run
// killed so leaves its new file. On Windows it does nothing.
inline constexpr int max_pending_replacements = 64;
void remove_replacements_on_signals();

// Makes standard input, output and error carry bytes unchanged (Windows
// would otherwise turn "\n" into "\r\n" and stop reading at a ^Z).
void binary_standard_streams();

// The program's arguments as UTF-8 (on Windows read again from the wide
// command line, whose characters the narrow argv may have lost).
class Arguments {
 public:
  Arguments(int argc, char** argv);
  int argc() const { return static_cast<int>(args_.size()); }
  const char* const* argv() const { return argv_.data(); }

 private:
  std::vector<std::string> args_;
  std::vector<const char*> argv_;  // args_ as C strings, then a null pointer
};

}  // namespace morvel::platform
