/*
 * Checks ParseLaunchRecord, which turns a brace-enclosed list of labelled, quoted values into a
 * record, and RecordValue, which looks a label up in that record. The tests parse a full
 * twelve-entry record and values escaped the way the record_text.h helpers write them. They also
 * parse reordered and loosely spaced layouts, and a list of malformed texts, each of which must
 * fail with a non-empty error message.
 */
#include "resources/scripts/launch/launch_record.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "record_text.h"

namespace launchscript {
namespace {

TEST(LaunchRecord, ReadsTheWorkedExample) {
  const std::string text =
      R"({ Address: "192.168.1.20", User: "admin", Pass: "", _Type: "ssh", Dir: "/var/log", )"
      R"(_Port: "22", _Version: "2", Enc: "Auto", EscChar: "~", Commands: "cd /tmp;echo \"a\\b\"", )"
      R"(PasswordDelay: "2", _App: "Terminal" })";
  std::string error;
  auto record = ParseLaunchRecord(text, &error);
  ASSERT_TRUE(record) << error;
  // Twelve counts every label from Address to _App, including those whose value is empty, such as
  // Pass.
  EXPECT_EQ(record->size(), 12u);
  EXPECT_EQ(RecordValue(*record, "Address"), "192.168.1.20");
  EXPECT_EQ(RecordValue(*record, "Pass"), "");
  // The raw text holds the escapes backslash-quote and backslash-backslash; parsing undoes them,
  // giving the same bytes as this C++ literal: cd /tmp;echo "a\b".
  EXPECT_EQ(RecordValue(*record, "Commands"), "cd /tmp;echo \"a\\b\"");
  EXPECT_EQ(RecordValue(*record, "PasswordDelay"), "2");
  EXPECT_EQ(RecordValue(*record, "_App"), "Terminal");
  // A missing label reads as the empty string, just like Pass, whose value is empty, so
  // RecordValue alone cannot tell missing from empty.
  EXPECT_EQ(RecordValue(*record, "NoSuchLabel"), "");
}

TEST(LaunchRecord, ValuesSurviveTheProgramsEscaping) {
  const std::vector<std::string> values = {
      "",       "plain", "a \"quoted\" word",       "back\\slash",         "\\\"",
      "\\",     "\"",    "two\nlines\rand\r\ncrlf", "semi;colon, comma }", "{ Label: \"x\" }",
      "ünïcödé"};
  for (const auto& value : values) {
    // Values such as "semi;colon, comma }" or a whole braced record must stay inside their quotes,
    // neither ending the record nor starting a new entry.
    auto record = ParseLaunchRecord(launchtest::Record({{"Dir", value}, {"Pass", value}}));
    ASSERT_TRUE(record) << value;
    EXPECT_EQ(RecordValue(*record, "Dir"), value);
    EXPECT_EQ(RecordValue(*record, "Pass"), value);
    // _App is the last of BaseFields' entries, so an unchanged "Terminal" shows the odd values
    // before it shifted or swallowed nothing.
    EXPECT_EQ(RecordValue(*record, "_App"), "Terminal");
  }
}

TEST(LaunchRecord, AcceptsAnyOrderAndLooseLayout) {
  auto fields = launchtest::BaseFields({{"User", "me"}});
  // Reversed, _App comes first and Address last, so parsing must not rely on the program's own
  // order.
  std::reverse(fields.begin(), fields.end());
  auto reversed = ParseLaunchRecord(launchtest::RecordText(fields));
  ASSERT_TRUE(reversed);
  EXPECT_EQ(RecordValue(*reversed, "User"), "me");

  // Blanks, tabs and line breaks may surround braces, labels, colons and commas, or be left out
  // entirely, as in {User:.
  auto loose = ParseLaunchRecord("\n{User:\"me\" ,\n\t_App :  \"X11\"}\n");
  ASSERT_TRUE(loose);
  EXPECT_EQ(RecordValue(*loose, "User"), "me");
  EXPECT_EQ(RecordValue(*loose, "_App"), "X11");

  // A brace pair with nothing inside parses to an empty record rather than failing.
  auto empty = ParseLaunchRecord("{ }");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(LaunchRecord, RefusesWhatTheProgramNeverWrites) {
  // Only the backslash-backslash and backslash-quote escapes are accepted, so a backslash-n escape
  // fails, and a backslash before the closing quote leaves the value unterminated. The NUL case
  // passes the length 18 so that the string keeps the NUL and the bytes after it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "empty text"},
      {"Address: \"x\"", "no braces"},
      {"{ Address: \"x\"", "no closing brace"},
      {"{ Address: \"x\" } tail", "text after the record"},
      {"{ Address: \"x }", "unterminated value"},
      {"{ Address: x }", "unquoted value"},
      {"{ Address: 2 }", "bare number"},
      {"{ Address \"x\" }", "no colon"},
      {"{ : \"x\" }", "no label"},
      {"{ 1abc: \"x\" }", "label starting with a digit"},
      {"{ Address: \"x\" User: \"y\" }", "no comma"},
      {"{ Address: \"x\", }", "trailing comma"},
      {"{ Address: \"a\\nb\" }", "unknown escape"},
      {"{ Address: \"a\\\" }", "escaped closing quote"},
      {"{ Address: \"x\", Address: \"y\" }", "label twice"},
      {std::string("{ Address: \"a\0b\" }", 18), "NUL byte"},
      {"{ Address: \"x\" }}", "two closing braces"},
      {"{ Address: {\"x\"} }", "nested record"},
  };
  for (const auto& [text, what] : cases) {
    std::string error;
    EXPECT_FALSE(ParseLaunchRecord(text, &error)) << what;
    // Every refusal must also fill error, so a caller always has a reason to report.
    EXPECT_FALSE(error.empty()) << what;
  }
}

}  // namespace
}  // namespace launchscript
