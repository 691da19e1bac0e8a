// The enhanced pop-up menu, check box and tree view: silent setters, the node of a
// context-menu request, the press answer and the insertion next to a node.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/EnhancedCheckbox.h"
#include "app/EnhancedPopupMenu.h"
#include "app/EnhancedTreeView.h"
#include "platform/framework/window.h"

namespace {

// Opens the tree's protected event handlers to the tests.
class ProbedTree : public EnhancedTreeView {
 public:
  using EnhancedTreeView::Event_ConstructContextualMenu;
  using EnhancedTreeView::Event_MouseDown;
};

// Hosts one of each control, and counts the popup's Change and the check box's Action reports.
class ControlsWindow : public fw::Window {
 public:
  std::shared_ptr<EnhancedPopupMenu> popup;
  std::shared_ptr<EnhancedCheckbox> box;
  std::shared_ptr<ProbedTree> tree;
  int changes = 0;
  int actions = 0;

 protected:
  // At 400 by 400 the tree's bounds of 0,50,300,300 fit inside the window.
  void Layout() override {
    SetWidth(400);
    SetHeight(400);
  }
  void CreateControls() override {
    popup = Add(std::make_shared<EnhancedPopupMenu>(), "Popup");
    popup->Change = [this] { ++changes; };
    box = Add(std::make_shared<EnhancedCheckbox>(), "Box");
    box->Action = [this] { ++actions; };
    tree = Add(std::make_shared<ProbedTree>(), "Tree");
    tree->SetBounds(0, 50, 300, 300);
    // The 18-pixel rows are what row_b_middle below is built on.
    tree->SetNodeHeight(18);
  }
};

class EnhancedControlsTest : public ::testing::Test {
 protected:
  void SetUp() override { w = fw::Window::Create<ControlsWindow>(); }
  void TearDown() override { w->Close(); }
  // Rows are appended in the given order, so the first string is row 0.
  void Rows(const std::vector<std::string>& rows) {
    for (const auto& r : rows) w->popup->AddRow(r);
  }
  std::shared_ptr<ControlsWindow> w;
};

// The first SetListIndex reports nothing; the two after it report once each.
TEST_F(EnhancedControlsTest, FirstReportIsSwallowedThenEveryUserChangeReports) {
  Rows({"a", "b", "c"});
  w->popup->SetListIndex(0);  // stands for the user's choice
  EXPECT_EQ(w->changes, 0);
  w->popup->SetListIndex(1);
  w->popup->SetListIndex(2);
  EXPECT_EQ(w->changes, 2);
}

TEST_F(EnhancedControlsTest, PopupSettersPassOnOrSilenceTheirOwnReport) {
  Rows({"Auto", "1", "2", "1"});
  struct Step {
    const char* name;
    bool fire;
    // -3 stands for a user choice of `selected` made through SetListIndex.
    int index;  // -2: by text
    const char* text;
    int selected;
    int changes;  // window's Change count after the step
  } steps[] = {
      {"silent index", false, 1, nullptr, 1, 0},
      {"user change after silence", true, -3, nullptr, 2, 1},
      {"loud index", true, 0, nullptr, 0, 2},
      {"silent text", false, -2, "2", 2, 2},
      {"loud text, two matches: the upper row", true, -2, "1", 1, 3},
      {"loud text, no match", true, -2, "none", 1, 3},
      {"user change after no match", true, -3, nullptr, 3, 4},
      {"silent index to the same row", false, 3, nullptr, 3, 4},
      {"user change after a silent no-op", true, -3, nullptr, 0, 5},
  };
  w->popup->ListIndex(false, 0);  // arms the control past its first report
  w->popup->ListIndex(false, 2);
  // The count starts at zero so each step's expected count covers only the table.
  w->changes = 0;
  // In the rows Auto, 1, 2, 1, loud text "1" picks row 1, the upper match, and "none" leaves row 1
  // selected without a report. A silent set to the row already selected still lets the next user
  // choice, to row 0, report.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.index == -3) {
      w->popup->SetListIndex(s.selected);  // the user's choice
    } else if (s.index == -2) {
      w->popup->ListText(s.fire, s.text);
    } else {
      w->popup->ListIndex(s.fire, s.index);
    }
    EXPECT_EQ(w->popup->ListIndex(), s.selected);
    EXPECT_EQ(w->changes, s.changes);
  }
}

// An empty popup finds no text, and ListText with an unknown text leaves the index at -1; adding
// rows afterwards still selects nothing.
TEST_F(EnhancedControlsTest, TextLookupOnAnEmptyPopup) {
  EXPECT_FALSE(w->popup->TextExists(""));
  w->popup->ListText(true, "x");
  EXPECT_EQ(w->popup->ListIndex(), -1);
  Rows({"Auto", "aes256-ctr"});
  EXPECT_TRUE(w->popup->TextExists("aes256-ctr"));
  EXPECT_FALSE(w->popup->TextExists("AES256-CTR"));  // exact comparison
  EXPECT_EQ(w->popup->ListIndex(), -1);
}

TEST_F(EnhancedControlsTest, CheckboxSilentValue) {
  // Value(false, v) sets the state without raising Action, and Value(true, v) below raises it.
  w->box->Value(false, true);
  EXPECT_TRUE(w->box->Value());
  EXPECT_EQ(w->actions, 0);
  w->box->SetValue(false);  // the user's click
  EXPECT_EQ(w->actions, 1);
  w->box->Value(false, false);  // no change, no report: the next click still counts
  w->box->SetValue(true);
  EXPECT_EQ(w->actions, 2);
  // A loud set from true to false raises Action, giving the third report.
  w->box->Value(true, false);
  EXPECT_EQ(w->actions, 3);
}

TEST_F(EnhancedControlsTest, PressAnswerAndContextNode) {
  auto& tree = *w->tree;
  auto a = std::make_shared<fw::TreeViewNode>("a");
  auto b = std::make_shared<fw::TreeViewNode>("b");
  tree.AppendNode(a);
  tree.AppendNode(b);
  std::vector<bool> seen;
  bool window_answer = false;
  // The handler records each press's contextual flag and answers with window_answer.
  tree.MouseDown = [&](int, int, bool contextual) {
    seen.push_back(contextual);
    return window_answer;
  };
  // While drag reordering is on, a plain press is answered true even though the window said false;
  // a contextual press takes the window's answer.
  EXPECT_TRUE(tree.Event_MouseDown(5, 5, false));
  EXPECT_FALSE(tree.Event_MouseDown(5, 5, true));
  window_answer = true;
  EXPECT_TRUE(tree.Event_MouseDown(5, 5, true));
  tree.EnableDragReorder = false;
  window_answer = false;
  // With drag reordering off, a plain press also takes the window's answer. Every press reaches
  // the handler, as seen shows.
  EXPECT_FALSE(tree.Event_MouseDown(5, 5, false));
  EXPECT_EQ(seen, (std::vector<bool>{false, true, true, false}));

  int asked = 0;
  tree.ConstructContextualMenu = [&](const std::shared_ptr<fw::MenuItem>&, int, int) {
    ++asked;
    EXPECT_EQ(tree.NodeClicked, b);  // set before the window is asked
    return true;
  };
  // From GetMeasure(0), past row a's 18 pixels, plus 9 to land in the middle of row b.
  const int row_b_middle = tree.GetMeasure(0) + 18 + 9;
  EXPECT_TRUE(
      tree.Event_ConstructContextualMenu(std::make_shared<fw::MenuItem>(), 20, row_b_middle));
  EXPECT_EQ(tree.SelectedIndex(), -1);  // the request selects nothing
  tree.ConstructContextualMenu = nullptr;
  // At y 280 there is no row, and with no handler the request answers false and clears
  // NodeClicked.
  EXPECT_FALSE(tree.Event_ConstructContextualMenu(std::make_shared<fw::MenuItem>(), 20, 280));
  EXPECT_EQ(tree.NodeClicked, nullptr);
  EXPECT_EQ(asked, 1);
}

TEST_F(EnhancedControlsTest, InsertionNextToANode) {
  auto& tree = *w->tree;
  auto make = [](const std::string& text, bool folder = false) {
    auto n = std::make_shared<fw::TreeViewNode>(text);
    n->SetHasExpander(folder);
    return n;
  };
  auto a = make("a");
  auto f = make("", true);  // a folder with an empty label
  auto x = make("x");
  tree.AppendNode(a);
  tree.AppendNode(f);
  f->AppendNode(x);
  f->SetExpanded(true);

  tree.InsertNodeAfterSelection(make("end"));  // nothing selected: last at the top
  EXPECT_EQ(tree.RootNodes(2)->Text(), "end");
  // Inserting after x, a child of the folder, puts the new node inside that folder right after x.
  tree.InsertNodeAfterNode(make("after x"), x);
  ASSERT_EQ(f->NodeCount(), 2);
  EXPECT_EQ(f->Node(1)->Text(), "after x");
  tree.SetSelectedIndex(0);
  // With row 0 selected, the new node goes to root position 1 and the selection stays on row 0.
  tree.InsertNodeAfterSelection(make("after a"));
  EXPECT_EQ(tree.RootNodes(1)->Text(), "after a");
  EXPECT_EQ(tree.SelectedIndex(), 0);
  // A node that is not in the tree cannot be an anchor, and the call throws NilObjectException.
  EXPECT_THROW(tree.InsertNodeAfterNode(make("lost"), make("detached")), fw::NilObjectException);
}

}  // namespace
