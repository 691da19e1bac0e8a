// Runs the built script 168 with fixture programs first on PATH. Each fixture records
// its argv (NUL-separated) and environment; terminal fixtures then run their command,
// so the whole chain terminal -> sshpass -> client is seen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/framework/core/script_params.h"
#include "record_text.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using Changes = std::map<std::string, std::string>;
using testsupport::ReadFile;
using testsupport::WaitFor;

const char* const kScript = PORTULAN_TREE "/Resources/Scripts/168";

std::string Frame(const std::string& record) {
  return fw::EncodeScriptParams({fw::ScriptParam::Str(record)});
}

struct RunResult {
  int exit_code = -1;
  std::string err;
};

class Script168 : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    for (const auto& dir : {bin_, rec_, run_, root_ / "home"}) fs::create_directory(dir);
    chmod(run_.c_str(), 0700);
    // The terminals, clients and sshpass, alone on PATH.
    programs_.AddLaunchPrograms();
  }

  RunResult Run(const std::string& input) {
    int in[2], err[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    std::vector<std::string> env = {"PATH=" + bin_.string(), "HOME=" + (root_ / "home").string(),
                                    "XDG_RUNTIME_DIR=" + run_.string()};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(err[1], 2);
      char* argv[] = {const_cast<char*>("168"), nullptr};
      execve(kScript, argv, envp.data());
      _exit(127);
    }
    close(in[0]);
    close(err[1]);
    (void)!write(in[1], input.data(), input.size());
    close(in[1]);
    RunResult result;
    char buf[1024];
    ssize_t n;
    while ((n = read(err[0], buf, sizeof buf)) > 0) result.err.append(buf, n);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

  Args Recorded(const std::string& program) const { return programs_.Recorded(program); }

  bool NothingStarted() { return fs::is_empty(rec_); }

  void ClearRecords() const { programs_.ClearRecords(); }

  std::string Bin(const std::string& name) const { return programs_.Bin(name); }

  testsupport::TempDir temp_{"script168-test", "/tmp"};
  fs::path root_ = temp_.path(), bin_ = root_ / "bin", rec_ = root_ / "rec", run_ = root_ / "run";
  testsupport::FakePrograms programs_{bin_, rec_};
};

struct StartCase {
  Changes changes;
  std::string terminal;  // empty: handed to xdg-open
  std::string client;
  Args client_args;
};

TEST_F(Script168, StartsTheRightProgramForEveryClientAndType) {
  const std::vector<StartCase> cases = {
      {{}, "x-terminal-emulator", "ssh", {"--", "example.org"}},
      {{{"_App", "iTerm"}, {"User", "admin"}, {"_Port", "2222"}},
       "x-terminal-emulator",
       "ssh",
       {"-l", "admin", "-p", "2222", "--", "example.org"}},
      {{{"_App", "MacWise"}, {"EscChar", "%"}, {"Enc", "aes128-ctr"}, {"_Version", "2"}},
       "x-terminal-emulator",
       "ssh",
       {"-e", "%", "-c", "aes128-ctr", "-2", "--", "example.org"}},
      {{{"_App", "X11"}, {"Enc", "3des"}, {"_Version", "1"}},
       "xterm",
       "ssh",
       {"--", "example.org"}},
      {{{"_App", "Terminator"}, {"Dir", "/srv/my \"dir\""}, {"Commands", "ls -l;pwd"}},
       "terminator",
       "ssh",
       {"-t", "--", "example.org", "cd '/srv/my \"dir\"' && ls -l;pwd; exec \"$SHELL\" -l"}},
      {{{"_App", "MacTelnet"}, {"_Type", "sftp"}, {"User", "u"}, {"Dir", "/d"}, {"_Port", "22"}},
       "x-terminal-emulator",
       "sftp",
       {"-P", "22", "--", "u@example.org:/d"}},
      {{{"_App", "dataComet"}, {"_Type", "ftp"}, {"User", "u"}, {"Dir", "/pub"}},
       "x-terminal-emulator",
       "lftp",
       {"ftp://u@example.org/pub"}},
      {{{"_Type", "telnet"}, {"User", "u"}, {"_Port", "2323"}},
       "x-terminal-emulator",
       "telnet",
       {"-l", "u", "example.org", "2323"}},
      {{{"_App", "Cyberduck"}, {"User", "u"}, {"Dir", "/var/a b"}, {"Pass", "pw"}},
       "",
       "xdg-open",
       {"sftp://u@example.org/var/a%20b"}},
      {{{"_App", "Transmit"}, {"_Type", "ftp"}, {"_Port", "21"}},
       "",
       "xdg-open",
       {"ftp://example.org:21"}},
  };
  for (const auto& c : cases) {
    ClearRecords();
    std::string record = launchtest::Record(c.changes);
    auto result = Run(Frame(record));
    ASSERT_EQ(result.exit_code, 0) << record << "\n" << result.err;
    EXPECT_EQ(Recorded(c.client), c.client_args) << record;
    if (!c.terminal.empty()) {
      Args terminal = {c.terminal == "terminator" ? "-x" : "-e", Bin(c.client)};
      terminal.insert(terminal.end(), c.client_args.begin(), c.client_args.end());
      EXPECT_EQ(Recorded(c.terminal), terminal) << record;
    }
  }
}

TEST_F(Script168, PasswordReachesSshpassThroughAPrivatePipeOnly) {
  const std::string password = "pa$$ \"w'o\\rd`x`";
  auto result = Run(Frame(launchtest::Record({{"Pass", password}, {"User", "admin"}})));
  ASSERT_EQ(result.exit_code, 0) << result.err;
  Args ssh = Recorded("ssh");
  EXPECT_EQ(ssh, (Args{"-l", "admin", "--", "example.org"}));
  Args sshpass = Recorded("sshpass");
  ASSERT_EQ(sshpass.size(), 7u);
  EXPECT_EQ(sshpass[0], "-f");
  EXPECT_EQ(fs::path(sshpass[1]).parent_path().parent_path(), run_);
  EXPECT_EQ(sshpass[2], Bin("ssh"));
  ASSERT_TRUE(WaitFor(rec_ / "sshpass.password"));
  // The writer is gone once the pipe and its folder are.
  EXPECT_TRUE(testsupport::WaitUntilEmpty(run_));
  EXPECT_EQ(ReadFile(rec_ / "sshpass.password"), password + "\n");
  for (const auto& entry : fs::directory_iterator(rec_)) {
    if (entry.path().filename() == "sshpass.password") continue;
    EXPECT_EQ(ReadFile(entry.path()).find("pa$$"), std::string::npos) << entry.path();
  }
  EXPECT_EQ(result.err.find("pa$$"), std::string::npos);
}

TEST_F(Script168, WithoutSshpassTheClientAsksAndThePasswordGoesNowhere) {
  fs::remove(bin_ / "sshpass");
  const std::vector<std::pair<std::string, Args>> cases = {{"ssh", {"--", "example.org"}},
                                                           {"telnet", {"example.org"}}};
  for (const auto& [type, args] : cases) {
    ClearRecords();
    auto result = Run(Frame(launchtest::Record({{"Pass", "s3cret!"}, {"_Type", type}})));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(Recorded(type), args);
    for (const auto& entry : fs::directory_iterator(rec_)) {
      EXPECT_EQ(ReadFile(entry.path()).find("s3cret"), std::string::npos) << entry.path();
    }
    EXPECT_TRUE(fs::is_empty(run_));
  }
}

TEST_F(Script168, HostileValuesAreRefusedBeforeAnythingStarts) {
  const std::vector<Changes> cases = {
      {{"Address", "-oProxyCommand=touch /tmp/pwned"}},
      {{"Address", "-oProxyCommand=sh"}},
      {{"Address", "$(touch pwned)"}},
      {{"Address", "host\n-oProxyCommand=x"}},
      {{"User", "-oProxyCommand=x"}},
      {{"User", "a b"}},
      {{"_Port", "22 -oProxyCommand=x"}},
      {{"_App", "Terminal\"; do shell script \"x"}},
      {{"_Type", "ssh\n"}},
      {{"_App", "Cyberduck"}, {"_Type", "telnet"}},
  };
  for (const auto& changes : cases) {
    std::string record = launchtest::Record(changes);
    auto result = Run(Frame(record));
    EXPECT_EQ(result.exit_code, 1) << record;
    EXPECT_NE(result.err.find("refused"), std::string::npos) << record;
    EXPECT_TRUE(NothingStarted()) << record;
  }
}

TEST_F(Script168, HostileTextReachesTheClientAsOneUnchangedArgument) {
  const std::string canary = (root_ / "pwned").string();
  const std::string evil = "$(touch " + canary + ")`touch " + canary + "`'\";\n|&";
  const std::string host = "`touch${IFS}" + canary + "`";
  struct Case {
    Changes changes;
    std::string client;
    Args args;
  };
  const std::vector<Case> cases = {
      {{{"Address", host}}, "ssh", {"--", host}},
      {{{"EscChar", evil}}, "ssh", {"-e", evil, "--", "example.org"}},
      {{{"Commands", evil}}, "ssh", {"-t", "--", "example.org", evil + "; exec \"$SHELL\" -l"}},
      {{{"_Type", "sftp"}, {"Dir", "/a b;$(x)"}}, "sftp", {"--", "example.org:/a b;$(x)"}},
      {{{"_App", "Transmit"}, {"Dir", "/$(x) `y`"}},
       "xdg-open",
       {"sftp://example.org/%24%28x%29%20%60y%60"}},
  };
  for (const auto& c : cases) {
    ClearRecords();
    std::string record = launchtest::Record(c.changes);
    auto result = Run(Frame(record));
    ASSERT_EQ(result.exit_code, 0) << record << "\n" << result.err;
    EXPECT_EQ(Recorded(c.client), c.args) << record;
  }
  EXPECT_FALSE(fs::exists(canary));
}

TEST_F(Script168, RefusesBadFramesAndRecords) {
  const std::string good = launchtest::Record();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "no input"},
      {good, "record without frame"},
      {Frame(good).substr(0, 30), "frame cut short"},
      {Frame(good) + "x", "bytes after the frame"},
      {fw::EncodeScriptParams({}), "no parameter"},
      {fw::EncodeScriptParams({fw::ScriptParam::Int(168)}), "integer parameter"},
      {fw::EncodeScriptParams({fw::ScriptParam::Str(good), fw::ScriptParam::Str(good)}),
       "two parameters"},
      {Frame("Address: \"example.org\""), "record without braces"},
      {Frame(good.substr(0, good.size() - 3)), "record cut short"},
      {Frame("{ Address: \"example.org\", _App: \"Terminal\" }"), "record without type"},
      {Frame("{ _Type: \"ssh\", _App: \"Terminal\" }"), "record without address"},
  };
  for (const auto& [input, what] : cases) {
    auto result = Run(input);
    EXPECT_EQ(result.exit_code, 1) << what;
    EXPECT_NE(result.err.find("168: refused"), std::string::npos) << what << ": " << result.err;
    EXPECT_TRUE(NothingStarted()) << what;
  }
}

TEST_F(Script168, MissingClientIsReportedAndNothingStarts) {
  fs::remove(bin_ / "telnet");
  auto result = Run(Frame(launchtest::Record({{"_Type", "telnet"}})));
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.err.find("telnet is not installed"), std::string::npos) << result.err;
  EXPECT_TRUE(NothingStarted());
}

}  // namespace
