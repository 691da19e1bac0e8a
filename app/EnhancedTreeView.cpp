/*
 * Inserts nodes beside a reference node by finding that node's parent and its index among its
 * siblings. It also records the node under the pointer before the contextual menu is built.
 */
#include "app/EnhancedTreeView.h"

#include "platform/framework/core/exceptions.h"

EnhancedTreeView::EnhancedTreeView() = default;

void EnhancedTreeView::InsertNodeAfterSelection(const std::shared_ptr<fw::TreeViewNode>& node) {
  if (SelectedIndex() == -1) {
    AppendNode(node);
  } else {
    InsertNodeAfterNode(node, SelectedNode());
  }
}

void EnhancedTreeView::InsertNodeAfterNode(const std::shared_ptr<fw::TreeViewNode>& node,
                                           const std::shared_ptr<fw::TreeViewNode>& after) {
  auto parent = after ? GetNodeParent(after) : nullptr;
  // A null reference, or one with no parent, throws NilObjectException.
  if (!parent) throw fw::NilObjectException("The node to insert after is in no tree");
  // The invisible root is known by identity: a folder may well have an empty label.
  const bool top_level = !GetNodeParent(parent);
  int i = 0;
  if (top_level) {
    while (i < RootNodeCount() && RootNodes(i) != after) ++i;
    // With after at root index 2, i ends at 2 and the node goes in at 3.
    InsertNode(i + 1, node);
  } else {
    while (i < parent->NodeCount() && parent->Node(i) != after) ++i;
    // A nested insert addresses the parent by its row Index.
    InsertNode(parent->Index(), i + 1, node);
  }
}

bool EnhancedTreeView::Event_MouseDown(int x, int y, bool contextual) {
  const bool answer = fw::TreeView::Event_MouseDown(x, y, contextual);
  // The base always handles the press first; its answer is replaced only for non-contextual
  // presses.
  if (EnableDragReorder && !contextual) return true;
  return answer;
}

bool EnhancedTreeView::Event_ConstructContextualMenu(const std::shared_ptr<fw::MenuItem>& base,
                                                     int x, int y) {
  NodeClicked = NodeFromPoint(x, y);
  return fw::TreeView::Event_ConstructContextualMenu(base, x, y);
}
