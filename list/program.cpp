// SPDX-License-Identifier: MIT
#include "list/program.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <utility>

#include "list/elf_sections.h"
#include "morvel/srec.h"
#include "platform/system.h"
#include "syms/elf_symbols.h"

namespace morvel::list {

void BufferFree::operator()(uint8_t* p) const {
  if (huge) platform::huge_free(p);
  else delete[] p;
}

Buffer buffer(std::size_t n) { return Buffer(std::make_unique_for_overwrite<uint8_t[]>(n).release()); }

Buffer file_buffer(std::size_t n) {
  constexpr std::size_t huge_page = std::size_t{2} << 20;
  if (n < huge_page / 2 || n > std::numeric_limits<std::size_t>::max() - huge_page) return buffer(n);
  void* p = platform::huge_alloc((n + huge_page - 1) / huge_page * huge_page, huge_page, 1);
  if (p == nullptr) throw std::bad_alloc();
  return Buffer(static_cast<uint8_t*>(p), BufferFree{true});
}

namespace {

// A file read whole into memory.
struct FileBytes {
  Buffer data;
  std::size_t size = 0;
  char* chars() { return reinterpret_cast<char*>(data.get()); }
};

// The most bytes read from an input that is no regular file (a pipe, a
// device such as /dev/zero): a longer one is refused.
constexpr uint64_t max_stream_input = uint64_t{256} << 20;

// The whole file in memory: a regular file up to the size it has when
// opened, anything else (a pipe) to its end, up to max_stream_input.
// False after "can't open" or "can't read".
bool read_whole(const std::string& name, FileBytes& file, Output& err) {
  const int fd = platform::open_read(name);
  if (fd < 0) {
    message(err, {"morvel-list: can't open ", name, std::string(": ") + std::strerror(errno) + "\n"});
    return false;
  }
  auto info = platform::file_info(fd);
  if (info && info->kind == platform::FileKind::directory) {
    platform::close(fd);
    message(err, {"morvel-list: can't open ", name, std::string(": ") + std::strerror(EISDIR) + "\n"});
    return false;
  }
  const bool regular = info && info->kind == platform::FileKind::regular;
  if (regular && info->size > std::numeric_limits<std::size_t>::max() / 2) throw std::bad_alloc();
  std::size_t room = regular ? static_cast<std::size_t>(info->size) : std::size_t{1} << 20;
  file.data = regular ? file_buffer(room + 1) : buffer(room + 1);
  if (regular) platform::prefault(file.data.get(), room);
  for (;;) {
    if (file.size == room) {
      if (regular) break;
      Buffer bigger = buffer(2 * room + 1);
      std::memcpy(bigger.get(), file.data.get(), file.size);
      file.data = std::move(bigger);
      room *= 2;
    }
    const std::ptrdiff_t n = platform::read(fd, file.data.get() + file.size, std::min(room - file.size, std::size_t{1} << 24));
    if (n < 0) {
      const int e = errno;
      platform::close(fd);
      message(err, {"morvel-list: can't read ", name, std::string(": ") + std::strerror(e) + "\n"});
      return false;
    }
    if (n == 0) break;
    file.size += static_cast<std::size_t>(n);
    if (!regular && file.size > max_stream_input) {
      platform::close(fd);
      message(err, {"morvel-list: can't read ", name,
                    ": not a regular file, and longer than " + std::to_string(max_stream_input) + " bytes\n"});
      return false;
    }
  }
  platform::close(fd);
  return true;
}

// A region may not run past the last address.
std::size_t fitted(uint32_t address, std::size_t size) {
  return static_cast<std::size_t>(std::min<uint64_t>(size, (uint64_t{1} << 32) - address));
}

SymbolTable& new_table(Program& p) {
  p.tables.push_back(std::make_unique<SymbolTable>());
  return *p.tables.back();
}

bool read_elf(const std::string& name, FileBytes& bytes, bool want_extents, Program& p, Output& err) {
  // The sizes and sections of the symbols (for --symbol, and to tell a
  // relocatable object's sections apart) from a copy of the file: libelf
  // converts the symbol table in place, and the labels are read from the
  // file's own bytes.
  ElfFile file;
  want_extents = want_extents || is_relocatable(bytes.chars(), bytes.size);
  if (want_extents) {
    auto copy = std::make_unique_for_overwrite<char[]>(bytes.size);
    std::memcpy(copy.get(), bytes.data.get(), bytes.size);
    file = read_elf_file(copy.get(), bytes.size, true);
  }
  // The labels and their MIPS16 marks, as morvel-syms writes them. A file
  // without a symbol table lists without labels. libelf changes nothing in
  // place but the symbol table, so the sections' bytes are listed from here.
  const syms::FileSymbols labels = syms::read_elf_image(bytes.chars(), bytes.size, {});
  if (labels.fault != syms::Fault::none && labels.fault != syms::Fault::no_symtab) {
    message(err, {name, ": ", syms::describe(labels), "\n"});
    return false;
  }
  if (!want_extents) file = read_elf_file(bytes.chars(), bytes.size, false);
  if (!file.error.empty()) {
    message(err, {name, ": ", file.error, "\n"});
    return false;
  }
  p.elf = true;
  p.order = file.little_endian ? Endian::little : Endian::big;
  // A relocatable object's sections all start at 0: each has a table of its
  // own, its symbols found by name and address among the symbol table's.
  std::map<std::size_t, SymbolTable*> by_section;
  SymbolTable* shared = file.relocatable ? nullptr : &new_table(p);
  for (ElfSection& s : file.sections) {
    Region r;
    r.section = std::move(s.name);
    r.address = s.address;
    r.data = bytes.data.get() + s.offset;
    r.size = fitted(s.address, s.size);
    r.code = s.code;
    r.symbols = shared ? shared : by_section[s.index] = &new_table(p);
    p.regions.push_back(std::move(r));
  }
  p.storage.push_back(std::move(bytes.data));
  if (shared) {
    for (const syms::Symbol& s : labels.symbols) shared->add_symbol(s.name, s.value);
  } else {
    std::vector<std::pair<std::pair<std::string_view, uint32_t>, std::size_t>> where;
    where.reserve(file.symbols.size());
    for (const ElfSymbolExtent& e : file.symbols) where.push_back({{e.name, e.address}, e.section});
    std::sort(where.begin(), where.end());
    for (const syms::Symbol& s : labels.symbols) {
      const std::pair<std::string_view, uint32_t> key{s.name, s.value & ~uint32_t{1}};
      auto it = std::lower_bound(where.begin(), where.end(), std::make_pair(key, std::size_t{0}));
      for (; it != where.end() && it->first == key; ++it) {
        auto t = by_section.find(it->second);
        if (t != by_section.end()) t->second->add_symbol(s.name, s.value);
      }
    }
  }
  for (auto& t : p.tables) t->build_index();

  // Extents for --symbol: the ELF size, else up to the next symbol above.
  for (const ElfSymbolExtent& e : file.symbols) {
    const Region* in = nullptr;
    for (const Region& r : p.regions) {
      const bool same = !file.relocatable || r.symbols == by_section[e.section];
      if (same && e.address >= r.address && e.address - r.address < r.size) in = &r;
    }
    p.extents.push_back({e.name, e.address, e.size > 0 ? uint64_t{e.address} + e.size : 0, in});
  }
  return true;
}

}  // namespace

bool read_programs(const std::vector<std::string>& files, const InputSettings& settings,
                   std::vector<Program>& programs, Output& err) {
  bool ok = true;
  // The S4 records of every S-record file, joined in the files' order.
  auto srec_symbols = std::make_unique<SymbolTable>();
  std::vector<std::size_t> srec_programs;
  for (const std::string& name : files) {
    FileBytes bytes;
    if (!read_whole(name, bytes, err)) {
      ok = false;
      continue;
    }
    Program p;
    p.file = name;
    p.order = settings.order;
    if (is_elf(bytes.chars(), bytes.size)) {
      if (!read_elf(name, bytes, settings.extents, p, err)) {
        ok = false;
        continue;
      }
      programs.push_back(std::move(p));
      continue;
    }
    if (settings.binary) {
      if (uint64_t{settings.binary_address} + bytes.size > uint64_t{1} << 32) {
        message(err, {name, ": ", std::to_string(bytes.size), " bytes from the address run past 0xffffffff\n"});
        ok = false;
        continue;
      }
      p.tables.push_back(std::make_unique<SymbolTable>());
      if (bytes.size > 0) {
        Region r;
        r.address = settings.binary_address;
        r.data = bytes.data.get();
        r.size = bytes.size;
        r.symbols = p.tables.back().get();
        p.regions.push_back(std::move(r));
        p.storage.push_back(std::move(bytes.data));
      }
      programs.push_back(std::move(p));
      continue;
    }
    LoadResult loaded = load_srecords_from_text({bytes.chars(), bytes.size}, name);
    if (loaded.status != LoadStatus::ok) {
      message(err, {"morvel-list: can't read ", name, std::string(": ") + load_status_text(loaded.status) + "\n"});
      ok = false;
      continue;
    }
    for (const RecordError& e : loaded.errors) {
      std::string line = ":";
      line += std::to_string(e.line);
      line += ": ";
      message(err, {name, line, record_error_text(e.code), "\n"});
      ok = false;
    }
    if (loaded.image.empty() && loaded.symbols.empty() && loaded.errors.empty() && loaded.entry_points.empty()) {
      message(err, {name, ": not an ELF or S-record file (--binary=ADDRESS lists raw bytes)\n"});
      ok = false;
      continue;
    }
    bytes.data.reset();
    for (const SymbolTable::Symbol s : loaded.symbols) srec_symbols->add_symbol(s.name, s.value);
    for (const AddressRange& range : loaded.image.address_ranges()) {
      // A range that runs past 0xffffffff goes on at 0: two regions.
      uint64_t done = 0;
      while (done < range.length) {
        Region r;
        r.address = static_cast<uint32_t>(range.start + done);
        r.size = fitted(r.address, static_cast<std::size_t>(range.length - done));
        Buffer bytes_of = buffer(r.size);
        loaded.image.read(r.address, bytes_of.get(), r.size);
        r.data = bytes_of.get();
        p.storage.push_back(std::move(bytes_of));
        done += r.size;
        p.regions.push_back(std::move(r));
      }
    }
    srec_programs.push_back(programs.size());
    programs.push_back(std::move(p));
  }
  if (!srec_programs.empty()) {
    srec_symbols->build_index();
    Program& owner = programs[srec_programs.front()];
    const SymbolTable* table = srec_symbols.get();
    owner.tables.push_back(std::move(srec_symbols));
    // --symbol: from a symbol to the next one above it.
    std::vector<SymbolTable::Symbol> sorted(table->begin(), table->end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.address() < b.address(); });
    std::vector<Extent> extents(sorted.size());
    uint64_t above = 0;  // the next address above, 0 for none
    for (std::size_t k = sorted.size(); k-- > 0;) {
      if (k + 1 < sorted.size() && sorted[k + 1].address() > sorted[k].address()) above = sorted[k + 1].address();
      extents[k] = {std::string(sorted[k].name), sorted[k].address(), above, nullptr};
    }
    for (std::size_t i : srec_programs) {
      for (Region& r : programs[i].regions) r.symbols = table;
      programs[i].extents = extents;
    }
  }
  return ok;
}

}  // namespace morvel::list
