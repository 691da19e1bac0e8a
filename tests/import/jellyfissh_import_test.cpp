// JellyfiSSH bookmarks: fields by position, one folder per distinct group in the order
// the groups first occur, the protocol and encryption tables, and every way the file
// can fail before or after the import's root folder is made.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "import/JellyfisshImport.h"
#include "import_fixture.h"
#include "platform/framework/xml/xml_document.h"

namespace importtest {
namespace {

// One bookmark of `count` fields named f0, f1, ...; `values` sets fields by position.
std::string Bookmark(const std::map<int, std::string>& values, int count = 29) {
  // Unset positions become empty elements, e.g. Bookmark({{0, "x"}}, 2) gives
  // "<bookmark><f0>x</f0><f1/></bookmark>". The default of 29 reaches index 28, the group field; a
  // count of 28 leaves a bookmark one field short.
  std::string xml = "<bookmark>";
  for (int i = 0; i < count; ++i) {
    const std::string tag = "f" + std::to_string(i);
    auto v = values.find(i);
    xml += v == values.end() ? "<" + tag + "/>" : "<" + tag + ">" + v->second + "</" + tag + ">";
  }
  return xml + "</bookmark>\n";
}

// Other tests here use other top-level names (such as "<j>"), so only the nesting of a list inside
// the top element matters to these tests.
std::string Document(const std::vector<std::string>& bookmarks) {
  std::string xml = "<jellyfissh>\n<list>\n";
  for (const auto& b : bookmarks) xml += b;
  return xml + "</list>\n</jellyfissh>\n";
}

class JellyfisshImportTest : public ImportTest {
 protected:
  // A fresh importer per call, so each call is its own run with its own root folder.
  void Import(bool passwords = false) { JellyfisshImport().Process(passwords); }
};

TEST_F(JellyfisshImportTest, ImportsOneFolderPerGroupInFirstOccurrenceOrder) {
  PutSource(JellyfishFile(), testsupport::ReadFile(kData + "/jellyfissh_bookmarks.xml"));
  Import();
  // Groups are told apart by exact text, so "Work" and "work" make two folders. An empty group
  // name gives a folder "[]", and an empty label gives a line starting with " = ".
  EXPECT_EQ(Outline(LastRoot()), (std::vector<std::string>{
                                     "[JellyfiSSH Import]",
                                     "  [Work]",
                                     "    Mail server = pat@mail.example.org:22 SSH/2/blowfish",
                                     "    Router = @192.168.1.1:23 Telnet/Auto/Auto",
                                     "  [Home]",
                                     "    Backups = quinn@10.0.0.2:2222 SFTP/Auto/aes128-cbc",
                                     "    No space = n@n.example:22 SSH/Auto/arcfour",
                                     "  []",
                                     "     = anon@ftp.example.net:21 FTP/Auto/Auto",
                                     "    Old box = old@old.example: SSH/1/3des",
                                     "  [work]",
                                     "    Case = c@case.example:22 SSH/2/Auto",
                                 }));
  // Seven connections: two under Work, two under Home, two under the unnamed group and one under
  // work.
  ExpectOneImportSavedBeside("JellyfiSSH Import", 7);
  // Nothing but the fields read comes from the file.
  for (const auto& c : Connections(LastRoot())) {
    EXPECT_EQ(c->Notes, "");
    EXPECT_EQ(c->Directory, "");
    EXPECT_EQ(c->EscapeChar, "");
    EXPECT_TRUE(c->Commands.empty());
  }
}

// Field 3 holds the protocol and field 4 the encryption. Per the rows below, matching ignores
// case; "ssh 1" and "ssh 2" set the version, while an unknown protocol, an empty one or "ssh  2"
// with two blanks falls back to SSH/Auto. An encryption that is empty, "auto", "none", "rot13" or
// starts with a blank gives Auto.
TEST_F(JellyfisshImportTest, ProtocolAndEncryptionTables) {
  struct Case {
    const char* protocol;
    const char* encryption;
    const char* expected;  // Type/Version/Encryption
  };
  const Case cases[] = {
      {"SSH 2", "Blowfish", "SSH/2/blowfish"},
      {"ssh 1", "AES256-CTR", "SSH/1/aes256-ctr"},
      {"sftp", "3des", "SFTP/Auto/3des"},
      {"SFTP", "arcfour256", "SFTP/Auto/arcfour256"},
      {"ftp", "", "FTP/Auto/Auto"},
      {"TELNET", "none", "Telnet/Auto/Auto"},
      {"ssh2", "Auto", "SSH/Auto/Auto"},
      {"", "auto", "SSH/Auto/Auto"},
      {"rlogin", "rot13", "SSH/Auto/Auto"},
      {"ssh  2", " blowfish", "SSH/Auto/Auto"},
      {"ssh 3", "des", "SSH/Auto/des"},
  };
  // Each case adds another root, so LastRoot is always this case's own.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.protocol) + " | " + c.encryption);
    PutSource(JellyfishFile(),
              Document({Bookmark({{0, "x"}, {3, c.protocol}, {4, c.encryption}, {28, "g"}})}));
    Import();
    auto conn = Connections(LastRoot()).at(0);
    EXPECT_EQ(conn->Type + "/" + conn->Version + "/" + conn->Encryption, c.expected);
  }
}

// Texts stay as written: blanks around the label survive, entities and CDATA are decoded, and a
// port that is no number is kept. For the group, "<nested>in</nested>a group" yields "in", while
// the comment in the second one drops out to give "ina group".
TEST_F(JellyfisshImportTest, FieldTextsAreTakenAsTheyStand) {
  PutSource(JellyfishFile(),
            Document({Bookmark({{0, " two  blanks "},
                                {1, "&lt;user&gt; &amp; co"},
                                {2, "<![CDATA[h<o>st]]>"},
                                {15, "not a port"},
                                {28, "<nested>in</nested>a group"}}),
                      Bookmark({{0, "caf\xC3\xA9"}, {28, "in<!-- no -->a group"}})}));
  Import();
  EXPECT_EQ(
      Outline(LastRoot()),
      (std::vector<std::string>{"[JellyfiSSH Import]", "  [in]",
                                "     two  blanks  = <user> & co@h<o>st:not a port SSH/Auto/Auto",
                                "  [ina group]", "    caf\xC3\xA9 = @: SSH/Auto/Auto"}));
}

// Even an empty list makes and saves the root folder.
TEST_F(JellyfisshImportTest, EmptyListGivesAnEmptyRootFolderAndIsSaved) {
  PutSource(JellyfishFile(), "<jellyfissh>\n  <list>\n  </list>\n</jellyfissh>\n");
  Import();
  EXPECT_EQ(Outline(LastRoot()), std::vector<std::string>{"[JellyfiSSH Import]"});
  EXPECT_NE(SavedCatalogue().find("<string>JellyfiSSH Import</string>"), std::string::npos);
}

// Asking for passwords still leaves the keyring with no reads and no stores.
TEST_F(JellyfisshImportTest, PasswordsAreNeitherSearchedNorStored) {
  PutSource(JellyfishFile(), Document({Bookmark({{0, "a"}, {1, "u"}, {2, "h"}, {28, "g"}})}));
  Import(true);
  EXPECT_EQ(keyring_->Calls(desktop::KeyringOperation::kReadInternet), 0);
  EXPECT_EQ(keyring_->Calls(desktop::KeyringOperation::kStoreGeneric), 0);
}

// A second run leaves the first branch as it was and gives the second identical contents, but no
// identity is shared between them.
TEST_F(JellyfisshImportTest, ImportingTwiceAddsASecondBranchWithNewIdentities) {
  PutSource(JellyfishFile(), testsupport::ReadFile(kData + "/jellyfissh_bookmarks.xml"));
  Import();
  const Node first = LastRoot();
  const auto first_outline = Outline(first);
  Import();
  const Node second = LastRoot();
  ASSERT_NE(first, second);
  EXPECT_EQ(Tree().RootNodeCount(), 3);
  EXPECT_EQ(Outline(first), first_outline);
  EXPECT_EQ(Outline(second), first_outline);
  std::set<std::string> uids;
  for (const auto& c : Connections(first)) uids.insert(c->UID);
  for (const auto& c : Connections(second)) EXPECT_EQ(uids.count(c->UID), 0u) << c->Label;
}

// A file that cannot be had or read whole fails before the root folder: the catalogue,
// in the tree and on disk, stays as it was.
TEST_F(JellyfisshImportTest, UnusableFilesChangeNothing) {
  // One element carrying 20000 attributes.
  std::string crowded = "<jellyfissh><list><bookmark";
  for (int i = 0; i < 20000; ++i) crowded += " a" + std::to_string(i) + "=''";
  crowded += "/></list></jellyfissh>";
  // Each case must throw before the root folder exists; the helper then checks the tree and the
  // saved file are unchanged.
  ExpectEachFailsChangingNothing(
      JellyfishFile(),
      {
          {"NoFolder", [] {}},
          {"NoFile", [] { fs::create_directories(JellyfishFile().parent_path()); }},
          {"FolderInPlaceOfTheFile", [] { fs::create_directories(JellyfishFile()); }},
          {"Fifo",
           [] {
             fs::create_directories(JellyfishFile().parent_path());
             // Opening a FIFO for reading waits for a writer, so this case passes only if the
             // importer refuses it without reading.
             ASSERT_EQ(::mkfifo(JellyfishFile().c_str(), 0600), 0);
           }},
          {"Empty", [] { PutSource(JellyfishFile(), ""); }},
          {"BrokenXml",
           [] { PutSource(JellyfishFile(), Document({"<bookmark><f0>x</bookmark>"})); }},
          {"CutShort", [] { PutSource(JellyfishFile(), Document({Bookmark({})}).substr(0, 100)); }},
          {"ExternalEntity",
           [] {
             // A DOCTYPE naming an external entity is refused, not expanded.
             PutSource(JellyfishFile(),
                       "<!DOCTYPE j [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><j><l>&e;</l></j>");
           }},
          {"DeclaredAttributes",
           [] {
             // A DOCTYPE that declares attribute defaults is refused as well.
             PutSource(JellyfishFile(), "<!DOCTYPE j [<!ATTLIST f0 x CDATA 'v'>]><j><l/></j>");
           }},
          {"InvalidUtf8",
           [] {
             // A 0xFF byte never occurs in valid UTF-8.
             PutSource(JellyfishFile(), Document({Bookmark({{0, "\xFF"}})}));
           }},
          {"CrowdedElement", [&crowded] { PutSource(JellyfishFile(), crowded); }},
          {"TooLarge",
           [] {
             // kMaxSourceBytes blanks plus the surrounding tags put the file over the limit.
             PutSource(JellyfishFile(),
                       "<j><l>" + std::string(fw::XmlDocument::kMaxSourceBytes, ' ') + "</l></j>");
           }},
      },
      [this] { EXPECT_ANY_THROW(Import()); });
}

// Failing after the root folder was made keeps what was added, unsaved and unindexed;
// the next save writes it, and the file then reads back whole.
TEST_F(JellyfisshImportTest, FailuresHalfWayKeepWhatWasAdded) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> kept;
  };
  // With no list, the root already exists when the import fails, so it stays empty. With the third
  // bookmark lacking field 28, "a" and "b" stay in their folders and "d" is never reached.
  const Case cases[] = {
      {"NoBookmarkList",
       "<jellyfissh>\n  <!-- nothing -->\n</jellyfissh>",
       {"[JellyfiSSH Import]"}},
      {"ThirdBookmarkCutShort",
       Document({Bookmark({{0, "a"}, {28, "one"}}), Bookmark({{0, "b"}, {28, "two"}}),
                 Bookmark({{0, "c"}, {28, "one"}}, 28), Bookmark({{0, "d"}, {28, "one"}})}),
       {"[JellyfiSSH Import]", "  [one]", "    a = @: SSH/Auto/Auto", "  [two]",
        "    b = @: SSH/Auto/Auto"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PutSource(JellyfishFile(), c.file);
    // The connection index is compared by pointer: a half-way failure must not rebuild it.
    const auto index_before = Controller::ConnectionList;
    EXPECT_ANY_THROW(Import());
    EXPECT_EQ(Outline(LastRoot()), c.kept);
    EXPECT_EQ(SavedCatalogue(), saved_before_);
    EXPECT_EQ(Controller::ConnectionList, index_before);
  }

  // The tree now holds "Existing" and two partial roots; one save and a restart must bring all of
  // it back.
  ExpectTheNextSaveKeepsTheTree();
}

}  // namespace
}  // namespace importtest
