/*
 * Tests PlanLaunch, which turns a parsed launch record into a terminal argv plus an exec plan that
 * runs inside that terminal, against a fake system with canned program lookups, command output and
 * link targets. Each planning test changes a few record fields, has them built and parsed by Plan,
 * and compares the argv, the password handling, the notes or the refusal text. The later tests run
 * RemoteCommand and QuoteForShell output through a real /bin/sh and /bin/bash in a scratch folder.
 * There they check that directories and commands quoted this way land where intended and run
 * nothing else.
 */
#include "resources/scripts/launch/launch_plan.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "record_text.h"
#include "tests/support/test_support.h"

namespace launchscript {
namespace {

using Args = std::vector<std::string>;
using Changes = std::map<std::string, std::string>;

// Every program the fake system knows; tests erase names from a copy to model a program that is
// not installed.
const std::set<std::string> kAllPrograms = {"x-terminal-emulator",
                                            "xterm",
                                            "terminator",
                                            "ssh",
                                            "sftp",
                                            "lftp",
                                            "ftp",
                                            "telnet",
                                            "sshpass",
                                            "ssh-keygen",
                                            "xdg-open"};

// Programs live in /fake; ssh offers two ciphers and protocol version 2 only and knows
// the keys of example.org on port 22 and 2222. x-terminal-emulator is a link to
// `xte_target` when given.
SystemAccess FakeSystem(std::set<std::string> installed = kAllPrograms,
                        std::string xte_target = "") {
  // The first callable looks a program up by name: an installed name becomes /fake/<name>, any
  // other gives nullopt, which the tests read as a missing program.
  return {[installed](const std::string& name) -> std::optional<std::string> {
            if (!installed.count(name)) return std::nullopt;
            return "/fake/" + name;
          },
          [](const Args& argv) -> Args {
            // Only these exact argv give output; the cipher list makes "aes256-ctr" offered and
            // "blowfish" not, and the version list makes "1" unknown.
            if (argv == Args{"/fake/ssh", "-Q", "cipher"}) return {"aes128-ctr", "aes256-ctr"};
            if (argv == Args{"/fake/ssh", "-Q", "protocol-version"}) return {"2"};
            // The second name is the bracketed host:port form that known_hosts uses for a
            // non-default port, so port 2222 finds a key while 2200 does not.
            for (const std::string host : {"example.org", "[example.org]:2222"}) {
              if (argv == Args{"/fake/ssh-keygen", "-F", host}) {
                return {"# Host " + host + " found: line 1", host + " ssh-ed25519 AAAAC3Nz"};
              }
            }
            // Any other command, including a key lookup for an unknown host, yields no lines; the
            // tests expect that to count as no known key.
            return {};
          },
          [xte_target](const std::string& path) -> std::optional<std::string> {
            // Only x-terminal-emulator can resolve elsewhere, and only when a target is given;
            // every other path resolves to itself.
            if (path == "/fake/x-terminal-emulator" && !xte_target.empty()) return xte_target;
            return path;
          }};
}

// Fields not named in changes keep launchtest::Record's values; the cases rely on these giving ssh
// to example.org with no user, port, directory or password, in a terminal client that uses
// x-terminal-emulator.
PlanResult Plan(const Changes& changes, const SystemAccess& system = FakeSystem()) {
  auto record = ParseLaunchRecord(launchtest::Record(changes));
  EXPECT_TRUE(record);
  return PlanLaunch(*record, system);
}

// The terminal argv expected whenever x-terminal-emulator is installed and not linked to a
// terminator binary; the command to run follows -e.
const Args kXte = {"/fake/x-terminal-emulator", "-e"};
// a is taken by value, so the caller's vector stays unchanged and the joined copy is returned.
Args Join(Args a, const Args& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The terminal's argv followed by what runs inside it.
Args Full(const LaunchPlan& plan) { return Join(plan.argv, plan.exec.argv); }

// One planning case: a label for failure messages, the record fields to change, and the full argv
// expected.
struct StartCase {
  std::string name;
  Changes changes;
  Args argv;
};

TEST(PlanLaunch, StartsTheClientOfEachType) {
  // Each remote command is expected to end with this, so that after the directory change and
  // commands the session continues in the remote login shell.
  const std::string shellTail = "; exec \"$SHELL\" -l";
  // Worked examples: port "022" is expected as "-p 22"; a cipher absent from the fake list, or an
  // empty one, gives no -c; a directory or commands add -t and one remote command argument; sftp
  // appends a trailing slash, brackets an IPv6 host and ignores Commands; ftp gets only lftp's
  // start argv; telnet ignores Dir.
  const std::vector<StartCase> cases = {
      {"ssh plain", {}, Join(kXte, {"/fake/ssh", "--", "example.org"})},
      {"ssh user port escape",
       {{"User", "admin"}, {"_Port", "2222"}, {"EscChar", "~"}},
       Join(kXte, {"/fake/ssh", "-l", "admin", "-p", "2222", "-e", "~", "--", "example.org"})},
      {"ssh port with leading zero",
       {{"_Port", "022"}},
       Join(kXte, {"/fake/ssh", "-p", "22", "--", "example.org"})},
      {"ssh cipher offered",
       {{"Enc", "aes256-ctr"}},
       Join(kXte, {"/fake/ssh", "-c", "aes256-ctr", "--", "example.org"})},
      {"ssh cipher not offered",
       {{"Enc", "blowfish"}},
       Join(kXte, {"/fake/ssh", "--", "example.org"})},
      {"ssh cipher empty", {{"Enc", ""}}, Join(kXte, {"/fake/ssh", "--", "example.org"})},
      {"ssh version 2", {{"_Version", "2"}}, Join(kXte, {"/fake/ssh", "-2", "--", "example.org"})},
      {"ssh version 1 unknown here",
       {{"_Version", "1"}},
       Join(kXte, {"/fake/ssh", "--", "example.org"})},
      {"ssh worked example",
       {{"User", "admin"},
        {"_Port", "22"},
        {"_Version", "2"},
        {"EscChar", "~"},
        {"Dir", "/var/log"},
        {"Commands", "cd /tmp;echo \"a\\b\""}},
       Join(kXte,
            {"/fake/ssh", "-l", "admin", "-p", "22", "-e", "~", "-2", "-t", "--", "example.org",
             "cd '/var/log' && eval " + QuoteForShell("cd /tmp;echo \"a\\b\"") + shellTail})},
      {"ssh dir with quote and blank",
       {{"Dir", "/srv/it's here"}},
       Join(kXte, {"/fake/ssh", "-t", "--", "example.org", "cd '/srv/it'\\''s here'" + shellTail})},
      {"ssh dir in home",
       {{"Dir", "~/logs"}},
       Join(kXte, {"/fake/ssh", "-t", "--", "example.org", "cd ~/'logs'" + shellTail})},
      {"ssh commands only",
       {{"Commands", "uptime;df -h"}},
       Join(kXte, {"/fake/ssh", "-t", "--", "example.org", "eval 'uptime;df -h'" + shellTail})},
      {"sftp user port dir",
       {{"_Type", "sftp"}, {"User", "admin"}, {"_Port", "2222"}, {"Dir", "/data/my-files"}},
       Join(kXte, {"/fake/sftp", "-P", "2222", "--", "admin@example.org:/data/my-files/"})},
      {"sftp dir with closing slash",
       {{"_Type", "sftp"}, {"Dir", "logs/"}},
       Join(kXte, {"/fake/sftp", "--", "example.org:logs/"})},
      {"sftp plain",
       {{"_Type", "sftp"}, {"Commands", "ignored"}},
       Join(kXte, {"/fake/sftp", "--", "example.org"})},
      {"sftp IPv6",
       {{"_Type", "sftp"}, {"Address", "fe80::1"}, {"Dir", "/tmp"}},
       Join(kXte, {"/fake/sftp", "--", "[fe80::1]:/tmp/"})},
      {"ftp with lftp",
       {{"_Type", "ftp"}, {"User", "me+corp"}, {"_Port", "2121"}, {"Dir", "/pub/my files"}},
       Join(kXte, {"/fake/lftp", "-e", "source /dev/fd/3 || echo -n"})},
      {"telnet user port",
       {{"_Type", "telnet"}, {"User", "admin"}, {"_Port", "23"}, {"Dir", "/x"}},
       Join(kXte, {"/fake/telnet", "-l", "admin", "example.org", "23"})},
      {"telnet plain", {{"_Type", "telnet"}}, Join(kXte, {"/fake/telnet", "example.org"})},
  };
  // Every case checks the terminal and the inner argv together, so a flag that moves from one to
  // the other still fails.
  for (const auto& c : cases) {
    auto result = Plan(c.changes);
    // ASSERT stops at the first case that gets no plan and prints the planner's error with the
    // case label.
    ASSERT_TRUE(result.plan) << c.name << ": " << result.error;
    EXPECT_EQ(Full(*result.plan), c.argv) << c.name;
    // These records have no password, so no argv for typing one is expected.
    EXPECT_TRUE(result.plan->exec.password_argv.empty()) << c.name;
    // The exec plan is expected to carry the same notes as the launch plan.
    EXPECT_EQ(result.plan->exec.notes, result.plan->notes) << c.name;
  }
}

TEST(PlanLaunch, PicksTheTerminalForEachClientName) {
  // The record is always plain ssh to example.org; only the client name and the installed programs
  // vary.
  const Args ssh = {"/fake/ssh", "--", "example.org"};
  // A copy of every known program minus one name.
  auto without = [](std::string name) {
    auto programs = kAllPrograms;
    programs.erase(name);
    return programs;
  };
  // A terminator, also behind x-terminal-emulator, gets -u: no hand-over over D-Bus.
  const std::vector<std::tuple<std::string, std::set<std::string>, std::string, Args>> cases = {
      {"Terminal", kAllPrograms, "", kXte},
      {"iTerm", kAllPrograms, "", kXte},
      {"MacWise", kAllPrograms, "", kXte},
      {"MacTelnet", kAllPrograms, "", kXte},
      {"dataComet", kAllPrograms, "", kXte},
      {"X11", kAllPrograms, "", {"/fake/xterm", "-e"}},
      {"X11", without("xterm"), "", kXte},
      {"Terminator", kAllPrograms, "", {"/fake/terminator", "-u", "-x"}},
      {"Terminator", without("terminator"), "", kXte},
      {"Terminator",
       without("terminator"),
       "/usr/bin/terminator",
       {"/fake/x-terminal-emulator", "-u", "-e"}},
      {"Terminal", kAllPrograms, "/usr/bin/terminator", {"/fake/x-terminal-emulator", "-u", "-e"}},
      {"Terminal", kAllPrograms, "/usr/bin/gnome-terminal.wrapper", kXte},
      {"Terminal", without("x-terminal-emulator"), "", {"/fake/xterm", "-e"}},
  };
  // Each tuple holds the client name, the installed programs, the link target of
  // x-terminal-emulator and the expected terminal argv. X11 prefers xterm, and the terminator name
  // prefers terminator with -u -x. Any client otherwise falls back to x-terminal-emulator, then to
  // xterm. -u is added when x-terminal-emulator resolves to a terminator binary, but not for other
  // targets.
  for (const auto& [app, installed, target, terminal] : cases) {
    auto result = Plan({{"_App", app}}, FakeSystem(installed, target));
    ASSERT_TRUE(result.plan) << app << ": " << result.error;
    EXPECT_EQ(result.plan->argv, terminal) << app << " " << target;
    // The command run inside the terminal must not depend on which terminal was chosen.
    EXPECT_EQ(result.plan->exec.argv, ssh) << app;
  }
}

TEST(PlanLaunch, FallsBackToTheClassicFtpClient) {
  auto programs = kAllPrograms;
  programs.erase("lftp");
  // With lftp gone, the record is expected to run the plain ftp client with host and port only;
  // the user is not on its command line, and exactly one note is expected.
  auto result = Plan({{"_Type", "ftp"}, {"_Port", "21"}, {"User", "me"}}, FakeSystem(programs));
  ASSERT_TRUE(result.plan) << result.error;
  EXPECT_EQ(Full(*result.plan), Join(kXte, {"/fake/ftp", "example.org", "21"}));
  EXPECT_EQ(result.plan->notes.size(), 1u);
}

// Transfer clients get no terminal: argv is xdg-open with a URL, nothing runs in a terminal, and
// no password is carried.
TEST(PlanLaunch, HandsFileTransferClientsAnAddress) {
  const std::vector<StartCase> cases = {
      {"sftp", {{"_Type", "sftp"}}, {"/fake/xdg-open", "sftp://example.org"}},
      {"ssh full",
       {{"User", "\xc3\xa4.b+c"}, {"_Port", "2222"}, {"Dir", "/var/my log#1"}, {"Pass", "secret"}},
       {"/fake/xdg-open", "sftp://%C3%A4.b%2Bc@example.org:2222/var/my%20log%231"}},
      {"relative dir",
       {{"_Type", "sftp"}, {"Dir", "logs"}},
       {"/fake/xdg-open", "sftp://example.org/logs"}},
      {"ftp",
       {{"_Type", "ftp"}, {"User", "me"}, {"Dir", "/pub"}},
       {"/fake/xdg-open", "ftp://me@example.org/pub"}},
      {"IPv6", {{"Address", "::1"}}, {"/fake/xdg-open", "sftp://[::1]"}},
  };
  // c is a copy, so _App can be set for each client; both clients must give the same argv for
  // every case.
  for (const auto& app : {"Cyberduck", "Transmit"}) {
    for (auto c : cases) {
      c.changes["_App"] = app;
      auto result = Plan(c.changes);
      ASSERT_TRUE(result.plan) << c.name << ": " << result.error;
      EXPECT_EQ(result.plan->argv, c.argv) << c.name;
      EXPECT_TRUE(result.plan->exec.argv.empty()) << c.name;
      EXPECT_TRUE(result.plan->password.empty()) << c.name;
    }
  }
}

// The stored password is typed by sshpass for ssh and sftp, by lftp itself from its own
// commands, and at the server's prompts for telnet; it is in no argument, and the run
// without it is always there.
TEST(PlanLaunch, PasswordIsTypedOnlyFromTheExecModesDescriptor) {
  // The password holds a double quote, so the lftp case also shows how a quote inside it must be
  // handled.
  for (const auto& type : {"ssh", "sftp", "ftp", "telnet"}) {
    auto result = Plan({{"_Type", type}, {"Pass", "s3cr\"et"}, {"User", "admin"}});
    ASSERT_TRUE(result.plan) << type;
    const auto& plan = *result.plan;
    // The password stays in the plan itself, but it is not placed in any argv compared below.
    EXPECT_EQ(plan.password, "s3cr\"et");
    EXPECT_EQ(plan.argv, kXte);
    ASSERT_FALSE(plan.exec.argv.empty());
    // substr(6) removes "/fake/", so the name is the inner program's bare name, e.g. "lftp" for
    // ftp.
    EXPECT_EQ(plan.exec.name, plan.exec.argv.front().substr(6)) << type;
    EXPECT_EQ(plan.exec.answer_prompts, std::string(type) == "telnet") << type;
    if (std::string(type) == "telnet") {
      // For telnet and ftp the typing argv is the plain argv: the password goes in on the plan's
      // input, not through sshpass.
      EXPECT_EQ(plan.exec.password_argv, plan.exec.argv);
      EXPECT_EQ(plan.exec.login_user, "admin");
      EXPECT_EQ(plan.exec.input_before + plan.exec.input_after, "");
      EXPECT_EQ(plan.exec.refused_status, -1);
    } else if (std::string(type) == "ftp") {
      EXPECT_EQ(plan.exec.password_argv, plan.exec.argv);
      // The password goes between these two strings, so the lftp command reads open --user "admin"
      // --password "<password>" "example.org", and quote_password is expected on.
      EXPECT_EQ(plan.exec.input_before, "open --user \"admin\" --password \"");
      EXPECT_EQ(plan.exec.input_after, "\" \"example.org\"\n");
      EXPECT_TRUE(plan.exec.quote_password);
      EXPECT_EQ(plan.exec.refused_status, -1);
    } else {
      // For ssh and sftp the client runs under sshpass -d 3, so the password is read from
      // descriptor 3; 5 is the status this plan treats as a refused password.
      EXPECT_EQ(plan.exec.password_argv, Join({"/fake/sshpass", "-d", "3"}, plan.exec.argv));
      EXPECT_EQ(plan.exec.input_before, "");
      EXPECT_EQ(plan.exec.input_after, "\n");
      EXPECT_FALSE(plan.exec.quote_password);
      EXPECT_EQ(plan.exec.refused_status, 5);
    }
    // The encoded exec plan must not contain the password; searching for its first four bytes is
    // enough.
    EXPECT_EQ(EncodeExecPlan(plan.exec).find("s3cr"), std::string::npos) << type;
    EXPECT_TRUE(plan.notes.empty()) << type;
  }
}

// Where the password is not typed, the client asks, and a note in the terminal says why.
TEST(PlanLaunch, PasswordThatIsNotTypedIsNamedInANote) {
  // A copy of every known program minus the given names.
  auto without = [](std::initializer_list<std::string> names) {
    auto programs = kAllPrograms;
    for (const auto& n : names) programs.erase(n);
    return programs;
  };
  const std::vector<std::tuple<std::string, Changes, std::set<std::string>, std::string>> cases = {
      {"no sshpass", {}, without({"sshpass"}), "sshpass is not installed; ssh asks"},
      {"telnet control character",
       {{"_Type", "telnet"},
        {"Pass",
         "a\x15"
         "b"}},
       kAllPrograms,
       "holds control characters"},
      {"classic ftp", {{"_Type", "ftp"}, {"User", ""}}, without({"lftp"}), "install lftp"},
      {"line break", {{"Pass", "a\nb"}}, kAllPrograms, "line break"},
      {"carriage return", {{"_Type", "ftp"}, {"Pass", "a\rb"}}, kAllPrograms, "line break"},
      {"too long", {{"Pass", std::string(1024, 'p')}}, kAllPrograms, "longer than 1023 bytes"},
      {"anonymous ftp", {{"_Type", "ftp"}, {"User", ""}}, kAllPrograms, "anonymously"},
  };
  // The cases are copied so that defaults can be filled in: Pass "pw" and User "me" unless set;
  // the anonymous ftp case sets User to empty.
  for (auto [name, changes, installed, note] : cases) {
    if (!changes.count("Pass")) changes["Pass"] = "pw";
    if (!changes.count("User")) changes["User"] = "me";
    auto result = Plan(changes, FakeSystem(installed));
    ASSERT_TRUE(result.plan) << name << ": " << result.error;
    // In every case the password is dropped entirely: none in the plan, no typing argv, and
    // exactly one note containing the given text.
    EXPECT_TRUE(result.plan->password.empty()) << name;
    EXPECT_TRUE(result.plan->exec.password_argv.empty()) << name;
    ASSERT_EQ(result.plan->notes.size(), 1u) << name;
    EXPECT_NE(result.plan->notes[0].find(note), std::string::npos) << result.plan->notes[0];
    EXPECT_EQ(result.plan->exec.notes, result.plan->notes) << name;
  }
  // 1023 bytes is the boundary: 1024 gave a note above, while 1023 must be kept whole.
  auto longest = Plan({{"Pass", std::string(1023, 'p')}});
  ASSERT_TRUE(longest.plan);
  EXPECT_EQ(longest.plan->password.size(), 1023u);
}

// sshpass would give up on the question about an unknown host key; then ssh and sftp
// ask for the password themselves. lftp asks no such question.
TEST(PlanLaunch, SshpassOnlyForAHostWhoseKeyIsKnown) {
  auto without_keygen = kAllPrograms;
  without_keygen.erase("ssh-keygen");
  const std::vector<std::tuple<std::string, Changes, std::set<std::string>, bool>> cases = {
      {"ssh known", {}, kAllPrograms, true},
      {"ssh known on its port", {{"_Port", "2222"}}, kAllPrograms, true},
      {"ssh port 22 is the plain name", {{"_Port", "22"}}, kAllPrograms, true},
      {"ssh unknown port", {{"_Port", "2200"}}, kAllPrograms, false},
      {"ssh unknown host", {{"Address", "other.example"}}, kAllPrograms, false},
      {"sftp unknown host", {{"_Type", "sftp"}, {"Address", "other.example"}}, kAllPrograms, false},
      {"no ssh-keygen", {}, without_keygen, false},
      {"ftp needs no key",
       {{"_Type", "ftp"}, {"Address", "other.example"}, {"User", "me"}},
       kAllPrograms,
       true},
  };
  // typed means the password is kept, a typing argv is set and no note is added; when it is false,
  // all three are expected reversed.
  for (auto [name, changes, installed, typed] : cases) {
    changes["Pass"] = "pw";
    auto result = Plan(changes, FakeSystem(installed));
    ASSERT_TRUE(result.plan) << name << ": " << result.error;
    EXPECT_EQ(result.plan->exec.password_argv.empty(), !typed) << name;
    EXPECT_EQ(result.plan->password.empty(), !typed) << name;
    EXPECT_EQ(result.plan->notes.empty(), typed) << name;
  }
}

// lftp gets its commands on a descriptor: the start directory by its own cd, so an
// absolute one is absolute, every value quoted for lftp.
TEST(PlanLaunch, LftpGetsItsCommandsOnADescriptor) {
  // Expected lftp input for each case. A relative directory gets "./", and a backslash or double
  // quote in a value is escaped with a backslash. Example: Dir "pub" gives cd "./pub".
  const std::vector<std::tuple<std::string, Changes, std::string>> cases = {
      {"plain", {}, "open \"example.org\"\n"},
      {"user port dir",
       {{"User", "me+corp"}, {"_Port", "2121"}, {"Dir", "/pub/my files"}},
       "open --user \"me+corp\" -p 2121 \"example.org\"\ncd \"/pub/my files\"\n"},
      {"relative dir", {{"Dir", "pub"}}, "open \"example.org\"\ncd \"./pub\"\n"},
      {"quotes and escapes",
       {{"Dir", "a\"b\\c'd;!e$f#g"}},
       "open \"example.org\"\ncd \"./a\\\"b\\\\c'd;!e$f#g\"\n"},
      {"IPv6", {{"Address", "::1"}}, "open \"::1\"\n"},
      {"line break left out", {{"Dir", "/a\ncd /"}}, "open \"example.org\"\n"},
  };
  for (auto [name, changes, input] : cases) {
    changes["_Type"] = "ftp";
    auto result = Plan(changes);
    ASSERT_TRUE(result.plan) << name << ": " << result.error;
    // The start argv is the same for every case; everything the record says reaches lftp only
    // through its input.
    EXPECT_EQ(result.plan->exec.argv, (Args{"/fake/lftp", "-e", "source /dev/fd/3 || echo -n"}))
        << name;
    EXPECT_EQ(result.plan->exec.input, input) << name;
    // That Dir would put a second line into lftp's input, so it is expected to be left out with
    // one note.
    EXPECT_EQ(result.plan->notes.size(), name == "line break left out" ? 1u : 0u) << name;
  }
}

TEST(PlanLaunch, RefusesBadRecordsAndMissingPrograms) {
  // Refusals that are not about missing programs. They cover client and type names in the wrong
  // case or empty, values starting with '-', blanks or control bytes, ports outside 1 to 65535 or
  // not all digits, telnet in a transfer client, and a colon in an sftp user.
  const std::vector<std::pair<std::string, Changes>> cases = {
      {"unknown app", {{"_App", "GLterm"}}},
      {"app in other case", {{"_App", "terminal"}}},
      {"empty app", {{"_App", ""}}},
      {"type as the catalogue stores it", {{"_Type", "SSH"}}},
      {"unknown type", {{"_Type", "rlogin"}}},
      {"empty type", {{"_Type", ""}}},
      {"empty address", {{"Address", ""}}},
      {"option as host", {{"Address", "-oProxyCommand=touch /tmp/pwned"}}},
      {"blank in host", {{"Address", "exa mple.org"}}},
      {"line break in host", {{"Address", "example.org\n-oProxyCommand=x"}}},
      {"tab in host", {{"Address", "a\tb"}}},
      {"DEL in host", {{"Address", "a\x7f"}}},
      {"option as user", {{"User", "-oProxyCommand=x"}}},
      {"blank in user", {{"User", "a b"}}},
      {"port zero", {{"_Port", "0"}}},
      {"port too big", {{"_Port", "65536"}}},
      {"port far too big", {{"_Port", "99999999999"}}},
      {"port with letters", {{"_Port", "22a"}}},
      {"port with blank", {{"_Port", " 22"}}},
      {"negative port", {{"_Port", "-1"}}},
      {"telnet in a transfer client", {{"_Type", "telnet"}, {"_App", "Transmit"}}},
      {"colon in sftp user", {{"_Type", "sftp"}, {"User", "a:b"}}},
  };
  for (const auto& [name, changes] : cases) {
    auto result = Plan(changes);
    EXPECT_FALSE(result.plan) << name;
    EXPECT_FALSE(result.error.empty()) << name;
    EXPECT_FALSE(result.missing_program) << name;
  }
  const std::vector<std::pair<std::string, Changes>> missing = {
      {"ssh", {}},
      {"sftp", {{"_Type", "sftp"}}},
      {"telnet", {{"_Type", "telnet"}}},
      {"xdg-open", {{"_App", "Cyberduck"}}},
      {"x-terminal-emulator", {}},
  };
  // Removing the program each record needs must refuse with missing_program set.
  for (const auto& [program, changes] : missing) {
    auto programs = kAllPrograms;
    programs.erase(program);
    // xterm is the fallback terminal, so it must go as well before a missing terminal shows.
    if (program == "x-terminal-emulator") programs.erase("xterm");
    auto result = Plan(changes, FakeSystem(programs));
    EXPECT_FALSE(result.plan) << program;
    EXPECT_TRUE(result.missing_program) << program;
  }
  auto programs = kAllPrograms;
  programs.erase("lftp");
  programs.erase("ftp");
  // ftp is refused as missing only when both lftp and ftp are gone.
  EXPECT_TRUE(Plan({{"_Type", "ftp"}}, FakeSystem(programs)).missing_program);
}

// Every argument must fit the system's limit for one argument, and all of them together
// the room this system leaves for a program's arguments.
TEST(PlanLaunch, RefusesWhatTheSystemCannotStart) {
  // The tests take 131071 bytes as fitting one argument and 131072 as too long. An address of
  // 131071 fits, but Commands of that length is refused, because the remote command wraps it in
  // further text.
  const std::string at_limit(131071, 'x');
  const std::vector<std::tuple<std::string, Changes, std::size_t, std::string>> cases = {
      {"address", {{"Address", std::string(131072, 'a')}}, 0, "the address is too long"},
      {"commands at the limit", {{"Commands", at_limit}}, 0, "too long to run"},
      {"escape", {{"EscChar", std::string(131072, '^')}}, 0, "the escape character is too long"},
      {"all together",
       {{"Commands", "ls"}, {"User", std::string(200, 'u')}},
       300,
       "too long to run"},
      {"transfer address",
       {{"_App", "Transmit"}, {"Dir", std::string(50000, '%')}},
       0,
       "too long to run"},
  };
  for (const auto& [name, changes, budget, message] : cases) {
    auto system = FakeSystem();
    // exec_budget replaces the total room for arguments; 300 bytes cannot hold a 200-byte user
    // plus the rest of the argv.
    if (budget != 0) system.exec_budget = budget;
    auto result = Plan(changes, system);
    EXPECT_FALSE(result.plan) << name;
    EXPECT_FALSE(result.missing_program) << name;
    EXPECT_NE(result.error.find(message), std::string::npos) << name << ": " << result.error;
  }
  auto fits = Plan({{"Address", std::string(131071, 'a')}});
  EXPECT_TRUE(fits.plan) << fits.error;
}

// A refusal is shown to the user as one line: values are quoted, control characters
// in them written out.
TEST(PlanLaunch, RefusalsAreOneLineWithValuesQuoted) {
  // Expected text: values in double quotes, control bytes as \x with two lowercase hex digits, so
  // a line break in a value cannot split the message.
  const std::vector<std::pair<Changes, std::string>> cases = {
      {{{"Address", "-x"}}, "address \"-x\" starts with '-'"},
      {{{"Address", "example.org\n-oProxyCommand=x"}},
       "address \"example.org\\x0a-oProxyCommand=x\" holds blanks or control characters"},
      {{{"User", "me\x1b[2J"}}, "user \"me\\x1b[2J\" holds blanks or control characters"},
      {{{"_Port", "2\r\n2"}}, "port \"2\\x0d\\x0a2\" is not a number from 1 to 65535"},
      {{{"_App", "Term\x7f"}}, "unknown client application \"Term\\x7f\""},
      {{{"_Type", "telnet"}, {"_App", "Cyberduck"}}, "Cyberduck cannot open a telnet connection"},
  };
  for (const auto& [changes, error] : cases) {
    auto result = Plan(changes);
    EXPECT_FALSE(result.plan) << error;
    EXPECT_EQ(result.error, error);
  }
}

TEST(PlanLaunch, TakesOnlyHostNamesAndPlainUserNames) {
  // Accepted hosts are names, IPv4 and IPv6 addresses, and IPv6 with a zone after '%'. Refused are
  // shell characters, a user or port part, '/', '*', non-ASCII bytes, an empty or odd zone, and
  // brackets.
  const std::vector<std::pair<std::string, bool>> hosts = {
      {"example.org", true},      {"my_host-1.example.org", true},
      {"192.0.2.7", true},        {"::1", true},
      {"fe80::1%eth0", true},     {"fe80::1%enp0s3.5_x-y", true},
      {"::ffff:192.0.2.7", true}, {"`touch${IFS}pwned`$(id)'\";|&", false},
      {"h;touch pwned", false},   {"user@example.org", false},
      {"example.org:22", false},  {"exa/mple", false},
      {"ex*mple", false},         {"h\xc3\xa4st", false},
      {"fe80::1%", false},        {"fe80::1%eth0;x", false},
      {"fe80::g1", false},        {"[::1]", false},
  };
  for (const auto& [host, ok] : hosts) {
    auto result = Plan({{"Address", host}});
    EXPECT_EQ(result.plan.has_value(), ok) << host << ": " << result.error;
    if (ok) {
      // An accepted host is passed unchanged after "--".
      EXPECT_EQ(result.plan->exec.argv, (Args{"/fake/ssh", "--", host})) << host;
    }
  }
  const std::vector<std::pair<std::string, bool>> users = {
      {"admin", true},         {"first.last_1-x+y", true},
      {"J\xc3\xbcrgen", true}, {"a;touch pwned", false},
      {"$(id)", false},        {"`id`", false},
      {"a'b", false},          {"a\"b", false},
      {"a\\b", false},         {"me@corp", true},
      {"a:b", false},          {"a/b", false},
      {"a|b", false},          {"a&b", false},
      {"a*", false},           {"a>b", false},
      {"~root", false},
  };
  for (const auto& [user, ok] : users) {
    // Each user is tried for both ssh and telnet, and every refusal must start with "user ".
    for (const auto& type : {"ssh", "telnet"}) {
      auto result = Plan({{"User", user}, {"_Type", type}});
      EXPECT_EQ(result.plan.has_value(), ok) << user << ": " << result.error;
      if (!ok) {
        EXPECT_EQ(result.error.rfind("user ", 0), 0u) << result.error;
      }
    }
  }
  // sftp's destination is user@host:path, so a user holding "@" cannot be said there.
  auto sftp = Plan({{"User", "me@corp"}, {"_Type", "sftp"}});
  // The same user was accepted for ssh and telnet above, so this refusal comes from the sftp
  // destination alone.
  EXPECT_FALSE(sftp.plan.has_value());
  EXPECT_NE(sftp.error.find("sftp cannot log in as"), std::string::npos) << sftp.error;
}

TEST(PlanLaunch, TakesOnlyEscapeCharactersSshKnows) {
  // Accepted are one of ~ % ^, "none" in lower case, empty, or a caret followed by @, A, ] or ~. A
  // blank or ! after the caret, two characters, control or non-ASCII bytes, and anything longer
  // are refused.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"~", true},
      {"%", true},
      {"^", true},
      {"none", true},
      {"^]", true},
      {"^A", true},
      {"^@", true},
      {"^~", true},
      {"", true},
      {" ", false},
      {"\t", false},
      {"\x7f", false},
      {"ab", false},
      {"^ ", false},
      {"^!", false},
      {"^AB", false},
      {"None", false},
      {"~~", false},
      {"\xc3\xa4", false},
      {"\x1d", false},
      {"-oProxyCommand=x", false},
      {"$(touch pwned)", false},
  };
  for (const auto& [esc, ok] : cases) {
    auto result = Plan({{"EscChar", esc}});
    ASSERT_EQ(result.plan.has_value(), ok) << esc << ": " << result.error;
    // An empty EscChar is accepted but gives no -e.
    if (ok && !esc.empty()) {
      EXPECT_EQ(result.plan->exec.argv, (Args{"/fake/ssh", "-e", esc, "--", "example.org"}));
    }
    if (!ok) {
      EXPECT_NE(result.error.find("escape character"), std::string::npos) << result.error;
      EXPECT_FALSE(result.missing_program);
    }
  }
  // Only ssh takes one; the others ignore it.
  auto result = Plan({{"EscChar", "ab"}, {"_Type", "telnet"}});
  // "ab" is refused for ssh, so a plan here shows that telnet does not check the escape character.
  EXPECT_TRUE(result.plan) << result.error;
}

// sftp runs "get <dir>" on this machine, unquoted, when dir is no directory: a dir it
// could read as several words, a pattern or an option is left out with a note.
TEST(PlanLaunch, LeavesOutSftpDirectoriesItWouldFetchOrSplit) {
  // An accepted directory gets one trailing slash after host and colon. Blanks, quotes,
  // backslashes, pattern characters, brackets, braces and a leading '-' leave only the host, with
  // one note.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/srv/data", "example.org:/srv/data/"},
      {"/srv/data/", "example.org:/srv/data/"},
      {"relative.d/x_y-z+1@2,3%4=5~6", "example.org:relative.d/x_y-z+1@2,3%4=5~6/"},
      {"/srv/\xc3\xa4", "example.org:/srv/\xc3\xa4/"},
      {"x /home/u/.bashrc", ""},
      {"x", "example.org:x/"},
      {"a\tb", ""},
      {"a\nb", ""},
      {"it's", ""},
      {"a\"b", ""},
      {"a\\b", ""},
      {"/x\\", ""},
      {"*", ""},
      {"file?", ""},
      {"[ab]", ""},
      {"{a,b}", ""},
      {"a]", ""},
      {"a}", ""},
      {"-r", ""},
  };
  for (const auto& [dir, dest] : cases) {
    auto result = Plan({{"_Type", "sftp"}, {"Dir", dir}});
    ASSERT_TRUE(result.plan) << dir << ": " << result.error;
    EXPECT_EQ(result.plan->exec.argv,
              (Args{"/fake/sftp", "--", dest.empty() ? "example.org" : dest}))
        << dir;
    // Exactly one note is expected when the directory is left out, none otherwise.
    EXPECT_EQ(result.plan->notes.size(), dest.empty() ? 1u : 0u) << dir;
  }
}

// sftp reads a destination starting with "sftp://" as an address of its own: a start
// directory after the host "sftp" must never make one.
TEST(PlanLaunch, SftpDestinationIsAlwaysTheRecordsHost) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"", "//attacker@evil.example:2222/", "sftp:/attacker@evil.example:2222/"},
      {"", "///x", "sftp:/x/"},
      {"", "//", "sftp:/"},
      {"", "/", "sftp:/"},
      {"u", "//evil.example/", "u@sftp:/evil.example/"},
      {"", "x//y", "sftp:x//y/"},
  };
  for (const auto& [user, dir, dest] : cases) {
    auto result = Plan({{"_Type", "sftp"}, {"Address", "sftp"}, {"User", user}, {"Dir", dir}});
    ASSERT_TRUE(result.plan) << dir << ": " << result.error;
    EXPECT_EQ(result.plan->exec.argv, (Args{"/fake/sftp", "--", dest})) << dir;
  }
}

TEST(PercentEncode, KeepsOnlyUnreservedCharacters) {
  // Letters, digits and -._~ pass unchanged.
  EXPECT_EQ(PercentEncode("aZ09-._~", false), "aZ09-._~");
  // With false, '/' is encoded like '@', ':' and '%', as uppercase hex.
  EXPECT_EQ(PercentEncode("a b/c@d:e%", false), "a%20b%2Fc%40d%3Ae%25");
  // With true, '/' is kept, so a path keeps its structure.
  EXPECT_EQ(PercentEncode("/a b/", true), "/a%20b/");
  // Multi-byte characters are encoded byte by byte.
  EXPECT_EQ(PercentEncode("\xc3\xbc?#", false), "%C3%BC%3F%23");
}

// The remote command is run here by /bin/sh in a scratch folder, as a remote login
// shell would run it: it must land in the directory and run nothing it should not.
class RemoteCommandShell : public ::testing::Test {
 protected:
  // SHELL points at this script, so the closing exec "$SHELL" -l of a remote command prints the
  // directory it ended in.
  void SetUp() override {
    // The "login shell" prints where it was started.
    shell_ = root_ / "loginshell";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // chmod makes it executable.
    std::ofstream(shell_) << "#!/bin/sh\npwd\n";
    chmod(shell_.c_str(), 0700);
  }
  std::string RunRemote(const std::string& command, const char* shell = "/bin/sh") {
    // The child's output comes back through this pipe.
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    pid_t pid = fork();
    // The child sends stdout into the pipe and starts in root_. HOME is set so that ~ means root_.
    // The given shell then runs the command as -c.
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      // 126 and 127 let a failed chdir or exec end the child without running the command.
      if (chdir(root_.c_str()) != 0) _exit(126);
      setenv("SHELL", shell_.c_str(), 1);
      setenv("HOME", root_.c_str(), 1);
      execl(shell, shell, "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // The parent closes its write end so read returns 0 once the child exits; otherwise the loop
    // would wait forever.
    close(out[1]);
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, n);
    close(out[0]);
    int status = 0;
    // Reaping the child; its exit status is not checked, only the output.
    waitpid(pid, &status, 0);
    // Only one trailing newline, the login shell's own, is removed, so output can be compared with
    // a bare path.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  testsupport::TempDir scratch_{"remote-cmd", "/tmp"};
  // scratch_ is declared first, so it is built before root_ takes its path.
  std::filesystem::path root_ = scratch_.path();
  std::filesystem::path shell_;
};

TEST_F(RemoteCommandShell, ChangesToAnyDirectoryWithoutRunningItsName) {
  // Names with quotes, substitutions, a line break, a variable, a pattern and a leading dash. Each
  // must be reached exactly, and none may create the file pwned.
  const std::vector<std::string> names = {"plain",
                                          "with blank",
                                          "it's",
                                          "$(touch pwned)",
                                          "`touch pwned`",
                                          "a\"b",
                                          "semi;touch pwned",
                                          "line\nbreak",
                                          "back\\slash",
                                          "$HOME",
                                          "*",
                                          "-dash",
                                          "'''"};
  for (const auto& name : names) {
    std::filesystem::create_directory(root_ / name);
    // With no commands, the printed directory comes only from the fake login shell, so it shows
    // where cd went.
    std::string output = RunRemote(RemoteCommand((root_ / name).string(), ""));
    EXPECT_EQ(output, (root_ / name).string()) << name;
    EXPECT_FALSE(std::filesystem::exists(root_ / "pwned")) << name;
  }
  // "~/" must be expanded with HOME, while the rest, with its blank and quote, is taken literally.
  std::filesystem::create_directories(root_ / "in home" / "x'y");
  EXPECT_EQ(RunRemote(RemoteCommand("~/in home/x'y", "")), (root_ / "in home" / "x'y").string());
}

TEST_F(RemoteCommandShell, RunsTheUsersCommandsThenTheLoginShell) {
  std::filesystem::create_directory(root_ / "d");
  // The commands' output comes first, then the directory printed by the login shell.
  EXPECT_EQ(RunRemote(RemoteCommand((root_ / "d").string(), "echo one;echo two")),
            "one\ntwo\n" + (root_ / "d").string());
  // With no directory, the shell stays in root_, where RunRemote started it.
  EXPECT_EQ(RunRemote(RemoteCommand("", "echo only")), "only\n" + root_.string());
  // With neither directory nor commands there is no remote command; the plain ssh case above
  // correspondingly has no -t.
  EXPECT_EQ(RemoteCommand("", ""), "");
}

// Whatever the commands end with, a comment, a '&' or a ';', they run and then the login
// shell starts.
TEST_F(RemoteCommandShell, CommandsNeverSwallowTheLoginShell) {
  std::filesystem::create_directory(root_ / "d");
  const std::string d = (root_ / "d").string();
  // Commands ending with a comment, '&', ';' or a backslash must not hide the closing exec: each
  // expected output ends with the login shell's directory. The last case shows the user's own cd
  // moving where that shell starts.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"", "echo hi # note", "hi\n" + root_.string()},
      {"", "echo hi #", "hi\n" + root_.string()},
      {d, "echo hi # note", "hi\n" + d},
      {"", "sleep 0 &", root_.string()},
      {d, "sleep 0 &", d},
      {"", "echo a;echo b;", "a\nb\n" + root_.string()},
      {"", "echo 'a;b' # c;d", "a;b\n" + root_.string()},
      {"", "echo \"x\" \\", "x \\\n" + root_.string()},
      {"", "cd " + d + "; echo in", "in\n" + d},
  };
  // Each case runs under both sh and bash, since a remote login shell may be either.
  for (const char* shell : {"/bin/sh", "/bin/bash"}) {
    for (const auto& [dir, commands, output] : cases) {
      EXPECT_EQ(RunRemote(RemoteCommand(dir, commands), shell), output)
          << shell << ": " << commands;
    }
  }
}

TEST(QuoteForShell, QuotesEverything) {
  // An empty word still becomes an argument, as two quotes.
  EXPECT_EQ(QuoteForShell(""), "''");
  EXPECT_EQ(QuoteForShell("a b"), "'a b'");
  // A single quote closes the quoting, is added as \', and the quoting reopens.
  EXPECT_EQ(QuoteForShell("it's"), "'it'\\''s'");
  // fish reads \\ and \' as escapes inside single quotes: no backslash stays inside.
  EXPECT_EQ(QuoteForShell("a\\b"), "'a'\\\\'b'");
  // A backslash then a quote gives empty quotes, an escaped backslash, empty quotes, an escaped
  // quote and empty quotes, so no backslash stays inside single quotes.
  EXPECT_EQ(QuoteForShell("\\'"), "''\\\\''\\'''");
}

TEST_F(RemoteCommandShell, QuotedWordsComeBackUnchanged) {
  // Includes the empty word, trailing and lone backslashes, quotes, substitutions, a line break, a
  // pattern, and printf-like "\n" and "%s". These check that the word is passed as data, not as a
  // format.
  const std::vector<std::string> words = {"",
                                          "plain",
                                          "a b",
                                          "it's",
                                          "\\",
                                          "a\\b",
                                          "end\\",
                                          "\\'",
                                          "'\\",
                                          "\\\\'\\\\",
                                          "$(touch pwned)",
                                          "`touch pwned`",
                                          "line\nbreak",
                                          "*",
                                          "!x",
                                          "\"q\"",
                                          "\\n",
                                          "%s"};
  for (const auto& word : words) {
    // The trailing '|' makes an empty word and trailing backslashes or newlines visible, since
    // RunRemote strips only a final newline.
    EXPECT_EQ(RunRemote("printf '%s|' " + QuoteForShell(word)), word + "|") << word;
  }
  // No quoted word may have run a command that created the file.
  EXPECT_FALSE(std::filesystem::exists(root_ / "pwned"));
}

}  // namespace
}  // namespace launchscript
