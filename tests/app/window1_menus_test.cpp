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

// Edit > Undo cannot bring back a deleted entry: while the tree has the focus, it and
// the other editing items are disabled and Ctrl+Z does nothing; in a text field they
// act on the text.
TEST_F(Window1MenusTest, EditingItemsAreEnabledOnlyWhereTheyAct) {
  Controller::OnCommandButtonAction(1);
  Controller::OnCommandButtonAction(1);
  window_->Show();
  Tree().SetSelectedIndex(0);
  Tree().SetFocus();
  fw::ProcessEvents();
  ASSERT_TRUE(Tree().HasFocus());
  EXPECT_TRUE(window_->TreeView1_KeyDown(127, 117, 0));  // the Delete key
  ASSERT_EQ(Tree().RowCount(), 1);
  const std::vector<std::shared_ptr<fw::MenuItem>> items = {
      window_->EditUndo(),  window_->EditCut(),   window_->EditCopy(),
      window_->EditPaste(), window_->EditClear(), window_->EditSelectAll()};
  fw::EnableMenuItems();
  for (const auto& item : items) EXPECT_FALSE(item->Enabled()) << item->Name();
  EXPECT_FALSE(fw::DoMenuCommand("EditUndo"));
  EXPECT_EQ(Tree().RowCount(), 1);

  auto& label = Field("ConnLabelEditField");
  Tree().SetSelectedIndex(0);
  label.SetFocus();
  fw::ProcessEvents();
  ASSERT_TRUE(label.HasFocus());
  label.SetSelText("typed");
  fw::EnableMenuItems();
  EXPECT_TRUE(window_->EditUndo()->Enabled());
  EXPECT_TRUE(fw::DoMenuCommand("EditUndo"));
  EXPECT_EQ(label.Text(), "Untitled Connection");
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
