// The tree-view control: a one-column tree of nodes with text, a 16-pixel picture,
// item data, an expander and an expanded state. Conventions: see control.h.
//
// Rows: every node that shows (its ancestors all expanded) has one row number,
// counted from 0 in display order. Index, SelectedIndex, RemoveNode, the parent row of
// InsertNode and NodeAtRow all use this one numbering; a node that does not show, or
// is in no tree, has the row -1.
//
// Event order the program relies on:
// - NodeExpanded / NodeCollapsed are raised before the node changes state: the
//   handler still reads the old Expanded(), and sees the old rows. They are raised for
//   the user's clicks and keys and for SetExpanded on a node that is in a tree, never
//   for a node in no tree and never when a subtree with stored states is added.
// - SelectionChanged is raised whenever the selected node changes, whoever changed
//   it (user, SetSelectedIndex, removal of the selected node, a collapse that hides
//   it, which selects the collapsing node).
// - A press raises MouseDown, then (unless CancelEventAction was set by the handler)
//   the tree's own action (selection, expander) and AfterMouseDown with the node
//   under the press (nullptr on empty space). A double-click raises NodeDoubleClick
//   after the press; it never expands or collapses by itself.
// - KeyDown gets the character code, the key code of the original keyboard and the
//   modifier mask (kShiftKey...); returning true, or setting CancelEventAction, stops
//   the tree's own handling of the key.
// - Drags: a drag started on a node raises BeginDragNode; the drag starts only when
//   the handler calls Drag() on the drag item. Drops are taken only while
//   AcceptTextDrop is on and only from drags that started in this same tree; others
//   are refused. While such a drag moves over the tree, DropPlaceAt decides the drop
//   indicator (and may refuse the point). DropObject gets the node under the drop
//   point (nullptr on empty space); while it runs, MouseX/MouseY give the drop point.
//   Moving nodes is the handler's business.
// - NodeAdded is raised once a node has come into the tree (AppendNode, InsertNode, or
//   TreeViewNode::AppendNode on a node in the tree), NodeRemoved once RemoveNode has
//   taken one out: once per call, with that node; the nodes below it came or went with
//   it and raise nothing of their own. A node added to a node in no tree raises nothing
//   until that one comes into the tree; a tree that goes raises nothing for its nodes.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "platform/framework/control.h"
#include "platform/framework/core/exceptions.h"
#include "platform/framework/graphics.h"
#include "platform/framework/menu.h"

namespace fw {

class TreeView;

namespace detail {
struct TreeViewAccess;
struct DragItemData;
}  // namespace detail

class TreeViewNode : public std::enable_shared_from_this<TreeViewNode> {
 public:
  TreeViewNode();
  explicit TreeViewNode(std::string text, std::shared_ptr<fw::Picture> picture = nullptr);
  ~TreeViewNode();
  TreeViewNode(const TreeViewNode&) = delete;
  TreeViewNode& operator=(const TreeViewNode&) = delete;

  const std::string& Text() const { return text_; }
  void SetText(std::string text);
  // Shown at 16 by 16 pixels; nullptr for none.
  std::shared_ptr<fw::Picture> Picture() const { return picture_; }
  void SetPicture(std::shared_ptr<fw::Picture> picture);

  // Item data: any object held by shared pointer, given back unchanged.
  template <class T>
  void SetItemData(std::shared_ptr<T> data) {
    item_type_ = data ? std::type_index(typeid(T)) : std::type_index(typeid(void));
    item_data_ = std::move(data);
  }
  void SetItemData(std::nullptr_t) { SetItemData(std::shared_ptr<void>()); }
  // The data as T, which must be the very type it was stored with; nullptr when the
  // node holds none. TypeMismatchException for data of another type.
  template <class T>
  std::shared_ptr<T> ItemData() const {
    if (!item_data_) return nullptr;
    if (item_type_ != std::type_index(typeid(T)))
      throw TypeMismatchException(std::string("Item data is no ") + typeid(T).name());
    return std::static_pointer_cast<T>(item_data_);
  }
  // The same without a share in it, for a walk that only looks: valid while the node
  // keeps its data.
  template <class T>
  T* ItemDataPointer() const {
    if (!item_data_) return nullptr;
    if (item_type_ != std::type_index(typeid(T)))
      throw TypeMismatchException(std::string("Item data is no ") + typeid(T).name());
    return static_cast<T*>(item_data_.get());
  }
  bool HasItemData() const { return item_data_ != nullptr; }

  // True shows an expander, also while the node has no children.
  bool HasExpander() const { return has_expander_; }
  void SetHasExpander(bool on);
  bool Expanded() const { return expanded_; }
  // Raises NodeExpanded / NodeCollapsed first when the node is in a tree and the
  // state changes. `redraw` repaints the tree at once.
  void SetExpanded(bool expanded, bool redraw = true);

  // Children, in display order.
  int NodeCount() const { return static_cast<int>(children_.size()); }
  // OutOfBoundsException for a position that is no child.
  // The child at `position`, as the node holds it: copy it to keep it past a change of
  // the children.
  const std::shared_ptr<TreeViewNode>& Node(int position) const;
  // Adds `child` (which must have no parent) as the last child. NilObjectException for
  // nullptr; RuntimeException when it has a parent or is this node or an ancestor.
  void AppendNode(std::shared_ptr<TreeViewNode> child);

  // The row of the node, -1 when it does not show or is in no tree.
  int Index() const;
  // The tree the node is in; nullptr for a node in no tree.
  TreeView* Tree() const { return tree_; }

 private:
  friend class TreeView;
  friend struct detail::TreeViewAccess;

  std::string text_;
  std::shared_ptr<fw::Picture> picture_;
  std::shared_ptr<void> item_data_;
  std::type_index item_type_ = std::type_index(typeid(void));
  bool has_expander_ = false;
  bool expanded_ = false;
  std::vector<std::shared_ptr<TreeViewNode>> children_;
  TreeViewNode* parent_ = nullptr;
  TreeView* tree_ = nullptr;
  void* item_ = nullptr;      // the toolkit's row object while in a tree and shown once
  bool items_built_ = false;  // the children have their row objects
};

// What a drag carries: a text. Made by the tree for BeginDragNode and DropObject.
class DragItem {
 public:
  explicit DragItem(std::unique_ptr<detail::DragItemData> data);
  ~DragItem();
  DragItem(const DragItem&) = delete;
  DragItem& operator=(const DragItem&) = delete;

  std::string Text() const;
  void SetText(const std::string& text);
  // Performs the drag (returns when it ends). Only a drag item of BeginDragNode
  // drags; elsewhere it does nothing.
  void Drag();

  detail::DragItemData& Data() const { return *data_; }

 private:
  std::unique_ptr<detail::DragItemData> data_;
};

class TreeView : public Control {
 public:
  // Modifier bits of KeyDown's third argument.
  enum Modifiers { kShiftKey = 1, kControlKey = 2, kOptionKey = 4, kCommandKey = 8 };
  // Where a drop would put the dragged node, as the drop indicator shows it: before or
  // after the node under the pointer, into it, or last at the top level.
  enum class DropPlace { kRefused, kBefore, kAfter, kInto, kLast };

  TreeView();
  ~TreeView() override;

  // Top level.
  int RootNodeCount() const;
  std::shared_ptr<TreeViewNode> RootNodes(int position) const;  // OutOfBoundsException
  // Adds `node` as the last top-level node.
  void AppendNode(std::shared_ptr<TreeViewNode> node);
  // Inserts `node` at the top level so that it becomes the node at `position`
  // (0..RootNodeCount(); the count appends).
  void InsertNode(int position, std::shared_ptr<TreeViewNode> node);
  // Inserts `node` as child `position` (0..NodeCount(); the count appends) of the node
  // at `parent_row`.
  void InsertNode(int parent_row, int position, std::shared_ptr<TreeViewNode> node);
  // Takes the node at `row` with its subtree out of the tree; the node stays usable
  // and can be inserted again. OutOfBoundsException for a row that does not exist.
  void RemoveNode(int row);
  // The parent of `node`: the invisible root for a top-level node, nullptr for the
  // invisible root itself and for a node without parent.
  std::shared_ptr<TreeViewNode> GetNodeParent(const std::shared_ptr<TreeViewNode>& node) const;

  // Rows.
  int RowCount() const;
  std::shared_ptr<TreeViewNode> NodeAtRow(int row) const;  // OutOfBoundsException

  // Selection of one row; -1 for none. Setting a row that does not exist clears the
  // selection; setting one scrolls it into sight once SelectionChanged has run.
  int SelectedIndex() const;
  void SetSelectedIndex(int row);
  std::shared_ptr<TreeViewNode> SelectedNode() const;

  // Hit testing, in the control's own coordinates: the node at (x, y) or nullptr.
  // `row` gets its row (-1), `part` 1 on the expander, 0 elsewhere on the row (-1).
  std::shared_ptr<TreeViewNode> NodeFromPoint(int x, int y, int* row = nullptr,
                                              int* part = nullptr) const;
  // Height of every row in pixels.
  int NodeHeight() const;
  void SetNodeHeight(int pixels);
  // GetMeasure(0) is the distance from the control's top edge to the top of row 0
  // (frame and header; less while the tree is scrolled down). Any other argument: 0.
  int GetMeasure(int part) const;

  bool HasHeader() const;
  void SetHasHeader(bool on);
  // Takes drops (only of drags that started in this tree).
  bool AcceptTextDrop() const;
  void SetAcceptTextDrop(bool on);

  // Set by a MouseDown or KeyDown handler: the tree skips its own action for the
  // event being handled. Cleared before each such event.
  bool CancelEventAction() const;
  void SetCancelEventAction(bool on);

  // Events.
  std::function<void()> SelectionChanged;
  std::function<void(const std::shared_ptr<TreeViewNode>& node, int row)> NodeExpanded;
  std::function<void(const std::shared_ptr<TreeViewNode>& node, int row)> NodeCollapsed;
  std::function<void(const std::shared_ptr<TreeViewNode>& node, int row)> NodeDoubleClick;
  std::function<void(const std::shared_ptr<TreeViewNode>& node, int row)> AfterMouseDown;
  std::function<bool(int x, int y, bool contextual)> MouseDown;
  std::function<bool(int char_code, int key_code, int modifiers)> KeyDown;
  std::function<bool(const std::shared_ptr<MenuItem>& base, int x, int y)> ConstructContextualMenu;
  std::function<bool(const std::shared_ptr<MenuItem>& item)> ContextualMenuAction;
  std::function<void(const std::shared_ptr<TreeViewNode>& node, int row, DragItem& drag)>
      BeginDragNode;
  std::function<void(const std::shared_ptr<TreeViewNode>& target, DragItem& drag)> DropObject;
  std::function<void(const std::shared_ptr<TreeViewNode>& node)> NodeAdded;
  std::function<void(const std::shared_ptr<TreeViewNode>& node)> NodeRemoved;

 protected:
  virtual void Event_SelectionChanged();
  virtual void Event_NodeExpanded(const std::shared_ptr<TreeViewNode>& node, int row);
  virtual void Event_NodeCollapsed(const std::shared_ptr<TreeViewNode>& node, int row);
  virtual void Event_NodeDoubleClick(const std::shared_ptr<TreeViewNode>& node, int row);
  virtual void Event_AfterMouseDown(const std::shared_ptr<TreeViewNode>& node, int row);
  virtual bool Event_MouseDown(int x, int y, bool contextual);
  virtual bool Event_KeyDown(int char_code, int key_code, int modifiers);
  virtual bool Event_ConstructContextualMenu(const std::shared_ptr<MenuItem>& base, int x, int y);
  virtual bool Event_ContextualMenuAction(const std::shared_ptr<MenuItem>& item);
  virtual void Event_BeginDragNode(const std::shared_ptr<TreeViewNode>& node, int row,
                                   DragItem& drag);
  virtual void Event_DropObject(const std::shared_ptr<TreeViewNode>& target, DragItem& drag);
  virtual void Event_NodeAdded(const std::shared_ptr<TreeViewNode>& node);
  virtual void Event_NodeRemoved(const std::shared_ptr<TreeViewNode>& node);
  // Asked while a drag of this tree moves over it: `target` is the node at (x, y), in
  // the control's coordinates (nullptr off the rows). By default a row's upper half
  // is before it, the lower half into a node with an expander and after any other,
  // and off the rows is last. kRefused refuses the drop at that point.
  virtual DropPlace DropPlaceAt(const std::shared_ptr<TreeViewNode>& target, int x, int y);

 private:
  friend class TreeViewNode;
  friend struct detail::TreeViewAccess;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fw
