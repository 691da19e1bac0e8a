// The Dock menu published as the launcher's quicklist on the session bus, read and
// clicked by a dock of the test's own (the private test session's bus).
#include "platform/desktop/services/launcher_entry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/desktop/services/carbon_application_events_mbs.h"
#include "platform/desktop/services/menu_mbs.h"
#include "platform/desktop/services/os_type.h"
#include "platform/framework/event.h"
#include "tests/support/dock_client.h"
#include "tests/support/test_support.h"

namespace desktop {
namespace {

using Lines = std::vector<std::string>;

// Builds its menu anew at every request from `items` ("-" before a text puts it into
// one folder at the end), and records the commands.
class Listener : public CarbonApplicationEventsMBS {
 public:
  // Each string is one entry of the top menu, in order; a leading '-' moves the rest of the string
  // into the single folder "F" that is appended after all other entries, so {"c1", "-c2"} gives
  // "c1" and then "F" holding "c2".
  Lines items{"c1", "-c2"};
  // One entry per ProcessCommand call, in arrival order: the command ID when kind is 0, otherwise
  // -1.
  std::vector<std::int32_t> commands;
  // Counts calls to ApplicationGetDockTileMenu, failing ones included, since the count rises
  // before the throw.
  int requests = 0;
  bool fail = false;
  // Holds the last menu built, so that menu stays alive after only its handle is returned.
  std::shared_ptr<MenuMBS> dockmenu;

 protected:
  std::int32_t ApplicationGetDockTileMenu() override {
    ++requests;
    if (fail) throw std::runtime_error("no menu");
    auto menu = std::make_shared<MenuMBS>();
    menu->NewMenu(0, "a");
    std::shared_ptr<MenuMBS> folder;
    int n = 0;
    for (const auto& item : items) {
      MenuMBS* target = menu.get();
      std::string text = item;
      // An empty string has no first character to test and lands in the top menu as an empty
      // entry.
      if (!text.empty() && text[0] == '-') {
        // The folder is made at the first '-' entry only, so a list without one gets no "F" entry
        // at all.
        if (!folder) {
          folder = std::make_shared<MenuMBS>();
          folder->NewMenu(0, "a");
        }
        target = folder.get();
        text = text.substr(1);
      }
      target->AppendItem(text);
      // Count() is read after AppendItem, so it names the entry just added; n runs over both menus
      // in list order, so {"a_b", "x & y\tz", "-inner", "-second"} gets 1001 to 1004 and "second"
      // in the folder holds 1004.
      target->SetCommandID(target->Count(), 1000 + ++n);
    }
    // "F" gets no command ID, so a click on it delivers no command.
    if (folder) {
      menu->AppendItem("F");
      menu->SetSubMenu(menu->Count(), folder);
    }
    dockmenu = menu;
    return menu->Handle();
  }
  bool ProcessCommand(std::int32_t, std::int32_t command_id, std::int32_t,
                      std::int32_t kind) override {
    // Other kinds are stored as -1, so an unexpected kind shows up in the comparisons instead of
    // passing as an ID.
    commands.push_back(kind == 0 ? command_id : -1);
    return true;
  }
};

class LauncherEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler captures this; TearDown clears it so that no later test writes into a destroyed
    // fixture.
    fw::SetUnhandledExceptionHandler(
        [this](std::exception_ptr e) { unhandled_.push_back(fw::ExceptionMessage(e)); });
  }
  void TearDown() override { fw::SetUnhandledExceptionHandler(nullptr); }
  Lines unhandled_;
};

TEST_F(LauncherEntryTest, PublishedWhileAListenerListens) {
  EXPECT_FALSE(PublishedLauncherEntry());
  testsupport::DockClient dock;
  ASSERT_TRUE(dock.Connected());
  LauncherEntryAddress address;
  {
    Listener listener;
    // Constructing the listener publishes nothing; Listen() does.
    EXPECT_FALSE(PublishedLauncherEntry());
    listener.Listen();
    const auto entry = PublishedLauncherEntry();
    ASSERT_TRUE(entry) << "no session bus";
    // Copied so that the old address can still be queried after the listener is gone.
    address = *entry;
    const auto answer = dock.Query(entry->bus_name, entry->entry_path);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->app_uri, "application://org.portulan.Portulan.desktop");
    // The entry's quicklist property points docks at the menu object published beside it.
    EXPECT_EQ(answer->quicklist, entry->menu_path);
    // Docks also hear of it by the Update signal.
    EXPECT_TRUE(testsupport::DockClient::Pump(
        [&] { return dock.Updates(entry->bus_name) == Lines{entry->menu_path}; }));
    EXPECT_EQ(listener.requests, 0);  // the menu is built when a dock asks for it
  }
  // Destroying the listener withdraws the entry: nothing is published, and the dock finds no
  // object at the old address.
  EXPECT_FALSE(PublishedLauncherEntry());
  EXPECT_FALSE(dock.Query(address.bus_name, address.entry_path));
}

TEST_F(LauncherEntryTest, LayoutIsBuiltAnewAtEachRequestAndClicksReachTheListener) {
  Listener listener;
  // The underscore and the tab test the label escaping; the two '-' entries share one folder.
  listener.items = {"a_b", "x & y\tz", "-inner", "-second"};
  listener.Listen();
  const auto entry = PublishedLauncherEntry();
  ASSERT_TRUE(entry) << "no session bus";
  testsupport::DockClient dock;
  const auto layout = dock.Layout(entry->bus_name, entry->menu_path);
  ASSERT_TRUE(layout);
  // The folder shows as "F >" and its entries follow it, indented by two spaces; "_" is doubled
  // and the tab becomes a space.
  EXPECT_EQ(*layout, (Lines{"a__b", "x & y z", "F >", "  inner", "  second"}));

  // Clicks name a position in that layout: 4 is "second" (1004), 0 is "a_b" (1001) and 2 is the
  // folder.
  EXPECT_TRUE(dock.Click(entry->bus_name, entry->menu_path, 4));
  EXPECT_TRUE(dock.Click(entry->bus_name, entry->menu_path, 0));
  EXPECT_TRUE(dock.Click(entry->bus_name, entry->menu_path, 2));  // the folder: nothing
  // Clicks arrive asynchronously, so Pump runs events until the predicate holds.
  EXPECT_TRUE(testsupport::DockClient::Pump([&] { return listener.commands.size() >= 2; }));
  EXPECT_EQ(listener.commands, (std::vector<std::int32_t>{1004, 1001}));

  // Unchanged: the same revision. Changed: the next request shows it.
  const int requests = listener.requests;
  // Each Layout call makes the listener build again, yet an identical result keeps the revision
  // the dock saw.
  const std::uint32_t revision = dock.revision();
  ASSERT_TRUE(dock.Layout(entry->bus_name, entry->menu_path));
  EXPECT_EQ(dock.revision(), revision);
  EXPECT_GT(listener.requests, requests);
  listener.items = {"only"};
  // Changing the items changes the next layout and, with it, the revision.
  EXPECT_EQ(*dock.Layout(entry->bus_name, entry->menu_path), Lines{"only"});
  EXPECT_NE(dock.revision(), revision);

  // A click on a layout the menu has since left behind delivers nothing.
  listener.commands.clear();
  listener.items = {"new", "only"};
  const int asked = listener.requests;
  // Position 0 refers to the layout last read, {"only"}; the click makes the listener build anew,
  // the layout no longer matches, and no command is delivered.
  EXPECT_TRUE(dock.Click(entry->bus_name, entry->menu_path, 0));
  EXPECT_TRUE(testsupport::DockClient::Pump([&] { return listener.requests > asked; }));
  EXPECT_TRUE(listener.commands.empty());
  EXPECT_EQ(*dock.Layout(entry->bus_name, entry->menu_path), (Lines{"new", "only"}));
  // After the dock reads the new layout, position 1 is "only", the second entry built, hence 1002.
  EXPECT_TRUE(dock.Click(entry->bus_name, entry->menu_path, 1));
  EXPECT_TRUE(testsupport::DockClient::Pump([&] { return !listener.commands.empty(); }));
  EXPECT_EQ(listener.commands, std::vector<std::int32_t>{1002});
  EXPECT_TRUE(unhandled_.empty());
}

// Docks such as Plank read the menu once and then only follow its signals: a change the
// listener announces reaches them without their asking, and the first click afterwards
// opens what they show.
TEST_F(LauncherEntryTest, ADockThatOnlyFollowsSignalsGetsEveryAnnouncedChange) {
  Listener listener;
  listener.Listen();
  const auto entry = PublishedLauncherEntry();
  ASSERT_TRUE(entry) << "no session bus";
  // Before any dock has read the menu, nobody is told and nothing is built.
  listener.MenuChanged();
  EXPECT_EQ(listener.requests, 0);

  testsupport::DockClient dock;
  // Follow reads the layout once and afterwards only follows the menu's signals.
  dock.Follow(entry->bus_name, entry->menu_path);
  ASSERT_TRUE(testsupport::DockClient::Pump([&] {
    return dock.Shown() == Lines{"c1", "F >", "  c2"};
  })) << testing::PrintToString(dock.Shown());

  // click is a position in what the dock shows and command is the ID expected from it; a command
  // of 0 means the case clicks nothing.
  struct Case {
    const char* what;
    Lines items;
    Lines shown;
    std::size_t click;
    std::int32_t command;
  };
  const Case cases[] = {
      {"a label changes", {"renamed", "-c2"}, {"renamed", "F >", "  c2"}, 0, 1001},
      {"an entry comes first",
       {"new", "renamed", "-c2"},
       {"new", "renamed", "F >", "  c2"},
       1,
       1002},
      {"the menu empties", {}, {}, 0, 0},
      {"the menu fills again", {"c1", "-c2"}, {"c1", "F >", "  c2"}, 2, 1002},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    listener.items = c.items;
    listener.MenuChanged();
    ASSERT_TRUE(testsupport::DockClient::Pump([&] { return dock.Shown() == c.shown; }))
        << testing::PrintToString(dock.Shown());
    if (c.command == 0) continue;
    listener.commands.clear();
    // The first click after each announced change must reach the item built for the new layout: in
    // "an entry comes first", position 1 is "renamed", now the second entry, so 1002.
    ASSERT_TRUE(dock.ClickShown(c.click));
    EXPECT_TRUE(testsupport::DockClient::Pump([&] { return !listener.commands.empty(); }));
    EXPECT_EQ(listener.commands, std::vector<std::int32_t>{c.command});
  }
  EXPECT_TRUE(unhandled_.empty());
}

TEST_F(LauncherEntryTest, AFailingListenerLeavesAnEmptyMenuAndTheBoundaryTellsWhy) {
  Listener listener;
  listener.fail = true;
  listener.Listen();
  const auto entry = PublishedLauncherEntry();
  ASSERT_TRUE(entry) << "no session bus";
  testsupport::DockClient dock;
  // The thrown "no menu" does not fail the request: the dock gets an empty layout, and the message
  // reaches the unhandled-exception handler.
  const auto layout = dock.Layout(entry->bus_name, entry->menu_path);
  ASSERT_TRUE(layout);
  EXPECT_EQ(*layout, Lines{});
  EXPECT_FALSE(unhandled_.empty());
  EXPECT_EQ(unhandled_.front(), "no menu");
}

TEST_F(LauncherEntryTest, WithoutASessionBusNothingIsPublishedAndTheModelWorks) {
  // An empty bus address and a runtime directory that does not exist leave no session bus to
  // connect to.
  testsupport::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "");
  testsupport::ScopedEnv no_runtime("XDG_RUNTIME_DIR", "/nonexistent");
  Listener listener;
  // Listen still succeeds without a bus; only the publishing is skipped.
  EXPECT_TRUE(listener.Listen());
  EXPECT_FALSE(PublishedLauncherEntry());
  // DockSimulator asks the listener directly; the default items give two top entries, "c1" and the
  // folder.
  const MenuMBS* menu = DockSimulator::RequestMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->Count(), 2);
  // 1001 is "c1", the first entry built.
  EXPECT_TRUE(DockSimulator::ChooseCommand(1001));
  EXPECT_EQ(listener.commands, std::vector<std::int32_t>{1001});
}

}  // namespace
}  // namespace desktop
