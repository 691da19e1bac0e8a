// TelnetLauncher bookmarks: the file's top-level elements, groups of "Groups" elements
// in document order, bookmarks last first, the type and encryption tables, passwords
// found in the keyring as network passwords, and the failures.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "import/TelnetLauncherImport.h"
#include "import_fixture.h"
#include "platform/desktop/keychain/keychain.h"
#include "platform/desktop/keychain/keyring_inspection.h"
#include "platform/framework/xml/xml_document.h"

namespace importtest {
namespace {

struct Mark {
  std::string name, login, server, port, type, encryption;
};

std::string Bookmark(const Mark& m) {
  return "<Bookmark name=\"" + m.name + "\" login=\"" + m.login + "\" server=\"" + m.server +
         "\" port=\"" + m.port + "\" type=\"" + m.type + "\" encryption=\"" + m.encryption +
         "\"/>\n";
}

std::string OneGroup(const std::vector<Mark>& marks) {
  std::string xml = "<Groups><Group name=\"g\">\n";
  for (const auto& m : marks) xml += Bookmark(m);
  return xml + "</Group></Groups>\n";
}

// `text` (UTF-8, characters below U+0800 only) in UTF-16 of the given byte order.
std::string Utf16(const std::string& text, bool big_endian) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned c = static_cast<unsigned char>(text[i++]);
    if (c >= 0xC0) c = ((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
    out += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return out;
}

class TelnetLauncherImportTest : public ImportTest {
 protected:
  void Import(bool passwords = false) { TelnetLauncherImport().Process(passwords); }
};

TEST_F(TelnetLauncherImportTest, GroupsInDocumentOrderBookmarksLastFirst) {
  EXPECT_TRUE(TelnetLauncherImport().CanImportPasswords);
  PutSource(TelnetLauncherFile(), testsupport::ReadFile(kData + "/telnetlauncher_preferences"));
  Import();
  EXPECT_EQ(Outline(LastRoot()), (std::vector<std::string>{
                                     "[TelnetLauncher Import]",
                                     "  [Servers]",
                                     "    R = rae@r.example.org:23 Telnet/Auto/Auto",
                                     "    Q = quinn@10.0.0.2:2222 SFTP/2/Auto",
                                     "    P = pat@p.example.org:22 SSH/2/aes128-cbc",
                                     "  [Empty]",
                                     "  [Servers]",
                                     "     = @files.example.net:21 FTP/Auto/blowfish",
                                     "  []",
                                     "    Odd = o@odd.example:x22 SSH/Auto/3des",
                                     "  [Second list]",
                                     "    U = uma@u.example:22 SFTP/1/Auto",
                                     "    T = tom@t.example:22 SSH/1/arcfour",
                                 }));
  ExpectOneImportSavedBeside("TelnetLauncher Import", 7);
  EXPECT_EQ(keyring_->Calls(desktop::KeyringOperation::kReadInternet), 0);
}

TEST_F(TelnetLauncherImportTest, TypeAndEncryptionTables) {
  struct Case {
    const char* type;
    const char* encryption;
    const char* expected;  // Type/Version/Encryption
  };
  const Case cases[] = {
      {"ssh1", "3des", "SSH/1/3des"},
      {"SSH2", "AES128-CBC", "SSH/2/aes128-cbc"},
      {"sftp1", "Blowfish", "SFTP/1/blowfish"},
      {"Sftp2", "", "SFTP/2/Auto"},
      {"FTP", "aes256-ctr", "FTP/Auto/aes256-ctr"},
      {"telnet", "none", "Telnet/Auto/Auto"},
      {"", "Auto", "SSH/Auto/Auto"},
      {"ssh", "auto", "SSH/Auto/Auto"},
      {"sftp", "des3", "SSH/Auto/Auto"},
      {"ssh2 ", "CAST128-CBC", "SSH/Auto/cast128-cbc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " | " + c.encryption);
    PutSource(TelnetLauncherFile(), OneGroup({{"x", "u", "h", "22", c.type, c.encryption}}));
    Import();
    auto conn = Connections(LastRoot()).at(0);
    EXPECT_EQ(conn->Type + "/" + conn->Version + "/" + conn->Encryption, c.expected);
  }
}

TEST_F(TelnetLauncherImportTest, FilesWithoutGroupsAndEmptyGroups) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> outline;
  };
  const Case cases[] = {
      {"Empty", "", {"[TelnetLauncher Import]"}},
      {"OnlyOtherElements",
       "<Settings/>\n<groups><Group name='lower case'/></groups>",
       {"[TelnetLauncher Import]"}},
      {"EmptyGroups", "<Groups/>\n<Groups>\n\n</Groups>", {"[TelnetLauncher Import]"}},
      {"GroupWithoutBookmarks",
       "<Groups>\n  <Group name='g'>\n  </Group>\n</Groups>",
       {"[TelnetLauncher Import]", "  [g]"}},
      {"TextAround",
       "text<Groups>between<Group name='g'>inside</Group></Groups>more",
       {"[TelnetLauncher Import]", "  [g]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PutSource(TelnetLauncherFile(), c.file);
    Import();
    EXPECT_EQ(Outline(LastRoot()), c.outline);
  }
  EXPECT_NE(SavedCatalogue().find("<string>TelnetLauncher Import</string>"), std::string::npos);
}

// The file is decoded as any XML file is, as the JellyfiSSH file is: a byte-order mark,
// else the encoding its declaration names, else UTF-8. The declaration itself describes
// only the bytes.
TEST_F(TelnetLauncherImportTest, SourcesAreDecodedAsAnyXmlFileIs) {
  const std::string body =
      "<Groups><Group name='Z\xC3\xBCrich'>\n"
      "<Bookmark name='B\xC3\xBCro' login='u' server='s.example' port='22' type='ssh2'/>\n"
      "</Group></Groups>\n";
  std::string latin1 = body;
  for (std::size_t at; (at = latin1.find("\xC3\xBC")) != std::string::npos;)
    latin1.replace(at, 2, "\xFC");
  const std::string utf16_declaration = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n";
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"Utf8", body},
      {"Declaration", "<?xml version='1.0'?>" + body},
      {"DeclarationNamingUtf8",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + body},
      {"Utf8ByteOrderMark", "\xEF\xBB\xBF" + body},
      {"Utf8ByteOrderMarkAndDeclaration", "\xEF\xBB\xBF<?xml version='1.0'?>\n" + body},
      {"Utf16LittleEndian", "\xFF\xFE" + Utf16(utf16_declaration + body, false)},
      {"Utf16BigEndian", "\xFE\xFF" + Utf16(utf16_declaration + body, true)},
      {"Utf16BigEndianWithoutMark", Utf16(body, true)},
      {"Latin1Declared", "<?xml version='1.0' encoding='ISO-8859-1'?>\n" + latin1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PutSource(TelnetLauncherFile(), c.bytes);
    Import();
    EXPECT_EQ(Outline(LastRoot()),
              (std::vector<std::string>{"[TelnetLauncher Import]", "  [Z\xC3\xBCrich]",
                                        "    B\xC3\xBCro = u@s.example:22 SSH/2/Auto"}));
  }
}

TEST_F(TelnetLauncherImportTest, PortNumberForTheKeyringSearch) {
  struct Case {
    const char* text;
    std::int32_t port;
  };
  const Case cases[] = {{"22", 22},
                        {" 2222", 2222},
                        {"22abc", 22},
                        {"", 0},
                        {"abc", 0},
                        {"+23", 23},
                        {"-1", -1},
                        {"65535", 65535},
                        {"2147483647", 2147483647},
                        {"2147483648", 0},
                        {"99999999999999999999", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(TelnetLauncherImport::PortNumber(c.text), c.port) << c.text;
  }
}

// Passwords on request: each bookmark is looked up by user, server, protocol (ssh,
// telnet, or any for SFTP and FTP) and port; what is found becomes the new
// connection's own item, what is not found is no failure.
TEST_F(TelnetLauncherImportTest, PasswordsFoundAreStoredForTheNewConnections) {
  keyring_->AddInternetPassword({"pat", "p.example", "ssh", 22}, "ssh secret");
  keyring_->AddInternetPassword({"rae", "r.example", "telnet", 23}, "telnet secret");
  keyring_->AddInternetPassword({"quinn", "q.example", "sftp", 2222}, "sftp secret");
  keyring_->AddInternetPassword({"fay", "f.example", "ftp", 21}, "ftp secret");
  keyring_->AddInternetPassword({"wes", "w.example", "sftp", 22}, "not for ssh");
  keyring_->AddInternetPassword({"pat", "p.example", "ssh", 2200}, "other port");
  PutSource(TelnetLauncherFile(),
            OneGroup({{"ssh", "pat", "p.example", "22", "SSH2", ""},
                      {"telnet", "rae", "r.example", "23", "telnet", ""},
                      {"sftp", "quinn", "q.example", "2222", "sftp2", ""},
                      {"ftp", "fay", "f.example", "21", "ftp", ""},
                      {"wrong protocol", "wes", "w.example", "22", "ssh1", ""},
                      {"unknown type", "pat", "p.example", "22", "rsh", ""},
                      {"nothing stored", "nat", "n.example", "22", "ssh2", ""}}));
  struct Expect {
    const char* label;
    const char* password;
  };
  const Expect expected[] = {{"nothing stored", ""},  {"unknown type", "ssh secret"},
                             {"wrong protocol", ""},  {"ftp", "ftp secret"},
                             {"sftp", "sftp secret"}, {"telnet", "telnet secret"},
                             {"ssh", "ssh secret"}};

  Import(false);
  EXPECT_EQ(keyring_->Calls(desktop::KeyringOperation::kReadInternet), 0);
  for (const auto& c : Connections(LastRoot()))
    EXPECT_EQ(keyring_->GenericCount("Portulan", c->UID), 0u);

  Import(true);
  EXPECT_EQ(keyring_->Calls(desktop::KeyringOperation::kReadInternet), 7);
  const auto conns = Connections(LastRoot());
  ASSERT_EQ(conns.size(), std::size(expected));
  for (std::size_t i = 0; i < conns.size(); ++i) {
    SCOPED_TRACE(expected[i].label);
    EXPECT_EQ(conns[i]->Label, expected[i].label);
    EXPECT_EQ(Controller::GetPasswordFromKeychain(conns[i]->UID), expected[i].password);
    EXPECT_EQ(keyring_->GenericCount("Portulan", conns[i]->UID), *expected[i].password ? 1u : 0u);
  }
}

// A keyring that refuses to store ends the import: what was added stays in the tree,
// unsaved; the next save writes it and the file reads back whole.
TEST_F(TelnetLauncherImportTest, RefusedPasswordStoreKeepsWhatWasAdded) {
  keyring_->AddInternetPassword({"b", "b.example", "ssh", 22}, "secret");
  keyring_->FailWith(desktop::KeyringOperation::kStoreGeneric, desktop::KeyringStatus::kLocked);
  PutSource(TelnetLauncherFile(), OneGroup({{"a", "a", "a.example", "22", "ssh2", ""},
                                            {"b", "b", "b.example", "22", "ssh2", ""},
                                            {"c", "c", "c.example", "22", "ssh2", ""}}) +
                                      "<Groups><Group name='later'/></Groups>");
  const auto index_before = Controller::ConnectionList;
  EXPECT_THROW(Import(true), fw::KeyChainException);
  EXPECT_EQ(Outline(LastRoot()), (std::vector<std::string>{"[TelnetLauncher Import]", "  [g]",
                                                           "    c = c@c.example:22 SSH/2/Auto",
                                                           "    b = b@b.example:22 SSH/2/Auto"}));
  EXPECT_EQ(SavedCatalogue(), saved_before_);
  EXPECT_EQ(Controller::ConnectionList, index_before);

  keyring_->FailWith(desktop::KeyringOperation::kStoreGeneric, desktop::KeyringStatus::kOk);
  ExpectTheNextSaveKeepsTheTree();
}

TEST_F(TelnetLauncherImportTest, UnusableFilesChangeNothing) {
  ExpectEachFailsChangingNothing(
      TelnetLauncherFile(),
      {
          {"NoFolder", [] {}},
          {"NoFile", [] { fs::create_directories(TelnetLauncherFile().parent_path()); }},
          {"FolderInPlaceOfTheFile", [] { fs::create_directories(TelnetLauncherFile()); }},
          {"BrokenXml",
           [] { PutSource(TelnetLauncherFile(), "<Groups><Group name='g'></Groups>"); }},
          {"ClosesTheWrapper", [] { PutSource(TelnetLauncherFile(), "</root><root>"); }},
          {"DeclarationNotAtTheStart",
           [] { PutSource(TelnetLauncherFile(), "<Groups/><?xml version='1.0'?>"); }},
          {"InvalidUtf8",
           [] { PutSource(TelnetLauncherFile(), "<Groups><Group name='\xFF'/></Groups>"); }},
          {"InvalidInItsDeclaredEncoding",
           [] {
             PutSource(TelnetLauncherFile(),
                       "<?xml version='1.0' encoding='UTF-8'?><Groups name='\xC3'/>");
           }},
          {"DocumentType",
           [] {
             PutSource(
                 TelnetLauncherFile(),
                 "<!DOCTYPE r [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><Groups>&e;</Groups>");
           }},
          {"UndeclaredEntity", [] { PutSource(TelnetLauncherFile(), "<Groups name='&e;'/>"); }},
          {"TooLarge",
           [] {
             PutSource(
                 TelnetLauncherFile(),
                 "<Groups>" + std::string(fw::XmlDocument::kMaxSourceBytes, '\n') + "</Groups>");
           }},
      },
      [this] { EXPECT_ANY_THROW(Import(true)); });
}

// The same lookups on the real Secret Service of the test session: network passwords as
// other programs leave them, and the stored items as other programs see them.
class TelnetLauncherKeyringTest : public TelnetLauncherImportTest {
 protected:
  void SetUp() override {
    TESTSUPPORT_SKIP_WITHOUT_TEST_KEYRING();
    TelnetLauncherImportTest::SetUp();
    desktop::SetKeyringBackendForTesting(nullptr);
    suffix_ = testsupport::RandomHex(8) + ".example";
  }
  void TearDown() override {
    if (!testsupport::HasPrivateTestKeyring()) return;
    for (const auto& server : servers_) desktop::testing::DeleteInternetPasswords(server);
    if (Tree().RootNodeCount() > 0) {
      for (const auto& c : Connections(LastRoot())) Controller::DeletePasswordFromKeychain(c);
    }
    TelnetLauncherImportTest::TearDown();
  }
  std::string Server(const std::string& name) {
    servers_.push_back(name + "." + suffix_);
    return servers_.back();
  }
  void AddNetworkPassword(const std::string& user, const std::string& server,
                          const std::string& protocol, int port, const std::string& password) {
    ASSERT_EQ(desktop::testing::AddInternetPassword({user, server, protocol, port}, password),
              desktop::KeyringStatus::kOk);
  }

  std::string suffix_;
  std::vector<std::string> servers_;
};

TEST_F(TelnetLauncherKeyringTest, CopiesNetworkPasswordsIntoTheConnectionsItems) {
  const std::string ssh = Server("ssh"), telnet = Server("telnet"), sftp = Server("sftp"),
                    none = Server("none");
  AddNetworkPassword("pat", ssh, "ssh", 22, "p\xC3\xA4ss \"w0rd\"");
  AddNetworkPassword("pat", ssh, "ssh", 2222, "other port");
  AddNetworkPassword("rae", telnet, "telnet", 23, "telnet secret");
  AddNetworkPassword("quinn", sftp, "sftp", 22, "sftp secret");
  PutSource(TelnetLauncherFile(), OneGroup({{"ssh", "pat", ssh, "22", "ssh2", ""},
                                            {"telnet", "rae", telnet, "23", "telnet", ""},
                                            {"sftp", "quinn", sftp, "22", "sftp2", ""},
                                            {"ssh to telnet", "rae", telnet, "23", "ssh1", ""},
                                            {"none", "nat", none, "22", "ssh2", ""}}));
  Import(true);
  struct Expect {
    const char* label;
    const char* password;  // nullptr: no item
  };
  const Expect expected[] = {{"none", nullptr},
                             {"ssh to telnet", nullptr},
                             {"sftp", "sftp secret"},
                             {"telnet", "telnet secret"},
                             {"ssh", "p\xC3\xA4ss \"w0rd\""}};
  const auto conns = Connections(LastRoot());
  ASSERT_EQ(conns.size(), std::size(expected));
  for (std::size_t i = 0; i < conns.size(); ++i) {
    SCOPED_TRACE(expected[i].label);
    ASSERT_EQ(conns[i]->Label, expected[i].label);
    std::vector<desktop::testing::KeyringItem> items;
    ASSERT_EQ(desktop::testing::ListGenericItems("Portulan", conns[i]->UID, &items),
              desktop::KeyringStatus::kOk);
    if (expected[i].password == nullptr) {
      EXPECT_TRUE(items.empty());
      continue;
    }
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].secret, expected[i].password);
    EXPECT_EQ(items[0].label, std::string("Portulan: ") + expected[i].label);
  }
}

}  // namespace
}  // namespace importtest
