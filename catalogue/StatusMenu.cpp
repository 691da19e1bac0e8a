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
  StatusItem->setMenu(std::make_shared<desktop::NSMenuMBS>(""));
  items.clear();
  StatusMenuTVT walker(Controller::MainWindow()->Get<fw::TreeView>("TreeView1"),
                       StatusItem->menu());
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
