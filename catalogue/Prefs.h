// The preferences store: one property-list document in the Preferences folder holds
// the catalogue, the selected row, the chosen client, the display options and the main
// window's geometry. Loaded once at start-up; every change saves the whole document.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/framework/core/folder_item.h"
#include "plist/plist.h"

namespace fw {
class TreeViewNode;
}

namespace Prefs {

// The document; nullptr until LoadPrefs, then kept for the whole run.
inline std::shared_ptr<plist> prefsPlist;
// The node handed to the save in progress (the folder about to change its open state).
inline std::shared_ptr<fw::TreeViewNode> changedNode;

// The file name inside the Preferences folder.
inline constexpr const char kPrefsFileName[] = "org.portulan.Portulan.plist";
// Where a file that could not be fully read is copied before it is first written over.
inline constexpr const char kDamagedSuffix[] = ".damaged";

// The preferences file, whether or not it exists.
fw::FolderItem GetPrefsFile();

// Makes prefsPlist from the file and restores into the main window the catalogue, the
// selection, the client row, the display options and the geometry.
void LoadPrefs();
// Writes the settings into the document and the document into the file, the catalogue
// straight from the tree.
void SavePrefs(const std::shared_ptr<fw::TreeViewNode>& changedNode);
// Appends one node per entry of the array `entries` as last children of `parentNode`.
// Each entry is emptied once its node is made: the tree keeps the catalogue from then on.
// An entry holding what the tree does not keep (a key of another name or type, a command
// that is no string) has the file kept aside before the next save writes over it.
void LoadConnections(const std::shared_ptr<fw::TreeViewNode>& parentNode,
                     const std::shared_ptr<plistDict>& entries);

}  // namespace Prefs
