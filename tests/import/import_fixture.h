// The real main window with an existing catalogue entry saved to the Preferences
// folder, an in-memory keyring, captured message boxes, and helpers that put the import
// sources where the importers read them and describe the catalogue tree.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/Window1.h"
#include "catalogue/Controller.h"
#include "catalogue/Prefs.h"
#include "controls/EnhancedTreeView.h"
#include "platform/desktop/keychain/keyring_backend.h"
#include "platform/desktop/keychain/memory_backend.h"
#include "platform/framework/core/folder_item.h"
#include "platform/framework/services.h"
#include "tests/support/test_support.h"

namespace importtest {

namespace fs = std::filesystem;
using Node = std::shared_ptr<fw::TreeViewNode>;

inline const std::string kData = PORTULAN_TEST_DATA;

class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keyring_ = std::make_shared<desktop::MemoryKeyringBackend>();
    desktop::SetKeyringBackendForTesting(keyring_);
    fw::SetMessageBoxHook([this](const std::string& text) { messages_.push_back(text); });
    window_ = Window1::Shared();
    // What the catalogue held before: a folder, open, with one connection, selected.
    auto folder = Controller::GetNewConnectionFolder();
    folder->Label = "Existing";
    existing_ = Controller::AddConnectionFolder(folder, false, nullptr);
    Tree().AppendNode(existing_);
    auto conn = Controller::GetNewConnection();
    conn->Label = "kept";
    existing_->AppendNode(Controller::AddConnection(conn, false, nullptr));
    existing_->SetExpanded(true);
    Tree().SetSelectedIndex(1);
    Controller::SavePrefs(nullptr);
    saved_before_ = SavedCatalogue();
  }

  void TearDown() override {
    auto& tree = Tree();
    while (tree.RowCount() > 0) tree.RemoveNode(0);
    window_->Close();  // saves the empty catalogue for the next test
    window_.reset();
    // The next main window listens anew; the menu a dock read goes now, not after the
    // menus' own registry at exit.
    Controller::CarbonEvents = nullptr;
    Prefs::prefsPlist = nullptr;
    std::error_code ec;
    fs::remove_all(Config() / "JellyFiSSH", ec);
    fs::remove_all(Config() / "TelnetLauncher", ec);
    fw::SetMessageBoxHook([](const std::string&) {});
    desktop::SetKeyringBackendForTesting(nullptr);
  }

  static fs::path Config() { return fw::FolderItem::PreferencesFolder().Path(); }
  static fs::path JellyfishFile() { return Config() / "JellyFiSSH" / "jellyfiSSHr12_bm.xml"; }
  static fs::path TelnetLauncherFile() { return Config() / "TelnetLauncher" / "Preferences"; }

  // Puts `bytes` where an importer reads its source, in place of whatever stood there
  // (also a file its owner may not write to: the folder is the test's).
  static void PutSource(const fs::path& where, const std::string& bytes) {
    fs::create_directories(where.parent_path());
    std::error_code ec;
    fs::remove(where, ec);
    std::ofstream out(where, std::ios::binary);
    out << bytes;
    out.close();
    EXPECT_TRUE(out) << "cannot put the source " << where;
  }

  static std::string SavedCatalogue() {
    return testsupport::ReadFile(Config() / Prefs::kPrefsFileName);
  }

  EnhancedTreeView& Tree() const { return window_->Get<EnhancedTreeView>("TreeView1"); }

  // The catalogue as lines: "[Label]" for a folder ("+" after it while open), for a
  // connection "Label = User@Address:Port Type/Version/Encryption", indented by two
  // blanks per level.
  std::vector<std::string> Outline() const {
    std::vector<std::string> lines;
    for (int i = 0; i < Tree().RootNodeCount(); ++i) Describe(Tree().RootNodes(i), 0, lines);
    return lines;
  }
  // The same for one node and what it holds.
  static std::vector<std::string> Outline(const Node& node) {
    std::vector<std::string> lines;
    Describe(node, 0, lines);
    return lines;
  }

  // The connections below `node`, in tree order.
  static std::vector<std::shared_ptr<Connection>> Connections(const Node& node) {
    std::vector<std::shared_ptr<Connection>> found;
    if (!node->HasExpander()) found.push_back(node->ItemData<Connection>());
    for (int i = 0; i < node->NodeCount(); ++i) {
      for (auto& c : Connections(node->Node(i))) found.push_back(c);
    }
    return found;
  }

  // The last top-level entry: an import's root folder.
  Node LastRoot() const { return Tree().RootNodes(Tree().RootNodeCount() - 1); }

  // What one successful import leaves beside the entries that were there: those as they
  // were and still selected, its root folder last, the catalogue saved with it and
  // indexed, and a fresh identity for each of its `connections`.
  void ExpectOneImportSavedBeside(const std::string& root_label, std::size_t connections) {
    EXPECT_EQ(Tree().RootNodeCount(), 2);
    EXPECT_EQ(Outline(existing_),
              (std::vector<std::string>{"[Existing]+", "  kept = @: SSH/Auto/Auto"}));
    EXPECT_EQ(Tree().SelectedIndex(), 1);
    EXPECT_NE(SavedCatalogue().find("<string>" + root_label + "</string>"), std::string::npos);
    ASSERT_TRUE(Controller::ConnectionList);
    EXPECT_EQ(Controller::ConnectionList->size(), connections + 1);
    std::set<std::string> uids;
    for (const auto& c : Connections(LastRoot())) {
      EXPECT_EQ(c->UID.size(), 32u);
      uids.insert(c->UID);
    }
    EXPECT_EQ(uids.size(), connections);
  }

  // A later change saves; the file then holds the tree whole, as a restart shows.
  void ExpectTheNextSaveKeepsTheTree() {
    const auto outline = Outline();
    Controller::SavePrefs(nullptr);
    window_->Close();
    Prefs::prefsPlist = nullptr;
    window_ = Window1::Shared();
    EXPECT_EQ(Outline(), outline);
  }

  // Puts each case's source in place of the last one's (`source` is the importer's
  // file), runs `import` and expects it to fail with the catalogue, in the tree and on
  // disk, as it was.
  struct Source {
    const char* name;
    std::function<void()> put;
  };
  void ExpectEachFailsChangingNothing(const fs::path& source, const std::vector<Source>& cases,
                                      const std::function<void()>& import) {
    const auto before = Outline();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      std::error_code ec;
      fs::remove_all(source.parent_path(), ec);
      c.put();
      import();
      EXPECT_EQ(Outline(), before);
      EXPECT_EQ(SavedCatalogue(), saved_before_);
    }
  }

  std::shared_ptr<Window1> window_;
  std::shared_ptr<desktop::MemoryKeyringBackend> keyring_;
  std::vector<std::string> messages_;
  Node existing_;
  std::string saved_before_;

 private:
  static void Describe(const Node& node, int depth, std::vector<std::string>& lines) {
    const std::string indent(2 * depth, ' ');
    if (node->HasExpander()) {
      auto folder = node->ItemData<ConnectionFolder>();
      EXPECT_EQ(node->Text(), folder->Label);
      lines.push_back(indent + "[" + folder->Label + "]" + (node->Expanded() ? "+" : ""));
      for (int i = 0; i < node->NodeCount(); ++i) Describe(node->Node(i), depth + 1, lines);
    } else {
      auto c = node->ItemData<Connection>();
      EXPECT_EQ(node->Text(), c->Label);
      lines.push_back(indent + c->Label + " = " + c->User + "@" + c->Address + ":" + c->Port + " " +
                      c->Type + "/" + c->Version + "/" + c->Encryption);
    }
  }
};

}  // namespace importtest
