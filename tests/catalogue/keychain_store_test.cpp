// The keyring store of passwords: on the private test keyring for what is stored, and on
// the in-memory keyring for what must never reach the keyring and for a keyring that
// fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "catalogue/KeychainStore.h"
#include "platform/desktop/keychain/keychain.h"
#include "platform/desktop/keychain/keyring_backend.h"
#include "platform/desktop/keychain/keyring_inspection.h"
#include "platform/desktop/keychain/memory_backend.h"
#include "records/Connection.h"
#include "tests/support/keyring_status_name.h"
#include "tests/support/test_support.h"

namespace {

using desktop::KeyringOperation;
using desktop::KeyringStatus;

// The service under which every item is searched and cleaned up; it must match
// GetKeychainServiceName, which the first test pins.
constexpr const char* kService = "Portulan";

using testsupport::RandomHex;

// Builds a connection with a random UID from RandomHex(32), so each test works on its own account.
// The label and notes become the item's label and comment, as the labelling tests check.
std::shared_ptr<Connection> NewConnection(const std::string& label, const std::string& notes) {
  auto connection = std::make_shared<Connection>();
  connection->UID = RandomHex(32);
  connection->Label = label;
  connection->Notes = notes;
  return connection;
}

TEST(KeychainStore, ServiceNameIsTheProductName) {
  EXPECT_EQ(Controller::GetKeychainServiceName(), "Portulan");
}

// ---- The private test keyring ----

// Every item of service "Portulan" and account, as another program sees it.
std::vector<desktop::testing::KeyringItem> StoredItems(const std::string& account) {
  // Reads the keyring through the inspection helpers rather than through Controller, so what was
  // stored is checked independently of the code under test.
  std::vector<desktop::testing::KeyringItem> items;
  const KeyringStatus status = desktop::testing::ListGenericItems(kService, account, &items);
  // A failed search is recorded as a test failure, but the list is still returned, so the caller's
  // size check fails as well rather than crashing.
  if (status != KeyringStatus::kOk) {
    ADD_FAILURE() << "keyring search failed: " << desktop::KeyringStatusText(status);
  }
  return items;
}

class KeychainStoreKeyringTest : public testing::Test {
 protected:
  void SetUp() override {
    // Skips the test when no test keyring is available. Otherwise nullptr removes any testing
    // backend, so the calls go to the keyring itself.
    TESTSUPPORT_SKIP_WITHOUT_TEST_KEYRING();
    desktop::SetKeyringBackendForTesting(nullptr);
  }

  // Deletes the item of every connection this test made and ignores the status, so no items stay
  // behind even when a test stopped early or saved nothing.
  void TearDown() override {
    for (const auto& connection : made_) {
      desktop::ActiveKeyringBackend()->DeleteGeneric(kService, connection->UID);
    }
  }

  // A connection with a UID of its own: tests run in parallel on one keyring.
  std::shared_ptr<Connection> Make(const std::string& label = "Box",
                                   const std::string& notes = "") {
    // Keeping the connection in made_ is what lets TearDown find and remove its item.
    made_.push_back(NewConnection(label, notes));
    return made_.back();
  }

  std::vector<std::shared_ptr<Connection>> made_;
};

// The name is used only to name the instance and in printed output; password is the value that
// must survive a save and read.
struct PasswordCase {
  const char* name;
  const char* password;
};

// gtest finds this through argument-dependent lookup. PrintToStringParamName uses it too, so an
// instance is named, for example, ".../Plain".
void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.name; }

class PasswordRoundTripTest : public KeychainStoreKeyringTest,
                              public testing::WithParamInterface<PasswordCase> {};

// Reads back twice: once through Controller and once straight from the keyring, so a store and a
// read that both transform the value the same way would still fail.
TEST_P(PasswordRoundTripTest, SavedPasswordReadsBackExactly) {
  const auto connection = Make();
  const std::string password = GetParam().password;
  Controller::SavePasswordToKeychain(connection, password);
  EXPECT_EQ(Controller::GetPasswordFromKeychain(connection->UID), password);
  const auto stored = StoredItems(connection->UID);
  ASSERT_EQ(stored.size(), 1u);  // the empty password is an item too
  EXPECT_EQ(stored[0].secret, password);
}

// The cases are plain text, the empty string, UTF-8 bytes mixed with quotes, backslash, newline,
// tab and shell syntax, and blanks at both ends. Each must come back byte for byte.
INSTANTIATE_TEST_SUITE_P(KeychainStore, PasswordRoundTripTest,
                         testing::Values(PasswordCase{"Plain", "secret"}, PasswordCase{"Empty", ""},
                                         PasswordCase{"NonAsciiQuotesAndShellSyntax",
                                                      "p\xC3\xA4ss \"w\\rd'\n\t$(id) `x`;"},
                                         PasswordCase{"LeadingAndTrailingBlanks",
                                                      " leading and trailing "}),
                         testing::PrintToStringParamName());

// The item's label is "Portulan: " plus the connection label. The comment is the notes unchanged,
// newline included. The service and account attributes are the service name and the UID.
TEST_F(KeychainStoreKeyringTest, ItemIsLabelledAndCommentedFromTheConnection) {
  const auto connection = Make("Web server", "line one\nline two");
  Controller::SavePasswordToKeychain(connection, "pw");
  const auto stored = StoredItems(connection->UID);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].label, "Portulan: Web server");
  EXPECT_EQ(stored[0].Attribute("comment"), "line one\nline two");
  EXPECT_EQ(stored[0].attributes.at("service"), "Portulan");
  EXPECT_EQ(stored[0].attributes.at("account"), connection->UID);
}

// A second save updates the one item in place. Secret and label take the new values, and notes
// emptied to "" leave an empty comment.
TEST_F(KeychainStoreKeyringTest, SecondSaveLeavesOneItemWithTheSecondValues) {
  const auto connection = Make("Old", "old notes");
  Controller::SavePasswordToKeychain(connection, "first");
  connection->Label = "New";
  connection->Notes = "";
  Controller::SavePasswordToKeychain(connection, "second");

  const auto stored = StoredItems(connection->UID);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].secret, "second");
  EXPECT_EQ(stored[0].label, "Portulan: New");
  EXPECT_EQ(stored[0].Attribute("comment"), "");
  EXPECT_EQ(Controller::GetPasswordFromKeychain(connection->UID), "second");
}

// Deletion goes by UID, so the other connection's item survives. A second delete finds nothing and
// must neither throw nor touch the kept item.
TEST_F(KeychainStoreKeyringTest, DeleteRemovesOnlyItsOwnItem) {
  const auto gone = Make();
  const auto kept = Make();
  Controller::SavePasswordToKeychain(gone, "gone");
  Controller::SavePasswordToKeychain(kept, "kept");

  Controller::DeletePasswordFromKeychain(gone);
  EXPECT_TRUE(StoredItems(gone->UID).empty());
  EXPECT_EQ(Controller::GetPasswordFromKeychain(gone->UID), "");
  EXPECT_EQ(Controller::GetPasswordFromKeychain(kept->UID), "kept");

  Controller::DeletePasswordFromKeychain(gone);  // nothing left: quiet
  EXPECT_EQ(Controller::GetPasswordFromKeychain(kept->UID), "kept");
}

// An account with nothing stored reads as "" and deletes without an exception.
TEST_F(KeychainStoreKeyringTest, MissingItemReadsEmptyAndDeletesQuietly) {
  const auto connection = Make();
  EXPECT_EQ(Controller::GetPasswordFromKeychain(connection->UID), "");
  EXPECT_NO_THROW(Controller::DeletePasswordFromKeychain(connection));
  EXPECT_TRUE(StoredItems(connection->UID).empty());
}

// A password in a locked collection could not be read: never the same as none stored,
// also once the keyring has read the locked collection again from its file (it does so
// whenever it finds the file changed), when it knows the item by hashed attributes only.
// The collection is one of the test's own, so the others keep the default one unlocked.
TEST_F(KeychainStoreKeyringTest, LockedKeyringReadsAsNotReadNeverAsNoPassword) {
  std::string collection;
  ASSERT_EQ(desktop::testing::CreateCollection("Portulan test " + RandomHex(8), "pw", &collection),
            KeyringStatus::kOk);
  const auto locked = Make();
  const auto none = Make();
  ASSERT_EQ(desktop::testing::AddGenericItemTo(collection, kService, locked->UID, "stored",
                                               {"Portulan: Box", ""}),
            KeyringStatus::kOk);
  // Proves the item is readable before locking, so the nullopt results below come from the lock
  // alone.
  EXPECT_EQ(Controller::ReadPasswordFromKeychain(locked->UID), "stored");

  ASSERT_EQ(desktop::testing::LockCollection(collection), KeyringStatus::kOk);
  // Runs the checks twice. TouchCollectionFile at the end of the first pass makes the keyring
  // reload the locked collection, so the second pass sees it known only by hashed attributes.
  for (const char* state : {"locked", "locked and read again from its file"}) {
    SCOPED_TRACE(state);
    // std::nullopt means the password could not be read. GetPasswordFromKeychain flattens this to
    // "", but ReadPasswordFromKeychain keeps it apart from the "" of an account with nothing
    // stored.
    EXPECT_EQ(Controller::ReadPasswordFromKeychain(locked->UID), std::nullopt);
    EXPECT_EQ(Controller::GetPasswordFromKeychain(locked->UID), "");
    EXPECT_EQ(Controller::ReadPasswordFromKeychain(none->UID), std::optional<std::string>(""));
    ASSERT_EQ(desktop::testing::TouchCollectionFile(collection), KeyringStatus::kOk);
  }
  // Nor is it deleted, and nobody is asked to unlock for that.
  Controller::DeletePasswordFromKeychain(locked);

  // Unlocking and reading "stored" again shows that the delete call above left the locked item in
  // place.
  ASSERT_EQ(desktop::testing::UnlockCollection(collection, "pw"), KeyringStatus::kOk);
  EXPECT_EQ(Controller::ReadPasswordFromKeychain(locked->UID), "stored");
  EXPECT_EQ(desktop::testing::DeleteCollection(collection), KeyringStatus::kOk);
}

// What each operation asks of the Secret Service, seen on the bus: no more than it needs.
TEST_F(KeychainStoreKeyringTest, EachOperationTakesTheFewestCalls) {
  const std::string search = "Secret.Service.SearchItems";
  const auto connection = Make("Box", "notes");
  // Records the Secret Service calls made on the bus; Take returns those made since the previous
  // Take.
  desktop::testing::SecretServiceCalls calls;
  ASSERT_TRUE(calls.Watching());
  // The first read may also open the connection. Take then discards these calls, so the first case
  // counts only its own calls.
  Controller::ReadPasswordFromKeychain(connection->UID);  // connects, if not yet
  calls.Take();
  // The cases run in order and depend on one another. The first read comes before any item exists,
  // "save again" and the reads need the stored item, and the last delete finds nothing left.
  const struct {
    const char* name;
    std::function<void()> operation;
    std::vector<std::string> calls;
  } cases[] = {
      // The second asks whether a locked item is there that the first could not see.
      {"read without item",
       [&] { Controller::ReadPasswordFromKeychain(connection->UID); },
       {search, search}},
      {"first save",
       [&] { Controller::SavePasswordToKeychain(connection, "pw"); },
       {search, "Secret.Collection.CreateItem"}},
      {"read",
       [&] { Controller::ReadPasswordFromKeychain(connection->UID); },
       {search, "Secret.Service.GetSecrets"}},
      // The detail pane learns the item's label and comment with its password.
      {"the detail pane's read",
       [&] { Controller::PasswordForDetailPane(connection->UID); },
       {search, "Secret.Service.GetSecrets", "DBus.Properties.GetAll"}},
      {"save again",
       [&] { Controller::SavePasswordToKeychain(connection, "new"); },
       {search, "Secret.Item.SetSecret", "DBus.Properties.Set Label",
        "DBus.Properties.Set Attributes"}},
      {"delete",
       [&] { Controller::DeletePasswordFromKeychain(connection); },
       {search, "Secret.Item.Delete"}},
      {"delete without item",
       [&] { Controller::DeletePasswordFromKeychain(connection); },
       {search}},
  };
  for (const auto& c : cases) {
    c.operation();
    EXPECT_EQ(calls.Take(), c.calls) << c.name;
  }
  // The sequence ends with the delete, so no item of this UID may remain.
  EXPECT_TRUE(StoredItems(connection->UID).empty());
}

// ---- The in-memory keyring ----

class KeychainStoreMemoryTest : public testing::Test {
 protected:
  // A fresh in-memory backend per test, since gtest constructs the fixture anew for each test;
  // TearDown returns to the default backend.
  void SetUp() override { desktop::SetKeyringBackendForTesting(keyring_); }
  void TearDown() override { desktop::SetKeyringBackendForTesting(nullptr); }

  // Sums the counted calls over the six operations. Zero proves the keyring was not asked anything
  // at all.
  int AllCalls() const {
    int calls = 0;
    for (KeyringOperation operation :
         {KeyringOperation::kFindGeneric, KeyringOperation::kReadGeneric,
          KeyringOperation::kStoreGeneric, KeyringOperation::kUpdateGeneric,
          KeyringOperation::kDeleteGeneric, KeyringOperation::kReadInternet}) {
      calls += keyring_->Calls(operation);
    }
    return calls;
  }

  // Reads an item's label and comment straight from the memory backend; a missing item fails the
  // test and returns a default-constructed info.
  desktop::GenericPasswordInfo Info(const std::string& account) {
    desktop::GenericPasswordInfo info;
    EXPECT_EQ(keyring_->FindGeneric(kService, account, &info), KeyringStatus::kOk);
    return info;
  }

  std::shared_ptr<desktop::MemoryKeyringBackend> keyring_ =
      std::make_shared<desktop::MemoryKeyringBackend>();
};

// A UID with nothing stored and the empty UID both read as std::optional(""), not std::nullopt.
// After a save, the same UID reads the new password.
TEST_F(KeychainStoreMemoryTest, NothingStoredReadsAsTheEmptyPassword) {
  const auto connection = NewConnection("Box", "");
  EXPECT_EQ(Controller::ReadPasswordFromKeychain(connection->UID), std::optional<std::string>(""));
  EXPECT_EQ(Controller::ReadPasswordFromKeychain(""), std::optional<std::string>(""));
  Controller::SavePasswordToKeychain(connection, "pw");
  EXPECT_EQ(Controller::ReadPasswordFromKeychain(connection->UID), "pw");
}

// A foreign item is stored under the empty account. Saving and deleting must then be no-ops, both
// for a connection whose UID is empty and for a null pointer.
TEST_F(KeychainStoreMemoryTest, WithoutUidTheKeyringIsNeverAsked) {
  // Another connection's password under the empty account must not leak to this one.
  keyring_->AddGenericItem(kService, "", "foreign", {"Portulan: Foreign", ""});
  auto without_uid = std::make_shared<Connection>();
  without_uid->Label = "Typed in";
  // The second element is a null shared_ptr, so both calls must accept a connection that does not
  // exist.
  for (const auto& connection : {without_uid, std::shared_ptr<Connection>()}) {
    Controller::SavePasswordToKeychain(connection, "typed");
    Controller::DeletePasswordFromKeychain(connection);
  }
  // Reading the empty UID must give "" rather than "foreign". The count and the direct read show
  // that the foreign item is untouched.
  EXPECT_EQ(Controller::GetPasswordFromKeychain(""), "");
  EXPECT_EQ(AllCalls(), 0);
  EXPECT_EQ(keyring_->GenericCount(kService, ""), 1u);
  std::string foreign;
  ASSERT_EQ(keyring_->ReadGeneric(kService, "", &foreign), KeyringStatus::kOk);
  EXPECT_EQ(foreign, "foreign");
}

// A stray item already sits under this UID. Two saves must leave one item, carrying the
// connection's label and notes rather than the stray's, with no delete call made by the store.
TEST_F(KeychainStoreMemoryTest, SaveStoresBeforeAnythingIsRemoved) {
  const auto connection = NewConnection("Box", "notes");
  keyring_->AddGenericItem(kService, connection->UID, "stray", {"stray", ""});
  Controller::SavePasswordToKeychain(connection, "first");
  Controller::SavePasswordToKeychain(connection, "second");
  // No delete of its own: the store replaces the old item only after the new one exists.
  EXPECT_EQ(keyring_->Calls(KeyringOperation::kDeleteGeneric), 0);
  EXPECT_EQ(keyring_->Calls(KeyringOperation::kStoreGeneric), 2);
  EXPECT_EQ(keyring_->GenericCount(kService, connection->UID), 1u);
  EXPECT_EQ(Controller::GetPasswordFromKeychain(connection->UID), "second");
  EXPECT_EQ(Info(connection->UID).label, "Portulan: Box");
  EXPECT_EQ(Info(connection->UID).comment, "notes");
}

struct RefusedSaveCase {
  const char* name;
  bool in_cleanup;  // the keyring stored the new item and failed removing the old one
  // The status the keyring answers with, which the raised exception must carry.
  KeyringStatus failure;
};

void PrintTo(const RefusedSaveCase& c, std::ostream* out) { *out << c.name; }

class RefusedSaveTest : public KeychainStoreMemoryTest,
                        public testing::WithParamInterface<RefusedSaveCase> {};

// The old password is saved and the label is changed. Then either the store itself fails, or the
// store succeeds and removing the old item fails.
TEST_P(RefusedSaveTest, RaisesAndKeepsTheOldPassword) {
  const RefusedSaveCase& c = GetParam();
  const auto connection = NewConnection("Old", "old notes");
  Controller::SavePasswordToKeychain(connection, "old password");
  connection->Label = "New";
  if (c.in_cleanup) {
    keyring_->FailStoreCleanupWith(c.failure);
  } else {
    keyring_->FailWith(KeyringOperation::kStoreGeneric, c.failure);
  }
  try {
    Controller::SavePasswordToKeychain(connection, "new password");
    ADD_FAILURE() << "a refused save was not reported";
  } catch (const fw::KeyChainException& e) {
    EXPECT_EQ(e.Status(), c.failure);
    // The exception message must not contain the word "password".
    EXPECT_EQ(std::string(e.what()).find("password"), std::string::npos) << e.what();
  }
  // After the refused save, the old secret, a single item and the old label must all remain.
  EXPECT_EQ(Controller::GetPasswordFromKeychain(connection->UID), "old password");
  EXPECT_EQ(keyring_->GenericCount(kService, connection->UID), 1u);
  EXPECT_EQ(Info(connection->UID).label, "Portulan: Old");
}

// Seven cases: five failures of the store itself and two of the removal after a successful store.
// The lambda names each instance by its name field.
INSTANTIATE_TEST_SUITE_P(
    KeychainStore, RefusedSaveTest,
    testing::Values(RefusedSaveCase{"Locked", false, KeyringStatus::kLocked},
                    RefusedSaveCase{"AccessRefused", false, KeyringStatus::kAccessRefused},
                    RefusedSaveCase{"Timeout", false, KeyringStatus::kTimeout},
                    RefusedSaveCase{"Unavailable", false, KeyringStatus::kUnavailable},
                    RefusedSaveCase{"Failed", false, KeyringStatus::kFailed},
                    RefusedSaveCase{"CleanupLocked", true, KeyringStatus::kLocked},
                    RefusedSaveCase{"CleanupFailed", true, KeyringStatus::kFailed}),
    [](const testing::TestParamInfo<RefusedSaveCase>& info) { return info.param.name; });

// Here only the update of label and attributes fails, after the new secret is stored. The save
// raises, yet the new password is in place and there is still one item.
TEST_F(KeychainStoreMemoryTest, FailedLabellingRaisesButKeepsTheNewPassword) {
  const auto connection = NewConnection("Box", "");
  Controller::SavePasswordToKeychain(connection, "old password");
  keyring_->FailWith(KeyringOperation::kUpdateGeneric, KeyringStatus::kAccessRefused);
  EXPECT_THROW(Controller::SavePasswordToKeychain(connection, "new password"),
               fw::KeyChainException);
  EXPECT_EQ(Controller::GetPasswordFromKeychain(connection->UID), "new password");
  EXPECT_EQ(keyring_->GenericCount(kService, connection->UID), 1u);
}

class FailingKeyringTest : public KeychainStoreMemoryTest,
                           public testing::WithParamInterface<KeyringStatus> {};

// With every operation failing, GetPasswordFromKeychain reads "", ReadPasswordFromKeychain gives
// std::nullopt, and delete stays silent. FailAllWith(kOk) then lifts the failures and shows that
// "kept" survived.
TEST_P(FailingKeyringTest, ReadsEmptyAndDeleteIsQuietAndHarmless) {
  const auto connection = NewConnection("Box", "");
  Controller::SavePasswordToKeychain(connection, "kept");
  keyring_->FailAllWith(GetParam());
  EXPECT_EQ(Controller::GetPasswordFromKeychain(connection->UID), "");
  // Not read is not the same as nothing stored.
  EXPECT_EQ(Controller::ReadPasswordFromKeychain(connection->UID), std::nullopt);
  EXPECT_NO_THROW(Controller::DeletePasswordFromKeychain(connection));
  keyring_->FailAllWith(KeyringStatus::kOk);
  EXPECT_EQ(Controller::GetPasswordFromKeychain(connection->UID), "kept");
}

// Exactly one delete is attempted; its failure is swallowed and the password stays readable.
TEST_P(FailingKeyringTest, DeleteWhoseRemovalFailsIsQuiet) {
  const auto connection = NewConnection("Box", "");
  Controller::SavePasswordToKeychain(connection, "kept");
  keyring_->FailWith(KeyringOperation::kDeleteGeneric, GetParam());
  EXPECT_NO_THROW(Controller::DeletePasswordFromKeychain(connection));
  EXPECT_EQ(keyring_->Calls(KeyringOperation::kDeleteGeneric), 1);
  EXPECT_EQ(Controller::GetPasswordFromKeychain(connection->UID), "kept");
}

// The five failure statuses; PrintToStringParamName names each instance by printing its status.
INSTANTIATE_TEST_SUITE_P(KeychainStore, FailingKeyringTest,
                         testing::Values(KeyringStatus::kLocked, KeyringStatus::kAccessRefused,
                                         KeyringStatus::kTimeout, KeyringStatus::kUnavailable,
                                         KeyringStatus::kFailed),
                         testing::PrintToStringParamName());

}  // namespace
