/*
 * Walks the catalogue tree and turns it into the connection index and the saved preferences. The
 * base walk visits children in order, calling HandleNextNode for each node; for a node with
 * children it then calls HandleNodeChildren, walks them, and calls HandleNodeParent.
 * BuildConnectionsTVT numbers connections into Controller::ConnectionList. SavePrefsTVT builds
 * entry dicts and WritePrefsTVT writes the same entries as lines, both moving down into a folder's
 * "Childs" and back up through those two hooks. Both save walkers read Prefs::changedNode to
 * record a folder's open state as it will be after its pending toggle.
 */
#include "catalogue/TreeViewTraverser.h"

#include "catalogue/Controller.h"
#include "catalogue/Prefs.h"
#include "platform/framework/treeview.h"
#include "plist/plist.h"
#include "records/Connection.h"
#include "records/ConnectionFolder.h"

// The delegates capture `this`, so a copy would still call the original object's hooks; this is
// why copying is deleted.
TreeViewTraverser::TreeViewTraverser(fw::TreeView& tree)
    : TreeView(&tree),
      HandleNextNodeDelegate([this] { HandleNextNode(); }),
      HandleNodeChildrenDelegate([this] { HandleNodeChildren(); }),
      HandleNodeParentDelegate([this] { HandleNodeParent(); }) {}

TreeViewTraverser::~TreeViewTraverser() = default;

void TreeViewTraverser::Traverse() {
  // The invisible root is reached as the parent of the first top-level node.
  if (TreeView->RootNodeCount() <= 0) return;
  TraverseChildren(TreeView->GetNodeParent(TreeView->RootNodes(0)));
}

// No cooperative yield between nodes: handling events in the middle of a walk could
// let the user change the very tree being walked.
void TreeViewTraverser::TraverseChildren(const std::shared_ptr<fw::TreeViewNode>& node) {
  // Held here: `node` may be CurrentNode itself, which the walk moves on.
  const std::shared_ptr<fw::TreeViewNode> parent = node;
  for (std::int32_t i = 0; i < parent->NodeCount(); ++i) {
    CurrentIndex = i;
    CurrentNode = parent->Node(i);
    HandleNextNodeDelegate();
    // A folder with no entries gets neither the children hook nor the parent hook, so
    // WritePrefsTVT closes that folder's dict itself.
    if (CurrentNode->NodeCount() > 0) {
      HandleNodeChildrenDelegate();
      TraverseChildren(CurrentNode);
      HandleNodeParentDelegate();
    }
  }
}

void TreeViewTraverser::Abort() { throw Aborted(); }

void BuildConnectionsTVT::HandleNextNode() {
  if (CurrentNode->HasExpander()) return;
  auto& index = *Controller::ConnectionList;
  // With three connections already indexed, the next one is numbered 4; once a number passes
  // kMostDockConnections, the walk ends.
  const auto number = static_cast<std::int32_t>(index.size()) + 1;
  if (number > Controller::kMostDockConnections) Abort();
  if (Replaced && !Replaced->empty()) {
    // The extracted map node takes the new key and connection, so no new node is allocated; keys
    // only grow, so the end hint is exact.
    auto entry = Replaced->extract(Replaced->begin());
    entry.key() = number;
    entry.mapped() = CurrentNode->ItemData<Connection>();
    index.insert(index.end(), std::move(entry));
  } else {
    index.emplace_hint(index.end(), number, CurrentNode->ItemData<Connection>());
  }
}

SavePrefsTVT::SavePrefsTVT(fw::TreeView& tree, std::shared_ptr<plistDict> dict)
    : TreeViewTraverser(tree), ParentDict(std::move(dict)) {}

// AppendDict adds the entry at the end, so the entry sits at index count minus one.
std::shared_ptr<plistDict> SavePrefsTVT::NewEntry() {
  ParentDict->AppendDict();
  return ParentDict->index(ParentDict->count() - 1);
}

void SavePrefsTVT::HandleNextNode() {
  if (CurrentNode->HasExpander()) {
    auto folder = CurrentNode->ItemData<ConnectionFolder>();
    if (!folder) throw fw::NilObjectException("A folder node holds no folder");
    auto entry = NewEntry();
    entry->SetStrings({{"Label", folder->Label}, {"Notes", folder->Notes}});
    // The changed folder is about to take the other state: the tree reports before.
    const bool expanded = CurrentNode->Expanded();
    // For example, an open folder that is the changed node is saved with Expanded false.
    entry->SetBoolean("Expanded", CurrentNode == Prefs::changedNode ? !expanded : expanded);
    return;
  }
  auto conn = CurrentNode->ItemData<Connection>();
  if (!conn) throw fw::NilObjectException("A connection node holds no connection");
  auto entry = NewEntry();
  entry->SetStrings({{"Label", conn->Label},
                     {"Notes", conn->Notes},
                     {"UID", conn->UID},
                     {"Address", conn->Address},
                     {"User", conn->User},
                     {"Type", conn->Type},
                     {"Directory", conn->Directory},
                     {"Port", conn->Port},
                     {"Version", conn->Version},
                     {"Encryption", conn->Encryption},
                     {"EscapeChar", conn->EscapeChar}});
  // The range runs from 0 to size minus one, so an empty Commands list gives the range 0 to -1.
  entry->SetList("Commands", conn->Commands, 0,
                 static_cast<std::int32_t>(conn->Commands.size()) - 1);
}

void SavePrefsTVT::HandleNodeChildren() {
  // The last entry in ParentDict is the one HandleNextNode just made for CurrentNode.
  auto entry = ParentDict->index(ParentDict->count() - 1);
  entry->AddArray("Childs");
  ParentDict = entry->child("Childs");
}

// The walk climbs two steps: from the "Childs" array to its folder entry, then to the array that
// holds that entry.
void SavePrefsTVT::HandleNodeParent() { ParentDict = ParentDict->parent.lock()->parent.lock(); }

WritePrefsTVT::WritePrefsTVT(fw::TreeView& tree, plistLines& out, std::int32_t level)
    : TreeViewTraverser(tree), out_(out), level_(level) {}

void WritePrefsTVT::HandleNextNode() {
  // Keys sit one level deeper than their dict.
  const std::int32_t keys = level_ + 1;
  out_.Open(level_, "dict", false);
  if (CurrentNode->HasExpander()) {
    auto folder = CurrentNode->ItemData<ConnectionFolder>();
    if (!folder) throw fw::NilObjectException("A folder node holds no folder");
    out_.KeysAndStrings(keys, {{"Label", folder->Label}, {"Notes", folder->Notes}});
    // The changed folder is about to take the other state: the tree reports before.
    const bool expanded = CurrentNode->Expanded();
    out_.Key(keys, "Expanded");
    out_.Boolean(keys, CurrentNode == Prefs::changedNode ? !expanded : expanded);
    // A folder with entries stays open for its "Childs".
    if (CurrentNode->NodeCount() == 0) out_.Close(level_, "dict");
    return;
  }
  auto conn = CurrentNode->ItemData<Connection>();
  if (!conn) throw fw::NilObjectException("A connection node holds no connection");
  out_.KeysAndStrings(keys, {{"Label", conn->Label},
                             {"Notes", conn->Notes},
                             {"UID", conn->UID},
                             {"Address", conn->Address},
                             {"User", conn->User},
                             {"Type", conn->Type},
                             {"Directory", conn->Directory},
                             {"Port", conn->Port},
                             {"Version", conn->Version},
                             {"Encryption", conn->Encryption},
                             {"EscapeChar", conn->EscapeChar}});
  out_.Key(keys, "Commands");
  // With no commands, the array is opened as empty and gets no Close.
  out_.Open(keys, "array", conn->Commands.empty());
  if (!conn->Commands.empty()) {
    for (const std::string& command : conn->Commands) out_.String(keys + 1, command);
    out_.Close(keys, "array");
  }
  out_.Close(level_, "dict");
}

void WritePrefsTVT::HandleNodeChildren() {
  out_.Key(level_ + 1, "Childs");
  out_.Open(level_ + 1, "array", false);
  // Children sit two levels deeper: for a folder at level 2, its "Childs" key and array are at 3
  // and its entries at 4.
  level_ += 2;
}

void WritePrefsTVT::HandleNodeParent() {
  // Returns to the folder's level, then closes the array and the folder dict that HandleNextNode
  // left open.
  level_ -= 2;
  out_.Close(level_ + 1, "array");
  out_.Close(level_, "dict");
}
