// The preferences window: its controls, the boxes following the options without their
// own Action, closing that only hides it, and the Preferences item's check mark.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "app/App.h"
#include "app/PreferencesWindow.h"
#include "catalogue/StatusMenu.h"
#include "controls/EnhancedCheckbox.h"
#include "main_window_fixture.h"
#include "platform/framework/application.h"

namespace {

class PreferencesWindowTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    prefs_ = PreferencesWindow::Shared();
  }
  void TearDown() override {
    Controller::SetStatusMenuVisible(true);
    Controller::SetDockMenuVisible(true);
    prefs_->Hide();
    prefs_.reset();
    MainWindowTest::TearDown();
  }
  EnhancedCheckbox& Box(const char* name) { return prefs_->Get<EnhancedCheckbox>(name); }
  std::shared_ptr<fw::MenuItem> PreferencesItem() const {
    return MenuBar1::Shared()->FindItem("EditPreferences");
  }

  std::shared_ptr<PreferencesWindow> prefs_;
};

TEST_F(PreferencesWindowTest, ControlsAtTheirPlaces) {
  EXPECT_EQ(prefs_->Title(), "Portulan Preferences");
  EXPECT_EQ(prefs_->Width(), 476);
  EXPECT_EQ(prefs_->Height(), 228);
  EXPECT_TRUE(prefs_->CloseBox());
  EXPECT_FALSE(prefs_->Resizable());
  EXPECT_FALSE(prefs_->ZoomBox());
  EXPECT_TRUE(prefs_->MinimizeBox());
  EXPECT_FALSE(prefs_->Visible());  // made, invisible, when the main window opened

  auto& tabs = prefs_->Get<fw::TabPanel>("TabPanel1");
  EXPECT_EQ((std::array{tabs.Left(), tabs.Top(), tabs.Width(), tabs.Height()}),
            (std::array{20, 4, 436, 204}));
  ASSERT_EQ(tabs.PageCount(), 1);
  EXPECT_EQ(tabs.Caption(0), "General");

  struct Case {
    const char* name;
    const char* caption;
    int top;
  };
  const Case cases[] = {{"StatusMenuCheckBox", "Display connections in Status Menu", 56},
                        {"DockMenuCheckBox", "Display connections in Dock Menu", 76}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& box = Box(c.name);
    EXPECT_EQ((std::array{box.Left(), box.Top(), box.Width(), box.Height()}),
              (std::array{42, c.top, 311, 20}));
    EXPECT_EQ(box.Caption(), c.caption);
    EXPECT_EQ(box.Container(), &tabs);
    EXPECT_TRUE(box.Value());  // both options are on by default
  }
}

TEST_F(PreferencesWindowTest, BoxesFollowTheOptionsAndTheUsersClicksSetThem) {
  int actions = 0;
  auto& status = Box("StatusMenuCheckBox");
  auto& dock = Box("DockMenuCheckBox");
  const auto status_action = status.Action;
  const auto dock_action = dock.Action;
  status.Action = [&] {
    ++actions;
    status_action();
  };
  dock.Action = [&] {
    ++actions;
    dock_action();
  };

  Controller::SetStatusMenuVisible(false);
  Controller::SetDockMenuVisible(false);
  EXPECT_FALSE(status.Value());
  EXPECT_FALSE(dock.Value());
  EXPECT_EQ(actions, 0);
  EXPECT_FALSE(StatusMenu::StatusItem->IsInStatusBar());

  dock.SetValue(true);  // as a click does
  EXPECT_EQ(actions, 1);
  EXPECT_TRUE(Controller::DockMenuVisible());
  EXPECT_FALSE(prefs_->Visible());  // the Dock box does not show the window

  status.SetValue(true);
  EXPECT_EQ(actions, 2);
  EXPECT_TRUE(Controller::StatusMenuVisible());
  EXPECT_TRUE(StatusMenu::StatusItem->IsInStatusBar());
  EXPECT_TRUE(prefs_->Visible());  // the status box keeps the window in front
}

TEST_F(PreferencesWindowTest, ClosingOnlyHidesAndTheMenuCommandsToggleIt) {
  App app;
  app.SetMenuBar(MenuBar1::Shared());
  app.AddMenuHandler("EditPreferences", fw::kMenuHandlerSignature,
                     [&] { return app._EditPreferences_Action(); });

  EXPECT_TRUE(fw::DoMenuCommand("EditPreferences"));  // from the main window: shows it
  EXPECT_TRUE(prefs_->Visible());
  EXPECT_EQ(fw::FrontWindow(), prefs_);
  fw::EnableMenuItems();
  EXPECT_TRUE(PreferencesItem()->Checked());

  EXPECT_TRUE(fw::DoMenuCommand("EditPreferences"));  // in front: closes it
  EXPECT_FALSE(prefs_->Visible());
  EXPECT_FALSE(prefs_->Closed());
  EXPECT_FALSE(PreferencesItem()->Checked());
  EXPECT_EQ(fw::FrontWindow(), window_);
  EXPECT_TRUE(window_->Visible());

  Controller::SetDockMenuVisible(false);
  prefs_->Show();
  EXPECT_TRUE(fw::DoMenuCommand("FileClose"));
  EXPECT_FALSE(prefs_->Visible());
  EXPECT_FALSE(prefs_->Closed());
  prefs_->Close();  // the close box
  EXPECT_FALSE(prefs_->Closed());

  // Shown again: the same window, its boxes as they were left.
  EXPECT_EQ(PreferencesWindow::Shared(), prefs_);
  prefs_->Show();
  EXPECT_FALSE(Box("DockMenuCheckBox").Value());
  EXPECT_TRUE(Box("StatusMenuCheckBox").Value());
}

}  // namespace
