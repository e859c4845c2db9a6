/*
 * Reads a whole file and, when it is ELF, lists the names of the symbols its dynamic symbol tables
 * define. DefinedDynamicSymbols checks the magic and picks the 32- or 64-bit layout. Read then
 * walks every SHT_DYNSYM section, taking global or weak symbols that have a section and are not
 * section or file symbols. The names come back sorted, and any offset outside the file gives
 * nullopt.
 */
#include "platform/elf/dynsyms.h"

#include <elf.h>

#include <algorithm>
#include <cstring>

#include "common/wholefile.h"

namespace platform::elf {

namespace {
template <class Ehdr, class Shdr, class Sym>
std::optional<std::vector<std::string>> Read(const std::vector<char>& f) {
  // Compares len with what is left after off, so off + len cannot overflow: with size 100, off 90
  // and len 20, 20 <= 10 fails.
  auto fits = [&](uint64_t off, uint64_t len) { return off <= f.size() && len <= f.size() - off; };
  if (!fits(0, sizeof(Ehdr))) return std::nullopt;
  Ehdr eh;
  std::memcpy(&eh, f.data(), sizeof eh);
  // The entry size must match Shdr so that the copy of e_shnum entries reads whole headers.
  if (eh.e_shentsize != sizeof(Shdr) || !fits(eh.e_shoff, uint64_t(eh.e_shnum) * sizeof(Shdr))) {
    return std::nullopt;
  }
  std::vector<Shdr> sh(eh.e_shnum);
  std::memcpy(sh.data(), f.data() + eh.e_shoff, sh.size() * sizeof(Shdr));
  std::vector<std::string> names;
  for (const Shdr& s : sh) {
    if (s.sh_type != SHT_DYNSYM) continue;
    if (s.sh_link >= sh.size()) return std::nullopt;
    const Shdr& str = sh[s.sh_link];
    if (!fits(s.sh_offset, s.sh_size) || !fits(str.sh_offset, str.sh_size)) return std::nullopt;
    size_t n = s.sh_size / sizeof(Sym);
    // Starts at 1, since entry 0 of a symbol table is the null symbol.
    for (size_t i = 1; i < n; ++i) {
      Sym sym;
      std::memcpy(&sym, f.data() + s.sh_offset + i * sizeof(Sym), sizeof sym);
      unsigned bind = sym.st_info >> 4;
      unsigned type = sym.st_info & 0xF;
      if (sym.st_shndx == SHN_UNDEF) continue;
      if (bind != STB_GLOBAL && bind != STB_WEAK) continue;
      if (type == STT_SECTION || type == STT_FILE) continue;
      if (sym.st_name >= str.sh_size) return std::nullopt;
      const char* p = f.data() + str.sh_offset + sym.st_name;
      // strnlen stops at the end of the string table, so a name without a NUL is cut there.
      size_t maxLen = str.sh_size - sym.st_name;
      names.emplace_back(p, strnlen(p, maxLen));
    }
  }
  // Duplicate names from several tables are kept.
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

std::optional<std::vector<std::string>> DefinedDynamicSymbols(const std::string& path) {
  std::vector<char> f;
  if (!common::ReadWholeFile(path, &f)) return std::nullopt;
  if (f.size() < EI_NIDENT || std::memcmp(f.data(), ELFMAG, SELFMAG) != 0) return std::nullopt;
  if (f[EI_CLASS] == ELFCLASS64) return Read<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(f);
  if (f[EI_CLASS] == ELFCLASS32) return Read<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(f);
  return std::nullopt;
}

}  // namespace platform::elf
