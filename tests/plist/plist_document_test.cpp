// Loading and saving whole documents: header lines, missing and unreadable files,
// atomic saves, and binary files through plistutil.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <vector>

#include "platform/framework/core/shell.h"
#include "plist_test_util.h"
#include "tests/support/unnamed_files.h"

using namespace plisttest;

namespace {

const std::string kEntries = "\t<key>a</key>\n\t<string>x</string>\n";

// Restores the real shell after a test that fakes it.
struct ShellHookGuard {
  ~ShellHookGuard() { fw::Shell::SetHook(nullptr); }
};

std::size_t FilesIn(const std::string& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

void MakeBinary(const TempDir& dir, const std::string& name, const std::string& xmlBody) {
  WriteFile(dir.File("src.xml"), kDefaultHead + xmlBody);
  fw::ShellResult r = fw::Shell::Execute(
      {"plistutil", "-i", dir.File("src.xml"), "-o", dir.File(name), "-f", "bin"});
  ASSERT_TRUE(r.started);
  ASSERT_EQ(fw::FolderItem(dir.File(name)).ReadPrefix(8), "bplist00");
  std::filesystem::remove(dir.File("src.xml"));
}

// The XML form plistutil gives of the binary file `name`.
std::string XmlOf(const TempDir& dir, const std::string& name) {
  fw::ShellResult r = fw::Shell::Execute(
      {"plistutil", "-i", dir.File(name), "-o", dir.File(name + ".xml"), "-f", "xml"});
  EXPECT_TRUE(r.started);
  std::string xml = ReadFile(dir.File(name + ".xml"));
  std::filesystem::remove(dir.File(name + ".xml"));
  return xml;
}

// The working folders of binary documents in TMPDIR.
std::vector<std::string> WorkFolders() {
  std::vector<std::string> found;
  for (const auto& e :
       std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
    if (e.path().filename().string().rfind("portulan-plist-", 0) == 0) found.push_back(e.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

TEST(Document, MissingFileGivesNewDocumentAndFirstSaveCreatesIt) {
  TempDir dir;
  TestDoc doc{fw::FolderItem(dir.File("p.plist"))};
  EXPECT_TRUE(doc.error);
  EXPECT_EQ(doc.errorMessage, dir.File("p.plist") + " does not exist");
  EXPECT_EQ(doc.root->count(), 0);
  EXPECT_EQ(doc.root->name, "root");
  doc.root->SetString("a", "x");
  doc.Save(true);
  EXPECT_EQ(ReadFile(dir.File("p.plist")), kDefaultHead + kEntries + kTail);
  EXPECT_EQ(FilesIn(dir.path()), 1u);  // no temporary file left behind
}

TEST(Document, RootNodeErrorsReachTheDocument) {
  TempDir dir;
  TestDoc doc{fw::FolderItem(dir.File("p.plist"))};
  doc.root->SetString("s", "x");
  doc.root->SetInteger("s", 1);
  EXPECT_TRUE(doc.error);
  EXPECT_EQ(doc.errorMessage, "Type Mismatch: s is a string");
}

TEST(Document, HeaderLinesKeptAsRead) {
  TempDir dir;
  const std::string head =
      "<?xml version=\"1.0\"?>\n<!-- a comment -->\n\n<!DOCTYPE other>\n<plist version=\"1.0\">\n"
      "\t<dict>\n<dict>\n";
  WriteFile(dir.File("p.plist"), head + kEntries + "</dict>\n</plist>\ntrailing junk\n");
  TestDoc doc{fw::FolderItem(dir.File("p.plist"))};
  EXPECT_FALSE(doc.error);
  ASSERT_EQ(doc.headers.size(), 8u);
  EXPECT_EQ(doc.headers[0], "");
  EXPECT_EQ(doc.headers[6], "\t<dict>");  // an indented "<dict>" does not end the header
  doc.Save(true);
  doc.Save(true);
  EXPECT_EQ(ReadFile(dir.File("p.plist")), head + kEntries + kTail);
}

TEST(Document, FirstLineDict) {
  TempDir dir;
  WriteFile(dir.File("p.plist"), "<dict>\n" + kEntries + "</dict>\n");
  TestDoc doc{fw::FolderItem(dir.File("p.plist"))};
  EXPECT_FALSE(doc.error);
  EXPECT_EQ(doc.headers, (std::vector<std::string>{"", "<dict>"}));
  EXPECT_EQ(doc.root->GetString("a"), "x");
}

TEST(Document, EmptyRootWrittenAsSelfClosingDict) {
  TempDir dir;
  WriteFile(dir.File("p.plist"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict/>\n"
            "</plist>\n");
  TestDoc doc{fw::FolderItem(dir.File("p.plist"))};
  EXPECT_FALSE(doc.error) << doc.errorMessage;
  EXPECT_EQ(doc.root->count(), 0);
  doc.root->SetBoolean("b", true);
  doc.Save(true);
  TestDoc again{fw::FolderItem(dir.File("p.plist"))};
  EXPECT_FALSE(again.error) << again.errorMessage;
  EXPECT_TRUE(again.root->GetBoolean("b", false));
}

TEST(Document, NotAPlistFileStartsOverAndSavesAReadableFile) {
  TempDir dir;
  WriteFile(dir.File("p.plist"), "hello\n\t<dict>\nworld\n");
  TestDoc doc{fw::FolderItem(dir.File("p.plist"))};
  EXPECT_TRUE(doc.error);
  EXPECT_EQ(doc.errorMessage, "Not a plist file");
  EXPECT_EQ(doc.root->count(), 0);
  doc.root->SetString("a", "x");
  doc.Save(true);
  EXPECT_EQ(ReadFile(dir.File("p.plist")), kDefaultHead + kEntries + kTail);
  doc.Save(true);  // does not grow
  EXPECT_EQ(ReadFile(dir.File("p.plist")), kDefaultHead + kEntries + kTail);
}

// Only "</plist>" may follow the root: anything else would be dropped by the next save.
TEST(Document, LinesAfterTheRootAreReported) {
  struct Case {
    const char* name;
    std::string after;
    bool complete;
  } cases[] = {
      {"plist end", "</plist>\n", true},
      {"blank lines", "\n</plist>\n\n", true},
      {"nothing", "", true},
      {"entries", "\t<key>b</key>\n\t<string>y</string>\n</plist>\n", false},
      {"second dict", "<dict>\n</dict>\n</plist>\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.File("p.plist"), kDefaultHead + kEntries + "</dict>\n" + c.after);
    TestDoc doc{fw::FolderItem(dir.File("p.plist"))};
    EXPECT_FALSE(doc.error) << doc.errorMessage;
    EXPECT_EQ(doc.incomplete(), !c.complete);
    EXPECT_EQ(doc.root->GetString("a"), "x");
  }
}

TEST(Document, AlternateFileReadAndLeftUnchanged) {
  TempDir dir;
  WriteFile(dir.File("alt.plist"), kDefaultHead + kEntries + kTail);
  TestDoc doc{fw::FolderItem(dir.File("p.plist")), fw::FolderItem(dir.File("alt.plist"))};
  EXPECT_FALSE(doc.error);
  EXPECT_EQ(doc.root->GetString("a"), "x");
  doc.root->SetString("a", "changed");
  doc.Save(true);
  EXPECT_EQ(ReadFile(dir.File("alt.plist")), kDefaultHead + kEntries + kTail);
  EXPECT_NE(ReadFile(dir.File("p.plist")).find("changed"), std::string::npos);
}

TEST(Document, BothFilesMissingNamesTheAlternate) {
  TempDir dir;
  TestDoc doc{fw::FolderItem(dir.File("p.plist")), fw::FolderItem(dir.File("alt.plist"))};
  EXPECT_EQ(doc.errorMessage, dir.File("alt.plist") + " does not exist");
}

TEST(Document, SaveIntoUnwritablePlaceChangesNothing) {
  TempDir dir;
  WriteFile(dir.File("file"), "not a folder");
  // A path below a regular file cannot be created, even by root.
  TestDoc doc{fw::FolderItem(dir.File("file/p.plist"))};
  doc.root->SetString("a", "x");
  doc.Save(true);
  EXPECT_TRUE(doc.error);
  EXPECT_EQ(doc.errorMessage, "Could not open file for saving: Not a directory");
  EXPECT_EQ(ReadFile(dir.File("file")), "not a folder");
  EXPECT_EQ(FilesIn(dir.path()), 1u);
}

// A save through links whose last one leads into a folder that is not there (a sync
// folder not mounted) makes nothing and names that folder, not one of a link on the way:
// chains of one, two and three links, written absolute and relative.
TEST(Document, SaveThroughLinksIntoAMissingFolderNamesTheFolderOfTheLast) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // where, and as written
  };
  TempDir dir;
  const std::string base = dir.path().string();
  const std::string end = base + "/gone/p.plist";
  const Case cases[] = {
      {"one, absolute", {{"p.plist", end}}},
      {"one, relative", {{"p.plist", "gone/p.plist"}}},
      {"two, absolute", {{"p.plist", base + "/a/l1"}, {"a/l1", end}}},
      {"two, relative", {{"p.plist", "a/l1"}, {"a/l1", "../gone/p.plist"}}},
      {"three, absolute",
       {{"p.plist", base + "/a/l1"}, {"a/l1", base + "/b/c/l2"}, {"b/c/l2", end}}},
      {"three, relative",
       {{"p.plist", "a/l1"}, {"a/l1", "../b/c/l2"}, {"b/c/l2", "../../gone/p.plist"}}},
  };
  std::filesystem::create_directories(dir.File("a"));
  std::filesystem::create_directories(dir.File("b/c"));
  const std::string gone = (std::filesystem::canonical(dir.path()) / "gone").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [at, to] : c.links) {
      std::filesystem::remove(dir.File(at));
      std::filesystem::create_symlink(to, dir.File(at));
    }
    TestDoc doc{fw::FolderItem(dir.File("p.plist"))};
    doc.root->SetString("a", "x");
    doc.Save(true);
    EXPECT_TRUE(doc.error);
    EXPECT_EQ(doc.errorMessage, "Could not open file for saving: it is a link to \"" +
                                    c.links.front().second + "\", and the folder \"" + gone +
                                    "\" it leads into is not there");
    EXPECT_FALSE(std::filesystem::exists(dir.File("gone")));
    for (const auto& [at, to] : c.links) {
      EXPECT_TRUE(std::filesystem::is_symlink(dir.File(at))) << at;
      std::filesystem::remove(dir.File(at));
    }
  }
}

// A save cut short by a full disk keeps the file as it was and says so, whether the new
// file is unnamed until it replaces the old one or, where the file system has no unnamed
// files, named.
TEST(Document, FullDiskKeepsTheFileWithEitherKindOfNewFile) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed new file" : "named new file");
    std::optional<testsupport::WithoutUnnamedFiles> named;
    if (!unnamed) named.emplace();
    TempDir dir;
    WriteFile(dir.File("p.plist"), kDefaultHead + kEntries + kTail);
    enum : int { kToldTheDiskIsFull, kSaidItWorked, kOtherMessage };
    const int result = testsupport::WithFileSizeLimit(1024, [&] {
      TestDoc doc{fw::FolderItem(dir.File("p.plist"))};
      doc.root->SetString("a", std::string(100000, 'y'));
      doc.Save(true);
      if (!doc.error) return kSaidItWorked;
      if (doc.errorMessage != "Could not write file for saving: File too large") {
        std::cerr << doc.errorMessage << '\n';
        return kOtherMessage;
      }
      return kToldTheDiskIsFull;
    });
    EXPECT_EQ(result, kToldTheDiskIsFull);
    EXPECT_EQ(ReadFile(dir.File("p.plist")), kDefaultHead + kEntries + kTail);
    EXPECT_EQ(FilesIn(dir.path()), 1u);
  }
}

TEST(Document, FailedReplaceLeavesOldFileAndNoTemporary) {
  TempDir dir;
  WriteFile(dir.File("p.plist"), kDefaultHead + kEntries + kTail);
  TestDoc doc{fw::FolderItem(dir.File("p.plist"))};
  ASSERT_FALSE(doc.error);
  // The target turns into a folder: the new file is written but cannot replace it.
  std::filesystem::remove(dir.File("p.plist"));
  std::filesystem::create_directory(dir.File("p.plist"));
  WriteFile(dir.File("p.plist/inside"), "kept");
  doc.root->SetString("a", "y");
  doc.Save(true);
  EXPECT_TRUE(doc.error);
  EXPECT_EQ(doc.errorMessage, "Could not write file for saving: Is a directory");
  EXPECT_EQ(ReadFile(dir.File("p.plist/inside")), "kept");
  EXPECT_EQ(FilesIn(dir.path()), 1u);
}

TEST(Document, UnreadableFileIsNeverSavedOver) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("p.plist"));
  WriteFile(dir.File("p.plist/inside"), "kept");
  TestDoc doc{fw::FolderItem(dir.File("p.plist"))};
  EXPECT_TRUE(doc.error);
  EXPECT_EQ(doc.errorMessage, dir.File("p.plist") + " could not be read");
  doc.root->SetString("a", "x");
  doc.Save(true);
  EXPECT_TRUE(doc.error);
  EXPECT_EQ(doc.errorMessage, "Could not open file for saving");
  EXPECT_EQ(ReadFile(dir.File("p.plist/inside")), "kept");
  EXPECT_EQ(FilesIn(dir.path()), 1u);
}

namespace {
// Only a regular file of a sane size is read: a FIFO would block for ever and a device
// would never end. Anything else is left as it is and never saved over.
bool OnlyRegularFilesAreRead() {
  TempDir dir;
  bool ok = true;
  auto check = [&ok](bool good, const std::string& what) {
    if (!good) std::cerr << "failed: " << what << '\n';
    ok = ok && good;
  };
  ::mkfifo(dir.File("fifo.plist").c_str(), 0600);
  std::filesystem::create_symlink("/dev/zero", dir.File("zero.plist"));
  std::filesystem::create_directory(dir.File("folder.plist"));
  WriteFile(dir.File("huge.plist"), kDefaultHead);
  std::filesystem::resize_file(dir.File("huge.plist"), std::uintmax_t{1} << 31);
  for (const char* name : {"fifo.plist", "zero.plist", "folder.plist", "huge.plist"}) {
    const std::string path = dir.File(name);
    const auto before = std::filesystem::symlink_status(path).type();
    TestDoc doc{fw::FolderItem(path)};
    check(doc.error && doc.root->count() == 0, std::string(name) + " read");
    check(doc.errorMessage.rfind(path, 0) == 0, name + (": " + doc.errorMessage));
    doc.root->SetString("a", "x");
    doc.Save(true);
    check(doc.errorMessage == "Could not open file for saving", name + (": " + doc.errorMessage));
    check(std::filesystem::symlink_status(path).type() == before, std::string(name) + " replaced");
  }
  return ok;
}
}  // namespace

// Run in a child process that a hang would kill. The scratch folder is gone before
// std::exit, which runs no destructors.
TEST(Document, OnlyRegularFilesOfASaneSizeAreRead) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(60);
        std::exit(OnlyRegularFilesAreRead() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

namespace {
// `count` string elements of `length` bytes, then one of `lastLength`, written as the
// catalogue writes its elements: straight into the file.
class Strings : public plistElementSource {
 public:
  Strings(std::size_t count, std::size_t length, std::size_t lastLength)
      : count_(count), value_(length, 'x'), last_(lastLength, 'y') {}
  bool Empty() override { return false; }
  void WriteElements(plistLines& out, std::int32_t level) override {
    for (std::size_t i = 0; i < count_; ++i) out.String(level, value_);
    out.String(level, last_);
  }

 private:
  std::size_t count_;
  std::string value_, last_;
};
}  // namespace

// What the reader takes and what a save writes end at the same byte: a save that would
// make the file one byte larger than the reader takes is refused and changes nothing;
// one of exactly that size is saved and read back whole, and one byte more is no longer
// read.
TEST(Document, SavesNoFileLargerThanItReads) {
  TempDir dir;
  auto doc = NewDoc(dir, "p.plist");
  doc->root->SetString("a", "x");
  doc->Save(true);
  ASSERT_FALSE(doc->error) << doc->errorMessage;
  const std::string old = ReadFile(dir.File("p.plist"));

  // Lines of exactly 1 MiB each, and a last one that makes up the rest.
  constexpr std::size_t kLine = std::size_t{1} << 20;
  constexpr std::size_t kLineAround = sizeof "\t\t<string></string>\n" - 1;
  const std::string around = "\t<key>big</key>\n\t<array>\n\t</array>\n";
  const std::size_t fixed = old.size() + around.size();
  const std::size_t lines = plist::kMaxFileBytes / kLine - 1;
  const std::size_t last = plist::kMaxFileBytes - fixed - lines * kLine - kLineAround;
  ASSERT_TRUE(doc->root->AddArray("big"));
  const auto big = doc->root->child("big");

  big->SetElementSource(std::make_shared<Strings>(lines, kLine - kLineAround, last + 1));
  doc->Save(true);
  EXPECT_TRUE(doc->error);
  EXPECT_EQ(doc->errorMessage, "Could not write file for saving: it would be larger than " +
                                   std::to_string(plist::kMaxFileBytes >> 20) +
                                   " MB, more than can be read back");
  EXPECT_TRUE(ReadFile(dir.File("p.plist")) == old);  // (no print of a file this large)
  EXPECT_EQ(FilesIn(dir.path()), 1u);

  doc->error = false;
  big->SetElementSource(std::make_shared<Strings>(lines, kLine - kLineAround, last));
  doc->Save(true);
  EXPECT_FALSE(doc->error) << doc->errorMessage;
  big->SetElementSource(nullptr);
  ASSERT_EQ(std::filesystem::file_size(dir.File("p.plist")), plist::kMaxFileBytes);
  {
    TestDoc back{fw::FolderItem(dir.File("p.plist"))};
    EXPECT_FALSE(back.error) << back.errorMessage;
    EXPECT_FALSE(back.incomplete());
    ASSERT_EQ(back.root->child("big")->count(), static_cast<std::int32_t>(lines + 1));
    EXPECT_EQ(back.root->child("big")->GetString("0").size(), kLine - kLineAround);
    EXPECT_TRUE(back.root->child("big")->GetString(std::to_string(lines)) ==
                std::string(last, 'y'));
  }

  std::ofstream(dir.File("p.plist"), std::ios::app) << "\n";
  TestDoc over{fw::FolderItem(dir.File("p.plist"))};
  EXPECT_TRUE(over.error);
  EXPECT_EQ(over.errorMessage, dir.File("p.plist") + " is too large to be read");
  EXPECT_EQ(over.root->count(), 0);
}

// A file marked read-only is read, and keeps its contents, text or binary, whoever
// saves: also an ordinary user, who cannot write what has the file's mode. A save says
// why.
TEST(Document, ReadOnlyFileIsNeverReplaced) {
  for (const bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    TempDir dir;
    if (binary) {
      MakeBinary(dir, "p.plist", kEntries + kTail);
    } else {
      WriteFile(dir.File("p.plist"), kDefaultHead + kEntries + kTail);
    }
    const std::string original = ReadFile(dir.File("p.plist"));
    std::filesystem::permissions(dir.File("p.plist"), std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::group_read |
                                                          std::filesystem::perms::others_read);
    auto check = [&] {
      TestDoc doc{fw::FolderItem(dir.File("p.plist"))};
      ASSERT_FALSE(doc.error) << doc.errorMessage;
      EXPECT_EQ(doc.root->GetString("a"), "x");
      doc.root->SetString("a", "changed");
      doc.Save(true);
      EXPECT_TRUE(doc.error);
      EXPECT_EQ(doc.errorMessage, "Could not open file for saving: the file is marked read-only");
      EXPECT_EQ(ReadFile(dir.File("p.plist")), original);
      EXPECT_EQ(FilesIn(dir.path()), 1u);
    };
    check();
    if (!testsupport::AsOrdinaryUser(dir.path(), check))
      GTEST_SKIP() << testsupport::kNoOrdinaryUser;
  }
}

// What saves and conversions killed part way left behind goes: only names in the
// form the program itself gives its temporary files, checked exactly, in the file's
// own folder. Nothing else does, however close its name.
TEST(Document, AbandonedTemporaryFilesAreRemoved) {
  TempDir dir;
  WriteFile(dir.File("p.plist"), kDefaultHead + kEntries + kTail);
  const std::string save = fw::FolderItem::TemporaryNameFor("p.plist");
  const std::string work = fw::FolderItem::TemporaryNameFor("p.plist temp");
  const std::vector<std::string> abandoned = {save, work};
  std::string wrongCheck = save;
  wrongCheck.back() = wrongCheck.back() == 'a' ? 'b' : 'a';
  const std::vector<std::string> kept = {
      "p.plist",
      "p.plist.tmp-Ab12Cd",  // what a mkstemp pattern makes, and a person may choose
      "p.plist.tmp-backup",
      "p.plist temp-MyCopy",
      "p.plist temp",
      "p.plist.damaged",
      wrongCheck,
      save.substr(0, save.size() - 1),
      save + "x",
      fw::FolderItem::TemporaryNameFor("q.plist"),
      fw::FolderItem::TemporaryNameFor("p.plis"),
      "x" + save,
  };
  for (const auto& name : abandoned) WriteFile(dir.File(name), "left over");
  for (const auto& name : kept) {
    if (name != "p.plist") WriteFile(dir.File(name), "mine");
  }
  // Only regular files: a folder or a link of that name stays, and so does its target.
  const std::string folder = fw::FolderItem::TemporaryNameFor("p.plist");
  const std::string link = fw::FolderItem::TemporaryNameFor("p.plist");
  std::filesystem::create_directory(dir.File(folder));
  std::filesystem::create_symlink(dir.File("p.plist.damaged"), dir.File(link));
  plist::RemoveAbandoned(fw::FolderItem(dir.File("p.plist")));
  for (const auto& name : abandoned) EXPECT_FALSE(std::filesystem::exists(dir.File(name))) << name;
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(dir.File(name))) << name;
  EXPECT_TRUE(std::filesystem::is_directory(dir.File(folder)));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File(link)));

  // A file that is a link into another folder: that folder is never cleaned.
  TempDir other;
  WriteFile(other.File("shared.plist"), kDefaultHead + kEntries + kTail);
  const std::string theirs = fw::FolderItem::TemporaryNameFor("shared.plist");
  WriteFile(other.File(theirs), "theirs");
  WriteFile(other.File("shared.plist.tmp-Ab12Cd"), "theirs");
  std::filesystem::create_symlink(other.File("shared.plist"), dir.File("linked.plist"));
  plist::RemoveAbandoned(fw::FolderItem(dir.File("linked.plist")));
  EXPECT_EQ(ReadFile(other.File(theirs)), "theirs");
  EXPECT_EQ(ReadFile(other.File("shared.plist.tmp-Ab12Cd")), "theirs");
}

TEST(Document, SaveKeepsFileModeAndSuccessDoesNotClearError) {
  TempDir dir;
  WriteFile(dir.File("p.plist"), kDefaultHead + kEntries + kTail);
  std::filesystem::permissions(dir.File("p.plist"), std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::owner_write);
  TestDoc doc{fw::FolderItem(dir.File("p.plist"))};
  doc.root->SetInteger("a", 1);  // refused: error recorded
  doc.Save(true);
  EXPECT_TRUE(doc.error);
  EXPECT_EQ(
      std::filesystem::status(dir.File("p.plist")).permissions() & std::filesystem::perms::all,
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// ---------------------------------------------------------------------- binary

TEST(BinaryDocument, ReadThroughTemporaryCopyAndWrittenBack) {
  TempDir dir;
  MakeBinary(dir, "A.plist", kEntries + kTail);
  TestDoc doc{fw::FolderItem(dir.File("A.plist"))};
  EXPECT_FALSE(doc.error) << doc.errorMessage;
  EXPECT_TRUE(doc.isBinary);
  EXPECT_EQ(doc.org.Path(), dir.File("A.plist"));
  EXPECT_EQ(doc.savePath.Name(), "A.plist temp");
  EXPECT_EQ(ReadFile(doc.savePath.Path()).rfind("<?xml", 0), 0u);
  EXPECT_EQ(doc.root->GetString("a"), "x");

  doc.root->SetString("b", "new");
  doc.Save();  // the temporary copy stays, in binary form
  EXPECT_FALSE(doc.error) << doc.errorMessage;
  EXPECT_EQ(doc.savePath.ReadPrefix(8), "bplist00");
  doc.Save(true);
  EXPECT_FALSE(doc.savePath.NameTaken());
  EXPECT_EQ(fw::FolderItem(dir.File("A.plist")).ReadPrefix(8), "bplist00");
  EXPECT_EQ(FilesIn(dir.path()), 1u);

  TestDoc again{fw::FolderItem(dir.File("A.plist"))};
  EXPECT_FALSE(again.error) << again.errorMessage;
  EXPECT_EQ(again.root->GetString("a"), "x");
  EXPECT_EQ(again.root->GetString("b"), "new");
  again.Cleanup();
}

// The copy and the conversions of a binary file are made in a folder of the document's
// own in TMPDIR that only this user may enter, never beside the file, and that folder
// goes with the document, whatever became of the conversion.
TEST(BinaryDocument, WorkingCopyIsInAPrivateFolderThatGoesWithTheDocument) {
  TempDir dir;
  MakeBinary(dir, "A.plist", kEntries + kTail);
  {
    TestDoc doc{fw::FolderItem(dir.File("A.plist"))};
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    const fw::FolderItem folder = doc.savePath.Parent();
    EXPECT_EQ(WorkFolders(), std::vector<std::string>{folder.Path()});
    struct stat st {};
    ASSERT_EQ(::lstat(folder.Path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(FilesIn(folder.Path()), 1u);
    doc.root->SetString("b", "new");
    doc.Save();
    EXPECT_FALSE(doc.error) << doc.errorMessage;
    EXPECT_EQ(FilesIn(folder.Path()), 1u);  // the copy, in binary form
    EXPECT_EQ(FilesIn(dir.path()), 1u);
  }
  EXPECT_TRUE(WorkFolders().empty());

  // A conversion that fails (the one that expands too far is below).
  {
    ShellHookGuard guard;
    fw::Shell::SetHook([](const std::vector<std::string>&) { return fw::ShellResult{}; });
    TestDoc doc{fw::FolderItem(dir.File("A.plist"))};
    EXPECT_TRUE(doc.error);
    doc.Save(true);
  }
  EXPECT_TRUE(WorkFolders().empty());
  EXPECT_EQ(FilesIn(dir.path()), 1u);
}

// A binary catalogue is read also where the person may not write: its copy is made in
// their own folder. Saving it still replaces it beside itself, so there it fails as for
// a text file, naming the folder, and the file stays as it was.
TEST(BinaryDocument, FileInAFolderThePersonMayNotWriteIsRead) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("ro"));
  std::filesystem::create_directory(dir.File("tmp"));
  MakeBinary(dir, "ro/A.plist", kEntries + kTail);
  const std::string original = ReadFile(dir.File("ro/A.plist"));
  auto check = [&] {
    testsupport::ScopedEnv tmp("TMPDIR", dir.File("tmp"));
    ASSERT_EQ(::chmod(dir.File("ro").c_str(), 0555), 0);
    {
      TestDoc doc{fw::FolderItem(dir.File("ro/A.plist"))};
      EXPECT_FALSE(doc.error) << doc.errorMessage;
      EXPECT_FALSE(doc.keepsFile());
      EXPECT_EQ(doc.root->GetString("a"), "x");
      doc.root->SetString("b", "new");
      doc.Save(true);
      EXPECT_TRUE(doc.error);
      EXPECT_EQ(doc.errorMessage,
                "Could not open file for saving: Permission denied in the folder \"" +
                    std::filesystem::canonical(dir.File("ro")).string() + "\"");
    }
    EXPECT_EQ(ReadFile(dir.File("ro/A.plist")), original);
    EXPECT_EQ(FilesIn(dir.File("ro")), 1u);
    EXPECT_EQ(FilesIn(dir.File("tmp")), 0u);
    ASSERT_EQ(::chmod(dir.File("ro").c_str(), 0755), 0);
  };
  if (!testsupport::AsOrdinaryUser(dir.path(), check)) GTEST_SKIP() << testsupport::kNoOrdinaryUser;
}

// `doc`, loaded from `file`, was refused as too large: it starts empty, keeps the file,
// and a save replaces nothing.
void ExpectRefusedAsTooLarge(TestDoc& doc, const std::string& file) {
  EXPECT_TRUE(doc.error);
  EXPECT_EQ(doc.errorMessage, file + " is too large to be read");
  EXPECT_TRUE(doc.keepsFile());
  EXPECT_EQ(doc.root->count(), 0);
  doc.root->SetString("b", "new");
  doc.Save(true);
  EXPECT_TRUE(doc.error);
}

// A binary file of a few kilobytes whose one text is referenced many thousand times
// expands into an XML form far past what is read: the conversion is stopped there, the
// file is refused as too large and never replaced, and memory stays as it was. The
// same file with a few references reads.
TEST(BinaryDocument, FileThatExpandsPastWhatIsReadIsRefusedAsTooLarge) {
  constexpr std::size_t kText = 10240;
  struct Case {
    const char* name;
    std::size_t references;
    bool read;
  };
  const Case cases[] = {{"few references", 3, true}, {"60,000 references", 60000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.File("A.plist"), testsupport::ExpandingBinaryPlist(c.references, kText));
    const std::string original = ReadFile(dir.File("A.plist"));
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    {
      TestDoc doc{fw::FolderItem(dir.File("A.plist"))};
      if (c.read) {
        ASSERT_FALSE(doc.error) << doc.errorMessage;
        const auto list = doc.root->child("a");
        ASSERT_TRUE(list);
        ASSERT_EQ(list->count(), static_cast<std::int32_t>(c.references));
        EXPECT_EQ(list->GetString("2"), std::string(kText, 'x'));
        continue;
      }
      ExpectRefusedAsTooLarge(doc, dir.File("A.plist"));
    }
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is in kilobytes: far less than the 256 MB read, let alone the 600 MB form.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);
    EXPECT_TRUE(ReadFile(dir.File("A.plist")) == original);
    EXPECT_EQ(FilesIn(dir.path()), 1u);
    EXPECT_TRUE(WorkFolders().empty());
  }
}

namespace {

// The XML text of a catalogue of `count` connections, each with notes of some 1,900
// characters, "<", ">" and "&" among them; the connection `renamed` is labelled "new".
std::string CatalogueXml(std::size_t count, std::size_t renamed) {
  std::string notes;
  while (notes.size() < 1900) notes += "ssh -L 8080:localhost:80 &lt;host&gt; &amp;&amp; ";
  std::string xml = kDefaultHead + "\t<key>Connections</key>\n\t<array>\n";
  for (std::size_t i = 0; i < count; ++i) {
    xml += "\t\t<dict>\n\t\t\t<key>Label</key>\n\t\t\t<string>" +
           (i == renamed ? std::string("new") : "Connection " + std::to_string(i)) +
           "</string>\n\t\t\t<key>Notes</key>\n\t\t\t<string>" + std::to_string(i) + notes +
           "</string>\n\t\t\t<key>UID</key>\n\t\t\t<string>" + std::to_string(i * 7919) +
           "</string>\n\t\t</dict>\n";
  }
  return xml + "\t</array>\n" + kTail;
}

}  // namespace

// A binary catalogue of ten thousand connections, whose XML form (some 20 MB) is larger
// than what a program's output is taken up to by default, is read whole and saved back:
// plistutil's output is taken up to the size a document reads.
TEST(BinaryDocument, CatalogueWhoseXmlFormIsLargerThanTheUsualOutputIsReadAndSavedWhole) {
  constexpr std::size_t kConnections = 10000;
  TempDir dir;
  for (const auto& [name, renamed] :
       {std::pair<std::string, std::size_t>{"A.plist", kConnections},
        std::pair<std::string, std::size_t>{"want.plist", kConnections - 1}}) {
    WriteFile(dir.File("src.xml"), CatalogueXml(kConnections, renamed));
    const fw::ShellResult made = fw::Shell::Execute(
        {"plistutil", "-i", dir.File("src.xml"), "-o", dir.File(name), "-f", "bin"});
    ASSERT_EQ(made.exit_status, 0) << made.output;
  }
  std::filesystem::remove(dir.File("src.xml"));
  const std::size_t xmlSize = XmlOf(dir, "A.plist").size();
  ASSERT_GT(xmlSize, fw::ShellOptions().max_output);
  ASSERT_LT(xmlSize, plist::kMaxFileBytes);
  {
    TestDoc doc{fw::FolderItem(dir.File("A.plist"))};
    ASSERT_FALSE(doc.error) << doc.errorMessage;
    EXPECT_FALSE(doc.incomplete());
    const auto connections = doc.root->child("Connections");
    ASSERT_TRUE(connections);
    ASSERT_EQ(connections->count(), static_cast<std::int32_t>(kConnections));
    const auto last = connections->index(kConnections - 1);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->GetString("UID"), std::to_string((kConnections - 1) * 7919));
    EXPECT_EQ(last->GetString("Notes").substr(0, 30), "9999ssh -L 8080:localhost:80 <");
    last->SetString("Label", "new");
    doc.Save(true);
    ASSERT_FALSE(doc.error) << doc.errorMessage;
  }
  EXPECT_TRUE(XmlOf(dir, "A.plist") == XmlOf(dir, "want.plist"));
  EXPECT_EQ(FilesIn(dir.path()), 2u);
}

// Of a binary file, as of a text file, an XML form of exactly the largest size a document
// reads is read whole; one byte more is refused as too large, and the file is kept as it
// is and never saved over.
TEST(BinaryDocument, XmlFormOfTheLargestSizeReadIsReadAndOneByteMoreIsRefused) {
  constexpr std::size_t kLength = 10240;
  constexpr std::size_t kElement = kLength + sizeof "\t\t<string></string>\n" - 1;
  TempDir dir;
  // The XML form's size grows by kElement for each further reference, and by one for
  // each letter of the last text.
  WriteFile(dir.File("small.plist"), testsupport::ExpandingBinaryPlist(1, kLength, 1));
  const std::size_t small = XmlOf(dir, "small.plist").size();
  const std::size_t references = (plist::kMaxFileBytes - small) / kElement + 1;
  const std::size_t lastLength = 1 + (plist::kMaxFileBytes - small) % kElement;
  for (const bool larger : {false, true}) {
    SCOPED_TRACE(larger ? "one byte more" : "the largest size read");
    WriteFile(dir.File("A.plist"),
              testsupport::ExpandingBinaryPlist(references, kLength, lastLength + larger));
    const std::string original = ReadFile(dir.File("A.plist"));
    TestDoc doc{fw::FolderItem(dir.File("A.plist"))};
    if (!larger) {
      ASSERT_FALSE(doc.error) << doc.errorMessage;
      EXPECT_FALSE(doc.incomplete());
      EXPECT_EQ(std::filesystem::file_size(doc.savePath.Path()), plist::kMaxFileBytes);
      const auto list = doc.root->child("a");
      ASSERT_TRUE(list);
      ASSERT_EQ(list->count(), static_cast<std::int32_t>(references + 1));
      EXPECT_TRUE(list->GetString(std::to_string(references)) == std::string(lastLength, 'y'));
      doc.Cleanup();
      continue;
    }
    ExpectRefusedAsTooLarge(doc, dir.File("A.plist"));
    EXPECT_TRUE(ReadFile(dir.File("A.plist")) == original);
    EXPECT_EQ(FilesIn(dir.path()), 2u);
  }
}

// Line breaks of every kind, and what follows them, stay as they were in a value the
// program did not change.
TEST(BinaryDocument, UntouchedValuesComeBackUnchanged) {
  const std::string untouched =
      "\t<key>lf</key>\n\t<string>l1\nl2</string>\n"
      "\t<key>cr</key>\n\t<string>c1\rc2</string>\n"
      "\t<key>crlf</key>\n\t<string>a\r\nb</string>\n"
      "\t<key>indented</key>\n\t<string>x\n\t\ty</string>\n"
      "\t<key>last</key>\n\t<string>e\n</string>\n";
  TempDir dir;
  MakeBinary(dir, "A.plist", untouched + "\t<key>n</key>\n\t<integer>1</integer>\n" + kTail);
  MakeBinary(dir, "want.plist", untouched + "\t<key>n</key>\n\t<integer>2</integer>\n" + kTail);
  TestDoc doc{fw::FolderItem(dir.File("A.plist"))};
  ASSERT_FALSE(doc.error) << doc.errorMessage;
  EXPECT_FALSE(doc.incomplete());
  doc.root->SetInteger("n", 2);
  doc.Save(true);
  ASSERT_FALSE(doc.error) << doc.errorMessage;
  EXPECT_EQ(XmlOf(dir, "A.plist"), XmlOf(dir, "want.plist"));
}

TEST(BinaryDocument, EmptyBinaryDictionaryReadsAsEmptyDocument) {
  TempDir dir;
  MakeBinary(dir, "E.plist", kTail);
  TestDoc doc{fw::FolderItem(dir.File("E.plist"))};
  EXPECT_FALSE(doc.error) << doc.errorMessage;
  EXPECT_EQ(doc.root->count(), 0);
  doc.Cleanup();
}

TEST(BinaryDocument, MissingConverterNeverTouchesTheOriginal) {
  TempDir dir;
  MakeBinary(dir, "A.plist", kEntries + kTail);
  const std::string original = ReadFile(dir.File("A.plist"));
  ShellHookGuard guard;
  fw::Shell::SetHook([](const std::vector<std::string>&) { return fw::ShellResult{}; });
  TestDoc doc{fw::FolderItem(dir.File("A.plist"))};
  EXPECT_TRUE(doc.error);
  EXPECT_NE(doc.errorMessage.find("Could not convert"), std::string::npos);
  doc.root->SetString("a", "would lose the catalogue");
  doc.Save(true);
  EXPECT_TRUE(doc.error);
  EXPECT_EQ(ReadFile(dir.File("A.plist")), original);
  EXPECT_FALSE(fw::FolderItem(dir.File("A.plist temp")).Exists());
}

// Without plistutil (its package not installed) a binary file is neither read nor
// replaced, and the message names the program and its package: when it is missing at
// the load, and when it went between the load and a save.
TEST(BinaryDocument, WithoutPlistutilTheMessageNamesItsPackage) {
  const std::vector<std::string> before = WorkFolders();
  for (const bool atLoad : {true, false}) {
    SCOPED_TRACE(atLoad ? "missing at the load" : "missing at the save");
    TempDir dir;
    TempDir emptyBin;
    MakeBinary(dir, "A.plist", kEntries + kTail);
    const std::string original = ReadFile(dir.File("A.plist"));
    std::optional<testsupport::ScopedEnv> noPlistutil;
    if (atLoad) noPlistutil.emplace("PATH", emptyBin.path().string());
    TestDoc doc{fw::FolderItem(dir.File("A.plist"))};
    if (atLoad) {
      EXPECT_TRUE(doc.error);
      EXPECT_EQ(doc.errorMessage, "Could not convert " + dir.File("A.plist") +
                                      " from binary: reading a file in the binary form needs "
                                      "plistutil (package libplist-utils), which could not be run");
      EXPECT_TRUE(doc.keepsFile());
    } else {
      ASSERT_FALSE(doc.error) << doc.errorMessage;
      noPlistutil.emplace("PATH", emptyBin.path().string());
    }
    doc.error = false;
    doc.root->SetString("a", "changed");
    doc.Save(true);
    EXPECT_TRUE(doc.error);
    if (!atLoad) {
      EXPECT_EQ(doc.errorMessage, "Could not convert " + dir.File("A.plist") +
                                      " to binary: saving a file in the binary form needs "
                                      "plistutil (package libplist-utils), which could not be run");
    }
    EXPECT_EQ(ReadFile(dir.File("A.plist")), original);
    EXPECT_EQ(FilesIn(dir.path()), 1u);
  }
  EXPECT_EQ(WorkFolders(), before);
}

// A process killed while it holds a binary document leaves its private working folder,
// with the document's text inside; the next start removes it. It removes nothing else:
// the folder of a document still open, which its process holds, and none of the names
// that only look alike (a link, a folder others may enter, a file, other names, and as
// root a folder of another account).
TEST(BinaryDocument, StartRemovesOnlyTheWorkingFoldersOfKilledProcesses) {
  TempDir dir;
  MakeBinary(dir, "A.plist", kEntries + kTail);
  const std::vector<std::string> before = WorkFolders();
  const fw::ShellResult killed =
      fw::Shell::Execute({PLIST_SAVE_PROBE, "killed", dir.File("A.plist")});
  ASSERT_TRUE(killed.started);
  ASSERT_EQ(killed.exit_status, -1) << killed.output;
  std::vector<std::string> left;
  for (const std::string& folder : WorkFolders()) {
    if (std::find(before.begin(), before.end(), folder) == before.end()) left.push_back(folder);
  }
  ASSERT_EQ(left.size(), 1u);
  ASSERT_EQ(FilesIn(left.front()), 1u);

  TestDoc open{fw::FolderItem(dir.File("A.plist"))};
  ASSERT_FALSE(open.error) << open.errorMessage;
  const std::string held = open.savePath.Parent().Path();

  const std::filesystem::path tmp = std::filesystem::temp_directory_path();
  TempDir elsewhere;
  std::vector<std::string> lookalikes;
  auto folder = [&](const std::string& name, std::filesystem::perms mode) {
    std::filesystem::create_directory(tmp / name);
    std::filesystem::permissions(tmp / name, mode);
    WriteFile(tmp / name / "kept", "x");
    lookalikes.push_back(name);
  };
  folder("portulan-plist-Open00", std::filesystem::perms(0755));
  folder("portulan-plist-Longer0", std::filesystem::perms(0700));
  folder("portulan-plist-Sh0rt", std::filesystem::perms(0700));
  folder("portulan-plistX-Abc123", std::filesystem::perms(0700));
  if (::geteuid() == 0) {
    folder("portulan-plist-Other0", std::filesystem::perms(0700));
    ASSERT_EQ(::chown((tmp / "portulan-plist-Other0").c_str(), 65534, 65534), 0);
  }
  std::filesystem::permissions(elsewhere.path(), std::filesystem::perms(0700));
  WriteFile(elsewhere.File("kept"), "x");
  std::filesystem::create_directory_symlink(elsewhere.path(), tmp / "portulan-plist-Link00");
  lookalikes.push_back("portulan-plist-Link00");
  WriteFile(tmp / "portulan-plist-File00", "x");
  lookalikes.push_back("portulan-plist-File00");

  plist::RemoveAbandoned(fw::FolderItem(dir.File("A.plist")));
  EXPECT_FALSE(std::filesystem::exists(left.front()));
  ASSERT_TRUE(std::filesystem::exists(held));
  EXPECT_EQ(FilesIn(held), 1u);
  for (const std::string& name : lookalikes) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(tmp / name)));
    if (std::filesystem::is_directory(std::filesystem::symlink_status(tmp / name))) {
      EXPECT_EQ(ReadFile(tmp / name / "kept"), "x");
    }
  }
  EXPECT_EQ(ReadFile(elsewhere.File("kept")), "x");
  open.root->SetString("a", "changed");
  open.Save(true);
  EXPECT_FALSE(open.error) << open.errorMessage;
  for (const std::string& name : lookalikes) std::filesystem::remove_all(tmp / name);
}

// A TMPDIR reached through another account's link is not where the clean-up looks: what
// is behind the link stays, and the same folder named directly is cleaned.
TEST(BinaryDocument, StartCleansNoFolderBehindAnotherAccountsLink) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a link to another account";
  TempDir dir;
  WriteFile(dir.File("A.plist"), "");
  const std::filesystem::path target = dir.File("tmp");
  const std::filesystem::path abandoned = target / "portulan-plist-Aband0";
  const std::filesystem::path link = dir.File("theirs");
  std::filesystem::create_directory(target);
  std::filesystem::create_directory_symlink(target, link);
  ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
  struct Case {
    const char* name;
    std::filesystem::path tmpdir;
    bool removed;
  };
  for (const Case& c : {Case{"through another account's link", link, false},
                        Case{"the folder itself", target, true}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directory(abandoned);
    std::filesystem::permissions(abandoned, std::filesystem::perms(0700));
    WriteFile(abandoned / "catalogue", "x");
    testsupport::ScopedEnv tmp("TMPDIR", c.tmpdir.string());
    plist::RemoveAbandoned(fw::FolderItem(dir.File("A.plist")));
    EXPECT_EQ(!std::filesystem::exists(abandoned), c.removed);
  }
}

TEST(BinaryDocument, ConverterThatSucceedsButWritesNothingUsefulIsAFailure) {
  TempDir dir;
  MakeBinary(dir, "A.plist", kEntries + kTail);
  const std::string original = ReadFile(dir.File("A.plist"));
  ShellHookGuard guard;
  // Like plistutil on bad input: exit status 0, output not converted.
  fw::Shell::SetHook([](const std::vector<std::string>&) {
    fw::ShellResult r;
    r.started = true;
    r.exit_status = 0;
    return r;
  });
  TestDoc doc{fw::FolderItem(dir.File("A.plist"))};
  EXPECT_TRUE(doc.error);
  doc.Save(true);
  EXPECT_EQ(ReadFile(dir.File("A.plist")), original);
}

TEST(BinaryDocument, DamagedBinaryFileIsNeverReplaced) {
  TempDir dir;
  MakeBinary(dir, "full.plist", kEntries + kTail);
  // plistutil "converts" a truncated file into a property list without a dictionary.
  WriteFile(dir.File("A.plist"), ReadFile(dir.File("full.plist")).substr(0, 20));
  const std::string original = ReadFile(dir.File("A.plist"));
  TestDoc doc{fw::FolderItem(dir.File("A.plist"))};
  EXPECT_TRUE(doc.error);
  EXPECT_EQ(doc.errorMessage, "Not a plist file");
  doc.root->SetString("a", "x");
  doc.Save(true);
  EXPECT_TRUE(doc.error);
  EXPECT_EQ(ReadFile(dir.File("A.plist")), original);
  EXPECT_FALSE(fw::FolderItem(dir.File("A.plist temp")).Exists());
}

TEST(BinaryDocument, FailedConversionBackLeavesOriginal) {
  TempDir dir;
  MakeBinary(dir, "A.plist", kEntries + kTail);
  const std::string original = ReadFile(dir.File("A.plist"));
  TestDoc doc{fw::FolderItem(dir.File("A.plist"))};
  ASSERT_FALSE(doc.error) << doc.errorMessage;
  ShellHookGuard guard;
  fw::Shell::SetHook([](const std::vector<std::string>&) { return fw::ShellResult{}; });
  doc.root->SetString("b", "y");
  doc.Save(true);
  EXPECT_TRUE(doc.error);
  EXPECT_NE(doc.errorMessage.find("to binary"), std::string::npos);
  EXPECT_EQ(ReadFile(dir.File("A.plist")), original);
}

TEST(BinaryDocument, ConverterRunWithoutShellAndWithAbsolutePaths) {
  TempDir dir;
  MakeBinary(dir, "a b;$(x).plist", kEntries + kTail);
  std::vector<std::vector<std::string>> calls;
  std::string handed;
  {
    ShellHookGuard guard;
    fw::Shell::SetHook([&](const std::vector<std::string>& argv) {
      calls.push_back(argv);
      if (argv.size() > 2) handed = ReadFile(argv[2]);
      return fw::ShellResult{};
    });
    TestDoc doc{fw::FolderItem(dir.File("a b;$(x).plist"))};
  }
  // plistutil reads a copy of the bytes the document read, in its private folder, never
  // the file's own path (which could lead elsewhere by the time it opens it), and writes
  // its conversion to a pipe, which is read only as far as a file is: nothing is made
  // beside the file.
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].size(), 7u);
  EXPECT_EQ(calls[0][0], "plistutil");
  EXPECT_EQ(calls[0][1], "-i");
  EXPECT_EQ(std::vector<std::string>(calls[0].begin() + 3, calls[0].end()),
            (std::vector<std::string>{"-o", "-", "-f", "xml"}));
  const std::filesystem::path copy = calls[0][2];
  EXPECT_TRUE(copy.is_absolute()) << copy;
  EXPECT_NE(copy.parent_path(), dir.path());
  EXPECT_EQ(copy.filename().string().rfind("a b;$(x).plist", 0), 0u) << copy;
  EXPECT_EQ(handed, ReadFile(dir.File("a b;$(x).plist")));
  EXPECT_EQ(FilesIn(dir.path()), 1u);
}

TEST(BinaryDocument, AlternateBinaryFileIsTheOneReplaced) {
  TempDir dir;
  MakeBinary(dir, "alt.plist", kEntries + kTail);
  TestDoc doc{fw::FolderItem(dir.File("p.plist")), fw::FolderItem(dir.File("alt.plist"))};
  EXPECT_TRUE(doc.isBinary);
  EXPECT_EQ(doc.org.Path(), dir.File("alt.plist"));
  EXPECT_EQ(doc.savePath.Name(), "alt.plist temp");
  EXPECT_NE(doc.savePath.Parent().Path(), dir.path().string());
  doc.Cleanup();
}
