// Readable names for the cases of parameterised tests. gtest names a case, and ctest
// lists it, after what its parameter prints: a struct without PrintTo prints as a dump
// of its bytes.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace testsupport {

// `text` as a case name: letters and digits kept, anything else turned into '_'.
inline std::string CaseName(std::string_view text) {
  std::string name;
  for (char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

}  // namespace testsupport
