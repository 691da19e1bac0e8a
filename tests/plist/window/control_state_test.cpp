// The control entries: list boxes, pop-up menus, edit fields, static texts, check
// boxes and radio buttons, saved and restored on real controls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state_test_util.h"

using namespace winstate;
using plisttest::Describe;

namespace {

// Joins each row's cells with "|", so a three-column row with an empty middle cell reads "h2||23".
// Whole contents can then be compared as one vector.
std::vector<std::string> Rows(const fw::ListBox& box) {
  std::vector<std::string> rows;
  for (int r = 0; r < box.ListCount(); ++r) {
    std::string row;
    for (int c = 0; c < box.ColumnCount(); ++c) row += (c ? "|" : "") + box.Cell(r, c);
    rows.push_back(row);
  }
  return rows;
}

// A pop-up menu has one text per row.
std::vector<std::string> Rows(const fw::PopupMenu& menu) {
  std::vector<std::string> rows;
  for (int r = 0; r < menu.ListCount(); ++r) rows.push_back(menu.List(r));
  return rows;
}

using Strings = std::vector<std::string>;

// ------------------------------------------------------------------ list boxes

TEST_F(StateTest, OneColumnListBoxRoundTrip) {
  win->hosts->AddRow("a");
  win->hosts->AddRow("b");
  win->hosts->SetListIndex(1);
  // The key is "Hosts.2" because this box is element 2 of the array named Hosts. "default" takes
  // the text of the selected row, "b".
  root->SetListbox(*win->hosts);
  EXPECT_EQ(Describe(root),
            "Hosts.2:dict{default:string=b;elements:array{0:string=a;1:string=b;};};");
  // at() throws if SetListbox left no searched record for the key. This line therefore also checks
  // that a record exists, and that a save marks it false.
  EXPECT_FALSE(root->searched.at("Hosts.2"));

  std::string text;
  auto reread = SavedAndReread(&text);
  // The saved text must have this exact layout: one tab per nesting level, and the elements
  // written in row order.
  EXPECT_NE(text.find("\t<key>Hosts.2</key>\n\t<dict>\n"
                      "\t\t<key>default</key>\n\t\t<string>b</string>\n"
                      "\t\t<key>elements</key>\n\t\t<array>\n"
                      "\t\t\t<string>a</string>\n\t\t\t<string>b</string>\n"
                      "\t\t</array>\n\t</dict>\n"),
            std::string::npos)
      << text;

  // Restored into an empty list box of the same array element elsewhere.
  auto other = NewWindow();
  // Passing true restores the selection from "default" as well as the rows.
  reread->root->GetListbox(*other->hosts, true);
  EXPECT_EQ(Rows(*other->hosts), (Strings{"a", "b"}));
  EXPECT_EQ(other->hosts->ListIndex(), 1);

  auto third = NewWindow();
  // Passing false restores the rows only, and the box stays unselected at -1.
  reread->root->GetListbox(*third->hosts, false);
  EXPECT_EQ(Rows(*third->hosts), (Strings{"a", "b"}));
  EXPECT_EQ(third->hosts->ListIndex(), -1);
  // Every restore above ran without a single report.
  EXPECT_TRUE(reports.empty());
}

// Control keys are the control's name, a dot and its index; a control in no array gets -1. An
// empty control stores "default" as an empty string and an empty elements array.
TEST_F(StateTest, ControlKeyIsNameDotIndex) {
  root->SetListbox(*win->hosts);  // element 2 of an array
  root->SetListbox(*win->grid);   // no array: the layer's index -1
  root->SetPopup(*win->client);
  EXPECT_EQ(Describe(root),
            "Hosts.2:dict{default:string=;elements:array{};};"
            "Grid.-1:dict{default:string=;elements:array{};};"
            "Client.-1:dict{default:string=;elements:array{};};");
}

// A box with several columns stores each row as an array holding one string per column. Cell (1,1)
// was never set, so it is stored as an empty string rather than left out.
TEST_F(StateTest, SeveralColumnListBoxRoundTrip) {
  win->grid->AddRow("h1");
  win->grid->SetCell(0, 1, "u1");
  win->grid->SetCell(0, 2, "22");
  win->grid->AddRow("h2");
  win->grid->SetCell(1, 2, "23");
  win->grid->SetListIndex(1);
  root->SetListbox(*win->grid);
  EXPECT_EQ(Describe(root),
            "Grid.-1:dict{default:string=h2;elements:array{"
            "0:array{0:string=h1;1:string=u1;2:string=22;};"
            "1:array{0:string=h2;1:string=;2:string=23;};};};");

  auto reread = SavedAndReread();
  auto other = NewWindow();
  reread->root->GetListbox(*other->grid, true);
  EXPECT_EQ(Rows(*other->grid), (Strings{"h1|u1|22", "h2||23"}));
  // The selection is found by matching "default" against each row's first column, which holds "h2"
  // here.
  EXPECT_EQ(other->grid->ListIndex(), 1);  // by the first column, which is the box's Text
  EXPECT_TRUE(reports.empty());
}

// The entry is built by hand to hold more and fewer cells than the box has columns.
TEST_F(StateTest, StoredCellsBeyondTheColumnsAreSkipped) {
  root->AddChild("Wide.-1");
  auto entry = root->child("Wide.-1");
  entry->SetString("default", "");
  entry->AddArray("elements");
  auto elements = entry->child("elements");
  // The first row has four cells against three columns, so "4" is dropped. The second row has a
  // single cell, so its other two cells stay empty.
  elements->AppendList({"1", "2", "3", "4"}, 0, 3);  // each call appends one row
  elements->AppendList({"5"}, 0, 0);
  root->GetListbox(*win->wide, true);
  EXPECT_EQ(Rows(*win->wide), (Strings{"1|2|3", "5||"}));
  // "default" is empty and so is no first cell: nothing selected.
  EXPECT_EQ(win->wide->ListIndex(), -1);
}

// A second SetListbox rebuilds the entry from the control. The added "note" and the removed row
// both disappear, rather than being merged in.
TEST_F(StateTest, SetListboxReplacesTheWholeEntry) {
  win->hosts->AddRow("old1");
  win->hosts->AddRow("old2");
  root->SetListbox(*win->hosts);
  root->child("Hosts.2")->SetString("note", "gone");
  win->hosts->RemoveRow(0);
  root->SetListbox(*win->hosts);
  EXPECT_EQ(Describe(root), "Hosts.2:dict{default:string=;elements:array{0:string=old2;};};");
}

// With no entry to read, GetListbox stores the control's rows and selection and leaves the control
// as it was. Nothing is appended, so the rows are not doubled.
TEST_F(StateTest, GetListboxWithoutEntryStoresTheControlAndKeepsIt) {
  win->hosts->AddRow("a");
  win->hosts->AddRow("b");
  win->hosts->SetListIndex(0);
  root->GetListbox(*win->hosts, true);
  EXPECT_EQ(Rows(*win->hosts), (Strings{"a", "b"}));  // not doubled
  EXPECT_EQ(win->hosts->ListIndex(), 0);
  EXPECT_EQ(Describe(root),
            "Hosts.2:dict{default:string=a;elements:array{0:string=a;1:string=b;};};");
}

// GetListbox appends the stored rows to the ones already in the control. Its cells and its
// selection index refer to the new row (1), so row 0 keeps the edit made after saving.
TEST_F(StateTest, RestoredRowsFollowRowsTheControlHolds) {
  win->grid->AddRow("p");
  win->grid->SetCell(0, 1, "q");
  win->grid->SetListIndex(0);
  root->SetListbox(*win->grid);
  // The control still holds its row: the stored one is appended after it, and its
  // cells and the selection go to the appended row, not to row 0.
  win->grid->SetCell(0, 1, "mine");
  win->grid->SetListIndex(-1);
  root->GetListbox(*win->grid, true);
  EXPECT_EQ(Rows(*win->grid), (Strings{"p|mine|", "p|q|"}));
  EXPECT_EQ(win->grid->ListIndex(), 1);
}

// Stored entries that do not fit the control.
struct BadRowsCase {
  const char* name;
  bool wide;  // restore into the three-column box, else one column
  std::function<void(plistDict&)> store;
  Strings rows;  // the control's rows afterwards
  int selected;  // its ListIndex afterwards
  Strings reports;
};

void PrintTo(const BadRowsCase& c, std::ostream* os) { *os << c.name; }

class BadRows : public StateTest, public ::testing::WithParamInterface<BadRowsCase> {};

TEST_P(BadRows, RestoreWithoutFailing) {
  const auto& c = GetParam();
  fw::ListBox& box = c.wide ? *win->wide : *win->empty;
  const std::string key = c.wide ? "Wide.-1" : "Empty.-1";
  root->AddChild(key);
  c.store(*root->child(key));
  // Each case stores its entry under the control's own key first, so GetListbox reads that entry
  // instead of storing the control.
  root->GetListbox(box, true);
  EXPECT_EQ(Rows(box), c.rows);
  EXPECT_EQ(box.ListIndex(), c.selected);
  EXPECT_EQ(reports, c.reports);
}

// An array row in a one-column box becomes an empty row and reports that key 1 is missing. A plain
// string in a three-column box fills only the first cell. An "elements" that is a string reports a
// clash and restores no rows. A dictionary in "default" reports, and its failed read gives "",
// which still selects the empty row 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadRows,
    ::testing::Values(BadRowsCase{"ArrayRowInOneColumn",
                                  false,
                                  [](plistDict& e) {
                                    e.SetString("default", "z");
                                    e.AddArray("elements");
                                    auto el = e.child("elements");
                                    el->AppendString("z");
                                    el->AppendArray();
                                    el->AppendString("y");
                                  },
                                  {"z", "", "y"},
                                  0,
                                  {"Key 1 does not exist"}},
                      BadRowsCase{"PlainRowInSeveralColumns",
                                  true,
                                  [](plistDict& e) {
                                    e.SetString("default", "solo");
                                    e.AddArray("elements");
                                    auto el = e.child("elements");
                                    el->AppendString("solo");
                                    el->AppendList({"c1", "c2"}, 0, 1);
                                  },
                                  {"solo||", "c1|c2|"},
                                  0,
                                  {}},
                      BadRowsCase{"ElementsIsAString",
                                  false,
                                  [](plistDict& e) { e.SetString("elements", "a,b"); },
                                  {},
                                  -1,
                                  {"Child exists: elements already exists"}},
                      BadRowsCase{"NoElements", false, [](plistDict&) {}, {}, -1, {}},
                      BadRowsCase{"DefaultIsADict",
                                  false,
                                  [](plistDict& e) {
                                    e.AddChild("default");
                                    e.AddArray("elements");
                                    e.child("elements")->AppendString("");
                                  },
                                  {""},
                                  0,
                                  {"Key default does not exist"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain value under the control's key is replaced by the control's own entry. The live row is
// neither lost nor doubled.
TEST_F(StateTest, ControlKeyHoldingAPlainValueIsReplacedByTheControl) {
  root->SetString("Hosts.2", "junk");
  win->hosts->AddRow("live");
  root->GetListbox(*win->hosts, true);
  EXPECT_EQ(Rows(*win->hosts), (Strings{"live"}));
  EXPECT_EQ(Describe(root), "Hosts.2:dict{default:string=;elements:array{0:string=live;};};");
}

// Appending a control to an array keeps the control key, such as "Client.-1", rather than taking a
// numeric element key.
TEST_F(StateTest, AppendListboxAndPopupKeepTheControlKeyInsideTheArray) {
  root->AddArray("List");
  auto list = root->child("List");
  win->hosts->AddRow("a");
  win->client->AddRow("m");
  list->AppendListbox(*win->hosts);
  list->AppendPopup(*win->client);
  EXPECT_EQ(Describe(list),
            "Hosts.2:dict{default:string=;elements:array{0:string=a;};};"
            "Client.-1:dict{default:string=;elements:array{0:string=m;};};");
  EXPECT_TRUE(reports.empty());

  root->AddChild("Dict");
  auto dict = root->child("Dict");
  dict->AppendListbox(*win->hosts);
  dict->AppendPopup(*win->client);
  // Appending to a dictionary adds nothing and gives one report per call.
  EXPECT_EQ(dict->count(), 0);
  EXPECT_EQ(reports, (Strings{"Dict is not an array", "Dict is not an array"}));
}

// ------------------------------------------------------------------ pop-up menus

TEST_F(StateTest, PopupRoundTripKeepsSeparatorsAndSelection) {
  for (const char* row : {"Terminal", "-", "Cyberduck"}) win->client->AddRow(row);
  win->client->SetListIndex(2);
  root->SetPopup(*win->client);
  EXPECT_EQ(Describe(root),
            "Client.-1:dict{default:string=Cyberduck;elements:array{0:string=Terminal;"
            "1:string=-;2:string=Cyberduck;};};");

  auto reread = SavedAndReread();
  auto other = NewWindow();
  int changes = 0;
  other->client->Change = [&changes] { ++changes; };
  reread->root->GetPopup(*other->client, true);
  EXPECT_EQ(Rows(*other->client), (Strings{"Terminal", "-", "Cyberduck"}));
  EXPECT_EQ(other->client->ListIndex(), 2);
  // Restoring the selection fires the menu's Change handler exactly once.
  EXPECT_EQ(changes, 1);
}

// Rows 0 and 2 both equal "default", and the later one, 2, wins.
TEST_F(StateTest, PopupSelectsTheLastRowEqualToDefault) {
  root->AddChild("Client.-1");
  auto entry = root->child("Client.-1");
  entry->SetString("default", "x");
  entry->SetList("elements", {"x", "y", "x"}, 0, 2);
  root->GetPopup(*win->client, true);
  EXPECT_EQ(Rows(*win->client), (Strings{"x", "y", "x"}));
  EXPECT_EQ(win->client->ListIndex(), 2);
}

// SetPopup rewrites "elements" from the menu's current rows, so the three stored rows are dropped
// rather than kept after "now".
TEST_F(StateTest, SetPopupStoresOnlyThePresentRows) {
  root->AddChild("Client.-1");
  root->child("Client.-1")->SetList("elements", {"gone1", "gone2", "gone3"}, 0, 2);
  win->client->AddRow("now");
  root->SetPopup(*win->client);
  EXPECT_EQ(Describe(root), "Client.-1:dict{default:string=;elements:array{0:string=now;};};");
}

// ------------------------------------------------------------------ scalar controls

// One case per kind: store the control, change it, restore it.
struct ScalarCase {
  // Each control kind supplies its own setter, saver, restorer and reader. read() returns a string
  // so that text and on/off values compare the same way.
  const char* name;
  // first picks which of the case's two distinct values to put in the control.
  std::function<void(StateWindow&, bool first)> set;  // puts a value in the control
  std::function<void(plistDict&, StateWindow&)> save;
  std::function<void(plistDict&, StateWindow&)> restore;
  std::function<std::string(StateWindow&)> read;
  std::string stored;  // Describe of the node after saving the first value
};

void PrintTo(const ScalarCase& c, std::ostream* os) { *os << c.name; }

class ScalarControl : public StateTest, public ::testing::WithParamInterface<ScalarCase> {};

// The control is saved with the first value, given the second, and then restored from the re-read
// file.
TEST_P(ScalarControl, RoundTrip) {
  const auto& c = GetParam();
  c.set(*win, true);
  const std::string first = c.read(*win);
  c.save(*root, *win);
  EXPECT_EQ(Describe(root), c.stored);

  auto reread = SavedAndReread();
  c.set(*win, false);
  // This guards against a case whose two values are equal, which would let the restore pass
  // without doing anything.
  ASSERT_NE(c.read(*win), first);
  c.restore(*reread->root, *win);
  EXPECT_EQ(c.read(*win), first);
  EXPECT_TRUE(reports.empty());
}

// Restoring from a root that has no entry stores the control's value and leaves the control
// unchanged.
TEST_P(ScalarControl, RestoreWithoutEntryStoresTheControlAndKeepsIt) {
  const auto& c = GetParam();
  c.set(*win, true);
  const std::string first = c.read(*win);
  c.restore(*root, *win);
  EXPECT_EQ(c.read(*win), first);
  EXPECT_EQ(Describe(root), c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScalarControl,
    ::testing::Values(
        ScalarCase{"EditField",
                   [](StateWindow& w, bool first) {
                     // A CR and the XML-special characters check that the value survives escaping
                     // on save and re-read.
                     w.address->SetText(first ? "host\rline <&>" : "other");
                   },
                   [](plistDict& n, StateWindow& w) { n.SetEditField(*w.address); },
                   [](plistDict& n, StateWindow& w) { n.GetEditField(*w.address); },
                   [](StateWindow& w) { return w.address->Text(); },
                   "Address:string=host\\rline <&>;"},
        ScalarCase{
            "StaticText",
            [](StateWindow& w, bool first) { w.caption->SetCaption(first ? "Label" : "changed"); },
            [](plistDict& n, StateWindow& w) { n.SetStaticText(*w.caption); },
            [](plistDict& n, StateWindow& w) { n.GetStaticText(*w.caption); },
            [](StateWindow& w) { return w.caption->Caption(); }, "Caption:string=Label;"},
        ScalarCase{"CheckBoxOn", [](StateWindow& w, bool first) { w.option1->SetValue(first); },
                   [](plistDict& n, StateWindow& w) { n.SetCheckbox(*w.option1); },
                   [](plistDict& n, StateWindow& w) { n.GetCheckbox(*w.option1); },
                   [](StateWindow& w) { return std::string(w.option1->Value() ? "1" : "0"); },
                   "Option:boolean=true;"},
        ScalarCase{"CheckBoxOff", [](StateWindow& w, bool first) { w.option0->SetValue(!first); },
                   [](plistDict& n, StateWindow& w) { n.SetCheckbox(*w.option0); },
                   [](plistDict& n, StateWindow& w) { n.GetCheckbox(*w.option0); },
                   [](StateWindow& w) { return std::string(w.option0->Value() ? "1" : "0"); },
                   "Option:boolean=false;"},
        ScalarCase{"RadioButton", [](StateWindow& w, bool first) { w.radio->SetValue(first); },
                   [](plistDict& n, StateWindow& w) { n.SetRadio(*w.radio); },
                   [](plistDict& n, StateWindow& w) { n.GetRadio(*w.radio); },
                   [](StateWindow& w) { return std::string(w.radio->Value() ? "1" : "0"); },
                   "Mode:boolean=true;"}),
    [](const auto& info) { return std::string(info.param.name); });

// Check boxes of one array share the key "Option" without an index. The second save overwrites the
// first, so option0 restores to option1's false.
TEST_F(StateTest, CheckBoxesOfOneArrayShareOneEntry) {
  win->option0->SetValue(true);
  win->option1->SetValue(false);
  root->SetCheckbox(*win->option0);
  root->SetCheckbox(*win->option1);
  EXPECT_EQ(Describe(root), "Option:boolean=false;");
  win->option0->SetValue(true);
  root->GetCheckbox(*win->option0);
  EXPECT_FALSE(win->option0->Value());
}

// A string where a boolean belongs reads as false and reports the type. A dictionary where a
// string belongs reads as "" and reports a missing key.
TEST_F(StateTest, WronglyTypedScalarEntriesReportAndGiveTheGettersValue) {
  root->SetString("Option", "yes");
  root->AddChild("Address");
  win->option0->SetValue(true);
  win->address->SetText("typed");
  root->GetCheckbox(*win->option0);
  root->GetEditField(*win->address);
  EXPECT_FALSE(win->option0->Value());
  EXPECT_EQ(win->address->Text(), "");
  EXPECT_EQ(reports, (Strings{"Type Mismatch: Option is a string", "Key Address does not exist"}));
  // A saver does not overwrite an entry of another type.
  root->SetCheckbox(*win->option0);
  EXPECT_EQ(root->values.Lookup("Option"), "yes");
}

}  // namespace
