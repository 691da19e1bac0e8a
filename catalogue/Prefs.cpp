#include "catalogue/Prefs.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "catalogue/Controller.h"
#include "catalogue/TreeViewTraverser.h"
#include "controls/EnhancedPopupMenu.h"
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

// The names a damaged file is kept under: "<name>.damaged", then "<name>.damaged.1" to
// "<name>.damaged.999".
constexpr int kDamagedCopyNames = 1000;

std::string DamagedCopyName(const fw::FolderItem& file, int n) {
  const std::string base = file.Name() + kDamagedSuffix;
  return n == 0 ? base : base + "." + std::to_string(n);
}

// The catalogue where it is read (a link of the person's followed), and the folder its
// copies go into: beside the name it is known by. Both reached through nothing another
// account could change, and used through their open folders.
struct DamagedPlaces {
  fw::TrustedPlace file;
  fw::TrustedPlace beside;
};

DamagedPlaces PlacesOf(const fw::FolderItem& file) {
  return {fw::TrustedPlace::Open(file.AbsolutePath()),
          fw::TrustedPlace::Open(file.AbsolutePath(), {.follow_last = false})};
}

// The first of those names where nothing is, not even a link; none when all are taken.
std::optional<std::string> DamagedCopyFor(const DamagedPlaces& places, const fw::FolderItem& file) {
  for (int n = 0; n < kDamagedCopyNames; ++n) {
    std::string name = DamagedCopyName(file, n);
    if (!places.beside.Sibling(name).NameTaken()) return name;
  }
  return std::nullopt;
}

// The copy beside `file` that holds its bytes already: a file is kept aside once.
std::optional<std::string> ExistingCopyOf(const DamagedPlaces& places, const fw::FolderItem& file) {
  for (int n = 0; n < kDamagedCopyNames; ++n) {
    std::string name = DamagedCopyName(file, n);
    if (fw::FolderItem::HoldsSameBytes(places.file, places.beside.Sibling(name))) return name;
  }
  return std::nullopt;
}

std::string DamagedCopyNamesTaken(const fw::FolderItem& file) {
  return "the names for keeping it aside, \"" + DamagedCopyName(file, 0) + "\" to \"" +
         DamagedCopyName(file, kDamagedCopyNames - 1) + "\", are all taken";
}

// A document's reason after a message that names the catalogue's `path` already: the
// path is not said twice.
std::string WithoutPath(std::string reason, const std::string& path) {
  if (reason.rfind(path + " ", 0) == 0) return reason.erase(0, path.size() + 1);
  if (const auto at = reason.find(" " + path + " "); at != std::string::npos) {
    reason.replace(at + 1, path.size(), "it");
  }
  return reason;
}

void TellSaveFailed(const std::string& reason) {
  if (saveFailureTold) return;
  saveFailureTold = true;
  const std::string path = GetPrefsFile().AbsolutePath();
  fw::MsgBox("Portulan could not save your catalogue to \"" + path +
             "\": " + WithoutPath(reason, path) +
             ".\n\nThe file keeps what was saved before. Your changes stay in the window and "
             "are saved with the next change once saving works again.");
}

void TellNotReadCompletely(const fw::FolderItem& file) {
  const DamagedPlaces places = PlacesOf(file);
  const std::optional<std::string> kept = ExistingCopyOf(places, file);
  const std::optional<std::string> copy = kept ? kept : DamagedCopyFor(places, file);
  fw::MsgBox(
      "Portulan could not read all of your catalogue in \"" + file.AbsolutePath() +
      "\" and shows what it could read.\n\n" +
      (kept   ? "The file as it is was kept as \"" + *kept + "\" beside it before."
       : copy ? "Before anything is saved over it, the file is kept as \"" + *copy + "\" beside it."
              : "Nothing is saved over it while " + DamagedCopyNamesTaken(file) +
                    ": move older copies elsewhere, and your next change keeps it aside "
                    "and saves."));
}

// Copies the damaged file to the first free name beside it, never over another file
// and never through a link, unless a copy holds its bytes already. True when there is no
// file to keep. False, told, when it could not.
bool KeepDamagedCopy(const fw::FolderItem& file) {
  const DamagedPlaces places = PlacesOf(file);
  if (!places.file.NameTaken()) return true;
  if (ExistingCopyOf(places, file)) return true;
  for (int n = 0; n < kDamagedCopyNames; ++n) {
    const std::string name = DamagedCopyName(file, n);
    const fw::TrustedPlace copy = places.beside.Sibling(name);
    if (copy.NameTaken()) continue;
    if (fw::FolderItem::CopyFileToNew(places.file, copy)) return true;
    // Taken meanwhile: the next name.
    if (errno == EEXIST) continue;
    TellSaveFailed("the file could not be kept as \"" + name + "\" first");
    return false;
  }
  TellSaveFailed("it could not be read completely, and " + DamagedCopyNamesTaken(file) +
                 "; move older copies elsewhere");
  return false;
}

// The "Connections" array's elements: the catalogue as the tree holds it.
class TreeElements : public plistElementSource {
 public:
  explicit TreeElements(fw::TreeView& tree) : tree_(tree) {}
  bool Empty() override { return tree_.RootNodeCount() == 0; }
  void WriteElements(plistLines& out, std::int32_t level) override {
    WritePrefsTVT walker(tree_, out, level);
    walker.Traverse();
  }

 private:
  fw::TreeView& tree_;
};

void TellUnreadable(const fw::FolderItem& file, const std::string& reason) {
  const std::string path = file.AbsolutePath();
  fw::MsgBox("Portulan cannot read your catalogue \"" + path + "\": " + WithoutPath(reason, path) +
             ".\n\nIt starts with an empty catalogue and leaves that file as it is: nothing is "
             "saved over it.");
}

}  // namespace

fw::FolderItem GetPrefsFile() { return fw::FolderItem::PreferencesFolder().Child(kPrefsFileName); }

namespace {

// The keys of an entry that the tree keeps, with their types: a save writes an entry
// from its record, so any other key, or one of another type, would be dropped.
struct KeptKey {
  std::string_view key;
  std::string_view type;
};
constexpr KeptKey kConnectionKeys[] = {
    {"Label", "string"},      {"Notes", "string"},      {"UID", "string"},
    {"Address", "string"},    {"User", "string"},       {"Type", "string"},
    {"Directory", "string"},  {"Port", "string"},       {"Version", "string"},
    {"Encryption", "string"}, {"EscapeChar", "string"}, {"Commands", "array"}};
constexpr KeptKey kFolderKeys[] = {
    {"Label", "string"}, {"Notes", "string"}, {"Expanded", "boolean"}, {"Childs", "array"}};

template <std::size_t N, std::size_t... I>
plistDict::Layout LayoutOf(const KeptKey (&keys)[N], std::index_sequence<I...>) {
  return plistDict::Layout{{keys[I].key, keys[I].type}...};
}

// True when a save writes back everything `entry` holds (its "Childs" entries aside,
// which are looked at in turn).
template <const auto& kKept>
bool TreeKeepsAllOf(plistDict& entry) {
  // Every key in the order a save writes them, as in nearly every file: known at once.
  static const plistDict::Layout written =
      LayoutOf(kKept, std::make_index_sequence<std::size(kKept)>());
  if (!entry.HasEntries(written)) {
    for (const auto& held : entry.types) {
      const auto known = std::find_if(std::begin(kKept), std::end(kKept),
                                      [&](const KeptKey& k) { return k.key == held.key; });
      if (known == std::end(kKept) || known->type != held.value) return false;
    }
  }
  // A command list, where the entry keeps one, must hold strings only.
  return !entry.Exists("Commands") || entry.HoldsStringList("Commands");
}

}  // namespace

void LoadConnections(const std::shared_ptr<fw::TreeViewNode>& parentNode,
                     const std::shared_ptr<plistDict>& entries) {
  if (entries->count() == 0) return;
  entries->MoveFirst();
  while (!entries->eof) {
    auto e = entries->index(entries->currentIndex);
    if (!e || e->isArray) throw DamagedEntry();
    const bool connection = e->Exists("Address");
    // What the tree cannot hold must survive the first save: the file is kept aside.
    if (!keepCopyBeforeSave &&
        !(connection ? TreeKeepsAllOf<kConnectionKeys>(*e) : TreeKeepsAllOf<kFolderKeys>(*e))) {
      keepCopyBeforeSave = true;
    }
    if (connection) {
      // An entry without identity gets a fresh one: connections must never share the
      // keyring account "". Every other value the entry gives.
      std::string uid = e->GetString("UID");
      auto c = uid.empty() ? Controller::GetNewConnection() : std::make_shared<Connection>();
      if (!uid.empty()) c->UID = std::move(uid);
      c->Label = e->GetString("Label");
      c->Notes = e->GetString("Notes");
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
    // The tree holds the entry from now on: its room serves the next ones.
    e->Clear();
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
    // Saves write the catalogue from the tree.
    if (entries) entries->Clear();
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
  // A geometry from another screen, or a damaged one, must not leave the window where no
  // one can reach it, nor larger than the screen (which the next save would keep).
  window->KeepOnScreen();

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

  // The catalogue is written from the tree, straight into the file, as the array's
  // elements; the array is made anew, so it is the root's last entry.
  root.Remove("Connections");
  root.AddArray("Connections");
  changedNode = changed;

  root.StoreInteger("SelectedNode", tree.SelectedIndex());
  root.StoreInteger("AppPopupMenu", window->Get<fw::PopupMenu>("AppPopupMenu").ListIndex());
  root.SetWindow("Win", *window);

  const fw::FolderItem file = GetPrefsFile();
  // A new account may have no configuration folder yet.
  file.Parent().CreateFolders(0700);
  if (keepCopyBeforeSave) {
    // Without the copy, nothing is written: the next save tries again.
    if (!KeepDamagedCopy(file)) return;
    keepCopyBeforeSave = false;
  }
  // The document keeps the last failure of any operation: clear it to learn this save's.
  prefsPlist->error = false;
  prefsPlist->errorMessage.clear();
  const std::shared_ptr<plistDict> connections = root.child("Connections");
  connections->SetElementSource(std::make_shared<TreeElements>(tree));
  struct Detach {
    plistDict& array;
    ~Detach() { array.SetElementSource(nullptr); }
  } detach{*connections};
  try {
    prefsPlist->Save(true);
  } catch (const TreeViewTraverser::Aborted&) {
    // An aborted walk wrote only part of the catalogue: the file keeps the last save.
    return;
  }
  if (prefsPlist->error) {
    TellSaveFailed(prefsPlist->errorMessage);
  } else {
    saveFailureTold = false;
  }
}

}  // namespace Prefs
