// How the script runner hands its ordered integer and text parameters to a script:
// framed on the script's standard input, never on its command line or environment.
// Both the runner and every script use these two functions, so the framing is
// defined here once.
//
// Framing (bytes, no character set assumed):
//   "PORTULAN-SCRIPT-PARAMS 1\n" "<count>\n"
//   then per parameter: "I <decimal>\n"  or  "S <byte length>\n<bytes>\n"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

struct ScriptParam {
  enum class Kind { Integer, Text };
  Kind kind = Kind::Text;
  std::int64_t integer = 0;
  std::string text;

  static ScriptParam Int(std::int64_t v) { return {Kind::Integer, v, {}}; }
  static ScriptParam Str(std::string v) { return {Kind::Text, 0, std::move(v)}; }
  bool operator==(const ScriptParam&) const = default;
};

std::string EncodeScriptParams(const std::vector<ScriptParam>& params);

// Returns nothing, with a reason in *error, for input that is not exactly one
// well-formed frame (trailing bytes included).
std::optional<std::vector<ScriptParam>> DecodeScriptParams(std::string_view input,
                                                           std::string* error = nullptr);

}  // namespace fw
