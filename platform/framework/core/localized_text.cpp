/*
 * Keeps one process-wide translation lookup; a key it does not answer, or any key while none is
 * installed, gets the caller's English text.
 */
#include "platform/framework/core/localized_text.h"

namespace fw {
namespace {

TranslationLookup& Lookup() {
  static TranslationLookup lookup;
  return lookup;
}

}  // namespace

std::string LocalizedText(const std::string& key, const std::string& english_default) {
  if (const auto& lookup = Lookup()) {
    if (auto text = lookup(key)) return *text;
  }
  return english_default;
}

void SetTranslationLookup(TranslationLookup lookup) { Lookup() = std::move(lookup); }

}  // namespace fw
