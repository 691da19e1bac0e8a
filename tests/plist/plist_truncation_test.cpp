// Documents cut off part way (a crash or a full disk while another program wrote
// them): what was read stays loaded, and the document says the input ended inside a
// node that was never closed.
#include <gtest/gtest.h>

#include "plist_test_util.h"

using namespace plisttest;

namespace {

// The complete file that every case cuts. The nested dictionary, the array and the string value
// that spans two lines each let a cut fall inside a different kind of open node. The final boolean
// sits after all of them, so any of those cuts also loses it.
const std::string kWhole = kDefaultHead +
                           "\t<key>name</key>\n"
                           "\t<string>box</string>\n"
                           "\t<key>server</key>\n"
                           "\t<dict>\n"
                           "\t\t<key>host</key>\n"
                           "\t\t<string>h.example</string>\n"
                           "\t\t<key>port</key>\n"
                           "\t\t<integer>22</integer>\n"
                           "\t</dict>\n"
                           "\t<key>commands</key>\n"
                           "\t<array>\n"
                           "\t\t<string>cd /srv</string>\n"
                           "\t\t<string>ls</string>\n"
                           "\t</array>\n"
                           "\t<key>notes</key>\n"
                           "\t<string>first line\n"
                           "second line</string>\n"
                           "\t<key>last</key>\n"
                           "\t<true/>\n"
                           "</dict>\n"
                           "</plist>\n";

// This is Describe() of the root after kWhole loads in full. Describe writes the line break inside
// notes as \r, the same form the edit-field case below shows for a stored CR.
const std::string kWholeTree =
    "name:string=box;server:dict{host:string=h.example;port:integer=22;};"
    "commands:array{0:string=cd /srv;1:string=ls;};notes:string=first line\\rsecond line;"
    "last:boolean=true;";

// Each case is one cut point, paired with the flag and the tree the load must give.
struct CutCase {
  const char* name;
  std::string cutBefore;  // the file ends right before this text; empty: the whole file
  // This is what doc.incomplete() must return after loading the cut file.
  bool incomplete;
  std::string tree;  // Describe() of the root after loading
};

// This makes gtest print the case name rather than the raw bytes of the struct.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class Truncation : public ::testing::TestWithParam<CutCase> {};

TEST_P(Truncation, FlagsAnOpenNodeAndKeepsWhatWasRead) {
  const CutCase& c = GetParam();
  // The cut is the first occurrence of cutBefore. For example, "ict>\n</plist>" occurs only at the
  // root's closing line, so that file ends with "</d".
  const std::size_t cut = c.cutBefore.empty() ? kWhole.size() : kWhole.find(c.cutBefore);
  // npos means cutBefore is not in kWhole at all. Stopping here keeps substr from silently writing
  // the whole file.
  ASSERT_NE(cut, std::string::npos);
  TempDir dir;
  WriteFile(dir.File("p.plist"), kWhole.substr(0, cut));
  TestDoc doc{fw::FolderItem(dir.File("p.plist"))};
  // A cut file is not a load error: error stays false, and only the incomplete flag records the
  // cut.
  EXPECT_FALSE(doc.error) << doc.errorMessage;
  EXPECT_EQ(doc.incomplete(), c.incomplete);
  EXPECT_EQ(Describe(doc.root), c.tree);
  // Later operations report their own outcome without hiding the cut.
  doc.root->GetString("name");
  // A getter and a setter run after the load, and neither may reset the flag.
  doc.root->SetString("extra", "x");
  EXPECT_EQ(doc.incomplete(), c.incomplete);
}

// Each tree keeps whatever was read before the cut, including a partly read dictionary and the
// first line of the multi-line string. The root still counts as open even when every entry was
// read and only its closing tag is missing.
INSTANTIATE_TEST_SUITE_P(
    Cuts, Truncation,
    ::testing::Values(CutCase{"AfterHeader", "\t<key>name</key>", true, ""},
                      CutCase{"InsideNestedDict", "\t\t<key>port</key>", true,
                              "name:string=box;server:dict{host:string=h.example;};"},
                      CutCase{"InsideArray", "\t\t<string>ls</string>", true,
                              "name:string=box;server:dict{host:string=h.example;port:integer=22;};"
                              "commands:array{0:string=cd /srv;};"},
                      CutCase{
                          "InsideMultiLineValue", "second line", true,
                          "name:string=box;server:dict{host:string=h.example;port:integer=22;};"
                          "commands:array{0:string=cd /srv;1:string=ls;};notes:string=first line;"},
                      CutCase{"BeforeRootClose", "</dict>\n</plist>", true, kWholeTree},
                      CutCase{"InsideRootCloseLine", "ict>\n</plist>", true, kWholeTree},
                      // A closed root loses nothing without the "</plist>" after it.
                      CutCase{"BeforePlistClose", "</plist>", false, kWholeTree},
                      CutCase{"RootCloseWithoutLineBreak", "\n</plist>", false, kWholeTree},
                      CutCase{"Whole", "", false, kWholeTree}),
    [](const auto& info) { return std::string(info.param.name); });

// A self-closing root dictionary counts as closed, even though "</plist>" never follows it.
TEST(Truncation, EmptyRootAndNewDocumentsAreComplete) {
  TempDir dir;
  WriteFile(dir.File("e.plist"), "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict/>\n");
  TestDoc empty{fw::FolderItem(dir.File("e.plist"))};
  EXPECT_FALSE(empty.error) << empty.errorMessage;
  EXPECT_FALSE(empty.incomplete());

  // A new document has nothing cut off.
  TestDoc fresh{fw::FolderItem(dir.File("missing.plist"))};
  // "missing.plist" was never written, so this is a new document and nothing was read to be cut.
  EXPECT_FALSE(fresh.incomplete());
}

TEST(Truncation, ReloadingAWholeFileClearsTheFlag) {
  TempDir dir;
  // The file ends before the "last" key, inside the root dictionary.
  WriteFile(dir.File("p.plist"), kWhole.substr(0, kWhole.find("\t<key>last</key>")));
  TestDoc doc{fw::FolderItem(dir.File("p.plist"))};
  ASSERT_TRUE(doc.incomplete());
  WriteFile(dir.File("p.plist"), kWhole);
  // Both arguments name the same file, which now holds the whole text.
  doc.Load(fw::FolderItem(dir.File("p.plist")), fw::FolderItem(dir.File("p.plist")));
  EXPECT_FALSE(doc.incomplete());
}

}  // namespace
