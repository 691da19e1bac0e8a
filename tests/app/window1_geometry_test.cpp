// The main window's stored geometry: restored where it can be used, and saved back as
// the window then is.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "catalogue/Prefs.h"
#include "main_window_fixture.h"
#include "platform/framework/application.h"
#include "platform/framework/toolkit_testing.h"
#include "plist/plist.h"
#include "tests/support/test_support.h"

namespace {

class Window1GeometryTest : public MainWindowTest {
 protected:
  // Starts again on a file whose "Win" holds `pos` as the entries of "WindowPos".
  void OpenWith(const std::string& pos) {
    window_->Close();
    testsupport::WriteFile(Prefs::GetPrefsFile().AbsolutePath(),
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<plist version=\"1.0\">\n<dict>\n"
                           "\t<key>Win</key>\n\t<dict>\n"
                           "\t\t<key>windowName</key>\n\t\t<string>Portulan</string>\n"
                           "\t\t<key>WindowPos</key>\n\t\t<dict>\n" +
                               pos + "\t\t</dict>\n\t</dict>\n</dict>\n</plist>\n");
    window_ = Window1::Shared();
  }
  static std::string Number(const char* key, const std::string& value,
                            const char* type = "integer") {
    return std::string("\t\t\t<key>") + key + "</key>\n\t\t\t<" + type + ">" + value + "</" + type +
           ">\n";
  }
  static std::string Pos(long long left, long long top, long long width, long long height) {
    return Number("left", std::to_string(left)) + Number("top", std::to_string(top)) +
           Number("width", std::to_string(width)) + Number("height", std::to_string(height));
  }
  // Closes the window, which saves, and starts again on what was saved; the saved
  // "WindowPos".
  std::shared_ptr<plistDict> Restart() {
    window_->Close();
    saved_ = std::make_shared<plist>(Prefs::GetPrefsFile());
    EXPECT_FALSE(saved_->error) << saved_->errorMessage;
    window_ = Window1::Shared();
    auto win = saved_->root->child("Win");
    return win ? win->child("WindowPos") : nullptr;
  }
  // The content area starts on the main screen and is no larger than it (the desktop
  // may add its window frame around it).
  void ExpectOnTheScreen() const {
    const fw::Rect area = fw::ScreenAreas().at(0);
    EXPECT_GE(window_->Left(), area.left);
    EXPECT_GE(window_->Top(), area.top);
    EXPECT_LT(window_->Left(), area.left + area.width);
    EXPECT_LT(window_->Top(), area.top + area.height);
    EXPECT_LE(window_->Width(), area.width);
    EXPECT_LE(window_->Height(), area.height);
  }

  std::shared_ptr<plist> saved_;
};

TEST_F(Window1GeometryTest, AGeometryNoScreenCanShowComesBackOnTheScreen) {
  ASSERT_FALSE(fw::ScreenAreas().empty());
  const fw::Rect area = fw::ScreenAreas()[0];
  struct Case {
    const char* what;
    long long left, top, width, height;
    bool keeps_size;  // a size that fits the screen stays as it was
  } cases[] = {
      {"the largest numbers", 0, 0, INT_MAX, INT_MAX, false},
      {"larger than the screen", 10, 20, area.width + 300, area.height + 300, false},
      {"left of every screen", -100000, 40, 500, 500, true},
      {"below every screen", 40, 100000, 500, 500, true},
      {"at the far end of the numbers", INT_MAX, INT_MAX, 500, 500, true},
      {"at the near end of the numbers", INT_MIN, INT_MIN, 500, 500, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenWith(Pos(c.left, c.top, c.width, c.height));
    ExpectOnTheScreen();
    if (c.keeps_size) {
      EXPECT_EQ(window_->Width(), c.width);
      EXPECT_EQ(window_->Height(), c.height);
    }
    // Saved as it shows, so the next start opens it so again.
    const int width = window_->Width(), height = window_->Height();
    auto pos = Restart();
    ASSERT_TRUE(pos);
    EXPECT_EQ(pos->GetInteger("width"), width);
    EXPECT_EQ(pos->GetInteger("height"), height);
    ExpectOnTheScreen();
  }
}

// Numbers stored as other types are read as they stand, then replaced by where the
// person put the window, which the next start restores.
TEST_F(Window1GeometryTest, NumbersOfAnotherTypeAreReplacedOnSave) {
  struct Case {
    const char* what;
    std::string pos;
  } cases[] = {
      {"texts", Number("left", "30", "string") + Number("top", "60", "string") +
                    Number("width", "500", "string") + Number("height", "500", "string")},
      {"reals", Number("left", "30.5", "real") + Number("top", "60", "real") +
                    Number("width", "500", "real") + Number("height", "500.25", "real")},
      {"not a number", Number("left", "nan", "real") + Number("top", "nan", "real") +
                           Number("width", "nan", "real") + Number("height", "nan", "real")},
      {"a date and a truth value", Number("left", "2007-03-05T09:08:07Z", "date") +
                                       "\t\t\t<key>top</key>\n\t\t\t<true/>\n" +
                                       Number("width", "500") + Number("height", "500")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenWith(c.pos);
    window_->SetLeft(70);
    window_->SetTop(90);
    window_->SetWidth(450);
    window_->SetHeight(550);
    auto pos = Restart();
    ASSERT_TRUE(pos);
    for (const char* key : {"left", "top", "width", "height"}) {
      EXPECT_EQ(pos->GetType(key), "integer") << key;
    }
    EXPECT_EQ(pos->GetInteger("left"), 70);
    EXPECT_EQ(pos->GetInteger("width"), 450);
    EXPECT_EQ(window_->Left(), 70);
    EXPECT_EQ(window_->Top(), 90);
    EXPECT_EQ(window_->Width(), 450);
    EXPECT_EQ(window_->Height(), 550);
  }
}

// A stored top that leaves the window's top edge, title bar and menu bar included, above
// the screen's available area (or less than their height below its top) moves the window
// down until that edge is the area's top, where a person can take the title bar; the
// next start opens it there. Each top from far above to just enough; a top with room
// for the title bar stays.
TEST_F(Window1GeometryTest, TheTitleBarNeverStaysAboveTheScreen) {
  ASSERT_FALSE(fw::ScreenAreas().empty());
  const fw::Rect area = fw::ScreenAreas()[0];
  // How far the frame reaches above the content area, where all of it shows.
  OpenWith(Pos(30, area.top + 200, 500, 500));
  fw::ProcessEvents();
  const int above = window_->Top() - fw::FrameBounds(*window_).top;
  ASSERT_GT(above, 0);
  struct Case {
    const char* what;
    int top;
    bool moves;
  } cases[] = {
      {"far above the screen", area.top - 100, true},
      {"a pixel above the screen", area.top - 1, true},
      {"at the screen's top", area.top, true},
      {"a pixel below the screen's top", area.top + 1, true},
      {"a pixel short of the frame's height", area.top + above - 1, true},
      {"the frame's height below the screen's top", area.top + above, false},
      {"well on the screen", area.top + 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenWith(Pos(30, c.top, 500, 500));
    fw::ProcessEvents();
    const int top = c.moves ? area.top + above : c.top;
    EXPECT_EQ(window_->Top(), top);
    EXPECT_EQ(fw::FrameBounds(*window_).top, top - above);
    EXPECT_EQ(window_->Left(), 30);
    EXPECT_EQ(window_->Width(), 500);
    EXPECT_EQ(window_->Height(), 500);
    // Saved where it shows, and opened there again.
    auto pos = Restart();
    ASSERT_TRUE(pos);
    EXPECT_EQ(pos->GetInteger("top"), top);
    fw::ProcessEvents();
    EXPECT_EQ(window_->Top(), top);
    EXPECT_EQ(window_->Height(), 500);
  }
}

// Moved down for its title bar, a window that fitted above the bottom of the screen's
// area becomes as much shorter as it would reach past it; one larger than the area
// fills it, its frame from the area's top to its bottom.
TEST_F(Window1GeometryTest, MovedDownForItsTitleBarAWindowKeepsItsBottomOnTheScreen) {
  ASSERT_FALSE(fw::ScreenAreas().empty());
  const fw::Rect area = fw::ScreenAreas()[0];
  OpenWith(Pos(30, area.top + 200, 500, 500));
  fw::ProcessEvents();
  const fw::Rect frame = fw::FrameBounds(*window_);
  const int above = window_->Top() - frame.top;
  const int below = frame.top + frame.height - (window_->Top() + window_->Height());
  struct Case {
    const char* what;
    int top, height;
    int shown_height;
  } cases[] = {
      // The frame from 10 pixels above the area to its bottom border past the area's bottom.
      {"fitting", area.top + above - 10, area.height - above, area.height - above - below},
      {"larger", area.top - 50, area.height + 100, area.height - above - below},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenWith(Pos(30, c.top, 500, c.height));
    fw::ProcessEvents();
    const fw::Rect shown = fw::FrameBounds(*window_);
    EXPECT_EQ(shown.top, area.top);
    EXPECT_EQ(shown.top + shown.height, area.top + area.height);
    EXPECT_EQ(window_->Height(), c.shown_height);
    auto pos = Restart();
    ASSERT_TRUE(pos);
    EXPECT_EQ(pos->GetInteger("height"), c.shown_height);
    EXPECT_EQ(pos->GetInteger("top"), area.top + above);
  }
}

TEST_F(Window1GeometryTest, AGeometryThatFitsTheScreenStaysAsItWas) {
  OpenWith(Pos(30, 60, 500, 500));
  EXPECT_EQ(window_->Left(), 30);
  EXPECT_EQ(window_->Top(), 60);
  EXPECT_EQ(window_->Width(), 500);
  EXPECT_EQ(window_->Height(), 500);
}

}  // namespace
