// The enhanced pop-up menu, check box and tree view: silent setters, the node of a
// context-menu request, the press answer and the insertion next to a node.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/EnhancedCheckbox.h"
#include "controls/EnhancedPopupMenu.h"
#include "controls/EnhancedTreeView.h"
#include "platform/framework/testing/mouse_testing.h"
#include "platform/framework/window.h"

namespace {

// Opens the tree's protected event handlers to the tests.
class ProbedTree : public EnhancedTreeView {
 public:
  using EnhancedTreeView::Event_ConstructContextualMenu;
  using EnhancedTreeView::Event_MouseDown;
};

// Window holding one popup, one check box and one tree. The controls' Change and Action handlers
// bump the counters, so a test can tell a loud setter from a silent one.
class ControlsWindow : public fw::Window {
 public:
  std::shared_ptr<EnhancedPopupMenu> popup;
  std::shared_ptr<EnhancedCheckbox> box;
  std::shared_ptr<ProbedTree> tree;
  int changes = 0;
  int actions = 0;

 protected:
  // A fixed 400 by 400 size keeps the tree's bounds, 300 tall from y 50, inside the window.
  void Layout() override {
    SetWidth(400);
    SetHeight(400);
  }
  // Each handler is hooked right after its Add, so every later report is counted. The 18-point
  // node height is what the row arithmetic in the tests relies on.
  void CreateControls() override {
    popup = Add(std::make_shared<EnhancedPopupMenu>(), "Popup");
    popup->Change = [this] { ++changes; };
    box = Add(std::make_shared<EnhancedCheckbox>(), "Box");
    box->Action = [this] { ++actions; };
    tree = Add(std::make_shared<ProbedTree>(), "Tree");
    tree->SetBounds(0, 50, 300, 300);
    tree->SetNodeHeight(18);
  }
};

// A new window for each test, closed afterwards, so rows and counters never carry over between
// tests.
class EnhancedControlsTest : public ::testing::Test {
 protected:
  void SetUp() override { w = fw::Window::Create<ControlsWindow>(); }
  void TearDown() override { w->Close(); }
  // Appends rows in the order given; adding rows selects none of them.
  void Rows(const std::vector<std::string>& rows) {
    for (const auto& r : rows) w->popup->AddRow(r);
  }
  std::shared_ptr<ControlsWindow> w;
};

// After rows are added, the first SetListIndex yields no Change report and each later one does:
// index 0 counts 0, then indices 1 and 2 bring the count to 2.
TEST_F(EnhancedControlsTest, FirstReportIsSwallowedThenEveryUserChangeReports) {
  Rows({"a", "b", "c"});
  w->popup->SetListIndex(0);  // stands for the user's choice
  EXPECT_EQ(w->changes, 0);
  w->popup->SetListIndex(1);
  w->popup->SetListIndex(2);
  EXPECT_EQ(w->changes, 2);
}

// Each step is a user choice (index -3), a text setter (-2) or an index setter, and fire decides
// whether the setter's own report reaches the window. The two "1" rows show that text lookup takes
// the upper row, 1 rather than 3. A text with no match leaves row 1 selected and counts nothing.
TEST_F(EnhancedControlsTest, PopupSettersPassOnOrSilenceTheirOwnReport) {
  Rows({"Auto", "1", "2", "1"});
  struct Step {
    const char* name;
    bool fire;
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
  // Two silent calls use up the swallowed first report, so after the reset every step starts from
  // an armed control with a count of 0.
  w->popup->ListIndex(false, 0);  // arms the control past its first report
  w->popup->ListIndex(false, 2);
  w->changes = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    // The expected counts show that neither a silent setter nor a loud text setter without a match
    // swallows the next user report.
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

// On an empty popup, text lookup finds nothing and a loud text setter leaves the index at -1.
// Adding rows afterwards still selects none, and the match is case-sensitive.
TEST_F(EnhancedControlsTest, TextLookupOnAnEmptyPopup) {
  EXPECT_FALSE(w->popup->TextExists(""));
  w->popup->ListText(true, "x");
  EXPECT_EQ(w->popup->ListIndex(), -1);
  Rows({"Auto", "aes256-ctr"});
  EXPECT_TRUE(w->popup->TextExists("aes256-ctr"));
  EXPECT_FALSE(w->popup->TextExists("AES256-CTR"));  // exact comparison
  EXPECT_EQ(w->popup->ListIndex(), -1);
}

// Value(fire, value) sets the value and reports only when fire is true; SetValue stands for a
// click. Silent true counts 0, a click to false counts 1, and silent false is no change, so the
// click to true that follows counts 2. A loud set to false counts 3.
TEST_F(EnhancedControlsTest, CheckboxSilentValue) {
  w->box->Value(false, true);
  EXPECT_TRUE(w->box->Value());
  EXPECT_EQ(w->actions, 0);
  w->box->SetValue(false);  // the user's click
  EXPECT_EQ(w->actions, 1);
  w->box->Value(false, false);  // no change, no report: the next click still counts
  w->box->SetValue(true);
  EXPECT_EQ(w->actions, 2);
  w->box->Value(true, false);
  EXPECT_EQ(w->actions, 3);
}

// Event_MouseDown asks the window's MouseDown handler on every press (four entries in seen). A
// plain press with drag reordering on returns true even when the window answers false; otherwise
// the window's answer is returned.
TEST_F(EnhancedControlsTest, PressAnswerAndContextNode) {
  auto& tree = *w->tree;
  auto a = std::make_shared<fw::TreeViewNode>("a");
  auto b = std::make_shared<fw::TreeViewNode>("b");
  tree.AppendNode(a);
  tree.AppendNode(b);
  std::vector<bool> seen;
  bool window_answer = false;
  tree.MouseDown = [&](int, int, bool contextual) {
    seen.push_back(contextual);
    return window_answer;
  };
  EXPECT_TRUE(tree.Event_MouseDown(5, 5, false));
  EXPECT_FALSE(tree.Event_MouseDown(5, 5, true));
  window_answer = true;
  EXPECT_TRUE(tree.Event_MouseDown(5, 5, true));
  tree.EnableDragReorder = false;
  window_answer = false;
  EXPECT_FALSE(tree.Event_MouseDown(5, 5, false));
  EXPECT_EQ(seen, (std::vector<bool>{false, true, true, false}));

  int asked = 0;
  tree.ConstructContextualMenu = [&](const std::shared_ptr<fw::MenuItem>&, int, int) {
    ++asked;
    EXPECT_EQ(tree.NodeClicked, b);  // set before the window is asked
    return true;
  };
  // Middle of the second row: the tree's top edge, plus one 18-point row for a, plus half a row,
  // so the hit test lands on b.
  const int row_b_middle = tree.GetMeasure(0) + 18 + 9;
  // The request sets NodeClicked to the node under the point before calling the window's handler,
  // and returns that handler's answer.
  EXPECT_TRUE(
      tree.Event_ConstructContextualMenu(std::make_shared<fw::MenuItem>(), 20, row_b_middle));
  EXPECT_EQ(tree.SelectedIndex(), -1);  // the request selects nothing
  // With no handler, a point at 280, below the last row, gives false and resets NodeClicked to
  // null; the earlier handler was asked only once.
  tree.ConstructContextualMenu = nullptr;
  EXPECT_FALSE(tree.Event_ConstructContextualMenu(std::make_shared<fw::MenuItem>(), 20, 280));
  EXPECT_EQ(tree.NodeClicked, nullptr);
  EXPECT_EQ(asked, 1);
}

// With nothing selected, a new node goes last among the root nodes; next to a given node, it goes
// right after it under the same parent; after the selection, it follows the selected node and the
// selection stays at index 0. A node outside the tree throws NilObjectException.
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
  // Expanding f gives x a row of its own below f.
  f->SetExpanded(true);

  tree.InsertNodeAfterSelection(make("end"));  // nothing selected: last at the top
  // The root nodes are now a, f and "end", so the new node is at index 2.
  EXPECT_EQ(tree.RootNodes(2)->Text(), "end");
  tree.InsertNodeAfterNode(make("after x"), x);
  ASSERT_EQ(f->NodeCount(), 2);
  EXPECT_EQ(f->Node(1)->Text(), "after x");
  tree.SetSelectedIndex(0);
  tree.InsertNodeAfterSelection(make("after a"));
  EXPECT_EQ(tree.RootNodes(1)->Text(), "after a");
  EXPECT_EQ(tree.SelectedIndex(), 0);
  EXPECT_THROW(tree.InsertNodeAfterNode(make("lost"), make("detached")), fw::NilObjectException);
}

// A drag starts in the middle of row a and ends in row f, an expanded folder. Once the drop is
// handled, a is the last child of f after x, and a is selected again.
TEST_F(EnhancedControlsTest, AMouseDragRaisesItsEventsInOrderAndTheDropFollowsTheMove) {
  auto& tree = *w->tree;
  tree.SetAcceptTextDrop(true);
  auto a = std::make_shared<fw::TreeViewNode>("a");
  auto f = std::make_shared<fw::TreeViewNode>("f");
  f->SetHasExpander(true);
  f->SetExpanded(true);
  f->AppendNode(std::make_shared<fw::TreeViewNode>("x"));
  tree.AppendNode(a);
  tree.AppendNode(f);

  std::vector<std::string> log;
  auto name = [](const std::shared_ptr<fw::TreeViewNode>& node) {
    return node ? node->Text() : std::string("nil");
  };
  // Answering false lets the tree go on with its own press handling.
  tree.MouseDown = [&](int, int, bool contextual) {
    log.push_back(contextual ? "MouseDown contextual" : "MouseDown");
    return false;
  };
  tree.SelectionChanged = [&] { log.push_back("SelectionChanged " + name(tree.SelectedNode())); };
  tree.AfterMouseDown = [&](const auto& node, int) {
    log.push_back("AfterMouseDown " + name(node));
  };
  tree.BeginDragNode = [&](const auto& node, int row, fw::DragItem& drag) {
    log.push_back("BeginDragNode " + name(node) + " " + std::to_string(row) + " '" + drag.Text() +
                  "'");
  };
  // By the time the drop is reported, the entry has moved and is selected.
  tree.DropObject = [&](const auto& target, fw::DragItem& drag) {
    log.push_back("DropObject " + name(target) + " '" + drag.Text() +
                  "': " + name(tree.NodeAtRow(0)) + " " + name(f->Node(0)) + " " +
                  name(f->Node(1)) + ", selected " + name(tree.SelectedNode()));
  };
  // top is the top edge of row 0, so top + 9 falls inside row a and top + row_height + 13 inside
  // row f.
  const int row_height = tree.NodeHeight();
  const int top = tree.GetMeasure(0);
  ASSERT_TRUE(fw::testing::MouseDrag(tree, 150, top + 9, 150, top + row_height + 13));
  // The press selects a, the drag starts from row 0 with empty drag text, removing a clears the
  // selection and reinserting it selects it again. Only then is the drop reported, with f as
  // target: the only root is f, whose children are x and a.
  const std::vector<std::string> expected = {
      "MouseDown",
      "SelectionChanged a",
      "AfterMouseDown a",
      "BeginDragNode a 0 ''",
      "SelectionChanged nil",  // the entry leaves its place
      "SelectionChanged a",    // and is selected at the new one
      "DropObject f '': f x a, selected a",
  };
  EXPECT_EQ(log, expected);

  // With reordering off the drag is reported but never starts: the held button then
  // only moves the selection, and nothing is dropped.
  log.clear();
  // After the first drag, the rows are f at 0, x at 1 and a at 2. This drag starts on f and ends
  // in row 3, below the last row.
  tree.EnableDragReorder = false;
  EXPECT_FALSE(fw::testing::MouseDrag(tree, 150, top + 9, 150, top + 3 * row_height + 13));
  // Only the first four entries are fixed. Later selection changes depend on the rows the held
  // button passes, so they are not checked.
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 4),
            (std::vector<std::string>{"MouseDown", "SelectionChanged f", "AfterMouseDown f",
                                      "BeginDragNode f 0 ''"}));
  for (const auto& entry : log) EXPECT_EQ(entry.find("DropObject"), std::string::npos);
  // The tree is as the first drag left it: f is the only root and still has two children.
  EXPECT_EQ(f->NodeCount(), 2);
  EXPECT_EQ(tree.RootNodeCount(), 1);
}

}  // namespace
