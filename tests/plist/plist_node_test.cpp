// Node operations: typed values and their errors, children, arrays and cursors,
// search and dump, paths, moving, copying and renaming.
#include <gtest/gtest.h>

#include <cmath>

#include "plist_test_util.h"

using namespace plisttest;

class NodeTest : public ::testing::Test {
 protected:
  // Members are initialized in declaration order, so dir must come before doc, because NewDoc
  // creates the document inside it, and doc before root, which copies the document's root pointer.
  TempDir dir;
  std::unique_ptr<TestDoc> doc = NewDoc(dir);
  std::shared_ptr<plistDict> root = doc->root;

  // Stores every item as one array under key by passing the full range 0..size-1, then returns the
  // array node. For example, {"p","q","r"} becomes SetList(key, items, 0, 2), and an empty vector
  // gives the range 0..-1, which the Lists test shows leaves an empty array.
  std::shared_ptr<plistDict> ArrayOf(const std::string& key, std::vector<std::string> items) {
    root->SetList(key, items, 0, static_cast<std::int32_t>(items.size()) - 1);
    return root->child(key);
  }
};

// ------------------------------------------------------------------ typed values

TEST_F(NodeTest, GettersStoreTheirDefault) {
  // A read of a missing key stores its default under the getter's type: "n" becomes an integer
  // with text "5", so the second read with default 9 still gives 5.
  EXPECT_EQ(root->GetInteger("n", 5), 5);
  EXPECT_EQ(root->GetType("n"), "integer");
  EXPECT_EQ(root->values.Lookup("n"), "5");
  EXPECT_EQ(root->GetInteger("n", 9), 5);
  // Without a default, GetBoolean stores and returns true, and GetString stores an empty string.
  EXPECT_TRUE(root->GetBoolean("b"));
  EXPECT_EQ(root->values.Lookup("b"), "true");
  EXPECT_EQ(root->GetString("s"), "");
  EXPECT_EQ(root->GetType("s"), "string");
  EXPECT_EQ(root->GetData("d", "xyz"), "xyz");
  EXPECT_EQ(root->GetType("d"), "string");  // a data default is stored as a string
  EXPECT_DOUBLE_EQ(root->GetReal("r", 2.25), 2.25);
  EXPECT_EQ(root->GetType("r"), "real");
}

TEST_F(NodeTest, GetStringGivesEveryScalarAsText) {
  // SetInteger drops the fraction toward zero, so -12.9 reads back as "-12".
  root->SetInteger("i", -12.9);
  root->SetBoolean("b", false);
  root->SetDouble("r", 0.1);
  EXPECT_EQ(root->GetString("i"), "-12");
  EXPECT_EQ(root->GetString("b"), "false");
  EXPECT_EQ(root->GetString("r"), "0.1");
  EXPECT_DOUBLE_EQ(root->GetDouble("r"), 0.1);
  // GetInteger on a string reads a leading number after spaces and stops at the first character
  // that does not fit it; text with no number gives 0.
  root->SetString("t", "  42.7abc");
  EXPECT_EQ(root->GetInteger("t"), 42);
  root->SetString("u", "nope");
  EXPECT_EQ(root->GetInteger("u"), 0);
}

// Every digit of the whole number, also where it no longer fits 64 bits.
TEST_F(NodeTest, SetIntegerWritesTheWholeNumberInDigits) {
  // Each double is paired with the exact decimal text SetInteger must store; the loop also checks
  // that GetDouble gives back the value truncated toward zero.
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-7.9, "-7"},
      {9.2e18, "9200000000000000000"},
      {9223372036854775807.0, "9223372036854775808"},  // the nearest double is 2^63
      {-9223372036854775808.0, "-9223372036854775808"},
      {1e20, "100000000000000000000"},
      {-1e20, "-100000000000000000000"},
      {1.5e30, "1499999999999999889089448902656"},  // the double's exact value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    root->SetInteger("n", c.value);
    EXPECT_EQ(root->values.Lookup("n"), c.text);
    EXPECT_DOUBLE_EQ(root->GetDouble("n"), std::trunc(c.value));
  }
}

// One failing operation: name labels the test, act runs against the root, and message is the exact
// errorMessage expected afterwards.
struct ErrorCase {
  const char* name;
  std::function<void(plistDict&)> act;
  std::string message;
};

// gtest finds this through argument-dependent lookup, so a failing case is reported by its name.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ErrorTexts : public NodeTest, public ::testing::WithParamInterface<ErrorCase> {};

// Sets up one entry of each kind the cases touch: string "s", integer "i", date "d", dict "c",
// empty array "a" and an unparsable date text "bad".
TEST_P(ErrorTexts, RecordsTheExactMessage) {
  root->SetString("s", "true");
  root->SetInteger("i", 3);
  root->SetDate("d", plistDate{2007, 3, 5, 9, 8, 7});
  root->AddChild("c");
  root->AddArray("a");
  root->SetString("bad", "13-45-2000");
  // Cleared after setup so the flag and message checked below can only come from act.
  doc->error = false;
  doc->errorMessage.clear();
  GetParam().act(*root);
  EXPECT_TRUE(doc->error);
  EXPECT_EQ(doc->errorMessage, GetParam().message);
}

// The last argument turns each case's name into the test name. Several cases also check what a
// failed read returns: -1 from GetInteger or GetReal on a date, 0 from GetInteger on a dict,
// nullptr from child on a scalar, and an empty string or false elsewhere.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorTexts,
    ::testing::Values(
        ErrorCase{"SetIntegerOnString", [](plistDict& n) { n.SetInteger("s", 1); },
                  "Type Mismatch: s is a string"},
        ErrorCase{"SetStringOnInteger", [](plistDict& n) { n.SetString("i", "x"); },
                  "Type Mismatch: i is a integer"},
        ErrorCase{"SetBooleanOnChild", [](plistDict& n) { n.SetBoolean("c", true); },
                  "Type Mismatch: c is a dict"},
        ErrorCase{"GetIntegerOnDate", [](plistDict& n) { EXPECT_EQ(n.GetInteger("d"), -1); },
                  "Type Mismatch: d is a date"},
        ErrorCase{"GetRealOnDate", [](plistDict& n) { EXPECT_EQ(n.GetReal("d"), -1.0); },
                  "Type Mismatch: d is a date"},
        ErrorCase{"GetIntegerOnChild", [](plistDict& n) { EXPECT_EQ(n.GetInteger("c"), 0); },
                  "Illegal Type: c is a dict"},
        ErrorCase{"GetDateOnArray", [](plistDict& n) { EXPECT_FALSE(n.GetDate("a")); },
                  "Illegal Type: a is a array"},
        ErrorCase{"GetStringOnChild", [](plistDict& n) { EXPECT_EQ(n.GetString("c"), ""); },
                  "Key c does not exist"},
        ErrorCase{"GetBooleanOnString", [](plistDict& n) { EXPECT_FALSE(n.GetBoolean("s")); },
                  "Type Mismatch: s is a string"},
        ErrorCase{"GetColorOnInteger",
                  [](plistDict& n) { EXPECT_EQ(n.GetColor("i"), plistColor{}); },
                  "Type Mismatch: i is a integer"},
        ErrorCase{"GetDateUnparsable", [](plistDict& n) { EXPECT_FALSE(n.GetDate("bad")); },
                  "Could not create date object from bad(13-45-2000)"},
        ErrorCase{"AddChildExisting", [](plistDict& n) { n.AddChild("s"); },
                  "Child exists: s already exists"},
        ErrorCase{"ChildOfScalar", [](plistDict& n) { EXPECT_EQ(n.child("s"), nullptr); },
                  "Child exists: s already exists"},
        ErrorCase{"AddArrayExisting", [](plistDict& n) { EXPECT_FALSE(n.AddArray("c")); },
                  "Array exists: c already exists"},
        ErrorCase{"AppendOnDict", [](plistDict& n) { n.AppendString("x"); },
                  "root is not an array"},
        ErrorCase{"RemoveIndexOutOfRange", [](plistDict& n) { n.child("a")->Remove(0); },
                  "Subscript out of range"},
        ErrorCase{"RenameOntoExisting", [](plistDict& n) { n.Rename("s", "i"); },
                  "Key i already exists."},
        ErrorCase{"RenameMissing", [](plistDict& n) { n.Rename("zz", "yy"); },
                  "Source does not exist."},
        ErrorCase{"MoveToNothing", [](plistDict& n) { n.Move("s", nullptr); },
                  "Destination is nil"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each operation decides on its own whether the failure left by the refused SetInteger stays
// recorded.
TEST_F(NodeTest, ErrorClearingFollowsTheOperation) {
  root->SetBoolean("b", true);
  root->SetString("s", "x");
  root->SetInteger("s", 1);
  ASSERT_TRUE(doc->error);
  EXPECT_TRUE(root->GetBoolean("b"));  // a boolean read leaves the failure recorded
  EXPECT_TRUE(doc->error);
  EXPECT_EQ(root->GetString("s"), "x");  // a string read clears it
  EXPECT_FALSE(doc->error);
  EXPECT_EQ(doc->errorMessage, "");
}

TEST_F(NodeTest, DatesAndColoursRoundTrip) {
  root->SetDate("d", plistDate{2007, 3, 5, 9, 8, 7});
  EXPECT_EQ(root->values.Lookup("d"), "2007-03-05T09:08:07Z");
  EXPECT_EQ(root->GetDate("d"), (plistDate{2007, 3, 5, 9, 8, 7}));
  // A text holding only the date part still parses into year, month and day.
  root->SetString("noT", "2010-12-31");
  auto d = root->GetDate("noT");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->year, 2010);
  EXPECT_EQ(d->month, 12);
  EXPECT_EQ(d->day, 31);
  // Each colour is written as six hex digits, two per component, so {255, 128, 9} becomes FF8009;
  // the cases include zero, one-digit and two-digit components.
  for (plistColor c : {plistColor{0, 0, 0}, plistColor{1, 15, 16}, plistColor{255, 128, 9}}) {
    root->SetColor("c", c);
    EXPECT_EQ(root->GetColor("c"), c);
  }
  EXPECT_EQ(root->GetString("c"), "FF8009");
  // MakeTwo pads a single digit with a leading zero and leaves longer numbers whole: 9 gives "09"
  // and 123 stays "123".
  EXPECT_EQ(NodeAccess::MakeTwo(9), "09");
  EXPECT_EQ(NodeAccess::MakeTwo(10), "10");
  EXPECT_EQ(NodeAccess::MakeTwo(123), "123");
}

// SetData turns an integer entry into data without the type mismatch the other setters report, and
// does not clear the failure left by the refused SetInteger on "s".
TEST_F(NodeTest, SetDataReplacesAnyScalarWithoutError) {
  root->SetInteger("i", 1);
  root->SetString("s", "x");
  root->SetInteger("s", 2);
  root->SetData("i", "AAAA");
  EXPECT_EQ(root->GetType("i"), "data");
  EXPECT_TRUE(doc->error);  // SetData leaves the error as it was
}

TEST_F(NodeTest, DebugShowsNodeFailures) {
  std::vector<std::string> shown;
  // The hook captures shown by reference and receives messages only while the document's debug
  // flag is set.
  plistInstallMessageBox([&](const std::string& m) { shown.push_back(m); });
  root->SetString("s", "x");
  root->SetInteger("s", 1);
  EXPECT_TRUE(shown.empty());  // debug is off by default
  doc->debug = true;
  root->SetInteger("s", 1);
  root->GetString("s");  // a success shows nothing
  // Removed before shown goes out of scope, so failures in later tests do not call a hook that
  // refers to a dead vector.
  plistInstallMessageBox(nullptr);
  EXPECT_EQ(shown, (std::vector<std::string>{"Type Mismatch: s is a string"}));
}

TEST_F(NodeTest, NodeWithoutDocumentRecordsNothing) {
  // Made directly, this node belongs to no document: the mismatched SetInteger is still refused,
  // leaving "x", and nothing reaches the fixture's document.
  auto loose = std::make_shared<plistDict>();
  loose->SetString("s", "x");
  loose->SetInteger("s", 1);
  EXPECT_EQ(loose->GetString("s"), "x");
  EXPECT_FALSE(doc->error);
}

TEST_F(NodeTest, DocumentGoneNodeStillUsable) {
  // kept keeps the child alive after both the document and the root are released; the refused
  // SetInteger below must still leave the value "x".
  std::shared_ptr<plistDict> kept = root->child("c");
  doc.reset();
  root.reset();
  kept->SetString("s", "x");
  kept->SetInteger("s", 1);  // would report into the freed document
  EXPECT_EQ(kept->GetString("s"), "x");
}

// ------------------------------------------------------- children and arrays

TEST_F(NodeTest, ChildIsCreatedOnceAndFound) {
  // child creates a missing dict child on the first call and returns the same node afterwards
  // without adding a second entry; the new node's weak parent link leads back to root.
  auto c = root->child("Connections");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(root->count(), 1);
  EXPECT_TRUE(root->Exists("Connections"));
  EXPECT_EQ(root->child("Connections"), c);
  EXPECT_EQ(c->parent.lock(), root);
  EXPECT_EQ(root->count(), 1);
}

TEST_F(NodeTest, AppendingAndIndex) {
  root->AddArray("a");
  auto a = root->child("a");
  a->AppendString("x");
  EXPECT_EQ(a->indexOf, 0);
  a->AppendInteger(-3);
  a->AppendBoolean(false);
  a->AppendDouble(2.5);
  a->AppendArray();
  // Elements are keyed by their decimal position, so the fifth append is named "4".
  EXPECT_EQ(a->index(4)->name, "4");
  EXPECT_TRUE(a->index(4)->isArray);
  a->AppendDict();
  EXPECT_EQ(a->index(a->count() - 1)->parent.lock(), a);
  EXPECT_EQ(a->index(6), nullptr);
  EXPECT_EQ(a->index(0), nullptr);  // a scalar element is no node
  // Describe lists each entry in stored order as key:type=value; and each container as
  // key:type{...};.
  EXPECT_EQ(Describe(a), "0:string=x;1:integer=-3;2:boolean=false;3:real=2.5;4:array{};5:dict{};");
}

TEST_F(NodeTest, RemoveByIndexRenumbers) {
  root->AddArray("a");
  auto a = root->child("a");
  a->AppendString("s");
  a->AppendDict();
  a->index(1)->SetString("inner", "v");
  a->AppendInteger(7);
  // Removing element 0 renumbers the rest down by one, renaming the dict node to "0" and leaving
  // no stale value under the old key.
  a->Remove(0);
  EXPECT_EQ(Describe(a), "0:dict{inner:string=v;};1:integer=7;");
  EXPECT_FALSE(a->values.HasKey("0"));
  EXPECT_EQ(a->index(0)->name, "0");
  a->Remove("1");  // a numeral removes by index
  EXPECT_EQ(Describe(a), "0:dict{inner:string=v;};");
  EXPECT_EQ(WriteText(a, 0), "<dict>\n\t<key>inner</key>\n\t<string>v</string>\n</dict>\n");
}

TEST_F(NodeTest, AppendAfterAGapNeverOverwrites) {
  // The blank line between the two strings leaves a gap, so they are read as elements 0 and 2.
  auto doc2 = DocFromBody(dir,
                          "<key>a</key>\n<array>\n<string>x</string>\n\n<string>y</string>\n"
                          "</array>\n</dict>\n",
                          "gap.plist");
  auto a = doc2->root->child("a");
  ASSERT_EQ(Describe(a), "0:string=x;2:string=y;");
  // An append takes the number after the highest one, 3, rather than filling the gap at 1 or
  // reusing 2.
  a->AppendString("z");
  EXPECT_EQ(Describe(a), "0:string=x;2:string=y;3:string=z;");
  a->Remove(0);  // later elements move down, none is lost
  EXPECT_EQ(Describe(a), "1:string=y;2:string=z;");
}

// The file holds the key "c" twice. child finds the first dict, while Remove by key must take out
// both, so the saved file holds only the new array.
TEST_F(NodeTest, RemoveByKeyRemovesEveryRepeatedEntry) {
  auto doc2 = DocFromBody(dir,
                          "<key>c</key>\n<dict>\n<key>x</key>\n<true/>\n</dict>\n<key>c</key>\n"
                          "<dict>\n<key>y</key>\n<true/>\n</dict>\n</dict>\n",
                          "dup.plist");
  EXPECT_EQ(Describe(doc2->root->child("c")), "x:boolean=true;");  // the first is found
  doc2->root->Remove("c");
  EXPECT_FALSE(doc2->root->Exists("c"));
  doc2->root->AddArray("c");
  doc2->root->child("c")->AppendString("only");
  doc2->Save(true);
  EXPECT_EQ(
      ReadFile(dir.File("dup.plist")),
      kDefaultHead + "\t<key>c</key>\n\t<array>\n\t\t<string>only</string>\n\t</array>\n" + kTail);
}

// On an empty dict, MoveFirst sets index 0 without eof, the first MoveNext sets eof, and MoveLast
// gives -1 with no current key.
TEST_F(NodeTest, Cursor) {
  auto empty = root->child("e");
  empty->MoveFirst();
  EXPECT_EQ(empty->currentIndex, 0);
  EXPECT_FALSE(empty->eof);
  empty->MoveNext();
  EXPECT_TRUE(empty->eof);
  empty->MoveLast();
  EXPECT_EQ(empty->currentIndex, -1);
  EXPECT_EQ(empty->CurrentKey(), "");

  auto a = ArrayOf("a", {"p", "q", "r"});
  a->MoveFirst();
  std::vector<std::string> seen;
  // Walks the array until MoveNext sets eof, reading each element through its key; afterwards the
  // test expects currentIndex to read 0.
  while (!a->eof) {
    seen.push_back(a->GetString(a->CurrentKey()));
    a->MoveNext();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"p", "q", "r"}));
  EXPECT_EQ(a->currentIndex, 0);
}

TEST_F(NodeTest, Lists) {
  ArrayOf("Commands", {"one", "two"});
  std::vector<std::string> list{"stale"};
  // GetList replaces whatever the vector held. Base 1 puts an empty string at index 0 and the
  // elements from index 1 on.
  root->GetList("Commands", list, 0);
  EXPECT_EQ(list, (std::vector<std::string>{"one", "two"}));
  root->GetList("Commands", list, 1);
  EXPECT_EQ(list, (std::vector<std::string>{"", "one", "two"}));
  root->SetList("Commands", {"only"}, 0, 0);
  EXPECT_EQ(root->child("Commands")->count(), 1);
  root->SetList("Commands", {"a", "b", "c"}, 5, 9);
  EXPECT_EQ(Describe(root->child("Commands")), "0:string=a;1:string=b;2:string=c;");
  root->SetList("Commands", {}, 0, -1);
  EXPECT_EQ(root->child("Commands")->count(), 0);

  root->SetString("s", "plain");
  root->SetList("s", {"x"}, 0, 0);  // a string entry is replaced by an array
  EXPECT_EQ(root->GetType("s"), "array");

  // A missing key reads as an empty list but is left behind as a new dict entry.
  root->GetList("missing", list, 0);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(root->GetType("missing"), "dict");

  root->SetString("text", "not a list");
  root->GetList("text", list, 0);  // a plain value reads as an empty list
  EXPECT_TRUE(list.empty());

  auto a = ArrayOf("arr", {"x"});
  a->AppendList({"p", "q"}, 0, 1);
  EXPECT_EQ(Describe(a), "0:string=x;1:array{0:string=p;1:string=q;};");
}

// ------------------------------------------------------------- search and dump

namespace {
// Keeps the text in a member, so the test can set what is there before Dump and read what Dump
// left.
class FakeClipboard : public plistClipboard {
 public:
  std::string text;
  std::string GetText() override { return text; }
  void SetText(const std::string& t) override { text = t; }
};
}  // namespace

// Find searches from the start and records the first match's key, dict, value and type. Each
// FindNext with the same text goes past the last match, here into the child "c", and a failed
// FindNext leaves the last result in place.
TEST_F(NodeTest, FindAndFindNext) {
  root->SetString("a", "apple pie");
  root->child("c")->SetString("b", "pie crust");
  root->AddChild("empty");
  EXPECT_TRUE(doc->Find("pie"));
  EXPECT_EQ(doc->foundKey, "a");
  EXPECT_TRUE(doc->FindNext("pie"));
  EXPECT_EQ(doc->foundKey, "b");
  EXPECT_EQ(doc->foundDict, root->child("c"));
  EXPECT_EQ(doc->foundValue, "pie crust");
  EXPECT_EQ(doc->foundType, "string");
  EXPECT_FALSE(doc->FindNext("pie"));
  EXPECT_EQ(doc->foundKey, "b");
  root->SetString("a", "cherry pie");  // a changed value can be found again
  EXPECT_TRUE(doc->FindNext("pie"));
  EXPECT_EQ(doc->foundKey, "a");
  EXPECT_TRUE(doc->FindNext("crust"));  // another text starts over each time
  EXPECT_TRUE(doc->FindNext("crust"));
  // Searching must not have created entries in the empty dict it passed through.
  EXPECT_EQ(root->child("empty")->count(), 0);

  EXPECT_FALSE(doc->Find("nothing"));
  EXPECT_EQ(doc->foundDict, nullptr);
  EXPECT_EQ(doc->foundKey, "");
}

TEST_F(NodeTest, Dump) {
  auto clipboard = std::make_shared<FakeClipboard>();
  plistClipboard::Install(clipboard);
  // The document's Dump replaces the clipboard text with the whole file, each line ended by \r
  // instead of a newline.
  doc->Dump();
  EXPECT_EQ(clipboard->text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r"
            "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\r"
            "<plist version=\"1.0\">\r<dict>\r</dict>\r</plist>\r");
  // Each key is followed by <search/> or <nosearch/>. Entries set through SetString and SetList
  // get <search/>, while "raw", written straight into types and values, gets <nosearch/>. Values
  // are escaped, but the key "k<" is written as is.
  root->SetString("k<", "v<>");
  ArrayOf("a", {"x"});
  root->types.Set("raw", "string");
  root->values.Set("raw", "r");
  clipboard->text = "before|";
  // A node's Dump appends to what the clipboard already holds instead of replacing it.
  root->Dump(0);
  EXPECT_EQ(clipboard->text,
            "before|<key>k<</key>\r<search/>\r<string>v&lt;&gt;</string>\r"
            "<key>a</key>\r<search/>\r<array>\r\t<string>x</string>\r</array>\r"
            "<key>raw</key>\r<nosearch/>\r<string>r</string>\r");
  plistClipboard::Install(nullptr);
  root->Dump(0);  // no clipboard: nothing happens
}

// -------------------------------------------------- paths, move, copy, rename

TEST_F(NodeTest, Paths) {
  // AbsolutePath joins the names from root down, each after a colon; child creates each missing
  // level on the way.
  auto pos = root->child("Win")->child("WindowPos");
  EXPECT_EQ(pos->AbsolutePath(), ":root:Win:WindowPos");
  EXPECT_EQ(root->AbsolutePath(), ":root");
  // An empty name still gives its own segment, so the child x below it shows two colons in a row.
  auto unnamed = root->child("");
  EXPECT_EQ(unnamed->AbsolutePath(), ":root:");
  EXPECT_EQ(unnamed->child("x")->AbsolutePath(), ":root::x");
}

TEST_F(NodeTest, CopyAndMoveScalars) {
  TempDir otherDir;
  auto other = NewDoc(otherDir);
  root->SetString("s", "text");
  root->Copy("s", other->root);
  EXPECT_EQ(other->root->GetString("s"), "text");
  EXPECT_TRUE(root->Exists("s"));

  root->SetInteger("n", 4);
  // child("list") creates a dict, so it is removed and replaced by an array before the move.
  // Moving a scalar into an array appends it as element 0 and removes it from the source.
  auto arr = other->root->child("list");
  other->root->Remove("list");
  other->root->AddArray("list");
  arr = other->root->child("list");
  root->Move("n", arr);
  EXPECT_EQ(Describe(arr), "0:integer=4;");
  EXPECT_FALSE(root->Exists("n"));
}

TEST_F(NodeTest, DeepCopyIntoAnotherDocument) {
  TempDir otherDir;
  auto other = NewDoc(otherDir);
  auto src = root->child("src");
  src->AddArray("items");
  src->child("items")->AppendDict();
  src->child("items")->index(0)->SetString("a", "1");
  src->child("items")->AppendDict();
  src->child("items")->index(1)->SetBoolean("b", true);
  root->Copy("src", other->root);
  EXPECT_EQ(Describe(other->root->child("src")), Describe(src));
  // Changing the copy must not change the source, so Copy has to duplicate the subtree rather than
  // share nodes.
  other->root->child("src")->child("items")->index(0)->SetString("a", "changed");
  EXPECT_EQ(src->child("items")->index(0)->GetString("a"), "1");

  root->AddChild("emptyDict");
  root->Copy("emptyDict", other->root);
  EXPECT_FALSE(other->error);
  EXPECT_EQ(other->root->GetType("emptyDict"), "dict");
}

TEST_F(NodeTest, RenameAndMoveUnderNewKey) {
  root->SetString("old", "v");
  // Move onto the same node with a new key renames the entry, here "old" to "x".
  root->Move("old", root, true, "x");
  EXPECT_EQ(Describe(root), "x:string=v;");
  root->child("c")->SetInteger("n", 1);
  root->Rename("c", "d");
  EXPECT_EQ(Describe(root), "x:string=v;d:dict{n:integer=1;};");
  auto a = ArrayOf("a", {"p", "q"});
  a->Rename("0", "zz");  // in an array: a copy goes to the end, the old element out
  EXPECT_EQ(Describe(a), "0:string=q;1:string=p;");
}

TEST_F(NodeTest, MoveOntoItselfOrIntoOwnSubtreeChangesNothing) {
  auto c = root->child("c");
  c->child("inner")->SetString("s", "v");
  const std::string before = Describe(root);
  // Moving "c" into itself, copying it into its own descendant, and moving it onto the same node
  // under the same key are each refused with an error.
  root->Move("c", c);
  EXPECT_TRUE(doc->error);
  root->Copy("c", c->child("inner"));
  EXPECT_TRUE(doc->error);
  root->Move("c", root);  // same node, same key
  EXPECT_TRUE(doc->error);
  // Renames to an empty key and to the entry's own name are refused too. The second leaves the
  // message checked below, and the tree must match the snapshot taken before.
  root->Rename("c", "");
  root->Rename("c", "c");
  EXPECT_EQ(doc->errorMessage, "Key c already exists.");
  EXPECT_EQ(Describe(root), before);
}

TEST_F(NodeTest, IncompleteMoveKeepsTheSource) {
  TempDir otherDir;
  auto other = NewDoc(otherDir);
  // In each case below the target refuses the copy, and the test expects the source entry to
  // survive with its value.
  other->root->SetInteger("s", 1);
  root->SetString("s", "text");
  root->Move("s", other->root);  // refused by a type mismatch at the target
  EXPECT_EQ(root->GetString("s"), "text");
  EXPECT_EQ(other->root->GetInteger("s"), 1);

  other->root->SetString("c", "scalar");
  root->child("c")->SetString("x", "y");
  root->Move("c", other->root);  // a container cannot land on a scalar
  EXPECT_TRUE(root->Exists("c"));
  EXPECT_EQ(root->child("c")->GetString("x"), "y");

  root->types.Set("u", "uid");
  root->values.Set("u", "5");
  root->Move("u", other->root);  // a type the copy does not know
  EXPECT_TRUE(root->Exists("u"));
  EXPECT_TRUE(doc->error);
}
