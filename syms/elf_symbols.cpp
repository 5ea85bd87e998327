// SPDX-License-Identifier: MIT
#include "syms/elf_symbols.h"

#include <gelf.h>
#include <libelf.h>

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <set>
#include <string_view>

namespace morvel::syms {

namespace {

// st_other of a MIPS symbol: the top bits name the instruction set of code.
constexpr unsigned char sto_mips16 = 0xf0;     // all four bits set: MIPS16
constexpr unsigned char sto_mips_isa = 0xc0;   // under this mask, 0x80: microMIPS
constexpr unsigned char sto_micromips = 0x80;
// e_flags of a MIPS file: its code is microMIPS (EF_MIPS_ARCH_ASE_MICROMIPS).
constexpr uint32_t ef_mips_micromips = 0x02000000;

struct ElfCloser {
  void operator()(Elf* e) const { elf_end(e); }
};
using ElfPtr = std::unique_ptr<Elf, ElfCloser>;

// A symbol that passed the selection, while the file is still open.
struct Kept {
  uint32_t address;  // ELF value plus offset, modulo 2^32
  uint64_t size;
  std::size_t shndx;
  std::string_view name;
  unsigned char type;
  unsigned char bind;
  bool mips16;    // marked MIPS16 in the file
  bool inherits;  // unmarked, but listed as part of the MIPS16 routine around it
};

bool is_external(unsigned char bind) {
  return bind == STB_GLOBAL || bind == STB_WEAK || bind == STB_GNU_UNIQUE;
}

// The assembler's own labels: local symbols named ".L..." (every ELF
// assembler) or "$L..." (the MIPS assembler's prefix, which gcc uses).
bool is_temporary(std::string_view name, unsigned char bind) {
  return bind == STB_LOCAL && name.size() >= 2 && (name[0] == '.' || name[0] == '$') && name[1] == 'L';
}

// Sorts `v` by a 64-bit key, keeping the order of equal keys: by bytes of
// the key from the lowest (the bytes all items share are skipped). Symbol
// tables come in no useful order, and a comparison sort of them spends its
// time in mispredicted branches.
template <class T, class Key>
void stable_sort_by_key(std::vector<T>& v, Key key) {
  if (v.size() < 64) {
    std::stable_sort(v.begin(), v.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
    return;
  }
  // The bits in which some key differs from the first: a byte of the key
  // without one needs no pass; keys in order already need none at all.
  const uint64_t first = key(v[0]);
  uint64_t differ = 0;
  uint64_t last = first;
  bool in_order = true;
  for (const T& x : v) {
    const uint64_t k = key(x);
    differ |= k ^ first;
    in_order = in_order && k >= last;
    last = k;
  }
  if (in_order) return;
  std::vector<T> out;
  for (unsigned shift = 0; shift < 64; shift += 8) {
    if ((differ >> shift & 0xff) == 0) continue;
    if (out.empty()) out.resize(v.size());
    std::array<std::size_t, 257> start{};
    for (const T& x : v) ++start[(key(x) >> shift & 0xff) + 1];
    for (std::size_t b = 0; b < 256; ++b) start[b + 1] += start[b];
    for (const T& x : v) out[start[key(x) >> shift & 0xff]++] = x;
    v.swap(out);
  }
}

// A section index (below 2^32: ELF keeps them in 32 bits) and an address
// as one key.
constexpr uint64_t section_and_address(std::size_t shndx, uint32_t address) {
  return uint64_t{shndx} << 32 | address;
}

FileSymbols failed(Fault fault, std::string detail = {}) {
  FileSymbols f;
  f.fault = fault;
  f.detail = std::move(detail);
  return f;
}

FileSymbols corrupt() {
  const char* m = elf_errmsg(-1);
  return failed(Fault::corrupt, m ? m : "unreadable");
}

// Inside a MIPS16 function, an unmarked symbol (a jump table, a literal pool)
// switches the listing to MIPS32, which can only step back to MIPS16 at a
// word boundary. So each such stretch, from an unmarked symbol to the next
// MIPS16 mark inside the function or to the function's end, keeps its even
// symbols only when both ends are multiples of 4: the data lists as words and
// the listing returns to MIPS16 where the code resumes. Otherwise (a table of
// halfwords ending mid-word) its symbols inherit bit 0, so the listing stays
// in MIPS16 and in step with the halfwords.
void inherit_mips16(std::vector<Kept>& kept) {
  struct Range {
    std::size_t shndx;
    uint64_t begin;
    uint64_t end;
  };
  std::vector<Range> ranges;
  for (const Kept& k : kept) {
    if (k.mips16 && k.type == STT_FUNC && k.size > 0) {
      ranges.push_back({k.shndx, k.address, std::min<uint64_t>(uint64_t{k.address} + k.size, uint64_t{1} << 32)});
    }
  }
  if (ranges.empty()) return;
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) {
    return a.shndx != b.shndx ? a.shndx < b.shndx : a.begin < b.begin;
  });
  // Overlapping functions form one range, so each symbol is visited once.
  std::vector<Range> merged;
  for (const Range& r : ranges) {
    if (!merged.empty() && merged.back().shndx == r.shndx && r.begin < merged.back().end) {
      merged.back().end = std::max(merged.back().end, r.end);
    } else {
      merged.push_back(r);
    }
  }

  // The symbols by section and address, sorted as pairs of their key and
  // place; those at one address stay in table order (the walk below takes
  // them as one group anyway).
  std::vector<std::pair<uint64_t, std::size_t>> places(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) places[i] = {section_and_address(kept[i].shndx, kept[i].address), i};
  stable_sort_by_key(places, [](const auto& p) { return p.first; });
  std::vector<std::size_t> order(kept.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = places[i].second;

  auto close = [&](std::size_t from, std::size_t to, uint64_t start, uint64_t end) {
    if (start % 4 == 0 && end % 4 == 0) return;
    for (std::size_t i = from; i < to; ++i) kept[order[i]].inherits = true;
  };
  std::size_t i = 0;
  for (const Range& r : merged) {
    // The first symbol of the section after the range's start.
    while (i < order.size() && (kept[order[i]].shndx < r.shndx ||
                                (kept[order[i]].shndx == r.shndx && kept[order[i]].address <= r.begin))) {
      ++i;
    }
    bool open = false;
    std::size_t first = 0;
    uint64_t start = 0;
    while (i < order.size() && kept[order[i]].shndx == r.shndx && kept[order[i]].address < r.end) {
      // All symbols at one address: one MIPS16 mark among them sets the mode there.
      std::size_t j = i;
      bool marked = false;
      for (; j < order.size() && kept[order[j]].shndx == r.shndx && kept[order[j]].address == kept[order[i]].address;
           ++j) {
        marked = marked || kept[order[j]].mips16;
      }
      if (marked && open) {
        close(first, i, start, kept[order[i]].address);
        open = false;
      } else if (!marked && !open) {
        open = true;
        first = i;
        start = kept[order[i]].address;
      }
      i = j;
    }
    if (open) close(first, i, start, r.end);
  }
}

// Labels at one address: functions first, then data objects, then the rest
// (linker-defined markers such as _ftext); global before local. morvel labels
// a line with the first symbol defined at its address.
int rank(const Kept& k) {
  int type = k.type == STT_FUNC || k.type == STT_GNU_IFUNC ? 0 : k.type == STT_OBJECT ? 1 : 2;
  return type * 2 + (is_external(k.bind) ? 0 : 1);
}

FileSymbols read_open(Elf* elf, const Selection& sel) {
  if (elf == nullptr) return corrupt();
  if (elf_kind(elf) != ELF_K_ELF) return failed(Fault::not_elf);
  GElf_Ehdr eh;
  if (gelf_getehdr(elf, &eh) == nullptr) return corrupt();
  std::size_t shnum;
  if (elf_getshdrnum(elf, &shnum) != 0) return corrupt();
  // libelf counts no sections when their headers lie outside the file.
  if (shnum == 0 && (eh.e_shnum != 0 || eh.e_shoff != 0)) {
    return failed(Fault::corrupt, "section headers past the end of the file");
  }

  Elf_Scn* symscn = nullptr;
  GElf_Shdr symsh{};
  for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn != nullptr; scn = elf_nextscn(elf, scn)) {
    GElf_Shdr sh;
    if (gelf_getshdr(scn, &sh) == nullptr) return corrupt();
    if (sh.sh_type == SHT_SYMTAB && symscn == nullptr) {
      symscn = scn;
      symsh = sh;
    }
  }
  if (symscn == nullptr) return failed(Fault::no_symtab);
  const std::size_t symndx = elf_ndxscn(symscn);

  // Extended section indices, for files with more than 65279 sections.
  Elf_Data* xdata = nullptr;
  for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn != nullptr; scn = elf_nextscn(elf, scn)) {
    GElf_Shdr sh;
    if (gelf_getshdr(scn, &sh) != nullptr && sh.sh_type == SHT_SYMTAB_SHNDX && sh.sh_link == symndx) {
      xdata = elf_getdata(scn, nullptr);
      if (xdata == nullptr) return corrupt();
      break;
    }
  }

  const std::size_t strndx = symsh.sh_link;
  Elf_Scn* strscn = strndx != 0 && strndx < shnum ? elf_getscn(elf, strndx) : nullptr;
  GElf_Shdr strsh;
  if (strscn == nullptr || gelf_getshdr(strscn, &strsh) == nullptr || strsh.sh_type != SHT_STRTAB) {
    return failed(Fault::bad_strtab, std::to_string(strndx));
  }
  if (elf_getdata(strscn, nullptr) == nullptr) return corrupt();
  Elf_Data* symdata = elf_getdata(symscn, nullptr);
  if (symdata == nullptr) return corrupt();
  const std::size_t entsize = gelf_fsize(elf, ELF_T_SYM, 1, EV_CURRENT);
  if (entsize == 0) return corrupt();
  const std::size_t count = symdata->d_size / entsize;

  const bool mips = eh.e_machine == EM_MIPS || eh.e_machine == EM_MIPS_RS3_LE;
  const bool micromips_file = (eh.e_flags & ef_mips_micromips) != 0;
  const bool relocatable = eh.e_type == ET_REL;
  const bool wide_class = eh.e_ident[EI_CLASS] == ELFCLASS64;
  FileSymbols out;
  std::vector<Kept> kept;
  kept.reserve(count);
  for (std::size_t i = 1; i < count; ++i) {
    GElf_Sym sym;
    Elf32_Word xndx = 0;
    if (gelf_getsymshndx(symdata, xdata, static_cast<int>(i), &sym, &xndx) == nullptr) return corrupt();
    std::string_view name;
    if (sym.st_name != 0) {
      const char* p = elf_strptr(elf, strndx, sym.st_name);
      if (p == nullptr) return failed(Fault::name_past_end, std::to_string(i));
      name = p;
    }
    const unsigned char type = GELF_ST_TYPE(sym.st_info);
    const unsigned char bind = GELF_ST_BIND(sym.st_info);
    const std::size_t shndx = sym.st_shndx == SHN_XINDEX ? xndx : sym.st_shndx;
    if (sym.st_shndx == SHN_UNDEF || sym.st_shndx == SHN_COMMON) continue;
    if (type == STT_SECTION || type == STT_FILE || type == STT_TLS) continue;
    if (sel.external_only && !is_external(bind)) continue;
    if (name.empty() || is_temporary(name, bind)) continue;

    // A 64-bit file's addresses in the 32-bit spaces are zero- or sign-extended.
    const uint64_t v = sym.st_value;
    if (wide_class && v >> 32 != 0 && v >> 31 != 0x1ffffffffu) {
      if (out.wide++ == 0) out.first_wide = name;
    }
    const CodeMark code = mips ? code_mark(type, sym.st_other, v, micromips_file) : CodeMark::none;
    const bool mips16 = code == CodeMark::mips16;
    if (code == CodeMark::micromips) {
      if (out.micromips++ == 0) out.first_micromips = name;
    }
    // MIPS16 code starts at the even address: bit 0 is the mark.
    const uint32_t address = static_cast<uint32_t>(mips16 ? v & ~uint64_t{1} : v) + sel.offset;
    kept.push_back({address, sym.st_size, shndx, name, type, bind, mips16, false});
  }
  if (mips) inherit_mips16(kept);
  std::deque<std::string> mark_names;  // the names the kept marks view
  if (mips && sel.marks) {
    std::vector<Section> sections;
    if (!relocatable) {
      std::size_t shstrndx;
      if (elf_getshdrstrndx(elf, &shstrndx) != 0) return corrupt();
      for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn != nullptr; scn = elf_nextscn(elf, scn)) {
        GElf_Shdr sh;
        if (gelf_getshdr(scn, &sh) == nullptr) return corrupt();
        if ((sh.sh_flags & SHF_ALLOC) == 0 || sh.sh_type == SHT_NOBITS || sh.sh_size == 0) continue;
        const char* n = elf_strptr(elf, shstrndx, sh.sh_name);
        sections.push_back({elf_ndxscn(scn), static_cast<uint32_t>(sh.sh_addr) + sel.offset, sh.sh_size,
                            sh.sh_addralign, n != nullptr ? n : ""});
      }
    } else {
      // The bounds of each section in its own addresses, for the ends.
      for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn != nullptr; scn = elf_nextscn(elf, scn)) {
        GElf_Shdr sh;
        if (gelf_getshdr(scn, &sh) == nullptr) return corrupt();
        sections.push_back({elf_ndxscn(scn), sel.offset, sh.sh_size, sh.sh_addralign, {}});
      }
    }
    std::vector<Placed> placed;
    placed.reserve(kept.size());
    for (const Kept& k : kept) placed.push_back({k.address, k.size, k.shndx, k.name, k.mips16 && k.type == STT_FUNC});
    for (Mark& m : mode_marks(sections, placed, relocatable)) {
      if (m.name.empty()) continue;
      mark_names.push_back(std::move(m.name));
      kept.push_back({m.address, 0, 0, mark_names.back(), STT_NOTYPE,
                      STB_LOCAL, false, false});
    }
  }

  // By value, then rank, then table order (the kept symbols are in table
  // order, the marks after them, and the sort keeps that order among equal
  // keys): the keys computed once per symbol.
  auto value = [](const Kept& k) { return k.address | (k.mips16 || k.inherits ? 1u : 0u); };
  std::vector<std::pair<uint64_t, std::size_t>> by_value(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    by_value[i] = {uint64_t{value(kept[i])} << 3 | static_cast<uint64_t>(rank(kept[i])), i};
  }
  stable_sort_by_key(by_value, [](const auto& p) { return p.first; });
  out.symbols.reserve(kept.size());
  for (const auto& [key, i] : by_value) out.symbols.push_back({static_cast<uint32_t>(key >> 3), std::string(kept[i].name)});
  return out;
}

}  // namespace

CodeMark code_mark(unsigned char type, unsigned char other, uint64_t value, bool micromips_file) {
  if ((other & sto_mips16) == sto_mips16) return CodeMark::mips16;
  if ((other & sto_mips_isa) == sto_micromips) return CodeMark::micromips;
  if (type == STT_FUNC && (value & 1) != 0) return micromips_file ? CodeMark::micromips : CodeMark::mips16;
  return CodeMark::none;
}

std::vector<Mark> mode_marks(const std::vector<Section>& sections, const std::vector<Placed>& symbols,
                             bool relocatable) {
  // Where symbols stand, and the stretches sized symbols cover, by address;
  // in a relocatable file each section has addresses of its own.
  struct Key {
    std::size_t shndx;
    uint32_t address;
    auto operator<=>(const Key&) const = default;
  };
  auto key = [&](std::size_t shndx, uint32_t address) { return Key{relocatable ? shndx : 0, address}; };
  std::vector<Key> standing;
  std::vector<std::pair<Key, uint64_t>> covered;  // (start, end) of each sized symbol, unwrapped
  standing.reserve(symbols.size());
  for (const Placed& p : symbols) {
    standing.push_back(key(p.shndx, p.address));
    if (p.size > 0) covered.push_back({key(p.shndx, p.address), p.address + p.size});
  }
  std::vector<Mark> marks;
  std::set<Key> added;
  auto stands = [&](const Key& k) {
    return std::binary_search(standing.begin(), standing.end(), k) || added.count(k) != 0;
  };
  auto key_of = [](const Key& k) { return section_and_address(k.shndx, k.address); };
  stable_sort_by_key(standing, key_of);
  if (!relocatable) {
    for (const Section& sec : sections) {
      const Key k = key(sec.index, sec.address);
      if (stands(k)) continue;
      marks.push_back({sec.address, sec.name});
      added.insert(k);
    }
  }

  // The greatest end of the sized symbols that start at or below each one.
  stable_sort_by_key(covered, [](const auto& c) { return c.second; });
  stable_sort_by_key(covered, [&](const auto& c) { return key_of(c.first); });
  std::vector<uint64_t> reach(covered.size());
  for (std::size_t i = 0; i < covered.size(); ++i) {
    const bool same = i > 0 && covered[i - 1].first.shndx == covered[i].first.shndx;
    reach[i] = same ? std::max(reach[i - 1], covered[i].second) : covered[i].second;
  }
  auto lies_in = [&](const Key& k) {
    auto it = std::upper_bound(covered.begin(), covered.end(), std::pair<Key, uint64_t>{k, UINT64_MAX});
    if (it == covered.begin()) return false;
    const std::size_t i = static_cast<std::size_t>(it - covered.begin()) - 1;
    return covered[i].first.shndx == k.shndx && reach[i] > k.address;
  };
  std::vector<const Section*> by_index;
  for (const Section& sec : sections) {
    if (sec.index >= by_index.size()) by_index.resize(sec.index + 1, nullptr);
    by_index[sec.index] = &sec;
  }
  for (const Placed& p : symbols) {
    if (!p.mips16_function || p.size == 0 || p.shndx >= by_index.size() || by_index[p.shndx] == nullptr) continue;
    const Section& sec = *by_index[p.shndx];
    // The end, as an offset into the section: bytes must follow it there.
    const uint64_t into = uint64_t{static_cast<uint32_t>(p.address - sec.address)} + p.size;
    if (into == 0 || into >= sec.size) continue;
    const auto end = static_cast<uint32_t>(sec.address + into);
    const Key k = key(p.shndx, end);
    if (stands(k) || lies_in(k)) continue;
    // Fewer bytes than the section's alignment up to the next symbol or the
    // section's end are padding to where the next piece of code starts:
    // they stay with the function (a MIPS16 nop fills them).
    uint64_t room = sec.size - into;
    const auto next = std::upper_bound(standing.begin(), standing.end(), k);
    if (next != standing.end() && next->shndx == k.shndx)
      room = std::min<uint64_t>(room, static_cast<uint32_t>(next->address - end));
    if (room < sec.align) continue;
    marks.push_back({end, std::string(p.name) + ".end"});
    added.insert(k);
  }
  return marks;
}

FileSymbols read_elf_symbols(const void* data, std::size_t size, const Selection& sel) {
  if (size == 0) return failed(Fault::empty);
  // libelf may convert the bytes in place: give it a copy of its own.
  auto copy = std::make_unique_for_overwrite<char[]>(size);
  std::copy_n(static_cast<const char*>(data), size, copy.get());
  return read_elf_image(copy.get(), size, sel);
}

FileSymbols read_elf_image(char* data, std::size_t size, const Selection& sel) {
  if (size == 0) return failed(Fault::empty);
  elf_version(EV_CURRENT);
  ElfPtr elf(elf_memory(data, size));
  return read_open(elf.get(), sel);
}

std::string describe(const FileSymbols& f) {
  switch (f.fault) {
    case Fault::none: return {};
    case Fault::empty: return "empty file";
    case Fault::not_elf: return "not an ELF file";
    case Fault::corrupt: return "bad ELF file: " + f.detail;
    case Fault::no_symtab: return "no symbol table (stripped?)";
    case Fault::bad_strtab: return "bad ELF file: string table index " + f.detail + " out of range";
    case Fault::name_past_end: return "bad ELF file: name of symbol " + f.detail + " past the end of its string table";
  }
  return {};
}

}  // namespace morvel::syms
