// The keychain classes on a real Secret Service: the private gnome-keyring that the
// test session (scripts/with-test-session.sh) starts. Anywhere else these tests skip, so
// they never touch the user's own keyring. Items are checked from outside as well,
// through libsecret directly, since their format is shared with other programs.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/keychain/keychain.h"
#include "platform/desktop/keychain/keychain_mbs.h"
#include "platform/desktop/keychain/libsecret_backend.h"

namespace {

using desktop::KeyChainManagerMBS;
using desktop::KeyChainRequestMBS;
using desktop::KeyringStatus;

struct StoredItem {
  std::string label;
  std::map<std::string, std::string> attributes;
  std::string secret;
};

const SecretSchema* OurSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.portulan.Portulan.GenericPassword";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// Every item of our schema with this service and account, as another program sees it.
std::vector<StoredItem> StoredItems(const std::string& service, const std::string& account) {
  std::vector<StoredItem> result;
  GError* error = nullptr;
  SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (secrets == nullptr) {
    ADD_FAILURE() << "no Secret Service: " << error->message;
    g_error_free(error);
    return result;
  }
  GHashTable* query = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(query, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(query, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  GList* items = secret_service_search_sync(
      secrets, OurSchema(), query,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      &error);
  g_hash_table_unref(query);
  if (error != nullptr) {
    ADD_FAILURE() << "search failed: " << error->message;
    g_error_free(error);
  }
  for (GList* node = items; node != nullptr; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    StoredItem stored;
    gchar* label = secret_item_get_label(item);
    stored.label = label;
    g_free(label);
    GHashTable* attributes = secret_item_get_attributes(item);
    GHashTableIter iter;
    gpointer key;
    gpointer value;
    g_hash_table_iter_init(&iter, attributes);
    while (g_hash_table_iter_next(&iter, &key, &value)) {
      stored.attributes[static_cast<const char*>(key)] = static_cast<const char*>(value);
    }
    g_hash_table_unref(attributes);
    if (SecretValue* secret = secret_item_get_secret(item)) {
      gsize length = 0;
      const gchar* data = secret_value_get(secret, &length);
      stored.secret.assign(data, length);
      secret_value_unref(secret);
    }
    result.push_back(stored);
  }
  g_list_free_full(items, g_object_unref);
  g_object_unref(secrets);
  return result;
}

// Our schema with the comment attribute, to place items the way other programs or an
// interrupted save may leave them.
const SecretSchema* OurSchemaWithComment() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.portulan.Portulan.GenericPassword";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {"comment", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

std::string RandomHex(int digits) {
  std::random_device device;
  std::mt19937_64 bits(device());
  const char* hex = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < digits; ++i) text += hex[bits() % 16];
  return text;
}

class KeyringTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* session = std::getenv("PORTULAN_TEST_KEYRING");
    if (session == nullptr || std::string(session) != "1") {
      GTEST_SKIP() << "Needs the private test keyring: run through `make test` or "
                      "`dbus-run-session -- bash scripts/with-test-session.sh <binary>`";
    }
    desktop::SetKeyringBackendForTesting(nullptr);
    // Parallel test processes share one keyring: every test has names of its own.
    service_ = "PortulanTest." + std::to_string(getpid()) + "." + RandomHex(8);
    account_ = RandomHex(32);
    const KeyringStatus status = backend_.FindGeneric(service_, account_, nullptr);
    ASSERT_EQ(status, KeyringStatus::kNotFound)
        << "the test session's keyring does not work: " << desktop::KeyringStatusText(status);
  }

  void TearDown() override {
    for (const std::string& account : {account_, std::string(), account_ + "N"}) {
      backend_.DeleteGeneric(service_, account);
    }
    for (const std::string& server : servers_) {
      secret_password_clear_sync(SECRET_SCHEMA_COMPAT_NETWORK, nullptr, nullptr, "server",
                                 server.c_str(), nullptr);
    }
  }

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
    return fw::DefaultKeyChain()->FindPassword(item);
  }
  std::string Read() const { return Read(account_); }

  // An item of our schema stored directly in collection (an alias), beside any other.
  void AddRawItem(const char* collection, const std::string& account, const std::string& comment,
                  const std::string& secret) {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"),
                        const_cast<char*>(service_.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("account"),
                        const_cast<char*>(account.c_str()));
    if (!comment.empty()) {
      g_hash_table_insert(attributes, const_cast<char*>("comment"),
                          const_cast<char*>(comment.c_str()));
    }
    GError* error = nullptr;
    const bool stored = secret_password_storev_sync(OurSchemaWithComment(), attributes, collection,
                                                    "raw", secret.c_str(), nullptr, &error);
    g_hash_table_unref(attributes);
    ASSERT_TRUE(stored) << (error != nullptr ? error->message : "");
  }

  // A network password as other programs store it.
  void AddNetworkPassword(const std::string& user, const std::string& server,
                          const std::string& protocol, int port, const std::string& password) {
    servers_.push_back(server);
    GError* error = nullptr;
    ASSERT_TRUE(secret_password_store_sync(SECRET_SCHEMA_COMPAT_NETWORK, SECRET_COLLECTION_DEFAULT,
                                           "network", password.c_str(), nullptr, &error, "user",
                                           user.c_str(), "server", server.c_str(), "protocol",
                                           protocol.c_str(), "port", port, nullptr))
        << (error != nullptr ? error->message : "");
  }

  desktop::LibsecretKeyringBackend backend_;
  std::string service_;
  std::string account_;
  std::vector<std::string> servers_;
};

TEST_F(KeyringTest, StoresAndReadsBackTheExactPassword) {
  const std::string password = "p\xC3\xA4ss \"w\\rd'\n\t$(id)";
  Save(password, "Portulan: Box", "");
  EXPECT_EQ(Read(), password);
  const auto stored = StoredItems(service_, account_);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].secret, password);
  EXPECT_EQ(stored[0].attributes.at("xdg:schema"), "org.portulan.Portulan.GenericPassword");
}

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

TEST_F(KeyringTest, EmptyPasswordIsStoredAndReadsEmpty) {
  Save("", "Portulan: Empty", "");
  EXPECT_EQ(Read(), "");
  const auto stored = StoredItems(service_, account_);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].secret, "");
}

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
  EXPECT_THROW(Read(account_.substr(1)), fw::KeyChainException);

  auto request = Request("empty account");
  request->AccountName = "";
  KeyChainManagerMBS().AddGenericPassword(request);
  EXPECT_EQ(Read(""), "empty account");
  EXPECT_EQ(Read(), "mine");

  service_ += ".other";
  EXPECT_THROW(Read(), fw::KeyChainException);
  service_ = own_service;
}

struct OlderItemsCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> items;  // collection alias, comment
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
  AddRawItem(SECRET_COLLECTION_DEFAULT, account_ + "N", "", "neighbour");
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
                    OlderItemsCase{"SameAttributes", {{SECRET_COLLECTION_DEFAULT, "notes"}}},
                    OlderItemsCase{
                        "OtherComments",
                        {{SECRET_COLLECTION_DEFAULT, ""}, {SECRET_COLLECTION_DEFAULT, "a"}}},
                    OlderItemsCase{"OtherCollection",
                                   {{SECRET_COLLECTION_DEFAULT, "notes"},
                                    {SECRET_COLLECTION_SESSION, "notes"}}}),
    [](const testing::TestParamInfo<OlderItemsCase>& info) { return info.param.name; });

struct InternetCase {
  const char* name;
  bool same_user;
  bool same_server;
  const char* protocol;
  int port;
  const char* expected;  // nullptr: not found
};

void PrintTo(const InternetCase& c, std::ostream* out) { *out << c.name; }

class InternetKeyringTest : public KeyringTest, public testing::WithParamInterface<InternetCase> {};

TEST_P(InternetKeyringTest, FindsByAccountServerProtocolAndPort) {
  const std::string user = "user" + RandomHex(6);
  const std::string server = "host" + RandomHex(6) + ".example";
  AddNetworkPassword(user, server, "ssh", 22, "ssh secret");
  AddNetworkPassword(user, server, "telnet", 23, "telnet secret");
  const InternetCase& c = GetParam();
  auto request = std::make_shared<KeyChainRequestMBS>();
  request->AccountName = c.same_user ? user : user + "x";
  request->ServerAddress = c.same_server ? server : "other." + server;
  request->Protocol = c.protocol;
  request->Port = c.port;
  auto item = KeyChainManagerMBS().FindInternetPassword(request);
  if (c.expected == nullptr) {
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(request->Password, "");
  } else {
    EXPECT_NE(item, nullptr);
    EXPECT_EQ(request->Password, c.expected);
  }
}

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

// With no reachable session bus there is no keyring: reads find nothing, writes raise,
// nothing hangs or crashes. Runs in a fresh child process, since a process connects to
// its bus once.
TEST(AbsentKeyring, ReadsFindNothingAndWritesRaise) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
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
          check(e.Status() == KeyringStatus::kUnavailable, "FindPassword status");
        }
        try {
          request->Password = "secret";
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
