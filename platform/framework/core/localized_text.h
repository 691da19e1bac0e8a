// Lookup of the program's localizable texts by key, with the English default given
// at the call. No translations ship yet; a table can be installed to supply them.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace fw {

// Returns the translation of `key` for the running locale, or `english_default`.
std::string LocalizedText(const std::string& key, const std::string& english_default);

// Installs the source of translations (nullptr: none). The lookup answers nothing
// for a key it does not know.
using TranslationLookup = std::function<std::optional<std::string>(const std::string& key)>;
void SetTranslationLookup(TranslationLookup lookup);

}  // namespace fw
