// Placing records in the catalogue tree, the index of connections and the edits.
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "catalogue/ArrayUtils.h"
#include "catalogue/Controller.h"
#include "catalogue/IdentityCount.h"
#include "catalogue/StatusMenu.h"
#include "catalogue/TreeViewTraverser.h"
#include "controls/EnhancedTreeView.h"
#include "platform/desktop/keychain/keychain.h"
#include "platform/framework/controls.h"
#include "platform/framework/services.h"
#include "platform/framework/window.h"

namespace Controller {
namespace {

EnhancedTreeView& Tree() { return MainWindow()->Get<EnhancedTreeView>("TreeView1"); }

void Place(const Node& node, const Node& after) {
  if (after) {
    Tree().InsertNodeAfterNode(node, after);
  } else {
    Tree().InsertNodeAfterSelection(node);
  }
}

// A keyring that refuses must not leave an edit half done: the caller finishes and
// saves the edit, then shows the refusal once. Returns the refusal, empty on success.
std::string StorePassword(const std::shared_ptr<Connection>& conn, const std::string& password) {
  try {
    SavePasswordToKeychain(conn, password);
    return {};
  } catch (const fw::KeyChainException& e) {
    return e.what();
  }
}

void ReportPasswordNotStored(const std::string& refusal) {
  if (!refusal.empty()) fw::MsgBox("The password could not be stored in your keyring: " + refusal);
}

// What every change of the catalogue's shape ends with.
void SaveAndRebuild(const Node& changedNode) {
  SavePrefs(changedNode);
  BuildConnectionList();
  StatusMenu::BuildStatusMenu();
  DockMenuChanged();
}

void Duplicate(const Node& source_node) {
  auto source = source_node->ItemData<Connection>();
  auto copy = GetNewConnection();
  copy->Label = FillIn(kLangDuplicateOf(), source->Label);
  copy->Notes = source->Notes;
  copy->Address = source->Address;
  copy->User = source->User;
  copy->Directory = source->Directory;
  copy->Port = source->Port;
  copy->Version = source->Version;
  copy->Encryption = source->Encryption;
  copy->EscapeChar = source->EscapeChar;
  copy->Type = source->Type;
  copy->Commands = ArrayUtils::Clone(source->Commands);
  auto node = AddConnection(copy, true, source_node);
  // A password that could not be read gives the copy none, never an empty one.
  const std::optional<std::string> password = ReadPasswordFromKeychain(source->UID);
  const std::string refusal = password ? StorePassword(copy, *password) : std::string();
  Tree().SetSelectedIndex(node->Index());
  SaveAndRebuild(nullptr);
  ReportPasswordNotStored(refusal);
  if (!password) {
    fw::MsgBox("The password of \"" + source->Label +
               "\" could not be read from your keyring, so its copy has no password stored. "
               "Type it into the copy and save it.");
  }
}

// The connection of a node that holds one.
const Connection* ConnectionOf(const Node& node) {
  return node->HasExpander() ? nullptr : node->ItemDataPointer<Connection>();
}

// The identities of the entry's connections, each once, in tree order.
std::vector<std::string> IdentitiesIn(fw::TreeView& tree, const Node& entry) {
  std::vector<std::string> uids;
  std::unordered_set<std::string> seen;
  auto take = [&](const Node& node) {
    const Connection* c = ConnectionOf(node);
    if (c && !c->UID.empty() && seen.insert(c->UID).second) uids.push_back(c->UID);
  };
  take(entry);
  TreeViewTraverser walker(tree);
  walker.HandleNextNodeDelegate = [&] { take(walker.CurrentNode); };
  walker.TraverseChildren(entry);
  return uids;
}

void Edit(const Node& node) {
  Tree().SetSelectedIndex(node->Index());
  SetDetailVisible(true);
}

}  // namespace

Node AddConnection(const std::shared_ptr<Connection>& conn, bool insert, const Node& after) {
  auto node = std::make_shared<fw::TreeViewNode>(conn->Label, DocumentPic);
  node->SetItemData(conn);
  if (insert) Place(node, after);
  return node;
}

Node AddConnectionFolder(const std::shared_ptr<ConnectionFolder>& folder, bool insert,
                         const Node& after) {
  auto node = std::make_shared<fw::TreeViewNode>(folder->Label, FolderPic);
  node->SetHasExpander(true);
  node->SetItemData(folder);
  if (insert) Place(node, after);
  return node;
}

void BuildConnectionList() {
  std::shared_ptr<ConnectionIndex> replaced = std::move(ConnectionList);
  ConnectionList = std::make_shared<ConnectionIndex>();
  BuildConnectionsTVT walker(Tree());
  if (replaced.use_count() == 1) walker.Replaced = std::move(replaced);
  try {
    walker.Traverse();
  } catch (const TreeViewTraverser::Aborted&) {
    // No Dock menu command names a later connection.
  }
}

void OnCommandButtonAction(std::int32_t index) {
  if (index == 0) {
    AddConnectionFolder(GetNewConnectionFolder(), true, nullptr);
  } else if (index == 1) {
    AddConnection(GetNewConnection(), true, nullptr);
  } else {
    return;
  }
  SaveAndRebuild(nullptr);
}

void OnSaveButtonAction() {
  auto window = MainWindow();
  auto& tree = Tree();
  std::string refusal;
  if (auto node = tree.SelectedNode()) {
    if (!node->HasExpander()) {
      auto& label = window->Get<fw::EditField>("ConnLabelEditField");
      if (label.Text().empty()) label.SetText(kLangUntitledConnection());
      auto conn = node->ItemData<Connection>();
      GetConnectionFromGUI(conn);
      try {
        SaveDetailPaneToKeychain(conn, window->Get<fw::EditField>("ConnPassEditField").Text());
      } catch (const fw::KeyChainException& e) {
        refusal = e.what();
      }
      node->SetText(conn->Label);
    } else {
      auto& label = window->Get<fw::EditField>("FolderLabelEditField");
      if (label.Text().empty()) label.SetText(kLangUntitledFolder());
      auto folder = node->ItemData<ConnectionFolder>();
      folder->Label = label.Text();
      folder->Notes = window->Get<fw::EditField>("FolderNotesEditField").Text();
      node->SetText(folder->Label);
    }
    tree.Refresh();
  }
  SavePrefs(nullptr);
  StatusMenu::BuildStatusMenu();
  DockMenuChanged();
  ReportPasswordNotStored(refusal);
}

void OnContextMenu(const Node& node, std::int32_t tag) {
  if (!node) return;
  if (node->HasExpander()) {
    if (tag == 0) Edit(node);
    if (tag == 2) RemoveRow(node->Index());
    return;
  }
  switch (tag) {
    case 0:
      OpenConnection(node->ItemData<Connection>(), "");
      break;
    case 1:
      Edit(node);
      break;
    case 2:
      Duplicate(node);
      break;
    case 4:
      RemoveRow(node->Index());
      break;
    default:
      break;
  }
}

std::vector<std::string> TakeOutEntry(fw::TreeView& tree, std::int32_t row) {
  const std::shared_ptr<IdentityCount> left = IdentityCount::Following(tree);
  std::vector<std::string> uids = IdentitiesIn(tree, tree.NodeAtRow(row));
  tree.RemoveNode(row);
  // Their passwords go with the entry, unless a connection left in the tree shares them:
  // nothing in the program reaches them any more.
  std::erase_if(uids, [&](const std::string& uid) { return left->Holding(uid) > 0; });
  return uids;
}

void RemoveRow(std::int32_t row) {
  auto& tree = Tree();
  if (row == -1) row = tree.SelectedIndex();
  if (row == -1) return;
  std::vector<std::string> uids = TakeOutEntry(tree, row);
  // With the tree emptied there is no row left to select.
  if (tree.SelectedIndex() == -1 && tree.RowCount() > 0)
    tree.SetSelectedIndex(row == 0 ? 0 : row - 1);
  SaveAndRebuild(nullptr);
  // The keyring may take minutes over a large folder: the window does not wait for it.
  DeletePasswordsFromKeychainLater(std::move(uids));
}

void NotifyConnectionsChanged(const Node& node) { SaveAndRebuild(node); }

void NotifyConnectionsPlacedUnsaved() {
  BuildConnectionList();
  DockMenuChanged();
}

}  // namespace Controller
