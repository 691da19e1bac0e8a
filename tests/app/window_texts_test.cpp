// Every edit field, pop-up menu and static text of the main, preferences and import
// windows shows its text whole under the widget style and scale in use, measured with
// the style's own metrics, and none covers a control that stands clear of it by design.
// ctest runs these cases once per style people use (where installed) and at twice the
// scale (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/PreferencesWindow.h"
#include "import/ImportWindow.h"
#include "main_window_fixture.h"
#include "platform/framework/toolkit_testing.h"

namespace {

bool IsTextControl(const fw::Control& control) {
  return dynamic_cast<const fw::EditField*>(&control) ||
         dynamic_cast<const fw::PopupMenu*>(&control) ||
         dynamic_cast<const fw::StaticText*>(&control);
}

bool Meet(const fw::Rect& a, const fw::Rect& b) {
  return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
         b.top < a.top + a.height;
}

// Each text control's text is whole, and where it shows it meets no control of its
// page that its bounds keep clear of.
void ExpectTextsWholeAndClear(const fw::Window& window) {
  for (int i = 0; i < window.ControlCount(); ++i) {
    const auto control = window.ControlAt(i);
    if (!IsTextControl(*control)) continue;
    const std::string name =
        control->Name() +
        (control->Index() >= 0 ? "(" + std::to_string(control->Index()) + ")" : std::string());
    SCOPED_TRACE(name);
    EXPECT_EQ(fw::TextNotShownWhole(*control), "");
    for (int j = 0; j < window.ControlCount(); ++j) {
      const auto other = window.ControlAt(j);
      if (other == control || !other->Visible() || other->Container() != control->Container() ||
          other->Page() != control->Page() || Meet(other->Bounds(), control->Bounds()))
        continue;
      EXPECT_FALSE(Meet(control->ShownBounds(), other->ShownBounds()))
          << "covers " << other->Name();
    }
  }
}

class WindowTextsTest : public MainWindowTest {
 protected:
  void SetUp() override {
    // A style asked for that is not installed here is skipped.
    if (const std::string missing = fw::StyleAskedForAndMissing(); !missing.empty())
      GTEST_SKIP() << "the style " << missing << " is not installed";
    MainWindowTest::SetUp();
  }
  void TearDown() override {
    if (window_) MainWindowTest::TearDown();
  }
};

TEST_F(WindowTextsTest, MainWindowShowsEveryTextWhole) {
  // A connection's values as people have them, with letters that reach below the line.
  const std::pair<const char*, const char*> values[] = {
      {"ConnLabelEditField", "gjpqy Label"}, {"ConnAddressEditField", "host.example.org"},
      {"ConnUserEditField", "jpg"},          {"ConnPassEditField", "secret"},
      {"ConnPortEditField", "25022"},        {"ConnEscCharEditField", "~"},
      {"ConnDirEditField", "/srv/gjpq"},     {"FolderLabelEditField", "Projects gjpq"},
  };
  for (const auto& [name, value] : values) Field(name).SetText(value);
  window_->Get<fw::EditField>("ConnCmdEditField", 0).SetText("uptime -p");
  window_->Get<fw::PopupMenu>("AppPopupMenu").SetListIndex(0, false);
  for (int page : {0, 1}) {
    SCOPED_TRACE("page " + std::to_string(page));
    Pages().SetValue(page);
    ExpectTextsWholeAndClear(*window_);
  }
  // The password shown as typed.
  Field("ConnPassEditField").SetPassword(false);
  EXPECT_EQ(fw::TextNotShownWhole(Field("ConnPassEditField")), "");
}

TEST_F(WindowTextsTest, PreferencesWindowShowsEveryTextWhole) {
  auto prefs = PreferencesWindow::Shared();
  prefs->Show();
  ExpectTextsWholeAndClear(*prefs);
  prefs->Hide();
}

TEST_F(WindowTextsTest, ImportWindowShowsEveryTextWholeForEachSource) {
  auto import = ImportWindow::Shared();
  auto& sources = import->Get<fw::PopupMenu>("ImportPopupMenu");
  for (int row : {0, 1, 0}) {
    SCOPED_TRACE(sources.List(row));
    sources.SetListIndex(row);
    ExpectTextsWholeAndClear(*import);
  }
  import->Close();
}

}  // namespace
