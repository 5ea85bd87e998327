// SPDX-License-Identifier: MIT
#include "list/elf_sections.h"

#include <gelf.h>
#include <libelf.h>

#include <cstring>
#include <memory>
#include <string>

namespace morvel::list {

namespace {

struct ElfCloser {
  void operator()(Elf* e) const { elf_end(e); }
};

std::string libelf_error() {
  const char* m = elf_errmsg(-1);
  return std::string("bad ELF file: ") + (m ? m : "unreadable");
}

}  // namespace

bool is_elf(const char* data, std::size_t size) { return size >= 4 && std::memcmp(data, ELFMAG, SELFMAG) == 0; }

// The type is the 16-bit field at offset 16, hence the 18 bytes asked for. It is put together by
// hand in the file's own byte order, without libelf: 00 01 in a big-endian file and 01 00 in a
// little-endian one both give 1, which is ET_REL. The magic is not looked at, so the answer means
// something only for data that is_elf accepts.
bool is_relocatable(const char* data, std::size_t size) {
  if (size < 18) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(data);
  const unsigned type = b[EI_DATA] == ELFDATA2MSB ? unsigned{b[16]} << 8 | b[17] : unsigned{b[17]} << 8 | b[16];
  return type == ET_REL;
}

ElfFile read_elf_file(char* data, std::size_t size, bool symbols) {
  ElfFile out;
  // libelf wants its version set before it is used; without this call elf_memory fails.
  elf_version(EV_CURRENT);
  std::unique_ptr<Elf, ElfCloser> elf(elf_memory(data, size));
  GElf_Ehdr eh;
  if (!elf || elf_kind(elf.get()) != ELF_K_ELF || gelf_getehdr(elf.get(), &eh) == nullptr) {
    out.error = elf && elf_kind(elf.get()) != ELF_K_ELF ? "not an ELF file" : libelf_error();
    return out;
  }
  if (eh.e_ident[EI_CLASS] != ELFCLASS32) {
    out.error = "not a 32-bit ELF file";
    return out;
  }
  out.little_endian = eh.e_ident[EI_DATA] == ELFDATA2LSB;
  out.relocatable = eh.e_type == ET_REL;
  out.mips = eh.e_machine == EM_MIPS || eh.e_machine == EM_MIPS_RS3_LE;
  std::size_t shstrndx;
  if (elf_getshdrstrndx(elf.get(), &shstrndx) != 0) {
    out.error = libelf_error();
    return out;
  }
  Elf_Scn* symscn = nullptr;
  std::size_t strndx = 0;
  for (Elf_Scn* scn = elf_nextscn(elf.get(), nullptr); scn != nullptr; scn = elf_nextscn(elf.get(), scn)) {
    GElf_Shdr sh;
    if (gelf_getshdr(scn, &sh) == nullptr) {
      out.error = libelf_error();
      return out;
    }
    // Looked for ahead of the filter below, since a symbol table is normally not SHF_ALLOC and
    // would be skipped by it.
    if (sh.sh_type == SHT_SYMTAB && symscn == nullptr) {
      symscn = scn;
      strndx = sh.sh_link;
    }
    if ((sh.sh_flags & SHF_ALLOC) == 0 || sh.sh_type == SHT_NOBITS || sh.sh_size == 0) continue;
    ElfSection s;
    const char* name = elf_strptr(elf.get(), shstrndx, sh.sh_name);
    s.name = name ? name : "";
    s.index = elf_ndxscn(scn);
    s.address = static_cast<uint32_t>(sh.sh_addr);
    s.code = (sh.sh_flags & SHF_EXECINSTR) != 0;
    // Compared by subtraction, so that a huge offset plus size cannot wrap round: in a file of 100
    // bytes, offset 90 with size 20 fails because 20 > 10.
    if (sh.sh_offset > size || sh.sh_size > size - sh.sh_offset) {
      out.error = "bad ELF file: the bytes of section " + s.name + " lie outside the file";
      return out;
    }
    s.offset = static_cast<std::size_t>(sh.sh_offset);
    s.size = static_cast<std::size_t>(sh.sh_size);
    out.sections.push_back(std::move(s));
  }
  if (symbols && symscn != nullptr) {
    Elf_Data* sd = elf_getdata(symscn, nullptr);
    const std::size_t entsize = gelf_fsize(elf.get(), ELF_T_SYM, 1, EV_CURRENT);
    const std::size_t count = sd != nullptr && entsize != 0 ? sd->d_size / entsize : 0;
    // Entry 0 is the null symbol that an ELF symbol table starts with.
    for (std::size_t i = 1; i < count; ++i) {
      GElf_Sym sym;
      if (gelf_getsym(sd, static_cast<int>(i), &sym) == nullptr) break;
      // Reserved indexes such as SHN_ABS and SHN_COMMON name no section that the symbol could be
      // placed in.
      if (sym.st_shndx == SHN_UNDEF || sym.st_shndx >= SHN_LORESERVE || sym.st_name == 0) continue;
      const unsigned type = GELF_ST_TYPE(sym.st_info);
      if (type == STT_SECTION || type == STT_FILE || type == STT_TLS) continue;
      const char* name = elf_strptr(elf.get(), strndx, sym.st_name);
      if (name == nullptr || *name == '\0') continue;
      // A MIPS16 function has bit 0 of its value set: 0x400821 is kept as 0x400820, where its code
      // lies.
      out.symbols.push_back({name, static_cast<uint32_t>(sym.st_value) & ~uint32_t{1}, sym.st_size, sym.st_shndx});
    }
  }
  return out;
}

}  // namespace morvel::list
