// The Qt side of the tree-view control. Private to the layer and its tests.
#pragma once

#include <QByteArray>
#include <QMimeData>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/framework/treeview.h"

namespace fw::detail {

// The format that marks a drag as started in a tree; its data is the tree's token.
inline constexpr char kTreeDragFormat[] = "application/x-portulan-tree-node";

struct DragItemData {
  std::string text;
  // Set for the drag item of BeginDragNode only: the tree the drag starts from.
  QPointer<QWidget> source;
  QByteArray token;
};

// The data a drag started in `tree` carries (the caller owns it).
QMimeData* MakeTreeDragData(const TreeView& tree, const std::string& text);

// The drop indicator shown now, in viewport coordinates (a line has height 0);
// kRefused while none shows.
struct DropMark {
  TreeView::DropPlace place = TreeView::DropPlace::kRefused;
  QRect rect;
};
DropMark CurrentDropMark(const TreeView& tree);

// Tests replace the toolkit's modal drag: the hook gets the drag's data (still owned
// by the caller). An empty hook restores the real drag.
void SetTreeDragHook(std::function<void(const QMimeData&)> hook);

}  // namespace fw::detail
