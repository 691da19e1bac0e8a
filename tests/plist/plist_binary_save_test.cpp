// Saving a binary document: the original is replaced only by a conversion that reads
// back whole, and every working file is our own and goes away again.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/framework/core/shell.h"
#include "plist_test_util.h"

using namespace plisttest;

namespace {

namespace fs = std::filesystem;

const std::string kEntries =
    "\t<key>a</key>\n\t<string>x</string>\n\t<key>b</key>\n\t<integer>2</integer>\n";

std::vector<std::string> FilesIn(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A plistutil earlier in PATH that hands every conversion to the real one and then,
// for conversions to binary, does `after_binary` (a shell snippet; $4 is the output,
// $REAL the real plistutil).
class FakeConverter {
 public:
  explicit FakeConverter(const std::string& after_binary) {
    const auto real = fw::FindProgram("plistutil");
    EXPECT_TRUE(real.has_value());
    const std::string script = bin_.File("plistutil");
    std::ofstream(script) << "#!/bin/sh\n"
                          << "REAL='" << real.value_or("/usr/bin/plistutil") << "'\n"
                          << "\"$REAL\" \"$@\" || exit $?\n"
                          << "if [ \"$6\" = bin ]; then\n"
                          << after_binary << "\nfi\n";
    fs::permissions(script, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    saved_ = path != nullptr ? path : "/usr/bin:/bin";
    ::setenv("PATH", (bin_.path().string() + ":" + saved_).c_str(), 1);
  }
  ~FakeConverter() { ::setenv("PATH", saved_.c_str(), 1); }

 private:
  testsupport::TempDir bin_{"fakeplistutil"};
  std::string saved_;
};

void MakeBinary(const TempDir& dir, const std::string& name) {
  WriteFile(dir.File("src.xml"), kDefaultHead + kEntries + kTail);
  fw::ShellResult r = fw::Shell::Execute(
      {"plistutil", "-i", dir.File("src.xml"), "-o", dir.File(name), "-f", "bin"});
  ASSERT_EQ(r.exit_status, 0) << r.output;
  fs::remove(dir.File("src.xml"));
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 0777;
}

struct BadConversion {
  const char* name;
  const char* after_binary;
};

void PrintTo(const BadConversion& c, std::ostream* os) { *os << c.name; }

class BinarySaveRefused : public ::testing::TestWithParam<BadConversion> {};

TEST_P(BinarySaveRefused, OriginalKeptAndNoWorkingFileLeft) {
  TempDir dir;
  MakeBinary(dir, "A.plist");
  const std::string original = ReadFile(dir.File("A.plist"));
  TestDoc doc{fw::FolderItem(dir.File("A.plist"))};
  ASSERT_FALSE(doc.error) << doc.errorMessage;
  doc.root->SetString("c", "new");
  {
    FakeConverter fake(GetParam().after_binary);
    doc.Save(true);
  }
  EXPECT_TRUE(doc.error);
  EXPECT_EQ(doc.errorMessage, "Could not convert " + dir.File("A.plist temp") + " to binary");
  EXPECT_EQ(ReadFile(dir.File("A.plist")), original);
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"A.plist"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BinarySaveRefused,
    ::testing::Values(
        // Right header, exit status 0, but cut short (a full disk, a killed converter).
        BadConversion{"Truncated",
                      "head -c 40 \"$4\" > \"$4.cut\"; cat \"$4.cut\" > \"$4\"; "
                      "rm -f \"$4.cut\""},
        BadConversion{"TruncatedToHeader", "printf bplist00 > \"$4\""},
        BadConversion{"HeaderThenJunk", "printf 'bplist00 not a property list' > \"$4\""},
        // A complete file, but the converter says it failed.
        BadConversion{"FailingExitStatus", "exit 3"},
        // A valid binary property list, but not of this document.
        BadConversion{"OtherContent",
                      "printf '<?xml version=\"1.0\"?><plist><dict/></plist>' > \"$4.x\"; "
                      "\"$REAL\" -i \"$4.x\" -o \"$4\" -f bin; rm -f \"$4.x\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BinarySave, SoundConversionReplacesOriginalKeepingItsMode) {
  TempDir dir;
  MakeBinary(dir, "A.plist");
  ::chmod(dir.File("A.plist").c_str(), 0640);
  TestDoc doc{fw::FolderItem(dir.File("A.plist"))};
  ASSERT_FALSE(doc.error) << doc.errorMessage;
  EXPECT_EQ(ModeOf(dir.File("A.plist temp")), 0600u);  // the XML copy is private
  doc.root->SetString("c", "new");
  {
    FakeConverter honest(":");
    doc.Save();
  }
  EXPECT_FALSE(doc.error) << doc.errorMessage;
  EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"A.plist", "A.plist temp"}));
  EXPECT_EQ(fw::FolderItem(dir.File("A.plist temp")).ReadPrefix(8), "bplist00");
  EXPECT_EQ(ModeOf(dir.File("A.plist")), 0640u);
  doc.Cleanup();
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"A.plist"});

  TestDoc again{fw::FolderItem(dir.File("A.plist"))};
  EXPECT_FALSE(again.error) << again.errorMessage;
  EXPECT_EQ(again.root->GetString("c"), "new");
  EXPECT_EQ(again.root->GetString("a"), "x");
  again.Cleanup();
}

TEST(BinarySave, TwoDocumentsOnOneFileDoNotShareWorkingFiles) {
  TempDir dir;
  MakeBinary(dir, "A.plist");
  TestDoc first{fw::FolderItem(dir.File("A.plist"))};
  TestDoc second{fw::FolderItem(dir.File("A.plist"))};
  ASSERT_FALSE(first.error) << first.errorMessage;
  ASSERT_FALSE(second.error) << second.errorMessage;
  first.root->SetString("c", "first");
  second.root->SetString("c", "second");
  first.Save();
  second.Save(true);
  first.Save(true);
  EXPECT_FALSE(first.error) << first.errorMessage;
  EXPECT_FALSE(second.error) << second.errorMessage;
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"A.plist"});
  TestDoc last{fw::FolderItem(dir.File("A.plist"))};
  EXPECT_EQ(last.root->GetString("c"), "first");
  last.Cleanup();
}

}  // namespace
