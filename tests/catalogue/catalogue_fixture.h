// A main window with the named controls the controller reads, a private Preferences
// folder, a counting GUID maker, an in-memory keyring and a captured launch script.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/PreferencesWindow.h"
#include "catalogue/Controller.h"
#include "catalogue/DockMenu.h"
#include "catalogue/Prefs.h"
#include "catalogue/StatusMenu.h"
#include "controls/EnhancedPopupMenu.h"
#include "controls/EnhancedTreeView.h"
#include "launch/BaseApp.h"
#include "launch/UniversalScript.h"
#include "platform/desktop/keychain/keyring_backend.h"
#include "platform/desktop/keychain/memory_backend.h"
#include "platform/framework/controls.h"
#include "platform/framework/core/script_runner.h"
#include "platform/framework/services.h"
#include "platform/framework/window.h"
#include "tests/support/test_support.h"

namespace catalogue_test {

namespace fs = std::filesystem;
using Node = std::shared_ptr<fw::TreeViewNode>;

// The controls at the main window's design rectangles.
class TestMainWindow : public fw::Window {
 public:
  std::shared_ptr<EnhancedTreeView> tree;
  std::shared_ptr<fw::PagePanel> pane;
  int selection_changes = 0;

 protected:
  void Layout() override {
    SetTitle("Portulan");
    SetWidth(400);
    SetHeight(664);
    SetMinWidth(400);
    SetMinHeight(64);
    SetResizable(true);
  }

  void CreateControls() override {
    tree = Add(std::make_shared<EnhancedTreeView>(), "TreeView1");
    tree->SetBounds(20, 47, 360, 280);
    tree->SetLocks({true, true, true, true});
    tree->SetNodeHeight(18);
    // As the main window does: the tree reports a folder before it changes state.
    tree->NodeExpanded = [](const Node& node, int) { Controller::NotifyConnectionsChanged(node); };
    tree->NodeCollapsed = [](const Node& node, int) { Controller::NotifyConnectionsChanged(node); };
    tree->SelectionChanged = [this] { ShowSelection(); };

    auto popup = Add(std::make_shared<EnhancedPopupMenu>(), "AppPopupMenu");
    popup->SetBounds(181, 13, 114, 20);

    pane = Add(std::make_shared<fw::PagePanel>(), "PagePanel1");
    pane->SetBounds(0, 339, 400, 325);
    pane->SetPageCount(3);
    pane->SetLocks({true, false, true, true});
    auto group2 = Add(std::make_shared<fw::GroupBox>(), "GroupBox2");
    group2->SetBounds(20, 451, 360, 193);
    group2->SetContainer(pane.get(), 1);

    for (const char* name :
         {"ConnAddressEditField", "ConnUserEditField", "ConnLabelEditField", "ConnNotesEditField",
          "ConnPassEditField", "ConnPortEditField", "ConnEscCharEditField", "ConnDirEditField"}) {
      Add(std::make_shared<fw::EditField>(), name)->SetContainer(pane.get(), 0);
    }
    for (int i = 0; i < 6; ++i) {
      auto field = std::make_shared<fw::EditField>();
      field->SetIndex(i);
      Add(field, "ConnCmdEditField")->SetContainer(pane.get(), 0);
    }
    AddPopup("ConnTypePopupMenu", {"SSH", "SFTP", "FTP", "Telnet"});
    AddPopup("ConnVersionPopupMenu", {"Auto", "1", "2"});
    AddPopup("ConnEncPopupMenu", {"Auto", "3des", "blowfish", "aes256-ctr"});
    Add(std::make_shared<fw::EditField>(), "FolderLabelEditField")->SetContainer(pane.get(), 1);
    Add(std::make_shared<fw::EditField>(), "FolderNotesEditField")->SetContainer(pane.get(), 1);
  }

 private:
  void AddPopup(const char* name, const std::vector<std::string>& rows) {
    auto popup = Add(std::make_shared<EnhancedPopupMenu>(), name);
    for (const auto& row : rows) popup->AddRow(row);
    popup->SetContainer(pane.get(), 0);
  }

  // The page follows the selection, and the password field shows what the keyring
  // gives, as in the main window.
  void ShowSelection() {
    ++selection_changes;
    auto node = tree->SelectedNode();
    pane->SetValue(!node ? 2 : node->HasExpander() ? 1 : 0);
    if (node && !node->HasExpander()) {
      Get<fw::EditField>("ConnPassEditField")
          .SetText(Controller::PasswordForDetailPane(node->ItemData<Connection>()->UID));
    }
  }
};

class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace("catalogue", ::testing::TempDir());
    config_ = scratch_->path();
    config_env_.emplace("XDG_CONFIG_HOME", config_.string());

    Controller::SetGuidMaker([this](bool) {
      char uid[33];
      std::snprintf(uid, sizeof uid, "%032X", ++guids_);
      return std::string(uid);
    });
    keyring_ = std::make_shared<desktop::MemoryKeyringBackend>();
    desktop::SetKeyringBackendForTesting(keyring_);
    fw::SetScriptHook([this](int number, const std::vector<fw::ScriptParam>& params) {
      EXPECT_EQ(number, 168);
      for (const auto& p : params) launches_.push_back(p.text);
    });
    BaseApp::Running = false;
    Prefs::prefsPlist = nullptr;
    Prefs::changedNode = nullptr;
    Controller::ConnectionList = nullptr;

    window_ = fw::Window::Create<TestMainWindow>();
    Controller::SetMainWindowAccessor([this] { return window_; });
    fw::SetMessageBoxHook([this](const std::string& text) { messages_.push_back(text); });
  }

  void TearDown() override {
    Controller::SetMainWindowAccessor(nullptr);
    if (window_) {
      // Closing saves nothing here: the test window has no Close handler.
      window_->Close();
      window_.reset();
    }
    Prefs::prefsPlist = nullptr;
    Prefs::changedNode = nullptr;
    Controller::ConnectionList = nullptr;
    Controller::CarbonEvents = nullptr;
    // A window still shown when the test program ends would be torn down after Qt.
    PreferencesWindow::Shared()->Hide();
    StatusMenu::items.clear();
    StatusMenu::StatusItem = nullptr;
    fw::SetMessageBoxHook([](const std::string&) {});
    fw::SetScriptHook(nullptr);
    desktop::SetKeyringBackendForTesting(nullptr);
    Controller::SetGuidMaker(nullptr);
    config_env_.reset();
    scratch_.reset();
  }

  // The window as the program opens it: pop-up rows, then the preferences load.
  void Open() { Controller::OnWindowOpen(); }

  EnhancedTreeView& Tree() { return *window_->tree; }
  EnhancedPopupMenu& AppPopup() { return window_->Get<EnhancedPopupMenu>("AppPopupMenu"); }
  fw::EditField& Field(const std::string& name) { return window_->Get<fw::EditField>(name); }
  fs::path PrefsPath() const { return config_ / Prefs::kPrefsFileName; }

  // Records placed by hand: the folder is appended to `parent` (nullptr: top level).
  Node Folder(const std::string& label, const Node& parent = nullptr, bool expanded = true) {
    auto f = Controller::GetNewConnectionFolder();
    f->Label = label;
    auto node = Controller::AddConnectionFolder(f, false, nullptr);
    node->SetExpanded(expanded, true);
    Attach(node, parent);
    return node;
  }
  // With `uid`, the connection has that identity (as a hand-copied entry may) from the
  // start: an identity never changes in the tree.
  Node Conn(const std::string& label, const Node& parent = nullptr, const std::string& uid = "") {
    auto c = Controller::GetNewConnection();
    c->Label = label;
    if (!uid.empty()) c->UID = uid;
    c->Address = label + ".example";
    auto node = Controller::AddConnection(c, false, nullptr);
    Attach(node, parent);
    return node;
  }
  static std::shared_ptr<Connection> Record(const Node& node) {
    return node->ItemData<Connection>();
  }

  // The labels of the shown rows, a folder's children indented by two blanks.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (int r = 0; r < Tree().RowCount(); ++r) {
      auto node = Tree().NodeAtRow(r);
      std::string indent;
      for (auto p = Tree().GetNodeParent(node); p && Tree().GetNodeParent(p);
           p = Tree().GetNodeParent(p)) {
        indent += "  ";
      }
      rows.push_back(indent + node->Text());
    }
    return rows;
  }

  fs::path config_;
  std::shared_ptr<TestMainWindow> window_;
  std::shared_ptr<desktop::MemoryKeyringBackend> keyring_;
  std::vector<std::string> launches_;
  // What message boxes showed, in order.
  std::vector<std::string> messages_;
  unsigned guids_ = 0;

 private:
  void Attach(const Node& node, const Node& parent) {
    if (parent) {
      parent->AppendNode(node);
    } else {
      Tree().AppendNode(node);
    }
  }

  std::optional<testsupport::TempDir> scratch_;
  std::optional<testsupport::ScopedEnv> config_env_;
};

// A catalogue whose connections open through the real launch script 168, with only the
// programs in `bin` on the PATH and `run` as the runtime folder (the password pipe is
// made there). Failures the launches report are kept in failures_.
class RealScriptTest : public CatalogueTest {
 protected:
  void UseRealScript(const fs::path& bin, const fs::path& run) {
    path_.emplace("PATH", bin.string());
    runtime_.emplace("XDG_RUNTIME_DIR", run.string());
    fw::SetScriptHook(nullptr);
    fw::ScriptOptions options;
    options.resources_folder = PORTULAN_TREE "/Resources";
    SetUniversalScriptOptions(options);
    BaseApp::SetFailureReporter(
        [this](const std::string& message) { failures_.push_back(message); });
  }

  void TearDown() override {
    BaseApp::SetFailureReporter(nullptr);
    SetUniversalScriptOptions({});
    runtime_.reset();
    path_.reset();
    CatalogueTest::TearDown();
  }

  std::vector<std::string> failures_;

 private:
  std::optional<testsupport::ScopedEnv> path_, runtime_;
};

}  // namespace catalogue_test
