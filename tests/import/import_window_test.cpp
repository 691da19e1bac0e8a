// The import window: its controls as it opens, the layout for each source, the Import
// button with its one failure message, and how File > Import and File > Close reach it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/MenuBar1.h"
#include "import/ImportWindow.h"
#include "import/JellyfisshImport.h"
#include "import/TelnetLauncherImport.h"
#include "import_fixture.h"
#include "platform/desktop/services/launcher_entry.h"
#include "platform/framework/application.h"
#include "platform/framework/controls.h"
#include "platform/framework/core/script_runner.h"
#include "tests/support/dock_client.h"
#include "tests/support/test_support.h"

namespace importtest {
namespace {

const char kFailure[] =
    "Files required by import were not found or an error occured during their processing.";

using testsupport::OrdinaryFileAccess;

// Records the flag it is run with.
class RecordingImport : public BaseImport {
 public:
  explicit RecordingImport(std::vector<bool>* runs) : runs_(runs) {}
  void Process(bool importPasswords) override { runs_->push_back(importPasswords); }

 private:
  std::vector<bool>* runs_;
};

class ImportWindowTest : public ImportTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    import_ = ImportWindow::Shared();
  }
  void TearDown() override {
    fw::SetScriptHook(nullptr);
    if (import_) import_->Close();
    import_.reset();
    ImportTest::TearDown();
  }

  fw::PopupMenu& Popup() const { return import_->Get<fw::PopupMenu>("ImportPopupMenu"); }
  fw::CheckBox& Box() const { return import_->Get<fw::CheckBox>("CheckBox1"); }
  fw::Control& Group() const { return import_->Get<fw::Canvas>("Canvas1"); }
  fw::Control& Button() const { return import_->Get<fw::PushButton>("PushButton1"); }
  fw::Control& Wheel() const { return import_->Get<fw::ProgressWheel>("ProgressWheel1"); }
  std::string Text(const char* name) const { return import_->Get<fw::StaticText>(name).Text(); }

  // How much taller than designed the hint shows in the font in use: what stands below
  // it stands lower by as much.
  int Taller() const {
    const fw::Rect shown = import_->Get<fw::StaticText>("StaticText2").ShownBounds();
    return std::max(0, shown.top + shown.height - (52 + 79));
  }

  // A press on the Import button as the user makes it.
  bool PressImport() { return import_->PushButton1_MouseDown(40, 10); }

  std::shared_ptr<ImportWindow> import_;
  std::vector<std::string> launches_;  // the launch records, when a test records them
};

TEST_F(ImportWindowTest, OpensForTelnetLauncherWithThePasswordGroup) {
  EXPECT_EQ(import_->Title(), "Import");
  EXPECT_EQ(import_->Width(), 300);
  EXPECT_EQ(import_->Height(), 320 + Taller());
  EXPECT_TRUE(import_->CloseBox());
  EXPECT_TRUE(import_->MinimizeBox());
  EXPECT_FALSE(import_->ZoomBox());
  EXPECT_FALSE(import_->Resizable());
  EXPECT_EQ(Popup().ListCount(), 2);
  EXPECT_EQ(Popup().List(0), "TelnetLauncher");
  EXPECT_EQ(Popup().List(1), "Jellyfish");
  EXPECT_EQ(Popup().ListIndex(), 0);
  EXPECT_NE(std::dynamic_pointer_cast<TelnetLauncherImport>(import_->Import), nullptr);
  EXPECT_TRUE(Group().Visible());
  EXPECT_TRUE(Box().IsShown());
  EXPECT_FALSE(Box().Value());
  EXPECT_EQ(Box().Caption(), "Import Passwords");
  EXPECT_EQ(Text("StaticText2"),
            "Start import by clicking Import button.\r"
            "No items will be removed or overwritten by import.\r"
            "New folder with name of importing application will be created. This folder "
            "contains imported items.\r\rYou can repeat same import as much possible.\r");
  EXPECT_EQ(Text("StaticText1"),
            "Passwords are stored in Keychain. Portulan will scan keychains for imported items. "
            "As Portulan hasn't access for passwords for those items, Keychain dialog will "
            "appear for each item. You have to click Allow once or Always Allow in dialogs.");
  EXPECT_EQ(import_->Get<fw::PushButton>("PushButton1").Caption(), "Import");
  EXPECT_TRUE(import_->Get<fw::PushButton>("PushButton1").Default());
  EXPECT_EQ(Button().Top(), 288 + Taller());
  EXPECT_EQ(Wheel().Top(), 290 + Taller());
  EXPECT_FALSE(Wheel().Visible());
}

// Each control where the window's design puts it (at the height it opens with; below
// the hint, lower by as much as the hint shows taller); both hints several lines of
// 11-point text, left-aligned.
TEST_F(ImportWindowTest, EveryControlAtItsDesignPlaceWithItsText) {
  struct Placed {
    const char* name;
    fw::Rect rect;
  };
  const int t = Taller();
  const Placed placed[] = {
      {"ImportPopupMenu", {20, 14, 260, 20}},    {"StaticText2", {20, 52, 260, 79}},
      {"Canvas1", {20, 150 + t, 260, 128}},      {"CheckBox1", {21, 151 + t, 250, 20}},
      {"StaticText1", {43, 175 + t, 237, 108}},  {"PushButton1", {110, 288 + t, 80, 20}},
      {"ProgressWheel1", {88, 290 + t, 16, 16}},
  };
  for (const auto& p : placed) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(import_->Get<fw::Control>(p.name).Bounds(), p.rect);
  }
  EXPECT_EQ(Box().Container(), &Group());
  EXPECT_EQ(import_->Get<fw::Control>("StaticText1").Container(), &Group());
  for (const char* name : {"StaticText2", "StaticText1"}) {
    SCOPED_TRACE(name);
    auto& hint = import_->Get<fw::StaticText>(name);
    EXPECT_EQ(hint.TextSize(), 11);
    EXPECT_TRUE(hint.MultiLine());
    EXPECT_EQ(hint.TextAlign(), fw::StaticText::kLeft);
  }
}

// The hint, taller in its 11-point font than its box, keeps its designed top, 18 pixels
// under the pop-up menu, and grows downward; the password group and the button keep
// their designed distances below it as it shows, and the window grows with them.
TEST_F(ImportWindowTest, TheHintKeepsItsTopAndWhatIsBelowItMovesDown) {
  auto& hint = import_->Get<fw::StaticText>("StaticText2");
  for (int row : {0, 1, 0}) {
    SCOPED_TRACE(Popup().List(row));
    Popup().SetListIndex(row);
    const fw::Rect shown = hint.ShownBounds();
    EXPECT_EQ(hint.TextSize(), 11);
    EXPECT_EQ(shown.top, 52);
    EXPECT_EQ(shown.top, Popup().Top() + Popup().Height() + 18);
    EXPECT_GE(shown.height, 79);
    const int bottom = shown.top + shown.height;
    if (row == 0) {
      // 19 pixels under the hint, as designed (150 under 131).
      EXPECT_EQ(Group().Top(), bottom + 19);
      EXPECT_EQ(Group().Height(), 128);
      EXPECT_EQ(import_->Height() - (Group().Top() + Group().Height()), 42);
    } else {
      EXPECT_EQ(Button().Top(), bottom + 9);  // 140 under 131
    }
  }
}

// Without the password group the button stands right below the hint as designed, or
// below it as it shows where the font makes it taller than designed.
TEST_F(ImportWindowTest, EachSourceHasItsLayoutHoweverOftenTheRowsSwitch) {
  auto& hint = import_->Get<fw::StaticText>("StaticText2");
  const fw::Rect shown = hint.ShownBounds();
  const int taller = Taller();
  std::shared_ptr<BaseImport> previous = import_->Import;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Popup().SetListIndex(1);
    EXPECT_NE(std::dynamic_pointer_cast<JellyfisshImport>(import_->Import), nullptr);
    EXPECT_NE(import_->Import, previous);
    previous = import_->Import;
    EXPECT_EQ(import_->Height(), 172 + taller);
    EXPECT_FALSE(Group().Visible());
    EXPECT_FALSE(Box().IsShown());
    EXPECT_EQ(Button().Top(), 140 + taller);
    EXPECT_EQ(Wheel().Top(), 142 + taller);
    EXPECT_GE(Button().ShownBounds().top, shown.top + shown.height);

    Popup().SetListIndex(0);
    EXPECT_NE(std::dynamic_pointer_cast<TelnetLauncherImport>(import_->Import), nullptr);
    EXPECT_NE(import_->Import, previous);
    previous = import_->Import;
    EXPECT_EQ(import_->Height(), 320 + taller);
    EXPECT_TRUE(Box().IsShown());
    EXPECT_EQ(Group().Top(), 150 + taller);
    EXPECT_EQ(Group().Height(), 128);
    EXPECT_EQ(Button().Top(), 288 + taller);
    EXPECT_EQ(Wheel().Top(), 290 + taller);
  }
}

// The box keeps its state while hidden, and whichever importer runs gets it.
TEST_F(ImportWindowTest, TheBoxIsPassedToWhicheverImporterRuns) {
  std::vector<bool> runs;
  Box().SetValue(true);
  Popup().SetListIndex(1);
  import_->Import = std::make_shared<RecordingImport>(&runs);
  EXPECT_FALSE(PressImport());
  Box().SetValue(false);
  PressImport();
  EXPECT_EQ(runs, (std::vector<bool>{true, false}));
  Box().SetValue(true);
  Popup().SetListIndex(0);
  EXPECT_TRUE(Box().Value());
  EXPECT_TRUE(Box().IsShown());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ImportWindowTest, ImportRunsTheChosenImporterEveryTime) {
  PutSource(JellyfishFile(), testsupport::ReadFile(kData + "/jellyfissh_bookmarks.xml"));
  Popup().SetListIndex(1);
  PressImport();
  PressImport();
  EXPECT_TRUE(messages_.empty());
  ASSERT_EQ(Tree().RootNodeCount(), 3);
  EXPECT_EQ(Tree().RootNodes(1)->Text(), "JellyfiSSH Import");
  EXPECT_EQ(Tree().RootNodes(2)->Text(), "JellyfiSSH Import");
  EXPECT_EQ(Outline(Tree().RootNodes(1)), Outline(Tree().RootNodes(2)));
  EXPECT_FALSE(Wheel().Visible());
}

// Any failure gives the one message; the wheel goes again, the window stays open with
// its importer, and a source that failed before its root folder changed nothing.
TEST_F(ImportWindowTest, FailuresShowTheOneMessage) {
  const std::vector<Source> cases = {
      {"Missing", [] {}},
      {"Folder", [] { fs::create_directories(TelnetLauncherFile()); }},
      {"BrokenXml",
       [] { PutSource(TelnetLauncherFile(), "<Groups><Group name='broken'></Groups>"); }},
      {"NotReadable",
       [] {
         PutSource(TelnetLauncherFile(), "<Groups/>");
         fs::permissions(TelnetLauncherFile(), fs::perms::none);
         OrdinaryFileAccess ordinary;
         EXPECT_FALSE(std::ifstream(TelnetLauncherFile()).is_open()) << "the file is readable";
       }},
  };
  const auto importer = import_->Import;
  ExpectEachFailsChangingNothing(TelnetLauncherFile(), cases, [this, &importer] {
    messages_.clear();
    {
      OrdinaryFileAccess ordinary;  // root would read the file above
      EXPECT_FALSE(PressImport());
    }
    EXPECT_EQ(messages_, std::vector<std::string>{kFailure});
    EXPECT_FALSE(Wheel().Visible());
    EXPECT_FALSE(import_->Closed());
    EXPECT_EQ(import_->Import, importer);
  });
  messages_ = {kFailure};

  // The same importer runs again once the file is mended.
  PutSource(TelnetLauncherFile(), "<Groups><Group name='mended'/></Groups>");
  PressImport();
  EXPECT_EQ(messages_.size(), 1u);
  EXPECT_EQ(Outline(LastRoot()),
            (std::vector<std::string>{"[TelnetLauncher Import]", "  [mended]"}));

  // Exceptions of any kind are caught.
  struct Thrower : BaseImport {
    void Process(bool) override { throw 42; }
  };
  import_->Import = std::make_shared<Thrower>();
  PressImport();
  import_->Import = nullptr;
  PressImport();
  EXPECT_EQ(messages_, (std::vector<std::string>{kFailure, kFailure, kFailure}));
}

// A file in another encoding than its declaration names is no source, from whichever
// program it comes: the one message, and the catalogue as it was. The same bytes
// encoded as declared import into either program's root folder.
TEST_F(ImportWindowTest, FilesNotInTheirDeclaredEncodingShowTheOneMessageFromEitherSource) {
  // A document both importers read: its top element is a "Groups" element, and its
  // first child a list whose one entry has every field a JellyfiSSH bookmark needs.
  std::string body = "<Groups><Group name='g'><Bookmark name='b'>";
  for (int i = 0; i < 29; ++i) body += i == 0 ? "<f>b</f>" : i == 28 ? "<f>g</f>" : "<f/>";
  body += "</Bookmark></Group></Groups>\n";
  const std::string utf8 = "<?xml version='1.0' encoding='UTF-8'?>\n" + body;
  struct Row {
    int row;
    fs::path file;
    std::vector<std::string> imported;
  };
  const Row rows[] = {
      {0, TelnetLauncherFile(), {"[TelnetLauncher Import]", "  [g]", "    b = @: SSH/Auto/Auto"}},
      {1, JellyfishFile(), {"[JellyfiSSH Import]", "  [g]", "    b = @: SSH/Auto/Auto"}},
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"Utf8DeclaredUtf16", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" + body},
      {"Utf8DeclaredUtf16LittleEndian", "<?xml version='1.0' encoding='UTF-16LE'?>\n" + body},
      {"Utf8DeclaredUtf16BigEndian", "<?xml version='1.0' encoding='UTF-16BE'?>\n" + body},
      {"Utf8DeclaredUtf32", "<?xml version='1.0' encoding='UTF-32'?>\n" + body},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file.filename().string());
    Popup().SetListIndex(r.row);
    std::vector<Source> sources;
    for (const auto& c : cases)
      sources.push_back({c.name, [&c, &r] { PutSource(r.file, c.bytes); }});
    ExpectEachFailsChangingNothing(r.file, sources, [this] {
      messages_.clear();
      PressImport();
      EXPECT_EQ(messages_, std::vector<std::string>{kFailure});
    });
  }
  messages_.clear();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file.filename().string());
    Popup().SetListIndex(r.row);
    PutSource(r.file, utf8);
    PressImport();
    EXPECT_EQ(Outline(LastRoot()), r.imported);
  }
  EXPECT_TRUE(messages_.empty());
}

// Docks such as Plank read the quicklist once and then follow only its signals. An
// import tells them of its entries whether it ends or fails part-way (what it added
// stays in the tree), so their first click afterwards is on the menu as it stands and
// opens the connection they show.
TEST_F(ImportWindowTest, ADockThatOnlyFollowsSignalsShowsWhatAnImportLeavesAndOpensIt) {
  const auto entry = desktop::PublishedLauncherEntry();
  ASSERT_TRUE(entry) << "no session bus";
  fw::SetScriptHook([this](int, const std::vector<fw::ScriptParam>& params) {
    for (const auto& p : params) launches_.push_back(p.text);
  });
  testsupport::DockClient dock;
  dock.Follow(entry->bus_name, entry->menu_path);
  std::vector<std::string> shown = {"Existing >", "  kept"};
  auto shows = [&] { return testsupport::DockClient::Pump([&] { return dock.Shown() == shown; }); };
  ASSERT_TRUE(shows()) << testing::PrintToString(dock.Shown());

  // A JellyfiSSH bookmark with `fields` fields: label, user, address, ..., group.
  auto mark = [](const std::string& label, const std::string& group, int fields = 29) {
    std::string xml = "<bookmark><f>" + label + "</f><f/><f>" + label + ".example</f>";
    for (int i = 3; i < fields && i < 28; ++i) xml += "<f/>";
    return xml + (fields > 28 ? "<f>" + group + "</f>" : "") + "</bookmark>";
  };
  keyring_->AddInternetPassword({"", "y.example", "ssh", 22}, "secret");
  struct Case {
    const char* what;
    int row;
    fs::path file;
    std::string bytes;
    bool fails;
    std::vector<std::string> adds;  // to what the dock shows
    const char* click;              // a line it adds
  };
  const Case cases[] = {
      {"a whole import",
       1,
       JellyfishFile(),
       "<j><list>" + mark("a", "one") + "</list></j>",
       false,
       {"JellyfiSSH Import >", "  one >", "    a"},
       "    a"},
      {"an import that ends at a bookmark cut short",
       1,
       JellyfishFile(),
       "<j><list>" + mark("b", "two") + mark("c", "two", 28) + mark("d", "two") + "</list></j>",
       true,
       {"JellyfiSSH Import >", "  two >", "    b"},
       "    b"},
      {"an import that ends at a password the keyring refuses",
       0,
       TelnetLauncherFile(),
       "<Groups><Group name='t'><B name='x' server='x.example' port='22' type='ssh2'/>"
       "<B name='y' server='y.example' port='22' type='ssh2'/></Group></Groups>",
       true,
       {"TelnetLauncher Import >", "  t >", "    y"},
       "    y"},
  };
  keyring_->FailWith(desktop::KeyringOperation::kStoreGeneric, desktop::KeyringStatus::kLocked);
  Box().SetValue(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Popup().SetListIndex(c.row);
    PutSource(c.file, c.bytes);
    messages_.clear();
    PressImport();
    EXPECT_EQ(messages_.size(), c.fails ? 1u : 0u);
    shown.insert(shown.end(), c.adds.begin(), c.adds.end());
    ASSERT_TRUE(shows()) << testing::PrintToString(dock.Shown());
    const auto line = std::find(shown.begin(), shown.end(), c.click) - shown.begin();
    launches_.clear();
    ASSERT_TRUE(dock.ClickShown(static_cast<std::size_t>(line)));
    ASSERT_TRUE(testsupport::DockClient::Pump([&] { return !launches_.empty(); }));
    const std::string address = c.click + 4 + std::string(".example");
    EXPECT_NE(launches_.front().find("Address: \"" + address + "\""), std::string::npos)
        << launches_.front();
  }
}

// Only the press on the button imports: its action (as Return, Enter or the space bar
// would raise it) starts nothing.
TEST_F(ImportWindowTest, TheButtonsActionImportsNothing) {
  std::vector<bool> runs;
  import_->Import = std::make_shared<RecordingImport>(&runs);
  import_->Get<fw::PushButton>("PushButton1").Push();
  EXPECT_TRUE(runs.empty());
}

TEST_F(ImportWindowTest, FileImportShowsTheOneWindowAsItIs) {
  App app;
  Popup().SetListIndex(1);
  Box().SetValue(true);
  const auto importer = import_->Import;
  EXPECT_TRUE(app._FileImport_Action());
  EXPECT_EQ(ImportWindow::Shared(), import_);
  EXPECT_EQ(Popup().ListIndex(), 1);
  EXPECT_TRUE(Box().Value());
  EXPECT_EQ(import_->Import, importer);
  EXPECT_EQ(fw::FrontWindow(), import_);
}

// File > Close closes the window in front; the next File > Import makes a fresh one.
TEST_F(ImportWindowTest, FileCloseClosesItAndTheNextOneStartsAfresh) {
  App app;
  app.SetMenuBar(MenuBar1::Shared());
  Popup().SetListIndex(1);
  Box().SetValue(true);
  import_->Show();
  EXPECT_FALSE(fw::DoMenuCommand("FileClose"));  // its handler closes and passes it on
  EXPECT_TRUE(import_->Closed());
  EXPECT_FALSE(window_->Closed());

  app._FileImport_Action();
  auto fresh = ImportWindow::Shared();
  EXPECT_NE(fresh, import_);
  import_ = fresh;
  EXPECT_EQ(Popup().ListIndex(), 0);
  EXPECT_FALSE(Box().Value());
  EXPECT_NE(std::dynamic_pointer_cast<TelnetLauncherImport>(import_->Import), nullptr);
  EXPECT_FALSE(import_->_FileClose_Action());
  EXPECT_TRUE(import_->Closed());
}

}  // namespace
}  // namespace importtest
