// The main window's buttons and pop-ups: Detail, the password toggle, Save, and the add
// button with its menu.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "main_window_fixture.h"
#include "platform/framework/menu.h"

namespace {

// Fixture for the main window's buttons; it clears the pop-up hook that the add-menu test
// installs, because that hook captures references to the test's loop locals.
class Window1ButtonsTest : public MainWindowTest {
 protected:
  // Clears the hook before the base teardown runs, so nothing that teardown does can reach a hook
  // whose captured locals are already gone.
  void TearDown() override {
    fw::SetPopUpHook(nullptr);
    MainWindowTest::TearDown();
  }
};

TEST_F(Window1ButtonsTest, DetailButtonHidesAndShowsThePane) {
  ASSERT_TRUE(Controller::DetailVisible());
  const int tree_height = Tree().Height();
  const int min_height = window_->MinHeight();

  window_->Get<fw::BevelButton>("DetailButton").Push();
  EXPECT_FALSE(Controller::DetailVisible());
  EXPECT_FALSE(Pages().Visible());
  EXPECT_EQ(Tree().Height(), 664 - 47 - 20);
  EXPECT_EQ(window_->MinHeight(), 64);

  // A second push must restore the tree height and minimum height recorded before the first push,
  // not just show the pane again.
  window_->Get<fw::BevelButton>("DetailButton").Push();
  EXPECT_TRUE(Controller::DetailVisible());
  EXPECT_TRUE(Pages().Visible());
  EXPECT_EQ(Tree().Height(), tree_height);
  EXPECT_EQ(window_->MinHeight(), min_height);
}

TEST_F(Window1ButtonsTest, PasswordToggleSwitchesTheFieldAndKeepsItsText) {
  auto& pass = Field("ConnPassEditField");
  pass.SetText("hidden");
  auto& toggle = window_->Get<fw::BevelButton>("BevelButton2");
  // One push turns password masking off and a second turns it back on; the typed text must survive
  // both switches.
  toggle.Push();
  EXPECT_FALSE(pass.Password());
  toggle.Push();
  EXPECT_TRUE(pass.Password());
  EXPECT_EQ(pass.Text(), "hidden");
  EXPECT_EQ(toggle.Caption(), "<");
}

TEST_F(Window1ButtonsTest, SaveButtonWritesThePaneIntoTheSelectedFolder) {
  auto folder = std::make_shared<ConnectionFolder>();
  folder->Label = "Before";
  auto node = std::make_shared<fw::TreeViewNode>(folder->Label);
  node->SetItemData(folder);
  node->SetHasExpander(true);
  Tree().AppendNode(node);
  // Row 0 is the only node, so selecting it loads this folder into the pane that Save then writes
  // back.
  Tree().SetSelectedIndex(0);

  Field("FolderLabelEditField").SetText("After");
  Field("FolderNotesEditField").SetText("note");
  window_->Get<fw::PushButton>("SaveButton", 1).Push();
  EXPECT_EQ(folder->Label, "After");
  EXPECT_EQ(folder->Notes, "note");
  // Save must update the tree row's text as well as the folder object.
  EXPECT_EQ(node->Text(), "After");
}

TEST_F(Window1ButtonsTest, AddMenuOffersFolderAndConnectionAndCarriesOutTheChoice) {
  struct Case {
    const char* what;
    int choose;  // -1: dismissed
    int rows_after;
    std::string label;
    bool folder;
  };
  // The tree is not cleared between cases, so rows accumulate: 0 after dismissing, 1 after adding
  // a folder, 2 after adding a connection.
  const Case cases[] = {
      {"dismissed", -1, 0, "", false},
      {"folder", 0, 1, "Untitled Folder", true},
      {"connection", 1, 2, "Untitled Connection", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string offered;
    // Records each offered item as "Text=Tag;" and returns the chosen item, or nullptr as a
    // dismissed menu.
    fw::SetPopUpHook([&](fw::MenuItem& base) -> std::shared_ptr<fw::MenuItem> {
      for (int i = 0; i < base.Count(); ++i)
        offered += base.Item(i)->Text() + "=" + std::to_string(base.Item(i)->Tag()) + ";";
      return c.choose < 0 ? nullptr : base.Item(c.choose);
    });
    window_->Get<AddRemoveButtons>("AddRemoveButtons1").PushAdd();
    EXPECT_EQ(offered, "Add folder=0;Add connection=1;");
    ASSERT_EQ(Tree().RowCount(), c.rows_after);
    // A dismissed menu adds no row, so there is no node to check.
    if (c.rows_after == 0) continue;
    // Nothing is selected, so the new entry goes last at the top level.
    auto node = Tree().NodeAtRow(c.rows_after - 1);
    EXPECT_EQ(node->Text(), c.label);
    EXPECT_EQ(node->HasExpander(), c.folder);
    EXPECT_EQ(Tree().SelectedIndex(), -1);
  }
}

}  // namespace
