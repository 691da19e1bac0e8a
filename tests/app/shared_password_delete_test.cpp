// Deleting entries in the main window, with the test session's own keyring: the password of
// a deleted connection leaves the keyring exactly when no connection left in the tree
// holds its identity, after whatever put the entries where they are: a catalogue whose
// hand-copied entries share an identity, duplicates, an import, drops with the mouse.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/Window1.h"
#include "catalogue/Controller.h"
#include "catalogue/Prefs.h"
#include "controls/EnhancedTreeView.h"
#include "import/JellyfisshImport.h"
#include "platform/desktop/keychain/keyring_backend.h"
#include "platform/desktop/keychain/keyring_inspection.h"
#include "platform/desktop/keychain/memory_backend.h"
#include "platform/framework/core/folder_item.h"
#include "platform/framework/services.h"
#include "platform/framework/testing/mouse_testing.h"
#include "tests/support/test_support.h"

namespace {

using Node = std::shared_ptr<fw::TreeViewNode>;

// One entry of the catalogue file: a folder (with entries) or a connection (with an
// identity).
struct Entry {
  std::string label;
  std::string uid;  // empty for a folder
  bool open = true;
  std::vector<Entry> entries;
};

Entry Conn(const std::string& label, const std::string& uid) { return {label, uid, true, {}}; }
Entry Folder(const std::string& label, bool open, std::vector<Entry> entries) {
  return {label, "", open, std::move(entries)};
}

std::string EntriesXml(const std::vector<Entry>& entries, const std::string& indent) {
  std::string xml;
  for (const Entry& e : entries) {
    const std::string in = indent + "\t";
    xml +=
        indent + "<dict>\n" + in + "<key>Label</key>\n" + in + "<string>" + e.label + "</string>\n";
    if (e.uid.empty()) {
      xml += in + "<key>Expanded</key>\n" + in + (e.open ? "<true/>\n" : "<false/>\n");
      if (!e.entries.empty()) {
        xml += in + "<key>Childs</key>\n" + in + "<array>\n" + EntriesXml(e.entries, in + "\t") +
               in + "</array>\n";
      }
    } else {
      xml += in + "<key>UID</key>\n" + in + "<string>" + e.uid + "</string>\n" + in +
             "<key>Address</key>\n" + in + "<string>" + e.label + ".example</string>\n";
    }
    xml += indent + "</dict>\n";
  }
  return xml;
}

class SharedPasswordDeleteTest : public ::testing::Test {
 public:  // the cases' steps call the helpers
  void SetUp() override {
    TESTSUPPORT_SKIP_WITHOUT_TEST_KEYRING();
    desktop::SetKeyringBackendForTesting(nullptr);
    fw::SetMessageBoxHook([this](const std::string& text) { messages_.push_back(text); });
  }

  void TearDown() override {
    if (window_) Close();
    for (const auto& [label, uid] : uids_) {
      auto gone = std::make_shared<Connection>();
      gone->UID = uid;
      Controller::DeletePasswordFromKeychain(gone);
    }
    uids_.clear();
    messages_.clear();
    std::error_code ec;
    std::filesystem::remove_all(fw::FolderItem::PreferencesFolder().Child("JellyFiSSH").Path(), ec);
    fw::SetMessageBoxHook([](const std::string&) {});
    desktop::SetKeyringBackendForTesting(std::make_shared<desktop::MemoryKeyringBackend>());
  }

  // Starts the main window on a catalogue file of `entries`, then stores a password for
  // every identity in it.
  void Open(const std::vector<Entry>& entries) {
    std::filesystem::create_directories(fw::FolderItem::PreferencesFolder().Path());
    testsupport::WriteFile(Prefs::GetPrefsFile().AbsolutePath(),
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<plist version=\"1.0\">\n<dict>\n"
                           "\t<key>Connections</key>\n\t<array>\n" +
                               EntriesXml(entries, "\t\t") + "\t</array>\n</dict>\n</plist>\n");
    window_ = Window1::Shared();
    Learn();
    std::map<std::string, bool> stored;
    for (const auto& [label, uid] : uids_) {
      if (stored[uid]) continue;
      auto conn = Record(Find(label));
      Controller::SavePasswordToKeychain(conn, "pw of " + label);
      stored[uid] = true;
    }
  }

  void Close() {
    auto& tree = Tree();
    while (tree.RowCount() > 0) tree.RemoveNode(0);  // no delete: the passwords stay
    window_->Close();
    window_.reset();
  }

  EnhancedTreeView& Tree() const { return window_->Get<EnhancedTreeView>("TreeView1"); }
  static std::shared_ptr<Connection> Record(const Node& node) {
    return node->ItemData<Connection>();
  }

  // The entry labelled `label`, at any depth.
  Node Find(const std::string& label) {
    std::function<Node(const Node&)> in = [&](const Node& parent) -> Node {
      for (int i = 0; i < parent->NodeCount(); ++i) {
        const Node node = parent->Node(i);
        if (node->Text() == label) return node;
        if (Node found = in(node)) return found;
      }
      return nullptr;
    };
    Node found =
        Tree().RootNodeCount() > 0 ? in(Tree().GetNodeParent(Tree().RootNodes(0))) : nullptr;
    EXPECT_TRUE(found) << "no entry " << label;
    return found;
  }

  // Remembers the identity of every connection now in the tree, by label.
  void Learn() {
    std::function<void(const Node&)> in = [&](const Node& parent) {
      for (int i = 0; i < parent->NodeCount(); ++i) {
        const Node node = parent->Node(i);
        if (!node->HasExpander()) uids_.emplace(node->Text(), Record(node)->UID);
        in(node);
      }
    };
    if (Tree().RootNodeCount() > 0) in(Tree().GetNodeParent(Tree().RootNodes(0)));
  }

  // The context menu's delete of the entry labelled `label`.
  void Delete(const std::string& label) {
    const Node node = Find(label);
    ASSERT_GE(node->Index(), 0) << label << " shows in no row";
    Controller::OnContextMenu(node, node->HasExpander() ? 2 : 4);
  }
  // The context menu's duplicate: "Duplicate of <label>", with a new identity and the
  // same password.
  void Duplicate(const std::string& label) {
    Controller::OnContextMenu(Find(label), 2);
    Learn();
  }
  // Drags `label` with the mouse into the folder `into`, or below the rows (the end of
  // the top level) when `into` is empty.
  void Drop(const std::string& label, const std::string& into) {
    auto& tree = Tree();
    auto y = [&](const std::string& row, int dy) {
      return tree.GetMeasure(0) + Find(row)->Index() * tree.NodeHeight() + dy;
    };
    const int to = into.empty() ? tree.Height() - 6 : y(into, 13);
    EXPECT_TRUE(fw::testing::MouseDrag(tree, 150, y(label, 9), 150, to)) << label;
  }
  // A JellyfiSSH import of one connection, "imported", in the group "Group"; it gets a
  // password as the detail pane's Save gives one.
  void Import() {
    const fw::FolderItem folder = fw::FolderItem::PreferencesFolder().Child("JellyFiSSH");
    std::string bookmark = "<bookmark><f0>imported</f0><f1>u</f1><f2>imported.example</f2>";
    for (int i = 3; i < 28; ++i) bookmark += "<f" + std::to_string(i) + "/>";
    bookmark += "<f28>Group</f28></bookmark>";
    std::filesystem::create_directories(folder.Path());
    testsupport::WriteFile(folder.Child("jellyfiSSHr12_bm.xml").AbsolutePath(),
                           "<jellyfissh>\n<list>\n" + bookmark + "\n</list>\n</jellyfissh>\n");
    JellyfisshImport().Process(false);
    Learn();
    Controller::SavePasswordToKeychain(Record(Find("imported")), "pw of imported");
  }

  // Whether the keyring holds the password of the connection labelled `label`.
  bool Stored(const std::string& label) {
    std::vector<desktop::testing::KeyringItem> items;
    EXPECT_EQ(desktop::testing::ListGenericItems("Portulan", uids_.at(label), &items),
              desktop::KeyringStatus::kOk);
    return !items.empty();
  }

  std::shared_ptr<Window1> window_;
  std::map<std::string, std::string> uids_;  // label -> identity, of every connection seen
  std::vector<std::string> messages_;
};

TEST_F(SharedPasswordDeleteTest, APasswordGoesExactlyWhenNoConnectionLeftHoldsItsIdentity) {
  struct Case {
    const char* what;
    std::function<void(SharedPasswordDeleteTest&)> steps;
    std::map<std::string, bool> stored;  // by label, afterwards
  };
  using T = SharedPasswordDeleteTest;
  // clang-format off
  const std::vector<Case> cases = {
      {"one of two copies deleted: the other keeps the password",
       [](T& t) { t.Delete("a1"); },
       {{"a1", true}, {"b", true}, {"c", true}, {"d1", true}}},
      {"both copies deleted, one after the other",
       [](T& t) { t.Delete("a1"); t.Delete("a2"); },
       {{"a1", false}, {"b", true}}},
      {"a closed folder holding both copies deleted",
       [](T& t) { t.Delete("H"); },
       {{"d1", false}, {"c", true}, {"a1", true}}},
      {"a folder holding one of two copies deleted",
       [](T& t) { t.Delete("F"); },
       {{"a1", true}, {"b", false}}},
      {"a copy dropped into the other's folder, then the folder deleted",
       [](T& t) { t.Drop("a2", "F"); t.Delete("F"); },
       {{"a1", false}, {"b", false}, {"c", true}}},
      {"a copy dropped into the other's folder, then the other deleted",
       [](T& t) { t.Drop("a2", "F"); t.Delete("a1"); },
       {{"a1", true}, {"b", true}}},
      {"a copy dropped out of its folder, which is then deleted, then the copies",
       [](T& t) {
         t.Drop("a1", "");
         t.Delete("F");
         EXPECT_TRUE(t.Stored("a1"));
         t.Delete("a2");
         EXPECT_TRUE(t.Stored("a1"));
         t.Delete("a1");
       },
       {{"a1", false}, {"b", false}, {"c", true}}},
      {"a duplicate and its source deleted one after the other",
       [](T& t) {
         t.Duplicate("c");
         t.Delete("c");
         EXPECT_TRUE(t.Stored("Duplicate of c"));
         t.Delete("Duplicate of c");
       },
       {{"c", false}, {"Duplicate of c", false}, {"a1", true}}},
      {"a duplicate of a copy outlives both copies",
       [](T& t) { t.Duplicate("a2"); t.Delete("a1"); t.Delete("a2"); },
       {{"a1", false}, {"Duplicate of a2", true}}},
      {"an import, then a copy and the imported folder deleted",
       [](T& t) { t.Import(); t.Delete("a2"); t.Delete("JellyfiSSH Import"); },
       {{"imported", false}, {"a1", true}, {"b", true}}},
      {"everything deleted, entry by entry",
       [](T& t) { for (const char* e : {"a1", "F", "a2", "G"}) t.Delete(e); },
       {{"a1", false}, {"b", false}, {"c", false}, {"d1", false}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh identities each time: other test programs use the same keyring meanwhile.
    const std::string a = testsupport::RandomHex(32), d = testsupport::RandomHex(32);
    Open({Folder("F", true, {Conn("a1", a), Conn("b", testsupport::RandomHex(32))}), Conn("a2", a),
          Folder("G", true,
                 {Conn("c", testsupport::RandomHex(32)),
                  Folder("H", false, {Conn("d1", d), Conn("d2", d)})})});
    c.steps(*this);
    Controller::FinishDeletingPasswords();
    for (const auto& [label, stored] : c.stored) EXPECT_EQ(Stored(label), stored) << label;
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    Close();
    TearDown();
    SetUp();
  }
}

}  // namespace
