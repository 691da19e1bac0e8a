#include "catalogue/StatusMenu.h"

#include "catalogue/Connection.h"
#include "catalogue/ConnectionFolder.h"
#include "catalogue/Controller.h"
#include "platform/desktop/icon_mbs.h"
#include "platform/desktop/ns_image_mbs.h"
#include "platform/framework/core/exceptions.h"
#include "platform/framework/graphics.h"
#include "platform/framework/treeview.h"
#include "platform/framework/window.h"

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

// Brings `menu`, which a walk made from the children of `parent` before, in line with
// them as they are now, adding its items to `items` in walk order. Where the entries
// still have the kinds they had, the items stay and take the current labels and
// connections; otherwise the walk makes the menu anew in its place.
void FollowCatalogue(fw::TreeView& tree, const std::shared_ptr<fw::TreeViewNode>& parent,
                     const std::shared_ptr<desktop::NSMenuMBS>& menu) {
  int count = 0;
  bool same = true;
  for (int i = 0; i < parent->NodeCount() && same; ++i) {
    const Entry entry = EntryOf(*parent->Node(i));
    if (entry == Entry::kNone) continue;
    same = count < menu->numberOfItems() &&
           (menu->Item(count)->submenu() != nullptr) == (entry == Entry::kSubmenu) &&
           std::dynamic_pointer_cast<MyCocoaMenuItem>(menu->Item(count)) != nullptr;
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
    StatusMenuTVT walker(tree, fresh);
    walker.TraverseChildren(parent);
    return;
  }
  int at = 0;
  for (int i = 0; i < parent->NodeCount(); ++i) {
    const std::shared_ptr<fw::TreeViewNode> node = parent->Node(i);
    const Entry entry = EntryOf(*node);
    if (entry == Entry::kNone) continue;
    auto item = std::static_pointer_cast<MyCocoaMenuItem>(menu->Item(at++));
    std::string label;
    if (entry == Entry::kItem) {
      auto conn = node->ItemData<Connection>();
      if (!conn) throw fw::NilObjectException("A connection node holds no connection");
      item->conn = conn;
      label = conn->Label;
    } else {
      auto folder = node->ItemData<ConnectionFolder>();
      if (!folder) throw fw::NilObjectException("A folder node holds no folder");
      item->conn = nullptr;
      label = folder->Label;
    }
    if (item->Title() != label) item->setTitle(label);
    if (!item->Enabled()) item->setEnabled(true);
    items.push_back(item);
    if (entry == Entry::kSubmenu) FollowCatalogue(tree, node, item->submenu());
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
  items.clear();
  if (auto shown = StatusItem->menu()) {
    // Items that stay as they were are kept, and only the menus whose entries changed
    // are made anew: one edit of a large catalogue changes one menu, if any.
    if (tree.RootNodeCount() > 0) {
      FollowCatalogue(tree, tree.GetNodeParent(tree.RootNodes(0)), shown);
    } else if (shown->numberOfItems() > 0) {
      StatusItem->setMenu(std::make_shared<desktop::NSMenuMBS>(""));
    }
    return;
  }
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
