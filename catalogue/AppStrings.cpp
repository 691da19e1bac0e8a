#include "catalogue/AppStrings.h"

#include <string_view>

namespace AppStrings {
namespace {

constexpr std::string_view kCopyrightSign = "\u00a9";

void ReplaceAll(std::string& text, std::string_view placeholder, const std::string& value) {
  std::string::size_type pos = 0;
  while ((pos = text.find(placeholder, pos)) != std::string::npos) {
    text.replace(pos, placeholder.size(), value);
    pos += value.size();  // a value holding the placeholder is not filled again
  }
}

}  // namespace

std::string AppName() { return "Portulan"; }

std::string AppVersion() { return "1.0.0r2"; }

std::string AppVersionAndCopyright() { return "1.0.0r2 \u00a9 2026 The Portulan developers"; }

std::string AppVersion_Long() {
  const std::string text = AppVersionAndCopyright();
  // Everything before the first blank; with no blank, find gives npos and the whole text is
  // returned.
  return text.substr(0, text.find(' '));
}

std::string AppCopyright() {
  const std::string text = AppVersionAndCopyright();
  const auto sign = text.find(kCopyrightSign);
  // Without any sign in the text, only the sign itself is returned.
  if (sign == std::string::npos) return std::string(kCopyrightSign);
  const auto start = sign + kCopyrightSign.size();
  const auto next = text.find(kCopyrightSign, start);
  return std::string(kCopyrightSign) +
         text.substr(start, next == std::string::npos ? std::string::npos : next - start);
}

std::string AppURL() { return "https://portulan.org"; }

std::string AppEmail() { return "feedback@portulan.org"; }

std::string ReplaceAppStrings(const std::string& text) {
  // A text without any brace cannot hold a placeholder and is returned unchanged.
  if (text.find('{') == std::string::npos) return text;
  std::string result = text;
  ReplaceAll(result, "{AppName}", AppName());
  ReplaceAll(result, "{AppVersion}", AppVersion());
  // The short form gets the same text as {AppVersion}.
  ReplaceAll(result, "{AppVersion_Short}", AppVersion());
  ReplaceAll(result, "{AppVersion_Long}", AppVersion_Long());
  ReplaceAll(result, "{AppCopyright}", AppCopyright());
  ReplaceAll(result, "{AppURL}", AppURL());
  ReplaceAll(result, "{AppEmail}", AppEmail());
  return result;
}

}  // namespace AppStrings
