// Moving entries of the catalogue tree with the mouse, in the main window: where each
// drop puts the entry, what is selected and open afterwards, what the file then holds,
// and that the file keeps it across a restart.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalogue/Prefs.h"
#include "main_window_fixture.h"
#include "platform/framework/testing/mouse_testing.h"
#include "plist/plist.h"

namespace {

using Node = std::shared_ptr<fw::TreeViewNode>;
using Lines = std::vector<std::string>;

// Folders show " +" when open and " -" when closed; entries inside a folder are
// indented by two blanks per level.
void RenderNodes(const fw::TreeViewNode& parent, const std::string& indent, Lines& out) {
  for (int i = 0; i < parent.NodeCount(); ++i) {
    const auto node = parent.Node(i);
    out.push_back(indent + node->Text() +
                  (node->HasExpander() ? (node->Expanded() ? " +" : " -") : ""));
    RenderNodes(*node, indent + "  ", out);
  }
}

// The same rendering of the entries as the file holds them.
void RenderEntries(const std::shared_ptr<plistDict>& entries, const std::string& indent,
                   Lines& out) {
  for (int i = 0; i < entries->count(); ++i) {
    const auto e = entries->index(i);
    const bool folder = !e->Exists("Address");
    out.push_back(indent + e->GetString("Label") +
                  (folder ? (e->GetBoolean("Expanded") ? " +" : " -") : ""));
    if (e->Exists("Childs")) RenderEntries(e->child("Childs"), indent + "  ", out);
  }
}

class Window1DropTest : public MainWindowTest {
 protected:
  Node Folder(const std::string& label, bool open, const Node& parent = nullptr) {
    auto folder = Controller::GetNewConnectionFolder();
    folder->Label = label;
    auto node = Controller::AddConnectionFolder(folder, false, nullptr);
    node->SetExpanded(open);
    Attach(node, parent);
    return node;
  }
  Node Conn(const std::string& label, const Node& parent = nullptr) {
    auto conn = Controller::GetNewConnection();
    conn->Label = label;
    conn->Address = label + ".example";
    auto node = Controller::AddConnection(conn, false, nullptr);
    Attach(node, parent);
    return node;
  }
  void Attach(const Node& node, const Node& parent) {
    if (parent) {
      parent->AppendNode(node);
    } else {
      Tree().AppendNode(node);
    }
  }
  void Clear() {
    Tree().SetSelectedIndex(-1);
    while (Tree().RowCount() > 0) Tree().RemoveNode(0);
  }

  Lines Shown() {
    Lines lines;
    if (Tree().RootNodeCount() > 0)
      RenderNodes(*Tree().GetNodeParent(Tree().RootNodes(0)), "", lines);
    return lines;
  }
  std::string Selected() {
    auto node = Tree().SelectedNode();
    return node ? "'" + node->Text() + "'" : "none";
  }
  // The file as another reader sees it: the catalogue and the stored row.
  Lines Saved(int* selected_row = nullptr) {
    plist doc(Prefs::GetPrefsFile());
    EXPECT_FALSE(doc.error) << doc.errorMessage;
    Lines lines;
    if (doc.root->Exists("Connections")) RenderEntries(doc.root->child("Connections"), "", lines);
    if (selected_row) *selected_row = doc.root->GetInteger("SelectedNode", -2);
    return lines;
  }

  // The row of the entry labelled `label`, in the tree's own coordinates: its top edge
  // plus `dy`.
  int RowY(const std::string& label, int dy) {
    for (int row = 0; row < Tree().RowCount(); ++row) {
      if (Tree().NodeAtRow(row)->Text() == label)
        return Tree().GetMeasure(0) + row * Tree().NodeHeight() + dy;
    }
    ADD_FAILURE() << "no row " << label;
    return 0;
  }
  // Drags the row of `dragged` by its middle to `dy` below the top of the row of
  // `target`, or to the empty space below the rows when `target` is null.
  bool Drag(const std::string& dragged, const char* target, int dy) {
    const int to = target ? RowY(target, dy) : Tree().Height() - 6;
    return fw::testing::MouseDrag(Tree(), 150, RowY(dragged, 9), 150, to);
  }

  void Restart() {
    window_->Close();  // the last save
    window_ = Window1::Shared();
  }
};

// A; F open (x, y); E open and empty; C closed (z); a folder without label, open (p); B.
const Lines kStart = {"A", "F +", "  x", "  y", "E +", "C -", "  z", " +", "  p", "B"};

TEST_F(Window1DropTest, EachDropPutsTheEntryWhereThePointerSaysAndSavesIt) {
  struct Case {
    const char* what;
    const char* dragged;
    const char* target;  // nullptr: below the rows
    int dy;              // from the target row's top; rows are 18 high
    Lines tree;
    const char* selected;
    bool moved;  // dropped, selected and saved; otherwise refused and nothing saved
  };
  // clang-format off
  const Case cases[] = {
      {"into an open folder, as its last entry", "A", "F", 13,
       {"F +", "  x", "  y", "  A", "E +", "C -", "  z", " +", "  p", "B"}, "'A'", true},
      {"into an empty folder", "B", "E", 13,
       {"A", "F +", "  x", "  y", "E +", "  B", "C -", "  z", " +", "  p"}, "'B'", true},
      {"into a closed folder, which opens to show it", "A", "C", 13,
       {"F +", "  x", "  y", "E +", "C +", "  z", "  A", " +", "  p", "B"}, "'A'", true},
      {"from below into a closed folder, which opens", "B", "C", 13,
       {"A", "F +", "  x", "  y", "E +", "C +", "  z", "  B", " +", "  p"}, "'B'", true},
      {"before the first row", "B", "A", 2,
       {"B", "A", "F +", "  x", "  y", "E +", "C -", "  z", " +", "  p"}, "'B'", true},
      {"after the last row", "A", "B", 15,
       {"F +", "  x", "  y", "E +", "C -", "  z", " +", "  p", "B", "A"}, "'A'", true},
      {"below the rows: last at the top level", "x", nullptr, 0,
       {"A", "F +", "  y", "E +", "C -", "  z", " +", "  p", "B", "x"}, "'x'", true},
      {"out of a folder, before a folder", "y", "E", 2,
       {"A", "F +", "  x", "y", "E +", "C -", "  z", " +", "  p", "B"}, "'y'", true},
      {"inside a folder, before its first entry", "y", "x", 2,
       {"A", "F +", "  y", "  x", "E +", "C -", "  z", " +", "  p", "B"}, "'y'", true},
      {"into a folder, after one of its connections", "A", "x", 15,
       {"F +", "  x", "  A", "  y", "E +", "C -", "  z", " +", "  p", "B"}, "'A'", true},
      {"a folder with its whole subtree, after a connection", "F", "B", 15,
       {"A", "E +", "C -", "  z", " +", "  p", "B", "F +", "  x", "  y"}, "'F'", true},
      {"a closed folder before the first row", "C", "A", 2,
       {"C -", "  z", "A", "F +", "  x", "  y", "E +", " +", "  p", "B"}, "'C'", true},
      {"9 pixels above the bottom of a folder's row: into it", "B", "E", 9,
       {"A", "F +", "  x", "  y", "E +", "  B", "C -", "  z", " +", "  p"}, "'B'", true},
      {"10 pixels above the bottom of a folder's row: before it", "B", "E", 8,
       {"A", "F +", "  x", "  y", "B", "E +", "C -", "  z", " +", "  p"}, "'B'", true},
      {"after an entry of a folder without label: stays inside it", "A", "p", 15,
       {"F +", "  x", "  y", "E +", "C -", "  z", " +", "  p", "  A", "B"}, "'A'", true},
      {"where it stands: upper half of the next row", "A", "F", 2, kStart, "'A'", true},
      {"where it stands: lower half of the connection before it", "y", "x", 15, kStart, "'y'",
       true},
      {"a folder onto itself", "F", "F", 13, kStart, "'F'", false},
      {"a folder into its own child", "F", "x", 13, kStart, "'F'", false},
      {"a folder before its own child", "F", "y", 2, kStart, "'F'", false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    Conn("A");
    auto f = Folder("F", true);
    Conn("x", f);
    Conn("y", f);
    Folder("E", true);
    auto closed = Folder("C", false);
    Conn("z", closed);
    auto unnamed = Folder("", true);
    Conn("p", unnamed);
    Conn("B");
    ASSERT_EQ(Shown(), kStart);
    Prefs::GetPrefsFile().Delete();

    EXPECT_EQ(Drag(c.dragged, c.target, c.dy), c.moved);
    EXPECT_EQ(Shown(), c.tree);
    EXPECT_EQ(Selected(), c.selected);
    ASSERT_EQ(Prefs::GetPrefsFile().Exists(), c.moved);
    if (!c.moved) continue;
    int stored_row = -2;
    EXPECT_EQ(Saved(&stored_row), c.tree);
    EXPECT_EQ(stored_row, Tree().SelectedIndex());
  }
}

TEST_F(Window1DropTest, AConnectionGoesIntoAFolderAndBackOutAndTheFileKeepsItAcrossRestarts) {
  Conn("web");
  Folder("Servers", true);
  Conn("mail");

  ASSERT_TRUE(Drag("web", "Servers", 13));
  const Lines inside = {"Servers +", "  web", "mail"};
  EXPECT_EQ(Shown(), inside);
  EXPECT_EQ(Selected(), "'web'");
  EXPECT_EQ(Saved(), inside);
  // The index of connections follows the new order.
  ASSERT_NE(Controller::ConnectionList, nullptr);
  ASSERT_EQ(Controller::ConnectionList->size(), 2u);
  EXPECT_EQ(Controller::ConnectionList->at(1)->Label, "web");
  EXPECT_EQ(Controller::ConnectionList->at(2)->Label, "mail");

  Restart();
  EXPECT_EQ(Shown(), inside);
  EXPECT_EQ(Selected(), "'web'");

  ASSERT_TRUE(Drag("web", "Servers", 2));
  const Lines outside = {"web", "Servers +", "mail"};
  EXPECT_EQ(Shown(), outside);
  EXPECT_EQ(Saved(), outside);
  Restart();
  EXPECT_EQ(Shown(), outside);
  EXPECT_EQ(Selected(), "'web'");
}

}  // namespace
