// SPDX-License-Identifier: MIT
#include "list/program.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "list/elf_sections.h"
#include "morvel/srec.h"
#include "platform/system.h"
#include "syms/elf_symbols.h"

namespace morvel::list {

namespace {

// The whole file in memory; false after "can't open"/"can't read".
bool read_whole(const std::string& name, std::string& bytes, Output& err) {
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
  if (info && info->kind == platform::FileKind::regular) bytes.reserve(static_cast<std::size_t>(info->size));
  constexpr std::size_t block = std::size_t{1} << 20;
  for (;;) {
    const std::size_t had = bytes.size();
    bytes.resize(had + block);
    const std::ptrdiff_t n = platform::read(fd, bytes.data() + had, block);
    if (n < 0) {
      const int e = errno;
      platform::close(fd);
      message(err, {"morvel-list: can't read ", name, std::string(": ") + std::strerror(e) + "\n"});
      return false;
    }
    bytes.resize(had + static_cast<std::size_t>(n));
    if (n == 0) break;
  }
  platform::close(fd);
  return true;
}

SymbolTable& new_table(Program& p) {
  p.tables.push_back(std::make_unique<SymbolTable>());
  return *p.tables.back();
}

bool read_elf(const std::string& name, std::string& bytes, Program& p, Output& err) {
  ElfFile file = read_elf_file(bytes.data(), bytes.size());
  if (!file.error.empty()) {
    message(err, {name, ": ", file.error, "\n"});
    return false;
  }
  p.elf = true;
  p.order = file.little_endian ? Endian::little : Endian::big;
  // The labels and their MIPS16 marks, as morvel-syms writes them. A file
  // without a symbol table lists without labels.
  const syms::FileSymbols labels = syms::read_elf_image(bytes.data(), bytes.size(), {});
  if (labels.fault != syms::Fault::none && labels.fault != syms::Fault::no_symtab) {
    message(err, {name, ": ", syms::describe(labels), "\n"});
    return false;
  }
  // A relocatable object's sections all start at 0: each has a table of its
  // own, its symbols found by name and address among the symbol table's.
  std::map<std::size_t, SymbolTable*> by_section;
  SymbolTable* shared = file.relocatable ? nullptr : &new_table(p);
  for (ElfSection& s : file.sections) {
    Region r;
    r.section = std::move(s.name);
    r.address = s.address;
    r.bytes = std::move(s.bytes);
    r.code = s.code;
    r.symbols = shared ? shared : by_section[s.index] = &new_table(p);
    p.regions.push_back(std::move(r));
  }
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
      if (same && e.address >= r.address && e.address - r.address < r.bytes.size()) in = &r;
    }
    p.extents.push_back({e.name, e.address, e.size > 0 ? uint64_t{e.address} + e.size : 0, in});
  }
  return true;
}

const char* const record_kinds[] = {"data record", "entry record", "symbol record"};

}  // namespace

bool read_programs(const std::vector<std::string>& files, const InputSettings& settings,
                   std::vector<Program>& programs, Output& err) {
  bool ok = true;
  // The S4 records of every S-record file, joined in the files' order.
  auto srec_symbols = std::make_unique<SymbolTable>();
  std::vector<std::size_t> srec_programs;
  for (const std::string& name : files) {
    std::string bytes;
    if (!read_whole(name, bytes, err)) {
      ok = false;
      continue;
    }
    Program p;
    p.file = name;
    p.order = settings.order;
    if (is_elf(bytes.data(), bytes.size())) {
      if (!read_elf(name, bytes, p, err)) {
        ok = false;
        continue;
      }
      programs.push_back(std::move(p));
      continue;
    }
    if (settings.binary) {
      Region r;
      r.address = settings.binary_address;
      r.bytes.assign(bytes.begin(), bytes.end());
      if (uint64_t{r.address} + r.bytes.size() > uint64_t{1} << 32) {
        message(err, {name, ": ", std::to_string(r.bytes.size()), " bytes from the address run past 0xffffffff\n"});
        ok = false;
        continue;
      }
      p.tables.push_back(std::make_unique<SymbolTable>());
      r.symbols = p.tables.back().get();
      if (!r.bytes.empty()) p.regions.push_back(std::move(r));
      programs.push_back(std::move(p));
      continue;
    }
    LoadResult loaded = load_srecords_from_text(bytes, name);
    if (loaded.status != LoadStatus::ok) {
      message(err, {"morvel-list: can't read ", name, std::string(": ") + load_status_text(loaded.status) + "\n"});
      ok = false;
      continue;
    }
    for (const RecordError& e : loaded.errors) {
      message(err, {name, ":" + std::to_string(e.line) + ": ", record_error_text(e.code),
                    std::string(" (") + record_kinds[static_cast<int>(e.kind)] + ")\n"});
      ok = false;
    }
    if (bytes.empty() || (loaded.image.empty() && loaded.symbols.empty() && loaded.errors.empty() &&
                          loaded.entry_points.empty())) {
      message(err, {name, ": not an ELF or S-record file (--binary=ADDRESS lists raw bytes)\n"});
      ok = false;
      continue;
    }
    for (const SymbolTable::Symbol s : loaded.symbols) srec_symbols->add_symbol(s.name, s.value);
    for (const AddressRange& range : loaded.image.address_ranges()) {
      // A range that runs past 0xffffffff goes on at 0: two regions.
      uint64_t done = 0;
      while (done < range.length) {
        Region r;
        r.address = static_cast<uint32_t>(range.start + done);
        const uint64_t n = std::min<uint64_t>(range.length - done, (uint64_t{1} << 32) - r.address);
        r.bytes.resize(static_cast<std::size_t>(n));
        loaded.image.read(r.address, r.bytes.data(), r.bytes.size());
        done += n;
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
    for (std::size_t i : srec_programs) {
      for (Region& r : programs[i].regions) r.symbols = table;
      // --symbol: from a symbol to the next one above it.
      std::vector<SymbolTable::Symbol> sorted(table->begin(), table->end());
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const auto& a, const auto& b) { return a.address() < b.address(); });
      for (std::size_t k = 0; k < sorted.size(); ++k) {
        uint64_t end = 0;
        for (std::size_t j = k + 1; j < sorted.size(); ++j) {
          if (sorted[j].address() > sorted[k].address()) {
            end = sorted[j].address();
            break;
          }
        }
        programs[i].extents.push_back({std::string(sorted[k].name), sorted[k].address(), end, nullptr});
      }
    }
  }
  return ok;
}

}  // namespace morvel::list
