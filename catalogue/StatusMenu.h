// The catalogue as a menu under the application's icon in the status bar (the tray):
// connections as items, folders with entries as submenus, in tree order. Rebuilt from
// the catalogue tree after every change and whenever its display option is set.
#pragma once

#include <memory>
#include <vector>

#include "catalogue/TreeViewTraverser.h"
#include "platform/desktop/ns_menu_mbs.h"
#include "platform/desktop/ns_status_item_mbs.h"

class Connection;

// A status-bar menu item that opens its connection when chosen.
class MyCocoaMenuItem : public desktop::NSMenuItemMBS {
 public:
  // What the item opens; nothing on a folder's item.
  std::shared_ptr<Connection> conn;

 protected:
  // Opens `conn` as a double-click in the tree does.
  void Action() override;
};

namespace StatusMenu {

// The status-bar item: nothing until the first build with the option on, then the
// same item for the rest of the run (closed, never dropped, while the option is off).
inline std::shared_ptr<desktop::NSStatusItemMBS> StatusItem;
// Every item of the menu shown, in walk order; they live until the next rebuild.
inline std::vector<std::shared_ptr<MyCocoaMenuItem>> items;

// Brings the status-bar item in line with the option and the catalogue tree: the
// option off closes the item; on, it shows the application's icon with a menu that
// follows the tree, keeping the items of entries that stay and making anew only the
// menus whose entries changed.
void BuildStatusMenu();

}  // namespace StatusMenu

// Fills a status-bar menu from the catalogue tree.
class StatusMenuTVT : public TreeViewTraverser {
 public:
  StatusMenuTVT(fw::TreeView& tree, std::shared_ptr<desktop::NSMenuMBS> menu);

  // The menu that receives the next item: a folder's submenu while the walk is inside it.
  std::shared_ptr<desktop::NSMenuMBS> ParentMenu;

 protected:
  void HandleNextNode() override;
  void HandleNodeChildren() override;
  void HandleNodeParent() override;
};
