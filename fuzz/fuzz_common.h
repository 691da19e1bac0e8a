// Shared by the property-list harnesses: a private scratch folder on a memory
// file system where possible, and checks of the node invariants the writer needs.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "plist/plist.h"

namespace plistfuzz {

inline const std::string& ScratchDir() {
  // Never destroyed, so the clean-up at exit can still read it.
  static const std::string* dir = [] {
    // run.sh names a folder it removes afterwards (libFuzzer may end without running
    // exit handlers); tmpfs keeps the durable saves (fsync, rename) cheap.
    const char* given = std::getenv("PLISTFUZZ_DIR");
    std::string base = given != nullptr && *given != '\0' ? std::string(given)
                       : std::filesystem::is_directory("/dev/shm")
                           ? std::string("/dev/shm")
                           : std::filesystem::temp_directory_path().string();
    std::string pattern = base + "/plistfuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    auto* made = new std::string(pattern);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(ScratchDir(), ec);
    });
    return made;
  }();
  return *dir;
}

inline std::string ScratchFile(const char* name) { return ScratchDir() + "/" + name; }

inline void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) std::abort();
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "plist invariant broken: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// Every scalar key has a value and every dict or array key a child node: the
// writer relies on both.
inline void CheckTree(const std::shared_ptr<plistDict>& node, int depth = 0) {
  for (const auto& entry : node->types) {
    const std::string& key = entry.key;
    const std::string& type = entry.value;
    if (type == "dict" || type == "array") {
      if (node->values.HasKey(key)) Fail("container key '" + key + "' also has a value");
      std::shared_ptr<plistDict> c = node->child(key);
      if (!c) Fail("container key '" + key + "' has no child");
      if (c->isArray != (type == "array")) Fail("child kind differs from type of '" + key + "'");
      if (depth < 600) CheckTree(c, depth + 1);
    } else if (!node->values.HasKey(key)) {
      Fail("scalar key '" + key + "' has no value");
    }
  }
}

}  // namespace plistfuzz
