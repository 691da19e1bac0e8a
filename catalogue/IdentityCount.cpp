/*
 * Counts the connections per UID in a tree and keeps that count current through the tree's node
 * events. Following reuses a count already bound to both events for this tree. Otherwise it walks
 * the tree once and binds Feed objects that add 1 on NodeAdded and subtract 1 on NodeRemoved. Each
 * event counts the entry and every node below it.
 */
#include "catalogue/IdentityCount.h"

#include "catalogue/TreeViewTraverser.h"
#include "platform/framework/treeview.h"
#include "records/Connection.h"

namespace Controller {

// What the tree's events hold: the count they change, and by how much per connection.
struct IdentityCount::Feed {
  std::shared_ptr<IdentityCount> count;
  fw::TreeView* tree;  // the tree whose events these are: it outlives them
  int by;

  void operator()(const std::shared_ptr<fw::TreeViewNode>& entry) const {
    count->Count(*tree, entry, by);
  }
};

std::shared_ptr<IdentityCount> IdentityCount::Following(fw::TreeView& tree) {
  const Feed* added = tree.NodeAdded.target<Feed>();
  const Feed* removed = tree.NodeRemoved.target<Feed>();
  // Both events must feed the same count and this very tree; otherwise a fresh count replaces
  // whatever they held.
  if (added && removed && added->count == removed->count && added->tree == &tree)
    return added->count;
  auto count = std::make_shared<IdentityCount>();
  TreeViewTraverser walker(tree);
  walker.HandleNextNodeDelegate = [&] { count->Take(*walker.CurrentNode, 1); };
  walker.Traverse();
  tree.NodeAdded = Feed{count, &tree, 1};
  tree.NodeRemoved = Feed{count, &tree, -1};
  return count;
}

int IdentityCount::Holding(const std::string& uid) const {
  const auto it = counts_.find(uid);
  return it == counts_.end() ? 0 : it->second;
}

void IdentityCount::Take(const fw::TreeViewNode& node, int by) {
  if (node.HasExpander()) return;
  const Connection* c = node.ItemDataPointer<Connection>();
  if (!c || c->UID.empty()) return;
  auto it = counts_.try_emplace(c->UID, 0).first;
  it->second += by;
  // Nothing stays at zero: a UID held once and then removed goes from 1 to 0 and is erased, so
  // Holding answers 0.
  if (it->second <= 0) counts_.erase(it);
}

void IdentityCount::Count(fw::TreeView& tree, const std::shared_ptr<fw::TreeViewNode>& entry,
                          int by) {
  Take(*entry, by);
  TreeViewTraverser walker(tree);
  walker.HandleNextNodeDelegate = [&] { Take(*walker.CurrentNode, by); };
  walker.TraverseChildren(entry);
}

}  // namespace Controller
