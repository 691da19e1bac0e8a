// The catalogue tree's control: a tree view that moves the selected entry where it is
// dropped, remembers the node under the pointer of the last context-menu request and
// places new entries next to a reference node. Every event of the tree reaches the
// window through the std::function members the window binds (SelectionChanged,
// NodeExpanded, MouseDown, DropObject, ...).
#pragma once

#include <memory>

#include "platform/framework/treeview.h"

class EnhancedTreeView : public fw::TreeView {
 public:
  EnhancedTreeView();

  // Reordering of rows by drag and drop; while off, the tree only passes its drag
  // events on.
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
  // Passes the drag on, then carries it with an empty text.
  void Event_BeginDragNode(const std::shared_ptr<fw::TreeViewNode>& node, int row,
                           fw::DragItem& drag) override;
  // Moves the selected entry: into a folder dropped on in its lower half, before a row
  // dropped on in its upper half, after a connection dropped on in its lower half,
  // last at the top level off the rows. Then selects it and passes the drop on. A drop
  // on the entry itself or inside it moves nothing and is not passed on.
  void Event_DropObject(const std::shared_ptr<fw::TreeViewNode>& target,
                        fw::DragItem& drag) override;
  // Shows the place the drop would take; refuses the dragged entry and its insides.
  DropPlace DropPlaceAt(const std::shared_ptr<fw::TreeViewNode>& target, int x, int y) override;
  // Passes the press on; an ordinary press answers true while reordering is on.
  bool Event_MouseDown(int x, int y, bool contextual) override;
  // Sets NodeClicked, then asks the window for the menu.
  bool Event_ConstructContextualMenu(const std::shared_ptr<fw::MenuItem>& base, int x,
                                     int y) override;

 private:
  // True when the pointer at `window_y` (window coordinates) is in the lower half of
  // the row of `target`; the exact middle counts as lower.
  bool InLowerHalf(const std::shared_ptr<fw::TreeViewNode>& target, int window_y) const;
  // True for `dragged` itself and every node inside it.
  bool IsWithin(const std::shared_ptr<fw::TreeViewNode>& node,
                const std::shared_ptr<fw::TreeViewNode>& dragged) const;
};
