// Inputs found by fuzzing the reader and the document load, kept as regression cases:
// each loads into a tree the writer can write, and what one save writes reads back
// and saves again unchanged.
#include <gtest/gtest.h>

#include "plist_test_util.h"

using namespace plisttest;

namespace {

const std::string kFuzzData = std::string(PORTULAN_TEST_DATA) + "/fuzz/";

// Every scalar key has a value and every dict or array key a child of that kind.
void ExpectWritable(const std::shared_ptr<plistDict>& node, const std::string& where) {
  for (const auto& entry : node->types) {
    const std::string at = where + ":" + entry.key;
    if (entry.value == "dict" || entry.value == "array") {
      EXPECT_FALSE(node->values.HasKey(entry.key)) << at;
      std::shared_ptr<plistDict> c = node->child(entry.key);
      ASSERT_NE(c, nullptr) << at;
      EXPECT_EQ(c->isArray, entry.value == "array") << at;
      ExpectWritable(c, at);
    } else {
      EXPECT_TRUE(node->values.HasKey(entry.key)) << at;
    }
  }
}

struct FuzzCase {
  const char* file;
  std::string tree;  // Describe() of the root after loading
};

void PrintTo(const FuzzCase& c, std::ostream* os) { *os << c.file; }

class FuzzRegression : public ::testing::TestWithParam<FuzzCase> {};

TEST_P(FuzzRegression, LoadsWritableAndSavesStably) {
  TempDir dir;
  const std::string first = dir.File("first.plist");
  const std::string second = dir.File("second.plist");
  {
    TestDoc doc{fw::FolderItem(kFuzzData + GetParam().file)};
    ExpectWritable(doc.root, "root");
    if (!GetParam().tree.empty()) {
      EXPECT_EQ(Describe(doc.root), GetParam().tree);
    }
    doc.savePath = fw::FolderItem(first);
    doc.Save(true);
  }
  {
    TestDoc doc{fw::FolderItem(first)};
    EXPECT_FALSE(doc.error) << doc.errorMessage;
    ExpectWritable(doc.root, "root");
    doc.savePath = fw::FolderItem(second);
    doc.Save(true);
  }
  EXPECT_EQ(ReadFile(second), ReadFile(first));
}

INSTANTIATE_TEST_SUITE_P(
    Files, FuzzRegression,
    ::testing::Values(
        // An array and then a dict under one key: the later kind replaces the earlier,
        // instead of an array written inside dict tags.
        FuzzCase{"container_kind_changes.plist", "q:dict{k:string=v;};"},
        // "key>" without its "<" is no element named "key" (written back as a key line).
        FuzzCase{"damaged_key_line.plist", "c:string=x;"},
        // Data text loses leading control characters on the opening line as on others.
        FuzzCase{"data_leading_controls.plist", "d:data=QUFB;e:data=QkJC;"},
        // "<x//>" reads as "<x/>".
        FuzzCase{"self_closing_slashes.plist", "f:boolean=false;t:boolean=true;s:string=;"},
        // An open value keeps its text when a key line turns up inside it; the tab
        // starting its later line is its own.
        FuzzCase{"key_inside_open_value.plist", "d:data=QUFB;s:string=first\\r\tsecond;"},
        // A closing tag that closes nothing does not copy the last value elsewhere.
        FuzzCase{"stray_closing_tag.plist", "d:data=QUFB;s:string=one\\rtwo;"},
        // Keys are written uncoded; a key "</dict>" does not end its dictionary.
        FuzzCase{"key_is_closing_tag.plist", "</dict>:string=x;after:string=y;"},
        // The fuzzer's own input for the damaged key line.
        FuzzCase{"fuzzed_key_type_value.plist", ""}),
    [](const auto& info) {
      std::string name = info.param.file;
      name = name.substr(0, name.find('.'));
      return name;
    });

// The reader alone, on a body found by fuzzing: an array, a second array and then
// an empty dict under the same key on one line.
TEST(FuzzRegressionReader, RepeatedKeyOfAnotherKindKeepsChildrenOfOneKind) {
  auto stream = fw::TextInputStream::Open(kFuzzData + "fuzzed_array_then_dict_body.txt");
  ASSERT_NE(stream, nullptr);
  auto node = std::make_shared<plistDict>();
  node->Load(stream.get(), "root", false, nullptr, nullptr, true);
  ExpectWritable(node, "root");
  // The one child under "q" is of the kind its type names.
  auto n = node->child("n");
  const std::string type = n->GetType("q");
  ASSERT_TRUE(type == "dict" || type == "array") << type;
  EXPECT_EQ(n->child("q")->isArray, type == "array");
}

// A key equal to the closing tag, set through the API, survives a save and a load.
TEST(FuzzRegressionReader, KeyEqualToClosingTagSurvivesRoundTrip) {
  TempDir dir;
  {
    auto doc = NewDoc(dir, "keys.plist");
    doc->root->SetString("</dict>", "x");
    doc->root->AddChild("inner");
    doc->root->child("inner")->SetString("</dict>", "y");
    doc->root->SetString("after", "w");
    doc->Save(true);
  }
  TestDoc doc{fw::FolderItem(dir.File("keys.plist"))};
  EXPECT_EQ(Describe(doc.root), "</dict>:string=x;inner:dict{</dict>:string=y;};after:string=w;");
}

}  // namespace
