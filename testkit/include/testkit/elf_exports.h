// The names a shared library exports: the defined global and weak symbols of
// its dynamic symbol table, read from the file (64-bit ELF).
#pragma once

#include <elf.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace testkit {

// Loads the whole file into memory, finds the dynamic symbol table through the section headers and
// collects names from its string table. A file that cannot be read, is too short or is not 64-bit
// ELF gives an empty set, just like a library without exports.
inline std::set<std::string> ExportedNames(const std::filesystem::path& library) {
  std::set<std::string> names;
  std::ifstream in(library, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < sizeof(Elf64_Ehdr)) return names;
  Elf64_Ehdr header;
  std::memcpy(&header, file.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return names;
  // Copies the header out because its offset in the buffer need not be aligned.
  auto section = [&](size_t index, Elf64_Shdr* out) {
    size_t at = header.e_shoff + index * header.e_shentsize;
    if (at + sizeof(Elf64_Shdr) > file.size()) return false;
    std::memcpy(out, file.data() + at, sizeof *out);
    return true;
  };
  for (size_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr symbols, strings;
    // For a symbol table, sh_link is the section index of its string table.
    if (!section(i, &symbols) || symbols.sh_type != SHT_DYNSYM || !section(symbols.sh_link, &strings)) continue;
    for (size_t at = symbols.sh_offset; at + sizeof(Elf64_Sym) <= symbols.sh_offset + symbols.sh_size;
         at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, file.data() + at, sizeof symbol);
      const int binding = ELF64_ST_BIND(symbol.st_info);
      // An undefined section index marks a symbol the library imports.
      if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      if (strings.sh_offset + symbol.st_name >= file.size()) continue;
      // With sh_offset 1024 and st_name 17, the name starts at file byte 1041 and runs to its NUL.
      names.insert(file.data() + strings.sh_offset + symbol.st_name);
    }
  }
  return names;
}

}  // namespace testkit
