// The tree-view control through its own API and real toolkit events: row numbering,
// insertion and removal, item data, and the order and content of its events.
#include "platform/framework/treeview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/framework/control_p.h"
#include "platform/framework/event.h"
#include "platform/framework/treeview_p.h"
#include "platform/framework/window.h"

namespace {

using fw::TreeView;
using fw::TreeViewNode;
using NodePtr = std::shared_ptr<TreeViewNode>;

// Makes the one QApplication the tests need before the first test runs, and makes none if one
// already exists, since Qt allows only one per process. It picks the offscreen platform so the
// tests run without a display, but a platform already set in QT_QPA_PLATFORM wins.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (QApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv for its whole life, so they are static and
    // outlive this call.
    static int argc = 1;
    static char name[] = "test_treeview";
    static char* argv[] = {name, nullptr};
    // The application is never deleted; it lasts until the process ends.
    new QApplication(argc, argv);
  }
};
// Registering at static initialization lets gtest call SetUp before any test, including the TEST
// cases outside the fixture.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// A 300 by 400 window holding one tree at (10, 20), 200 wide and 300 high. `tree` is set in
// CreateControls, and the fixture reads it right after Create returns.
class TreeWindow : public fw::Window {
 public:
  std::shared_ptr<TreeView> tree;

 protected:
  void Layout() override {
    SetWidth(300);
    SetHeight(400);
  }
  void CreateControls() override {
    tree = Add(std::make_shared<TreeView>(), "TreeView1");
    tree->SetBounds(10, 20, 200, 300);
  }
};

// A node without an expander.
NodePtr Leaf(const std::string& text) { return std::make_shared<TreeViewNode>(text); }

// The expander and the open state are set while the node is still detached, and the children are
// appended after that, in order. A folder with no children still gets an expander.
NodePtr Folder(const std::string& text, bool expanded, std::vector<NodePtr> children = {}) {
  auto node = std::make_shared<TreeViewNode>(text);
  node->SetHasExpander(true);
  node->SetExpanded(expanded);
  for (auto& child : children) node->AppendNode(child);
  return node;
}

// Each test gets a new window and tree with 18-pixel rows. TearDown clears the process-wide hooks,
// whose handlers capture the finished test's locals. Tests that run several cases call TearDown
// and SetUp themselves, so each case starts from an empty tree.
class TreeViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = fw::Window::Create<TreeWindow>();
    tree = window_->tree;
    // Geometry tests read NodeHeight back rather than assume this value.
    tree->SetNodeHeight(18);
    // Lets the window show and lay out, so that visualItemRect gives real positions before any
    // test measures or clicks.
    QApplication::processEvents();
  }
  void TearDown() override {
    fw::SetUnhandledExceptionHandler(nullptr);
    fw::SetPopUpHook(nullptr);
    fw::detail::SetTreeDragHook(nullptr);
    window_->Close();
  }

  // Reaches past the control to its QTreeWidget, so tests can compare what the control reports
  // with what the toolkit shows.
  QTreeWidget* Widget() const { return static_cast<QTreeWidget*>(fw::detail::WidgetOf(*tree)); }
  QWidget* Viewport() const { return Widget()->viewport(); }
  QTreeWidgetItem* ItemOf(const std::string& text) const {
    auto items =
        Widget()->findItems(QString::fromStdString(text), Qt::MatchExactly | Qt::MatchRecursive);
    // The first match at any depth, or null. Null also means the node has no toolkit row yet, as
    // for children of a folder that has never been opened. The tests give every node a unique
    // text.
    return items.isEmpty() ? nullptr : items.first();
  }
  // Viewport points, taken from the toolkit's own layout.
  QPoint RowPoint(const std::string& text) const {
    // The centre of the row in viewport coordinates, which is what QTest clicks expect.
    return Widget()->visualItemRect(ItemOf(text)).center();
  }
  QPoint ExpanderPoint(const std::string& text) const {
    const QRect r = Widget()->visualItemRect(ItemOf(text));
    // Half an indentation left of the row's left edge falls inside the branch area where the
    // expander is drawn. For example, with an indentation of 20 and a row starting at x 40, the
    // point is at x 30, level with the row's middle.
    return QPoint(r.left() - Widget()->indentation() / 2, r.center().y());
  }
  // The rows as the toolkit shows them, top to bottom.
  std::vector<std::string> ShownRows() const {
    std::vector<std::string> rows;
    // itemBelow walks into expanded items only, so rows inside closed folders are skipped, just as
    // the control's row numbering skips them. Tests compare this list with NumberedRows to check
    // that the two agree.
    for (auto* item = Widget()->topLevelItem(0); item; item = Widget()->itemBelow(item))
      rows.push_back(item->text(0).toStdString());
    return rows;
  }
  // The rows as the control numbers them.
  std::vector<std::string> NumberedRows() const {
    std::vector<std::string> rows;
    // One entry per row the control reports, from 0 to RowCount() - 1.
    for (int r = 0; r < tree->RowCount(); ++r) rows.push_back(tree->NodeAtRow(r)->Text());
    return rows;
  }

  // Logs every event of the tree as text.
  void Record() {
    // Each handler appends one line to `log`, so the log keeps the order in which events arrived.
    // Tests may replace single handlers afterwards.
    tree->SelectionChanged = [this] {
      log.push_back("SelectionChanged " + std::to_string(tree->SelectedIndex()));
    };
    // Builds one logging handler per event name; the name is captured by value so that each
    // handler keeps its own. A nil node is logged as "nil".
    auto node_event = [this](const std::string& name) {
      return [this, name](const NodePtr& node, int row) {
        log.push_back(name + " " + (node ? node->Text() : "nil") + " " + std::to_string(row));
      };
    };
    tree->NodeExpanded = node_event("NodeExpanded");
    tree->NodeCollapsed = node_event("NodeCollapsed");
    tree->NodeDoubleClick = node_event("NodeDoubleClick");
    tree->AfterMouseDown = node_event("AfterMouseDown");
    // Returning false leaves the press unhandled, so the tests below expect the tree to go on with
    // its own selecting and expanding.
    tree->MouseDown = [this](int, int, bool contextual) {
      log.push_back(contextual ? "MouseDown contextual" : "MouseDown");
      return false;
    };
  }

  // Drags `data` onto the viewport point `at`; true when the tree took the drop.
  bool DropAt(QMimeData* data, QPoint at) {
    // A drag is simulated by sending enter, move and drop directly to the viewport, one after the
    // other. Each event's accepted flag is read afterwards.
    QDragEnterEvent enter(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Viewport(), &enter);
    QDragMoveEvent move(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Viewport(), &move);
    QDropEvent drop(QPointF(at), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Viewport(), &drop);
    // The drop counts as taken only if all three steps were accepted; a refusal at any step makes
    // this false.
    return enter.isAccepted() && move.isAccepted() && drop.isAccepted();
  }

  std::shared_ptr<TreeWindow> window_;
  // The window's own tree, copied in SetUp so tests can write tree-> directly.
  std::shared_ptr<TreeView> tree;
  // Lines written by the handlers from Record or by a test; tests clear it between phases.
  std::vector<std::string> log;
};

// A, F (open: x, y), G (closed: z), B.
void BuildSample(TreeView& tree) {
  // Rows are A 0, F 1, x 2, y 3, G 4, B 5, with z hidden, so RowCount is 6. The top-level indices
  // are A 0, F 1, G 2, B 3, and many tests below depend on these numbers.
  tree.AppendNode(Leaf("A"));
  tree.AppendNode(Folder("F", true, {Leaf("x"), Leaf("y")}));
  tree.AppendNode(Folder("G", false, {Leaf("z")}));
  tree.AppendNode(Leaf("B"));
}

// ---- rows

TEST_F(TreeViewTest, RowsCountShownNodesInDisplayOrderAcrossNestedFolders) {
  // F1 open holds c1, F2 closed (c2), F3 open (c3, F4 open (c4)); then c5 and an empty
  // open folder F5.
  auto f4 = Folder("F4", true, {Leaf("c4")});
  // F3 is open and holds F4, which is also open, so F4's child c4 shows only while both folders
  // are open.
  auto f3 = Folder("F3", true, {Leaf("c3"), f4});
  auto f2 = Folder("F2", false, {Leaf("c2")});
  tree->AppendNode(Folder("F1", true, {Leaf("c1"), f2, f3}));
  tree->AppendNode(Leaf("c5"));
  tree->AppendNode(Folder("F5", true));

  // Rows are counted depth first. F2 contributes one row because it is closed, and F5 contributes
  // one because it is empty.
  const std::vector<std::string> expected = {"F1", "c1", "F2", "F3", "c3", "F4", "c4", "c5", "F5"};
  EXPECT_EQ(NumberedRows(), expected);
  EXPECT_EQ(ShownRows(), expected);
  // Each shown node's Index equals its row number.
  for (int r = 0; r < tree->RowCount(); ++r) EXPECT_EQ(tree->NodeAtRow(r)->Index(), r);
  EXPECT_EQ(f2->Node(0)->Index(), -1) << "a node in a closed folder has no row";

  // Closing F3 hides c3, F4 and c4, which leaves 6 rows.
  f3->SetExpanded(false);
  const std::vector<std::string> closed = {"F1", "c1", "F2", "F3", "c5", "F5"};
  EXPECT_EQ(NumberedRows(), closed);
  EXPECT_EQ(ShownRows(), closed);
  EXPECT_EQ(f4->Index(), -1);
  EXPECT_EQ(f4->Node(0)->Index(), -1) << "open folder inside a closed one does not show";
  // With 6 rows, row 6 is one past the last one.
  EXPECT_THROW(tree->NodeAtRow(6), fw::OutOfBoundsException);
  EXPECT_THROW(tree->NodeAtRow(-1), fw::OutOfBoundsException);
}

// InsertNode with one index inserts at that top-level position; an index equal to the top-level
// count appends. With two arguments the first is a row and the second is a child index within the
// node at that row. RemoveNode takes a row and removes that node together with everything below
// it.
TEST_F(TreeViewTest, InsertAppendAndRemoveUseTheOneRowNumbering) {
  struct Case {
    const char* name;
    std::function<void(TreeView&, const NodePtr&)> change;
    std::vector<std::string> rows;
    int new_row;  // the row of "n" afterwards (-1: hidden or not inserted)
  };
  // Worked examples: InsertNode(2, n) puts n before G at top level, so n shows at row 4.
  // InsertNode(1, 1, n) puts n between x and y inside F, at row 3. InsertNode(4, 0, n) goes into
  // G, which is closed, so n has no row.
  const std::vector<Case> cases = {
      {"top level at 0",
       [](TreeView& t, const NodePtr& n) { t.InsertNode(0, n); },
       {"n", "A", "F", "x", "y", "G", "B"},
       0},
      {"top level at count appends",
       [](TreeView& t, const NodePtr& n) { t.InsertNode(t.RootNodeCount(), n); },
       {"A", "F", "x", "y", "G", "B", "n"},
       6},
      {"top level before G",
       [](TreeView& t, const NodePtr& n) { t.InsertNode(2, n); },
       {"A", "F", "x", "y", "n", "G", "B"},
       4},
      {"into open F at 1",
       [](TreeView& t, const NodePtr& n) { t.InsertNode(1, 1, n); },
       {"A", "F", "x", "n", "y", "G", "B"},
       3},
      {"into open F at its count",
       [](TreeView& t, const NodePtr& n) { t.InsertNode(1, 2, n); },
       {"A", "F", "x", "y", "n", "G", "B"},
       4},
      {"into closed G",
       [](TreeView& t, const NodePtr& n) { t.InsertNode(4, 0, n); },
       {"A", "F", "x", "y", "G", "B"},
       -1},
      {"append",
       [](TreeView& t, const NodePtr& n) { t.AppendNode(n); },
       {"A", "F", "x", "y", "G", "B", "n"},
       6},
      {"append to open F through the node",
       [](TreeView& t, const NodePtr& n) { t.NodeAtRow(1)->AppendNode(n); },
       {"A", "F", "x", "y", "n", "G", "B"},
       4},
      {"remove F with its children",
       [](TreeView& t, const NodePtr&) { t.RemoveNode(1); },
       {"A", "G", "B"},
       -1},
      {"remove y",
       [](TreeView& t, const NodePtr&) { t.RemoveNode(3); },
       {"A", "F", "x", "G", "B"},
       -1},
      {"remove B after G",
       [](TreeView& t, const NodePtr&) { t.RemoveNode(5); },
       {"A", "F", "x", "y", "G"},
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture for each case, so every case starts from the same sample.
    TearDown();
    SetUp();
    BuildSample(*tree);
    auto n = Leaf("n");
    c.change(*tree, n);
    EXPECT_EQ(NumberedRows(), c.rows);
    EXPECT_EQ(ShownRows(), c.rows);
    // For the removal cases n was never added, so its Index stays -1.
    EXPECT_EQ(n->Index(), c.new_row);
  }
}

TEST_F(TreeViewTest, RemovedNodeKeepsItsSubtreeAndCanBeInsertedAgain) {
  // Row 1 is F, which holds the children x and y.
  BuildSample(*tree);
  auto f = tree->NodeAtRow(1);
  tree->RemoveNode(1);
  // Once removed, the node belongs to no tree and has no row and no parent, but it keeps its
  // children.
  EXPECT_EQ(f->Tree(), nullptr);
  EXPECT_EQ(f->Index(), -1);
  EXPECT_EQ(tree->GetNodeParent(f), nullptr);
  ASSERT_EQ(f->NodeCount(), 2);
  EXPECT_EQ(f->Node(1)->Text(), "y");
  EXPECT_EQ(ItemOf("x"), nullptr) << "the toolkit's rows went with the node";

  // After the removal the rows are A, G, B, so row 1 is G and F becomes G's first child. F kept
  // its own open state, so x and y show once G opens.
  tree->InsertNode(1, 0, f);  // into closed G, then open G
  tree->NodeAtRow(1)->SetExpanded(true);
  const std::vector<std::string> rows = {"A", "G", "F", "x", "y", "z", "B"};
  EXPECT_EQ(NumberedRows(), rows);
  EXPECT_EQ(ShownRows(), rows);
  EXPECT_EQ(tree->GetNodeParent(f)->Text(), "G");
}

// With 4 top-level nodes, 6 rows and F holding 2 children, every index below is one past its valid
// range or negative. The tests expect each call to throw without changing the tree, as the final
// count of 6 rows checks.
TEST_F(TreeViewTest, FaultyInsertionsAndRemovalsThrowAndChangeNothing) {
  BuildSample(*tree);
  auto x = tree->NodeAtRow(2);
  auto f = tree->NodeAtRow(1);
  const std::vector<std::function<void()>> out_of_bounds = {
      [&] { tree->InsertNode(5, Leaf("n")); },
      [&] { tree->InsertNode(-1, Leaf("n")); },
      [&] { tree->InsertNode(6, 0, Leaf("n")); },
      [&] { tree->InsertNode(1, 3, Leaf("n")); },
      [&] { tree->RemoveNode(6); },
      [&] { tree->RemoveNode(-1); },
      [&] { tree->RootNodes(4); },
      [&] { f->Node(2); },
  };
  // Every one of these calls must throw OutOfBoundsException.
  for (auto& op : out_of_bounds) EXPECT_THROW(op(), fw::OutOfBoundsException);
  EXPECT_THROW(tree->AppendNode(nullptr), fw::NilObjectException);
  EXPECT_THROW(tree->AppendNode(x), fw::RuntimeException) << "x is in the tree already";
  auto outer = Folder("outer", true);
  auto inner = Folder("inner", true);
  outer->AppendNode(inner);
  // inner is already inside outer, so appending outer to inner would make a cycle.
  EXPECT_THROW(inner->AppendNode(outer), fw::RuntimeException);
  EXPECT_EQ(ShownRows(), NumberedRows());
  // Still the sample's 6 rows, so none of the throwing calls changed anything.
  EXPECT_EQ(tree->RowCount(), 6);
}

// Whoever keeps something about the nodes in a tree learns of each change once: the node
// that came or went, already in place, with everything below it.
TEST_F(TreeViewTest, NodeAddedAndRemovedComeOncePerChangeWithTheNodeInPlace) {
  // Each case names a change and lists the NodeAdded or NodeRemoved lines it must produce, in
  // order. An empty list means the change must raise neither event.
  struct Case {
    const char* name;
    std::function<void(TreeView&)> change;
    std::vector<std::string> events;
  };
  auto in_no_tree = Folder("m", false, {Leaf("p"), Folder("q", false, {Leaf("r")})});
  const std::vector<Case> cases = {
      {"append a folder with its subtree",
       [](TreeView& t) {
         t.AppendNode(Folder("n", true, {Leaf("c"), Leaf("d")}));
       },
       {"added n: in the tree, 2 below"}},
      {"insert at the top level",
       [](TreeView& t) { t.InsertNode(0, Leaf("n")); },
       {"added n: in the tree, 0 below"}},
      {"insert into open F",
       [](TreeView& t) { t.InsertNode(1, 1, Leaf("n")); },
       {"added n: in the tree, 0 below"}},
      {"insert into closed G, where it does not show",
       [](TreeView& t) { t.InsertNode(4, 0, Folder("n", false, {Leaf("c")})); },
       {"added n: in the tree, 1 below"}},
      {"append through a node in the tree",
       [](TreeView& t) { t.NodeAtRow(1)->AppendNode(Leaf("n")); },
       {"added n: in the tree, 0 below"}},
      {"append through a node in no tree, which then comes in",
       [&](TreeView& t) {
         // m belongs to no tree yet, so this append reports nothing; only m's arrival is reported,
         // with p, q, r and s already below it, 4 nodes in all.
         in_no_tree->Node(1)->AppendNode(Leaf("s"));
         t.AppendNode(in_no_tree);
       },
       {"added m: in the tree, 4 below"}},
      {"remove F with its children",
       [](TreeView& t) { t.RemoveNode(1); },
       {"removed F: in no tree, 2 below"}},
      {"remove closed G with its hidden child",
       [](TreeView& t) { t.RemoveNode(4); },
       {"removed G: in no tree, 1 below"}},
      {"move F into G, as a drop does",
       [](TreeView& t) {
         // A move is a removal followed by an insertion, and each is reported once with F's 2
         // children.
         auto f = t.NodeAtRow(1);
         t.RemoveNode(1);
         t.InsertNode(1, 0, f);
       },
       {"removed F: in no tree, 2 below", "added F: in the tree, 2 below"}},
      {"faulty insertions and removals",
       [](TreeView& t) {
         // Row 0 is A, which is already in the tree.
         EXPECT_THROW(t.AppendNode(t.NodeAtRow(0)), fw::RuntimeException);
         EXPECT_THROW(t.InsertNode(9, Leaf("n")), fw::OutOfBoundsException);
         EXPECT_THROW(t.RemoveNode(9), fw::OutOfBoundsException);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    BuildSample(*tree);
    // Cleared after BuildSample, so only events caused by the case's change are compared.
    log.clear();
    // Where the node stands when it is reported, and how many below it stand there too.
    auto report = [this](const std::string& what, const NodePtr& node) {
      // The number of descendants, at any depth, whose Tree is the same as the reported node's
      // Tree. For a removal both are null, so removing F gives 2; for an addition they must
      // already be in the tree.
      int below = 0;
      // A std::function, because a lambda cannot call itself by name.
      std::function<void(const TreeViewNode&)> count = [&](const TreeViewNode& n) {
        for (int i = 0; i < n.NodeCount(); ++i) {
          if (n.Node(i)->Tree() == node->Tree()) ++below;
          count(*n.Node(i));
        }
      };
      count(*node);
      // A top-level node's parent is the invisible root, so "in the tree" needs both this tree and
      // a non-null parent.
      const bool in = node->Tree() == tree.get() && tree->GetNodeParent(node) != nullptr;
      log.push_back(what + " " + node->Text() + (in ? ": in the tree, " : ": in no tree, ") +
                    std::to_string(below) + " below");
    };
    // The handlers capture `report` by reference; it lives until the end of this loop pass.
    tree->NodeAdded = [&](const NodePtr& node) { report("added", node); };
    tree->NodeRemoved = [&](const NodePtr& node) { report("removed", node); };
    c.change(*tree);
    EXPECT_EQ(log, c.events);
  }
}

// The parent of a top-level node is an invisible root: it has no text and no row, holds the 4
// top-level nodes and has no parent of its own.
TEST_F(TreeViewTest, GetNodeParentReachesTheInvisibleRoot) {
  BuildSample(*tree);
  auto root = tree->GetNodeParent(tree->RootNodes(0));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Text(), "");
  EXPECT_EQ(root->NodeCount(), 4);
  EXPECT_EQ(root->Index(), -1);
  EXPECT_EQ(tree->GetNodeParent(root), nullptr);
  // Row 3 is y, whose parent F is at row 1.
  EXPECT_EQ(tree->GetNodeParent(tree->NodeAtRow(3)), tree->NodeAtRow(1));
  // Appending to the root adds a top-level node, as the loader does.
  root->AppendNode(Leaf("C"));
  // The root's fifth child is the fifth top-level node.
  EXPECT_EQ(tree->RootNodes(4)->Text(), "C");
  EXPECT_EQ(ShownRows().back(), "C");
}

// ---- item data

struct Conn {
  std::string uid;
};
struct Dir {
  std::string label;
};

// ItemData<T> hands back the stored pointer itself and throws TypeMismatchException for any other
// T. Clearing it with nullptr makes every type read as nil again.
TEST(TreeViewNodeData, ItemDataComesBackUnchangedAndRefusesAnotherType) {
  TreeViewNode node("c");
  EXPECT_EQ(node.ItemData<Conn>(), nullptr) << "no data reads as nil";
  auto conn = std::make_shared<Conn>(Conn{"42"});
  node.SetItemData(conn);
  EXPECT_EQ(node.ItemData<Conn>(), conn) << "the same object, not a copy";
  EXPECT_THROW(node.ItemData<Dir>(), fw::TypeMismatchException);
  EXPECT_THROW(node.ItemData<std::string>(), fw::TypeMismatchException);
  node.SetItemData(nullptr);
  EXPECT_FALSE(node.HasItemData());
  EXPECT_EQ(node.ItemData<Dir>(), nullptr);
}

// ---- expanding and collapsing

TEST_F(TreeViewTest, ClickOnExpanderRaisesEventsWhileTheOldStateHolds) {
  // G at row 4 is closed, so clicking its expander must open it.
  BuildSample(*tree);
  Record();
  auto g = tree->NodeAtRow(4);
  // Starts true, so the check passes only if the handler ran and saw the old, closed state.
  bool seen_expanded = true;
  int seen_rows = 0;
  // Replaces Record's handler so it also captures the node's state and the row count while the
  // event runs.
  tree->NodeExpanded = [&](const NodePtr& node, int row) {
    seen_expanded = node->Expanded();
    seen_rows = tree->RowCount();
    log.push_back("NodeExpanded " + node->Text() + " " + std::to_string(row));
  };
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, ExpanderPoint("G"));
  EXPECT_FALSE(seen_expanded);
  // While NodeExpanded runs there are still 6 rows; z is added afterwards, which makes 7.
  EXPECT_EQ(seen_rows, 6);
  EXPECT_TRUE(g->Expanded());
  EXPECT_TRUE(ItemOf("G")->isExpanded());
  EXPECT_EQ(tree->RowCount(), 7);
  const std::vector<std::string> expected = {"MouseDown", "NodeExpanded G 4", "AfterMouseDown G 4"};
  EXPECT_EQ(log, expected) << "a click on the expander selects nothing";

  log.clear();
  bool seen_collapsed_state = false;
  // The collapse is reported while the node still reads as expanded.
  tree->NodeCollapsed = [&](const NodePtr& node, int) { seen_collapsed_state = node->Expanded(); };
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, ExpanderPoint("G"));
  EXPECT_TRUE(seen_collapsed_state);
  EXPECT_FALSE(g->Expanded());
  EXPECT_EQ(ShownRows(), NumberedRows());
}

TEST_F(TreeViewTest, ArrowKeysExpandAndCollapseWithTheEventsFirst) {
  BuildSample(*tree);
  // Row 4 is G, which is closed.
  tree->SetSelectedIndex(4);  // G
  Record();
  // Reused for both keys: the expand handler must set it to false and the collapse handler must
  // set it back to true.
  bool state_during = true;
  tree->NodeExpanded = [&](const NodePtr& node, int) { state_during = node->Expanded(); };
  QTest::keyClick(Widget(), Qt::Key_Right);
  EXPECT_FALSE(state_during);
  EXPECT_TRUE(tree->NodeAtRow(4)->Expanded());
  tree->NodeCollapsed = [&](const NodePtr& node, int) { state_during = node->Expanded(); };
  QTest::keyClick(Widget(), Qt::Key_Left);
  EXPECT_TRUE(state_during);
  EXPECT_FALSE(tree->NodeAtRow(4)->Expanded());
}

TEST_F(TreeViewTest, ProgramExpandingRaisesEventsOnlyForNodesInTheTree) {
  Record();
  // Building: states set on detached nodes, the subtree added whole, then more nodes
  // appended below an open folder that is already in the tree.
  auto inner = Folder("inner", false, {Leaf("i")});
  // outer is open and holds inner, which is closed and holds i.
  auto outer = Folder("outer", true, {inner});
  tree->AppendNode(outer);
  auto late = Folder("late", false);
  // late is opened before it has any children and is appended to outer after outer is already in
  // the tree.
  late->SetExpanded(true);
  late->AppendNode(Leaf("l"));
  outer->AppendNode(late);
  // gtest builds the failure message only when the check fails, so front() is read only from a
  // non-empty log.
  EXPECT_TRUE(log.empty()) << "building raised " << log.front();
  EXPECT_TRUE(ItemOf("outer")->isExpanded());
  EXPECT_FALSE(ItemOf("inner")->isExpanded());
  EXPECT_TRUE(ItemOf("late")->isExpanded());
  EXPECT_EQ(ShownRows(), NumberedRows());

  bool during = true;
  tree->NodeExpanded = [&](const NodePtr& node, int row) {
    during = node->Expanded();
    log.push_back("NodeExpanded " + node->Text() + " " + std::to_string(row));
  };
  // outer is at row 0, so inner is reported at row 1.
  inner->SetExpanded(true, true);
  EXPECT_FALSE(during);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "NodeExpanded inner 1");
  inner->SetExpanded(true, true);
  EXPECT_EQ(log.size(), 1u) << "no change, no event";

  // Removes outer together with inner, so inner's next change happens outside any tree.
  tree->RemoveNode(0);
  log.clear();
  inner->SetExpanded(false);
  EXPECT_TRUE(log.empty()) << "a node out of the tree changes silently";
  EXPECT_FALSE(inner->Expanded());
}

TEST_F(TreeViewTest, CollapsingAroundTheSelectionSelectsTheFolder) {
  BuildSample(*tree);
  tree->SetSelectedIndex(3);  // y in F
  Record();
  int selected_during = -2;
  // Starts at -2, so a missing call shows up.
  tree->NodeCollapsed = [&](const NodePtr&, int) { selected_during = tree->SelectedIndex(); };
  // Closing F hides y, which is selected. During the event the selection is still row 3;
  // afterwards it moves to F at row 1, reported by one SelectionChanged.
  tree->NodeAtRow(1)->SetExpanded(false);
  EXPECT_EQ(selected_during, 3);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "SelectionChanged 1");
  EXPECT_EQ(tree->SelectedNode()->Text(), "F");
}

// ---- selection

TEST_F(TreeViewTest, SelectionChangedFollowsEveryChangeOfTheSelectedNode) {
  BuildSample(*tree);
  Record();
  // Trace: 2 is reported; 2 again is no change; 99 clears the selection, reported as -1; 5 selects
  // B; removing A moves B to row 4 but it is the same node, so nothing is reported; removing B
  // reports -1; -1 again changes nothing.
  tree->SetSelectedIndex(2);
  tree->SetSelectedIndex(2);   // unchanged: no event
  tree->SetSelectedIndex(99);  // no such row: cleared
  tree->SetSelectedIndex(5);
  tree->RemoveNode(0);  // B moves up, stays selected
  tree->RemoveNode(4);  // the selected B goes
  tree->SetSelectedIndex(-1);
  const std::vector<std::string> expected = {"SelectionChanged 2", "SelectionChanged -1",
                                             "SelectionChanged 5", "SelectionChanged -1"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(tree->SelectedNode(), nullptr);
  EXPECT_TRUE(Widget()->selectedItems().isEmpty());
}

TEST_F(TreeViewTest, UserClickSelectsAndReportsOnce) {
  BuildSample(*tree);
  Record();
  // A plain click on x logs MouseDown, then the selection, then AfterMouseDown with the node and
  // its row.
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, RowPoint("x"));
  const std::vector<std::string> expected = {"MouseDown", "SelectionChanged 2",
                                             "AfterMouseDown x 2"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(tree->SelectedNode()->Text(), "x");
}

TEST_F(TreeViewTest, PressOnEmptySpaceGivesNilToAfterMouseDown) {
  BuildSample(*tree);
  tree->SetSelectedIndex(0);
  Record();
  // Clears the selection from inside the handler; the test then checks that the clear holds.
  tree->AfterMouseDown = [&](const NodePtr& node, int row) {
    log.push_back(node ? "node" : "nil " + std::to_string(row));
    tree->SetSelectedIndex(-1);
  };
  // Six 18-pixel rows fill 108 pixels, so a point 5 pixels above the bottom of the 300-pixel-high
  // tree's viewport is below all rows.
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, QPoint(50, Viewport()->height() - 5));
  ASSERT_FALSE(log.empty());
  // Searched for rather than compared in full, since clearing the selection adds its own
  // SelectionChanged line.
  EXPECT_NE(std::find(log.begin(), log.end(), "nil -1"), log.end());
  EXPECT_EQ(tree->SelectedIndex(), -1);
}

TEST_F(TreeViewTest, CancelEventActionSkipsTheTreesOwnActionForPressesAndKeys) {
  BuildSample(*tree);
  tree->SetSelectedIndex(0);
  Record();
  // Cancels from inside MouseDown, so neither the left click on B nor the right press on x selects
  // anything or reaches AfterMouseDown.
  tree->MouseDown = [&](int, int, bool contextual) {
    log.push_back(contextual ? "MouseDown contextual" : "MouseDown");
    tree->SetCancelEventAction(true);
    return false;
  };
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, RowPoint("B"));
  QTest::mousePress(Viewport(), Qt::RightButton, {}, RowPoint("x"));
  QTest::mouseRelease(Viewport(), Qt::RightButton, {}, RowPoint("x"));
  const std::vector<std::string> expected = {"MouseDown", "MouseDown contextual"};
  EXPECT_EQ(log, expected) << "no selection, no AfterMouseDown";
  EXPECT_EQ(tree->SelectedIndex(), 0);

  // Cancelling inside KeyDown keeps Down from moving the selection, whatever KeyDown returns.
  tree->KeyDown = [&](int, int, int) {
    tree->SetCancelEventAction(true);
    return false;
  };
  QTest::keyClick(Widget(), Qt::Key_Down);
  EXPECT_EQ(tree->SelectedIndex(), 0);
  tree->KeyDown = [](int, int, int) { return false; };
  QTest::keyClick(Widget(), Qt::Key_Down);
  EXPECT_EQ(tree->SelectedIndex(), 1) << "an unhandled key keeps its usual action";
  // Returning true marks the key as handled, and the selection stays at row 1.
  tree->KeyDown = [](int, int, int) { return true; };
  QTest::keyClick(Widget(), Qt::Key_Down);
  EXPECT_EQ(tree->SelectedIndex(), 1) << "a handled key does nothing more";
}

TEST_F(TreeViewTest, DoubleClickReportsTheNodeAndNeverToggles) {
  BuildSample(*tree);
  Record();
  // G is at row 4 and is closed; the double-click must leave it closed.
  QTest::mouseDClick(Viewport(), Qt::LeftButton, {}, RowPoint("G"));
  EXPECT_FALSE(tree->NodeAtRow(4)->Expanded());
  EXPECT_FALSE(ItemOf("G")->isExpanded());
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "NodeDoubleClick G 4");
  // Exactly one NodeDoubleClick and no NodeExpanded, even though the first click of a double-click
  // is a press on the row.
  EXPECT_EQ(std::count(log.begin(), log.end(), "NodeDoubleClick G 4"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "NodeExpanded G 4"), 0);

  log.clear();
  QTest::mouseDClick(Viewport(), Qt::LeftButton, {}, RowPoint("x"));
  EXPECT_EQ(log.back(), "NodeDoubleClick x 2");
}

TEST_F(TreeViewTest, LoadingLikeTheStoreRaisesNothingButTheRestoredSelection) {
  Record();
  // The way to the invisible root of an empty tree: a temporary node.
  tree->AppendNode(Leaf(""));
  auto root = tree->GetNodeParent(tree->RootNodes(0));
  tree->RemoveNode(0);
  for (int i = 0; i < 3; ++i) {
    auto f = std::make_shared<TreeViewNode>("f" + std::to_string(i));
    f->SetHasExpander(true);
    // f0 and f2 open, f1 closed. Their children are appended only after they are attached.
    f->SetExpanded(i != 1, true);  // before it is attached
    root->AppendNode(f);
    f->AppendNode(Leaf("c" + std::to_string(i)));
  }
  EXPECT_TRUE(log.empty()) << log.front();
  // c1 is hidden because f1 is closed.
  const std::vector<std::string> rows = {"f0", "c0", "f1", "f2", "c2"};
  EXPECT_EQ(NumberedRows(), rows);
  EXPECT_EQ(ShownRows(), rows);
  // Row 3 is f2, and selecting it is the first logged event.
  tree->SetSelectedIndex(3);  // the restored selection is reported
  EXPECT_EQ(log, std::vector<std::string>{"SelectionChanged 3"});
}

TEST_F(TreeViewTest, AnExceptionInAHandlerGoesToTheFrameworkAndTheTreeGoesOn) {
  BuildSample(*tree);
  std::string caught;
  // The framework hands the handler's exception to this handler instead of letting it escape
  // SetSelectedIndex. TearDown resets it.
  fw::SetUnhandledExceptionHandler([&](std::exception_ptr e) { caught = fw::ExceptionMessage(e); });
  tree->SelectionChanged = [] { throw fw::NilObjectException("boom"); };
  EXPECT_NO_THROW(tree->SetSelectedIndex(1));
  EXPECT_EQ(caught, "boom");
  // The selection still changes even though the handler threw.
  EXPECT_EQ(tree->SelectedIndex(), 1);
}

// ---- keys

TEST_F(TreeViewTest, KeyDownGetsTheOriginalCharacterAndKeyCodes) {
  BuildSample(*tree);
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* text;  // what the keyboard types
    int char_code;
    int key_code;
    int mask;
  };
  // Each case sends one key press with the given text and modifiers and lists what KeyDown must
  // receive. Return and keypad Enter carry the same "\r" text but expect different character
  // codes, and arrows carry no text yet get one, so the codes depend on the key and its modifiers,
  // not on the text alone. Shift reports kShiftKey and Control reports kCommandKey.
  const Case cases[] = {
      {Qt::Key_Backspace, Qt::NoModifier, "\b", 8, 51, 0},
      {Qt::Key_Return, Qt::NoModifier, "\r", 13, 36, 0},
      {Qt::Key_Enter, Qt::KeypadModifier, "\r", 3, 76, 0},
      {Qt::Key_Delete, Qt::NoModifier, "\x7f", 127, 117, 0},
      {Qt::Key_Escape, Qt::NoModifier, "\x1b", 27, 53, 0},
      {Qt::Key_Left, Qt::NoModifier, "", 28, 123, 0},
      {Qt::Key_Up, Qt::NoModifier, "", 30, 126, 0},
      {Qt::Key_A, Qt::NoModifier, "a", 'a', 0, 0},
      {Qt::Key_A, Qt::ShiftModifier, "A", 'A', 0, TreeView::kShiftKey},
      {Qt::Key_5, Qt::KeypadModifier, "5", '5', 87, 0},
      {Qt::Key_Backspace, Qt::ControlModifier, "\b", 8, 51, TreeView::kCommandKey},
      {Qt::Key_Eacute, Qt::NoModifier, "\xc3\xa9", 0xe9, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
    // -9 marks values that KeyDown never wrote.
    int got_char = -9, got_key = -9, got_mask = -9;
    tree->KeyDown = [&](int ch, int key, int mask) {
      got_char = ch;
      got_key = key;
      got_mask = mask;
      // Handled, so the tree does nothing more with the key, and cases do not disturb one another.
      return true;
    };
    // The text is given as UTF-8, so the last case's two bytes arrive as one character.
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, QString::fromUtf8(c.text));
    QApplication::sendEvent(Widget(), &press);
    EXPECT_EQ(got_char, c.char_code);
    EXPECT_EQ(got_key, c.key_code);
    EXPECT_EQ(got_mask, c.mask);
  }
}

// ---- hit testing and measures

TEST_F(TreeViewTest, RowGeometryFollowsNodeHeightAndMeasureAlsoWhenScrolled) {
  // 40 rows, enough that the tree can scroll.
  for (int i = 0; i < 40; ++i) tree->AppendNode(Leaf("n" + std::to_string(i)));
  for (bool header : {false, true}) {
    for (int scroll : {0, 5}) {
      SCOPED_TRACE(std::string(header ? "header" : "no header") + ", scrolled " +
                   std::to_string(scroll));
      tree->SetHasHeader(header);
      // The scroll bar is set directly, and the event pass lets the viewport follow it.
      Widget()->verticalScrollBar()->setValue(scroll);
      QApplication::processEvents();
      const int h = tree->NodeHeight();
      for (int r = scroll; r < scroll + 10; ++r) {
        // Rows lie where the measure says, in the control's coordinates.
        const int top = tree->GetMeasure(0) + r * h;
        int row = -2, part = -2;
        EXPECT_EQ(tree->NodeFromPoint(50, top + h / 2, &row, &part), tree->NodeAtRow(r));
        EXPECT_EQ(row, r);
        EXPECT_EQ(part, 0);
        EXPECT_EQ(tree->NodeFromPoint(50, top, nullptr, nullptr), tree->NodeAtRow(r));
        EXPECT_EQ(tree->NodeFromPoint(50, top + h - 1, nullptr, nullptr), tree->NodeAtRow(r));
        const QRect shown = Widget()->visualItemRect(ItemOf("n" + std::to_string(r)));
        EXPECT_EQ(shown.height(), h);
      }
    }
  }
  // A new node height must reach rows the toolkit has already laid out.
  tree->SetNodeHeight(24);
  EXPECT_EQ(Widget()->visualItemRect(ItemOf("n1")).height(), 24);
}

// As in the main window, where the detail pane takes room when a row is selected.
TEST_F(TreeViewTest, ARowSelectedByTheProgramShowsInTheTreeItsHandlersLeave) {
  for (int i = 0; i < 40; ++i) tree->AppendNode(Leaf("n" + std::to_string(i)));
  // The tree is 300 pixels high while nothing is selected and 120 while a row is, so selecting a
  // row shrinks the tree from within its own event.
  tree->SelectionChanged = [this] {
    tree->SetBounds(10, 20, 200, tree->SelectedIndex() == -1 ? 300 : 120);
  };
  for (int row : {38, 2, 20}) {
    SCOPED_TRACE(row);
    // Clearing first makes each selection a change, so the handler runs each time.
    tree->SetSelectedIndex(-1);
    tree->SetSelectedIndex(row);
    QApplication::processEvents();
    const QRect shown = Widget()->visualItemRect(ItemOf("n" + std::to_string(row)));
    // The selected row must lie inside the smaller viewport, whether it is near the end, the start
    // or the middle.
    EXPECT_TRUE(Viewport()->rect().contains(shown)) << "row at " << shown.top();
  }
}

TEST_F(TreeViewTest, NodeFromPointGivesNilOffTheRowsAndMarksTheExpander) {
  BuildSample(*tree);
  // Set to 0 so the expected -1s show that NodeFromPoint wrote them.
  int row = 0, part = 0;
  EXPECT_EQ(tree->NodeFromPoint(50, tree->Height() - 4, &row, &part), nullptr);
  EXPECT_EQ(row, -1);
  EXPECT_EQ(part, -1);
  // NodeFromPoint takes the control's coordinates, so the viewport point is mapped to the widget
  // first.
  const QPoint expander = Viewport()->mapTo(Widget(), ExpanderPoint("G"));
  EXPECT_EQ(tree->NodeFromPoint(expander.x(), expander.y(), &row, &part)->Text(), "G");
  EXPECT_EQ(row, 4);
  // Part 1 marks a point on the expander; part 0, as in the geometry test, marks the rest of the
  // row.
  EXPECT_EQ(part, 1);
}

TEST_F(TreeViewTest, AnEmptyFolderShowsItsExpanderAndOpensByIt) {
  tree->AppendNode(Folder("empty", false));
  Record();
  const QPoint at = Viewport()->mapTo(Widget(), ExpanderPoint("empty"));
  int part = -2;
  ASSERT_NE(tree->NodeFromPoint(at.x(), at.y(), nullptr, &part), nullptr);
  EXPECT_EQ(part, 1);
  // The toolkit is asked to show the indicator even though the item has no children.
  EXPECT_EQ(ItemOf("empty")->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, ExpanderPoint("empty"));
  EXPECT_NE(std::find(log.begin(), log.end(), "NodeExpanded empty 0"), log.end());
  EXPECT_TRUE(tree->RootNodes(0)->Expanded());
}

// What the toolkit paints left of a row's text: the expander, when there is one.
QImage BranchArea(QTreeWidget* widget, QTreeWidgetItem* item) {
  // The strip left of the row's text, from x 0 to the row's left edge and as high as the row, cut
  // from a grab of the whole viewport.
  const QRect r = widget->visualItemRect(item);
  const QImage shot = widget->viewport()->grab().toImage();
  return shot.copy(QRect(0, r.top(), r.left(), r.height()));
}

TEST_F(TreeViewTest, AnExpandedEmptyFolderKeepsItsExpanderHoweverItCameToBe) {
  // A row with no expander; its strip serves as the "no expander" picture.
  tree->AppendNode(Leaf("plain"));
  // Built as from stored preferences: expanded before it is added.
  tree->AppendNode(Folder("restored", true));
  // Opened while running, then laid out anew.
  tree->AppendNode(Folder("opened", false));
  tree->RootNodes(2)->SetExpanded(true);
  // Emptied while open.
  tree->AppendNode(Folder("emptied", true, {Leaf("gone")}));
  // The rows are plain, restored, opened, emptied and gone, each folder showing one row, so row 4
  // is "gone".
  tree->RemoveNode(4);
  tree->AppendNode(Folder("closed", false));
  // Sets the height again and processes events so that all rows are laid out before the grabs.
  tree->SetNodeHeight(18);
  QApplication::processEvents();
  const QImage none = BranchArea(Widget(), ItemOf("plain"));
  for (const char* name : {"closed", "restored", "opened", "emptied"}) {
    EXPECT_NE(BranchArea(Widget(), ItemOf(name)), none) << name << " shows no expander";
  }
  // restored, opened and emptied are all open.
  for (int i = 1; i < 4; ++i) EXPECT_TRUE(tree->RootNodes(i)->Expanded());

  // Its expander still works from the node's state, and a first child shows at once.
  Record();
  auto restored = tree->RootNodes(1);
  bool seen = false;
  // The collapse must be reported while the node still reads as expanded.
  tree->NodeCollapsed = [&](const NodePtr& node, int) { seen = node->Expanded(); };
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, ExpanderPoint("restored"));
  EXPECT_TRUE(seen);
  EXPECT_FALSE(restored->Expanded());
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, ExpanderPoint("restored"));
  EXPECT_TRUE(restored->Expanded());
  // restored is open, so its first child must show at once.
  restored->AppendNode(Leaf("first"));
  EXPECT_TRUE(ItemOf("restored")->isExpanded());
  const std::vector<std::string> rows = {"plain",  "restored", "first",
                                         "opened", "emptied",  "closed"};
  EXPECT_EQ(NumberedRows(), rows);
  EXPECT_EQ(ShownRows(), rows);
}

// The toolkit itself has no open state for an item without children.
TEST_F(TreeViewTest, AnEmptyFolderIsDrawnInItsOwnStateAndAClickShowsTheChange) {
  tree->AppendNode(Folder("full", true, {Leaf("inside")}));
  tree->AppendNode(Folder("empty", true));
  tree->AppendNode(Folder("shut", false));
  tree->AppendNode(Leaf("end"));
  QApplication::processEvents();
  const QImage open = BranchArea(Widget(), ItemOf("full"));
  const QImage closed = BranchArea(Widget(), ItemOf("shut"));
  // The open and closed pictures must differ; otherwise the comparisons below would prove nothing.
  ASSERT_NE(open, closed);
  EXPECT_EQ(BranchArea(Widget(), ItemOf("empty")), open);

  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, ExpanderPoint("empty"));
  EXPECT_FALSE(tree->RootNodes(1)->Expanded());
  // After the click, the empty folder is drawn like a closed one.
  EXPECT_EQ(BranchArea(Widget(), ItemOf("empty")), closed);
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, ExpanderPoint("shut"));
  EXPECT_TRUE(tree->RootNodes(2)->Expanded());
  EXPECT_EQ(BranchArea(Widget(), ItemOf("shut")), open);

  // Losing its last entry while open leaves it drawn open.
  tree->RemoveNode(1);
  // Row 1 was "inside", so full has lost its only child but is still open.
  EXPECT_TRUE(tree->RootNodes(0)->Expanded());
  EXPECT_EQ(BranchArea(Widget(), ItemOf("full")), open);
}

TEST_F(TreeViewTest, TextAndPictureChangesShowAtOnce) {
  BuildSample(*tree);
  auto x = tree->NodeAtRow(2);
  // Renaming must change the toolkit row's text, so it is found by its new text and not by the old
  // one.
  x->SetText("renamed");
  ASSERT_NE(ItemOf("renamed"), nullptr);
  EXPECT_EQ(ItemOf("x"), nullptr);
  EXPECT_TRUE(ItemOf("renamed")->icon(0).isNull());
  x->SetPicture(std::make_shared<fw::Picture>(16, 16));
  EXPECT_FALSE(ItemOf("renamed")->icon(0).isNull());
  // A node made with a picture shows it once it is added.
  tree->AppendNode(std::make_shared<TreeViewNode>("p", std::make_shared<fw::Picture>(16, 16)));
  EXPECT_FALSE(ItemOf("p")->icon(0).isNull());
}

// Rows inside closed folders get their toolkit rows when the folder first opens; what
// changed meanwhile shows then.
TEST_F(TreeViewTest, ClosedFoldersShowWhatChangedInsideThemWhenTheyOpen) {
  auto inner = Folder("inner", true, {Leaf("deep")});
  auto outer = Folder("outer", false, {Leaf("a"), inner, Leaf("b")});
  // outer is closed, so a, inner, deep and b have no rows and no toolkit items yet.
  tree->AppendNode(outer);
  tree->AppendNode(Leaf("after"));
  EXPECT_EQ(ShownRows(), (std::vector<std::string>{"outer", "after"}));
  EXPECT_EQ(ItemOf("a"), nullptr);

  outer->Node(0)->SetText("a2");
  outer->AppendNode(Leaf("c"));
  tree->RemoveNode(0);
  // Top-level index 0; outer stays closed.
  tree->InsertNode(0, outer);  // out and in again, still closed
  auto b = outer->Node(2);
  // inner changes silently because it does not show.
  inner->SetExpanded(false);  // no event: the folder does not show
  // b is inside a closed folder, so it has no row.
  EXPECT_EQ(b->Index(), -1);

  outer->SetExpanded(true);
  const std::vector<std::string> open = {"outer", "a2", "inner", "b", "c", "after"};
  EXPECT_EQ(NumberedRows(), open);
  EXPECT_EQ(ShownRows(), open);
  inner->SetExpanded(true);
  const std::vector<std::string> all = {"outer", "a2", "inner", "deep", "b", "c", "after"};
  EXPECT_EQ(NumberedRows(), all);
  EXPECT_EQ(ShownRows(), all);

  // Closed again and changed inside: the rows that were made are kept up to date.
  outer->SetExpanded(false);
  // Row 0 is outer, and child index 1 puts new between a2 and inner while outer is closed.
  tree->InsertNode(0, 1, Leaf("new"));
  outer->SetExpanded(true);
  const std::vector<std::string> again = {"outer", "a2", "new", "inner", "deep", "b", "c", "after"};
  EXPECT_EQ(NumberedRows(), again);
  EXPECT_EQ(ShownRows(), again);
  tree->SetSelectedIndex(4);
  // Row 4 is deep, which shows that the numbering counts rows made while outer was closed.
  EXPECT_EQ(tree->SelectedNode()->Text(), "deep");
}

// A catalogue has thousands of rows with the same two pictures.
TEST_F(TreeViewTest, RowsShareTheIconOfTheirPictureUntilItChanges) {
  auto picture = std::make_shared<fw::Picture>(16, 16);
  tree->AppendNode(std::make_shared<TreeViewNode>("a", picture));
  tree->AppendNode(std::make_shared<TreeViewNode>("b", picture));
  // Both rows use one icon, shown by their equal cache keys.
  EXPECT_EQ(ItemOf("a")->icon(0).cacheKey(), ItemOf("b")->icon(0).cacheKey());
  {
    // The drawing happens in its own block, so the graphics object is gone before c is added.
    auto g = picture->Graphics();
    g->SetForeColor(0xFF0000);
    g->FillRect(0, 0, 16, 16);
  }
  tree->AppendNode(std::make_shared<TreeViewNode>("c", picture));
  // The changed picture gives a new icon, and its centre pixel is red.
  EXPECT_NE(ItemOf("c")->icon(0).cacheKey(), ItemOf("a")->icon(0).cacheKey());
  EXPECT_EQ(qRed(ItemOf("c")->icon(0).pixmap(16, 16).toImage().pixel(8, 8)), 255);
}

// ---- context menu

TEST_F(TreeViewTest, ContextMenuIsBuiltForThePointAndItsChoiceReported) {
  BuildSample(*tree);
  NodePtr clicked;
  // Called with a base menu and the point of the request; items are added only when a node lies
  // under the point. Tags 0, 1 and 2 identify the items.
  tree->ConstructContextualMenu = [&](const std::shared_ptr<fw::MenuItem>& base, int x, int y) {
    clicked = tree->NodeFromPoint(x, y);
    if (!clicked) return false;
    base->Append(std::make_shared<fw::MenuItem>("Open", 0));
    base->Append(std::make_shared<fw::MenuItem>("-", 1));
    base->Append(std::make_shared<fw::MenuItem>("Delete", 2));
    return false;
  };
  int popups = 0;
  // Stands in for showing the menu and picks its third item, "Delete", with tag 2, without showing
  // anything.
  fw::SetPopUpHook([&](fw::MenuItem& base) {
    ++popups;
    return base.Item(2);
  });
  std::vector<int> chosen;
  tree->ContextualMenuAction = [&](const std::shared_ptr<fw::MenuItem>& item) {
    chosen.push_back(item->Tag());
    return false;
  };
  auto request = [&](QPoint at) {
    // The event carries the viewport point and the same point in screen coordinates.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, Viewport()->mapToGlobal(at));
    QApplication::sendEvent(Viewport(), &event);
  };
  request(RowPoint("y"));
  ASSERT_NE(clicked, nullptr);
  EXPECT_EQ(clicked->Text(), "y");
  EXPECT_EQ(chosen, std::vector<int>{2});
  // A menu request by itself changes no selection.
  EXPECT_EQ(tree->SelectedIndex(), -1) << "a menu request selects nothing";

  // Below the rows no node is hit, the menu stays empty and the pop-up hook is not called again.
  request(QPoint(50, Viewport()->height() - 4));
  EXPECT_EQ(clicked, nullptr);
  EXPECT_EQ(popups, 1) << "an empty menu is not shown";
  EXPECT_EQ(chosen.size(), 1u);
}

// ---- drag and drop

TEST_F(TreeViewTest, DragOfANodeDropsOnlyOnItsOwnTree) {
  BuildSample(*tree);
  // The tree takes no drops unless this is set.
  tree->SetAcceptTextDrop(true);
  std::vector<std::string> drops;
  tree->DropObject = [&](const NodePtr& target, fw::DragItem&) {
    drops.push_back(target ? target->Text() : "nil");
  };

  // The tree's own drag, started by the user on row "A".
  NodePtr dragged;
  std::unique_ptr<QMimeData> carried;
  // Called once the user's drag of row A gets going; Drag starts the drag with the item prepared
  // here.
  tree->BeginDragNode = [&](const NodePtr& node, int, fw::DragItem& drag) {
    dragged = node;
    drag.SetText("");
    drag.Drag();
  };
  // Replaces the system drag: each format's bytes are copied into a QMimeData the test owns, to
  // drop later.
  fw::detail::SetTreeDragHook([&](const QMimeData& data) {
    carried = std::make_unique<QMimeData>();
    for (const QString& format : data.formats()) carried->setData(format, data.data(format));
  });
  const QPoint from = RowPoint("A");
  QTest::mousePress(Viewport(), Qt::LeftButton, {}, from);
  // Four moves of 10 pixels with the left button held, 40 pixels in all, far enough for the
  // toolkit to start a drag.
  for (int step = 1; step <= 4; ++step) {
    const QPoint to = from + QPoint(0, step * 10);
    // No button caused the move; the left button is held throughout.
    QMouseEvent move(QEvent::MouseMove, to, Viewport()->mapToGlobal(to), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Viewport(), &move);
  }
  QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, from + QPoint(0, 40));
  ASSERT_NE(dragged, nullptr);
  EXPECT_EQ(dragged->Text(), "A");
  ASSERT_NE(carried, nullptr);

  EXPECT_TRUE(DropAt(carried.get(), RowPoint("G")));
  EXPECT_TRUE(DropAt(carried.get(), QPoint(50, Viewport()->height() - 4)));
  // A drop on G gives G as the target; a drop below the rows gives nil.
  EXPECT_EQ(drops, (std::vector<std::string>{"G", "nil"}));

  // Refused: plain text from elsewhere, a drag of another tree, and any drop while
  // the tree takes none.
  QMimeData text;
  text.setText("rm -rf");
  EXPECT_FALSE(DropAt(&text, RowPoint("G")));
  // A tree outside any window; its drag data must not drop on this tree.
  TreeView other;
  std::unique_ptr<QMimeData> foreign(fw::detail::MakeTreeDragData(other, ""));
  EXPECT_FALSE(DropAt(foreign.get(), RowPoint("G")));
  tree->SetAcceptTextDrop(false);
  EXPECT_FALSE(DropAt(carried.get(), RowPoint("G")));
  EXPECT_EQ(drops.size(), 2u);
  // DropObject only reports the drop; the tree moves nothing itself.
  EXPECT_EQ(NumberedRows(), ShownRows()) << "the tree itself moves nothing";
  EXPECT_EQ(tree->RootNodes(0)->Text(), "A");
}

// A tree that refuses drops on one node.
class PickyTree : public TreeView {
 public:
  // The one node drops are refused on; null refuses none.
  NodePtr refused;

 protected:
  DropPlace DropPlaceAt(const NodePtr& target, int x, int y) override {
    // Checking `target` first keeps a nil target, empty space, from matching while `refused` is
    // still null.
    if (target && target == refused) return DropPlace::kRefused;
    return TreeView::DropPlaceAt(target, x, y);
  }
};

// Like TreeWindow, but the tree refuses drops on one node and shows a header.
class PickyWindow : public fw::Window {
 public:
  std::shared_ptr<PickyTree> tree;

 protected:
  void Layout() override {
    SetWidth(300);
    SetHeight(400);
  }
  void CreateControls() override {
    tree = Add(std::make_shared<PickyTree>(), "Tree");
    tree->SetBounds(10, 20, 200, 300);
    tree->SetHasHeader(true);
  }
};

TEST_F(TreeViewTest, WhileADragMovesTheIndicatorShowsWhereTheDropGoes) {
  BuildSample(*tree);
  tree->SetAcceptTextDrop(true);
  // Drag data made for this tree, as its own drags carry.
  std::unique_ptr<QMimeData> carried(fw::detail::MakeTreeDragData(*tree, ""));
  QDragEnterEvent enter(RowPoint("A"), Qt::MoveAction, carried.get(), Qt::LeftButton, {});
  QApplication::sendEvent(Viewport(), &enter);
  ASSERT_TRUE(enter.isAccepted());
  auto move_to = [&](QPoint at) {
    QDragMoveEvent move(at, Qt::MoveAction, carried.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Viewport(), &move);
    return move.isAccepted();
  };
  using Place = TreeView::DropPlace;
  const QRect b = Widget()->visualItemRect(ItemOf("B"));
  // dy counts pixels down from the row's top; row is null for the empty space below the rows.
  struct Case {
    const char* row;  // nullptr: the empty space below the rows
    int dy;           // from the row's top
    Place place;
    QRect rect;
  };
  // A zero-height rect on the row's first or last pixel line, where the line between rows is
  // drawn.
  auto line = [&](const char* row, bool bottom) {
    const QRect r = Widget()->visualItemRect(ItemOf(row));
    return QRect(r.left(), bottom ? r.bottom() : r.top(), r.width(), 0);
  };
  const QRect a = Widget()->visualItemRect(ItemOf("A"));
  // With 18-pixel rows, dy 0 to 8 on a leaf means before it and dy 9 to 17 means after it. On a
  // folder, G at dy 4 means before and dy 12 means into, with the whole row rect as the mark.
  // Below all rows the mark is a line under B, the last row, as wide as the top-level row A.
  const Case cases[] = {
      {"A", 0, Place::kBefore, line("A", false)},
      {"A", 8, Place::kBefore, line("A", false)},
      {"A", 9, Place::kAfter, line("A", true)},  // the middle is the lower half
      {"x", 17, Place::kAfter, line("x", true)},
      {"G", 4, Place::kBefore, line("G", false)},
      {"G", 12, Place::kInto, Widget()->visualItemRect(ItemOf("G"))},
      {"F", 12, Place::kInto, Widget()->visualItemRect(ItemOf("F"))},
      {nullptr, 0, Place::kLast, QRect(a.left(), b.bottom(), a.width(), 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row ? c.row : "below the rows") + " +" + std::to_string(c.dy));
    // x 60 lies within the rows' text, to the right of the expanders.
    const QPoint at = c.row ? QPoint(60, Widget()->visualItemRect(ItemOf(c.row)).top() + c.dy)
                            : QPoint(60, Viewport()->height() - 4);
    EXPECT_TRUE(move_to(at));
    const auto mark = fw::detail::CurrentDropMark(*tree);
    EXPECT_EQ(mark.place, c.place);
    EXPECT_EQ(mark.rect, c.rect);
  }

  // The mark is painted: the line above G shows while the drag is there, and goes
  // with the drag.
  move_to(QPoint(60, Widget()->visualItemRect(ItemOf("G")).top() + 2));
  // The row of pixels where the line above G is drawn.
  const int y = line("G", false).top();
  const QImage with = Viewport()->grab().toImage().copy(0, y, Viewport()->width(), 1);
  // Leaving must clear the mark to kRefused and repaint without the line.
  QDragLeaveEvent leave;
  QApplication::sendEvent(Viewport(), &leave);
  EXPECT_EQ(fw::detail::CurrentDropMark(*tree).place, Place::kRefused);
  const QImage without = Viewport()->grab().toImage().copy(0, y, Viewport()->width(), 1);
  EXPECT_NE(with, without);
}

TEST_F(TreeViewTest, AScrollUnderTheRestingPointerMovesTheIndicator) {
  for (int i = 0; i < 40; ++i) tree->AppendNode(Leaf("n" + std::to_string(i)));
  tree->SetAcceptTextDrop(true);
  std::unique_ptr<QMimeData> carried(fw::detail::MakeTreeDragData(*tree, ""));
  // Two pixels below n2's top means before n2.
  const QPoint at(60, Widget()->visualItemRect(ItemOf("n2")).top() + 2);
  QDragEnterEvent enter(at, Qt::MoveAction, carried.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Viewport(), &enter);
  QDragMoveEvent move(at, Qt::MoveAction, carried.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Viewport(), &move);
  ASSERT_EQ(fw::detail::CurrentDropMark(*tree).rect.top(),
            Widget()->visualItemRect(ItemOf("n2")).top());
  // Scrolls by 5 rows without any new drag event; the mark must follow to n7, the row now under
  // the resting pointer.
  Widget()->verticalScrollBar()->setValue(5);
  const auto mark = fw::detail::CurrentDropMark(*tree);
  EXPECT_EQ(mark.place, TreeView::DropPlace::kBefore);
  EXPECT_EQ(mark.rect.top(), Widget()->visualItemRect(ItemOf("n7")).top());
  EXPECT_EQ(tree->NodeFromPoint(60, Viewport()->mapTo(Widget(), at).y()), tree->NodeAtRow(7));
}

TEST(TreeViewDrop, ARefusedPlaceShowsNoMarkTakesNoDropAndTheDropKnowsItsPoint) {
  auto window = fw::Window::Create<PickyWindow>();
  auto& tree = *window->tree;
  BuildSample(tree);
  tree.SetAcceptTextDrop(true);
  // Top-level index 2 is G.
  tree.refused = tree.RootNodes(2);  // G
  auto* widget = static_cast<QTreeWidget*>(fw::detail::WidgetOf(tree));
  QWidget* viewport = widget->viewport();
  auto row_point = [&](int top_level) {
    return widget->visualItemRect(widget->topLevelItem(top_level)).center();
  };
  std::vector<std::string> drops;
  int mouse_y = -1;
  tree.DropObject = [&](const NodePtr& target, fw::DragItem&) {
    drops.push_back(target ? target->Text() : "nil");
    mouse_y = tree.MouseY();
  };
  std::unique_ptr<QMimeData> carried(fw::detail::MakeTreeDragData(tree, ""));
  const QPoint g = row_point(2);
  QDragEnterEvent enter(g, Qt::MoveAction, carried.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &enter);
  // Entering is accepted, since the data is this tree's own.
  EXPECT_TRUE(enter.isAccepted());
  QDragMoveEvent move(g, Qt::MoveAction, carried.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
  // Over G the move is refused, no mark shows, and the drop that follows is refused without
  // calling DropObject.
  EXPECT_FALSE(move.isAccepted());
  EXPECT_EQ(fw::detail::CurrentDropMark(tree).place, TreeView::DropPlace::kRefused);
  QDropEvent refused(QPointF(g), Qt::MoveAction, carried.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &refused);
  EXPECT_FALSE(refused.isAccepted());
  EXPECT_TRUE(drops.empty());

  // Elsewhere the drop is taken, and MouseY gives the drop point in window coordinates
  // even though the system pointer is somewhere else.
  const QPoint a = row_point(0) + QPoint(0, 3);
  QDragEnterEvent again(a, Qt::MoveAction, carried.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &again);
  QDragMoveEvent over_a(a, Qt::MoveAction, carried.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &over_a);
  EXPECT_TRUE(over_a.isAccepted());
  QDropEvent taken(QPointF(a), Qt::MoveAction, carried.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &taken);
  EXPECT_TRUE(taken.isAccepted());
  EXPECT_EQ(drops, std::vector<std::string>{"A"});
  // MouseY is in window coordinates: the tree's Top plus the drop point mapped from the viewport
  // to the widget.
  EXPECT_EQ(mouse_y, tree.Top() + viewport->mapTo(widget, a).y());
  // This test has no fixture, so it closes its own window.
  window->Close();
}

// ---- lifetime

TEST(TreeViewLifetime, NodesOutliveTheirTree) {
  NodePtr f;
  {
    // A tree outside any window, destroyed at the end of this block.
    TreeView tree;
    tree.AppendNode(Folder("F", true, {Leaf("x")}));
    f = tree.RootNodes(0);
    EXPECT_EQ(f->Index(), 0);
  }
  // After the tree is gone, F belongs to no tree and has no row but keeps its child.
  EXPECT_EQ(f->Tree(), nullptr);
  EXPECT_EQ(f->Index(), -1);
  EXPECT_EQ(f->Node(0)->Text(), "x");
  TreeView again;
  again.AppendNode(f);
  // F is still open, so it brings its child x along: 2 rows.
  EXPECT_EQ(again.RowCount(), 2);
}

}  // namespace
