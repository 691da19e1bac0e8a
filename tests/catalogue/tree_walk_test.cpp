// The pre-order walk, the index of connections and the writer walk's entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/IdentityCount.h"
#include "catalogue/TreeViewTraverser.h"
#include "catalogue_fixture.h"
#include "plist/plist.h"

namespace catalogue_test {
namespace {

// Logs every hook with the current node's text and position.
class RecordingTVT : public TreeViewTraverser {
 public:
  using TreeViewTraverser::TreeViewTraverser;
  // Entries read "next <text>@<i>", where i is CurrentIndex, the node's position among its
  // siblings; in the example c3 logs as @1 because it is the second root.
  std::vector<std::string> log;
  // When the visited node's text equals this, HandleNextNode aborts right after logging it.
  std::string abort_at;

 protected:
  void HandleNextNode() override {
    // Logging comes before the abort check, so the aborting node is the last entry in the log.
    log.push_back("next " + CurrentNode->Text() + "@" + std::to_string(CurrentIndex));
    if (CurrentNode->Text() == abort_at) Abort();
  }
  void HandleNodeChildren() override { log.push_back("children " + CurrentNode->Text()); }
  // The walk does not move CurrentNode when it climbs, so each level left logs the last node
  // visited.
  void HandleNodeParent() override { log.push_back("parent " + CurrentNode->Text()); }
};

class TreeWalkTest : public CatalogueTest {
 protected:
  // F1 (c1, F2 (c2)), c3, F3 (empty); F2 collapsed, so c2 shows in no row.
  void BuildExample() {
    f1 = Folder("F1");
    c1 = Conn("c1", f1);
    // The third argument false makes F2 collapsed; the walk still enters it.
    f2 = Folder("F2", f1, false);
    c2 = Conn("c2", f2);
    c3 = Conn("c3");
    f3 = Folder("F3");
  }
  Node f1, c1, f2, c2, c3, f3;
};

TEST_F(TreeWalkTest, VisitsInPreOrderWithPairedChildrenAndParentHooks) {
  BuildExample();
  RecordingTVT walker(Tree());
  walker.Traverse();
  // F3 has no children, so it gets no children hook. After c2 the walk climbs two levels, out of
  // F2 and out of F1, and logs "parent c2" once for each.
  const std::vector<std::string> expected = {"next F1@0",   "children F1", "next c1@0", "next F2@1",
                                             "children F2", "next c2@0",   "parent c2", "parent c2",
                                             "next c3@1",   "next F3@2"};
  EXPECT_EQ(walker.log, expected);
}

TEST_F(TreeWalkTest, EmptyTreeAndSingleEmptyFolder) {
  RecordingTVT empty(Tree());
  empty.Traverse();
  EXPECT_TRUE(empty.log.empty());

  // An empty folder gets only its next hook; no children or parent hooks fire.
  Folder("Lonely");
  RecordingTVT one(Tree());
  one.Traverse();
  EXPECT_EQ(one.log, std::vector<std::string>{"next Lonely@0"});
}

TEST_F(TreeWalkTest, AbortEndsTheWalkAtOnceAndReachesTheCaller) {
  BuildExample();
  RecordingTVT walker(Tree());
  walker.abort_at = "c1";
  // Aborted leaves Traverse at once, so no hook runs after the one that aborted.
  EXPECT_THROW(walker.Traverse(), TreeViewTraverser::Aborted);
  EXPECT_EQ(walker.log, (std::vector<std::string>{"next F1@0", "children F1", "next c1@0"}));
  // It is the framework's runtime exception, without message.
  try {
    // Abort throws even outside a walk; catching it as fw::RuntimeException shows the type it
    // derives from.
    walker.Abort();
  } catch (const fw::RuntimeException& e) {
    EXPECT_STREQ(e.what(), "");
  }
}

TEST_F(TreeWalkTest, IndexNumbersConnectionsInWalkOrderCollapsedFoldersIncluded) {
  BuildExample();
  // Keys start at 1 and follow the walk order. c2 gets key 2 even though its folder F2 is
  // collapsed.
  Controller::BuildConnectionList();
  ASSERT_TRUE(Controller::ConnectionList);
  const auto& index = *Controller::ConnectionList;
  ASSERT_EQ(index.size(), 3u);
  EXPECT_EQ(index.at(1), Record(c1));  // the very records, not copies
  EXPECT_EQ(index.at(2), Record(c2));
  EXPECT_EQ(index.at(3), Record(c3));

  // Removing the first connection renumbers: the former second becomes 1.
  Tree().RemoveNode(c1->Index());
  Controller::BuildConnectionList();
  EXPECT_EQ(Controller::ConnectionList->size(), 2u);
  EXPECT_EQ(Controller::ConnectionList->at(1), Record(c2));
}

// The count of identities, made for a tree that holds entries already, follows every
// change of the tree: removals and insertions of whole subtrees (closed folders too), and
// entries put together outside the tree before they come in. Whoever rebinds the tree's
// events leaves no stale count behind: the next one counts the tree again.
TEST_F(TreeWalkTest, IdentityCountFollowsEveryChangeOfTheTree) {
  // Each identity is 32 characters. e is absent at first and "" is never counted, so both start at
  // 0.
  const std::string a(32, 'A'), b(32, 'B'), d(32, 'D'), e(32, 'E');
  auto f = Folder("F");
  Conn("a1", f, a);
  Conn("b", f, b);
  Conn("a2", nullptr, a);
  auto h = Folder("H", nullptr, false);
  Conn("d1", h, d);
  Conn("d2", h, d);
  Folder("empty");
  // Start counts: a has 2 (a1 in F, a2 at root), b has 1, d has 2 inside the closed folder H.
  auto count = Controller::IdentityCount::Following(Tree());
  auto holding = [&] {
    return std::vector<int>{count->Holding(a), count->Holding(b), count->Holding(d),
                            count->Holding(e), count->Holding("")};
  };
  EXPECT_EQ(holding(), (std::vector<int>{2, 1, 2, 0, 0}));

  // Removing F removes a1 and b with it: a goes 2→1 and b goes 1→0.
  Tree().RemoveNode(f->Index());
  EXPECT_EQ(holding(), (std::vector<int>{1, 0, 2, 0, 0}));
  Tree().InsertNode(h->Index(), 0, f);  // into the closed folder
  EXPECT_EQ(holding(), (std::vector<int>{2, 1, 2, 0, 0}));
  auto outside = Folder("outside", nullptr, false);
  Tree().RemoveNode(outside->Index());
  // outside is detached from the tree, so entries added under it, even nested ones, are not
  // counted yet.
  Conn("e", outside, e);
  Conn("d3", Folder("deeper", outside), d);
  EXPECT_EQ(holding(), (std::vector<int>{2, 1, 2, 0, 0})) << "not in the tree yet";
  // Appending the subtree adds e and the nested d3: d goes 2→3 and e goes 0→1.
  Tree().AppendNode(outside);
  EXPECT_EQ(holding(), (std::vector<int>{2, 1, 3, 1, 0}));
  // Removing H also removes F nested inside it: a goes 2→1, b goes 1→0, d goes 3→1 (d3 remains).
  Tree().RemoveNode(h->Index());
  EXPECT_EQ(holding(), (std::vector<int>{1, 0, 1, 1, 0}));
  EXPECT_EQ(Controller::IdentityCount::Following(Tree()), count) << "one count per tree";

  // Clearing NodeAdded makes Following build a new count that walks the tree again. It finds a2, e
  // and d3.
  Tree().NodeAdded = nullptr;
  auto fresh = Controller::IdentityCount::Following(Tree());
  EXPECT_NE(fresh, count);
  EXPECT_EQ(fresh->Holding(a), 1);
  EXPECT_EQ(fresh->Holding(d), 1);
  EXPECT_EQ(fresh->Holding(e), 1);
  EXPECT_EQ(fresh->Holding(b), 0);
}

TEST_F(TreeWalkTest, SameLabelsGetDifferentNumbersAndEmptyTreeAnEmptyIndex) {
  // An empty tree still yields a non-null index, just with no entries.
  Controller::BuildConnectionList();
  ASSERT_TRUE(Controller::ConnectionList);
  EXPECT_TRUE(Controller::ConnectionList->empty());
  auto a = Conn("twin");
  auto b = Conn("twin");
  Controller::BuildConnectionList();
  // Equal labels do not merge; each record keeps its own number.
  EXPECT_EQ(Controller::ConnectionList->at(1), Record(a));
  EXPECT_EQ(Controller::ConnectionList->at(2), Record(b));
}

// ---- the writer walk

class WriterWalkTest : public TreeWalkTest {
 protected:
  void SetUp() override {
    TreeWalkTest::SetUp();
    // The document lives under the fixture's config_ folder. The walk fills its "Connections"
    // array.
    doc_ = std::make_shared<plist>(fw::FolderItem((config_ / "walk.plist").string()));
    doc_->root->AddArray("Connections");
    array_ = doc_->root->child("Connections");
  }
  void Walk(const Node& changed) {
    // The writer reads the changed folder from Prefs::changedNode, so it must be set before the
    // walk starts.
    Prefs::changedNode = changed;
    SavePrefsTVT walker(Tree(), array_);
    walker.Traverse();
    // ParentDict returning to the top array shows every descent into "Childs" was matched by a
    // climb back.
    EXPECT_EQ(walker.ParentDict, array_);
  }
  static std::vector<std::string> Keys(const std::shared_ptr<plistDict>& entry) {
    std::vector<std::string> keys;
    // Present keys come back in this list's fixed order, so comparisons check which keys exist,
    // not the order they were written in.
    for (const char* key :
         {"Label", "Notes", "UID", "Address", "User", "Type", "Directory", "Port", "Version",
          "Encryption", "EscapeChar", "Commands", "Expanded", "Childs"}) {
      if (entry->Exists(key)) keys.emplace_back(key);
    }
    return keys;
  }
  std::shared_ptr<plist> doc_;
  std::shared_ptr<plistDict> array_;
};

TEST_F(WriterWalkTest, WritesTheExampleAsNestedEntries) {
  BuildExample();
  auto r = Record(c2);
  r->Notes = "two\nlines";
  r->User = "me";
  r->Port = "2222";
  r->Commands = {"uptime", "", "ls"};
  Walk(nullptr);

  ASSERT_EQ(array_->count(), 3);
  auto e_f1 = array_->index(0);
  // Folder entries carry no connection fields. F1 is open, so Expanded is true.
  EXPECT_EQ(Keys(e_f1), (std::vector<std::string>{"Label", "Notes", "Expanded", "Childs"}));
  EXPECT_EQ(e_f1->GetString("Label"), "F1");
  EXPECT_TRUE(e_f1->GetBoolean("Expanded", false));
  auto f1_childs = e_f1->child("Childs");
  ASSERT_EQ(f1_childs->count(), 2);
  auto e_f2 = f1_childs->index(1);
  // The default true would hide a missing key. Reading false proves the collapsed state was
  // written.
  EXPECT_FALSE(e_f2->GetBoolean("Expanded", true));
  auto e_c2 = e_f2->child("Childs")->index(0);
  ASSERT_TRUE(e_c2);
  EXPECT_EQ(Keys(e_c2), (std::vector<std::string>{"Label", "Notes", "UID", "Address", "User",
                                                  "Type", "Directory", "Port", "Version",
                                                  "Encryption", "EscapeChar", "Commands"}));
  // Port is stored as a string, not as a number.
  EXPECT_EQ(e_c2->GetType("Port"), "string");
  EXPECT_EQ(e_c2->GetString("Port"), "2222");
  EXPECT_EQ(e_c2->GetString("Notes"), "two\nlines");
  EXPECT_EQ(e_c2->GetString("UID"), r->UID);
  EXPECT_EQ(e_c2->GetString("Version"), "Auto");
  std::vector<std::string> commands;
  e_c2->GetList("Commands", commands, 0);
  EXPECT_EQ(commands, r->Commands);

  EXPECT_EQ(array_->index(1)->GetString("Label"), "c3");
  // An empty folder has no "Childs"; a connection without commands an empty array.
  EXPECT_EQ(Keys(array_->index(2)), (std::vector<std::string>{"Label", "Notes", "Expanded"}));
  EXPECT_EQ(array_->index(1)->GetType("Commands"), "array");
  EXPECT_EQ(array_->index(1)->child("Commands")->count(), 0);
}

TEST_F(WriterWalkTest, EmptyAddressIsStillWrittenAndEmptyTreeWritesNothing) {
  Walk(nullptr);
  EXPECT_EQ(array_->count(), 0);
  auto c = Conn("blank");
  Record(c)->Address.clear();
  Walk(nullptr);
  ASSERT_EQ(array_->count(), 1);
  EXPECT_TRUE(array_->index(0)->Exists("Address"));
  // The default "x" would come back if the key were missing, so "" shows the key holds an empty
  // value.
  EXPECT_EQ(array_->index(0)->GetString("Address", "x"), "");
}

// The changed folder is written with the state it is about to take.
TEST_F(WriterWalkTest, ChangedFolderIsWrittenInverted) {
  // written is open_state XOR changed: the changed folder is saved with the state it is about to
  // take.
  struct Case {
    const char* name;
    bool open_state;
    bool changed;
    bool written;
  } cases[] = {
      {"open, unchanged", true, false, true},
      {"closed, unchanged", false, false, false},
      {"open, changed", true, true, false},
      {"closed, changed", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc_->root->Remove("Connections");
    doc_->root->AddArray("Connections");
    array_ = doc_->root->child("Connections");
    while (Tree().RootNodeCount() > 0) Tree().RemoveNode(0);
    auto target = Folder("target", nullptr, c.open_state);
    Conn("inside", target);
    auto other = Folder("other", nullptr, true);
    Walk(c.changed ? target : nullptr);
    // The default is the opposite of the expected value, so a missing key fails the check.
    EXPECT_EQ(array_->index(0)->GetBoolean("Expanded", !c.written), c.written);
    // The unchanged open folder keeps true in every case.
    EXPECT_TRUE(array_->index(1)->GetBoolean("Expanded", false));
    (void)other;
  }
}

TEST_F(WriterWalkTest, ItemDataOfTheWrongKindEndsTheWalk) {
  auto node = std::make_shared<fw::TreeViewNode>("odd");
  // The expander marks the node as a folder, but its item data is a Connection, so the writer's
  // type check throws.
  node->SetHasExpander(true);
  node->SetItemData(Controller::GetNewConnection());
  Tree().AppendNode(node);
  EXPECT_THROW(Walk(nullptr), fw::TypeMismatchException);
}

}  // namespace
}  // namespace catalogue_test
