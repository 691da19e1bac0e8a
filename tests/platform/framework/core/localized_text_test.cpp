/*
 * Checks that fw::LocalizedText returns the given default until a lookup is installed with
 * fw::SetTranslationLookup, then returns the lookup's text for a key that matches exactly and the
 * default when the lookup has no answer; installing null brings back the defaults.
 */
#include "platform/framework/core/localized_text.h"

#include <gtest/gtest.h>

namespace {

TEST(LocalizedText, DefaultWithoutTranslationsAndTranslationWhenKnown) {
  EXPECT_EQ(fw::LocalizedText("Controller.kLangSave", "Save"), "Save");
  fw::SetTranslationLookup([](const std::string& key) -> std::optional<std::string> {
    if (key == "Controller.kLangSave") return "Sichern";
    return std::nullopt;
  });
  EXPECT_EQ(fw::LocalizedText("Controller.kLangSave", "Save"), "Sichern");
  EXPECT_EQ(fw::LocalizedText("controller.kLangSave", "Save"), "Save");  // keys are exact
  EXPECT_EQ(fw::LocalizedText("Controller.kLangDetail", "Detail"), "Detail");
  fw::SetTranslationLookup(nullptr);
  EXPECT_EQ(fw::LocalizedText("Controller.kLangSave", "Save"), "Save");
}

}  // namespace
