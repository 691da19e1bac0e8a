// Opening a connection of the catalogue tree all the way: the controller picks the
// launcher of the stored client row, the launcher builds the record, and the real
// script 168 of the runnable tree starts the client. Fixture programs, alone on PATH,
// stand in for the terminal emulators and clients and record their argv (NUL-separated)
// and environment; terminals and sshpass then run what they were given, so the whole
// chain terminal -> 168 --exec -> sshpass -> client is seen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "launch/BaseApp.h"
#include "launch/UniversalScript.h"
#include "platform/desktop/keychain/memory_backend.h"
#include "platform/framework/aside.h"
#include "platform/framework/core/script_runner.h"
#include "tests/support/test_support.h"

namespace catalogue_test {
namespace {

using Args = std::vector<std::string>;
using testsupport::ReadFile;
using testsupport::WaitFor;

// The fields of the connection that differ from a new one, by member name; "Commands"
// holds one command per line.
using Fields = std::map<std::string, std::string>;

// What one opening must start. An empty terminal: the client is started directly.
struct Expected {
  std::string terminal;
  std::string client;
  Args client_args;
};

class OpenConnectionE2E : public RealScriptTest {
 protected:
  void SetUp() override {
    RealScriptTest::SetUp();
    root_ = config_ / "e2e";
    bin_ = root_ / "bin";
    rec_ = root_ / "rec";
    run_ = root_ / "run";
    for (const auto& dir : {root_, bin_, rec_, run_}) fs::create_directories(dir);
    ::chmod(run_.c_str(), 0700);
    programs_.emplace(bin_, rec_);
    programs_->AddLaunchPrograms();

    // Only the fixtures are found: no real terminal or client of this machine may start;
    // the password pipe is made in a runtime folder the test can watch.
    UseRealScript(bin_, run_);
    Open();
  }

  Args Recorded(const std::string& program) const { return programs_->Recorded(program); }
  void ClearRecords() const { programs_->ClearRecords(); }
  std::string Bin(const std::string& name) const { return programs_->Bin(name); }
  void AddProgram(const std::string& name, const std::string& after) const {
    programs_->Add(name, "", after);
  }

  // A connection to web.example in the tree, inside a folder.
  Node PlaceConnection(const Fields& fields) {
    static const std::map<std::string, std::string Connection::*> kMembers = {
        {"Type", &Connection::Type},
        {"User", &Connection::User},
        {"Port", &Connection::Port},
        {"Directory", &Connection::Directory},
        {"EscapeChar", &Connection::EscapeChar},
        {"Encryption", &Connection::Encryption},
        {"Version", &Connection::Version}};
    auto node = Conn("web", Folder("Servers"));
    auto c = Record(node);
    for (const auto& [name, value] : fields) {
      if (name == "Commands") {
        std::istringstream lines(value);
        for (std::string line; std::getline(lines, line);) c->Commands.push_back(line);
      } else {
        (*c).*kMembers.at(name) = value;
      }
    }
    return node;
  }

  // The client row as the pop-up stores it.
  void ChooseRow(std::int32_t row) { Prefs::prefsPlist->root->SetInteger("AppPopupMenu", row); }

  // Checks what one opening started; `password` is what sshpass must have read
  // (empty: no sshpass at all). No recorded argv or environment may hold `secret`.
  void CheckStarted(const Expected& e, const std::string& password, const std::string& secret) {
    EXPECT_EQ(Recorded(e.client), e.client_args);
    if (!e.terminal.empty()) {
      // The terminal runs only "<folder>/168 --exec <folder>/argv", the folder a fresh
      // private one of the runtime folder; terminator also gets -u (no D-Bus).
      Args options = e.terminal == "terminator" ? Args{"-u", "-x"} : Args{"-e"};
      Args recorded = Recorded(e.terminal);
      ASSERT_EQ(recorded.size(), options.size() + 3);
      EXPECT_EQ(Args(recorded.begin(), recorded.begin() + options.size()), options);
      const fs::path file = recorded.back();
      EXPECT_EQ(recorded[options.size()], (file.parent_path() / "168").string());
      EXPECT_EQ(recorded[options.size() + 1], "--exec");
      EXPECT_EQ(file.parent_path().parent_path(), run_);
    }
    if (!password.empty()) {
      // sshpass reads the password from a descriptor that the exec mode fills.
      Args sshpass = {"-d", "3", Bin(e.client)};
      sshpass.insert(sshpass.end(), e.client_args.begin(), e.client_args.end());
      EXPECT_EQ(Recorded("sshpass"), sshpass);
    }
    if (password.empty()) {
      EXPECT_FALSE(fs::exists(rec_ / "sshpass.argv"));
    } else {
      ASSERT_TRUE(WaitFor(rec_ / "sshpass.password"));
      EXPECT_EQ(ReadFile(rec_ / "sshpass.password"), password + "\n");
    }
    // The writer of the password pipe removes it once the exec mode has read it.
    EXPECT_TRUE(testsupport::WaitUntilEmpty(run_));
    if (!secret.empty()) {
      for (const auto& entry : fs::directory_iterator(rec_)) {
        if (entry.path().filename() == "sshpass.password") continue;
        EXPECT_EQ(ReadFile(entry.path()).find(secret), std::string::npos) << entry.path();
      }
    }
    EXPECT_EQ(failures_, std::vector<std::string>{});
    EXPECT_FALSE(BaseApp::Running);
  }

  fs::path root_, bin_, rec_, run_;

 private:
  std::optional<testsupport::FakePrograms> programs_;
};

struct RowCase {
  std::int32_t row;
  Fields conn;
  std::string typed;  // the password typed in; empty: none
  Expected expected;
};

TEST_F(OpenConnectionE2E, EveryClientRowStartsItsProgramWithTheRightArguments) {
  const std::string pw = "pa$$ \"w'o\\rd`x`";
  const std::vector<RowCase> cases = {
      {0,
       {{"User", "admin"}, {"Port", "2222"}},
       pw,
       {"x-terminal-emulator", "ssh", {"-l", "admin", "-p", "2222", "--", "web.example"}}},
      {1,
       {{"EscapeChar", "%"}, {"Encryption", "aes256-ctr"}, {"Version", "2"}},
       "",
       {"x-terminal-emulator", "ssh", {"-e", "%", "-c", "aes256-ctr", "-2", "--", "web.example"}}},
      {2,
       {{"Type", "SFTP"}, {"User", "u"}, {"Port", "22"}, {"Directory", "/srv/ab"}},
       pw,
       {"x-terminal-emulator", "sftp", {"-P", "22", "--", "u@web.example:/srv/ab/"}}},
      {3,
       {{"Type", "Telnet"}, {"User", "u"}, {"Port", "2323"}},
       "",
       {"xterm", "telnet", {"-l", "u", "web.example", "2323"}}},
      {4,
       {{"Directory", "/srv/my dir"}, {"Commands", "ls -l\n\npwd"}},
       "",
       {"terminator",
        "ssh",
        {"-t", "--", "web.example", "cd '/srv/my dir' && eval 'ls -l;pwd'; exec \"$SHELL\" -l"}}},
      {5,
       {{"Type", "FTP"}, {"User", "u"}, {"Directory", "/pub"}},
       "",
       {"x-terminal-emulator", "lftp", {"-e", "source /dev/fd/3 || echo -n"}}},
      {6, {{"Type", "Telnet"}}, pw, {"x-terminal-emulator", "telnet", {"web.example"}}},
      {8,
       {{"Type", "SFTP"}, {"User", "u"}, {"Directory", "/var/a b"}},
       pw,
       {"", "xdg-open", {"sftp://u@web.example/var/a%20b"}}},
      {9, {{"Type", "FTP"}, {"Port", "21"}}, "", {"", "xdg-open", {"ftp://web.example:21"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.row));
    ClearRecords();
    auto node = PlaceConnection(c.conn);
    ChooseRow(c.row);
    Controller::OpenConnection(Record(node), c.typed);
    fw::FinishWorkAside();
    // The file-transfer clients get an address without the password; telnet is not
    // given it either.
    const bool piped =
        !c.typed.empty() && !c.expected.terminal.empty() && c.expected.client != "telnet";
    CheckStarted(c.expected, piped ? c.typed : "", c.typed);
  }
}

// xdg-open ends with status 3 when nothing on the desktop opens the address: the person
// is told, as for any launch that fails, and the Open button works again.
TEST_F(OpenConnectionE2E, FileTransferClientWithoutAProgramOnTheDesktopIsReported) {
  AddProgram("xdg-open", "exit 3\n");
  const std::vector<std::pair<std::int32_t, std::string>> cases = {
      {8,
       "The connection could not be opened in Cyberduck: no program on this desktop opens "
       "sftp:// addresses (xdg-open ended with status 3)"},
      {9,
       "The connection could not be opened in Transmit: no program on this desktop opens "
       "sftp:// addresses (xdg-open ended with status 3)"},
  };
  for (const auto& [row, message] : cases) {
    SCOPED_TRACE(row);
    failures_.clear();
    ChooseRow(row);
    Controller::OpenConnection(Record(PlaceConnection({{"User", "u"}})), "pw");
    fw::FinishWorkAside();
    EXPECT_EQ(failures_, std::vector<std::string>{message});
    EXPECT_FALSE(BaseApp::Running);
  }
}

TEST_F(OpenConnectionE2E, SeparatorAndRowsOutsideThePopupOpenNothing) {
  int scripts = 0;
  fw::SetScriptHook([&scripts](int, const std::vector<fw::ScriptParam>&) { ++scripts; });
  for (std::int32_t row : {7, -1, 10}) {
    SCOPED_TRACE("row " + std::to_string(row));
    auto node = PlaceConnection({});
    ChooseRow(row);
    Controller::OpenConnection(Record(node), "secret");
    EXPECT_EQ(scripts, 0);
    EXPECT_EQ(failures_, std::vector<std::string>{});
  }
}

struct KeyringCase {
  const char* what;
  bool with_uid;
  bool double_click;  // else OpenConnection with `typed`
  std::string typed;
  std::string piped;  // what sshpass must read; empty: no sshpass
  bool reads;         // whether the keyring is asked at all
};

// The stored password is used only for the connection's own UID and, like a typed
// one, reaches the client only through the pipe of sshpass.
TEST_F(OpenConnectionE2E, StoredPasswordIsReadOnlyForTheConnectionsOwnIdentity) {
  const std::string stored = "st0red 'secret'";
  const std::string foreign = "f0reign-secret";
  const std::vector<KeyringCase> cases = {
      {"double-click", true, true, "", stored, true},
      {"open without typing", true, false, "", stored, true},
      {"typed password wins", true, false, "typed 'one'", "typed 'one'", false},
      {"double-click without UID", false, true, "", "", false},
      {"open without UID", false, false, "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearRecords();
    keyring_ = std::make_shared<desktop::MemoryKeyringBackend>();
    desktop::SetKeyringBackendForTesting(keyring_);
    auto node = PlaceConnection({{"User", "admin"}});
    auto conn = Record(node);
    keyring_->AddGenericItem(Controller::GetKeychainServiceName(), conn->UID, stored, {});
    // Whatever sits under the empty account belongs to no connection.
    keyring_->AddGenericItem(Controller::GetKeychainServiceName(), "", foreign, {});
    if (!c.with_uid) conn->UID.clear();
    ChooseRow(0);
    if (c.double_click) {
      Controller::OnNodeDoubleClick(node);
    } else {
      Controller::OpenConnection(conn, c.typed);
    }
    CheckStarted({"x-terminal-emulator", "ssh", {"-l", "admin", "--", "web.example"}}, c.piped,
                 c.piped.empty() ? foreign : c.piped);
    int calls = 0;
    for (auto op :
         {desktop::KeyringOperation::kFindGeneric, desktop::KeyringOperation::kReadGeneric,
          desktop::KeyringOperation::kReadInternet}) {
      calls += keyring_->Calls(op);
    }
    EXPECT_EQ(calls > 0, c.reads) << calls;
    for (const auto& entry : fs::directory_iterator(rec_)) {
      const std::string text = ReadFile(entry.path());
      EXPECT_EQ(text.find(foreign), std::string::npos) << entry.path();
      if (entry.path().filename() == "sshpass.password") continue;
      EXPECT_EQ(text.find(stored), std::string::npos) << entry.path();
    }
  }
}

TEST_F(OpenConnectionE2E, DoubleClickOnAFolderOpensItAndStartsNothing) {
  int scripts = 0;
  fw::SetScriptHook([&scripts](int, const std::vector<fw::ScriptParam>&) { ++scripts; });
  auto folder = Folder("Servers", nullptr, false);
  Conn("web", folder);
  Controller::OnNodeDoubleClick(folder);
  EXPECT_TRUE(folder->Expanded());
  EXPECT_EQ(scripts, 0);
  EXPECT_EQ(failures_, std::vector<std::string>{});
}

}  // namespace
}  // namespace catalogue_test
