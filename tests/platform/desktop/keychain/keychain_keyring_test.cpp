// The keychain classes on a real Secret Service: the private gnome-keyring that the
// test session (scripts/with-test-session.sh) starts. Anywhere else these tests skip, so
// they never touch the user's own keyring. Items are checked from outside as well, as
// other programs see them, since their format is shared with them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/keychain/keychain.h"
#include "platform/desktop/keychain/keychain_mbs.h"
#include "platform/desktop/keychain/keyring_inspection.h"
#include "platform/desktop/keychain/libsecret_backend.h"
#include "tests/platform/desktop/keychain/keychain_test_util.h"
#include "tests/support/test_support.h"

namespace {

using desktop::KeyChainManagerMBS;
using desktop::KeyChainRequestMBS;
using desktop::KeyringStatus;

using desktop::testing::KeyringCollection;

// Every item of our schema with this service and account, as another program sees it.
std::vector<desktop::testing::KeyringItem> StoredItems(const std::string& service,
                                                       const std::string& account) {
  // Lists items through the inspection helper, not the classes under test. A failed search adds a
  // failure and returns the list anyway, so the caller's size checks fail as well.
  std::vector<desktop::testing::KeyringItem> items;
  const KeyringStatus status = desktop::testing::ListGenericItems(service, account, &items);
  if (status != KeyringStatus::kOk) {
    ADD_FAILURE() << "search failed: " << desktop::KeyringStatusText(status);
  }
  return items;
}

using testsupport::RandomHex;

// Gives each test a random service and account, skips outside the test session's keyring, and
// removes on tear down everything a test may have made.
class KeyringTest : public testing::Test {
 protected:
  void SetUp() override {
    TESTSUPPORT_SKIP_WITHOUT_TEST_KEYRING();
    desktop::SetKeyringBackendForTesting(nullptr);
    // Parallel test processes share one keyring: every test has names of its own.
    service_ = "PortulanTest." + std::to_string(getpid()) + "." + RandomHex(8);
    // A random 32-character hex account, so no two tests or processes share an item.
    account_ = RandomHex(32);
    // Fresh names must give kNotFound. Any other status means the keyring itself is not working,
    // and the test stops here instead of failing later for an unclear reason.
    const KeyringStatus status = backend_.FindGeneric(service_, account_, nullptr);
    ASSERT_EQ(status, KeyringStatus::kNotFound)
        << "the test session's keyring does not work: " << desktop::KeyringStatusText(status);
  }

  void TearDown() override {
    // Covers the three accounts the tests store under: the own account, the empty account used by
    // ServiceAndAccountBothIdentifyTheItem, and the N neighbour of the older-items tests. Each
    // delete's status is ignored, so absent items do no harm.
    for (const std::string& account : {account_, std::string(), account_ + "N"}) {
      backend_.DeleteGeneric(service_, account);
    }
    for (const std::string& server : servers_) {
      desktop::testing::DeleteInternetPasswords(server);
    }
  }

  // A request for this test's service and account, with an optional password.
  std::shared_ptr<KeyChainRequestMBS> Request(const std::string& password = "") const {
    auto request = std::make_shared<KeyChainRequestMBS>();
    request->ServiceName = service_;
    request->AccountName = account_;
    request->Password = password;
    return request;
  }

  // Saves as the password store does: add (which replaces), label, comment, update.
  void Save(const std::string& password, const std::string& label, const std::string& comment) {
    KeyChainManagerMBS manager;
    // ASSERT inside a void helper only returns from the helper; the calling test carries on.
    auto item = manager.AddGenericPassword(Request(password));
    ASSERT_NE(item, nullptr);
    item->SetString("labl", label);
    item->SetString("icmt", comment);
    item->Update();
  }

  std::string Read(const std::string& account) const {
    fw::KeyChainItem item;
    item.ServiceName = service_;
    item.AccountName = account;
    // Goes through the framework's default keychain, which raises KeyChainException when no item
    // matches, as the delete and missing-item tests show.
    return fw::DefaultKeyChain()->FindPassword(item);
  }
  std::string Read() const { return Read(account_); }

  // An item of our schema stored directly in collection, beside any other.
  void AddRawItem(KeyringCollection collection, const std::string& account,
                  const std::string& comment, const std::string& secret) {
    const KeyringStatus status =
        desktop::testing::AddGenericItem(collection, service_, account, secret, {"raw", comment});
    ASSERT_EQ(status, KeyringStatus::kOk) << desktop::KeyringStatusText(status);
  }

  // A network password as other programs store it.
  void AddNetworkPassword(const std::string& user, const std::string& server,
                          const std::string& protocol, int port, const std::string& password) {
    // The server is recorded before the add, so tear down removes it even if the add fails.
    servers_.push_back(server);
    const KeyringStatus status =
        desktop::testing::AddInternetPassword({user, server, protocol, port}, password);
    ASSERT_EQ(status, KeyringStatus::kOk) << desktop::KeyringStatusText(status);
  }

  // Backend used directly, for setup, cleanup and direct store and read checks that go past the
  // manager classes.
  desktop::LibsecretKeyringBackend backend_;
  std::string service_;
  std::string account_;
  std::vector<std::string> servers_;
};

TEST_F(KeyringTest, StoresAndReadsBackTheExactPassword) {
  // The password mixes UTF-8 bytes, quotes, a backslash, an apostrophe, a newline, a tab and shell
  // syntax. It must come back byte for byte, both through the framework and as another program
  // reads it.
  const std::string password = "p\xC3\xA4ss \"w\\rd'\n\t$(id)";
  Save(password, "Portulan: Box", "");
  EXPECT_EQ(Read(), password);
  const auto stored = StoredItems(service_, account_);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].secret, password);
  // The schema attribute is what other programs search by, so it is checked from outside.
  EXPECT_EQ(stored[0].attributes.at("xdg:schema"), "org.portulan.Portulan.GenericPassword");
}

// Saving twice under the same service and account leaves one item holding the second secret, label
// and comment.
TEST_F(KeyringTest, SecondSaveReplacesTheFirst) {
  Save("first", "Portulan: Old", "old notes");
  Save("second", "Portulan: New", "new notes");
  const auto stored = StoredItems(service_, account_);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].secret, "second");
  EXPECT_EQ(stored[0].label, "Portulan: New");
  EXPECT_EQ(stored[0].attributes.at("comment"), "new notes");
  EXPECT_EQ(Read(), "second");
}

// A plain add, with no comment, still replaces an item that has one.
TEST_F(KeyringTest, AddAloneReplacesAnItemWhoseCommentDiffers) {
  Save("first", "Portulan: A", "a comment");
  KeyChainManagerMBS().AddGenericPassword(Request("second"));
  const auto stored = StoredItems(service_, account_);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].secret, "second");
}

TEST_F(KeyringTest, StoringWithACommentReplacesAnItemWithout) {
  // The service's own replace-on-store matches attributes, and a comment is one.
  ASSERT_EQ(backend_.StoreGeneric(service_, account_, "first", {"Portulan: A", ""}),
            KeyringStatus::kOk);
  ASSERT_EQ(backend_.StoreGeneric(service_, account_, "second", {"Portulan: A", "notes"}),
            KeyringStatus::kOk);
  const auto stored = StoredItems(service_, account_);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].secret, "second");
  EXPECT_EQ(stored[0].attributes.at("comment"), "notes");
}

// SetString reports true and Update writes the change to the existing item. After two updates one
// item remains, with the last comment and an unchanged service, account and secret.
TEST_F(KeyringTest, LabelAndCommentChangeTheItemInPlace) {
  Save("pw", "Portulan: First", "");
  auto item = KeyChainManagerMBS().FindGenericPassword(Request());
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->SetString("labl", "Portulan: Second"));
  EXPECT_TRUE(item->SetString("icmt", "line one\nline two"));
  item->Update();
  EXPECT_TRUE(item->SetString("icmt", "changed"));
  item->Update();

  const auto stored = StoredItems(service_, account_);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].label, "Portulan: Second");
  EXPECT_EQ(stored[0].attributes.at("comment"), "changed");
  EXPECT_EQ(stored[0].attributes.at("service"), service_);
  EXPECT_EQ(stored[0].attributes.at("account"), account_);
  EXPECT_EQ(stored[0].secret, "pw");
  EXPECT_EQ(Read(), "pw");  // still found by service and account alone
}

// The read that also gives the item's label and comment: exactly as stored, an empty
// comment (which the item keeps as no attribute) included; nothing without an item.
TEST_F(KeyringTest, ReadWithInfoGivesTheLabelAndCommentOfTheItemRead) {
  // The cases include an empty comment and a label and comment with non-ASCII bytes, quotes, a
  // newline and a tab.
  const desktop::GenericPasswordInfo cases[] = {
      {"Portulan: Box", "notes"},
      {"Portulan: Box", ""},
      {"Portulan: B\xC3\xB6x \"quoted\"", "line one\nline two\t$(id)"},
  };
  for (const auto& stored : cases) {
    SCOPED_TRACE(stored.label + " / " + stored.comment);
    // Each Save replaces the previous case's item, so every read sees only the current case.
    Save("pw", stored.label, stored.comment);
    std::string password;
    std::optional<desktop::GenericPasswordInfo> info;
    ASSERT_EQ(backend_.ReadGenericAndInfo(service_, account_, &password, &info),
              KeyringStatus::kOk);
    EXPECT_EQ(password, "pw");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->label, stored.label);
    EXPECT_EQ(info->comment, stored.comment);
  }
  ASSERT_EQ(backend_.DeleteGeneric(service_, account_), KeyringStatus::kOk);
  std::string password;
  // info starts out holding a value, so the check below shows that kNotFound clears it.
  std::optional<desktop::GenericPasswordInfo> info = desktop::GenericPasswordInfo{"x", "y"};
  EXPECT_EQ(backend_.ReadGenericAndInfo(service_, account_, &password, &info),
            KeyringStatus::kNotFound);
  EXPECT_FALSE(info.has_value());
}

TEST_F(KeyringTest, EmptyPasswordIsStoredAndReadsEmpty) {
  Save("", "Portulan: Empty", "");
  EXPECT_EQ(Read(), "");
  const auto stored = StoredItems(service_, account_);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].secret, "");
}

// Deletes once through the framework item and once through the item the manager finds. Each time
// nothing stays stored; after the first, the framework read throws and the manager find returns
// null.
TEST_F(KeyringTest, DeleteRemovesTheItem) {
  Save("pw", "Portulan: Gone", "");
  fw::KeyChainItem item;
  item.ServiceName = service_;
  item.AccountName = account_;
  EXPECT_EQ(fw::DefaultKeyChain()->FindPassword(item), "pw");
  item.Delete();
  EXPECT_TRUE(StoredItems(service_, account_).empty());
  EXPECT_THROW(Read(), fw::KeyChainException);
  EXPECT_EQ(KeyChainManagerMBS().FindGenericPassword(Request()), nullptr);

  Save("pw", "Portulan: Gone", "");
  auto kit_item = KeyChainManagerMBS().FindGenericPassword(Request());
  ASSERT_NE(kit_item, nullptr);
  kit_item->Delete();
  EXPECT_TRUE(StoredItems(service_, account_).empty());
}

TEST_F(KeyringTest, MissingItemRaisesInTheFrameworkAndFindsNothingInTheKit) {
  // Caught here so the exception's status can be checked as kNotFound.
  try {
    Read();
    ADD_FAILURE() << "FindPassword did not raise";
  } catch (const fw::KeyChainException& e) {
    EXPECT_EQ(e.Status(), KeyringStatus::kNotFound);
  }
  EXPECT_EQ(KeyChainManagerMBS().FindGenericPassword(Request()), nullptr);
}

TEST_F(KeyringTest, ServiceAndAccountBothIdentifyTheItem) {
  Save("mine", "Portulan: Mine", "");
  const std::string own_service = service_;
  EXPECT_THROW(Read(""), fw::KeyChainException);  // empty account is an account of its own
  // An account missing its first character is a different account and finds nothing.
  EXPECT_THROW(Read(account_.substr(1)), fw::KeyChainException);

  auto request = Request("empty account");
  request->AccountName = "";
  KeyChainManagerMBS().AddGenericPassword(request);
  EXPECT_EQ(Read(""), "empty account");
  EXPECT_EQ(Read(), "mine");

  // service_ is restored afterwards so TearDown deletes this test's own items.
  service_ += ".other";
  EXPECT_THROW(Read(), fw::KeyChainException);
  service_ = own_service;
}

struct OlderItemsCase {
  const char* name;
  // Each old item to create: the collection it goes into and its comment.
  std::vector<std::pair<KeyringCollection, const char*>> items;  // collection, comment
};

void PrintTo(const OlderItemsCase& c, std::ostream* out) { *out << c.name; }

class OlderItemsKeyringTest : public KeyringTest,
                              public testing::WithParamInterface<OlderItemsCase> {};

// The store creates its item beside the old ones and then removes every other item of
// service and account, whatever its comment or collection; a neighbour stays.
TEST_P(OlderItemsKeyringTest, StoreLeavesOneItemAndTheNeighbours) {
  for (const auto& [collection, comment] : GetParam().items) {
    AddRawItem(collection, account_, comment, "old");
  }
  // The neighbour, in the default collection under account_ + "N", must survive the store.
  AddRawItem(KeyringCollection::kDefault, account_ + "N", "", "neighbour");
  // Precondition: every old item is found, whichever collection holds it.
  ASSERT_EQ(StoredItems(service_, account_).size(), GetParam().items.size());

  ASSERT_EQ(backend_.StoreGeneric(service_, account_, "new", {"Portulan: New", "notes"}),
            KeyringStatus::kOk);
  const auto stored = StoredItems(service_, account_);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].secret, "new");
  EXPECT_EQ(stored[0].label, "Portulan: New");
  EXPECT_EQ(stored[0].attributes.at("comment"), "notes");
  EXPECT_EQ(Read(), "new");
  EXPECT_EQ(Read(account_ + "N"), "neighbour");
}

INSTANTIATE_TEST_SUITE_P(
    KeychainKeyring, OlderItemsKeyringTest,
    testing::Values(OlderItemsCase{"None", {}},
                    OlderItemsCase{"SameAttributes", {{KeyringCollection::kDefault, "notes"}}},
                    OlderItemsCase{
                        "OtherComments",
                        {{KeyringCollection::kDefault, ""}, {KeyringCollection::kDefault, "a"}}},
                    OlderItemsCase{"OtherCollection",
                                   {{KeyringCollection::kDefault, "notes"},
                                    {KeyringCollection::kSession, "notes"}}}),
    [](const testing::TestParamInfo<OlderItemsCase>& info) { return info.param.name; });

struct InternetCase {
  const char* name;
  bool same_user;
  bool same_server;
  const char* protocol;
  int port;
  // expected is the secret the lookup must give.
  const char* expected;  // nullptr: not found
};

void PrintTo(const InternetCase& c, std::ostream* out) { *out << c.name; }

class InternetKeyringTest : public KeyringTest, public testing::WithParamInterface<InternetCase> {};

TEST_P(InternetKeyringTest, FindsByAccountServerProtocolAndPort) {
  const std::string user = "user" + RandomHex(6);
  const std::string server = "host" + RandomHex(6) + ".example";
  // Two passwords with the same user and server, differing only in protocol and port; each case
  // then changes one part of the lookup.
  AddNetworkPassword(user, server, "ssh", 22, "ssh secret");
  AddNetworkPassword(user, server, "telnet", 23, "telnet secret");
  const InternetCase& c = GetParam();
  keychaintest::LookUpInternetPassword(c.same_user ? user : user + "x",
                                       c.same_server ? server : "other." + server, c.protocol,
                                       c.port, c.expected);
}

// Protocols are given as four-character codes, so ssh carries a trailing space. teln finds the
// item stored as telnet. An empty protocol or port 0 matches any; a wrong port, protocol, user or
// server finds nothing.
INSTANTIATE_TEST_SUITE_P(
    KeychainKeyring, InternetKeyringTest,
    testing::Values(InternetCase{"Ssh", true, true, "ssh ", 22, "ssh secret"},
                    InternetCase{"Telnet", true, true, "telnet", 23, "telnet secret"},
                    InternetCase{"TelnetCode", true, true, "teln", 23, "telnet secret"},
                    InternetCase{"AnyProtocol", true, true, "", 23, "telnet secret"},
                    InternetCase{"AnyPort", true, true, "ssh ", 0, "ssh secret"},
                    InternetCase{"WrongPort", true, true, "ssh ", 23, nullptr},
                    InternetCase{"WrongProtocol", true, true, "ftp ", 22, nullptr},
                    InternetCase{"WrongUser", false, true, "ssh ", 22, nullptr},
                    InternetCase{"WrongServer", true, false, "ssh ", 22, nullptr}),
    [](const testing::TestParamInfo<InternetCase>& info) { return info.param.name; });

// A session bus of its own, for a test that must own the Secret Service's name: a
// dbus-daemon started for the test and ended with it. DBUS_SESSION_BUS_ADDRESS names it.
class PrivateBus {
 public:
  // Creates a pipe and forks. The child puts the pipe's write end on descriptor 3 and runs
  // dbus-daemon, which prints its address there. If the pipe, the fork or the exec fails, no
  // address is read and Running is false.
  PrivateBus() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 3);
      // Nothing else of ours: the test's own pipes must close when the test ends.
      ::close_range(4, ~0U, 0);
      ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
               "--print-address=3", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // Reads one byte at a time until a newline or end of pipe; the newline is not kept.
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
    ::close(fds[0]);
    // Only set when an address was read, so later connections in this process use the private bus.
    if (!address_.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  // Ends the daemon and waits for it so no zombie process is left behind.
  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool Running() const { return !address_.empty(); }

 private:
  // Stays -1 if pipe or fork fails, so the destructor kills nothing.
  pid_t pid_ = -1;
  std::string address_;
};

// A keyring that takes the name but never answers (a hung daemon): one call waits for
// the short answer limit, and the calls after it do not wait at all, until the keyring
// is seen answering again. True when all holds.
bool HangingKeyringIsWaitedForOnce() {
  bool ok = true;
  // Prints each failing step to stderr, because the child's exit code alone cannot say which step
  // failed.
  auto check = [&ok](bool good, const char* what) {
    if (!good) std::cerr << "failed: " << what << '\n';
    ok = ok && good;
  };
  PrivateBus bus;
  check(bus.Running(), "private bus");
  desktop::testing::SilentSecretService silent;
  check(silent.Owned(), "owns the Secret Service's name");
  // Short limits keep the test fast. The third argument differs between the blocks: with one hour,
  // later calls must not reach the keyring at all; with 50 ms, a later call gets through once the
  // keyring answers.
  const std::chrono::milliseconds answer(300);
  const std::chrono::milliseconds prompt(600);
  {
    desktop::LibsecretKeyringBackend backend(answer, prompt, std::chrono::hours(1));
    std::string password;
    check(backend.ReadGeneric("Portulan", "A", &password) == KeyringStatus::kTimeout,
          "first read times out");
    // The number of calls the silent service has seen so far; no later call in this block may
    // raise it.
    const int reached = silent.Calls();
    check(reached > 0, "the first read reached the keyring");
    check(backend.ReadGeneric("Portulan", "A", &password) == KeyringStatus::kTimeout, "read");
    check(backend.FindGeneric("Portulan", "A", nullptr) == KeyringStatus::kTimeout, "find");
    check(backend.StoreGeneric("Portulan", "A", "pw", {}) == KeyringStatus::kTimeout, "store");
    check(backend.UpdateGeneric("Portulan", "A", {}) == KeyringStatus::kTimeout, "update");
    check(backend.DeleteGeneric("Portulan", "A") == KeyringStatus::kTimeout, "delete");
    const desktop::InternetPasswordKey key{"u", "h", "ssh", 22};
    check(backend.ReadInternet(key, &password) == KeyringStatus::kTimeout, "internet");
    check(silent.Calls() == reached, "later calls waited for the silent keyring");
  }
  {
    desktop::LibsecretKeyringBackend backend(answer, prompt, std::chrono::milliseconds(50));
    check(backend.FindGeneric("Portulan", "A", nullptr) == KeyringStatus::kTimeout,
          "find times out");
    silent.Answer();
    bool answered = false;
    // Polls every 50 ms, up to 600 times (about 30 seconds), for a call that no longer times out.
    for (int i = 0; i < 600 && !answered; ++i) {
      ::usleep(50000);
      answered = backend.FindGeneric("Portulan", "A", nullptr) != KeyringStatus::kTimeout;
    }
    check(answered, "calls go through once the keyring answers again");
  }
  return ok;
}

// Runs in a child process on a bus of its own.
TEST(HangingKeyring, IsNotWaitedForAgainUntilItAnswers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style re-runs the test binary, so the child starts with no bus connection of
  // its own. alarm(120) ends a hung child with a signal, which fails the exit-code check.
  EXPECT_EXIT(
      {
        alarm(120);
        std::exit(HangingKeyringIsWaitedForOnce() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// With no reachable session bus there is no keyring: reads find nothing, writes raise,
// nothing hangs or crashes. Runs in a fresh child process, since a process connects to
// its bus once.
TEST(AbsentKeyring, ReadsFindNothingAndWritesRaise) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The bus address is set before anything connects, because a process connects to its bus only
  // once.
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/portulan-test-bus", 1);
        desktop::SetKeyringBackendForTesting(nullptr);
        bool ok = true;
        auto check = [&ok](bool good, const char* what) {
          if (!good) std::cerr << "failed: " << what << '\n';
          ok = ok && good;
        };
        auto request = std::make_shared<KeyChainRequestMBS>();
        request->ServiceName = "Portulan";
        request->AccountName = "ABSENT";
        request->ServerAddress = "example.org";
        request->Protocol = "ssh ";
        KeyChainManagerMBS manager;
        check(manager.FindGenericPassword(request) == nullptr, "generic find");
        check(manager.FindInternetPassword(request) == nullptr, "internet find");
        fw::KeyChainItem item;
        item.ServiceName = "Portulan";
        item.AccountName = "ABSENT";
        try {
          fw::DefaultKeyChain()->FindPassword(item);
          check(false, "FindPassword raised nothing");
        } catch (const fw::KeyChainException& e) {
          // An absent keyring must report kUnavailable, not kNotFound, so callers can tell it
          // apart from a missing item.
          check(e.Status() == KeyringStatus::kUnavailable, "FindPassword status");
        }
        try {
          request->Password = "secret";
          // Writing to an absent keyring must raise, not silently drop the password.
          manager.AddGenericPassword(request);
          check(false, "AddGenericPassword raised nothing");
        } catch (const fw::KeyChainException& e) {
          check(e.Status() == KeyringStatus::kUnavailable, "AddGenericPassword status");
        }
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
