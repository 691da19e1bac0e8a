/*
 * Mirrors the catalogue tree as the Dock menu, with folders as submenus and connections as items
 * whose command identifiers carry their running number, and maps a chosen identifier back to its
 * connection. The walker keeps a stack of enclosing menus: a folder pushes the current menu and
 * the walk continues in the folder's new submenu, and leaving the folder pops back. Every Dock
 * request rebuilds the menu.
 */
#include "catalogue/DockMenu.h"

#include <cstdio>
#include <string>

#include "catalogue/Controller.h"
#include "platform/desktop/services/os_type.h"
#include "platform/framework/core/exceptions.h"
#include "platform/framework/treeview.h"
#include "platform/framework/window.h"
#include "records/Connection.h"
#include "records/ConnectionFolder.h"

namespace {

std::shared_ptr<desktop::MenuMBS> NewDockMenu() {
  auto menu = std::make_shared<desktop::MenuMBS>();
  menu->NewMenu(0, "a");
  return menu;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

DockMenuTVT::DockMenuTVT(fw::TreeView& tree, std::shared_ptr<desktop::MenuMBS> menu)
    : TreeViewTraverser(tree), ParentMenu(std::move(menu)) {}

void DockMenuTVT::HandleNextNode() {
  // Checked before anything is appended, so the walk stops at the first connection that would need
  // a number past the limit; the Aborted that ends it is caught in LoadDockMenu.
  if (DockMenuItemIndex >= Controller::kMostDockConnections) Abort();
  // Folders take their own step in HandleNodeChildren; only leaf nodes become items here.
  if (CurrentNode->HasExpander()) return;
  auto conn = CurrentNode->ItemData<Connection>();
  if (!conn) throw fw::NilObjectException("A connection node holds no connection");
  ParentMenu->AppendItem(conn->Label);
  ++DockMenuItemIndex;
  char code[16];
  // Counted before formatting, so numbers start at 1: the seventh connection gets "X007".
  std::snprintf(code, sizeof code, "X%03d", static_cast<int>(DockMenuItemIndex));
  // After the append, Count() names the item just added.
  ParentMenu->SetCommandID(ParentMenu->Count(), desktop::OSTypeFromStringMBS(code));
}

void DockMenuTVT::HandleNodeChildren() {
  auto folder = CurrentNode->ItemData<ConnectionFolder>();
  if (!folder) throw fw::NilObjectException("A folder node holds no folder");
  ParentMenu->AppendItem(folder->Label);
  // The folder's item gets an empty submenu; the current menu is pushed so HandleNodeParent can
  // return to it, and the folder's children go into the submenu.
  ParentMenu->SetSubMenu(ParentMenu->Count(), NewDockMenu());
  ParentMenus.push_back(ParentMenu);
  ParentMenu = ParentMenu->SubMenu(ParentMenu->Count());
}

void DockMenuTVT::HandleNodeParent() {
  // Pairs with HandleNodeChildren: items after the folder go back into the menu that holds the
  // folder's item.
  ParentMenu = ParentMenus.back();
  ParentMenus.pop_back();
}

std::int32_t DockMenuTVT::GetIndexByCommandId(std::int32_t commandID) {
  const std::string text = desktop::StringFromOSTypeMBS(commandID);
  if (text.empty() || text[0] != 'X') return -1;
  // The digits the three characters after "X" begin with, as a decimal number.
  std::int32_t value = 0;
  // "X042" gives 42; reading stops at the first non-digit, so "X4a" gives 4.
  for (std::size_t i = 1; i < text.size() && i <= 3 && IsDigit(text[i]); ++i)
    value = value * 10 + (text[i] - '0');
  return value;
}

bool DockMenuTVT::IsDockCommandId(std::int32_t commandID) {
  const std::string text = desktop::StringFromOSTypeMBS(commandID);
  return text.size() == 4 && text[0] == 'X' && IsDigit(text[1]) && IsDigit(text[2]) &&
         IsDigit(text[3]);
}

bool MyCarbonApplicationEventsMBS::ProcessCommand(std::int32_t, std::int32_t commandID,
                                                  std::int32_t, std::int32_t kind) {
  // Any other kind or identifier is left to other handlers.
  if (kind != 0 || !DockMenuTVT::IsDockCommandId(commandID)) return false;
  // A Dock identifier with no connection behind it is still consumed and does nothing.
  if (auto conn = Controller::FindDockMenuItem(commandID)) Controller::OpenConnection(conn, "");
  return true;
}

std::int32_t MyCarbonApplicationEventsMBS::ApplicationGetDockTileMenu() {
  // Rebuilt at each request from the tree as it is now.
  Controller::LoadDockMenu(dockmenu);
  return dockmenu->Handle();
}

namespace Controller {

void LoadDockMenu(std::shared_ptr<desktop::MenuMBS>& menu) {
  menu = NewDockMenu();
  // When hidden, the Dock still gets a menu, an empty one.
  if (!DockMenuVisible()) return;
  DockMenuTVT walker(MainWindow()->Get<fw::TreeView>("TreeView1"), menu);
  try {
    walker.Traverse();
  } catch (const TreeViewTraverser::Aborted&) {
    // The identifiers have three digits: the menu offers the first 999 connections.
  }
}

void DockMenuChanged() {
  if (CarbonEvents) CarbonEvents->MenuChanged();
}

std::shared_ptr<Connection> FindDockMenuItem(std::int32_t commandID) {
  // The identifier's number is the key into ConnectionList: "X007" looks up 7.
  const std::int32_t n = DockMenuTVT::GetIndexByCommandId(commandID);
  if (!ConnectionList) return nullptr;
  auto found = ConnectionList->find(n);
  return found == ConnectionList->end() ? nullptr : found->second;
}

}  // namespace Controller
