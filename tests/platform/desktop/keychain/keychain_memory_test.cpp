// The keychain classes over the in-memory keyring: what each failure of the keyring
// turns into, and the kit's rules that do not depend on the Secret Service.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/desktop/keychain/keychain.h"
#include "platform/desktop/keychain/keychain_mbs.h"
#include "platform/desktop/keychain/libsecret_backend.h"
#include "platform/desktop/keychain/memory_backend.h"
#include "tests/platform/desktop/keychain/keychain_test_util.h"
#include "tests/support/keyring_status_name.h"

namespace {

using desktop::KeyChainItemMBS;
using desktop::KeyChainManagerMBS;
using desktop::KeyChainRequestMBS;
using desktop::KeyringOperation;
using desktop::KeyringStatus;

// Every fixture helper saves and reads under this service and account pair. Tests that need a
// neighbouring item use a different account or service beside them.
constexpr const char* kService = "Portulan";
constexpr const char* kAccount = "0123456789ABCDEF0123456789ABCDEF";

// Each test gets its own MemoryKeyringBackend as the active keyring. Kit calls
// (KeyChainManagerMBS) and framework calls (fw::DefaultKeyChain) therefore both land on keyring_.
// Tests also use keyring_ directly to seed items, count them and inject failures.
class MemoryKeychainTest : public testing::Test {
 protected:
  // SetUp runs after the member initialisers, so keyring_ already holds a fresh backend here.
  void SetUp() override { desktop::SetKeyringBackendForTesting(keyring_); }
  // Passing nullptr puts the default backend back, as the KeyringBackendChoice test checks. Later
  // tests without this fixture are then not left on this test's keyring.
  void TearDown() override { desktop::SetKeyringBackendForTesting(nullptr); }

  // The empty default password suits lookups, where the kit fills Password in rather than reading
  // it.
  static std::shared_ptr<KeyChainRequestMBS> Request(const std::string& password = "") {
    auto request = std::make_shared<KeyChainRequestMBS>();
    request->ServiceName = kService;
    request->AccountName = kAccount;
    request->Password = password;
    return request;
  }

  // Saves as the password store does: add (which replaces), label, comment, update.
  static void Save(const std::string& password, const std::string& label,
                   const std::string& comment) {
    KeyChainManagerMBS manager;
    auto item = manager.AddGenericPassword(Request(password));
    // This assertion only returns from the helper, so a caller whose add failed keeps running and
    // fails on its own checks.
    ASSERT_NE(item, nullptr);
    item->SetString("labl", label);
    item->SetString("icmt", comment);
    // The label and comment set above reach the keyring only here, as
    // AddedItemIsLabelledWithTheServiceUntilUpdated shows.
    item->Update();
  }

  // Reads through the framework keychain rather than the kit, so tests check what the rest of the
  // program sees. FindPassword raises on a missing item or a failing keyring rather than answering
  // empty.
  static std::string Read(const std::string& account = kAccount) {
    fw::KeyChainItem item;
    item.ServiceName = kService;
    item.AccountName = account;
    return fw::DefaultKeyChain()->FindPassword(item);
  }

  // Reads label and comment straight from the backend. A non-OK status records a failure but still
  // returns a default info, so the test goes on.
  desktop::GenericPasswordInfo Info() {
    desktop::GenericPasswordInfo info;
    EXPECT_EQ(keyring_->FindGeneric(kService, kAccount, &info), KeyringStatus::kOk);
    return info;
  }

  // Google Test builds a new fixture object for each test, so no item or injected failure carries
  // over.
  std::shared_ptr<desktop::MemoryKeyringBackend> keyring_ =
      std::make_shared<desktop::MemoryKeyringBackend>();
};

TEST_F(MemoryKeychainTest, ReadWithInfoGivesTheLabelAndCommentOnlyWithThePassword) {
  Save("pw", "Portulan: Box", "notes");
  std::string password;
  std::optional<desktop::GenericPasswordInfo> info;
  // Password and info come from one call that answers the status of the password read.
  ASSERT_EQ(keyring_->ReadGenericAndInfo(kService, kAccount, &password, &info), KeyringStatus::kOk);
  EXPECT_EQ(password, "pw");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->label, "Portulan: Box");
  EXPECT_EQ(info->comment, "notes");
  // A password that cannot be read gives no label either.
  keyring_->FailWith(KeyringOperation::kReadGeneric, KeyringStatus::kLocked);
  EXPECT_EQ(keyring_->ReadGenericAndInfo(kService, kAccount, &password, &info),
            KeyringStatus::kLocked);
  // info still held the label from the first call, so this shows the failing call clears it rather
  // than leaving it as it was.
  EXPECT_FALSE(info.has_value());
  // Nor does a label that cannot be found, with the password read.
  keyring_->FailWith(KeyringOperation::kReadGeneric, KeyringStatus::kOk);
  // Setting kOk on the read lifts the earlier injection, so only the label lookup fails now. The
  // call still answers kOk: the password counts, and the info is just absent.
  keyring_->FailWith(KeyringOperation::kFindGeneric, KeyringStatus::kTimeout);
  EXPECT_EQ(keyring_->ReadGenericAndInfo(kService, kAccount, &password, &info), KeyringStatus::kOk);
  EXPECT_FALSE(info.has_value());
}

TEST_F(MemoryKeychainTest, SavingTwiceKeepsOneItemWithTheLastValues) {
  Save("first", "Portulan: Old", "old notes");
  Save("second", "Portulan: New", "new notes");
  // GenericCount counts matching items in the backend itself, so a duplicate left by the first
  // save would show here even if reads picked the newest.
  EXPECT_EQ(keyring_->GenericCount(kService, kAccount), 1u);
  EXPECT_EQ(Read(), "second");
  EXPECT_EQ(Info().label, "Portulan: New");
  EXPECT_EQ(Info().comment, "new notes");
}

TEST_F(MemoryKeychainTest, AddReplacesEvenWhenTheFindBeforeItFailed) {
  Save("first", "Portulan: A", "a");
  // The injected lookup failure stays in force for the second save. That save must still end with
  // a single item holding the new password.
  keyring_->FailWith(KeyringOperation::kFindGeneric, KeyringStatus::kLocked);
  Save("second", "Portulan: A", "b");
  EXPECT_EQ(keyring_->GenericCount(kService, kAccount), 1u);
  EXPECT_EQ(Read(), "second");
}

TEST_F(MemoryKeychainTest, AddRemovesEveryOlderItemOfServiceAndAccountOnly) {
  // Seeds items directly, past the kit: two under the fixed pair, one under another account and
  // one under another service.
  keyring_->AddGenericItem(kService, kAccount, "old one", {"Portulan: A", "a"});
  keyring_->AddGenericItem(kService, kAccount, "old two", {"Portulan: B", "b"});
  keyring_->AddGenericItem(kService, "OTHER", "neighbour", {"Portulan: C", ""});
  keyring_->AddGenericItem("Other", kAccount, "other service", {"Other", ""});
  KeyChainManagerMBS().AddGenericPassword(Request("new"));
  EXPECT_EQ(keyring_->GenericCount(kService, kAccount), 1u);
  EXPECT_EQ(Read(), "new");
  EXPECT_EQ(Read("OTHER"), "neighbour");
  fw::KeyChainItem other;
  other.ServiceName = "Other";
  other.AccountName = kAccount;
  EXPECT_EQ(fw::DefaultKeyChain()->FindPassword(other), "other service");
  // The older items went away without any call counted as kDeleteGeneric, so the replacing does
  // not go through the backend's delete operation.
  EXPECT_EQ(keyring_->Calls(KeyringOperation::kDeleteGeneric), 0);
}

// A store that fails, before or after its new item exists, raises and keeps the item
// stored before: the old password, label and comment still read.
struct FailedStoreCase {
  // Serves as both the printed parameter and the generated test name, so it must stay letters and
  // digits only.
  const char* name;
  // true: the failure is injected in the step after the new item exists.
  bool in_cleanup;  // false: the keyring refuses the new item itself
  // Injected status, which the raised exception must also carry.
  KeyringStatus failure;
};

// Google Test finds this overload by argument-dependent lookup and prints only the case name in
// failure output.
void PrintTo(const FailedStoreCase& c, std::ostream* out) { *out << c.name; }

class FailedStoreTest : public MemoryKeychainTest,
                        public testing::WithParamInterface<FailedStoreCase> {};

TEST_P(FailedStoreTest, KeepsTheOldItem) {
  const FailedStoreCase& c = GetParam();
  Save("old secret", "Portulan: Old", "old notes");
  if (c.in_cleanup) {
    keyring_->FailStoreCleanupWith(c.failure);
  } else {
    keyring_->FailWith(KeyringOperation::kStoreGeneric, c.failure);
  }
  try {
    KeyChainManagerMBS().AddGenericPassword(Request("new secret"));
    // ADD_FAILURE rather than FAIL, so the checks below still run and show whether the old item
    // survived.
    ADD_FAILURE() << "AddGenericPassword did not raise";
  } catch (const fw::KeyChainException& e) {
    EXPECT_EQ(e.Status(), c.failure);
    // Both passwords contain "secret", so this catches either one leaking into the message.
    EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
  }
  // Both injections are lifted before reading back, so the checks below see only what is stored.
  keyring_->FailStoreCleanupWith(KeyringStatus::kOk);
  keyring_->FailWith(KeyringOperation::kStoreGeneric, KeyringStatus::kOk);
  EXPECT_EQ(keyring_->GenericCount(kService, kAccount), 1u);
  EXPECT_EQ(Read(), "old secret");
  EXPECT_EQ(Info().label, "Portulan: Old");
  EXPECT_EQ(Info().comment, "old notes");
}

// Refusal is tried with four statuses and cleanup failure with three, since kAccessRefused has no
// cleanup case. The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    KeychainMemory, FailedStoreTest,
    testing::Values(FailedStoreCase{"RefusedLocked", false, KeyringStatus::kLocked},
                    FailedStoreCase{"RefusedAccess", false, KeyringStatus::kAccessRefused},
                    FailedStoreCase{"RefusedTimeout", false, KeyringStatus::kTimeout},
                    FailedStoreCase{"RefusedFailed", false, KeyringStatus::kFailed},
                    FailedStoreCase{"CleanupLocked", true, KeyringStatus::kLocked},
                    FailedStoreCase{"CleanupTimeout", true, KeyringStatus::kTimeout},
                    FailedStoreCase{"CleanupFailed", true, KeyringStatus::kFailed}),
    [](const testing::TestParamInfo<FailedStoreCase>& info) { return info.param.name; });

TEST_F(MemoryKeychainTest, AddedItemIsLabelledWithTheServiceUntilUpdated) {
  KeyChainManagerMBS manager;
  auto item = manager.AddGenericPassword(Request("pw"));
  ASSERT_NE(item, nullptr);
  // A freshly added item carries the service name as its label.
  EXPECT_EQ(Info().label, kService);
  // A known tag answers true but only stages the value on the item.
  EXPECT_TRUE(item->SetString("labl", "Portulan: Box"));
  EXPECT_EQ(Info().label, kService);  // nothing is written before Update
  item->Update();
  EXPECT_EQ(Info().label, "Portulan: Box");
}

TEST_F(MemoryKeychainTest, SetStringKnowsOnlyLabelAndComment) {
  KeyChainManagerMBS manager;
  auto item = manager.AddGenericPassword(Request("pw"));
  // Only the exact tags "labl" and "icmt" are accepted: upper case, a trailing blank and the empty
  // tag all answer false.
  for (const char* tag : {"desc", "acct", "svce", "LABL", "labl ", ""}) {
    EXPECT_FALSE(item->SetString(tag, "x")) << tag;
  }
  // Refused tags staged nothing, so Update leaves the label as the service name and the comment
  // empty.
  item->Update();
  EXPECT_EQ(Info().label, kService);
  EXPECT_EQ(Info().comment, "");
}

TEST_F(MemoryKeychainTest, FrameworkDeleteRemovesOnlyTheItemItFound) {
  Save("pw", "Portulan: A", "");
  // Built by hand and never passed to FindPassword, so it has no item to delete.
  fw::KeyChainItem unfound;
  unfound.ServiceName = kService;
  unfound.AccountName = kAccount;
  EXPECT_THROW(unfound.Delete(), fw::KeyChainException);  // never looked up
  // The refusal happens before the keyring is asked: no delete call is counted.
  EXPECT_EQ(keyring_->Calls(KeyringOperation::kDeleteGeneric), 0);

  fw::KeyChainItem item;
  item.ServiceName = kService;
  item.AccountName = kAccount;
  // FindPassword fills the item in, and that gives its Delete a target.
  EXPECT_EQ(fw::DefaultKeyChain()->FindPassword(item), "pw");
  item.Delete();
  EXPECT_EQ(keyring_->GenericCount(kService, kAccount), 0u);
  EXPECT_THROW(item.Delete(), fw::KeyChainException);  // refers to nothing any more
}

TEST_F(MemoryKeychainTest, KitDeleteOfAnItemAlreadyGoneIsQuiet) {
  KeyChainManagerMBS manager;
  auto item = manager.AddGenericPassword(Request("pw"));
  // The kit's item stays usable after its keyring entry is gone. A second Delete is quiet, unlike
  // the framework's in the test above.
  item->Delete();
  EXPECT_NO_THROW(item->Delete());
  // The kit answers nullptr for a missing item instead of raising.
  EXPECT_EQ(manager.FindGenericPassword(Request()), nullptr);
}

TEST_F(MemoryKeychainTest, NilArgumentsRaiseNilObject) {
  KeyChainManagerMBS manager;
  EXPECT_THROW(manager.FindGenericPassword(nullptr), fw::NilObjectException);
  EXPECT_THROW(manager.AddGenericPassword(nullptr), fw::NilObjectException);
  EXPECT_THROW(manager.FindInternetPassword(nullptr), fw::NilObjectException);
  // The shared_ptr overload of FindPassword, distinct from the by-reference one that Read uses.
  EXPECT_THROW(fw::DefaultKeyChain()->FindPassword(std::shared_ptr<fw::KeyChainItem>()),
               fw::NilObjectException);
}

// Every way the keyring can fail: reads find nothing (or raise, for the framework's
// FindPassword, which raises by design), writes raise, and nothing stored changes.
class KeyringFailureTest : public MemoryKeychainTest,
                           public testing::WithParamInterface<KeyringStatus> {};

TEST_P(KeyringFailureTest, ReadsFindNothingWritesRaiseAndNothingChanges) {
  const KeyringStatus failure = GetParam();
  Save("kept", "Portulan: Kept", "kept notes");
  keyring_->AddInternetPassword({"user", "host", "ssh", 22}, "net");
  // Every backend operation answers this status until FailAllWith(kOk) lifts it.
  keyring_->FailAllWith(failure);

  KeyChainManagerMBS manager;
  EXPECT_EQ(manager.FindGenericPassword(Request()), nullptr);

  auto internet = std::make_shared<KeyChainRequestMBS>();
  internet->AccountName = "user";
  internet->ServerAddress = "host";
  // The kit takes the four-character code "ssh " with its blank, which matches the stored "ssh" as
  // NetworkProtocolFromCode maps it.
  internet->Protocol = "ssh ";
  internet->Port = 22;
  EXPECT_EQ(manager.FindInternetPassword(internet), nullptr);
  // A failed lookup writes nothing back into the request.
  EXPECT_EQ(internet->Password, "");

  try {
    Read();
    ADD_FAILURE() << "FindPassword did not raise";
  } catch (const fw::KeyChainException& e) {
    EXPECT_EQ(e.Status(), failure);
  }

  try {
    manager.AddGenericPassword(Request("lost"));
    ADD_FAILURE() << "AddGenericPassword did not raise";
  } catch (const fw::KeyChainException& e) {
    EXPECT_EQ(e.Status(), failure);
  }

  // Failures are lifted just long enough to obtain a live item, then put back so that Update and
  // Delete meet the failing keyring.
  keyring_->FailAllWith(KeyringStatus::kOk);
  auto item = manager.FindGenericPassword(Request());
  ASSERT_NE(item, nullptr);
  keyring_->FailAllWith(failure);
  // SetString only stages the value, so it does not fail; the write and its failure come at
  // Update.
  item->SetString("icmt", "changed");
  EXPECT_THROW(item->Update(), fw::KeyChainException);
  EXPECT_THROW(item->Delete(), fw::KeyChainException);

  keyring_->FailAllWith(KeyringStatus::kOk);
  // Neither the refused comment update nor the refused delete changed the stored item.
  EXPECT_EQ(Read(), "kept");
  EXPECT_EQ(Info().comment, "kept notes");
}

INSTANTIATE_TEST_SUITE_P(KeychainMemory, KeyringFailureTest,
                         testing::Values(KeyringStatus::kLocked, KeyringStatus::kAccessRefused,
                                         KeyringStatus::kTimeout, KeyringStatus::kUnavailable,
                                         KeyringStatus::kFailed),
                         testing::PrintToStringParamName());

TEST_F(MemoryKeychainTest, MissingItemRaisesNotFoundInTheFrameworkOnly) {
  KeyChainManagerMBS manager;
  // The two sides differ on a missing item: the kit answers nullptr, while the framework raises
  // below.
  EXPECT_EQ(manager.FindGenericPassword(Request()), nullptr);
  try {
    Read();
    ADD_FAILURE() << "FindPassword did not raise";
  } catch (const fw::KeyChainException& e) {
    EXPECT_EQ(e.Status(), KeyringStatus::kNotFound);
  }
}

TEST_F(MemoryKeychainTest, FailureMessagesAreFixedTexts) {
  // What reaches a message box or the framework's handler: never a secret.
  Save("hunter2", "Portulan: A", "");
  keyring_->FailAllWith(KeyringStatus::kAccessRefused);
  try {
    KeyChainManagerMBS().AddGenericPassword(Request("hunter2"));
    FAIL() << "no exception";
  } catch (const fw::KeyChainException& e) {
    // The text depends only on the status, here kAccessRefused, and never on the password.
    EXPECT_STREQ(e.what(), "The keyring refused access");
  }
}

struct InternetCase {
  const char* name;
  const char* account;
  const char* server;
  // A four-character code as the kit takes it; an empty code matches any protocol.
  const char* protocol;
  // 0 matches any port.
  int port;
  // Otherwise the password the lookup must put into the request.
  const char* expected;  // nullptr: not found
};

void PrintTo(const InternetCase& c, std::ostream* out) { *out << c.name; }

class InternetLookupTest : public MemoryKeychainTest,
                           public testing::WithParamInterface<InternetCase> {};

TEST_P(InternetLookupTest, MatchesAccountServerProtocolAndPort) {
  // Both items share account and server and differ only in protocol and port.
  keyring_->AddInternetPassword({"ann", "example.org", "ssh", 22}, "ssh-pw");
  keyring_->AddInternetPassword({"ann", "example.org", "telnet", 23}, "telnet-pw");
  const InternetCase& c = GetParam();
  const auto item =
      keychaintest::LookUpInternetPassword(c.account, c.server, c.protocol, c.port, c.expected);
  if (c.expected != nullptr) {
    EXPECT_FALSE(item->SetString("labl", "x"));  // found internet items are read only
    // Since the item is read only, Update raises even though nothing was staged.
    EXPECT_THROW(item->Update(), fw::KeyChainException);
  }
}

// Cases: "teln" maps to "telnet" and finds telnet-pw. An empty protocol with port 23 and "telnet"
// with port 0 each leave only the telnet item. Account matching is case sensitive ("Ann" fails),
// and an empty account is not a wildcard.
INSTANTIATE_TEST_SUITE_P(
    KeychainMemory, InternetLookupTest,
    testing::Values(InternetCase{"Ssh", "ann", "example.org", "ssh ", 22, "ssh-pw"},
                    InternetCase{"Telnet", "ann", "example.org", "telnet", 23, "telnet-pw"},
                    InternetCase{"TelnetCode", "ann", "example.org", "teln", 23, "telnet-pw"},
                    InternetCase{"AnyProtocol", "ann", "example.org", "", 23, "telnet-pw"},
                    InternetCase{"AnyPort", "ann", "example.org", "telnet", 0, "telnet-pw"},
                    InternetCase{"WrongPort", "ann", "example.org", "ssh ", 2222, nullptr},
                    InternetCase{"WrongProtocol", "ann", "example.org", "ftp ", 22, nullptr},
                    InternetCase{"WrongAccount", "Ann", "example.org", "ssh ", 22, nullptr},
                    InternetCase{"WrongServer", "ann", "example.com", "ssh ", 22, nullptr},
                    InternetCase{"EmptyAccount", "", "example.org", "ssh ", 22, nullptr}),
    [](const testing::TestParamInfo<InternetCase>& info) { return info.param.name; });

TEST(NetworkProtocolFromCode, MapsFourCharacterCodesToNetworkWords) {
  const struct {
    const char* code;
    const char* word;
  } cases[] = {
      {"ssh ", "ssh"},  {"telnet", "telnet"}, {"teln", "telnet"}, {"ftp ", "ftp"}, {"sftp", "sftp"},
      {"ftps", "ftps"}, {"http", "http"},     {"htps", "https"},  {"smb ", "smb"}, {"afp ", "afp"},
      {"", ""},         {"    ", ""},         {"SSH ", "SSH"},  // exact: no case folding
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktop::NetworkProtocolFromCode(c.code), c.word) << '"' << c.code << '"';
  }
}

TEST(KeyringBackendChoice, TestsChooseAndGoBackToTheSecretService) {
  auto memory = std::make_shared<desktop::MemoryKeyringBackend>();
  desktop::SetKeyringBackendForTesting(memory);
  // The active backend is the very object installed, not a copy.
  EXPECT_EQ(desktop::ActiveKeyringBackend(), memory);
  desktop::SetKeyringBackendForTesting(nullptr);
  // After a reset with nullptr, the active backend is a LibsecretKeyringBackend again.
  EXPECT_NE(
      std::dynamic_pointer_cast<desktop::LibsecretKeyringBackend>(desktop::ActiveKeyringBackend()),
      nullptr);
}

}  // namespace
