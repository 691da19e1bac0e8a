// The add button: which presses and releases raise Add, and what it shows meanwhile.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/AddRemoveButtons.h"
#include "platform/framework/graphics.h"

namespace {

// Fills a 23-by-21 picture, the control's own size, with one colour, so any single pixel of a
// snapshot tells which picture was drawn there.
std::shared_ptr<fw::Picture> Solid(std::uint32_t rgb) {
  auto picture = std::make_shared<fw::Picture>(23, 21);
  auto g = picture->Graphics();
  g->SetForeColor(rgb);
  g->FillRect(0, 0, 23, 21);
  return picture;
}

class AddRemoveButtonsTest : public ::testing::Test {
 protected:
  // Each test gets a fresh control of 23 by 21 pixels, and the handlers only count how many times
  // Add and Remove were raised.
  void SetUp() override {
    buttons_ = std::make_shared<AddRemoveButtons>();
    buttons_->SetBounds(20, 13, 23, 21);
    buttons_->Add = [this] { ++adds_; };
    buttons_->Remove = [this] { ++removes_; };
  }
  // The press is always on row 5; only the release point varies, in the control's own coordinates.
  void Click(int down_x, int up_x, int up_y) {
    buttons_->Event_MouseDown(down_x, 5);
    buttons_->Event_MouseUp(up_x, up_y);
  }
  std::shared_ptr<AddRemoveButtons> buttons_;
  int adds_ = 0;
  int removes_ = 0;
};

TEST_F(AddRemoveButtonsTest, ReleaseInsideTheAddZoneRaisesAdd) {
  buttons_->Event_Open();
  struct Case {
    int down_x, up_x, up_y;
    int adds;
  };
  // The release decides: {30,5,5,1} starts outside yet raises Add, while {5,30,5,0} and {5,23,5,0}
  // end at or past the 23-pixel width and raise nothing. Column 0 and rows 0, 21 and -3 count as
  // outside, but {22,22,20,1} shows that column 22 and row 20 are inside.
  const Case cases[] = {
      {1, 1, 1, 1},  {22, 22, 20, 1}, {0, 0, 5, 0},  {5, 5, 0, 0},  {5, 5, 21, 0},
      {5, 5, -3, 0}, {5, 30, 5, 0},   {30, 5, 5, 1}, {5, 23, 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("down " + std::to_string(c.down_x) + ", up " + std::to_string(c.up_x) + "," +
                 std::to_string(c.up_y));
    // adds_ is reset for each case because the fixture keeps it across the loop.
    adds_ = 0;
    Click(c.down_x, c.up_x, c.up_y);
    EXPECT_EQ(adds_, c.adds);
    EXPECT_EQ(removes_, 0);  // 23 pixels wide: no remove zone
    // After every release, inside or outside, nothing is left drawn as pressed.
    EXPECT_EQ(buttons_->PressedButton(), 0);
  }
}

TEST_F(AddRemoveButtonsTest, PressedLookFollowsThePointer) {
  buttons_->Event_Open();
  EXPECT_TRUE(buttons_->Event_MouseDown(5, 5));
  EXPECT_EQ(buttons_->PressedButton(), 1);
  // Dragging above the top edge drops the pressed look, and coming back inside at 6,10 restores it
  // before the release raises Add.
  buttons_->Event_MouseDrag(5, -2);
  EXPECT_EQ(buttons_->PressedButton(), 0);
  buttons_->Event_MouseDrag(6, 10);
  EXPECT_EQ(buttons_->PressedButton(), 1);
  buttons_->Event_MouseUp(6, 10);
  EXPECT_EQ(adds_, 1);
  EXPECT_EQ(buttons_->PressedButton(), 0);

  // The press is still answered true at column 0, but nothing is shown pressed there.
  EXPECT_TRUE(buttons_->Event_MouseDown(0, 5));
  EXPECT_EQ(buttons_->PressedButton(), 0);
}

TEST_F(AddRemoveButtonsTest, NothingReactsBeforeOpenOrWhileAddIsDisabled) {
  Click(5, 5, 5);
  EXPECT_EQ(adds_, 0);
  buttons_->Event_Open();
  EXPECT_TRUE(buttons_->AddEnabled());
  EXPECT_TRUE(buttons_->RemoveEnabled());
  // Disabling Add blocks only the pointer: PushAdd below still raises it.
  buttons_->SetAddEnabled(false);
  buttons_->Event_MouseDown(5, 5);
  EXPECT_EQ(buttons_->PressedButton(), 0);
  buttons_->Event_MouseUp(5, 5);
  EXPECT_EQ(adds_, 0);
  buttons_->PushAdd();
  EXPECT_EQ(adds_, 1);
}

TEST_F(AddRemoveButtonsTest, RemoveZoneOfAWiderControl) {
  buttons_->SetWidth(46);
  buttons_->Event_Open();
  Click(30, 30, 5);
  EXPECT_EQ(removes_, 1);
  // At width 46 the right part raises Remove, and the same press released at 46 raises neither
  // handler.
  Click(30, 46, 5);  // released right of the control
  EXPECT_EQ(removes_, 1);
  EXPECT_EQ(adds_, 0);
}

TEST_F(AddRemoveButtonsTest, DrawsThePressedPictureOnlyWhileHeld) {
  buttons_->PicAdd = Solid(0xFF0000);
  buttons_->PicAddPressed = Solid(0x0000FF);
  buttons_->Event_Open();
  // Masking with 0xFFFFFF keeps only the colour channels of the pixel.
  EXPECT_EQ(buttons_->Snapshot()->Pixel(10, 10) & 0xFFFFFF, 0xFF0000u);
  buttons_->Event_MouseDown(10, 10);
  EXPECT_EQ(buttons_->Snapshot()->Pixel(10, 10) & 0xFFFFFF, 0x0000FFu);
  buttons_->Event_MouseUp(10, 30);  // released below: no Add, but the rest look returns
  EXPECT_EQ(buttons_->Snapshot()->Pixel(10, 10) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(adds_, 0);
}

}  // namespace
