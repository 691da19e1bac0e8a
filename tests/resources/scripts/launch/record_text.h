// Builds launch records the way the program writes them, for the tests.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace launchtest {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The twelve entries in the program's order, with the given values replaced.
inline Fields BaseFields(const std::map<std::string, std::string>& changes = {}) {
  // Only Address, _Type, _Version, Enc, PasswordDelay and _App have non-empty defaults.
  Fields fields = {{"Address", "example.org"},
                   {"User", ""},
                   {"Pass", ""},
                   {"_Type", "ssh"},
                   {"Dir", ""},
                   {"_Port", ""},
                   {"_Version", "Auto"},
                   {"Enc", "Auto"},
                   {"EscChar", ""},
                   {"Commands", ""},
                   {"PasswordDelay", "2"},
                   {"_App", "Terminal"}};
  for (auto& [label, value] : fields) {
    // A label in changes that is not one of the twelve is ignored, never added.
    if (auto it = changes.find(label); it != changes.end()) value = it->second;
  }
  return fields;
}

inline std::string RecordText(const Fields& fields) {
  std::string out = "{ ";
  bool first = true;
  for (const auto& [label, value] : fields) {
    if (!first) out += ", ";
    first = false;
    std::string escaped;
    for (char c : value) {
      // Only backslash and double quote get a backslash before them; line breaks, NULs and other
      // bytes go in unchanged.
      if (c == '\\' || c == '"') escaped += '\\';
      escaped += c;
    }
    // The label is written bare, followed by a colon, a blank and the quoted value.
    out += label + ": \"" + escaped + "\"";
  }
  return out + " }";
}

inline std::string Record(const std::map<std::string, std::string>& changes = {}) {
  // With no changes this gives the full default record, parsed in the tests as the base case.
  return RecordText(BaseFields(changes));
}

}  // namespace launchtest
