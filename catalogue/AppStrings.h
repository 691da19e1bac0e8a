// The product's built-in name, version and copyright texts, and the filler of the
// {AppName}-style placeholders in the program's texts.
#pragma once

#include <string>

namespace AppStrings {

std::string AppName();
std::string AppVersion();
// The version and copyright text: the version, a blank, then the copyright line.
std::string AppVersionAndCopyright();
// The first blank-separated word of the version and copyright text.
std::string AppVersion_Long();
// "©" followed by what follows the "©" of the version and copyright text.
std::string AppCopyright();
std::string AppURL();
std::string AppEmail();

// `text` with every {AppName}, {AppVersion}, {AppVersion_Short}, {AppVersion_Long},
// {AppCopyright}, {AppURL} and {AppEmail} filled; other braces and "%s" are kept.
std::string ReplaceAppStrings(const std::string& text);

}  // namespace AppStrings
