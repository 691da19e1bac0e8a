// The detail pane's Save in the main window, on a catalogue file as a person keeps it: it
// writes back what the pane shows and keeps what it does not show, and with the test
// session's own keyring it leaves the connection's item labelled and commented from the
// connection, whatever the keyring's state was at the Saves before.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Window1.h"
#include "catalogue/Controller.h"
#include "catalogue/Prefs.h"
#include "controls/EnhancedTreeView.h"
#include "platform/desktop/keychain/keyring_backend.h"
#include "platform/desktop/keychain/keyring_inspection.h"
#include "platform/desktop/keychain/memory_backend.h"
#include "platform/framework/controls.h"
#include "platform/framework/core/folder_item.h"
#include "platform/framework/core/script_runner.h"
#include "platform/framework/services.h"
#include "tests/support/test_support.h"

namespace {

using Node = std::shared_ptr<fw::TreeViewNode>;

// A connection entry of the catalogue file; no commands key when `commands` is null.
std::string ConnectionXml(const std::string& label, const std::string& uid,
                          const std::string& notes, const std::vector<std::string>* commands) {
  std::string xml = "\t\t<dict>\n\t\t\t<key>Label</key>\n\t\t\t<string>" + label +
                    "</string>\n\t\t\t<key>Notes</key>\n\t\t\t<string>" + notes +
                    "</string>\n\t\t\t<key>UID</key>\n\t\t\t<string>" + uid +
                    "</string>\n\t\t\t<key>Address</key>\n\t\t\t<string>" + label +
                    ".example</string>\n";
  if (commands != nullptr) {
    xml += "\t\t\t<key>Commands</key>\n\t\t\t<array>\n";
    for (const auto& command : *commands) xml += "\t\t\t\t<string>" + command + "</string>\n";
    xml += "\t\t\t</array>\n";
  }
  return xml + "\t\t</dict>\n";
}

class DetailPaneSaveTest : public ::testing::Test {
 public:  // the cases' steps call the helpers
  void SetUp() override {
    fw::SetMessageBoxHook([this](const std::string& text) { messages_.push_back(text); });
  }

  void TearDown() override {
    if (window_) Close();
    fw::SetMessageBoxHook([](const std::string&) {});
    fw::SetScriptHook(nullptr);
  }

  // Starts the main window on a catalogue file of these entries.
  void Open(const std::string& entries) {
    std::filesystem::create_directories(fw::FolderItem::PreferencesFolder().Path());
    testsupport::WriteFile(Prefs::GetPrefsFile().AbsolutePath(),
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<plist version=\"1.0\">\n<dict>\n"
                           "\t<key>Connections</key>\n\t<array>\n" +
                               entries + "\t</array>\n</dict>\n</plist>\n");
    window_ = Window1::Shared();
  }

  // Closes the window as the program's end does: it saves the catalogue.
  void Close() {
    window_->Close();
    window_.reset();
  }

  EnhancedTreeView& Tree() const { return window_->Get<EnhancedTreeView>("TreeView1"); }
  fw::EditField& Field(const std::string& name, int index = -1) const {
    return index < 0 ? window_->Get<fw::EditField>(name) : window_->Get<fw::EditField>(name, index);
  }

  Node Row(const std::string& label) const {
    for (int r = 0; r < Tree().RowCount(); ++r) {
      if (Tree().NodeAtRow(r)->Text() == label) return Tree().NodeAtRow(r);
    }
    ADD_FAILURE() << "no row " << label;
    return nullptr;
  }
  void Select(const std::string& label) { Tree().SetSelectedIndex(Row(label)->Index()); }
  // The connection page's Save button, as a click gives it.
  void Save() { window_->Get<fw::PushButton>("SaveButton", 0).Push(); }

  std::shared_ptr<Window1> window_;
  std::vector<std::string> messages_;
};

// ---- commands

// The pane shows six command fields. Its Save makes them the first six commands and keeps
// the ones past the sixth as stored; a shorter list is filled up to six, as it always was.
TEST_F(DetailPaneSaveTest, SaveKeepsTheCommandsPastTheSixthAndReadsBackAsShown) {
  using Commands = std::vector<std::string>;
  const Commands eight = {"c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8"};
  const Commands two = {"c1", "c2"};
  struct Case {
    const char* what;
    const Commands* stored;                          // null: the entry has no commands
    std::vector<std::pair<int, std::string>> typed;  // field index, new text
    Commands saved;
  };
  const Case cases[] = {
      {"eight, only the label changed", &eight, {}, eight},
      {"eight, the first field changed and the sixth emptied",
       &eight,
       {{0, "new first"}, {5, ""}},
       {"new first", "c2", "c3", "c4", "c5", "", "c7", "c8"}},
      {"two: the empty fields fill six", &two, {}, {"c1", "c2", "", "", "", ""}},
      {"none, the third field typed", nullptr, {{2, "c3"}}, {"", "", "c3", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(ConnectionXml("box", testsupport::RandomHex(32), "", c.stored));
    Select("box");
    for (int i = 0; i < 6; ++i) {
      const bool has = c.stored != nullptr && static_cast<std::size_t>(i) < c.stored->size();
      EXPECT_EQ(Field("ConnCmdEditField", i).Text(), has ? (*c.stored)[i] : "") << i;
    }
    Field("ConnLabelEditField").SetText("renamed");
    for (const auto& [index, text] : c.typed) Field("ConnCmdEditField", index).SetText(text);
    Save();
    Close();

    // What the file holds, as the next start reads it.
    window_ = Window1::Shared();
    Select("renamed");
    EXPECT_EQ(Tree().SelectedNode()->ItemData<Connection>()->Commands, c.saved);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Field("ConnCmdEditField", i).Text(), c.saved[i]) << i;
    Close();
  }
  EXPECT_TRUE(messages_.empty());
}

// Opening from the pane passes the six commands it shows, also for a connection that
// has more.
TEST_F(DetailPaneSaveTest, OpenFromThePanePassesTheSixCommandsItShows) {
  std::vector<std::string> launched;
  fw::SetScriptHook([&](int, const std::vector<fw::ScriptParam>& params) {
    for (const auto& p : params) launched.push_back(p.text);
  });
  const std::vector<std::string> eight = {"c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8"};
  Open(ConnectionXml("box", testsupport::RandomHex(32), "", &eight));
  Select("box");
  Save();
  window_->Get<fw::PushButton>("OpenButton").Push();
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_NE(launched[0].find("Commands: \"c1;c2;c3;c4;c5;c6\""), std::string::npos) << launched[0];
  EXPECT_EQ(Tree().SelectedNode()->ItemData<Connection>()->Commands, eight);
}

// ---- the keyring item

// The connection "box" has its item, holding "stored", in a collection of the test's own,
// which the steps lock and unlock as the desktop does; "other" has none.
class DetailPaneKeyringTest : public DetailPaneSaveTest {
 public:
  void SetUp() override {
    TESTSUPPORT_SKIP_WITHOUT_TEST_KEYRING();
    DetailPaneSaveTest::SetUp();
    desktop::SetKeyringBackendForTesting(nullptr);
  }

  void TearDown() override {
    DetailPaneSaveTest::TearDown();
    if (!collection_.empty()) desktop::testing::DeleteCollection(collection_);
    collection_.clear();
    for (const std::string& uid : uids_) {
      desktop::ActiveKeyringBackend()->DeleteGeneric("Portulan", uid);
    }
    uids_.clear();
    messages_.clear();
    desktop::SetKeyringBackendForTesting(std::make_shared<desktop::MemoryKeyringBackend>());
  }

  // The catalogue gives "box" the notes `notes`; its item has the comment `comment`.
  void Open(const std::string& notes, const std::string& comment) {
    uids_ = {testsupport::RandomHex(32), testsupport::RandomHex(32)};
    ASSERT_EQ(desktop::testing::CreateCollection("Portulan test " + testsupport::RandomHex(8), "pw",
                                                 &collection_),
              desktop::KeyringStatus::kOk);
    ASSERT_EQ(desktop::testing::AddGenericItemTo(collection_, "Portulan", uids_[0], "stored",
                                                 {"Portulan: box", comment}),
              desktop::KeyringStatus::kOk);
    DetailPaneSaveTest::Open(ConnectionXml("box", uids_[0], notes, nullptr) +
                             ConnectionXml("other", uids_[1], "", nullptr));
  }

  void Lock() {
    ASSERT_EQ(desktop::testing::LockCollection(collection_), desktop::KeyringStatus::kOk);
  }
  void Unlock() {
    ASSERT_EQ(desktop::testing::UnlockCollection(collection_, "pw"), desktop::KeyringStatus::kOk);
  }

  // The item of "box", as another program sees it.
  desktop::testing::KeyringItem Item() {
    std::vector<desktop::testing::KeyringItem> items;
    EXPECT_EQ(desktop::testing::ListGenericItems("Portulan", uids_[0], &items),
              desktop::KeyringStatus::kOk);
    EXPECT_EQ(items.size(), 1u);
    return items.empty() ? desktop::testing::KeyringItem{} : items[0];
  }

  std::string collection_;
  std::vector<std::string> uids_;  // of "box" and "other"
};

TEST_F(DetailPaneKeyringTest, TheItemCarriesTheLabelAndNotesOfTheLastSaveThatCouldReachIt) {
  using T = DetailPaneKeyringTest;
  struct Case {
    const char* what;
    const char* notes;    // in the catalogue
    const char* comment;  // of the item
    std::function<void(T&)> steps;
    const char* secret;
    const char* label;
    const char* comment_after;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"notes saved while locked stay off the item, and nobody is asked to unlock",
       "", "",
       [](T& t) { t.Lock(); t.Select("box"); t.Field("ConnNotesEditField").SetText("first");
                  t.Save(); t.Unlock(); },
       "stored", "Portulan: box", ""},
      {"notes saved while locked, then changed again and saved once unlocked",
       "", "",
       [](T& t) { t.Lock(); t.Select("box"); t.Field("ConnNotesEditField").SetText("first");
                  t.Save(); t.Unlock(); t.Field("ConnNotesEditField").SetText("second");
                  t.Save(); },
       "stored", "Portulan: box", "second"},
      {"notes saved while locked, then saved unchanged once unlocked",
       "", "",
       [](T& t) { t.Lock(); t.Select("box"); t.Field("ConnNotesEditField").SetText("first");
                  t.Save(); t.Unlock(); t.Save(); },
       "stored", "Portulan: box", "first"},
      {"notes saved while locked, then selected again once unlocked and saved unchanged",
       "", "",
       [](T& t) { t.Lock(); t.Select("box"); t.Field("ConnNotesEditField").SetText("first");
                  t.Save(); t.Unlock(); t.Select("other"); t.Select("box"); t.Save(); },
       "stored", "Portulan: box", "first"},
      {"label saved while locked, then a new password typed once unlocked",
       "", "",
       [](T& t) { t.Lock(); t.Select("box"); t.Field("ConnLabelEditField").SetText("renamed");
                  t.Save(); t.Unlock(); t.Field("ConnPassEditField").SetText("typed");
                  t.Save(); },
       "typed", "Portulan: renamed", ""},
      {"notes changed while the program was not running, a new password saved",
       "notes in the file", "older notes",
       [](T& t) { t.Select("box"); t.Field("ConnPassEditField").SetText("typed"); t.Save(); },
       "typed", "Portulan: box", "notes in the file"},
      {"notes changed while the program was not running, saved unchanged",
       "notes in the file", "older notes",
       [](T& t) { t.Select("box"); t.Save(); },
       "stored", "Portulan: box", "notes in the file"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(c.notes, c.comment);
    c.steps(*this);
    const desktop::testing::KeyringItem item = Item();
    EXPECT_EQ(item.secret, c.secret);
    EXPECT_EQ(item.label, c.label);
    EXPECT_EQ(item.Attribute("comment"), c.comment_after);
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    TearDown();
    SetUp();
  }
}

}  // namespace
