// The Qt side of menus. Private to the layer.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "platform/framework/menu.h"

class QMenu;
class QMenuBar;
class QAction;

namespace fw::detail {

// The items each menu of `model` shows, menu by menu, in the order shown.
std::vector<std::vector<std::shared_ptr<MenuItem>>> ShownMenus(const MenuBar& model);
// Fills `bar` with the menus of `model` as ShownMenus orders them. Choosing an item or
// pressing its shortcut carries out the command through DoMenuCommand.
void BuildMenuBar(QMenuBar* bar, const std::shared_ptr<MenuBar>& model);
// The Qt text of an item's label ("&" mnemonics are Qt's too).
QString MenuText(const MenuItem& item);

}  // namespace fw::detail
