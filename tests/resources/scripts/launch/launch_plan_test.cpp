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

const std::set<std::string> kAllPrograms = {"x-terminal-emulator",
                                            "xterm",
                                            "terminator",
                                            "ssh",
                                            "sftp",
                                            "lftp",
                                            "ftp",
                                            "telnet",
                                            "sshpass",
                                            "xdg-open"};

// Programs live in /fake; ssh offers two ciphers and protocol version 2 only.
SystemAccess FakeSystem(std::set<std::string> installed = kAllPrograms) {
  return {[installed](const std::string& name) -> std::optional<std::string> {
            if (!installed.count(name)) return std::nullopt;
            return "/fake/" + name;
          },
          [](const Args& argv) -> Args {
            if (argv == Args{"/fake/ssh", "-Q", "cipher"}) return {"aes128-ctr", "aes256-ctr"};
            if (argv == Args{"/fake/ssh", "-Q", "protocol-version"}) return {"2"};
            return {};
          }};
}

PlanResult Plan(const Changes& changes, const SystemAccess& system = FakeSystem()) {
  auto record = ParseLaunchRecord(launchtest::Record(changes));
  EXPECT_TRUE(record);
  return PlanLaunch(*record, system);
}

const Args kXte = {"/fake/x-terminal-emulator", "-e"};
Args Join(Args a, const Args& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct StartCase {
  std::string name;
  Changes changes;
  Args argv;
};

TEST(PlanLaunch, StartsTheClientOfEachType) {
  const std::string shellTail = "; exec \"$SHELL\" -l";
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
       Join(kXte, {"/fake/ssh", "-l", "admin", "-p", "22", "-e", "~", "-2", "-t", "--",
                   "example.org", "cd '/var/log' && cd /tmp;echo \"a\\b\"" + shellTail})},
      {"ssh dir with quote and blank",
       {{"Dir", "/srv/it's here"}},
       Join(kXte, {"/fake/ssh", "-t", "--", "example.org", "cd '/srv/it'\\''s here'" + shellTail})},
      {"ssh dir in home",
       {{"Dir", "~/logs"}},
       Join(kXte, {"/fake/ssh", "-t", "--", "example.org", "cd ~/'logs'" + shellTail})},
      {"ssh commands only",
       {{"Commands", "uptime;df -h"}},
       Join(kXte, {"/fake/ssh", "-t", "--", "example.org", "uptime;df -h" + shellTail})},
      {"sftp user port dir",
       {{"_Type", "sftp"}, {"User", "admin"}, {"_Port", "2222"}, {"Dir", "/data/my \"x\" files"}},
       Join(kXte,
            {"/fake/sftp", "-P", "2222", "--", "admin@example.org:/data/my \\\"x\\\" files"})},
      {"sftp plain",
       {{"_Type", "sftp"}, {"Commands", "ignored"}},
       Join(kXte, {"/fake/sftp", "--", "example.org"})},
      {"sftp IPv6",
       {{"_Type", "sftp"}, {"Address", "fe80::1"}, {"Dir", "/tmp"}},
       Join(kXte, {"/fake/sftp", "--", "[fe80::1]:/tmp"})},
      {"ftp with lftp",
       {{"_Type", "ftp"}, {"User", "me@corp"}, {"_Port", "2121"}, {"Dir", "/pub/my files"}},
       Join(kXte, {"/fake/lftp", "ftp://me%40corp@example.org:2121/pub/my%20files"})},
      {"ftp plain", {{"_Type", "ftp"}}, Join(kXte, {"/fake/lftp", "ftp://example.org"})},
      {"telnet user port",
       {{"_Type", "telnet"}, {"User", "admin"}, {"_Port", "23"}, {"Dir", "/x"}},
       Join(kXte, {"/fake/telnet", "-l", "admin", "example.org", "23"})},
      {"telnet plain", {{"_Type", "telnet"}}, Join(kXte, {"/fake/telnet", "example.org"})},
  };
  for (const auto& c : cases) {
    auto result = Plan(c.changes);
    ASSERT_TRUE(result.plan) << c.name << ": " << result.error;
    EXPECT_EQ(result.plan->argv, c.argv) << c.name;
    EXPECT_FALSE(result.plan->password_path_arg) << c.name;
  }
}

TEST(PlanLaunch, PicksTheTerminalForEachClientName) {
  const Args ssh = {"/fake/ssh", "--", "example.org"};
  auto without = [](std::string name) {
    auto programs = kAllPrograms;
    programs.erase(name);
    return programs;
  };
  const std::vector<std::tuple<std::string, std::set<std::string>, Args>> cases = {
      {"Terminal", kAllPrograms, kXte},
      {"iTerm", kAllPrograms, kXte},
      {"MacWise", kAllPrograms, kXte},
      {"MacTelnet", kAllPrograms, kXte},
      {"dataComet", kAllPrograms, kXte},
      {"X11", kAllPrograms, {"/fake/xterm", "-e"}},
      {"X11", without("xterm"), kXte},
      {"Terminator", kAllPrograms, {"/fake/terminator", "-x"}},
      {"Terminator", without("terminator"), kXte},
      {"Terminal", without("x-terminal-emulator"), {"/fake/xterm", "-e"}},
  };
  for (const auto& [app, installed, terminal] : cases) {
    auto result = Plan({{"_App", app}}, FakeSystem(installed));
    ASSERT_TRUE(result.plan) << app << ": " << result.error;
    EXPECT_EQ(result.plan->argv, Join(terminal, ssh)) << app;
  }
}

TEST(PlanLaunch, FallsBackToTheClassicFtpClient) {
  auto programs = kAllPrograms;
  programs.erase("lftp");
  auto result = Plan({{"_Type", "ftp"}, {"_Port", "21"}, {"User", "me"}}, FakeSystem(programs));
  ASSERT_TRUE(result.plan) << result.error;
  EXPECT_EQ(result.plan->argv, Join(kXte, {"/fake/ftp", "example.org", "21"}));
  EXPECT_EQ(result.plan->notes.size(), 1u);
}

TEST(PlanLaunch, HandsFileTransferClientsAnAddress) {
  const std::vector<StartCase> cases = {
      {"sftp", {{"_Type", "sftp"}}, {"/fake/xdg-open", "sftp://example.org"}},
      {"ssh full",
       {{"User", "a:b"}, {"_Port", "2222"}, {"Dir", "/var/my log#1"}, {"Pass", "secret"}},
       {"/fake/xdg-open", "sftp://a%3Ab@example.org:2222/var/my%20log%231"}},
      {"relative dir",
       {{"_Type", "sftp"}, {"Dir", "logs"}},
       {"/fake/xdg-open", "sftp://example.org/logs"}},
      {"ftp",
       {{"_Type", "ftp"}, {"User", "me"}, {"Dir", "/pub"}},
       {"/fake/xdg-open", "ftp://me@example.org/pub"}},
      {"IPv6", {{"Address", "::1"}}, {"/fake/xdg-open", "sftp://[::1]"}},
  };
  for (const auto& app : {"Cyberduck", "Transmit"}) {
    for (auto c : cases) {
      c.changes["_App"] = app;
      auto result = Plan(c.changes);
      ASSERT_TRUE(result.plan) << c.name << ": " << result.error;
      EXPECT_EQ(result.plan->argv, c.argv) << c.name;
      EXPECT_TRUE(result.plan->password.empty()) << c.name;
    }
  }
}

TEST(PlanLaunch, PasswordGoesToSshpassOnlyThroughThePipe) {
  for (const auto& type : {"ssh", "sftp", "ftp", "telnet"}) {
    auto result = Plan({{"_Type", type}, {"Pass", "s3cr\"et"}, {"User", "admin"}});
    ASSERT_TRUE(result.plan) << type;
    const auto& plan = *result.plan;
    EXPECT_EQ(plan.password, "s3cr\"et");
    ASSERT_TRUE(plan.password_path_arg);
    ASSERT_GE(plan.argv.size(), 6u);
    EXPECT_EQ(Args(plan.argv.begin(), plan.argv.begin() + 4), Join(kXte, {"/fake/sshpass", "-f"}))
        << type;
    EXPECT_EQ(*plan.password_path_arg, 4u);
    for (const auto& arg : plan.argv) EXPECT_EQ(arg.find("s3cr"), std::string::npos) << type;
  }
  // Without sshpass the client asks; the password goes nowhere.
  auto programs = kAllPrograms;
  programs.erase("sshpass");
  auto result = Plan({{"Pass", "s3cret"}}, FakeSystem(programs));
  ASSERT_TRUE(result.plan);
  EXPECT_EQ(result.plan->argv, Join(kXte, {"/fake/ssh", "--", "example.org"}));
  EXPECT_TRUE(result.plan->password.empty());
  EXPECT_FALSE(result.plan->password_path_arg);
}

TEST(PlanLaunch, RefusesBadRecordsAndMissingPrograms) {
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
      {"sftp dir ending in backslash", {{"_Type", "sftp"}, {"Dir", "/x\\"}}},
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
  for (const auto& [program, changes] : missing) {
    auto programs = kAllPrograms;
    programs.erase(program);
    if (program == "x-terminal-emulator") programs.erase("xterm");
    auto result = Plan(changes, FakeSystem(programs));
    EXPECT_FALSE(result.plan) << program;
    EXPECT_TRUE(result.missing_program) << program;
  }
  auto programs = kAllPrograms;
  programs.erase("lftp");
  programs.erase("ftp");
  EXPECT_TRUE(Plan({{"_Type", "ftp"}}, FakeSystem(programs)).missing_program);
}

// A refusal is shown to the user as one line: values are quoted, control characters
// in them written out.
TEST(PlanLaunch, RefusalsAreOneLineWithValuesQuoted) {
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

TEST(PlanLaunch, HostileHostThatIsNoOptionStaysOneArgumentAfterDashes) {
  const std::string host = "`touch${IFS}pwned`$(id)'\";|&";
  auto result = Plan({{"Address", host}});
  ASSERT_TRUE(result.plan) << result.error;
  EXPECT_EQ(result.plan->argv, Join(kXte, {"/fake/ssh", "--", host}));
}

TEST(PercentEncode, KeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(PercentEncode("aZ09-._~", false), "aZ09-._~");
  EXPECT_EQ(PercentEncode("a b/c@d:e%", false), "a%20b%2Fc%40d%3Ae%25");
  EXPECT_EQ(PercentEncode("/a b/", true), "/a%20b/");
  EXPECT_EQ(PercentEncode("\xc3\xbc?#", false), "%C3%BC%3F%23");
}

// The remote command is run here by /bin/sh in a scratch folder, as a remote login
// shell would run it: it must land in the directory and run nothing it should not.
class RemoteCommandShell : public ::testing::Test {
 protected:
  void SetUp() override {
    // The "login shell" prints where it was started.
    shell_ = root_ / "loginshell";
    std::ofstream(shell_) << "#!/bin/sh\npwd\n";
    chmod(shell_.c_str(), 0700);
  }
  std::string RunRemote(const std::string& command) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      if (chdir(root_.c_str()) != 0) _exit(126);
      setenv("SHELL", shell_.c_str(), 1);
      setenv("HOME", root_.c_str(), 1);
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, n);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  testsupport::TempDir scratch_{"remote-cmd", "/tmp"};
  std::filesystem::path root_ = scratch_.path();
  std::filesystem::path shell_;
};

TEST_F(RemoteCommandShell, ChangesToAnyDirectoryWithoutRunningItsName) {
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
    std::string output = RunRemote(RemoteCommand((root_ / name).string(), ""));
    EXPECT_EQ(output, (root_ / name).string()) << name;
    EXPECT_FALSE(std::filesystem::exists(root_ / "pwned")) << name;
  }
  std::filesystem::create_directories(root_ / "in home" / "x'y");
  EXPECT_EQ(RunRemote(RemoteCommand("~/in home/x'y", "")), (root_ / "in home" / "x'y").string());
}

TEST_F(RemoteCommandShell, RunsTheUsersCommandsThenTheLoginShell) {
  std::filesystem::create_directory(root_ / "d");
  EXPECT_EQ(RunRemote(RemoteCommand((root_ / "d").string(), "echo one;echo two")),
            "one\ntwo\n" + (root_ / "d").string());
  EXPECT_EQ(RunRemote(RemoteCommand("", "echo only")), "only\n" + root_.string());
  EXPECT_EQ(RemoteCommand("", ""), "");
}

TEST(QuoteForShell, QuotesEverything) {
  EXPECT_EQ(QuoteForShell(""), "''");
  EXPECT_EQ(QuoteForShell("a b"), "'a b'");
  EXPECT_EQ(QuoteForShell("it's"), "'it'\\''s'");
}

}  // namespace
}  // namespace launchscript
