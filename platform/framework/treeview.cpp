// The tree-view control on QTreeWidget. The nodes are the model: they keep text,
// picture, data, children and the expanded state, also while they are in no tree. A
// tree mirrors its nodes into toolkit items and takes every expand and collapse into
// its own hands (the toolkit's are switched off), so that the events come before the
// change.
#include "platform/framework/treeview.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QUuid>
#include <algorithm>

#include "platform/framework/control_p.h"
#include "platform/framework/event.h"
#include "platform/framework/graphics_p.h"
#include "platform/framework/treeview_p.h"
#include "platform/framework/window_p.h"

namespace fw {

namespace detail {

// A function-local static, so the hook exists at its first use from any file. While it is empty,
// DragItem::Drag runs the toolkit's real drag loop.
std::function<void(const QMimeData&)>& TreeDragHook() {
  static std::function<void(const QMimeData&)> hook;
  return hook;
}

// Test code sets a hook to carry drags where no drag loop runs, and clears it again by passing
// nullptr.
void SetTreeDragHook(std::function<void(const QMimeData&)> hook) {
  TreeDragHook() = std::move(hook);
}

// Collects the entry points that the widget's overrides and signals use to reach TreeView's
// private Impl. Each function takes the tree and works through its impl_.
struct TreeViewAccess {
  static void MousePress(TreeView& tree, QMouseEvent* event);
  static void DoubleClick(TreeView& tree, QMouseEvent* event);
  static bool KeyPress(TreeView& tree, QKeyEvent* event);
  static void ContextMenu(TreeView& tree, QContextMenuEvent* event, QPoint local);
  static void StartDrag(TreeView& tree);
  static bool AcceptsDrop(const TreeView& tree, const QMimeData* data);
  static TreeView::DropPlace DragOver(TreeView& tree, QPoint at);
  static void DragEnded(TreeView& tree);
  static void Drop(TreeView& tree, QDropEvent* event);
  static TreeView::DropPlace AskDropPlace(TreeView& tree,
                                          const std::shared_ptr<TreeViewNode>& target, QPoint at);
  static QRect DropMarkRect(const TreeView& tree);
  static DropMark Mark(const TreeView& tree);
  static bool ShowsOpenWithoutChildren(const TreeViewNode* node, bool* more_siblings);
  static void ViewExpandedChanged(TreeView& tree, QTreeWidgetItem* item);
  static void ViewSelectionChanged(TreeView& tree);
  static const QByteArray& Token(const TreeView& tree);
};

}  // namespace detail

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// An item holds its node's address in column 0 under UserRole, set when the item is built. A null
// item gives a null node.
TreeViewNode* NodeOfItem(const QTreeWidgetItem* item) {
  if (!item) return nullptr;
  return reinterpret_cast<TreeViewNode*>(item->data(0, Qt::UserRole).value<quintptr>());
}

// Rows of one picture share its icon: a catalogue has thousands of them.
QIcon IconOf(const std::shared_ptr<Picture>& picture) {
  if (!picture || picture->Data().image.isNull()) return QIcon();
  detail::PictureData& data = picture->Data();
  // The icon is made again only when the image has changed, which shows as a new cache key.
  // Otherwise every row of one picture gets the same stored icon.
  if (data.icon.isNull() || data.icon_key != data.image.cacheKey()) {
    data.icon = QIcon(QPixmap::fromImage(data.image));
    data.icon_key = data.image.cacheKey();
  }
  return data.icon;
}

// Every row has the tree's node height.
class RowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The row height in pixels. SetNodeHeight sets it and keeps it at 1 or more.
  int height = 18;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Only the height is replaced and the style keeps its width, so every row is the same height
    // whatever its text or icon.
    size.setHeight(height);
    return size;
  }
};

class TreeWidget : public QTreeWidget {
 public:
  // Null once the TreeView is destroyed. Every override then falls back to the base behaviour or
  // does nothing.
  TreeView* owner = nullptr;

  // These let TreeViewAccess run the protected base behaviour after it has raised the tree's own
  // events.
  void BaseMousePress(QMouseEvent* e) { QTreeWidget::mousePressEvent(e); }
  void BaseKeyPress(QKeyEvent* e) { QTreeWidget::keyPressEvent(e); }
  void StopAutoScroll() { stopAutoScroll(); }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    // A widget with no owner behaves as a plain tree widget.
    if (!owner) return QTreeWidget::mousePressEvent(e);
    detail::TreeViewAccess::MousePress(*owner, e);
  }
  // The toolkit delivers the second press before this; the double-click adds only
  // its own event.
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (owner) detail::TreeViewAccess::DoubleClick(*owner, e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    // The base handler gets the key only when the tree's own handling did not take it.
    if (!owner || !detail::TreeViewAccess::KeyPress(*owner, e)) QTreeWidget::keyPressEvent(e);
  }
  void contextMenuEvent(QContextMenuEvent* e) override {
    if (!owner) return;
    // A mouse request arrives in the viewport's coordinates, a keyboard one in ours.
    const QPoint local =
        e->reason() == QContextMenuEvent::Mouse ? viewport()->mapTo(this, e->pos()) : e->pos();
    detail::TreeViewAccess::ContextMenu(*owner, e, local);
  }
  // The toolkit's drag is replaced by the tree's BeginDragNode event, whose handler can start the
  // drag with DragItem::Drag.
  void startDrag(Qt::DropActions) override {
    if (owner) detail::TreeViewAccess::StartDrag(*owner);
  }
  void dragEnterEvent(QDragEnterEvent* e) override {
    // A drag is taken in only when the tree accepts drops and the drag carries this tree's token.
    // Others are ignored as they enter.
    if (owner && detail::TreeViewAccess::AcceptsDrop(*owner, e->mimeData())) {
      e->setDropAction(Qt::MoveAction);
      e->accept();
    } else {
      e->ignore();
    }
  }
  void dragMoveEvent(QDragMoveEvent* e) override {
    // The toolkit's own handling scrolls rows out of sight into reach while the pointer
    // rests near an edge; whether and where the drop goes is decided here.
    QTreeWidget::dragMoveEvent(e);
    // The drag is accepted only when the place DropPlaceAt gives is not refused. DragOver also
    // moves the drop mark to that place.
    if (owner && detail::TreeViewAccess::AcceptsDrop(*owner, e->mimeData()) &&
        detail::TreeViewAccess::DragOver(*owner, e->position().toPoint()) !=
            TreeView::DropPlace::kRefused) {
      e->setDropAction(Qt::MoveAction);
      e->accept();
    } else {
      e->ignore();
    }
  }
  void dragLeaveEvent(QDragLeaveEvent* e) override {
    // Leaving clears the drop mark and stops the auto-scroll that move events started.
    if (owner) detail::TreeViewAccess::DragEnded(*owner);
    e->accept();
  }
  void dropEvent(QDropEvent* e) override {
    if (owner && detail::TreeViewAccess::AcceptsDrop(*owner, e->mimeData())) {
      detail::TreeViewAccess::Drop(*owner, e);
    } else {
      // A refused drop also takes the drop mark away.
      if (owner) detail::TreeViewAccess::DragEnded(*owner);
      e->ignore();
    }
  }
  void paintEvent(QPaintEvent* e) override {
    QTreeWidget::paintEvent(e);
    // The mark is painted after the rows so it lies over them. A width of zero or less means there
    // is no mark. Before and after marks are zero high but still wide.
    const QRect mark = owner ? detail::TreeViewAccess::DropMarkRect(*owner) : QRect();
    if (mark.width() <= 0) return;
    QPainter painter(viewport());
    QStyleOption option;
    option.initFrom(this);
    option.rect = mark;
    style()->drawPrimitive(QStyle::PE_IndicatorItemViewItemDrop, &option, &painter, this);
  }
  // The toolkit knows no open state for an item without children and draws its arrow
  // closed; an open empty folder gets its own arrow drawn open here.
  void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override {
    bool more_siblings = false;
    const TreeViewNode* node = NodeOfItem(itemFromIndex(index));
    if (!detail::TreeViewAccess::ShowsOpenWithoutChildren(node, &more_siblings)) {
      QTreeWidget::drawBranches(painter, rect, index);
      return;
    }
    // The rightmost column of the branch area, or the leftmost in right-to-left layouts, which is
    // where the item's own arrow goes.
    const int indent = indentation();
    const QRect own(isRightToLeft() ? rect.left() : rect.right() + 1 - indent, rect.top(), indent,
                    rect.height());
    painter->save();
    // The base draws its branch lines everywhere except in that column, so its closed arrow never
    // shows there. The clip is intersected with any clip the painter already has.
    painter->setClipRegion(QRegion(rect).subtracted(own),
                           painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    QTreeWidget::drawBranches(painter, rect, index);
    painter->restore();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = own;
    // Children and Open together make the style draw an open arrow, though the item has no
    // children.
    option.state = QStyle::State_Item | QStyle::State_Children | QStyle::State_Open;
    if (isEnabled()) option.state |= QStyle::State_Enabled;
    if (hasFocus()) option.state |= QStyle::State_Active;
    if (selectionModel()->isSelected(index)) option.state |= QStyle::State_Selected;
    // The Sibling state makes the style carry the vertical line on below the arrow when later
    // siblings follow.
    if (more_siblings) option.state |= QStyle::State_Sibling;
    style()->drawPrimitive(QStyle::PE_IndicatorBranch, &option, painter, this);
  }
};

}  // namespace

struct TreeView::Impl {
  TreeView* owner = nullptr;
  TreeWidget* widget = nullptr;
  RowDelegate* delegate = nullptr;
  std::shared_ptr<TreeViewNode> root;
  // Kept weak so a removed node is not held alive. SyncSelection raises an event only when the
  // view's selection differs from this.
  std::weak_ptr<TreeViewNode> selected;  // as last reported
  // A random value made per tree in its constructor and written into its drag data, so each tree
  // accepts only its own drags.
  QByteArray token;
  // The drop indicator while a drag of this tree is over it.
  DropPlace drop_place = DropPlace::kRefused;
  // Weak, so a target removed during the drag leaves no mark.
  std::weak_ptr<TreeViewNode> drop_target;
  // The last drag position, so a scroll during the drag can ask about the same point again.
  QPoint drag_at;  // viewport coordinates
  // Set by event handlers through SetCancelEventAction. Mouse and key handling stop their default
  // work when it is set.
  bool cancel = false;
  // Drops are refused until SetAcceptTextDrop turns them on.
  bool accept_drop = false;
  int busy = 0;     // while > 0 the toolkit's selection reports wait
  int syncing = 0;  // while > 0 the toolkit's expand reports are ours
  std::vector<QMetaObject::Connection> connections;

  // ---- rows

  // Pre-order over the rows that show; `visit` returns true to stop.
  template <class F>
  static bool WalkRows(const TreeViewNode& parent, int& row, F&& visit) {
    // Rows are numbered in pre-order, visiting children only of expanded nodes. Example: root
    // children A (expanded, with A1 and A2) and B give A row 0, A1 row 1, A2 row 2, B row 3.
    for (const auto& child : parent.children_) {
      if (visit(*child, row)) return true;
      ++row;
      if (child->expanded_ && WalkRows(*child, row, visit)) return true;
    }
    return false;
  }

  int RowOf(const TreeViewNode* node) const {
    // Gives -1 for null, for a node of another tree, for the root, and for a node under any
    // collapsed ancestor. The ancestors are checked first, so a hidden node costs no walk.
    if (!node || node->tree_ != owner || node == root.get()) return -1;
    for (const TreeViewNode* up = node->parent_; up && up != root.get(); up = up->parent_) {
      if (!up->expanded_) return -1;
    }
    int row = 0, found = -1;
    WalkRows(*root, row, [&](const TreeViewNode& n, int r) {
      if (&n != node) return false;
      found = r;
      return true;
    });
    return found;
  }

  // Stops at the first node whose row matches. A row past the end gives null.
  std::shared_ptr<TreeViewNode> NodeAt(int row) const {
    if (row < 0) return nullptr;
    std::shared_ptr<TreeViewNode> found;
    int counter = 0;
    WalkRows(*root, counter, [&](const TreeViewNode& n, int r) {
      if (r != row) return false;
      // The walk hands out const references. shared_from_this needs every node to be owned by a
      // shared_ptr.
      found = const_cast<TreeViewNode&>(n).shared_from_this();
      return true;
    });
    return found;
  }

  // The walk's final counter is the number of shown rows.
  int Rows() const {
    int row = 0;
    WalkRows(*root, row, [](const TreeViewNode&, int) { return false; });
    return row;
  }

  // ---- the toolkit's mirror

  QTreeWidgetItem* ItemOf(const TreeViewNode* node) const {
    // The node keeps its item untyped. It is null until the node's items are built.
    return static_cast<QTreeWidgetItem*>(node->item_);
  }

  // ---- the drop indicator

  void ShowDropMark(DropPlace place, const std::shared_ptr<TreeViewNode>& target) {
    // DragOver calls this on every move, so an unchanged mark causes no repaint.
    if (place == drop_place && target == drop_target.lock()) return;
    drop_place = place;
    drop_target = target;
    widget->viewport()->update();
  }

  QRect DropMarkRect() const {
    // kLast draws a line under the last shown row, which is the deepest last descendant of
    // expanded nodes, as wide as the first top-level row. An empty tree has no mark.
    if (drop_place == DropPlace::kLast) {
      if (root->NodeCount() == 0) return QRect();
      const TreeViewNode* last = root->children_.back().get();
      while (last->expanded_ && !last->children_.empty()) last = last->children_.back().get();
      const QRect top = widget->visualItemRect(ItemOf(root->children_.front().get()));
      const QRect bottom = widget->visualItemRect(ItemOf(last));
      return QRect(top.left(), bottom.bottom(), top.width(), 0);
    }
    auto target = drop_target.lock();
    // The mark goes away when the place is refused, when the target is gone, or when the target is
    // now in another tree.
    if (drop_place == DropPlace::kRefused || !target || target->tree_ != owner) return QRect();
    const QRect r = widget->visualItemRect(ItemOf(target.get()));
    if (drop_place == DropPlace::kBefore) return QRect(r.left(), r.top(), r.width(), 0);
    if (drop_place == DropPlace::kAfter) return QRect(r.left(), r.bottom(), r.width(), 0);
    // kInto marks the whole row.
    return r;
  }

  static void ApplyLook(TreeViewNode& node) {
    auto* item = static_cast<QTreeWidgetItem*>(node.item_);
    item->setText(0, Q(node.text_));
    item->setIcon(0, IconOf(node.picture_));
    // The arrow follows has_expander_ and not the children, so a folder with no children still
    // shows one.
    item->setChildIndicatorPolicy(node.has_expander_ ? QTreeWidgetItem::ShowIndicator
                                                     : QTreeWidgetItem::DontShowIndicator);
  }

  // The items of a node and of the nodes that show below it. The children of a closed
  // node get theirs when it first opens: a catalogue keeps most of its thousands of
  // rows in closed folders.
  QTreeWidgetItem* BuildItems(TreeViewNode& node) {
    auto* item = new QTreeWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
    // The item holds only the node's address and does not own the node. NodeOfItem reads it back.
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(&node)));
    node.item_ = item;
    node.tree_ = owner;
    ApplyLook(node);
    // An expanded node gets its children's items now. A closed one only adopts them, so tree_ is
    // set and RowOf and SetExpanded work before they show.
    if (node.expanded_) {
      BuildChildItems(node);
    } else {
      for (auto& child : node.children_) Adopt(*child);
    }
    return item;
  }

  void BuildChildItems(TreeViewNode& node) {
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(node.children_.size()));
    for (auto& child : node.children_) items.append(BuildItems(*child));
    static_cast<QTreeWidgetItem*>(node.item_)->addChildren(items);
    // Marks that the children have items. ChangeExpanded builds them on the first open while this
    // is false.
    node.items_built_ = true;
  }

  // A node in this tree that does not show yet, with all below it.
  void Adopt(TreeViewNode& node) {
    // With no item and items_built_ false, the first open of its parent builds the items.
    node.tree_ = owner;
    node.item_ = nullptr;
    node.items_built_ = false;
    for (auto& child : node.children_) Adopt(*child);
  }

  // The toolkit drops the expander of an item that is expanded without children, so
  // such an item stays collapsed there; the node's flag is the truth and reaches the
  // item with its first child.
  void ShowExpanded(TreeViewNode& node) {
    QTreeWidgetItem* item = ItemOf(&node);
    // The root's item is the invisible root and is never expanded, and a node with no item has
    // nothing to show.
    if (&node == root.get() || !item) return;
    // Example: an expanded node with no children gives false, so its item stays collapsed. When
    // Attach adds its first child, ShowExpanded on the parent opens it.
    const bool open = node.expanded_ && item->childCount() > 0;
    if (item->isExpanded() == open) return;
    // syncing makes ViewExpandedChanged ignore the signal that this setExpanded emits.
    ++syncing;
    item->setExpanded(open);
    --syncing;
  }

  // The items must be in the widget before they can show their state.
  void ApplyExpanded(TreeViewNode& node) {
    // A node without an item ends the walk, because no node below it has items either.
    if (!ItemOf(&node)) return;
    ShowExpanded(node);
    for (auto& child : node.children_) ApplyExpanded(*child);
  }

  // Clears the links only and leaves the items alone. It is used after items are deleted with
  // their parent item or go away with the widget.
  static void ForgetItems(TreeViewNode& node) {
    node.item_ = nullptr;
    node.tree_ = nullptr;
    node.items_built_ = false;
    for (auto& child : node.children_) ForgetItems(*child);
  }

  // ---- structure

  void Attach(TreeViewNode& parent, int position, std::shared_ptr<TreeViewNode> node) {
    // The checks come before any change: no null node, no node already placed, no node inside
    // itself (the parent's chain is walked up), and a position from 0 to the child count.
    if (!node) throw NilObjectException("No node to insert");
    if (node->parent_ || node->tree_)
      throw RuntimeException("The node is in a tree already; remove it first");
    for (const TreeViewNode* up = &parent; up; up = up->parent_) {
      if (up == node.get()) throw RuntimeException("A node cannot be put inside itself");
    }
    if (position < 0 || position > parent.NodeCount())
      throw OutOfBoundsException("No child position " + std::to_string(position));
    TreeViewNode& added = *node;
    parent.children_.insert(parent.children_.begin() + position, std::move(node));
    added.parent_ = &parent;
    // A parent outside this tree gets only the model link, with no items and no events.
    if (parent.tree_ != owner) return;
    // busy holds off selection reports while items go in. One SyncSelection follows at the end.
    ++busy;
    if (&parent == root.get()) {
      widget->insertTopLevelItem(position, BuildItems(added));
    } else if (parent.items_built_) {
      ItemOf(&parent)->insertChild(position, BuildItems(added));
    } else {
      Adopt(added);
    }
    ApplyExpanded(added);
    // A parent that was expanded with no children can now show open in the toolkit.
    ShowExpanded(parent);
    --busy;
    SyncSelection();
    // The node is held in a local so the event handler gets a shared pointer to it.
    const std::shared_ptr<TreeViewNode> came = added.shared_from_this();
    RaiseEvent([&] { owner->Event_NodeAdded(came); });
  }

  void Detach(TreeViewNode& node) {
    TreeViewNode* parent = node.parent_;
    auto at = std::find_if(parent->children_.begin(), parent->children_.end(),
                           [&](const auto& c) { return c.get() == &node; });
    std::shared_ptr<TreeViewNode> keep = *at;  // the node outlives its removal
    ++busy;
    if (QTreeWidgetItem* item = ItemOf(&node)) {
      // The toolkit would pass the selection on to a neighbour; a removed selection
      // leaves none.
      if (IsWithin(selected.lock().get(), &node)) {
        widget->clearSelection();
        widget->setCurrentItem(nullptr);
      }
      if (parent == root.get()) {
        // Deleting the taken item also deletes its child items.
        delete widget->takeTopLevelItem(widget->indexOfTopLevelItem(item));
      } else {
        QTreeWidgetItem* parent_item = ItemOf(parent);
        delete parent_item->takeChild(parent_item->indexOfChild(item));
        // A parent left without children shows collapsed in the toolkit, while its node keeps its
        // expanded flag.
        ShowExpanded(*parent);
      }
    }
    // Done after the items are deleted, so no node is left pointing at a deleted item.
    ForgetItems(node);
    parent->children_.erase(at);
    node.parent_ = nullptr;
    --busy;
    SyncSelection();
    // keep holds the removed node alive for the handlers.
    RaiseEvent([&] { owner->Event_NodeRemoved(keep); });
  }

  // ---- selection

  static bool IsWithin(const TreeViewNode* node, const TreeViewNode* ancestor) {
    for (; node; node = node->parent_) {
      if (node == ancestor) return true;
    }
    return false;
  }

  std::shared_ptr<TreeViewNode> ViewSelection() const {
    // The tree allows a single selection, so the first selected item is the one.
    const auto items = widget->selectedItems();
    if (items.isEmpty()) return nullptr;
    TreeViewNode* node = NodeOfItem(items.first());
    return node ? node->shared_from_this() : nullptr;
  }

  void SyncSelection() {
    // During busy the report waits. Each caller that raised busy calls this again once it has
    // lowered it.
    if (busy > 0) return;
    auto now = ViewSelection();
    // An event is raised only when the node differs from the one last reported.
    if (now == selected.lock()) return;
    selected = now;
    RaiseEvent([this] { owner->Event_SelectionChanged(); });
  }

  void Select(const std::shared_ptr<TreeViewNode>& node) {
    ++busy;
    // A node with no item, for example one inside a closed folder, clears the selection.
    if (node && ItemOf(node.get())) {
      widget->setCurrentItem(ItemOf(node.get()));
    } else {
      widget->clearSelection();
      widget->setCurrentItem(nullptr);
    }
    --busy;
    SyncSelection();
    // The handlers may have resized the tree (the detail pane follows the selection):
    // the selected row is brought into sight as the tree now stands.
    if (auto shown = selected.lock(); shown && ItemOf(shown.get()))
      widget->scrollToItem(ItemOf(shown.get()));
  }

  // ---- expanding

  // The one way a node in this tree changes state: the event first, then the change.
  void ChangeExpanded(const std::shared_ptr<TreeViewNode>& node, bool expanded, bool redraw) {
    // When the state already matches, no event is raised.
    if (node->expanded_ == expanded) return;
    // The row is taken before the change, so handlers get the row the node had when the event was
    // raised.
    const int row = RowOf(node.get());
    if (expanded) {
      RaiseEvent([&] { owner->Event_NodeExpanded(node, row); });
    } else {
      RaiseEvent([&] { owner->Event_NodeCollapsed(node, row); });
    }
    // A handler may have called SetExpanded itself, which reenters here and completes the change,
    // so this call ends.
    if (node->expanded_ == expanded) return;  // the handler did it
    node->expanded_ = expanded;
    // A node with no item, under a closed parent, only changes its flag. Its item gets the state
    // when it is built.
    if (node->tree_ != owner || !ItemOf(node.get())) return;
    ++busy;
    // On the first open the children's items are built, and then the children's own states are
    // applied, since items must be in the widget before they can show their state.
    if (expanded && !node->items_built_) {
      BuildChildItems(*node);
      for (auto& child : node->children_) ApplyExpanded(*child);
    }
    ShowExpanded(*node);
    // A selection that no longer shows moves to the node that hid it.
    auto sel = selected.lock();
    // Example: with A1 under A selected, collapsing A makes A the current item, and SyncSelection
    // then reports A.
    if (!expanded && sel && sel != node && IsWithin(sel.get(), node.get())) {
      widget->setCurrentItem(ItemOf(node.get()));
    }
    --busy;
    SyncSelection();
    if (redraw) widget->viewport()->update();
  }

  // ---- hit testing

  std::shared_ptr<TreeViewNode> NodeAtViewport(QPoint at, bool* on_expander) const {
    if (on_expander) *on_expander = false;
    // A point outside the viewport gives null.
    if (!widget->viewport()->rect().contains(at)) return nullptr;
    QTreeWidgetItem* item = widget->itemAt(at);
    TreeViewNode* node = NodeOfItem(item);
    if (!node) return nullptr;
    if (on_expander) {
      const QRect r = widget->visualItemRect(item);
      const int indent = widget->indentation();
      *on_expander = node->has_expander_ && at.x() < r.left() && at.x() >= r.left() - indent;
    }
    return node->shared_from_this();
  }
};

// ---- events from the toolkit

namespace detail {

void TreeViewAccess::MousePress(TreeView& tree, QMouseEvent* e) {
  TreeView::Impl& d = *tree.impl_;
  const QPoint at = e->position().toPoint();  // viewport coordinates
  const QPoint local = d.widget->viewport()->mapTo(d.widget, at);
  const bool contextual = e->button() == Qt::RightButton;
  d.cancel = false;
  // MouseDown gets widget coordinates. Its handler can set the cancel flag to stop everything that
  // follows.
  RaiseEvent([&] { return tree.Event_MouseDown(local.x(), local.y(), contextual); }, false);
  e->accept();
  // A cancelled press changes no selection or expansion and raises no AfterMouseDown.
  if (d.cancel) return;
  bool on_expander = false;
  auto node = d.NodeAtViewport(at, &on_expander);
  // A left press on the expander toggles through ChangeExpanded. Any other press goes to the base,
  // which moves the selection, and the change is then reported.
  if (node && on_expander && e->button() == Qt::LeftButton) {
    d.ChangeExpanded(node, !node->expanded_, true);
  } else {
    d.widget->BaseMousePress(e);
    d.SyncSelection();
  }
  // A press that hit no row gives a null node and row -1.
  const int row = d.RowOf(node.get());
  RaiseEvent([&] { tree.Event_AfterMouseDown(node, row); });
}

void TreeViewAccess::DoubleClick(TreeView& tree, QMouseEvent* e) {
  TreeView::Impl& d = *tree.impl_;
  e->accept();
  // Only left double-clicks on a row count. One on the expander raises nothing, and the base's
  // double-click handling never runs.
  if (e->button() != Qt::LeftButton) return;
  bool on_expander = false;
  auto node = d.NodeAtViewport(e->position().toPoint(), &on_expander);
  if (!node || on_expander) return;
  const int row = d.RowOf(node.get());
  RaiseEvent([&] { tree.Event_NodeDoubleClick(node, row); });
}

namespace {

struct KeyCodes {
  int char_code;
  int key_code;
};

// Character and key codes of the original keyboard for the keys that have them.
bool SpecialKey(int key, bool keypad, KeyCodes* out) {
  struct Entry {
    int key;
    KeyCodes codes;
  };
  // Searched in order and the first match wins. Backtab gives the same codes as Tab.
  static const Entry kKeys[] = {
      {Qt::Key_Backspace, {8, 51}}, {Qt::Key_Tab, {9, 48}},      {Qt::Key_Backtab, {9, 48}},
      {Qt::Key_Return, {13, 36}},   {Qt::Key_Enter, {3, 76}},    {Qt::Key_Escape, {27, 53}},
      {Qt::Key_Delete, {127, 117}}, {Qt::Key_Left, {28, 123}},   {Qt::Key_Right, {29, 124}},
      {Qt::Key_Up, {30, 126}},      {Qt::Key_Down, {31, 125}},   {Qt::Key_Home, {1, 115}},
      {Qt::Key_End, {4, 119}},      {Qt::Key_PageUp, {11, 116}}, {Qt::Key_PageDown, {12, 121}},
      {Qt::Key_Space, {32, 49}},
  };
  for (const Entry& e : kKeys) {
    if (e.key == key) {
      *out = e.codes;
      return true;
    }
  }
  // Keypad digits have key codes of their own. Their character code is the toolkit's key value.
  if (keypad) {
    // Keypad digits, in order 0..9.
    static const int kPad[] = {82, 83, 84, 85, 86, 87, 88, 89, 91, 92};
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
      *out = {key, kPad[key - Qt::Key_0]};
      return true;
    }
  }
  return false;
}

// Key codes of the letter and digit keys of the original keyboard.
int LetterKeyCode(int key) {
  static const int kLetters[] = {0,  11, 8,  2,  14, 3, 5,  4,  34, 38, 40, 37, 46,
                                 45, 31, 35, 12, 15, 1, 17, 32, 9,  13, 7,  16, 6};
  static const int kDigits[] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
  // Letters and digits are looked up by their offset from A or 0. Any other key gives -1.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return kLetters[key - Qt::Key_A];
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return kDigits[key - Qt::Key_0];
  return -1;
}

int ModifierMask(Qt::KeyboardModifiers m) {
  int mask = 0;
  if (m & Qt::ShiftModifier) mask |= TreeView::kShiftKey;
  if (m & Qt::ControlModifier) mask |= TreeView::kCommandKey;  // Cmd is Ctrl here
  if (m & Qt::MetaModifier) mask |= TreeView::kControlKey;
  if (m & Qt::AltModifier) mask |= TreeView::kOptionKey;
  return mask;
}

}  // namespace

bool TreeViewAccess::KeyPress(TreeView& tree, QKeyEvent* e) {
  TreeView::Impl& d = *tree.impl_;
  // With no special key and no text, the handler gets a character code of 0 and a key code of -1.
  KeyCodes codes{0, -1};
  if (!SpecialKey(e->key(), e->modifiers().testFlag(Qt::KeypadModifier), &codes)) {
    const QString text = e->text();
    // The first code point of the text, taken as UCS-4 so a character outside the basic plane
    // arrives whole.
    if (!text.isEmpty()) codes.char_code = static_cast<int>(text.toUcs4().value(0));
    codes.key_code = LetterKeyCode(e->key());
  }
  const int mods = ModifierMask(e->modifiers());
  d.cancel = false;
  const bool handled =
      RaiseEvent([&] { return tree.Event_KeyDown(codes.char_code, codes.key_code, mods); }, false);
  // A handler that returns true or sets the cancel flag consumes the key, and the base never sees
  // it.
  if (handled || d.cancel) {
    e->accept();
    return true;
  }
  // The toolkit's own expanding is off; the arrow keys do it here.
  if (e->key() == Qt::Key_Right || e->key() == Qt::Key_Left) {
    auto node = d.selected.lock();
    const bool open = e->key() == Qt::Key_Right;
    // Right opens and Left closes, but only a selected node with an expander whose state differs.
    // Any other arrow press goes on to the base.
    if (node && node->has_expander_ && node->expanded_ != open) {
      d.ChangeExpanded(node, open, true);
      e->accept();
      return true;
    }
  }
  // False hands the key to the widget's base handler.
  return false;
}

void TreeViewAccess::ContextMenu(TreeView& tree, QContextMenuEvent* e, QPoint local) {
  e->accept();
  // Each request starts with a fresh, empty menu for the handler to fill.
  auto base = std::make_shared<MenuItem>();
  RaiseEvent([&] { return tree.Event_ConstructContextualMenu(base, local.x(), local.y()); }, false);
  // A menu the handler left empty is not shown.
  if (base->Count() == 0) return;
  std::shared_ptr<MenuItem> chosen;
  RaiseEvent([&] { chosen = base->PopUp(); });
  // A dismissed menu gives no chosen item and no action event.
  if (chosen) RaiseEvent([&] { return tree.Event_ContextualMenuAction(chosen); }, false);
}

void TreeViewAccess::StartDrag(TreeView& tree) {
  TreeView::Impl& d = *tree.impl_;
  // The drag starts from the selected node. With nothing selected, no drag begins.
  auto node = d.selected.lock();
  if (!node) return;
  auto data = std::make_unique<DragItemData>();
  // Source and token are set here. The text is left for the handler to set through SetText.
  data->source = d.widget;
  data->token = d.token;
  DragItem drag(std::move(data));
  const int row = d.RowOf(node.get());
  RaiseEvent([&] { tree.Event_BeginDragNode(node, row, drag); });
}

bool TreeViewAccess::AcceptsDrop(const TreeView& tree, const QMimeData* data) {
  const TreeView::Impl& d = *tree.impl_;
  // A drop is accepted only when drops are on and the data carries this tree's format with exactly
  // this tree's token.
  return d.accept_drop && data && data->hasFormat(kTreeDragFormat) &&
         data->data(kTreeDragFormat) == d.token;
}

// `at` in viewport coordinates.
TreeView::DropPlace TreeViewAccess::AskDropPlace(TreeView& tree,
                                                 const std::shared_ptr<TreeViewNode>& target,
                                                 QPoint at) {
  // DropPlaceAt gets widget coordinates, as the other events do.
  const QPoint local = tree.impl_->widget->viewport()->mapTo(tree.impl_->widget, at);
  return RaiseEvent([&] { return tree.DropPlaceAt(target, local.x(), local.y()); },
                    TreeView::DropPlace::kRefused);
}

TreeView::DropPlace TreeViewAccess::DragOver(TreeView& tree, QPoint at) {
  TreeView::Impl& d = *tree.impl_;
  // Kept so a scroll can ask about this point again.
  d.drag_at = at;
  auto target = d.NodeAtViewport(at, nullptr);
  const auto place = AskDropPlace(tree, target, at);
  d.ShowDropMark(place, target);
  return place;
}

void TreeViewAccess::DragEnded(TreeView& tree) {
  TreeView::Impl& d = *tree.impl_;
  // Stops the base's auto-scroll that its move handling started.
  d.widget->StopAutoScroll();
  d.ShowDropMark(TreeView::DropPlace::kRefused, nullptr);
}

void TreeViewAccess::Drop(TreeView& tree, QDropEvent* e) {
  TreeView::Impl& d = *tree.impl_;
  // The mark is cleared first, whether or not the drop is taken.
  DragEnded(tree);
  const QPoint at = e->position().toPoint();
  auto target = d.NodeAtViewport(at, nullptr);
  // The place is asked again at the drop point, which can differ from the last move.
  if (AskDropPlace(tree, target, at) == TreeView::DropPlace::kRefused) {
    e->ignore();
    return;
  }
  e->setDropAction(Qt::MoveAction);
  e->accept();
  auto data = std::make_unique<DragItemData>();
  // The dropped item carries only the text. Source and token are not copied.
  data->text = e->mimeData()->text().toStdString();
  DragItem drag(std::move(data));
  const PointerAt pointer(d.widget->viewport()->mapToGlobal(at));
  RaiseEvent([&] { tree.Event_DropObject(target, drag); });
}

QRect TreeViewAccess::DropMarkRect(const TreeView& tree) { return tree.impl_->DropMarkRect(); }

bool TreeViewAccess::ShowsOpenWithoutChildren(const TreeViewNode* node, bool* more_siblings) {
  // True only for a node that has an expander, is expanded, and has no children.
  if (!node || !node->has_expander_ || !node->expanded_ || !node->children_.empty()) return false;
  *more_siblings = node->parent_ && node->parent_->children_.back().get() != node;
  return true;
}

DropMark TreeViewAccess::Mark(const TreeView& tree) {
  const QRect rect = tree.impl_->DropMarkRect();
  // No mark gives an empty DropMark.
  if (rect.width() <= 0) return {};
  return {tree.impl_->drop_place, rect};
}

DropMark CurrentDropMark(const TreeView& tree) { return TreeViewAccess::Mark(tree); }

void TreeViewAccess::ViewExpandedChanged(TreeView& tree, QTreeWidgetItem* item) {
  TreeView::Impl& d = *tree.impl_;
  // Expand and collapse signals caused by the tree's own setExpanded calls are ignored.
  if (d.syncing > 0) return;
  TreeViewNode* node = NodeOfItem(item);
  // When item and node already agree, there is nothing to do.
  if (!node || node->expanded_ == item->isExpanded()) return;
  // A change the toolkit made on its own: undo it, then do it the proper way.
  const bool wanted = item->isExpanded();
  ++d.syncing;
  item->setExpanded(node->expanded_);
  --d.syncing;
  // Undoing first means handlers see the old state in both the node and the item when the event
  // comes.
  d.ChangeExpanded(node->shared_from_this(), wanted, true);
}

void TreeViewAccess::ViewSelectionChanged(TreeView& tree) { tree.impl_->SyncSelection(); }

const QByteArray& TreeViewAccess::Token(const TreeView& tree) { return tree.impl_->token; }

// Builds data with the same text, format and token that DragItem::Drag writes, so this tree
// accepts it.
QMimeData* MakeTreeDragData(const TreeView& tree, const std::string& text) {
  auto* data = new QMimeData;
  data->setText(Q(text));
  data->setData(kTreeDragFormat, TreeViewAccess::Token(tree));
  return data;
}

}  // namespace detail

// ---- TreeViewNode

TreeViewNode::TreeViewNode() = default;

TreeViewNode::TreeViewNode(std::string text, std::shared_ptr<fw::Picture> picture)
    : text_(std::move(text)), picture_(std::move(picture)) {}

TreeViewNode::~TreeViewNode() {
  // The children's parent links are cleared so they do not point at a destroyed node. The children
  // may still be held elsewhere.
  for (auto& child : children_) child->parent_ = nullptr;
}

void TreeViewNode::SetText(std::string text) {
  text_ = std::move(text);
  // Only a node with an item is updated now. One without gets the text from ApplyLook when its
  // item is built.
  if (item_) static_cast<QTreeWidgetItem*>(item_)->setText(0, Q(text_));
}

void TreeViewNode::SetPicture(std::shared_ptr<fw::Picture> picture) {
  picture_ = std::move(picture);
  if (item_) static_cast<QTreeWidgetItem*>(item_)->setIcon(0, IconOf(picture_));
}

void TreeViewNode::SetHasExpander(bool on) {
  has_expander_ = on;
  // The root has no parent and its item is the invisible root, which gets no indicator.
  if (item_ && parent_) {
    static_cast<QTreeWidgetItem*>(item_)->setChildIndicatorPolicy(
        on ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicator);
  }
}

void TreeViewNode::SetExpanded(bool expanded, bool redraw) {
  if (expanded_ == expanded) return;
  // A node in no tree (and the invisible root) changes silently.
  if (!tree_ || !parent_) {
    expanded_ = expanded;
    return;
  }
  // A node in a tree goes through ChangeExpanded, so the event comes before the change.
  tree_->impl_->ChangeExpanded(shared_from_this(), expanded, redraw);
}

const std::shared_ptr<TreeViewNode>& TreeViewNode::Node(int position) const {
  // Throws for any position outside 0 to count - 1.
  if (position < 0 || position >= NodeCount())
    throw OutOfBoundsException("No child node " + std::to_string(position));
  // Walks go through the children in turn: what the next ones hold is fetched ahead,
  // as a large tree otherwise waits for memory at every node. A quick walk is ahead of
  // a fetch of one node only, so the nodes are fetched a few turns before their own.
  const auto at = static_cast<size_t>(position);
  // Two places ahead, the node's item data and children array are fetched. Four places ahead, the
  // whole node is fetched in 64-byte steps. Example: reading position 3 of 10 fetches parts of
  // child 5 and all of child 7.
  if (at + 2 < children_.size()) {
    const TreeViewNode& next = *children_[at + 2];
    __builtin_prefetch(next.item_data_.get());
    __builtin_prefetch(next.children_.data());
  }
  if (at + 4 < children_.size()) {
    const char* after = reinterpret_cast<const char*>(children_[at + 4].get());
    for (size_t line = 0; line < sizeof(TreeViewNode); line += 64) __builtin_prefetch(after + line);
  }
  return children_[at];
}

void TreeViewNode::AppendNode(std::shared_ptr<TreeViewNode> child) {
  // A node in a tree goes through Attach, which builds items and raises events. A node outside one
  // gets the same checks and only the links.
  if (tree_) {
    tree_->impl_->Attach(*this, NodeCount(), std::move(child));
    return;
  }
  if (!child) throw NilObjectException("No node to append");
  if (child->parent_ || child->tree_)
    throw RuntimeException("The node is in a tree already; remove it first");
  for (const TreeViewNode* up = this; up; up = up->parent_) {
    if (up == child.get()) throw RuntimeException("A node cannot be put inside itself");
  }
  child->parent_ = this;
  children_.push_back(std::move(child));
}

// The shown row, or -1 for a node in no tree or under a collapsed ancestor.
int TreeViewNode::Index() const { return tree_ ? tree_->impl_->RowOf(this) : -1; }

// ---- DragItem

DragItem::DragItem(std::unique_ptr<detail::DragItemData> data) : data_(std::move(data)) {}
DragItem::~DragItem() = default;

std::string DragItem::Text() const { return data_->text; }
void DragItem::SetText(const std::string& text) { data_->text = text; }

void DragItem::Drag() {
  QWidget* source = data_->source;
  // An item made for a drop has no source, and Drag does nothing for it.
  if (!source) return;
  auto* mime = new QMimeData;
  mime->setText(Q(data_->text));
  mime->setData(detail::kTreeDragFormat, data_->token);
  // When a hook is set, it gets the data synchronously and the data is deleted afterwards. No drag
  // object is made.
  if (auto& hook = detail::TreeDragHook()) {
    hook(*mime);
    delete mime;
    return;
  }
  auto* drag = new QDrag(source);
  drag->setMimeData(mime);
  // exec returns when the drag ends. The drag object is deleted later by the event loop and not at
  // once.
  drag->exec(Qt::MoveAction, Qt::MoveAction);
  drag->deleteLater();
}

// ---- TreeView

TreeView::TreeView()
    : Control(detail::ControlPrivate::Make(new TreeWidget)), impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.owner = this;
  // The same widget that was created for the Control base, cast back to its type.
  d.widget = static_cast<TreeWidget*>(detail::WidgetOf(*this));
  d.widget->owner = this;
  // A new UUID for each tree, so two trees refuse each other's drags.
  d.token = QUuid::createUuid().toByteArray();
  d.root = std::make_shared<TreeViewNode>();
  d.root->tree_ = this;
  d.root->expanded_ = true;
  // With the invisible root as its item, marked built and expanded, top-level nodes get their
  // items as soon as they are added.
  d.root->item_ = d.widget->invisibleRootItem();
  d.root->items_built_ = true;

  TreeWidget* w = d.widget;
  w->setColumnCount(1);
  w->setHeaderLabels({QString()});
  w->header()->setVisible(false);
  w->header()->setStretchLastSection(true);
  w->setSelectionMode(QAbstractItemView::SingleSelection);
  w->setSelectionBehavior(QAbstractItemView::SelectRows);
  w->setEditTriggers(QAbstractItemView::NoEditTriggers);
  w->setItemsExpandable(false);  // expanding goes through ChangeExpanded
  w->setExpandsOnDoubleClick(false);
  w->setRootIsDecorated(true);
  // With uniform heights, every row takes the delegate's fixed height.
  w->setUniformRowHeights(true);
  w->setIconSize(QSize(16, 16));
  w->setDragEnabled(true);
  w->setAcceptDrops(true);
  w->setDragDropMode(QAbstractItemView::DragDrop);
  w->setDropIndicatorShown(false);  // the tree paints its own, where its drops go
  w->setAttribute(Qt::WA_MacShowFocusRect, false);
  d.delegate = new RowDelegate(w);
  w->setItemDelegate(d.delegate);

  // Wraps a handler so it runs only while the widget still has an owner.
  auto guarded = [w](auto f) {
    return [w, f] {
      if (w->owner) f(*w->owner);
    };
  };
  d.connections.push_back(QObject::connect(
      w, &QTreeWidget::itemSelectionChanged, w,
      guarded([](TreeView& t) { detail::TreeViewAccess::ViewSelectionChanged(t); })));
  // Both signals go to one handler, which reads the new state from the item.
  auto expanded = [w](QTreeWidgetItem* item) {
    if (w->owner) detail::TreeViewAccess::ViewExpandedChanged(*w->owner, item);
  };
  d.connections.push_back(QObject::connect(w, &QTreeWidget::itemExpanded, w, expanded));
  d.connections.push_back(QObject::connect(w, &QTreeWidget::itemCollapsed, w, expanded));
  // Scrolling under a resting pointer moves other rows beneath it.
  d.connections.push_back(QObject::connect(
      w->verticalScrollBar(), &QScrollBar::valueChanged, w, guarded([](TreeView& t) {
        // A scroll asks for the place again only while a drag shows a mark.
        if (t.impl_->drop_place != DropPlace::kRefused)
          detail::TreeViewAccess::DragOver(t, t.impl_->drag_at);
      })));
}

TreeView::~TreeView() {
  // The connections are cut before the owner is cleared, so no signal reaches a tree that is being
  // destroyed.
  for (auto& c : impl_->connections) QObject::disconnect(c);
  if (impl_->widget) impl_->widget->owner = nullptr;
  // The items go with the widget; the nodes may live on in the program.
  impl_->ForgetItems(*impl_->root);
}

int TreeView::RootNodeCount() const { return impl_->root->NodeCount(); }

std::shared_ptr<TreeViewNode> TreeView::RootNodes(int position) const {
  return impl_->root->Node(position);
}

void TreeView::AppendNode(std::shared_ptr<TreeViewNode> node) {
  impl_->Attach(*impl_->root, RootNodeCount(), std::move(node));
}

void TreeView::InsertNode(int position, std::shared_ptr<TreeViewNode> node) {
  impl_->Attach(*impl_->root, position, std::move(node));
}

void TreeView::InsertNode(int parent_row, int position, std::shared_ptr<TreeViewNode> node) {
  // NodeAtRow throws for a row that does not show.
  impl_->Attach(*NodeAtRow(parent_row), position, std::move(node));
}

void TreeView::RemoveNode(int row) { impl_->Detach(*NodeAtRow(row)); }

std::shared_ptr<TreeViewNode> TreeView::GetNodeParent(
    const std::shared_ptr<TreeViewNode>& node) const {
  if (!node || !node->parent_) return nullptr;
  // Gives null when the parent is not owned by a shared_ptr.
  return node->parent_->weak_from_this().lock();
}

int TreeView::RowCount() const { return impl_->Rows(); }

std::shared_ptr<TreeViewNode> TreeView::NodeAtRow(int row) const {
  auto node = impl_->NodeAt(row);
  if (!node) throw OutOfBoundsException("No row " + std::to_string(row));
  return node;
}

// -1 when nothing is selected or the selection is hidden.
int TreeView::SelectedIndex() const { return impl_->RowOf(impl_->selected.lock().get()); }

// A row that does not show gives a null node, which clears the selection instead of throwing.
void TreeView::SetSelectedIndex(int row) { impl_->Select(impl_->NodeAt(row)); }

std::shared_ptr<TreeViewNode> TreeView::SelectedNode() const { return impl_->selected.lock(); }

std::shared_ptr<TreeViewNode> TreeView::NodeFromPoint(int x, int y, int* row, int* part) const {
  const QPoint at = impl_->widget->viewport()->mapFrom(impl_->widget, QPoint(x, y));
  bool on_expander = false;
  auto node = impl_->NodeAtViewport(at, &on_expander);
  if (row) *row = impl_->RowOf(node.get());
  // The part is 1 for the expander, 0 for the rest of a row, and -1 for no row.
  if (part) *part = node ? (on_expander ? 1 : 0) : -1;
  return node;
}

int TreeView::NodeHeight() const { return impl_->delegate->height; }

void TreeView::SetNodeHeight(int pixels) {
  // doItemsLayout makes the rows take the new height.
  impl_->delegate->height = std::max(1, pixels);
  impl_->widget->doItemsLayout();
}

int TreeView::GetMeasure(int part) const {
  // Only part 0 is measured, and every other part gives 0.
  if (part != 0) return 0;
  const TreeWidget* w = impl_->widget;
  int top = w->viewport()->geometry().top();
  if (impl_->root->NodeCount() > 0) {
    // The first row's top in widget coordinates: the viewport's top plus the row's offset, which
    // is negative when the tree is scrolled down.
    top += w->visualItemRect(impl_->ItemOf(impl_->root->Node(0).get())).top();
  }
  return top;
}

bool TreeView::HasHeader() const { return !impl_->widget->header()->isHidden(); }
void TreeView::SetHasHeader(bool on) { impl_->widget->header()->setVisible(on); }

bool TreeView::AcceptTextDrop() const { return impl_->accept_drop; }
void TreeView::SetAcceptTextDrop(bool on) { impl_->accept_drop = on; }

bool TreeView::CancelEventAction() const { return impl_->cancel; }
void TreeView::SetCancelEventAction(bool on) { impl_->cancel = on; }

// ---- default event handling: the bound handler, if any

void TreeView::Event_SelectionChanged() {
  if (SelectionChanged) SelectionChanged();
}
void TreeView::Event_NodeExpanded(const std::shared_ptr<TreeViewNode>& node, int row) {
  if (NodeExpanded) NodeExpanded(node, row);
}
void TreeView::Event_NodeCollapsed(const std::shared_ptr<TreeViewNode>& node, int row) {
  if (NodeCollapsed) NodeCollapsed(node, row);
}
void TreeView::Event_NodeDoubleClick(const std::shared_ptr<TreeViewNode>& node, int row) {
  if (NodeDoubleClick) NodeDoubleClick(node, row);
}
void TreeView::Event_AfterMouseDown(const std::shared_ptr<TreeViewNode>& node, int row) {
  if (AfterMouseDown) AfterMouseDown(node, row);
}
bool TreeView::Event_MouseDown(int x, int y, bool contextual) {
  return MouseDown ? MouseDown(x, y, contextual) : false;
}
bool TreeView::Event_KeyDown(int char_code, int key_code, int modifiers) {
  return KeyDown ? KeyDown(char_code, key_code, modifiers) : false;
}
bool TreeView::Event_ConstructContextualMenu(const std::shared_ptr<MenuItem>& base, int x, int y) {
  return ConstructContextualMenu ? ConstructContextualMenu(base, x, y) : false;
}
bool TreeView::Event_ContextualMenuAction(const std::shared_ptr<MenuItem>& item) {
  return ContextualMenuAction ? ContextualMenuAction(item) : false;
}
void TreeView::Event_BeginDragNode(const std::shared_ptr<TreeViewNode>& node, int row,
                                   DragItem& drag) {
  if (BeginDragNode) BeginDragNode(node, row, drag);
}
void TreeView::Event_DropObject(const std::shared_ptr<TreeViewNode>& target, DragItem& drag) {
  if (DropObject) DropObject(target, drag);
}
void TreeView::Event_NodeAdded(const std::shared_ptr<TreeViewNode>& node) {
  if (NodeAdded) NodeAdded(node);
}
void TreeView::Event_NodeRemoved(const std::shared_ptr<TreeViewNode>& node) {
  if (NodeRemoved) NodeRemoved(node);
}
TreeView::DropPlace TreeView::DropPlaceAt(const std::shared_ptr<TreeViewNode>& target, int /*x*/,
                                          int y) {
  // With no target, or a target with no item, the drop goes after the last row.
  if (!target || !target->item_) return DropPlace::kLast;
  const QRect r = impl_->widget->visualItemRect(impl_->ItemOf(target.get()));
  const int within = impl_->widget->viewport()->mapFrom(impl_->widget, QPoint(0, y)).y() - r.top();
  // y is mapped into the viewport and measured from the row's top. Example: a row 18 high gives
  // kBefore at 5 pixels in, and at 12 pixels in gives kInto for a node with an expander and kAfter
  // for one without.
  if (within < r.height() / 2) return DropPlace::kBefore;
  return target->has_expander_ ? DropPlace::kInto : DropPlace::kAfter;
}

}  // namespace fw
