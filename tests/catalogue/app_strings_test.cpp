/*
 * Checks the application's built-in texts and ReplaceAppStrings, which fills {Name} placeholders
 * with them. The replacement cases run as one parameterized test, each named by its name field:
 * every placeholder alone, in menu and window texts, repeated, and texts that pass through
 * unchanged, such as no brace, unknown names, other letter case, unclosed braces and "%s".
 */
#include <gtest/gtest.h>

#include <string>

#include "catalogue/AppStrings.h"

namespace {

TEST(AppStringsTest, BuiltInTexts) {
  EXPECT_EQ(AppStrings::AppName(), "Portulan");
  EXPECT_EQ(AppStrings::AppVersion(), "1.0.0r2");
  EXPECT_EQ(AppStrings::AppVersion_Long(), "1.0.0r2");
  EXPECT_EQ(AppStrings::AppCopyright(), "\u00a9 2026 The Portulan developers");
  // Only the https prefix is checked: rfind at position 0 returns 0 just when the text starts with
  // it.
  EXPECT_EQ(AppStrings::AppURL().rfind("https://", 0), 0u);
  EXPECT_EQ(AppStrings::AppEmail(), "feedback@portulan.org");
}

// The name becomes the test's name, so it must be unique and use only letters, digits and
// underscores.
struct ReplaceCase {
  const char* name;
  const char* text;
  std::string expected;
};

// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class ReplaceAppStringsTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAppStringsTest, FillsThePlaceholders) {
  EXPECT_EQ(AppStrings::ReplaceAppStrings(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceAppStringsTest,
    ::testing::Values(
        // Every placeholder.
        ReplaceCase{"AppName", "{AppName}", "Portulan"},
        ReplaceCase{"AppVersion", "{AppVersion}", "1.0.0r2"},
        ReplaceCase{"AppVersion_Short", "{AppVersion_Short}", "1.0.0r2"},
        ReplaceCase{"AppVersion_Long", "{AppVersion_Long}", "1.0.0r2"},
        ReplaceCase{"AppCopyright", "{AppCopyright}", "\u00a9 2026 The Portulan developers"},
        ReplaceCase{"AppURL", "{AppURL}", "https://portulan.org"},
        ReplaceCase{"AppEmail", "{AppEmail}", "feedback@portulan.org"},
        // In context, as the menus and windows use them.
        ReplaceCase{"InTheAboutItem", "&About {AppName}", "&About Portulan"},
        ReplaceCase{"InTheWebItem", "{AppName} on the Web", "Portulan on the Web"},
        ReplaceCase{"TwoInTheVersionLine", "Version {AppVersion} ({AppVersion_Short})",
                    "Version 1.0.0r2 (1.0.0r2)"},
        // Repeated placeholders are all filled.
        ReplaceCase{"RepeatedInASentence", "{AppName} will scan. As {AppName} hasn't access",
                    "Portulan will scan. As Portulan hasn't access"},
        ReplaceCase{"RepeatedBackToBack", "{AppName}{AppName}", "PortulanPortulan"},
        // No "{": unchanged, "%s" included.
        ReplaceCase{"NoBraceButPercentS", "Duplicate of %s", "Duplicate of %s"},
        ReplaceCase{"Empty", "", ""}, ReplaceCase{"NoBrace", "Untitled Folder", "Untitled Folder"},
        // Unknown names, a lone brace and other letter case stay as they are.
        ReplaceCase{"UnknownNameAndLoneBrace", "{AppFoo} {", "{AppFoo} {"},
        ReplaceCase{"OtherLetterCase", "{appname}", "{appname}"},
        ReplaceCase{"Unclosed", "{AppName", "{AppName"},
        ReplaceCase{"PercentSBeforeAName", "%s {AppName}", "%s Portulan"}),
    [](const auto& info) { return std::string(info.param.name); });

// The argument is a const named string, which must read as before after the call.
TEST(ReplaceAppStringsArgumentTest, LeavesTheArgumentUnchanged) {
  const std::string text = "{AppName} Preferences";
  EXPECT_EQ(AppStrings::ReplaceAppStrings(text), "Portulan Preferences");
  EXPECT_EQ(text, "{AppName} Preferences");
}

}  // namespace
