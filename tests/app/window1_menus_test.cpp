// The main window's own menu work: File > Open and File > Save enabled by the page of
// the detail pane, and routed to the Open button and to the Save button of that page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main_window_fixture.h"
#include "platform/framework/application.h"
#include "platform/framework/toolkit_testing.h"

namespace {

class Window1MenusTest : public MainWindowTest {
 protected:
  // Replaces the buttons' handlers by recorders for the test.
  void RecordPushes() {
    window_->Get<fw::PushButton>("OpenButton").Action = [this] { pushed_.push_back("Open"); };
    for (int i = 0; i < 2; ++i) {
      window_->Get<fw::PushButton>("SaveButton", i).Action = [this, i] {
        pushed_.push_back("Save" + std::to_string(i));
      };
    }
  }
  std::vector<std::string> pushed_;
};

TEST_F(Window1MenusTest, OpenAndSaveAreEnabledByThePageShown) {
  struct Case {
    int page;
    bool open;
    bool save;
  };
  const Case cases[] = {{0, true, true}, {1, false, true}, {2, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("page " + std::to_string(c.page));
    Pages().SetValue(c.page);
    fw::EnableMenuItems();
    EXPECT_EQ(window_->FileOpen()->Enabled(), c.open);
    EXPECT_EQ(window_->FileSave()->Enabled(), c.save);
    // Items with automatic enabling stay enabled on every page.
    EXPECT_TRUE(window_->FileClose()->Enabled());
  }
}

TEST_F(Window1MenusTest, CommandsPushTheButtonsOfThePageShown) {
  RecordPushes();
  struct Case {
    int page;
    const char* command;
    bool handled;
    std::vector<std::string> pushed;
  };
  const Case cases[] = {
      {0, "FileSave", true, {"Save0"}}, {1, "FileSave", true, {"Save1"}},
      {2, "FileSave", false, {}},       {0, "FileOpen", true, {"Open"}},
      {1, "FileOpen", false, {}},       {2, "FileOpen", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " on page " + std::to_string(c.page));
    pushed_.clear();
    Pages().SetValue(c.page);
    EXPECT_EQ(fw::DoMenuCommand(c.command), c.handled);
    EXPECT_EQ(pushed_, c.pushed);
  }
}

TEST_F(Window1MenusTest, MenuItemAccessorsGiveTheItemsOfTheWindowsBar) {
  EXPECT_EQ(window_->FileOpen()->Name(), "FileOpen");
  EXPECT_EQ(window_->EditPreferences()->Name(), "EditPreferences");
  EXPECT_EQ(window_->HelpFeedback()->Name(), "HelpFeedback");
  EXPECT_EQ(window_->FileOpen(), MenuBar1::Shared()->FindItem("FileOpen"));
}

TEST_F(Window1MenusTest, OpeningPutsTheProductNameIntoTheMenuTexts) {
  auto bar = MenuBar1::Shared();
  EXPECT_EQ(bar->FindItem("AboutApplication")->Text(), "&About Portulan");
  EXPECT_EQ(bar->FindItem("HelpApplicationHelp")->Text(), "Portulan &Help");
  EXPECT_EQ(bar->FindItem("HelpWebsite")->Text(), "Portulan on the Web");
  EXPECT_EQ(bar->FindItem("HelpFeedback")->Text(), "Portulan Feedback");
}

// The window shows its menus as Linux programs do: Quit ends File, Preferences ends
// Edit, and About ends Help after a separator; texts and shortcuts as the bar has them.
TEST_F(Window1MenusTest, ShownMenusPutTheApplicationItemsWhereLinuxKeepsThem) {
  EXPECT_EQ(fw::ShownMenuBar(*window_), (std::vector<std::string>{"&File",
                                                                  "  &Open Ctrl+O",
                                                                  "  &Save Ctrl+S",
                                                                  "  &Close Ctrl+W",
                                                                  "  -",
                                                                  "  &Import Ctrl+I",
                                                                  "  -",
                                                                  "  &Quit Ctrl+Q",
                                                                  "&Edit",
                                                                  "  Undo Ctrl+Z",
                                                                  "  -",
                                                                  "  Cut Ctrl+X",
                                                                  "  Copy Ctrl+C",
                                                                  "  Paste Ctrl+V",
                                                                  "  &Delete",
                                                                  "  -",
                                                                  "  Select All Ctrl+A",
                                                                  "  -",
                                                                  "  Preferences Ctrl+,",
                                                                  "&Help",
                                                                  "  Portulan &Help Ctrl+?",
                                                                  "  License",
                                                                  "  -",
                                                                  "  Portulan on the Web",
                                                                  "  Portulan Feedback",
                                                                  "  -",
                                                                  "  &About Portulan"}));
}

}  // namespace
