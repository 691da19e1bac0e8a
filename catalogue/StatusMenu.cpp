#include "catalogue/StatusMenu.h"

#include "catalogue/Controller.h"
#include "platform/desktop/icon_mbs.h"
#include "platform/desktop/ns_image_mbs.h"
#include "platform/framework/core/exceptions.h"
#include "platform/framework/graphics.h"
#include "platform/framework/treeview.h"
#include "platform/framework/window.h"
#include "records/Connection.h"
#include "records/ConnectionFolder.h"

void MyCocoaMenuItem::Action() {
  if (conn) Controller::OpenConnection(conn, "");
}

namespace StatusMenu {
namespace {

// What the walk makes of a node: an item, an item with a submenu, or nothing.
enum class Entry { kNone, kItem, kSubmenu };

Entry EntryOf(const fw::TreeViewNode& node) {
  if (!node.HasExpander()) return Entry::kItem;
  return node.NodeCount() > 0 ? Entry::kSubmenu : Entry::kNone;
}

// Where the rebuild stands in `items`: the items before it are this rebuild's. Items
// that stay where they were are not touched, so a large catalogue's list is not made
// anew at every change.
std::size_t kept = 0;

void Keep(const std::shared_ptr<desktop::NSMenuItemMBS>& item) {
  if (kept < items.size() && items[kept] == item) {
    ++kept;
    return;
  }
  items.resize(kept);
  items.push_back(std::static_pointer_cast<MyCocoaMenuItem>(item));
  ++kept;
}

// Brings `menu`, which a walk made from the children of `parent` before, in line with
// them as they are now, adding its items to `items` in walk order. Where the entries
// still have the kinds they had, the items stay and take the current labels and
// connections; otherwise the walk makes the menu anew in its place.
void FollowCatalogue(fw::TreeView& tree, const std::shared_ptr<fw::TreeViewNode>& parent,
                     std::shared_ptr<desktop::NSMenuMBS> menu) {
  int count = 0;
  bool same = true;
  for (int i = 0; i < parent->NodeCount() && same; ++i) {
    const Entry entry = EntryOf(*parent->Node(i));
    if (entry == Entry::kNone) continue;
    if (count >= menu->numberOfItems()) {
      same = false;
      break;
    }
    const desktop::NSMenuItemMBS& item = *menu->Item(count);
    same = (item.submenu() != nullptr) == (entry == Entry::kSubmenu) &&
           dynamic_cast<const MyCocoaMenuItem*>(&item) != nullptr;
    ++count;
  }
  if (!same || count != menu->numberOfItems()) {
    auto fresh = std::make_shared<desktop::NSMenuMBS>("");
    if (auto holder = menu->supermenu()) {
      // The folder's item takes the new submenu.
      for (int i = 0; i < holder->numberOfItems(); ++i) {
        if (holder->Item(i)->submenu() == menu) holder->Item(i)->setSubmenu(fresh);
      }
    } else {
      StatusItem->setMenu(fresh);
    }
    items.resize(kept);
    StatusMenuTVT walker(tree, fresh);
    walker.TraverseChildren(parent);
    kept = items.size();
    return;
  }
  int at = 0;
  for (int i = 0; i < parent->NodeCount(); ++i) {
    const std::shared_ptr<fw::TreeViewNode>& node = parent->Node(i);
    const Entry entry = EntryOf(*node);
    if (entry == Entry::kNone) continue;
    const std::shared_ptr<desktop::NSMenuItemMBS>& shared = menu->Item(at++);
    auto& item = static_cast<MyCocoaMenuItem&>(*shared);
    const std::string* label = nullptr;
    if (entry == Entry::kItem) {
      const Connection* conn = node->ItemDataPointer<Connection>();
      if (!conn) throw fw::NilObjectException("A connection node holds no connection");
      if (item.conn.get() != conn) item.conn = node->ItemData<Connection>();
      label = &conn->Label;
    } else {
      const ConnectionFolder* folder = node->ItemDataPointer<ConnectionFolder>();
      if (!folder) throw fw::NilObjectException("A folder node holds no folder");
      if (item.conn) item.conn = nullptr;
      label = &folder->Label;
    }
    if (item.Title() != *label) item.setTitle(*label);
    if (!item.Enabled()) item.setEnabled(true);
    Keep(shared);
    if (entry == Entry::kSubmenu) FollowCatalogue(tree, node, item.submenu());
  }
}

}  // namespace

void BuildStatusMenu() {
  if (!Controller::StatusMenuVisible()) {
    if (StatusItem) StatusItem->Close();
    return;
  }
  if (!StatusItem) StatusItem = std::make_shared<desktop::NSStatusItemMBS>();
  if (!StatusItem->menu()) {
    const fw::FolderItem bundle = desktop::BundleFolderMBS();
    auto picture = desktop::IconImageMBS(bundle, 16);
    auto mask = desktop::IconMaskMBS(bundle, 16);
    auto image = std::make_shared<desktop::NSImageMBS>(picture.get(), mask.get());
    StatusItem->CreateMenu(static_cast<float>(image->width() + 8.0));
    StatusItem->setImage(image);
    StatusItem->setHighlightMode(true);
  }
  auto& tree = Controller::MainWindow()->Get<fw::TreeView>("TreeView1");
  if (auto shown = StatusItem->menu()) {
    // Items that stay as they were are kept, and only the menus whose entries changed
    // are made anew: one edit of a large catalogue changes one menu, if any.
    kept = 0;
    if (tree.RootNodeCount() > 0) {
      FollowCatalogue(tree, tree.GetNodeParent(tree.RootNodes(0)), shown);
    } else if (shown->numberOfItems() > 0) {
      StatusItem->setMenu(std::make_shared<desktop::NSMenuMBS>(""));
    }
    items.resize(kept);
    return;
  }
  items.clear();
  StatusItem->setMenu(std::make_shared<desktop::NSMenuMBS>(""));
  StatusMenuTVT walker(tree, StatusItem->menu());
  walker.Traverse();
}

}  // namespace StatusMenu

StatusMenuTVT::StatusMenuTVT(fw::TreeView& tree, std::shared_ptr<desktop::NSMenuMBS> menu)
    : TreeViewTraverser(tree), ParentMenu(std::move(menu)) {}

namespace {

std::shared_ptr<MyCocoaMenuItem> NewItem(const std::string& title) {
  auto item = std::make_shared<MyCocoaMenuItem>();
  item->CreateMenuItem(title, "");
  return item;
}

}  // namespace

void StatusMenuTVT::HandleNextNode() {
  if (CurrentNode->HasExpander()) return;
  auto conn = CurrentNode->ItemData<Connection>();
  if (!conn) throw fw::NilObjectException("A connection node holds no connection");
  auto item = NewItem(conn->Label);
  item->conn = conn;
  item->setEnabled(true);
  StatusMenu::items.push_back(item);
  ParentMenu->addItem(item);
}

void StatusMenuTVT::HandleNodeChildren() {
  auto folder = CurrentNode->ItemData<ConnectionFolder>();
  if (!folder) throw fw::NilObjectException("A folder node holds no folder");
  auto item = NewItem(folder->Label);
  item->setEnabled(true);
  StatusMenu::items.push_back(item);
  ParentMenu->addItem(item);
  ParentMenu->Item(ParentMenu->numberOfItems() - 1)
      ->setSubmenu(std::make_shared<desktop::NSMenuMBS>(""));
  ParentMenu = ParentMenu->Item(ParentMenu->numberOfItems() - 1)->submenu();
}

void StatusMenuTVT::HandleNodeParent() { ParentMenu = ParentMenu->supermenu(); }
