// The catalogue as the tray (status-bar) menu and as the Dock menu: the trees both
// walks build, the display options, choosing an item, the 999 limit, and a dock on the
// session bus reading and clicking the quicklist.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/PreferencesWindow.h"
#include "catalogue_fixture.h"
#include "controls/EnhancedCheckbox.h"
#include "platform/desktop/services/launcher_entry.h"
#include "platform/desktop/services/os_type.h"
#include "platform/framework/event.h"
#include "tests/support/dock_client.h"

namespace catalogue_test {
namespace {

using desktop::DockSimulator;
using desktop::OSTypeFromStringMBS;
using Lines = std::vector<std::string>;

// The tray menu model: one line per item, two blanks per level, " >" for a submenu.
void TrayLines(const desktop::NSMenuMBS& menu, int depth, Lines& out) {
  for (int i = 0; i < menu.numberOfItems(); ++i) {
    auto item = menu.Item(i);
    std::string line = std::string(depth * 2, ' ') + item->Title();
    if (!item->Enabled()) line += " [disabled]";
    if (auto sub = item->submenu()) {
      out.push_back(line + " >");
      TrayLines(*sub, depth + 1, out);
    } else {
      out.push_back(line);
    }
  }
}

// The Dock menu: the same, with each item's command identifier.
void DockLines(const desktop::MenuMBS& menu, int depth, Lines& out) {
  for (std::int32_t i = 1; i <= menu.Count(); ++i) {
    std::string line = std::string(depth * 2, ' ') + menu.ItemText(i);
    if (menu.CommandID(i) != 0) line += " " + desktop::StringFromOSTypeMBS(menu.CommandID(i));
    if (auto sub = menu.SubMenu(i)) {
      out.push_back(line + " >");
      DockLines(*sub, depth + 1, out);
    } else {
      out.push_back(line);
    }
  }
}

class MenusTest : public CatalogueTest {
 public:
  using CatalogueTest::Conn;
  using CatalogueTest::Field;
  using CatalogueTest::Folder;
  using CatalogueTest::Tree;

 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    fw::SetUnhandledExceptionHandler(
        [this](std::exception_ptr e) { unhandled_.push_back(fw::ExceptionMessage(e)); });
    Open();
  }
  void TearDown() override {
    fw::SetUnhandledExceptionHandler(nullptr);
    CatalogueTest::TearDown();
  }

  // After building a catalogue by hand: what every change of its shape ends with.
  void Rebuild() {
    Controller::BuildConnectionList();
    StatusMenu::BuildStatusMenu();
  }
  Lines Tray() {
    Lines lines;
    if (StatusMenu::StatusItem && StatusMenu::StatusItem->menu())
      TrayLines(*StatusMenu::StatusItem->menu(), 0, lines);
    return lines;
  }
  Lines Dock() {
    Lines lines;
    const desktop::MenuMBS* menu = DockSimulator::RequestMenu();
    EXPECT_NE(menu, nullptr);
    if (menu) DockLines(*menu, 0, lines);
    return lines;
  }
  // The address of each launch so far.
  Lines Opened() {
    Lines addresses;
    for (const auto& record : launches_) {
      const auto at = record.find("Address: \"");
      if (at == std::string::npos) continue;
      const auto from = at + 10;
      addresses.push_back(record.substr(from, record.find('"', from) - from));
    }
    return addresses;
  }
  EnhancedCheckbox& Box(const char* name) {
    return PreferencesWindow::Shared()->Get<EnhancedCheckbox>(name);
  }

  Lines unhandled_;
};

TEST_F(MenusTest, BothWalksBuildTheCatalogueTree) {
  struct Case {
    const char* what;
    std::function<void(MenusTest&)> build;
    Lines tray;
    Lines dock;
  };
  const Case cases[] = {
      {"empty catalogue", [](MenusTest&) {}, {}, {}},
      {"empty folder gives no item", [](MenusTest& t) { t.Folder("F"); }, {}, {}},
      {"folder of empty folders gives an empty submenu",
       [](MenusTest& t) { t.Folder("G", t.Folder("F")); },
       {"F >"},
       {"F >"}},
      {"equal labels stay two items",
       [](MenusTest& t) {
         t.Conn("same");
         t.Conn("same");
       },
       {"same", "same"},
       {"same X001", "same X002"}},
      {"two connections and a folder",
       [](MenusTest& t) {
         t.Conn("c1");
         t.Conn("c2");
         t.Conn("c3", t.Folder("F"));
       },
       {"c1", "c2", "F >", "  c3"},
       {"c1 X001", "c2 X002", "F >", "  c3 X003"}},
      {"nesting, a collapsed folder and labels as written",
       [](MenusTest& t) {
         auto f1 = t.Folder("F1");
         t.Conn("&c1_", f1);
         t.Conn("c2", t.Folder("F2", f1, false));
         t.Conn("c\t3");
         t.Folder("F3");
       },
       {"F1 >", "  &c1_", "  F2 >", "    c2", "c\t3"},
       {"F1 >", "  &c1_ X001", "  F2 >", "    c2 X002", "c\t3 X003"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    while (Tree().RowCount() > 0) Tree().RemoveNode(0);
    c.build(*this);
    Rebuild();
    EXPECT_EQ(Tray(), c.tray);
    EXPECT_EQ(Dock(), c.dock);
    EXPECT_EQ(StatusMenu::items.size(), c.tray.size());  // every item object is held
  }
  EXPECT_TRUE(unhandled_.empty());
}

TEST_F(MenusTest, TrayShowsLabelsLiterally) {
  Conn("a & b");
  Conn("&Save\tCtrl+S");
  Conn("line\rbreak");
  Rebuild();
  // The toolkit's own texts: "&" doubled (no mnemonic), no tab to start a shortcut.
  EXPECT_EQ(StatusMenu::StatusItem->ToolkitMenuOutline(),
            (Lines{"a && b", "&&Save Ctrl+S", "line break"}));
}

TEST_F(MenusTest, ChoosingAnItemOpensItsOwnConnection) {
  Conn("same");
  Conn("same");
  auto folder = Folder("F");
  Conn("c3", folder);
  Rebuild();
  auto& status = *StatusMenu::StatusItem;
  EXPECT_TRUE(status.TriggerToolkitEntry({1}));
  EXPECT_TRUE(status.TriggerToolkitEntry({0}));
  EXPECT_TRUE(status.TriggerToolkitEntry({2, 0}));
  status.TriggerToolkitEntry({2});  // a folder's entry opens nothing
  EXPECT_EQ(Opened(), (Lines{"same.example", "same.example", "c3.example"}));
  // Each item holds its own record.
  EXPECT_EQ(StatusMenu::items[0]->conn, Record(Tree().NodeAtRow(0)));
  EXPECT_EQ(StatusMenu::items[1]->conn, Record(Tree().NodeAtRow(1)));
  EXPECT_EQ(StatusMenu::items[2]->conn, nullptr);

  launches_.clear();
  EXPECT_TRUE(DockSimulator::ChooseCommand(OSTypeFromStringMBS("X003")));
  EXPECT_TRUE(DockSimulator::ChooseCommand(OSTypeFromStringMBS("X002")));
  EXPECT_EQ(Opened(), (Lines{"c3.example", "same.example"}));
  EXPECT_EQ(launches_.size(), 2u);
  EXPECT_TRUE(unhandled_.empty());
}

// A rebuild keeps the items of entries that stay and makes anew only the menus whose
// entries changed: after every change the tray is what a build from scratch gives.
TEST_F(MenusTest, TrayRebuiltAfterChangesIsWhatAFreshBuildGives) {
  auto outer = Folder("outer");
  Conn("o1", outer);
  auto inner = Folder("inner", outer);
  Conn("i1", inner);
  auto empty = Folder("empty");
  Conn("top");
  Rebuild();
  auto fresh = [this] {
    StatusMenu::StatusItem->Close();  // a closed item builds from scratch
    StatusMenu::BuildStatusMenu();
    Lines lines = Tray();
    std::vector<std::shared_ptr<Connection>> conns;
    for (const auto& item : StatusMenu::items) conns.push_back(item->conn);
    return std::make_pair(lines, conns);
  };
  auto followed = [this] {
    Rebuild();
    std::vector<std::shared_ptr<Connection>> conns;
    for (const auto& item : StatusMenu::items) conns.push_back(item->conn);
    return std::make_pair(Tray(), conns);
  };
  const std::vector<std::function<void()>> changes = {
      [&] { Record(Tree().NodeAtRow(1))->Label = "o1 renamed"; },  // a label, deep
      [&] { Conn("e1", empty); },                                  // a folder gains its first
      [&] { Tree().RemoveNode(2); },                               // "inner" goes
      [&] { Conn("o2", outer); },                                  // one more in a folder
      [&] { Tree().RemoveNode(0); },                               // the top level changes
      [&] {
        auto node = Tree().RootNodes(0);  // a folder emptied
        while (node->NodeCount() > 0) Tree().RemoveNode(node->Node(0)->Index());
      },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const auto before = StatusMenu::items.front();
    changes[i]();
    const auto after = followed();
    // A label changed deep inside leaves the folders' items as they were.
    if (i == 0) {
      EXPECT_EQ(StatusMenu::items.front(), before);
    }
    EXPECT_EQ(after, fresh()) << "change " << i;
  }
  EXPECT_TRUE(unhandled_.empty());
}

TEST_F(MenusTest, DockCommandsAreAnsweredOnlyForTheDockMenusOwnCodes) {
  Conn("c1");
  Conn("c2");
  Rebuild();
  struct Case {
    const char* code;
    std::int32_t kind;
    bool handled;
    bool opens;
  };
  const Case cases[] = {
      {"X001", 0, true, true},   {"X002", 0, true, true},   {"X003", 0, true, false},
      {"X000", 0, true, false},  {"X001", 1, false, false}, {"x001", 0, false, false},
      {"Y001", 0, false, false}, {"X0a1", 0, false, false}, {"quit", 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " kind " + std::to_string(c.kind));
    launches_.clear();
    EXPECT_EQ(DockSimulator::SendCommand(0, OSTypeFromStringMBS(c.code), 0, c.kind), c.handled);
    EXPECT_EQ(launches_.size(), c.opens ? 1u : 0u);
  }
}

TEST_F(MenusTest, CommandIdentifiersGiveTheirNumbers) {
  const std::pair<const char*, std::int32_t> cases[] = {{"X001", 1},  {"X999", 999}, {"X000", 0},
                                                        {"X042", 42}, {"Y001", -1},  {"x001", -1}};
  for (const auto& [code, number] : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(DockMenuTVT::GetIndexByCommandId(OSTypeFromStringMBS(code)), number);
  }
  // Before any index exists nothing is found.
  Controller::ConnectionList = nullptr;
  EXPECT_EQ(Controller::FindDockMenuItem(OSTypeFromStringMBS("X001")), nullptr);
}

TEST_F(MenusTest, DockMenuOffersTheFirst999Connections) {
  for (int i = 1; i <= 999; ++i) Conn("c" + std::to_string(i));
  auto folder = Folder("late");  // an entry of any kind after the 999th ends the walk
  Conn("c1000", folder);
  Conn("c1001");
  Controller::BuildConnectionList();
  const desktop::MenuMBS* menu = DockSimulator::RequestMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->Count(), 999);
  EXPECT_EQ(menu->ItemText(999), "c999");
  EXPECT_EQ(desktop::StringFromOSTypeMBS(menu->CommandID(999)), "X999");
  EXPECT_TRUE(unhandled_.empty());  // the limit ends no request with an error
  EXPECT_TRUE(DockSimulator::ChooseCommand(menu->CommandID(999)));
  EXPECT_EQ(Opened(), Lines{"c999.example"});
  // The program goes on: the next request works as well.
  EXPECT_EQ(DockSimulator::RequestMenu()->Count(), 999);
  // The index names what a command can: the first 999, the rebuild ending there too.
  ASSERT_EQ(Controller::ConnectionList->size(), 999u);
  EXPECT_EQ(Controller::ConnectionList->rbegin()->first, 999);
  EXPECT_EQ(Controller::ConnectionList->rbegin()->second->Label, "c999");
}

TEST_F(MenusTest, OptionsRemoveAndRestoreTheMenusWithTheBoxesFollowingSilently) {
  Conn("c1");
  Rebuild();
  ASSERT_TRUE(StatusMenu::StatusItem);
  int actions = 0;
  auto& status_box = Box("StatusMenuCheckBox");
  auto& dock_box = Box("DockMenuCheckBox");
  EXPECT_TRUE(status_box.Value());
  EXPECT_TRUE(dock_box.Value());
  const auto status_action = status_box.Action;
  status_box.Action = [&] {
    ++actions;
    status_action();
  };
  dock_box.Action = [&] { ++actions; };

  Controller::SetStatusMenuVisible(false);
  Controller::SetDockMenuVisible(false);
  EXPECT_FALSE(status_box.Value());
  EXPECT_FALSE(dock_box.Value());
  EXPECT_EQ(actions, 0);
  EXPECT_FALSE(StatusMenu::StatusItem->IsInStatusBar());
  EXPECT_EQ(StatusMenu::StatusItem->menu(), nullptr);
  EXPECT_EQ(Dock(), Lines{});  // still a valid, empty menu

  // Catalogue changes leave the closed item alone.
  Controller::OnCommandButtonAction(1);
  EXPECT_FALSE(StatusMenu::StatusItem->IsInStatusBar());

  // The user ticks the box: the item comes back with the current catalogue.
  status_box.SetValue(true);
  EXPECT_EQ(actions, 1);
  EXPECT_TRUE(Controller::StatusMenuVisible());
  EXPECT_TRUE(StatusMenu::StatusItem->IsInStatusBar());
  EXPECT_EQ(Tray(), (Lines{"c1", "Untitled Connection"}));
  Controller::SetDockMenuVisible(true);
  EXPECT_EQ(Dock(), (Lines{"c1 X001", "Untitled Connection X002"}));
  EXPECT_TRUE(unhandled_.empty());
}

TEST_F(MenusTest, OptionOffAtStartShowsNoItemAndOptionsOfAnotherTypeAreReplaced) {
  // A hand-edited file: one option off, one stored as text.
  window_->Close();
  testsupport::WriteFile(PrefsPath(),
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<plist version=\"1.0\">\n<dict>\n"
                         "\t<key>StatusMenuVisible</key>\n\t<false/>\n"
                         "\t<key>DockMenuVisible</key>\n\t<string>yes</string>\n"
                         "</dict>\n</plist>\n");
  StatusMenu::StatusItem = nullptr;
  window_ = fw::Window::Create<TestMainWindow>();
  Open();
  EXPECT_EQ(StatusMenu::StatusItem, nullptr);
  EXPECT_FALSE(Controller::DockMenuVisible());  // text reads as off
  Controller::OnCommandButtonAction(1);
  EXPECT_EQ(StatusMenu::StatusItem, nullptr);

  // The user's choice is kept, also over a value of the wrong type, and reaches the file.
  Controller::SetDockMenuVisible(true);
  Controller::SetStatusMenuVisible(true);
  EXPECT_TRUE(Controller::DockMenuVisible());
  EXPECT_TRUE(Controller::StatusMenuVisible());
  Controller::SavePrefs(nullptr);
  const std::string saved = testsupport::ReadFile(PrefsPath());
  EXPECT_NE(saved.find("<key>DockMenuVisible</key>\n\t<true/>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<key>StatusMenuVisible</key>\n\t<true/>"), std::string::npos) << saved;
  EXPECT_TRUE(unhandled_.empty());
}

TEST_F(MenusTest, TrayFollowsEveryChangeOfTheCatalogue) {
  Controller::OnCommandButtonAction(1);
  EXPECT_EQ(Tray(), Lines{"Untitled Connection"});
  Tree().SetSelectedIndex(0);
  Field("ConnLabelEditField").SetText("renamed");
  Controller::OnSaveButtonAction();
  EXPECT_EQ(Tray(), Lines{"renamed"});
  EXPECT_EQ(Dock(), Lines{"renamed X001"});
  Controller::RemoveRow(0);
  EXPECT_EQ(Tray(), Lines{});
  EXPECT_EQ(Dock(), Lines{});
}

// Docks such as Plank read the quicklist once and then only follow the menu's signals;
// opening their menu asks the program nothing. Every change of the catalogue and of the
// option reaches them at once, and their first click afterwards opens the connection
// they show.
TEST_F(MenusTest, ADockThatOnlyFollowsSignalsShowsEveryChangeAndOpensWhatItShows) {
  const auto entry = desktop::PublishedLauncherEntry();
  ASSERT_TRUE(entry) << "no session bus";
  Conn("c1");
  Conn("c2", Folder("F"));
  Controller::BuildConnectionList();
  testsupport::DockClient dock;
  dock.Follow(entry->bus_name, entry->menu_path);
  auto shows = [&](const Lines& lines) {
    return testsupport::DockClient::Pump([&] { return dock.Shown() == lines; });
  };
  ASSERT_TRUE(shows({"c1", "F >", "  c2"})) << testing::PrintToString(dock.Shown());

  struct Case {
    const char* what;
    std::function<void(MenusTest&)> change;
    Lines shown;
    int click;  // the line clicked right afterwards; -1 for none
    const char* opens;
  };
  const Case cases[] = {
      {"a label saved in the detail pane",
       [](MenusTest& t) {
         t.Tree().SetSelectedIndex(0);
         t.Field("ConnLabelEditField").SetText("renamed");
         t.Field("ConnAddressEditField").SetText("c1.example");
         Controller::OnSaveButtonAction();
       },
       {"renamed", "F >", "  c2"},
       0,
       "c1.example"},
      {"a connection added after it",
       [](MenusTest&) { Controller::OnCommandButtonAction(1); },
       {"renamed", "Untitled Connection", "F >", "  c2"},
       3,
       "c2.example"},
      {"the first entry deleted",
       [](MenusTest&) { Controller::RemoveRow(0); },
       {"Untitled Connection", "F >", "  c2"},
       2,
       "c2.example"},
      {"entries placed as a drop or an import leaves them",
       [](MenusTest& t) {
         t.Conn("c3");
         Controller::NotifyConnectionsChanged();
       },
       {"Untitled Connection", "F >", "  c2", "c3"},
       3,
       "c3.example"},
      {"a connection duplicated",
       [](MenusTest& t) { Controller::OnContextMenu(t.Tree().RootNodes(2), 2); },
       {"Untitled Connection", "F >", "  c2", "c3", "Duplicate of c3"},
       4,
       "c3.example"},
      // The open state is no part of the menu: the layout the dock shows stays good.
      {"a folder closed",
       [](MenusTest& t) { t.Tree().RootNodes(1)->SetExpanded(false); },
       {"Untitled Connection", "F >", "  c2", "c3", "Duplicate of c3"},
       2,
       "c2.example"},
      {"the option switched off",
       [](MenusTest&) { Controller::SetDockMenuVisible(false); },
       {},
       -1,
       ""},
      {"the option switched on again",
       [](MenusTest&) { Controller::SetDockMenuVisible(true); },
       {"Untitled Connection", "F >", "  c2", "c3", "Duplicate of c3"},
       2,
       "c2.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.change(*this);
    ASSERT_TRUE(shows(c.shown)) << testing::PrintToString(dock.Shown());
    if (c.click < 0) continue;
    launches_.clear();
    ASSERT_TRUE(dock.ClickShown(static_cast<std::size_t>(c.click)));
    EXPECT_TRUE(testsupport::DockClient::Pump([&] { return !launches_.empty(); }));
    EXPECT_EQ(Opened(), Lines{c.opens});
  }
  EXPECT_TRUE(unhandled_.empty());
}

// A dock in the private test session reads the quicklist over the bus and clicks.
TEST_F(MenusTest, DockOnTheSessionBusShowsAndOpensTheCatalogue) {
  const auto entry = desktop::PublishedLauncherEntry();
  ASSERT_TRUE(entry) << "no session bus";
  testsupport::DockClient dock;
  ASSERT_TRUE(dock.Connected());
  const auto answer = dock.Query(entry->bus_name, entry->entry_path);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->app_uri, desktop::kLauncherAppURI);
  EXPECT_EQ(answer->quicklist, entry->menu_path);

  Conn("c1");
  Conn("web_1 & db\tx");
  Conn("c3", Folder("F"));
  Folder("empty");
  Controller::BuildConnectionList();
  const auto layout = dock.Layout(entry->bus_name, entry->menu_path);
  ASSERT_TRUE(layout);
  // DBusMenu marks access keys with "_": doubled, it shows as written.
  EXPECT_EQ(*layout, (Lines{"c1", "web__1 & db x", "F >", "  c3"}));
  EXPECT_TRUE(dock.Click(entry->bus_name, entry->menu_path, 3));
  EXPECT_TRUE(testsupport::DockClient::Pump([&] { return !launches_.empty(); }));
  EXPECT_EQ(Opened(), Lines{"c3.example"});
  EXPECT_TRUE(dock.Click(entry->bus_name, entry->menu_path, 2));  // a folder: nothing
  EXPECT_EQ(Opened(), Lines{"c3.example"});

  // Read again unchanged: the same revision, no endless updates.
  const std::uint32_t revision = dock.revision();
  ASSERT_TRUE(dock.Layout(entry->bus_name, entry->menu_path));
  EXPECT_EQ(dock.revision(), revision);

  // Each request shows the catalogue as it stands, and nothing with the option off.
  Controller::RemoveRow(0);
  EXPECT_EQ(*dock.Layout(entry->bus_name, entry->menu_path),
            (Lines{"web__1 & db x", "F >", "  c3"}));
  EXPECT_NE(dock.revision(), revision);

  // A dock still showing an older layout, its click sent before the news reached it:
  // "web_1" was X001, which now is "c3". The menu refuses the click or drops it, so it
  // opens nothing rather than another connection, and the dock gets the news.
  Controller::RemoveRow(0);
  const int before = static_cast<int>(launches_.size());
  dock.Click(entry->bus_name, entry->menu_path, 0);
  EXPECT_TRUE(testsupport::DockClient::Pump([&] {
    return !dock.Layout(entry->bus_name, entry->menu_path)->empty() &&
           dock.Layout(entry->bus_name, entry->menu_path)->front() == "F >";
  }));
  EXPECT_EQ(static_cast<int>(launches_.size()), before);
  EXPECT_TRUE(dock.Click(entry->bus_name, entry->menu_path, 1));
  EXPECT_TRUE(testsupport::DockClient::Pump([&] { return launches_.size() > 1; }));
  EXPECT_EQ(Opened(), (Lines{"c3.example", "c3.example"}));

  Controller::SetDockMenuVisible(false);
  EXPECT_EQ(*dock.Layout(entry->bus_name, entry->menu_path), Lines{});
  EXPECT_TRUE(unhandled_.empty());
}

}  // namespace
}  // namespace catalogue_test
