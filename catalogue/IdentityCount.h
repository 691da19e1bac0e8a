// How many connections of a catalogue tree hold each identity (UID), so that a delete
// learns whether a removed connection's password is still shared without walking the
// tree. Counted once when it starts to follow a tree, then kept by the tree's NodeAdded
// and NodeRemoved events: whatever puts entries into the tree or takes them out (the
// load, adding, duplicating, importing, deleting, a drop) keeps it right. It relies on
// an identity being given before its connection comes into the tree and never changed
// there.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

namespace fw {
class TreeView;
class TreeViewNode;
}  // namespace fw

namespace Controller {

class IdentityCount {
 public:
  // The count that follows `tree`: the one the tree's events feed, or a new one that
  // counts the tree (one walk) and takes over its events when they feed none. The
  // events hold it: it lives as long as the tree and they stay bound.
  static std::shared_ptr<IdentityCount> Following(fw::TreeView& tree);

  // How many connections in the tree hold `uid`.
  int Holding(const std::string& uid) const;

 private:
  struct Feed;
  // Adds `by` for the node, when it is a connection with an identity.
  void Take(const fw::TreeViewNode& node, int by);
  // The same for `entry` and every node below it.
  void Count(fw::TreeView& tree, const std::shared_ptr<fw::TreeViewNode>& entry, int by);

  std::unordered_map<std::string, int> counts_;
};

}  // namespace Controller
