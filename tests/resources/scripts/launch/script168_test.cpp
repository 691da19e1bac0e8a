// Runs the built script 168 with fixture programs first on PATH. Each fixture records
// its argv (NUL-separated) and environment; terminal fixtures then run their command,
// so the whole chain terminal -> 168 --exec -> sshpass -> client is seen.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "platform/framework/core/script_params.h"
#include "record_text.h"
#include "resources/scripts/launch/exec_file.h"
#include "resources/scripts/launch/launch_plan.h"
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

  RunResult Run(const std::string& input, const Args& args = {}) {
    return RunScript(kScript, input, args, {"XDG_RUNTIME_DIR=" + run_.string()});
  }

  RunResult RunScript(const std::string& script, const std::string& input, const Args& args,
                      const Args& more_env) {
    int in[2], err[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    std::vector<std::string> env = {"PATH=" + bin_.string(), "HOME=" + (root_ / "home").string()};
    for (const auto& entry : more_env) {
      const std::string name = entry.substr(0, entry.find('=') + 1);
      std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
      env.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(err[1], 2);
      std::vector<char*> argv = {const_cast<char*>("168")};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execve(script.c_str(), argv.data(), envp.data());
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

  // What the terminal showed once what it ran has ended, and that exit status.
  std::string TerminalOutput(const std::string& terminal = "x-terminal-emulator") const {
    if (!WaitFor(rec_ / (terminal + ".status"))) return "<" + terminal + " never ended>";
    return ReadFile(rec_ / (terminal + ".out"));
  }
  int TerminalStatus(const std::string& terminal = "x-terminal-emulator") const {
    if (!WaitFor(rec_ / (terminal + ".status"))) return -1;
    return std::stoi(ReadFile(rec_ / (terminal + ".status")));
  }

  std::string Bin(const std::string& name) const { return programs_.Bin(name); }

  // The terminal's recorded argv: its options, then "<folder>/168 --exec <folder>/argv"
  // with the folder a private one of the runtime folder.
  void CheckTerminal(const std::string& terminal, const Args& options, const std::string& why,
                     const fs::path& runtime = {}) {
    Args recorded = Recorded(terminal);
    ASSERT_EQ(recorded.size(), options.size() + 3) << why;
    EXPECT_EQ(Args(recorded.begin(), recorded.begin() + options.size()), options) << why;
    const fs::path file = recorded.back();
    EXPECT_EQ(recorded[options.size()], (file.parent_path() / "168").string()) << why;
    EXPECT_EQ(recorded[options.size() + 1], "--exec") << why;
    EXPECT_EQ(file.filename(), "argv") << why;
    EXPECT_EQ(file.parent_path().parent_path(), runtime.empty() ? run_ : runtime) << why;
  }

  // Like a running terminator, which joins its command line with blanks and hands it
  // to a shell.
  void AddJoiningTerminator() const {
    programs_.Add("terminator", "",
                  "while [ $# -gt 0 ]; do a=$1; shift; case $a in -e|-x) break;; esac; done\n"
                  "exec /bin/sh -c \"$*\"\n");
  }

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
       {"-t", "--", "example.org", "cd '/srv/my \"dir\"' && eval 'ls -l;pwd'; exec \"$SHELL\" -l"}},
      {{{"_App", "MacTelnet"}, {"_Type", "sftp"}, {"User", "u"}, {"Dir", "/d"}, {"_Port", "22"}},
       "x-terminal-emulator",
       "sftp",
       {"-P", "22", "--", "u@example.org:/d/"}},
      {{{"_App", "dataComet"}, {"_Type", "ftp"}, {"User", "u"}, {"Dir", "/pub"}},
       "x-terminal-emulator",
       "lftp",
       {"-e", "source /dev/fd/3 || echo -n"}},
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
      CheckTerminal(c.terminal, c.terminal == "terminator" ? Args{"-u", "-x"} : Args{"-e"}, record);
    }
    // The argv file and its folder are gone once the client runs.
    EXPECT_TRUE(testsupport::WaitUntilEmpty(run_)) << record;
  }
}

// A running terminator hands its command line to a shell: record values must never be
// on it. Hostile ones are refused; all others reach the client through the argv file.
TEST_F(Script168, TerminatorThatRunsItsCommandLineInAShellRunsNoRecordValue) {
  AddJoiningTerminator();
  const std::string canary = (root_ / "pwned").string();
  const std::vector<Changes> refused = {
      {{"Address", "h;touch " + canary}},
      {{"Address", "h;touch${IFS}" + canary}},
      {{"User", "u;touch${IFS}" + canary}},
      {{"EscChar", "~;touch${IFS}" + canary}},
  };
  for (auto changes : refused) {
    changes["_App"] = "Terminator";
    std::string record = launchtest::Record(changes);
    auto result = Run(Frame(record));
    EXPECT_EQ(result.exit_code, 1) << record;
    EXPECT_TRUE(NothingStarted()) << record;
  }
  const std::string evil = "touch " + canary + ";$(touch " + canary + ")`touch " + canary + "`";
  struct Case {
    Changes changes;
    std::string client;
    Args args;
  };
  const std::vector<Case> cases = {
      {{{"Commands", evil}, {"Dir", "/srv/$(touch " + canary + ")"}, {"User", "me"}},
       "ssh",
       {"-l", "me", "-t", "--", "example.org",
        "cd '/srv/$(touch " + canary + ")' && eval " + launchscript::QuoteForShell(evil) +
            "; exec \"$SHELL\" -l"}},
      {{{"_Type", "sftp"}, {"Dir", "/srv/x;y$z"}}, "sftp", {"--", "example.org:/srv/x;y$z/"}},
      {{{"_Type", "telnet"}, {"User", "me"}, {"_Port", "23"}},
       "telnet",
       {"-l", "me", "example.org", "23"}},
  };
  for (auto c : cases) {
    ClearRecords();
    c.changes["_App"] = "Terminator";
    std::string record = launchtest::Record(c.changes);
    auto result = Run(Frame(record));
    ASSERT_EQ(result.exit_code, 0) << record << "\n" << result.err;
    EXPECT_EQ(Recorded(c.client), c.args) << record;
    CheckTerminal("terminator", {"-u", "-x"}, record);
  }
  // With a password, sshpass comes in between, still by the file.
  ClearRecords();
  auto result = Run(Frame(launchtest::Record({{"_App", "Terminator"}, {"Pass", "p w;$(x)"}})));
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(Recorded("ssh"), (Args{"--", "example.org"}));
  ASSERT_TRUE(WaitFor(rec_ / "sshpass.password"));
  EXPECT_EQ(ReadFile(rec_ / "sshpass.password"), "p w;$(x)\n");
  EXPECT_TRUE(testsupport::WaitUntilEmpty(run_));
  EXPECT_FALSE(fs::exists(canary));
}

// A terminal may join its command line into one shell line: what it gets must stay the
// same words wherever Portulan is installed and whatever the runtime folder is called.
TEST_F(Script168, AnyInstallFolderWorksWithATerminalThatJoinsItsCommandLine) {
  AddJoiningTerminator();
  const fs::path scripts = root_ / "My Programs $(x) 'P'" / "Resources" / "Scripts";
  fs::create_directories(scripts);
  fs::copy_file(kScript, scripts / "168");
  const fs::path blank_run = root_ / "run time";
  fs::create_directory(blank_run);
  chmod(blank_run.c_str(), 0700);
  const fs::path tmp = root_ / "tmp";
  fs::create_directory(tmp);
  struct Case {
    Args env;
    fs::path folder;  // where the private launch folder is made
  };
  const std::vector<Case> cases = {
      {{"XDG_RUNTIME_DIR=" + run_.string()}, run_},
      {{"XDG_RUNTIME_DIR=" + blank_run.string(), "TMPDIR=" + tmp.string()}, tmp},
      {{"XDG_RUNTIME_DIR=" + blank_run.string(), "TMPDIR=" + blank_run.string()}, "/tmp"},
  };
  for (const auto& c : cases) {
    ClearRecords();
    const std::string record = launchtest::Record({{"_App", "Terminator"}, {"User", "me"}});
    auto result = RunScript((scripts / "168").string(), Frame(record), {}, c.env);
    ASSERT_EQ(result.exit_code, 0) << c.folder << "\n" << result.err;
    EXPECT_EQ(Recorded("ssh"), (Args{"-l", "me", "--", "example.org"})) << c.folder;
    CheckTerminal("terminator", {"-u", "-x"}, c.folder.string(), c.folder);
    EXPECT_TRUE(fs::is_empty(blank_run));
  }
}

// Debian's x-terminal-emulator is a link; behind it terminator also gets -u.
TEST_F(Script168, DefaultTerminalThatIsTerminatorGetsNoDbus) {
  AddJoiningTerminator();
  fs::remove(bin_ / "x-terminal-emulator");
  fs::create_symlink(bin_ / "terminator", bin_ / "x-terminal-emulator");
  auto result = Run(Frame(launchtest::Record({{"User", "me"}})));
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(Recorded("ssh"), (Args{"-l", "me", "--", "example.org"}));
  CheckTerminal("terminator", {"-u", "-e"}, "x-terminal-emulator");
}

// sshpass types one line, and ssh reads at most 1023 bytes: such passwords are not cut
// short but left to the client, which asks, and the terminal says why.
TEST_F(Script168, PasswordThatCannotBeTypedAsOneLineIsLeftToTheClient) {
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"first\nsecond", "line break"},
      {"first\r", "line break"},
      {std::string(1024, 'p'), "longer than 1023 bytes"},
  };
  for (const auto& [password, why] : refused) {
    ClearRecords();
    auto result = Run(Frame(launchtest::Record({{"Pass", password}, {"User", "me"}})));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(Recorded("ssh"), (Args{"-l", "me", "--", "example.org"})) << why;
    EXPECT_FALSE(fs::exists(rec_ / "sshpass.argv")) << why;
    EXPECT_NE(TerminalOutput().find(why), std::string::npos) << TerminalOutput();
    EXPECT_EQ(TerminalOutput().find("first"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(run_)) << why;
  }
  ClearRecords();
  const std::string longest(1023, 'q');
  auto result = Run(Frame(launchtest::Record({{"Pass", longest}})));
  ASSERT_EQ(result.exit_code, 0) << result.err;
  ASSERT_TRUE(WaitFor(rec_ / "sshpass.password"));
  EXPECT_EQ(ReadFile(rec_ / "sshpass.password"), longest + "\n");
}

// sshpass reads the password only when the prompt comes, which may be long after the
// private pipe and its writer are gone.
TEST_F(Script168, PasswordPromptAfterThePipeIsGoneStillGetsThePassword) {
  programs_.Add("sshpass",
                "i=0; while [ -n \"$(/bin/ls -A '" + run_.string() +
                    "')\" ] && [ $i -lt 3000 ]; do /bin/sleep 0.01; i=$((i+1)); done\n",
                std::string(testsupport::FakePrograms::kSshpassReads) + "shift 2\nexec \"$@\"\n");
  auto result = Run(Frame(launchtest::Record({{"Pass", "late s3cret"}})));
  ASSERT_EQ(result.exit_code, 0) << result.err;
  ASSERT_TRUE(WaitFor(rec_ / "sshpass.password"));
  EXPECT_EQ(ReadFile(rec_ / "sshpass.password"), "late s3cret\n");
  EXPECT_EQ(Recorded("ssh"), (Args{"--", "example.org"}));
}

// sshpass answers only prompts on the terminal it makes, where lftp does not ask: lftp
// gets the password in its own commands on a descriptor.
TEST_F(Script168, FtpPasswordIsGivenToLftpInItsOwnCommands) {
  const std::string password = "p\"w\\ $x;!ls";
  auto result = Run(Frame(launchtest::Record({{"_Type", "ftp"},
                                              {"User", "u"},
                                              {"_Port", "2121"},
                                              {"Dir", "/tmp/x"},
                                              {"Pass", password}})));
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(Recorded("lftp"), (Args{"-e", "source /dev/fd/3 || echo -n"}));
  ASSERT_TRUE(WaitFor(rec_ / "lftp.input"));
  EXPECT_EQ(ReadFile(rec_ / "lftp.input"),
            "open --user \"u\" --password \"p\\\"w\\\\ $x;!ls\" -p 2121 \"example.org\"\n"
            "cd \"/tmp/x\"\n");
  EXPECT_FALSE(fs::exists(rec_ / "sshpass.argv"));
  EXPECT_TRUE(testsupport::WaitUntilEmpty(run_));
  EXPECT_EQ(ReadFile(rec_ / "lftp.argv").find("p\"w"), std::string::npos);
  EXPECT_EQ(TerminalStatus(), 0);
}

// A telnet login is asked for on the terminal, by the server: telnet runs on a terminal of
// its own, where the user goes at the login prompt and the password at the password
// prompt, which turns the echo off as login does. Neither is ever on a command line.
// A password prompt that leaves the echo on (a server without echo of its own, in
// telnet's line mode) would show the password: it is left to the person. The stand-in
// server says whether it took the password; without one typed it goes on after a while.
TEST_F(Script168, TelnetGetsTheStoredLoginTypedAtTheServersPrompts) {
  const std::string password = "p\"w\\ $x;!ls 'q'";
  // A server that takes the user from telnet asks only for the password.
  programs_.Add("telnet", "",
                "printf 'Connected.\\r\\n'\n"
                "if [ ! -e \"$R/password-only\" ]; then\n"
                "  printf 'vm login: '; read -r u; printf '%s\\n' \"$u\" >\"$R/telnet.user\"\n"
                "fi\n"
                "if [ -e \"$R/echoing\" ]; then\n"
                "  printf 'Password: '; p=$(/usr/bin/timeout 3 /usr/bin/head -n 1)\n"
                "else\n"
                "  /bin/stty -echo; printf 'Password: '; read -r p; /bin/stty echo\n"
                "fi\nprintf '\\r\\n'\n"
                "printf '%s\\n' \"$p\" >\"$R/telnet.part\"; /bin/mv \"$R/telnet.part\" "
                "\"$R/telnet.password\"\n"
                "if [ \"$p\" = right-0ne ]; then printf 'Welcome\\r\\n$ '; exit 0; fi\n"
                "/bin/sleep 0.3; printf '\\r\\nLogin incorrect\\r\\nvm login: '; exit 1\n");
  struct Case {
    bool password_only;
    bool echoing;
    std::string stored, out;  // out: what the terminal must show
    int status;
    std::string typed;  // what the server got as the password
  };
  const std::vector<Case> cases = {
      {false, false, "right-0ne", "Welcome", 0, "right-0ne"},
      {true, false, "right-0ne", "Welcome", 0, "right-0ne"},
      {false, false, password, "the server refused the stored password; telnet asks for it now", 1,
       password},
      {false, true, "right-0ne",
       "the server would show the password on the screen as it is typed; type it yourself", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored + (c.echoing ? ", echoing" : ""));
    ClearRecords();
    if (c.password_only) testsupport::WriteFile(rec_ / "password-only", "");
    if (c.echoing) testsupport::WriteFile(rec_ / "echoing", "");
    auto result =
        Run(Frame(launchtest::Record({{"_Type", "telnet"}, {"User", "u"}, {"Pass", c.stored}})));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(Recorded("telnet"), (Args{"-l", "u", "example.org"}));
    const std::string out = TerminalOutput();
    EXPECT_NE(out.find(c.out), std::string::npos) << out;
    EXPECT_EQ(out.find(c.stored), std::string::npos) << out;
    EXPECT_EQ(TerminalStatus(), c.status) << out;
    EXPECT_EQ(ReadFile(rec_ / "telnet.user"), c.password_only ? "" : "u\n");
    ASSERT_TRUE(WaitFor(rec_ / "telnet.password")) << out;
    EXPECT_EQ(ReadFile(rec_ / "telnet.password"), c.typed + "\n");
    for (const char* record : {"telnet.argv", "telnet.env", "x-terminal-emulator.argv"}) {
      EXPECT_EQ(ReadFile(rec_ / record).find(c.stored), std::string::npos) << record;
    }
    EXPECT_TRUE(testsupport::WaitUntilEmpty(run_));
  }
}

// One connection of a telnet server, as telnetd serves it: it offers to echo and to
// suppress go-ahead, so that the real telnet client passes every key on at once, echoes
// what it is typed except at a password prompt, and refuses the client's other options.
class TelnetPeer {
 public:
  static constexpr unsigned char kIac = 255, kWill = 251, kWont = 252, kDo = 253, kDont = 254,
                                 kSb = 250, kSe = 240, kEcho = 1, kSga = 3;

  explicit TelnetPeer(int fd) : fd_(fd) {
    Send(std::string{char(kIac), char(kWill), char(kEcho), char(kIac), char(kWill), char(kSga)});
  }

  void Show(const std::string& text) { Send(text); }

  // The next line typed (the client ends it with CR NUL), echoed unless `hidden`;
  // nothing when the client leaves or no whole line comes within `wait_ms`.
  std::optional<std::string> ReadLine(bool hidden, int wait_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    std::string line;
    for (;;) {
      const int c = Next(deadline);
      if (c < 0) return std::nullopt;
      if (c == '\0' || c == '\n') continue;
      if (c == '\r') {
        Send("\r\n");
        return line;
      }
      line += static_cast<char>(c);
      if (!hidden) Send(std::string(1, static_cast<char>(c)));
    }
  }

 private:
  void Send(const std::string& bytes) { (void)!write(fd_, bytes.data(), bytes.size()); }

  // The next byte of data, with the options the client asks for answered; -1 at the
  // deadline or when the client left.
  int Next(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      const int c = Byte(deadline);
      if (c != kIac) return c;
      const int command = Byte(deadline);
      if (command == kIac) return kIac;
      if (command == kSb) {
        for (int prev = 0, b = 0; !(prev == kIac && b == kSe); prev = b) {
          if ((b = Byte(deadline)) < 0) return -1;
        }
      } else if (command >= kWill && command <= kDont) {
        const int option = Byte(deadline);
        if (option < 0) return -1;
        // Yes to what was offered; no to anything else.
        if (command == kWill) Send(std::string{char(kIac), char(kDont), char(option)});
        if (command == kDo && option != kEcho && option != kSga) {
          Send(std::string{char(kIac), char(kWont), char(option)});
        }
      } else if (command < 0) {
        return -1;
      }
    }
  }

  int Byte(std::chrono::steady_clock::time_point deadline) {
    if (pos_ == got_.size()) {
      got_.clear();
      pos_ = 0;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return -1;
      char buf[512];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return -1;
      got_.assign(buf, static_cast<std::size_t>(n));
    }
    return static_cast<unsigned char>(got_[pos_++]);
  }

  int fd_;
  std::string got_;
  std::size_t pos_ = 0;
};

// A telnet server of the test's own on a free localhost port; Serve() runs one session
// for the next connection on a thread of its own.
class FakeTelnetServer {
 public:
  FakeTelnetServer() {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listen_, 1) == 0 &&
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port_ = ntohs(a.sin_port);
    }
  }
  ~FakeTelnetServer() {
    Wait();
    close(listen_);
  }
  FakeTelnetServer(const FakeTelnetServer&) = delete;
  FakeTelnetServer& operator=(const FakeTelnetServer&) = delete;

  int port() const { return port_; }

  void Serve(std::function<void(TelnetPeer&)> session) {
    Wait();
    thread_ = std::thread([this, session = std::move(session)] {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 30000) <= 0) return;
      const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      TelnetPeer peer(fd);
      session(peer);
      close(fd);
    });
  }

  // Until the session has ended.
  void Wait() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  int listen_ = -1;
  int port_ = -1;
  std::thread thread_;
};

// The stored password belongs to the login, which echoes the user name and asks for it
// right after. Against the real telnet client: a server that logs in on the user name
// alone, after which a program, su or ssh asks for a password, gets nothing more typed,
// nor does one that shows anything but the name's echo before the prompt, or nothing for
// three seconds; the person's terminal types like one, each line once the session has
// shown the text before it.
TEST_F(Script168, TelnetPasswordGoesOnlyToTheLoginsOwnPrompt) {
  if (access("/usr/bin/telnet", X_OK) != 0) GTEST_SKIP() << "needs the telnet client";
  fs::remove(bin_ / "telnet");
  fs::create_symlink("/usr/bin/telnet", bin_ / "telnet");
  programs_.Add("x-terminal-emulator", "",
                "while [ $# -gt 0 ]; do a=$1; shift; case $a in -e) break;; esac; done\n"
                "i=1\n"
                "while [ -e \"$R/in.$i\" ]; do\n"
                "  n=0\n"
                "  until /bin/grep -qF -- \"$(/bin/cat \"$R/wait.$i\")\" \"$R/$N.out\" ||\n"
                "        [ $n -ge 600 ]; do /bin/sleep 0.05; n=$((n+1)); done\n"
                "  /bin/cat \"$R/in.$i\"; i=$((i+1))\n"
                "done | \"$@\" >\"$R/$N.out\" 2>&1\n"
                "echo $? >\"$R/$N.part-status\"\n"
                "/bin/mv \"$R/$N.part-status\" \"$R/$N.status\"\n");
  const std::string password = "p\"w\\ $x;!ls 'q'";
  const std::string login = "\r\nDebian GNU/Linux 12\r\n\r\nvm login: ";
  const std::string motd =
      "Linux vm 6.1.0-18-amd64 x86_64\r\n\r\nLast login: Mon Jan  8 on pts/1\r\n";
  struct Case {
    const char* what;
    bool echo;                  // the server echoes the user name
    std::string after_login;    // what it shows once it has the user name
    int pause_ms;               // then nothing for so long
    std::string wait, command;  // what the person types once the session shows `wait`
    std::string prompt;         // then the server asks this
    bool typed;                 // and gets the stored password
  };
  const std::vector<Case> cases = {
      {"the login asks", true, "", 0, "", "", "Password: ", true},
      {"a program asks three seconds after a login without a password", true, motd, 3000, "", "",
       "Enter password: ", false},
      {"su asks after a login without a password", true, motd + "me@vm:~$ ", 0, "me@vm:~$ ",
       "su -\r", "Password: ", false},
      {"ssh asks for another host's password after a login without a password", true,
       motd + "me@vm:~$ ", 0, "me@vm:~$ ", "ssh other.example\r",
       "bob@other.example's password: ", false},
      // The login asks no password: nothing but the name's echo is the login's.
      {"no echo, a line, then a password prompt", false, "Welcome\r\n", 0, "", "",
       "Password: ", false},
      {"no echo, the last login, then su's prompt", false, "Last login: Mon\r\n", 0, "", "",
       "su: Password: ", false},
      {"no echo, a line, then ssh asks for another host's password", false, "Welcome\r\n", 0, "",
       "", "bob@other's password: ", false},
      {"no echo, a shell's prompt, then a password prompt", false, "bob@vm:~$ ", 500, "", "",
       "Password: ", false},
      {"no echo, a line, then a password prompt a second later", false, "Welcome\r\n", 1000, "", "",
       "Password: ", false},
      {"the echo, three quiet seconds, then a password prompt", true, "", 3000, "", "",
       "Password: ", false},
  };
  FakeTelnetServer server;
  ASSERT_GT(server.port(), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearRecords();
    if (!c.command.empty()) {
      testsupport::WriteFile(rec_ / "wait.1", c.wait);
      testsupport::WriteFile(rec_ / "in.1", c.command);
    }
    std::optional<std::string> user, command, answer;
    server.Serve([&](TelnetPeer& peer) {
      peer.Show(login);
      user = peer.ReadLine(!c.echo, 30000);
      peer.Show(c.after_login);
      std::this_thread::sleep_for(std::chrono::milliseconds(c.pause_ms));
      if (!c.command.empty()) command = peer.ReadLine(false, 30000);
      peer.Show(c.prompt);
      // Typed at once when it is typed; two seconds show that nothing comes.
      answer = peer.ReadLine(true, c.typed ? 30000 : 2000);
      peer.Show(answer ? "\r\nWelcome\r\n" : "\r\nNo password given\r\n");
    });
    auto result = Run(Frame(launchtest::Record({{"_Type", "telnet"},
                                                {"Address", "127.0.0.1"},
                                                {"_Port", std::to_string(server.port())},
                                                {"User", "u"},
                                                {"Pass", password}})));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string out = TerminalOutput();
    server.Wait();
    EXPECT_EQ(user, "u") << out;
    if (!c.command.empty()) {
      EXPECT_EQ(command, c.command.substr(0, c.command.size() - 1)) << out;
    }
    if (c.typed) {
      EXPECT_EQ(answer, password) << out;
    } else {
      EXPECT_EQ(answer, std::nullopt) << out;
    }
    EXPECT_NE(out.find(c.prompt), std::string::npos) << out;
    EXPECT_EQ(out.find(password), std::string::npos) << out;
    EXPECT_TRUE(testsupport::WaitUntilEmpty(run_));
  }
}

// The terminal acts on control characters (^C, ^U, telnet's escape ^]) instead of typing
// them: such a stored password is left to the person.
TEST_F(Script168, TelnetPasswordWithControlCharactersIsLeftToThePerson) {
  for (const std::string password : {"a\x03"
                                     "b",
                                     "a\x1d"
                                     "b",
                                     "a\x7f"
                                     "b"}) {
    ClearRecords();
    auto result =
        Run(Frame(launchtest::Record({{"_Type", "telnet"}, {"User", "u"}, {"Pass", password}})));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(Recorded("telnet"), (Args{"-l", "u", "example.org"}));
    EXPECT_NE(TerminalOutput().find("holds control characters"), std::string::npos)
        << TerminalOutput();
    EXPECT_TRUE(fs::is_empty(run_));
  }
}

// lftp reads a directory in an ftp:// address as relative to the login folder: the start
// directory is changed to by its own command, so "/tmp/x" is the absolute one, and a
// directory that cannot be entered leaves lftp at its prompt. lftp's cd goes to another
// site for an address, so a directory that could read as one gets "./" before it.
TEST_F(Script168, FtpStartDirectoryIsChangedToByLftpItself) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"/tmp/x", "", "open \"example.org\"\ncd \"/tmp/x\"\n"},
      {"tmp/x", "me", "open --user \"me\" \"example.org\"\ncd \"./tmp/x\"\n"},
      {"ftp://127.0.0.1:2122/pub", "", "open \"example.org\"\ncd \"./ftp://127.0.0.1:2122/pub\"\n"},
      {"sftp://other:2222/home", "", "open \"example.org\"\ncd \"./sftp://other:2222/home\"\n"},
      {"file:///", "", "open \"example.org\"\ncd \"./file:///\"\n"},
      {"ftp://user@evil/", "", "open \"example.org\"\ncd \"./ftp://user@evil/\"\n"},
      {"bm:mine", "", "open \"example.org\"\ncd \"./bm:mine\"\n"},
      {"slot:1/x", "", "open \"example.org\"\ncd \"./slot:1/x\"\n"},
      {"-", "", "open \"example.org\"\ncd \"./-\"\n"},
      {"~", "", "open \"example.org\"\ncd \"~\"\n"},
      {".hidden", "", "open \"example.org\"\ncd \"./.hidden\"\n"},
      {"~/a b", "", "open \"example.org\"\ncd \"~/a b\"\n"},
      {"/a\"b\\c;!x", "", "open \"example.org\"\ncd \"/a\\\"b\\\\c;!x\"\n"},
      {"", "", "open \"example.org\"\n"},
      // lftp ends a command at a line break even inside quotes.
      {"/a\n!touch x", "", "open \"example.org\"\n"},
      {"/a\rb", "", "open \"example.org\"\n"},
  };
  for (const auto& [dir, user, input] : cases) {
    ClearRecords();
    auto result = Run(Frame(launchtest::Record({{"_Type", "ftp"}, {"User", user}, {"Dir", dir}})));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(Recorded("lftp"), (Args{"-e", "source /dev/fd/3 || echo -n"})) << dir;
    ASSERT_TRUE(WaitFor(rec_ / "lftp.input")) << dir;
    EXPECT_EQ(ReadFile(rec_ / "lftp.input"), input) << dir;
    if (dir.find_first_of("\r\n") != std::string::npos) {
      EXPECT_NE(TerminalOutput().find("login folder"), std::string::npos) << TerminalOutput();
    }
    TerminalStatus();
  }
}

// sshpass ends with status 5 when the server refuses the password: the terminal says so
// and the client starts again and asks, instead of the window closing without a word.
TEST_F(Script168, RefusedStoredPasswordIsShownAndTheClientAsks) {
  programs_.Add("sshpass", "", std::string(testsupport::FakePrograms::kSshpassReads) + "exit 5\n");
  const std::vector<std::pair<std::string, Args>> cases = {
      {"ssh", {"-l", "me", "--", "example.org"}},
      {"sftp", {"--", "me@example.org"}},
  };
  for (const auto& [type, args] : cases) {
    ClearRecords();
    auto result =
        Run(Frame(launchtest::Record({{"_Type", type}, {"User", "me"}, {"Pass", "old"}})));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(Recorded(type), args);
    Args sshpass = {"-d", "3", Bin(type)};
    sshpass.insert(sshpass.end(), args.begin(), args.end());
    EXPECT_EQ(Recorded("sshpass"), sshpass) << type;
    const std::string out = TerminalOutput();
    EXPECT_NE(out.find("refused the stored password"), std::string::npos) << out;
    EXPECT_EQ(TerminalStatus(), 0) << out;
  }
}

// A client that fails leaves its reason in the window: the terminal names the status.
TEST_F(Script168, ClientThatFailsIsNamedInTheTerminal) {
  programs_.Add("ssh", "",
                "echo 'ssh: connect to host example.org: Connection refused' >&2\n"
                "exit 255\n");
  auto result = Run(Frame(launchtest::Record()));
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string out = TerminalOutput();
  EXPECT_NE(out.find("Connection refused"), std::string::npos) << out;
  EXPECT_NE(out.find("ssh ended with status 255"), std::string::npos) << out;
  EXPECT_EQ(TerminalStatus(), 255);
}

// In a real terminal the window then waits for Enter before it closes.
TEST_F(Script168, WindowWaitsForEnterAfterAFailure) {
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "needs script(1) for a terminal";
  programs_.Add("ssh", "", "exit 255\n");
  programs_.Add("xterm", "",
                "while [ $# -gt 0 ]; do a=$1; shift; case $a in -e) break;; esac; done\n"
                "printf '\\n' | /usr/bin/script -qec \"$*\" /dev/null >\"$R/$N.out\" 2>&1\n"
                "echo $? >\"$R/$N.part-status\"\n/bin/mv \"$R/$N.part-status\" \"$R/$N.status\"\n");
  auto result = Run(Frame(launchtest::Record({{"_App", "X11"}})));
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string out = TerminalOutput("xterm");
  EXPECT_NE(out.find("ssh ended with status 255"), std::string::npos) << out;
  EXPECT_NE(out.find("Press Enter to close this window."), std::string::npos) << out;
  EXPECT_EQ(TerminalStatus("xterm"), 255);
}

// A terminal that takes a title names its window by where the connection logs in; the
// password is never part of it, and no byte of a value can end the title early.
TEST_F(Script168, TerminalWindowIsTitledWithTheConnectionNeverThePassword) {
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "needs script(1) for a terminal";
  programs_.Add("xterm", "",
                "while [ $# -gt 0 ]; do a=$1; shift; case $a in -e) break;; esac; done\n"
                "/usr/bin/script -qec \"$*\" /dev/null </dev/null >\"$R/$N.out\" 2>&1\n"
                "echo $? >\"$R/$N.part-status\"\n/bin/mv \"$R/$N.part-status\" \"$R/$N.status\"\n");
  const std::vector<std::pair<Changes, std::string>> cases = {
      {{{"User", "me"}, {"Pass", "s3cret"}}, "me@example.org"},
      {{{"Pass", "s3cret"}}, "example.org"},
      {{{"_Type", "telnet"}, {"User", "me"}, {"Address", "::1"}}, "me@::1"},
      {{{"User", "m\xc3\xbcller"}}, "m\xc3\xbcller@example.org"},
      // A C1 control in UTF-8 and a byte that is no UTF-8 are shown as '?'.
      {{{"User",
         "a\xc2\x9c"
         "b\xff"}},
       "a??b?@example.org"},
  };
  for (const auto& [changes, title] : cases) {
    ClearRecords();
    Changes all = changes;
    all["_App"] = "X11";
    auto result = Run(Frame(launchtest::Record(all)));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string out = TerminalOutput("xterm");
    EXPECT_NE(out.find("\033]0;" + title + "\a"), std::string::npos) << out;
    EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
  }
}

// sshpass gives up on the question about an unknown host key; then ssh asks for the
// password itself.
TEST_F(Script168, UnknownHostKeyLeavesThePasswordToTheClient) {
  programs_.Add("ssh-keygen", "exit 1\n");
  for (const auto& type : {"ssh", "sftp"}) {
    ClearRecords();
    auto result = Run(Frame(launchtest::Record({{"Pass", "s3cret!"}, {"_Type", type}})));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(Recorded(type), (Args{"--", "example.org"}));
    EXPECT_FALSE(fs::exists(rec_ / "sshpass.argv")) << type;
    EXPECT_NE(TerminalOutput().find("is not known yet"), std::string::npos) << TerminalOutput();
    EXPECT_TRUE(fs::is_empty(run_));
  }
}

TEST_F(Script168, PasswordReachesSshpassThroughAPrivatePipeOnly) {
  const std::string password = "pa$$ \"w'o\\rd`x`";
  auto result = Run(Frame(launchtest::Record({{"Pass", password}, {"User", "admin"}})));
  ASSERT_EQ(result.exit_code, 0) << result.err;
  Args ssh = Recorded("ssh");
  EXPECT_EQ(ssh, (Args{"-l", "admin", "--", "example.org"}));
  EXPECT_EQ(Recorded("sshpass"), (Args{"-d", "3", Bin("ssh"), "-l", "admin", "--", "example.org"}));
  ASSERT_TRUE(WaitFor(rec_ / "sshpass.password"));
  // The writer is gone once the pipe and its folder are.
  EXPECT_TRUE(testsupport::WaitUntilEmpty(run_));
  EXPECT_EQ(ReadFile(rec_ / "sshpass.password"), password + "\n");
  for (const auto& entry : fs::directory_iterator(rec_)) {
    if (entry.path().filename() == "sshpass.password") continue;
    EXPECT_EQ(ReadFile(entry.path()).find("pa$$"), std::string::npos) << entry.path();
  }
  EXPECT_EQ(result.err.find("pa$$"), std::string::npos);
  EXPECT_EQ(TerminalOutput(), "");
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
      {{"User", "a;id"}},
      {{"Address", "h;id"}},
      {{"EscChar", "$(touch pwned)"}},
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
  struct Case {
    Changes changes;
    std::string client;
    Args args;
  };
  const std::vector<Case> cases = {
      {{{"Commands", evil}},
       "ssh",
       {"-t", "--", "example.org",
        "eval " + launchscript::QuoteForShell(evil) + "; exec \"$SHELL\" -l"}},
      {{{"Dir", evil}},
       "ssh",
       {"-t", "--", "example.org",
        "cd " + launchscript::QuoteForShell(evil) + "; exec \"$SHELL\" -l"}},
      {{{"_Type", "sftp"}, {"Dir", "/a;$(x)"}}, "sftp", {"--", "example.org:/a;$(x)/"}},
      // Never an sftp:// address of another host, with or without the stored password.
      {{{"_Type", "sftp"}, {"Address", "sftp"}, {"Dir", "//attacker@evil.example:2222/"}},
       "sftp",
       {"--", "sftp:/attacker@evil.example:2222/"}},
      {{{"_Type", "sftp"},
        {"Address", "sftp"},
        {"Dir", "//attacker@evil.example:2222/"},
        {"Pass", "pw"}},
       "sftp",
       {"--", "sftp:/attacker@evil.example:2222/"}},
      // sftp would run "get /a b;$(x)" on this machine: the directory is left out.
      {{{"_Type", "sftp"}, {"Dir", "/a b;$(x)"}}, "sftp", {"--", "example.org"}},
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

// A program cannot be started with an argument beyond 128 KiB: such values are refused
// before anything starts, not by a terminal that closes at once.
TEST_F(Script168, ValuesTooLongToRunAreRefusedBeforeAnythingStarts) {
  const std::string huge(1000000, 'a');
  const std::string long_commands(900000, 'x');
  const std::vector<std::pair<Changes, std::string>> cases = {
      {{{"Address", huge}}, "the address is too long"},
      {{{"Commands", long_commands}}, "the commands are too long"},
      {{{"Dir", std::string(200000, 'd')}}, "the start directory is too long"},
      {{{"User", std::string(140000, 'u')}}, "the user is too long"},
      // Quoting for the remote shell makes the one argument too long.
      {{{"Commands", std::string(35000, '\'')}}, "too long to run"},
      {{{"_App", "Cyberduck"}, {"Dir", std::string(60000, ' ')}}, "too long to run"},
  };
  for (const auto& [changes, message] : cases) {
    ClearRecords();
    auto result = Run(Frame(launchtest::Record(changes)));
    EXPECT_EQ(result.exit_code, 1) << message;
    EXPECT_NE(result.err.find(message), std::string::npos) << result.err.substr(0, 300);
    EXPECT_TRUE(NothingStarted()) << message;
    EXPECT_TRUE(fs::is_empty(run_)) << message;
  }
  // Long values that can run still do.
  const std::string commands(100000, 'y');
  auto result = Run(Frame(launchtest::Record({{"Commands", commands}})));
  ASSERT_EQ(result.exit_code, 0) << result.err.substr(0, 300);
  EXPECT_EQ(Recorded("ssh"),
            (Args{"-t", "--", "example.org", "eval '" + commands + "'; exec \"$SHELL\" -l"}));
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
    EXPECT_NE(result.err.find("Portulan: refused"), std::string::npos)
        << what << ": " << result.err;
    EXPECT_TRUE(NothingStarted()) << what;
  }
}

// The file-transfer clients are found by xdg-open, which ends with a failure when nothing
// on the desktop opens the address: that is reported as any other failed start. An
// opener that stays (it runs the program itself) has started it.
TEST_F(Script168, OpenerThatFindsNoProgramIsReported) {
  struct Case {
    std::string type, opener, message;  // message: empty when started
  };
  const std::vector<Case> cases = {
      {"sftp", "exit 3\n",
       "Portulan: no program on this desktop opens sftp:// addresses (xdg-open ended with "
       "status 3)\n"},
      {"ftp", "exit 4\n",
       "Portulan: the program that opens ftp:// addresses failed (xdg-open ended with status "
       "4)\n"},
      {"ssh", "exit 9\n", "Portulan: xdg-open ended with status 9\n"},
      {"sftp", "kill -9 $$\n", "Portulan: xdg-open was ended by signal 9 (Killed)\n"},
      {"sftp", "exit 0\n", ""},
      {"ftp", "echo $$ >\"$R/opener.pid\"\nexec /bin/sleep 60\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opener);
    ClearRecords();
    programs_.Add("xdg-open", "", c.opener);
    auto result = Run(Frame(launchtest::Record({{"_App", "Transmit"}, {"_Type", c.type}})));
    EXPECT_EQ(result.exit_code, c.message.empty() ? 0 : 2) << result.err;
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(Recorded("xdg-open").size(), 1u);
    if (fs::exists(rec_ / "opener.pid")) kill(std::stoi(ReadFile(rec_ / "opener.pid")), SIGKILL);
  }
}

// The real xdg-open on a desktop without any program for sftp:// addresses.
TEST_F(Script168, RealOpenerWithoutAProgramIsReported) {
  if (!fs::exists("/usr/bin/xdg-open")) GTEST_SKIP() << "needs xdg-open (xdg-utils)";
  Args env = testsupport::DesktopWithoutProgramsEnv(root_ / "desktop");
  env.push_back("XDG_RUNTIME_DIR=" + run_.string());
  auto result = RunScript(
      kScript, Frame(launchtest::Record({{"_App", "Cyberduck"}, {"_Type", "sftp"}})), {}, env);
  EXPECT_EQ(result.exit_code, 2) << result.err;
  EXPECT_EQ(result.err,
            "Portulan: no program on this desktop opens sftp:// addresses (xdg-open ended with "
            "status 3)\n");
}

TEST_F(Script168, MissingClientIsReportedAndNothingStarts) {
  fs::remove(bin_ / "telnet");
  auto result = Run(Frame(launchtest::Record({{"_Type", "telnet"}})));
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.err.find("telnet is not installed"), std::string::npos) << result.err;
  EXPECT_TRUE(NothingStarted());
}

}  // namespace

namespace {

// The exec mode, run as the terminal runs it: "<168> --exec <file>".
class ExecMode : public Script168 {
 protected:
  void SetUp() override {
    Script168::SetUp();
    folder_ = run_ / "portulan-launch-test";
    fs::create_directory(folder_);
    chmod(folder_.c_str(), 0700);
  }

  fs::path Write(const std::string& bytes, mode_t mode = 0600, const std::string& name = "argv") {
    fs::path file = folder_ / name;
    testsupport::WriteFile(file, bytes);
    chmod(file.c_str(), mode);
    return file;
  }

  std::string Good() const {
    launchscript::ExecPlan plan;
    plan.name = "ssh";
    plan.argv = {Bin("ssh"), "-l", "a b", "--", "h;x", "$(y) 'z'"};
    return launchscript::EncodeExecPlan(plan);
  }

  RunResult Exec(const fs::path& file) { return Run("", {"--exec", file.string()}); }

  // Refused: nothing started, the file left alone.
  void ExpectRefused(const fs::path& file, const std::string& why) {
    auto result = Exec(file);
    EXPECT_EQ(result.exit_code, 126) << why;
    EXPECT_NE(result.err.find("Portulan: refused"), std::string::npos) << why << ": " << result.err;
    EXPECT_TRUE(NothingStarted()) << why;
  }

  fs::path folder_;
};

TEST_F(ExecMode, RunsTheArgvOfAPrivateFileAndRemovesFileAndFolder) {
  auto result = Exec(Write(Good()));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(Recorded("ssh"), (Args{"-l", "a b", "--", "h;x", "$(y) 'z'"}));
  EXPECT_FALSE(fs::exists(folder_));
  // A folder that still holds the password pipe stays for its writer.
  ClearRecords();
  fs::create_directory(folder_);
  chmod(folder_.c_str(), 0700);
  Write("", 0600, "password");
  fs::path file = Write(Good());
  result = Exec(file);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(Recorded("ssh").size(), 5u);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::exists(folder_ / "password"));
}

TEST_F(ExecMode, RefusesFilesThatAreNotPrivate) {
  for (mode_t mode : {0644, 0640, 0604, 0400, 0700, 0660}) {
    ExpectRefused(Write(Good(), mode), "mode " + std::to_string(mode));
  }
  fs::remove(folder_ / "argv");
  fs::path target = Write(Good(), 0600, "target");
  fs::create_symlink(target, folder_ / "link");
  ExpectRefused(folder_ / "link", "symbolic link");
  fs::create_hard_link(target, folder_ / "hard");
  ExpectRefused(folder_ / "hard", "second hard link");
  // A private pipe is no file, even one that holds a whole plan.
  const fs::path fifo = folder_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int keep = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int in = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(keep, 0);
  ASSERT_GE(in, 0);
  const std::string plan = Good();
  ASSERT_EQ(write(in, plan.data(), plan.size()), static_cast<ssize_t>(plan.size()));
  close(in);
  ExpectRefused(fifo, "pipe");
  close(keep);
  fs::create_directory(folder_ / "dir");
  chmod((folder_ / "dir").c_str(), 0600);
  ExpectRefused(folder_ / "dir", "folder");
  ExpectRefused(folder_ / "missing", "missing file");
  ExpectRefused("argv", "relative path");
}

TEST_F(ExecMode, RefusesFoldersThatAreNotPrivate) {
  fs::path file = Write(Good());
  for (mode_t mode : {0755, 0750, 0701, 0777, 01700}) {
    chmod(folder_.c_str(), mode);
    ExpectRefused(file, "folder mode " + std::to_string(mode));
  }
  chmod(folder_.c_str(), 0700);
  fs::create_directory_symlink(folder_, run_ / "link");
  ExpectRefused(run_ / "link" / "argv", "folder behind a symbolic link");
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(ExecMode, RefusesFilesOfAnotherUser) {
  fs::path file = Write(Good());
  if (geteuid() != 0 || chown(file.c_str(), 65534, 65534) != 0) {
    GTEST_SKIP() << "needs root to give the file to another user";
  }
  ExpectRefused(file, "file of another user");
  chown(file.c_str(), 0, 0);
  ASSERT_EQ(chown(folder_.c_str(), 65534, 65534), 0);
  ExpectRefused(file, "folder of another user");
}

// The stored password comes only through a pipe that none but this user can reach:
// one that is not a private pipe of this user is not read, whatever waits in it, and the
// client runs without the password and asks.
TEST_F(ExecMode, TakesThePasswordOnlyFromAPrivatePipe) {
  launchscript::ExecPlan plan;
  plan.name = "ssh";
  plan.argv = {Bin("ssh"), "--", "example.org"};
  plan.password_argv = {Bin("sshpass"), "-d", "3", Bin("ssh"), "--", "example.org"};
  plan.input_after = "\n";
  const std::string password = "s3cret-" + testsupport::RandomHex(8);
  const fs::path elsewhere = root_ / "elsewhere";
  const fs::path pipe = folder_ / launchscript::kPasswordPipeName;
  auto fifo = [](const fs::path& path, mode_t mode) {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  };
  struct Case {
    std::string what;
    std::function<void()> make;  // makes the password entry
    fs::path writes;             // a pipe that a writer fills with the password
    bool taken;
  };
  std::vector<Case> cases = {
      {"a private pipe", [&] { fifo(pipe, 0600); }, pipe, true},
      {"a regular file",
       [&] {
         testsupport::WriteFile(pipe, password + "\n");
         chmod(pipe.c_str(), 0600);
       },
       {},
       false},
      {"a symbolic link to a private pipe",
       [&] {
         fifo(elsewhere, 0600);
         fs::create_symlink(elsewhere, pipe);
       },
       elsewhere, false},
  };
  for (mode_t mode : {0640, 0620, 0604, 0602, 0660, 0666}) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
    cases.push_back(
        {std::string("a pipe with mode ") + octal, [&, mode] { fifo(pipe, mode); }, pipe, false});
  }
  if (geteuid() == 0) {
    cases.push_back({"a pipe of another user",
                     [&] {
                       fifo(pipe, 0600);
                       ASSERT_EQ(chown(pipe.c_str(), 65534, 65534), 0);
                     },
                     pipe, false});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearRecords();
    fs::remove_all(folder_);
    fs::remove(elsewhere);
    fs::create_directory(folder_);
    chmod(folder_.c_str(), 0700);
    c.make();
    // Like the launch's writer: the line goes to the first reader that comes.
    std::atomic<bool> done{false};
    std::thread writer([&] {
      while (!c.writes.empty() && !done) {
        const int fd = open(c.writes.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          const std::string line = password + "\n";
          (void)!write(fd, line.data(), line.size());
          close(fd);
          break;
        }
        usleep(1000);
      }
    });
    const RunResult result = Exec(Write(launchscript::EncodeExecPlan(plan)));
    done = true;
    writer.join();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err.find(password), std::string::npos) << result.err;
    if (c.taken) {
      EXPECT_EQ(result.err, "");
      ASSERT_TRUE(WaitFor(rec_ / "sshpass.password"));
      EXPECT_EQ(ReadFile(rec_ / "sshpass.password"), password + "\n");
      continue;
    }
    EXPECT_NE(result.err.find("the stored password did not come through; ssh asks for it"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(Recorded("ssh"), (Args{"--", "example.org"}));
    EXPECT_FALSE(fs::exists(rec_ / "sshpass.argv"));
    for (const auto& entry : fs::directory_iterator(rec_)) {
      EXPECT_EQ(ReadFile(entry.path()).find(password), std::string::npos) << entry.path();
    }
  }
}

TEST_F(ExecMode, RefusesFilesWithoutACommand) {
  const std::string magic = std::string(launchscript::kExecMagic) + '\0';
  auto entry = [](const std::string& key, const std::string& value) {
    return key + '\0' + value + '\0';
  };
  const std::string ssh = entry("arg", Bin("ssh"));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "empty"},
      {magic, "no argument"},
      {magic + entry("name", "ssh"), "only a name"},
      {ssh, "no fixed first entry"},
      {"portulan-launch-argv-1" + std::string(1, '\0') + Bin("ssh") + '\0', "the old format"},
      {"other-magic" + std::string(1, '\0') + ssh, "wrong first entry"},
      {magic + entry("arg", "ssh"), "relative program"},
      {magic + entry("arg", ""), "empty program"},
      {magic + ssh + entry("password-arg", "sshpass"), "relative password program"},
      {magic + "arg" + '\0' + Bin("ssh"), "last entry not ended"},
      {magic + ssh + "arg" + '\0', "key without value"},
      {magic + ssh + entry("shell", "/bin/sh"), "unknown key"},
      {magic + ssh + entry("name", "a") + entry("name", "b"), "name twice"},
      {magic + ssh + entry("refused-status", "x"), "status not a number"},
      {magic + ssh + entry("refused-status", "256"), "status too large"},
      {magic + ssh + entry("password-quoted", "yes"), "flag not 1"},
      {magic + ssh + entry("answer-prompts", "yes"), "prompt flag not 1"},
  };
  for (const auto& [bytes, why] : cases) {
    ClearRecords();
    fs::path file = Write(bytes);
    auto result = Exec(file);
    EXPECT_EQ(result.exit_code, 126) << why;
    EXPECT_NE(result.err.find("holds no command"), std::string::npos) << why << result.err;
    EXPECT_TRUE(NothingStarted()) << why;
    // Read once: gone even when it held nothing useful.
    EXPECT_FALSE(fs::exists(file)) << why;
    fs::create_directory(folder_);
    chmod(folder_.c_str(), 0700);
  }
}

TEST(ExecPlan, EncodesAndDecodesEveryByteButNul) {
  launchscript::ExecPlan plan;
  plan.name = "lftp";
  plan.argv = {"/bin/x", "", "a b", "line\nbreak", "\xff\x01", "'\"\\$(x)"};
  plan.input = "open \"h\"\n";
  plan.password_argv = {"/bin/y", "-d", "3"};
  plan.input_before = "open --password \"";
  plan.input_after = "\"\n";
  plan.quote_password = true;
  plan.refused_status = 5;
  plan.notes = {"one", "two\tlines"};
  plan.title = "me@host";
  plan.answer_prompts = true;
  plan.login_user = "me";
  EXPECT_EQ(launchscript::DecodeExecPlan(launchscript::EncodeExecPlan(plan)), plan);
  launchscript::ExecPlan plain;
  plain.argv = {"/bin/x"};
  EXPECT_EQ(launchscript::DecodeExecPlan(launchscript::EncodeExecPlan(plain)), plain);
}

}  // namespace
