#include <gtest/gtest.h>

#include <string>

#include "catalogue/AppStrings.h"

namespace {

TEST(AppStringsTest, BuiltInTexts) {
  EXPECT_EQ(AppStrings::AppName(), "Portulan");
  EXPECT_EQ(AppStrings::AppVersion(), "1.0.0r2");
  EXPECT_EQ(AppStrings::AppVersion_Long(), "1.0.0r2");
  EXPECT_EQ(AppStrings::AppCopyright(), "\u00a9 2026 The Portulan developers");
  EXPECT_EQ(AppStrings::AppURL().rfind("https://", 0), 0u);
  EXPECT_EQ(AppStrings::AppEmail(), "feedback@portulan.org");
}

struct ReplaceCase {
  const char* text;
  std::string expected;
};

class ReplaceAppStringsTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAppStringsTest, FillsThePlaceholders) {
  EXPECT_EQ(AppStrings::ReplaceAppStrings(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceAppStringsTest,
    ::testing::Values(
        // Every placeholder.
        ReplaceCase{"{AppName}", "Portulan"}, ReplaceCase{"{AppVersion}", "1.0.0r2"},
        ReplaceCase{"{AppVersion_Short}", "1.0.0r2"}, ReplaceCase{"{AppVersion_Long}", "1.0.0r2"},
        ReplaceCase{"{AppCopyright}", "\u00a9 2026 The Portulan developers"},
        ReplaceCase{"{AppURL}", "https://portulan.org"},
        ReplaceCase{"{AppEmail}", "feedback@portulan.org"},
        // In context, as the menus and windows use them.
        ReplaceCase{"&About {AppName}", "&About Portulan"},
        ReplaceCase{"{AppName} on the Web", "Portulan on the Web"},
        ReplaceCase{"Version {AppVersion} ({AppVersion_Short})", "Version 1.0.0r2 (1.0.0r2)"},
        // Repeated placeholders are all filled.
        ReplaceCase{"{AppName} will scan. As {AppName} hasn't access",
                    "Portulan will scan. As Portulan hasn't access"},
        ReplaceCase{"{AppName}{AppName}", "PortulanPortulan"},
        // No "{": unchanged, "%s" included.
        ReplaceCase{"Duplicate of %s", "Duplicate of %s"}, ReplaceCase{"", ""},
        ReplaceCase{"Untitled Folder", "Untitled Folder"},
        // Unknown names, a lone brace and other letter case stay as they are.
        ReplaceCase{"{AppFoo} {", "{AppFoo} {"}, ReplaceCase{"{appname}", "{appname}"},
        ReplaceCase{"{AppName", "{AppName"}, ReplaceCase{"%s {AppName}", "%s Portulan"}));

TEST(ReplaceAppStringsArgumentTest, LeavesTheArgumentUnchanged) {
  const std::string text = "{AppName} Preferences";
  EXPECT_EQ(AppStrings::ReplaceAppStrings(text), "Portulan Preferences");
  EXPECT_EQ(text, "{AppName} Preferences");
}

}  // namespace
