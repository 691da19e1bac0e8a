#include "controls/EnhancedTreeView.h"

#include <cstdint>

#include "platform/framework/core/exceptions.h"

namespace {
using Node = std::shared_ptr<fw::TreeViewNode>;
}  // namespace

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
  if (!parent) throw fw::NilObjectException("The node to insert after is in no tree");
  // The invisible root is known by identity: a folder may well have an empty label.
  const bool top_level = !GetNodeParent(parent);
  int i = 0;
  if (top_level) {
    while (i < RootNodeCount() && RootNodes(i) != after) ++i;
    InsertNode(i + 1, node);
  } else {
    while (i < parent->NodeCount() && parent->Node(i) != after) ++i;
    InsertNode(parent->Index(), i + 1, node);
  }
}

bool EnhancedTreeView::Event_MouseDown(int x, int y, bool contextual) {
  const bool answer = fw::TreeView::Event_MouseDown(x, y, contextual);
  if (EnableDragReorder && !contextual) return true;
  return answer;
}

bool EnhancedTreeView::Event_ConstructContextualMenu(const std::shared_ptr<fw::MenuItem>& base,
                                                     int x, int y) {
  NodeClicked = NodeFromPoint(x, y);
  return fw::TreeView::Event_ConstructContextualMenu(base, x, y);
}

void EnhancedTreeView::Event_BeginDragNode(const Node& node, int row, fw::DragItem& drag) {
  fw::TreeView::Event_BeginDragNode(node, row, drag);
  if (!EnableDragReorder) return;
  drag.SetText("");
  drag.Drag();
}

bool EnhancedTreeView::InLowerHalf(const Node& target, int window_y) const {
  const std::int32_t distance =
      (target->Index() + 1) * NodeHeight() + GetMeasure(0) - window_y + Top();
  return distance <= NodeHeight() / 2.0;
}

bool EnhancedTreeView::IsWithin(const Node& node, const Node& dragged) const {
  for (Node up = node; up; up = GetNodeParent(up)) {
    if (up == dragged) return true;
  }
  return false;
}

fw::TreeView::DropPlace EnhancedTreeView::DropPlaceAt(const Node& target, int x, int y) {
  if (!EnableDragReorder) return fw::TreeView::DropPlaceAt(target, x, y);
  const Node dragged = SelectedNode();
  if (!dragged) return DropPlace::kRefused;
  if (!target) return DropPlace::kLast;
  if (IsWithin(target, dragged)) return DropPlace::kRefused;
  if (!InLowerHalf(target, y + Top())) return DropPlace::kBefore;
  return target->HasExpander() ? DropPlace::kInto : DropPlace::kAfter;
}

// Every check comes before the entry leaves the tree, and every place it can then go
// to exists: a drop never loses an entry half-way.
void EnhancedTreeView::Event_DropObject(const Node& target, fw::DragItem& drag) {
  if (!EnableDragReorder) {
    fw::TreeView::Event_DropObject(target, drag);
    return;
  }
  // The entry that moves is the selected one, whatever the drag carries; it goes where
  // the drop indicator showed.
  const Node dragged = SelectedNode();
  const DropPlace place = DropPlaceAt(target, 0, MouseY() - Top());
  if (place == DropPlace::kRefused) return;
  if (place == DropPlace::kLast) {
    RemoveNode(dragged->Index());
    AppendNode(dragged);
  } else {
    // A closed folder opens first, as for the person's own click, so that the entry is
    // seen and selected where it lands.
    if (place == DropPlace::kInto && !target->Expanded()) target->SetExpanded(true);
    const int from = dragged->Index();
    const Node parent = GetNodeParent(target);
    if (place == DropPlace::kInto) {
      RemoveNode(from);
      InsertNode(target->Index(), target->NodeCount(), dragged);
    } else {
      // The position counts the siblings as they stand once the entry is out.
      int offset = place == DropPlace::kAfter ? 1 : 0;
      int i = 0;
      for (; i < parent->NodeCount(); ++i) {
        const Node sibling = parent->Node(i);
        if (sibling == dragged) --offset;
        if (sibling == target) break;
      }
      const bool in_place = GetNodeParent(dragged) == parent && from == target->Index() + offset;
      if (!in_place) {
        RemoveNode(from);
        // The invisible root is known by identity: a folder may well have an empty label.
        if (GetNodeParent(parent)) {
          InsertNode(parent->Index(), i + offset, dragged);
        } else {
          InsertNode(i + offset, dragged);
        }
      }
    }
  }
  SetSelectedIndex(dragged->Index());
  fw::TreeView::Event_DropObject(target, drag);
}
