// Reads the defined dynamic symbols of a shared library file (its .dynsym).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::elf {

// Names of the global or weak symbols the library defines in its dynamic
// symbol table, sorted; nullopt when the file is not a readable ELF file.
std::optional<std::vector<std::string>> DefinedDynamicSymbols(const std::string& path);

}  // namespace platform::elf
