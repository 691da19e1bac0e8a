// The controller: everything the windows, menus and importers ask of the catalogue.
// The catalogue lives in the main window's tree `TreeView1` (reached by name through
// Controller::MainWindow()); this module edits it, keeps the derived data in step
// (the index of connections, the status-bar menu) and saves it through Prefs.
//
// One include gives the whole module: the records' creators, the texts and the
// keyring store are declared in the headers included here.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/ControllerRecords.h"
#include "catalogue/ControllerTexts.h"
#include "catalogue/KeychainStore.h"
#include "catalogue/MainWindow.h"
#include "records/Connection.h"
#include "records/ConnectionFolder.h"

namespace fw {
class Picture;
class TreeView;
class TreeViewNode;
}  // namespace fw
namespace desktop {
class MenuMBS;
}  // namespace desktop
class MyCarbonApplicationEventsMBS;

namespace Controller {

using Node = std::shared_ptr<fw::TreeViewNode>;

// ---- module data

// Names of the terminal clients by terminal code (nine entries, 0 to 7 set when the
// main window opens, 8 stays empty) and of the file-transfer clients by code.
inline std::vector<std::string> Terminals = std::vector<std::string>(9);
inline std::vector<std::string> Browsers = std::vector<std::string>(2);

// The 16-pixel row icons of folders and connections, made when the main window opens.
inline std::shared_ptr<fw::Picture> FolderPic;
inline std::shared_ptr<fw::Picture> DocumentPic;

// The index of connections: connection number (1..N in walk order, folders not
// counted) to the record held by its tree node, as far as a Dock menu command can name
// one (kMostDockConnections). nullptr until the first rebuild.
using ConnectionIndex = std::map<std::int32_t, std::shared_ptr<Connection>>;
// Dock menu commands number connections in three digits: the Dock menu offers the first
// 999, and the index holds no more.
inline constexpr std::int32_t kMostDockConnections = 999;
inline std::shared_ptr<ConnectionIndex> ConnectionList;

// The listener that answers the Dock, made and listening once the main window opens.
inline std::shared_ptr<MyCarbonApplicationEventsMBS> CarbonEvents;

// ---- the main window's life

// Fills the client names, the row icons, the product name in the menu texts and the
// preferences window's title, the client pop-up menu, starts the Dock listener, then
// loads the preferences. The main window's Open event.
void OnWindowOpen();
// The last save; the main window's Close event.
void OnWindowClose();

// ---- the catalogue tree

// Makes the node of a record (text = label, icon, item data). With `insert` it also
// goes into TreeView1: after `after`, or after the selected row when `after` is
// nullptr. The selection does not change.
Node AddConnection(const std::shared_ptr<Connection>& conn, bool insert, const Node& after);
Node AddConnectionFolder(const std::shared_ptr<ConnectionFolder>& folder, bool insert,
                         const Node& after);

// Rebuilds ConnectionList from TreeView1: its first kMostDockConnections connections.
void BuildConnectionList();

// ---- preferences

// Prefs::LoadPrefs, then BuildConnectionList. Once, at the end of OnWindowOpen.
void LoadPrefs();
// Prefs::SavePrefs with `changedNode`: the folder the tree is about to expand or
// collapse (its state is written inverted), nullptr otherwise.
void SavePrefs(const Node& changedNode = nullptr);

// The display options, kept in the preferences document (default true). Setting one
// writes it into the document at once; the file gets it with the next save.
bool DetailVisible();
// Shows or hides the detail pane and lays out the tree and the window's minimum height.
void SetDetailVisible(bool value);
bool StatusMenuVisible();
// Also ticks or clears the preferences window's box (without its Action) and builds
// or closes the status-bar menu.
void SetStatusMenuVisible(bool value);
bool DockMenuVisible();
// Also ticks or clears the preferences window's box; the Dock reads the option at its
// next request, and docks that follow the menu are sent it at once.
void SetDockMenuVisible(bool value);

// ---- the Dock menu

// Puts a new Dock menu into `menu`: the catalogue while the option is on (at most its
// first 999 connections), else empty.
void LoadDockMenu(std::shared_ptr<desktop::MenuMBS>& menu);
// The connection a Dock command identifier stands for; nullptr when none.
std::shared_ptr<Connection> FindDockMenuItem(std::int32_t commandID);
// Docks that keep the menu they read and follow only its signals never ask again: every
// change of the catalogue and of the option ends here, so that they show it at once.
void DockMenuChanged();

// ---- opening a connection

// The offered client codes, in pop-up order (a new list at every call).
std::vector<std::int32_t> GetActiveTerminals();
std::vector<std::int32_t> GetActiveBrowsers();

// Opens `connection` in the client of the stored pop-up row. Nothing without a
// connection or address; an empty password is looked up in the keyring, except for a
// connection without UID, which never reads the keyring.
void OpenConnection(const std::shared_ptr<Connection>& connection, const std::string& password);
// A folder opens or closes; a connection opens with its stored password.
void OnNodeDoubleClick(const Node& node);
// Opens what the detail pane shows (unsaved edits included) with the typed password;
// nothing while a launch is under way.
void OnOpenButtonAction();
// Copies the connection page of the detail pane into `connection` (a new record when
// it holds none). The UID stays. The six command fields become the first six entries of
// Commands (a shorter list is filled up to six); entries past the sixth stay.
void GetConnectionFromGUI(std::shared_ptr<Connection>& connection);

// ---- editing

// 0 adds a folder, 1 a connection, after the selected row; anything else nothing.
void OnCommandButtonAction(std::int32_t index);
// Writes the detail pane into the selected entry, then saves.
void OnSaveButtonAction();
// The tree's context menu: for a folder 0 edit, 2 delete; for a connection 0 open,
// 1 edit, 2 duplicate, 4 delete. Other tags do nothing.
void OnContextMenu(const Node& node, std::int32_t tag);
// Removes the entry at `row` (-1: the selected row) with everything below it.
void RemoveRow(std::int32_t row);
// RemoveRow's own part, before the selection, the save and the rebuilds: takes the entry
// at `row` of `tree` out, with everything below it, and gives the identities of its
// connections that no connection left in the tree holds, whose passwords go with it.
std::vector<std::string> TakeOutEntry(fw::TreeView& tree, std::int32_t row);
// Saves (with `node` as the changed folder) and rebuilds the derived data.
void NotifyConnectionsChanged(const Node& node = nullptr);
// Entries placed and left unsaved (an import that failed part-way; the next change
// saves them): the Dock menu is told, and the index its commands are looked up in
// follows the tree it then shows. The status-bar menu waits for that change.
void NotifyConnectionsPlacedUnsaved();

}  // namespace Controller
