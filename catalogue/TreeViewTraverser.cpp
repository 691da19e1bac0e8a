#include "catalogue/TreeViewTraverser.h"

#include "catalogue/Connection.h"
#include "catalogue/ConnectionFolder.h"
#include "catalogue/Controller.h"
#include "catalogue/Prefs.h"
#include "platform/framework/treeview.h"
#include "plist/plist.h"

TreeViewTraverser::TreeViewTraverser(fw::TreeView& tree)
    : TreeView(&tree),
      HandleNextNodeDelegate([this] { HandleNextNode(); }),
      HandleNodeChildrenDelegate([this] { HandleNodeChildren(); }),
      HandleNodeParentDelegate([this] { HandleNodeParent(); }) {}

TreeViewTraverser::~TreeViewTraverser() = default;

void TreeViewTraverser::Traverse() {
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
  const auto number = static_cast<std::int32_t>(index.size()) + 1;
  if (Replaced && !Replaced->empty()) {
    auto entry = Replaced->extract(Replaced->begin());
    entry.key() = number;
    entry.mapped() = CurrentNode->ItemData<Connection>();
    index.insert(index.end(), std::move(entry));
  } else {
    index.emplace_hint(index.end(), number, CurrentNode->ItemData<Connection>());
  }
}

SavePrefsTVT::SavePrefsTVT(fw::TreeView& tree, std::shared_ptr<plistDict> dict)
    : TreeViewTraverser(tree), ParentDict(std::move(dict)), walk_(++Walks()) {}

std::unordered_map<const Connection*, SavePrefsTVT::Kept>& SavePrefsTVT::Entries() {
  static std::unordered_map<const Connection*, Kept> entries;
  return entries;
}

std::uint64_t& SavePrefsTVT::Walks() {
  static std::uint64_t walks = 0;
  return walks;
}

void SavePrefsTVT::KeepEntries() {
  // Records no longer in the catalogue.
  std::erase_if(Entries(), [this](const auto& kept) { return kept.second.walk != walk_; });
}

void SavePrefsTVT::HandleNextNode() {
  std::shared_ptr<plistDict> entry;
  Kept* kept = nullptr;
  if (!CurrentNode->HasExpander()) {
    if (auto record = CurrentNode->ItemData<Connection>()) {
      kept = &Entries()[record.get()];
      kept->walk = walk_;
      // Only an entry as this walk writes one: its twelve keys in their order.
      if (kept->entry && kept->entry->count() == 12 && ParentDict->AppendNode(kept->entry))
        entry = kept->entry;
    }
  }
  if (!entry) {
    ParentDict->AppendDict();
    entry = ParentDict->index(ParentDict->count() - 1);
  }
  if (CurrentNode->HasExpander()) {
    auto folder = CurrentNode->ItemData<ConnectionFolder>();
    if (!folder) throw fw::NilObjectException("A folder node holds no folder");
    entry->SetString("Label", folder->Label);
    entry->SetString("Notes", folder->Notes);
    // The changed folder is about to take the other state: the tree reports before.
    const bool expanded = CurrentNode->Expanded();
    entry->SetBoolean("Expanded", CurrentNode == Prefs::changedNode ? !expanded : expanded);
  } else {
    auto conn = CurrentNode->ItemData<Connection>();
    if (!conn) throw fw::NilObjectException("A connection node holds no connection");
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
    entry->SetList("Commands", conn->Commands, 0,
                   static_cast<std::int32_t>(conn->Commands.size()) - 1);
    if (kept) kept->entry = entry;
  }
}

void SavePrefsTVT::HandleNodeChildren() {
  ParentDict = ParentDict->index(ParentDict->count() - 1);
  ParentDict->AddArray("Childs");
  ParentDict = ParentDict->child("Childs");
}

void SavePrefsTVT::HandleNodeParent() { ParentDict = ParentDict->parent.lock()->parent.lock(); }
