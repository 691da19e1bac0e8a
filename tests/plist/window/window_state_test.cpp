// The window entry: SetWindow, GetWindow and AppendWindow on real windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state_test_util.h"

using namespace winstate;
using plisttest::Describe;

namespace {

// This is Describe() of the entry SetWindow makes from the window as Layout shaped it: the title,
// then left 40, top 50, width 320 and height 240.
const std::string kEntry =
    "windowName:string=Portulan;WindowPos:dict{left:integer=40;top:integer=50;"
    "width:integer=320;height:integer=240;};";

TEST_F(StateTest, SetWindowStoresTitleAndGeometry) {
  // kEntry depends on these values, so this guards against any other layout.
  ASSERT_EQ(GeometryOf(*win), (Geometry{40, 50, 320, 240}));
  root->SetWindow("Win", *win);
  EXPECT_EQ(root->GetType("Win"), "dict");
  EXPECT_EQ(Describe(root->child("Win")), kEntry);
  // After a save, the key has a searched record and it is false.
  EXPECT_FALSE(root->searched.at("Win"));
  EXPECT_FALSE(doc->error);

  std::string text;
  SavedAndReread(&text);
  EXPECT_NE(text.find("\t<key>Win</key>\n"
                      "\t<dict>\n"
                      "\t\t<key>windowName</key>\n"
                      "\t\t<string>Portulan</string>\n"
                      "\t\t<key>WindowPos</key>\n"
                      "\t\t<dict>\n"
                      "\t\t\t<key>left</key>\n"
                      "\t\t\t<integer>40</integer>\n"
                      "\t\t\t<key>top</key>\n"
                      "\t\t\t<integer>50</integer>\n"
                      "\t\t\t<key>width</key>\n"
                      "\t\t\t<integer>320</integer>\n"
                      "\t\t\t<key>height</key>\n"
                      "\t\t\t<integer>240</integer>\n"
                      "\t\t</dict>\n"
                      "\t</dict>\n"),
            std::string::npos)
      << text;
}

TEST_F(StateTest, GetWindowRestoresWhatSetWindowStored) {
  root->SetWindow("Win", *win);
  auto reread = SavedAndReread();

  win->SetTitle("Other");
  win->SetLeft(7);
  win->SetTop(9);
  win->SetWidth(500);
  win->SetHeight(400);
  // Title and geometry both come from the re-read file, undoing every change made above.
  reread->root->GetWindow("Win", *win);
  EXPECT_EQ(win->Title(), "Portulan");
  EXPECT_EQ(GeometryOf(*win), (Geometry{40, 50, 320, 240}));
  EXPECT_FALSE(reread->error);
}

// Without an entry, GetWindow stores the window's current state and changes nothing. The moved
// left edge, 61, is what gets stored.
TEST_F(StateTest, GetWindowWithoutEntryStoresTheWindowAndKeepsIt) {
  win->SetLeft(61);
  root->GetWindow("Win", *win);
  EXPECT_EQ(win->Title(), "Portulan");
  EXPECT_EQ(GeometryOf(*win), (Geometry{61, 50, 320, 240}));
  EXPECT_EQ(Describe(root->child("Win")),
            "windowName:string=Portulan;WindowPos:dict{left:integer=61;top:integer=50;"
            "width:integer=320;height:integer=240;};");
}

// The second save updates the existing dictionary in place. The extra key survives after the
// window's keys, and the root still holds one entry.
TEST_F(StateTest, SetWindowTwiceUpdatesInPlaceAndKeepsAddedEntries) {
  root->SetWindow("Win", *win);
  root->child("Win")->SetString("extra", "kept");
  win->SetTitle("Second");
  win->SetWidth(330);
  root->SetWindow("Win", *win);
  EXPECT_EQ(root->count(), 1);
  EXPECT_EQ(Describe(root->child("Win")),
            "windowName:string=Second;WindowPos:dict{left:integer=40;top:integer=50;"
            "width:integer=330;height:integer=240;};extra:string=kept;");
}

// With no WindowPos, all four numbers are read as 0 and then stored back as 0.
TEST_F(StateTest, GetWindowWithoutWindowPosAppliesZeros) {
  root->AddChild("Win");
  root->child("Win")->SetString("windowName", "Stored");
  root->GetWindow("Win", *win);
  EXPECT_EQ(win->Title(), "Stored");
  // The layer keeps a window at least as large as its minimum.
  EXPECT_EQ(GeometryOf(*win), (Geometry{0, 0, win->MinWidth(), win->MinHeight()}));
  EXPECT_EQ(Describe(root->child("Win")),
            "windowName:string=Stored;WindowPos:dict{left:integer=0;top:integer=0;"
            "width:integer=0;height:integer=0;};");
}

// Entries of a hand-edited or damaged file.
struct BadWindowCase {
  const char* name;
  std::string body;                  // the "Win" entry as file text
  std::string title;                 // the window's title afterwards
  Geometry geometry;                 // the window's geometry afterwards
  std::string stored;                // Describe of "Win" afterwards
  std::vector<std::string> reports;  // what the document reported
};

void PrintTo(const BadWindowCase& c, std::ostream* os) { *os << c.name; }

class BadWindowEntry : public StateTest, public ::testing::WithParamInterface<BadWindowCase> {};

// The bad entry is read from a file built from the body text. debug is set on this document too,
// so its reports reach the collector installed in SetUp.
TEST_P(BadWindowEntry, RestoresWithoutFailing) {
  const auto& c = GetParam();
  auto file = plisttest::DocFromBody(dir, c.body + plisttest::kTail, "bad.plist");
  ASSERT_FALSE(file->error) << file->errorMessage;
  file->debug = true;
  file->root->GetWindow("Win", *win);
  EXPECT_EQ(win->Title(), c.title);
  EXPECT_EQ(GeometryOf(*win), c.geometry);
  EXPECT_EQ(Describe(file->root->child("Win")), c.stored);
  EXPECT_EQ(reports, c.reports);
}

// Builds a WindowPos dictionary around the given "left" text, with top 2, width 100 and height 90
// fixed.
std::string Pos(const std::string& left) {
  return "\t\t<key>WindowPos</key>\n\t\t<dict>\n" + left +
         "\t\t\t<key>top</key>\n\t\t\t<integer>2</integer>\n"
         "\t\t\t<key>width</key>\n\t\t\t<integer>100</integer>\n"
         "\t\t\t<key>height</key>\n\t\t\t<integer>90</integer>\n\t\t</dict>\n";
}

const std::string kLeft1 = "\t\t\t<key>left</key>\n\t\t\t<integer>1</integer>\n";
const std::string kLeftDate = "\t\t\t<key>left</key>\n\t\t\t<date>2007-03-05T09:08:07Z</date>\n";

// A dictionary title gives an empty title but still applies the geometry. A date for "left" is
// reported and gives -1. Missing keys are filled with zeros and an empty title without any report,
// and the zero size comes out as 64, the minimum clamp. An entry that is a string or an array, or
// a WindowPos that is a string, is replaced by the window's own state, and the window is left as
// it was.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadWindowEntry,
    ::testing::Values(
        BadWindowCase{"TitleIsADict",
                      "\t<key>Win</key>\n\t<dict>\n\t\t<key>windowName</key>\n\t\t<dict>\n"
                      "\t\t</dict>\n" +
                          Pos(kLeft1) + "\t</dict>\n",
                      "",
                      {1, 2, 100, 90},
                      "windowName:dict{};WindowPos:dict{left:integer=1;top:integer=2;"
                      "width:integer=100;height:integer=90;};",
                      {"Key windowName does not exist"}},
        BadWindowCase{"LeftIsADate",
                      "\t<key>Win</key>\n\t<dict>\n\t\t<key>windowName</key>\n"
                      "\t\t<string>T</string>\n" +
                          Pos(kLeftDate) + "\t</dict>\n",
                      "T",
                      {-1, 2, 100, 90},
                      "windowName:string=T;WindowPos:dict{left:date=2007-03-05T09:08:07Z;"
                      "top:integer=2;width:integer=100;height:integer=90;};",
                      {"Type Mismatch: left is a date"}},
        BadWindowCase{"MissingValues",
                      "\t<key>Win</key>\n\t<dict>\n\t\t<key>WindowPos</key>\n\t\t<dict>\n"
                      "\t\t\t<key>top</key>\n\t\t\t<integer>2</integer>\n\t\t</dict>\n"
                      "\t</dict>\n",
                      "",
                      {0, 2, 64, 64},
                      "WindowPos:dict{top:integer=2;left:integer=0;width:integer=0;"
                      "height:integer=0;};windowName:string=;",
                      {}},
        BadWindowCase{"EntryIsAString",
                      "\t<key>Win</key>\n\t<string>x</string>\n",
                      "Portulan",
                      {40, 50, 320, 240},
                      kEntry,
                      {}},
        BadWindowCase{"EntryIsAnArray",
                      "\t<key>Win</key>\n\t<array>\n\t\t<string>x</string>\n\t</array>\n",
                      "Portulan",
                      {40, 50, 320, 240},
                      kEntry,
                      {}},
        BadWindowCase{"WindowPosIsAString",
                      "\t<key>Win</key>\n\t<dict>\n\t\t<key>windowName</key>\n"
                      "\t\t<string>Kept</string>\n\t\t<key>WindowPos</key>\n"
                      "\t\t<string>10,10</string>\n\t</dict>\n",
                      "Kept",
                      {40, 50, 320, 240},
                      "windowName:string=Kept;WindowPos:dict{left:integer=40;top:integer=50;"
                      "width:integer=320;height:integer=240;};",
                      {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain value under the key is replaced by a whole window dictionary.
TEST_F(StateTest, SetWindowReplacesAnEntryThatIsNoDictionary) {
  root->SetString("Win", "plain");
  root->SetWindow("Win", *win);
  EXPECT_EQ(Describe(root->child("Win")), kEntry);
}

// Numbers that a hand-edited file holds as other types are replaced by the window's,
// not refused: they would give the window a stale place at every start.
TEST_F(StateTest, SetWindowReplacesNumbersOfAnotherType) {
  // Each of the four numbers uses a different wrong type, including a real that is not a number.
  const std::string pos =
      "\t\t\t<key>left</key>\n\t\t\t<string>7</string>\n"
      "\t\t\t<key>top</key>\n\t\t\t<real>8.5</real>\n"
      "\t\t\t<key>width</key>\n\t\t\t<real>nan</real>\n"
      "\t\t\t<key>height</key>\n\t\t\t<date>2007-03-05T09:08:07Z</date>\n";
  auto file = plisttest::DocFromBody(
      dir,
      "\t<key>Win</key>\n\t<dict>\n\t\t<key>windowName</key>\n\t\t<string>T</string>\n"
      "\t\t<key>WindowPos</key>\n\t\t<dict>\n" +
          pos + "\t\t</dict>\n\t</dict>\n" + plisttest::kTail,
      "types.plist");
  ASSERT_FALSE(file->error) << file->errorMessage;
  file->debug = true;
  // SetWindow overwrites each number with the window's integer. Unlike the check-box saver, it
  // reports nothing.
  file->root->SetWindow("Win", *win);
  auto stored = file->root->child("Win")->child("WindowPos");
  ASSERT_TRUE(stored);
  for (const char* key : {"left", "top", "width", "height"}) {
    EXPECT_EQ(stored->GetType(key), "integer") << key;
  }
  EXPECT_EQ(stored->GetInteger("left"), 40);
  EXPECT_EQ(stored->GetInteger("top"), 50);
  EXPECT_EQ(stored->GetInteger("width"), 320);
  EXPECT_EQ(stored->GetInteger("height"), 240);
  EXPECT_EQ(reports, std::vector<std::string>{});
}

// Each appended window becomes one element, holding the same dictionary SetWindow would store.
TEST_F(StateTest, AppendWindowAddsOneElementPerWindow) {
  root->AddArray("Windows");
  auto list = root->child("Windows");
  auto other = NewWindow();
  other->SetTitle("Two");
  other->SetLeft(5);
  list->AppendWindow(*win);
  list->AppendWindow(*other);
  EXPECT_EQ(Describe(list), "0:dict{" + kEntry +
                                "};1:dict{windowName:string=Two;WindowPos:dict{left:integer=5;"
                                "top:integer=50;width:integer=320;height:integer=240;};};");
  // Appends leave no searched records in the array.
  EXPECT_TRUE(list->searched.empty());

  std::string text;
  auto reread = SavedAndReread(&text);
  EXPECT_NE(text.find("\t<key>Windows</key>\n\t<array>\n\t\t<dict>\n"
                      "\t\t\t<key>windowName</key>\n\t\t\t<string>Portulan</string>\n"),
            std::string::npos)
      << text;
  // The re-read array describes the same as the one built in memory.
  EXPECT_EQ(Describe(reread->root->child("Windows")), Describe(list));
}

// Appending to a dictionary stores nothing and reports once.
TEST_F(StateTest, AppendWindowOnADictionaryChangesNothing) {
  root->AddChild("Prefs");
  auto node = root->child("Prefs");
  node->AppendWindow(*win);
  EXPECT_EQ(node->count(), 0);
  EXPECT_EQ(reports, std::vector<std::string>{"Prefs is not an array"});
}

TEST_F(StateTest, AppendWindowAfterAGapWritesOnlyTheNewElement) {
  root->AddArray("Windows");
  auto list = root->child("Windows");
  list->AppendString("a");
  list->AppendString("b");
  // A gap in the keys: only "1" is left, so count() - 1 names an existing element.
  list->types.Remove("0");
  list->values.Remove("0");
  list->AppendWindow(*win);
  // The window lands at key 2, so "b" at key 1 is neither overwritten nor rewritten.
  EXPECT_EQ(Describe(list), "1:string=b;2:dict{" + kEntry + "};");
}

}  // namespace
