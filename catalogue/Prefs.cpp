#include "catalogue/Prefs.h"

#include <string>

#include "app/controls/EnhancedPopupMenu.h"
#include "catalogue/Controller.h"
#include "catalogue/TreeViewTraverser.h"
#include "platform/framework/core/exceptions.h"
#include "platform/framework/services.h"
#include "platform/framework/treeview.h"
#include "platform/framework/window.h"

namespace Prefs {
namespace {

// Raised inside the loading of entries when the catalogue in the file is damaged.
class DamagedEntry : public fw::RuntimeException {
 public:
  DamagedEntry() : fw::RuntimeException("Damaged catalogue entry") {}
};

// Set by a load that could not take in all of the file: the first save then puts the
// file aside before it writes over it.
bool keepCopyBeforeSave = false;
// The person knows that saving fails; told again only after a save succeeded.
bool saveFailureTold = false;

// The first free name beside the file: "<name>.damaged", then "<name>.damaged.1", ...
fw::FolderItem DamagedCopyFor(const fw::FolderItem& file) {
  const std::string base = file.Name() + kDamagedSuffix;
  fw::FolderItem copy = file.Parent().Child(base);
  for (int n = 1; copy.Exists() && n < 1000; ++n) {
    copy = file.Parent().Child(base + "." + std::to_string(n));
  }
  return copy;
}

void TellSaveFailed(const std::string& reason) {
  if (saveFailureTold) return;
  saveFailureTold = true;
  fw::MsgBox("Portulan could not save your catalogue to \"" + GetPrefsFile().AbsolutePath() +
             "\": " + reason +
             ".\n\nThe file keeps what was saved before. Your changes stay in the window and "
             "are saved with the next change once saving works again.");
}

void TellNotReadCompletely(const fw::FolderItem& file) {
  fw::MsgBox("Portulan could not read all of your catalogue in \"" + file.AbsolutePath() +
             "\" and shows what it could read.\n\nBefore anything is saved over it, the file "
             "is kept as \"" +
             DamagedCopyFor(file).Name() + "\" beside it.");
}

void TellUnreadable(const fw::FolderItem& file, std::string reason) {
  const std::string path = file.AbsolutePath();
  if (reason.rfind(path + " ", 0) == 0) reason.erase(0, path.size() + 1);
  fw::MsgBox("Portulan cannot read your catalogue \"" + path + "\": " + reason +
             ".\n\nIt starts with an empty catalogue and leaves that file as it is: nothing is "
             "saved over it.");
}

}  // namespace

fw::FolderItem GetPrefsFile() { return fw::FolderItem::PreferencesFolder().Child(kPrefsFileName); }

void LoadConnections(const std::shared_ptr<fw::TreeViewNode>& parentNode,
                     const std::shared_ptr<plistDict>& entries) {
  if (entries->count() == 0) return;
  entries->MoveFirst();
  while (!entries->eof) {
    auto e = entries->index(entries->currentIndex);
    if (!e || e->isArray) throw DamagedEntry();
    if (e->Exists("Address")) {
      auto c = Controller::GetNewConnection();
      c->Label = e->GetString("Label");
      c->Notes = e->GetString("Notes");
      // An entry without identity keeps the fresh one: connections must never share
      // the keyring account "".
      if (std::string uid = e->GetString("UID"); !uid.empty()) c->UID = uid;
      c->Address = e->GetString("Address");
      c->User = e->GetString("User");
      c->Type = e->GetString("Type", "SSH");
      c->Directory = e->GetString("Directory");
      c->Port = e->GetString("Port");
      c->Version = e->GetString("Version");
      c->Encryption = e->GetString("Encryption");
      c->EscapeChar = e->GetString("EscapeChar");
      if (e->Exists("Commands")) {
        if (e->GetType("Commands") != "array") throw DamagedEntry();
        e->GetList("Commands", c->Commands, 0);
      }
      parentNode->AppendNode(Controller::AddConnection(c, false, nullptr));
    } else {
      auto f = Controller::GetNewConnectionFolder();
      f->Label = e->GetString("Label");
      f->Notes = e->GetString("Notes");
      auto node = Controller::AddConnectionFolder(f, false, nullptr);
      // Set while the node is in no tree, so the tree reports no expand or collapse.
      node->SetExpanded(e->GetBoolean("Expanded"), true);
      parentNode->AppendNode(node);
      if (e->Exists("Childs")) {
        if (e->GetType("Childs") != "array") throw DamagedEntry();
        LoadConnections(node, e->child("Childs"));
      }
    }
    entries->MoveNext();
  }
}

void LoadPrefs() {
  const fw::FolderItem file = GetPrefsFile();
  // One running copy per catalogue file: whatever temporary files are there were left
  // by saves that a crash cut short.
  plist::RemoveAbandoned(file);
  prefsPlist = std::make_shared<plist>(file);
  // A cut-off file is as damaged as a garbage one: the first save would drop what
  // could not be read.
  keepCopyBeforeSave = (prefsPlist->error && prefsPlist->errorMessage == "Not a plist file") ||
                       prefsPlist->incomplete();
  const bool unreadable = prefsPlist->keepsFile();
  const std::string unreadableReason = prefsPlist->errorMessage;
  // Saves are refused for a file that could not be read; the person hears it once.
  saveFailureTold = unreadable;
  auto window = Controller::MainWindow();
  auto& tree = window->Get<fw::TreeView>("TreeView1");
  auto& root = *prefsPlist->root;

  if (root.Exists("Connections")) {
    auto entries = root.GetType("Connections") == "array" ? root.child("Connections") : nullptr;
    auto probe = std::make_shared<fw::TreeViewNode>("");
    tree.AppendNode(probe);
    auto invisibleRoot = tree.GetNodeParent(probe);
    tree.RemoveNode(0);
    try {
      if (!entries) throw DamagedEntry();
      LoadConnections(invisibleRoot, entries);
    } catch (...) {
      // What loaded stays; the rest of the file must survive the next save.
      keepCopyBeforeSave = true;
    }
  }

  tree.SetSelectedIndex(root.GetInteger("SelectedNode", -1));

  auto& popup = window->Get<EnhancedPopupMenu>("AppPopupMenu");
  std::int32_t row = root.GetInteger("AppPopupMenu", 0);
  if (row < 0 || row >= popup.ListCount()) row = 0;
  if (popup.ListCount() > 0) popup.ListIndex(false, row);

  Controller::SetDetailVisible(root.GetBoolean("DetailVisible", true));
  Controller::SetStatusMenuVisible(root.GetBoolean("StatusMenuVisible", true));
  Controller::SetDockMenuVisible(root.GetBoolean("DockMenuVisible", true));

  // The stored title is never shown: the window keeps its own.
  const std::string title = window->Title();
  root.GetWindow("Win", *window);
  window->SetTitle(title);
  if (window->Height() < window->MinHeight()) window->SetHeight(window->MinHeight());
  if (window->Width() < window->MinWidth()) window->SetWidth(window->MinWidth());

  if (unreadable) {
    TellUnreadable(file, unreadableReason);
  } else if (keepCopyBeforeSave) {
    TellNotReadCompletely(file);
  }
}

void SavePrefs(const std::shared_ptr<fw::TreeViewNode>& changed) {
  if (!prefsPlist) throw fw::NilObjectException("The preferences are not loaded");
  auto window = Controller::MainWindow();
  auto& tree = window->Get<fw::TreeView>("TreeView1");
  auto& root = *prefsPlist->root;

  // The walk writes over the entries of the last save and takes out what is left: the
  // array ends as one made anew and filled by the walk. As a new one, it is the root's
  // last entry.
  if (root.GetType("Connections") == "array") {
    root.types.Remove("Connections");
    root.types.Set("Connections", "array");
  } else {
    root.Remove("Connections");
    root.AddArray("Connections");
  }
  changedNode = changed;
  SavePrefsTVT walker(tree, root.child("Connections"));
  try {
    walker.Traverse();
  } catch (const TreeViewTraverser::Aborted&) {
    // An aborted walk wrote only part of the catalogue: the file keeps the last save.
    return;
  }
  walker.Finish();

  root.SetInteger("SelectedNode", tree.SelectedIndex());
  root.SetInteger("AppPopupMenu", window->Get<fw::PopupMenu>("AppPopupMenu").ListIndex());
  root.SetWindow("Win", *window);

  if (keepCopyBeforeSave) {
    const fw::FolderItem file = GetPrefsFile();
    const fw::FolderItem copy = DamagedCopyFor(file);
    // Without the copy, nothing is written: the next save tries again.
    if (file.Exists() && !file.CopyFileTo(copy)) {
      TellSaveFailed("the file could not be kept as \"" + copy.Name() + "\" first");
      return;
    }
    keepCopyBeforeSave = false;
  }
  // The document keeps the last failure of any operation: clear it to learn this save's.
  prefsPlist->error = false;
  prefsPlist->errorMessage.clear();
  prefsPlist->Save(true);
  if (prefsPlist->error) {
    TellSaveFailed(prefsPlist->errorMessage);
  } else {
    saveFailureTold = false;
  }
}

}  // namespace Prefs
