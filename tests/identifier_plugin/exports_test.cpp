// Reads the built library's dynamic symbol table and dependencies straight from its
// ELF file, so the check needs no outside tool.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/framework/core/plugin_api.h"

namespace {

// The path is built from the PORTULAN_TREE macro and names the soname file; realpath below follows
// it to the fully versioned file.
constexpr const char* kLibrary = PORTULAN_TREE "/lib/libstampwell.so.1";

// defined holds every exported symbol name and definedFunctions the STT_FUNC ones among them.
// needed lists the DT_NEEDED entries in file order; soname stays empty without a DT_SONAME entry.
struct DynamicInfo {
  std::set<std::string> defined;  // exported (defined global or weak) symbols
  std::set<std::string> definedFunctions;
  std::vector<std::string> needed;
  std::string soname;
};

// Gives a pointer into the file only when a whole T fits at offset. The subtraction form keeps
// offset plus size from overflowing.
template <typename T>
const T* At(const std::vector<char>& file, std::uint64_t offset) {
  if (offset > file.size() || file.size() - offset < sizeof(T)) return nullptr;
  return reinterpret_cast<const T*>(file.data() + offset);
}

// Reads the zero-terminated string at index in a string-table section. strnlen stops at the
// section's end, so an unterminated last string is cut there; an index past the section gives an
// empty string.
std::string StringAt(const std::vector<char>& file, const Elf64_Shdr& table, std::uint64_t index) {
  if (index >= table.sh_size || table.sh_offset + table.sh_size > file.size()) return {};
  const char* begin = file.data() + table.sh_offset + index;
  return std::string(begin, strnlen(begin, table.sh_size - index));
}

// Reads the whole file and accepts only 64-bit ELF. It copies all section headers, then reads each
// dynamic-symbol and dynamic section through the string table named by its sh_link. An unreadable
// path gives an empty buffer and so false, as does any truncated header or entry.
bool ReadDynamicInfo(const char* path, DynamicInfo* info) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* header = At<Elf64_Ehdr>(file, 0);
  if (header == nullptr || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
      header->e_ident[EI_CLASS] != ELFCLASS64) {
    return false;
  }
  std::vector<Elf64_Shdr> sections;
  for (int i = 0; i < header->e_shnum; ++i) {
    const auto* s = At<Elf64_Shdr>(file, header->e_shoff + std::uint64_t(i) * sizeof(Elf64_Shdr));
    if (s == nullptr) return false;
    sections.push_back(*s);
  }
  for (const auto& s : sections) {
    // A link past the section count names no string table, so that section is skipped.
    if (s.sh_link >= sections.size()) continue;
    const Elf64_Shdr& strings = sections[s.sh_link];
    if (s.sh_type == SHT_DYNSYM) {
      for (std::uint64_t off = 0; off + sizeof(Elf64_Sym) <= s.sh_size; off += sizeof(Elf64_Sym)) {
        const auto* sym = At<Elf64_Sym>(file, s.sh_offset + off);
        if (sym == nullptr) return false;
        int bind = ELF64_ST_BIND(sym->st_info);
        // Undefined symbols are imports, and a zero name index gives no name (the reserved first
        // entry has one); neither counts as exported.
        if (sym->st_shndx == SHN_UNDEF || sym->st_name == 0) continue;
        if (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE) continue;
        std::string name = StringAt(file, strings, sym->st_name);
        info->defined.insert(name);
        if (ELF64_ST_TYPE(sym->st_info) == STT_FUNC) info->definedFunctions.insert(name);
      }
    } else if (s.sh_type == SHT_DYNAMIC) {
      for (std::uint64_t off = 0; off + sizeof(Elf64_Dyn) <= s.sh_size; off += sizeof(Elf64_Dyn)) {
        const auto* dyn = At<Elf64_Dyn>(file, s.sh_offset + off);
        if (dyn == nullptr) return false;
        if (dyn->d_tag == DT_NEEDED)
          info->needed.push_back(StringAt(file, strings, dyn->d_un.d_val));
        if (dyn->d_tag == DT_SONAME) info->soname = StringAt(file, strings, dyn->d_un.d_val);
      }
    }
  }
  return true;
}

// The entry point must be the only exported symbol, and it must be a function.
TEST(StampwellExports, OnlyTheEntryPointIsExported) {
  DynamicInfo info;
  ASSERT_TRUE(ReadDynamicInfo(kLibrary, &info)) << kLibrary;
  EXPECT_EQ(info.defined, std::set<std::string>{PORTULAN_PLUGIN_ENTRY_NAME});
  EXPECT_EQ(info.definedFunctions, std::set<std::string>{PORTULAN_PLUGIN_ENTRY_NAME});
}

// Only libc and libuuid may be needed, and libuuid must be among them. The soname must carry major
// version 1, and the file it links to must be named 1.0.0.
TEST(StampwellExports, NeedsOnlyTheSystemLibrariesAndCarriesItsVersion) {
  DynamicInfo info;
  ASSERT_TRUE(ReadDynamicInfo(kLibrary, &info)) << kLibrary;
  for (const auto& lib : info.needed) {
    EXPECT_TRUE(lib == "libc.so.6" || lib == "libuuid.so.1") << lib;
  }
  EXPECT_NE(std::find(info.needed.begin(), info.needed.end(), "libuuid.so.1"), info.needed.end());
  EXPECT_EQ(info.soname, "libstampwell.so.1");

  char resolved[PATH_MAX];
  ASSERT_NE(realpath(kLibrary, resolved), nullptr);
  EXPECT_EQ(std::string(resolved).substr(std::string(resolved).rfind('/') + 1),
            "libstampwell.so.1.0.0");
}

}  // namespace
