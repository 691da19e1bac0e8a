// The catalogue tree's control: a tree view that remembers the node under the pointer
// of the last context-menu request and places new entries next to a reference node.
// Every event of the tree reaches the window through the std::function members the
// window binds (SelectionChanged, NodeExpanded, MouseDown, ...).
#pragma once

#include <memory>

#include "platform/framework/treeview.h"

class EnhancedTreeView : public fw::TreeView {
 public:
  EnhancedTreeView();

  // Reordering of rows by drag and drop. Kept as a switch for now: the tree does
  // not yet move entries by itself.
  bool EnableDragReorder = true;
  // The node under the pointer at the latest context-menu request; nullptr over
  // empty space. Kept until the next request.
  std::shared_ptr<fw::TreeViewNode> NodeClicked;

  // Puts `node` right after the selected row, on its level; last at the top level
  // when nothing is selected.
  virtual void InsertNodeAfterSelection(const std::shared_ptr<fw::TreeViewNode>& node);
  // Puts `node` right after `after` (a node of this tree), as its next sibling.
  virtual void InsertNodeAfterNode(const std::shared_ptr<fw::TreeViewNode>& node,
                                   const std::shared_ptr<fw::TreeViewNode>& after);

 protected:
  // Passes the press on; an ordinary press answers true while reordering is on.
  bool Event_MouseDown(int x, int y, bool contextual) override;
  // Sets NodeClicked, then asks the window for the menu.
  bool Event_ConstructContextualMenu(const std::shared_ptr<fw::MenuItem>& base, int x,
                                     int y) override;
};
