// The pre-order walk over the catalogue tree, with three hooks a subclass overrides:
// one for every node, one before a node's children and one after them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "platform/framework/core/exceptions.h"
#include "plist/plist.h"

namespace fw {
class TreeView;
class TreeViewNode;
}  // namespace fw
class Connection;

class TreeViewTraverser {
 public:
  using MyDelegate = std::function<void()>;

  // What Abort raises: a runtime exception without message, of its own type so that
  // whoever runs a walk from an event can end it there.
  class Aborted : public fw::RuntimeException {
   public:
    Aborted() : fw::RuntimeException("") {}
  };

  // Binds the walker to `tree` and the three delegates to this object's own hooks.
  explicit TreeViewTraverser(fw::TreeView& tree);
  virtual ~TreeViewTraverser();
  TreeViewTraverser(const TreeViewTraverser&) = delete;
  TreeViewTraverser& operator=(const TreeViewTraverser&) = delete;

  fw::TreeView* TreeView = nullptr;
  std::shared_ptr<fw::TreeViewNode> CurrentNode;
  // Position of CurrentNode among its parent's children.
  std::int32_t CurrentIndex = 0;
  MyDelegate HandleNextNodeDelegate;
  MyDelegate HandleNodeChildrenDelegate;
  MyDelegate HandleNodeParentDelegate;

  // Walks the whole tree; an empty tree calls no hook.
  virtual void Traverse();
  // Walks the children of `node` and their descendants. The child count is read again
  // before every child.
  virtual void TraverseChildren(const std::shared_ptr<fw::TreeViewNode>& node);
  // Ends the walk at once by raising Aborted; nothing in the walk catches it.
  virtual void Abort();

 protected:
  // At every node, parents before children; CurrentNode is the node.
  virtual void HandleNextNode() {}
  // Before the children of a node that has some; CurrentNode is that node.
  virtual void HandleNodeChildren() {}
  // After those children; CurrentNode is then the last node walked inside them.
  virtual void HandleNodeParent() {}
};

// Fills Controller::ConnectionList: the connections in walk order, numbered from 1; ends
// the walk (Abort) at the first connection a Dock menu command cannot name.
class BuildConnectionsTVT : public TreeViewTraverser {
 public:
  using TreeViewTraverser::TreeViewTraverser;

  // The index this rebuild replaces, when nothing else holds it: its entries' room is
  // used again for the new one.
  std::shared_ptr<std::map<std::int32_t, std::shared_ptr<Connection>>> Replaced;

 protected:
  void HandleNextNode() override;
};

// Writes the catalogue as entry dicts into an empty preferences array: one entry per
// node, a folder's children under its "Childs". Saves write the same entries as lines
// (WritePrefsTVT); this walk makes them as nodes.
class SavePrefsTVT : public TreeViewTraverser {
 public:
  SavePrefsTVT(fw::TreeView& tree, std::shared_ptr<plistDict> dict);

  // The array that receives the next entry.
  std::shared_ptr<plistDict> ParentDict;

 protected:
  void HandleNextNode() override;
  void HandleNodeChildren() override;
  void HandleNodeParent() override;

 private:
  // A new entry at the end of ParentDict.
  std::shared_ptr<plistDict> NewEntry();
};

// Writes the catalogue as the lines of the entries SavePrefsTVT makes, straight into a
// document being written: the same bytes, without the entries. A save of a large
// catalogue so needs no second copy of it.
class WritePrefsTVT : public TreeViewTraverser {
 public:
  // Entries open at `level`; their keys are one deeper.
  WritePrefsTVT(fw::TreeView& tree, plistLines& out, std::int32_t level);

 protected:
  void HandleNextNode() override;
  void HandleNodeChildren() override;
  void HandleNodeParent() override;

 private:
  plistLines& out_;
  std::int32_t level_;
};
