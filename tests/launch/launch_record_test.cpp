/*
 * Checks how BaseApp::GetASRecord turns a Connection, a password and an app name into the text of
 * an AppleScript record, and how AppleScript::AsASRecord writes a Dictionary. One worked example
 * pins the whole record: every entry in a fixed order and every value quoted. Parameterized suites
 * then change one field at a time to cover escaping, the joining of commands and the lowercasing
 * of the type. Helpers build a record with only the address set and cut that value back out, so
 * each case checks just its own entry.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "launch/AppleScript.h"
#include "launch/BaseApp.h"
#include "records/Connection.h"
#include "tests/support/case_name.h"

namespace {

// The connection of the worked example: opened in Terminal with no password.
std::shared_ptr<Connection> ExampleConnection() {
  auto c = std::make_shared<Connection>();
  c->Address = "192.168.1.20";
  c->User = "admin";
  c->Type = "SSH";
  c->Directory = "/var/log";
  c->Port = "22";
  c->Version = "2";
  c->Encryption = "Auto";
  c->EscapeChar = "~";
  // The empty middle command is dropped and the last one is escaped, so the record holds cd
  // /tmp;echo \"a\\b\".
  c->Commands = {"cd /tmp", "", R"(echo "a\b")"};
  return c;
}

// _Type is written lowercased and Pass is empty because the call passes an empty password.
// PasswordDelay is 2 even for a connection with every field empty (see the empty-connection test).
// _App is the app argument.
const std::string kExampleRecord =
    R"({ Address: "192.168.1.20", User: "admin", Pass: "", _Type: "ssh", Dir: "/var/log", )"
    R"(_Port: "22", _Version: "2", Enc: "Auto", EscChar: "~", )"
    R"(Commands: "cd /tmp;echo \"a\\b\"", PasswordDelay: "2", _App: "Terminal" })";

TEST(LaunchRecordTest, WorkedExample) {
  BaseApp app;
  EXPECT_EQ(app.GetASRecord(ExampleConnection(), "", "Terminal"), kExampleRecord);
}

// The record of a connection with every field empty but one, so one value can be
// checked in its place.
std::string RecordWith(const std::string& address, const std::string& pass = "") {
  auto c = std::make_shared<Connection>();
  c->Address = address;
  return BaseApp().GetASRecord(c, pass, "Terminal");
}

// Returns the raw, still-escaped Address value: the text between the leading Address head and the
// first empty User entry. RecordWith leaves User empty, so that tail marks the end of the value
// even when the value holds quotes.
std::string AddressEntryOf(const std::string& record) {
  const std::string head = "{ Address: \"";
  const std::string tail = "\", User: \"\"";
  // rfind from position 0 can only match at the start, so this checks that the record begins with
  // head.
  EXPECT_EQ(record.rfind(head, 0), 0u) << record;
  const auto end = record.find(tail);
  EXPECT_NE(end, std::string::npos) << record;
  return record.substr(head.size(), end - head.size());
}

// what names the case, value is the address given, and written is the exact text expected inside
// the quotes.
struct EscapeCase {
  const char* what;
  std::string value;
  std::string written;
};

// gtest calls PrintTo to show the parameter in failure messages.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << testsupport::CaseName(c.what); }

class LaunchRecordEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(LaunchRecordEscapeTest, EscapesBackslashesThenQuotesAndNothingElse) {
  EXPECT_EQ(AddressEntryOf(RecordWith(GetParam().value)), GetParam().written);
}

// Backslashes are doubled before quotes are escaped. In the backslash-then-quote case, \" becomes
// \\\"; escaping quotes first would give four backslashes. Line breaks, tabs, semicolons,
// non-ASCII, braces and colons pass through unchanged. In the record-syntax case the would-be Pass
// entry stays inside the quoted value.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchRecordEscapeTest,
    ::testing::Values(EscapeCase{"empty", "", ""},
                      EscapeCase{"plain", "host.example", "host.example"},
                      EscapeCase{"quote", R"(a"b)", R"(a\"b)"},
                      EscapeCase{"backslash", R"(a\b)", R"(a\\b)"},
                      EscapeCase{"backslash then quote", R"(\")", R"(\\\")"},
                      EscapeCase{"quote then backslash", R"("\)", R"(\"\\)"},
                      EscapeCase{"only quotes", R"("")", R"(\"\")"},
                      EscapeCase{"line breaks", "a\nb\rc\r\n", "a\nb\rc\r\n"},
                      EscapeCase{"tab and semicolon", "a\tb;c", "a\tb;c"},
                      EscapeCase{"non-ASCII", "h\u00f6st-\u65e5\u672c", "h\u00f6st-\u65e5\u672c"},
                      EscapeCase{"record syntax", "x\", Pass: \"y", "x\\\", Pass: \\\"y"},
                      EscapeCase{"braces and colons", "{ a: b }", "{ a: b }"}),
    [](const auto& info) { return testsupport::CaseName(info.param.what); });

// The password p"a\ss is written as p\"a\\ss, the same rule as for the address.
TEST(LaunchRecordTest, PasswordIsEscapedLikeAnyValue) {
  const std::string record = RecordWith("h", R"(p"a\ss)");
  EXPECT_NE(record.find(R"(Pass: "p\"a\\ss")"), std::string::npos) << record;
}

// An all-empty connection still gives all twelve entries; only PasswordDelay and _App are
// non-empty.
TEST(LaunchRecordTest, EmptyConnectionStillWritesEveryEntry) {
  EXPECT_EQ(RecordWith(""),
            R"({ Address: "", User: "", Pass: "", _Type: "", Dir: "", _Port: "", _Version: "", )"
            R"(Enc: "", EscChar: "", Commands: "", PasswordDelay: "2", _App: "Terminal" })");
}

struct CommandsCase {
  const char* name;
  std::vector<std::string> commands;
  std::string written;
};

void PrintTo(const CommandsCase& c, std::ostream* os) { *os << c.name; }

class LaunchRecordCommandsTest : public ::testing::TestWithParam<CommandsCase> {};

// The search is anchored on the neighbouring Commands and PasswordDelay entries, so the whole
// joined value must match, not just part of it.
TEST_P(LaunchRecordCommandsTest, JoinsTheNonEmptyCommandsWithSemicolons) {
  auto c = std::make_shared<Connection>();
  c->Commands = GetParam().commands;
  const std::string record = BaseApp().GetASRecord(c, "", "Terminal");
  EXPECT_NE(record.find(", Commands: \"" + GetParam().written + "\", PasswordDelay: \"2\""),
            std::string::npos)
      << record;
}

// Only empty strings are dropped; a blank " " is kept. A semicolon inside a command is not
// escaped, so {"a;b","c"} reads the same as three commands.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchRecordCommandsTest,
    ::testing::Values(
        CommandsCase{"None", {}, ""}, CommandsCase{"OnlyEmpty", {"", ""}, ""},
        CommandsCase{"EmptyBetween", {"ls", "", "pwd"}, "ls;pwd"},
        CommandsCase{"EmptiesBeforeTheOnlyOne", {"", "", "", "", "", "exit"}, "exit"},
        CommandsCase{"EmptiesBetween", {"first", "", "", "", "", "last"}, "first;last"},
        CommandsCase{"BlankIsNotEmpty", {" ", "ls"}, " ;ls"},
        CommandsCase{"SemicolonInsideKept", {"a;b", "c"}, "a;b;c"},
        CommandsCase{
            "QuotesAndBackslashesEscaped", {R"(echo "x")", R"(cd C:\)"}, R"(echo \"x\";cd C:\\)"},
        CommandsCase{"LineBreakKept", {"one\ntwo"}, "one\ntwo"}),
    [](const auto& info) { return std::string(info.param.name); });

struct TypeCase {
  std::string type;
  std::string written;
};

// gtest parameter names cannot be empty, so the empty type is named Empty.
std::string NameOf(const TypeCase& c) { return c.type.empty() ? "Empty" : c.type; }
void PrintTo(const TypeCase& c, std::ostream* os) { *os << NameOf(c); }

class LaunchRecordTypeTest : public ::testing::TestWithParam<TypeCase> {};

// Enc stays Auto, which shows that only the type is lowercased.
TEST_P(LaunchRecordTypeTest, TypeIsWrittenInLowerCase) {
  auto c = std::make_shared<Connection>();
  c->Type = GetParam().type;
  c->Encryption = "Auto";
  const std::string record = BaseApp().GetASRecord(c, "", "Terminal");
  EXPECT_NE(record.find("_Type: \"" + GetParam().written + "\""), std::string::npos) << record;
  EXPECT_NE(record.find("Enc: \"Auto\""), std::string::npos) << record;
}

INSTANTIATE_TEST_SUITE_P(Cases, LaunchRecordTypeTest,
                         ::testing::Values(TypeCase{"SSH", "ssh"}, TypeCase{"SFTP", "sftp"},
                                           TypeCase{"FTP", "ftp"}, TypeCase{"Telnet", "telnet"},
                                           TypeCase{"", ""}),
                         [](const auto& info) { return NameOf(info.param); });

// UID, Label and Notes are set here, yet the record equals the worked example exactly, so none of
// them is written.
TEST(LaunchRecordTest, LeavesOutUidLabelAndNotes) {
  auto c = ExampleConnection();
  c->UID = "0123456789abcdef0123456789abcdef";
  c->Label = "my secret label";
  c->Notes = "private notes";
  const std::string record = BaseApp().GetASRecord(c, "", "Terminal");
  EXPECT_EQ(record, kExampleRecord);
}

// Replacing the _App entry of a record made for another app gives the example record back, so the
// app is the only thing that differs.
TEST(LaunchRecordTest, TwoClientsDifferOnlyInApp) {
  const auto c = ExampleConnection();
  std::string other = BaseApp().GetASRecord(c, "", "Cyberduck");
  const std::string from = "_App: \"Cyberduck\"";
  other.replace(other.find(from), from.size(), "_App: \"Terminal\"");
  EXPECT_EQ(other, kExampleRecord);
}

// A null connection makes GetASRecord throw instead of writing a record.
TEST(LaunchRecordTest, MissingConnectionIsAnError) {
  EXPECT_ANY_THROW(BaseApp().GetASRecord(nullptr, "", "Terminal"));
}

// Setting an existing key again replaces its value but keeps its first position. An int32 is
// written quoted as "-17", and an empty Dictionary gives braces with two spaces inside.
TEST(AsASRecordTest, WritesEntriesInInsertionOrderAndIntegersQuoted) {
  AppleScript::Dictionary map;
  map.Set("Zed", std::string("z"));
  map.Set("Alpha", std::int32_t{-17});
  map.Set("Mid", std::string("m"));
  map.Set("Zed", std::string("replaced"));
  EXPECT_EQ(AppleScript::AsASRecord(map), R"({ Zed: "replaced", Alpha: "-17", Mid: "m" })");
  EXPECT_EQ(AppleScript::AsASRecord(AppleScript::Dictionary()), "{  }");
}

}  // namespace
