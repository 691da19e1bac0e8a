#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "launch/BaseApp.h"
#include "launch/Launchers.h"
#include "launch/UniversalScript.h"
#include "platform/framework/aside.h"
#include "platform/framework/core/exceptions.h"
#include "platform/framework/core/script_params.h"
#include "platform/framework/core/script_runner.h"
#include "records/Connection.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::shared_ptr<Connection> SomeConnection() {
  auto c = std::make_shared<Connection>();
  c->Address = "host.example";
  c->User = "me";
  c->Type = "SSH";
  c->Commands = {"uptime"};
  return c;
}

// A private Resources folder whose script 168 copies its standard input to a file.
class LaunchProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fw::ScriptOptions options;
    options.resources_folder = resources_.string();
    SetUniversalScriptOptions(options);
    BaseApp::SetFailureReporter([this](const std::string& m) { messages_.push_back(m); });
    BaseApp::Running = false;
  }

  void TearDown() override {
    fw::SetScriptHook(nullptr);
    SetUniversalScriptOptions({});
    BaseApp::SetFailureReporter(nullptr);
    BaseApp::Running = false;
  }

  void InstallCaptureScript() {
    fs::create_directories(resources_ / "Scripts");
    const fs::path script = resources_ / "Scripts" / "168";
    std::ofstream(script) << "#!/bin/sh\nexec cat > '" << capture_.string() << "'\n";
    ::chmod(script.c_str(), 0700);
  }

  // The parameters script 168 received, decoded from what it read.
  std::vector<fw::ScriptParam> Captured() {
    std::string error;
    auto params = fw::DecodeScriptParams(testsupport::ReadFile(capture_), &error);
    EXPECT_TRUE(params.has_value()) << error;
    return params.value_or(std::vector<fw::ScriptParam>{});
  }

  testsupport::TempDir scratch_{"launch", ::testing::TempDir()};
  fs::path resources_ = scratch_.path() / "Resources", capture_ = scratch_.path() / "captured";
  std::vector<std::string> messages_;
};

TEST_F(LaunchProcessTest, ScriptReceivesTheRecordAsItsOneTextParameter) {
  InstallCaptureScript();
  auto c = SomeConnection();
  c->Directory = "/srv/it's \"here\"";
  c->Commands = {"echo \\n", "", "printf '\u00e4\\n'"};
  const std::string password = "p\"w\\d\n\u00df";
  TerminalApp launcher;
  launcher.Process(c, password);

  const std::string expected =
      "{ Address: \"host.example\", User: \"me\", Pass: \"p\\\"w\\\\d\n\u00df\", _Type: \"ssh\", "
      "Dir: \"/srv/it's \\\"here\\\"\", _Port: \"\", _Version: \"\", Enc: \"\", EscChar: \"\", "
      "Commands: \"echo \\\\n;printf '\u00e4\\\\n'\", PasswordDelay: \"2\", _App: \"Terminal\" }";
  EXPECT_EQ(launcher.ASRecord, expected);
  EXPECT_EQ(Captured(), std::vector<fw::ScriptParam>{fw::ScriptParam::Str(expected)});
  EXPECT_FALSE(BaseApp::Running);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(LaunchProcessTest, RunningIsSetDuringTheLaunchAndClearedAfterIt) {
  std::vector<bool> running_during;
  fw::SetScriptHook([&](int number, const std::vector<fw::ScriptParam>&) {
    EXPECT_EQ(number, 168);
    running_during.push_back(BaseApp::Running);
  });
  CyberduckApp().Process(SomeConnection(), "");
  fw::FinishWorkAside();
  EXPECT_EQ(running_during, std::vector<bool>{true});
  EXPECT_FALSE(BaseApp::Running);
  EXPECT_TRUE(messages_.empty());
}

// The desktop's opener may keep the launch script waiting seconds for its word on whether
// anything opens the address (on a desktop it does not know, xdg-open runs the program
// itself and stays): the window does not wait for it. The launch returns while the script
// still runs, Open stays refused until it has ended, and its failure is reported then.
TEST_F(LaunchProcessTest, FileTransferClientsDoNotHoldTheWindowAndStillReportAFailure) {
  fs::create_directories(resources_ / "Scripts");
  const fs::path script = resources_ / "Scripts" / "168";
  const fs::path gate = scratch_.path() / "gate";
  const fs::path waited_out = scratch_.path() / "waited-out";
  // It goes on once the test opens the gate, or after ten seconds all the same.
  std::ofstream(script) << "#!/bin/sh\ncat >/dev/null\ni=0\n"
                        << "while [ ! -e '" << gate.string() << "' ] && [ $i -lt 100 ]; do\n"
                        << "  sleep 0.1; i=$((i + 1))\ndone\n"
                        << "[ -e '" << gate.string() << "' ] || : > '" << waited_out.string()
                        << "'\necho 'Portulan: no program on this desktop opens sftp:// "
                           "addresses' >&2\nexit 2\n";
  ::chmod(script.c_str(), 0700);
  const std::vector<std::shared_ptr<AppInterface>> launchers = {std::make_shared<CyberduckApp>(),
                                                                std::make_shared<TransmitApp>()};
  const std::vector<std::string> names = {"Cyberduck", "Transmit"};
  for (std::size_t i = 0; i < launchers.size(); ++i) {
    SCOPED_TRACE(names[i]);
    messages_.clear();
    fs::remove(gate);
    fs::remove(waited_out);
    launchers[i]->Process(SomeConnection(), "");
    EXPECT_TRUE(BaseApp::Running);
    EXPECT_TRUE(messages_.empty());
    testsupport::WriteFile(gate, "");
    fw::FinishWorkAside();
    EXPECT_FALSE(fs::exists(waited_out)) << "the launch waited for the script";
    EXPECT_FALSE(BaseApp::Running);
    EXPECT_EQ(messages_,
              std::vector<std::string>{"The connection could not be opened in " + names[i] +
                                       ": no program on this desktop opens sftp:// "
                                       "addresses"});
  }
}

TEST_F(LaunchProcessTest, MissingScriptClearsRunningAndReportsOnce) {
  // No script installed.
  std::shared_ptr<AppInterface> launcher = std::make_shared<TransmitApp>();
  EXPECT_NO_THROW(launcher->Process(SomeConnection(), "secret"));
  fw::FinishWorkAside();
  EXPECT_FALSE(BaseApp::Running);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("Transmit"), std::string::npos) << messages_[0];
  EXPECT_NE(messages_[0].find("168"), std::string::npos) << messages_[0];
  EXPECT_EQ(messages_[0].find("secret"), std::string::npos) << messages_[0];
}

TEST_F(LaunchProcessTest, FailingScriptClearsRunningAndReportsOnce) {
  fs::create_directories(resources_ / "Scripts");
  const fs::path script = resources_ / "Scripts" / "168";
  std::ofstream(script) << "#!/bin/sh\ncat >/dev/null\nexit 3\n";
  ::chmod(script.c_str(), 0700);
  TerminalApp().Process(SomeConnection(), "");
  EXPECT_FALSE(BaseApp::Running);
  EXPECT_EQ(messages_.size(), 1u);
}

TEST_F(LaunchProcessTest, TheScriptsOwnReasonIsReportedOnce) {
  fs::create_directories(resources_ / "Scripts");
  const fs::path script = resources_ / "Scripts" / "168";
  struct Case {
    const char* body;
    const char* message;
  };
  const Case cases[] = {
      {"echo 'Portulan: a note' >&2\n"
       "echo 'Portulan: refused: Cyberduck cannot open a telnet connection' >&2\nexit 1\n",
       "The connection could not be opened in Cyberduck: Cyberduck cannot open a telnet "
       "connection"},
      {"echo 'Portulan: cannot start /usr/bin/xterm: No such file or directory' >&2\nexit 2\n",
       "The connection could not be opened in Cyberduck: cannot start /usr/bin/xterm: No such "
       "file or directory"},
      {"echo 'refused: Portulan: in its own words' >&2\nexit 1\n",
       "The connection could not be opened in Cyberduck: Portulan: in its own words"},
      {"echo 'Portulan: ' >&2\nexit 1\n",
       "The connection could not be opened in Cyberduck: Portulan:"},
      // Only a script that failed states a reason; a killed one is reported as such.
      {"echo 'Portulan: about to go' >&2\nkill -9 $$\n",
       "The connection could not be opened in Cyberduck.\n\nScript 168 was ended by signal 9: "
       "Portulan: about to go"},
      {"exit 3\n",
       "The connection could not be opened in Cyberduck.\n\nScript 168 failed with exit status 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    std::ofstream(script) << "#!/bin/sh\ncat >/dev/null\n" << c.body;
    ::chmod(script.c_str(), 0700);
    messages_.clear();
    CyberduckApp().Process(SomeConnection(), "s3cret");
    fw::FinishWorkAside();
    EXPECT_FALSE(BaseApp::Running);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], c.message);
  }
}

// The built launch script refuses these before it looks for any program, so nothing
// is started.
TEST_F(LaunchProcessTest, RealLaunchScriptRefusalReachesTheUser) {
  fw::ScriptOptions options;
  options.resources_folder = PORTULAN_TREE "/Resources";
  SetUniversalScriptOptions(options);
  struct Case {
    std::string app, type, address, port, message;
  };
  const Case cases[] = {
      {"Cyberduck", "Telnet", "host.example", "",
       "The connection could not be opened in Cyberduck: Cyberduck cannot open a telnet "
       "connection"},
      {"Terminal", "SSH", "-oProxyCommand=x", "",
       "The connection could not be opened in Terminal: address \"-oProxyCommand=x\" starts "
       "with '-'"},
      {"X11", "SSH", "host.example", "70000",
       "The connection could not be opened in X11: port \"70000\" is not a number from 1 to "
       "65535"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app + " " + c.type);
    auto conn = SomeConnection();
    conn->Type = c.type;
    conn->Address = c.address;
    conn->Port = c.port;
    messages_.clear();
    TerminalApp().Process(conn, "pa55-w0rd", c.app);
    EXPECT_FALSE(BaseApp::Running);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], c.message);
  }
}

TEST_F(LaunchProcessTest, ReasonFromAHookIsReportedToo) {
  fw::SetScriptHook([](int, const std::vector<fw::ScriptParam>&) {
    throw fw::ScriptException(
        fw::ScriptException::Reason::Failed,
        "Script 168 failed with exit status 2: Portulan: refused: telnet is not "
        "installed",
        "Portulan: refused: telnet is not installed");
  });
  TerminalApp().Process(SomeConnection(), "");
  EXPECT_FALSE(BaseApp::Running);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0],
            "The connection could not be opened in Terminal: telnet is not installed");
}

// Failures of any kind, from building the record or from running the script, never
// leave Process and never leave Running set.
class ThrowingApp : public BaseApp {
 public:
  int kind = 0;
  std::string GetASRecord(const std::shared_ptr<Connection>& conn, const std::string& pass,
                          const std::string& app) override {
    if (kind == 0) throw std::runtime_error("record failed");
    if (kind == 1) throw 42;
    return BaseApp::GetASRecord(conn, pass, app);
  }
};

TEST_F(LaunchProcessTest, AnyFailureIsCaughtAndReported) {
  for (int kind : {0, 1}) {
    messages_.clear();
    ThrowingApp app;
    app.kind = kind;
    EXPECT_NO_THROW(app.Process(SomeConnection(), "", "iTerm")) << kind;
    EXPECT_FALSE(BaseApp::Running) << kind;
    ASSERT_EQ(messages_.size(), 1u) << kind;
    EXPECT_NE(messages_[0].find("iTerm"), std::string::npos) << messages_[0];
  }
  messages_.clear();
  EXPECT_NO_THROW(TerminalApp().Process(nullptr, ""));
  EXPECT_FALSE(BaseApp::Running);
  EXPECT_EQ(messages_.size(), 1u);
}

TEST_F(LaunchProcessTest, AThrowingReporterDoesNotEscapeProcess) {
  BaseApp::SetFailureReporter([](const std::string&) { throw std::runtime_error("box"); });
  EXPECT_NO_THROW(TerminalApp().Process(SomeConnection(), ""));
  EXPECT_FALSE(BaseApp::Running);
}

TEST_F(LaunchProcessTest, WithoutAReporterAFailureIsSilent) {
  BaseApp::SetFailureReporter(nullptr);
  EXPECT_NO_THROW(TerminalApp().Process(SomeConnection(), ""));
  EXPECT_FALSE(BaseApp::Running);
}

TEST_F(LaunchProcessTest, UniversalScriptPassesValuesInOrderByKind) {
  std::vector<std::vector<fw::ScriptParam>> runs;
  fw::SetScriptHook([&](int number, const std::vector<fw::ScriptParam>& params) {
    EXPECT_EQ(number, 168);
    runs.push_back(params);
  });
  UniversalScript({});
  UniversalScript({std::string("only text")});
  UniversalScript({std::int32_t{-5}, std::string("t"), true, false, 2.5, std::int32_t{7}});
  using P = fw::ScriptParam;
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_TRUE(runs[0].empty());
  EXPECT_EQ(runs[1], std::vector<P>{P::Str("only text")});
  EXPECT_EQ(runs[2], (std::vector<P>{P::Int(-5), P::Str("t"), P::Str("True"), P::Str("False"),
                                     P::Str("2.5"), P::Int(7)}));
}

TEST_F(LaunchProcessTest, UniversalScriptRaisesWhenTheScriptIsMissing) {
  EXPECT_THROW(UniversalScript({std::string("x")}), fw::ScriptException);
}

}  // namespace
