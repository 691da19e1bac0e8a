// The catalogue as the application's Dock menu: built anew from the catalogue tree at
// every request of the Dock, each connection's item carrying the command identifier
// "X" + its number in three digits ("X001" for the first connection in tree order), the
// number the index of connections gives it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "catalogue/TreeViewTraverser.h"
#include "platform/desktop/services/carbon_application_events_mbs.h"
#include "platform/desktop/services/menu_mbs.h"

// Fills a Dock menu from the catalogue tree; ends the walk (Abort) at the first entry
// after the 999th connection.
class DockMenuTVT : public TreeViewTraverser {
 public:
  DockMenuTVT(fw::TreeView& tree, std::shared_ptr<desktop::MenuMBS> menu);

  // The enclosing menus while the walk is inside folders.
  std::vector<std::shared_ptr<desktop::MenuMBS>> ParentMenus;
  // Connections numbered so far: the number of the last one.
  std::int32_t DockMenuItemIndex = 0;
  // The menu that receives the next item.
  std::shared_ptr<desktop::MenuMBS> ParentMenu;

  // The connection number in a Dock command identifier ("X001" gives 1), -1 when its
  // first character is not "X".
  static std::int32_t GetIndexByCommandId(std::int32_t commandID);
  // Whether the identifier is one of the Dock menu's own: "X" and three digits.
  static bool IsDockCommandId(std::int32_t commandID);

 protected:
  void HandleNextNode() override;
  void HandleNodeChildren() override;
  void HandleNodeParent() override;
};

// Answers the Dock: its request for the menu and the commands chosen there.
class MyCarbonApplicationEventsMBS : public desktop::CarbonApplicationEventsMBS {
 public:
  // The Dock menu last built; it lives while the Dock shows it.
  std::shared_ptr<desktop::MenuMBS> dockmenu;

 protected:
  // A Dock menu command opens its connection. True only for the Dock menu's own
  // identifiers, so that every other command keeps its own handling.
  bool ProcessCommand(std::int32_t attributes, std::int32_t commandID, std::int32_t menu,
                      std::int32_t kind) override;
  // Builds the Dock menu anew into `dockmenu` and gives its handle.
  std::int32_t ApplicationGetDockTileMenu() override;
};
