// The menu bar: every menu and item with its name, text, shortcut, automatic enabling
// and kind, in order.
#include "app/MenuBar1.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/App.h"

namespace {

using Kind = fw::MenuItem::Kind;

// One expected menu or item; texts keep their {AppName} placeholders as written, and separators
// are entries with the text "-".
struct Entry {
  const char* name;
  const char* text;
  const char* shortcut;
  bool auto_enable;
  Kind kind;
};

// A menu's own entry followed by its items, in the order the bar holds them.
struct Menu {
  Entry menu;
  std::vector<Entry> items;
};

// Order matters: each index is compared with the bar's. Only FileOpen and FileSave have automatic
// enabling off. Quit, Preferences, About and the separator after About carry kinds other than
// Plain.
const std::vector<Menu> kMenus = {
    {{"FileMenu", "&File", "", true, Kind::Plain},
     {
         {"FileOpen", "&Open", "Cmd+O", false, Kind::Plain},
         {"FileSave", "&Save", "Cmd+S", false, Kind::Plain},
         {"FileClose", "&Close", "Cmd+W", true, Kind::Plain},
         {"UntitledSeparator2", "-", "", true, Kind::Plain},
         {"FileImport", "&Import", "Cmd+i", true, Kind::Plain},
         {"UntitledSeparator0", "-", "", true, Kind::Plain},
         {"FileQuit", "&Quit", "Cmd+Q", true, Kind::Quit},
     }},
    {{"EditMenu", "&Edit", "", true, Kind::Plain},
     {
         {"EditUndo", "Undo", "Cmd+Z", true, Kind::Plain},
         {"UntitledMenu1", "-", "", true, Kind::Plain},
         {"EditCut", "Cut", "Cmd+X", true, Kind::Plain},
         {"EditCopy", "Copy", "Cmd+C", true, Kind::Plain},
         {"EditPaste", "Paste", "Cmd+V", true, Kind::Plain},
         {"EditClear", "&Delete", "", true, Kind::Plain},
         {"UntitledMenu0", "-", "", true, Kind::Plain},
         {"EditSelectAll", "Select All", "Cmd+A", true, Kind::Plain},
         {"UntitledSeparator", "-", "", true, Kind::Plain},
         {"EditPreferences", "Preferences", "Cmd+,", true, Kind::Preferences},
         {"AboutApplication", "&About {AppName}", "", true, Kind::ApplicationMenu},
         {"UntitledSeparator1", "-", "", true, Kind::ApplicationMenu},
     }},
    {{"HelpMenu", "&Help", "", true, Kind::Plain},
     {
         {"HelpApplicationHelp", "{AppName} &Help", "Cmd+?", true, Kind::Plain},
         {"HelpLicense", "License", "", true, Kind::Plain},
         {"UntitledSeparator3", "-", "", true, Kind::Plain},
         {"HelpWebsite", "{AppName} on the Web", "", true, Kind::Plain},
         {"HelpFeedback", "{AppName} Feedback", "", true, Kind::Plain},
     }},
};

// Checks all five fields; the trace names the entry, so a failure says which item differs.
void ExpectEntry(const fw::MenuItem& item, const Entry& e) {
  SCOPED_TRACE(e.name);
  EXPECT_EQ(item.Name(), e.name);
  EXPECT_EQ(item.Text(), e.text);
  EXPECT_EQ(item.KeyboardShortcut(), e.shortcut);
  EXPECT_EQ(item.AutoEnable(), e.auto_enable);
  EXPECT_EQ(item.ItemKind(), e.kind);
}

// A menu bar built afresh: the texts still hold their placeholders.
TEST(MenuBar1Test, EveryMenuAndItemInOrder) {
  MenuBar1 bar;
  // Asserted, not expected, so that kMenus[m] below never reads past the table when the bar has
  // more menus.
  ASSERT_EQ(bar.Count(), static_cast<int>(kMenus.size()));
  for (int m = 0; m < bar.Count(); ++m) {
    const auto menu = bar.Item(m);
    ExpectEntry(*menu, kMenus[m].menu);
    // Same guard for the items: a count mismatch stops this menu before kMenus[m].items[i] could
    // overrun.
    ASSERT_EQ(menu->Count(), static_cast<int>(kMenus[m].items.size()));
    for (int i = 0; i < menu->Count(); ++i) ExpectEntry(*menu->Item(i), kMenus[m].items[i]);
  }
}

TEST(MenuBar1Test, ItemsAreFoundByNameThroughTheBar) {
  MenuBar1 bar;
  for (const auto& menu : kMenus) {
    for (const auto& item : menu.items) {
      // Looked up through the bar, not the menu, so each name must be found across all menus and
      // lead back to the menu it is listed under.
      auto found = bar.FindItem(item.name);
      ASSERT_NE(found, nullptr) << item.name;
      EXPECT_EQ(found->Parent()->Name(), menu.menu.name);
    }
  }
}

TEST(MenuBar1Test, SharedInstanceIsMadeOnceUntilReleased) {
  // While `first` still holds it, a second call gives the same instance.
  auto first = MenuBar1::Shared();
  EXPECT_EQ(MenuBar1::Shared(), first);
}

// Agrees with the EditClear text "&Delete" in the table above.
TEST(MenuBar1Test, EditClearTakesTheApplicationText) { EXPECT_EQ(App::kEditClear(), "&Delete"); }

}  // namespace
