// Every edit field, pop-up menu and static text of the main, preferences and import
// windows shows its text whole under the widget style and scale in use, measured with
// the style's own metrics, and none covers a control that stands clear of it by design;
// an edit field keeps its width, and nothing changes size while a person types.
// ctest runs these cases once per style people use (where installed) and at twice the
// scale (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/PreferencesWindow.h"
#include "import/ImportWindow.h"
#include "main_window_fixture.h"
#include "platform/framework/testing/keyboard_testing.h"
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
    if (dynamic_cast<const fw::EditField*>(control.get())) {
      // A field may show higher for its style's frame, never wider: a longer text scrolls.
      EXPECT_EQ(control->ShownBounds().left, control->Left());
      EXPECT_EQ(control->ShownBounds().width, control->Width());
    }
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

// Where every control shows, one line each: its name, index and shown bounds.
std::vector<std::string> ShownPlaces(const fw::Window& window) {
  std::vector<std::string> places;
  for (int i = 0; i < window.ControlCount(); ++i) {
    const auto control = window.ControlAt(i);
    const fw::Rect r = control->ShownBounds();
    places.push_back(control->Name() + "(" + std::to_string(control->Index()) + ") at " +
                     std::to_string(r.left) + "," + std::to_string(r.top) + " " +
                     std::to_string(r.width) + "x" + std::to_string(r.height));
  }
  return places;
}

// The lines of `now` that differ from those of `before`.
std::vector<std::string> Changed(const std::vector<std::string>& before,
                                 const std::vector<std::string>& now) {
  std::vector<std::string> changed;
  for (size_t i = 0; i < now.size(); ++i)
    if (i >= before.size() || now[i] != before[i]) changed.push_back(now[i]);
  return changed;
}

// Typed key by key into the address and the port field, texts from empty to longer than
// the field change where nothing shows: not the field (a text a few pixels short of its
// width included), not the Version caption beside the port, nothing else of the window.
TEST_F(WindowTextsTest, TypingChangesTheSizeOfNothing) {
  struct Case {
    const char* field;
    int tab;
    const char* text;
  } cases[] = {
      {"ConnAddressEditField", 0, "ssh-gateway.example-host.org.internal.lan"},
      {"ConnAddressEditField", 0, "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww"},
      {"ConnAddressEditField", 0, "1111111111111111111111111111111111111111111111111111"},
      {"ConnAddressEditField", 0,
       "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii"},
      {"ConnAddressEditField", 0, "gjpqy.gjpqy.gjpqy.gjpqy.gjpqy.gjpqy.gjpqy"},
      {"ConnPortEditField", 1, "123456"},
      {"ConnPortEditField", 1, "65535"},
      {"ConnPortEditField", 1, "1234567890"},
      {"ConnPortEditField", 1, "jpqg"},
  };
  auto& version = window_->Get<fw::StaticText>("StaticText14");
  Pages().SetValue(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " \"" + c.text + "\"");
    window_->Get<fw::TabPanel>("TabPanel1").SetValue(c.tab);
    auto& field = Field(c.field);
    field.SetText("");
    ASSERT_TRUE(field.IsShown());
    const auto before = ShownPlaces(*window_);
    EXPECT_EQ(field.ShownBounds().width, field.Width());
    const std::string text = c.text;
    for (size_t typed = 1; typed <= text.size(); ++typed) {
      fw::testing::TypeText(field, text.substr(typed - 1, 1));
      ASSERT_EQ(field.Text(), text.substr(0, typed));
      EXPECT_EQ(Changed(before, ShownPlaces(*window_)), std::vector<std::string>{})
          << "after " << typed << " characters";
      EXPECT_EQ(version.ShownBounds().left, version.Left()) << "after " << typed << " characters";
      EXPECT_EQ(fw::TextNotShownWhole(field), "");
    }
  }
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
  auto& hint = import->Get<fw::StaticText>("StaticText2");
  for (int row : {0, 1, 0}) {
    SCOPED_TRACE(sources.List(row));
    sources.SetListIndex(row);
    ExpectTextsWholeAndClear(*import);
    // Taller than designed, the hint keeps its top, 18 pixels under the pop-up menu.
    EXPECT_EQ(hint.ShownBounds().top, hint.Top());
    EXPECT_EQ(hint.Top(), sources.Top() + sources.Height() + 18);
    EXPECT_GE(hint.ShownBounds().height, hint.Height());
  }
  import->Close();
}

}  // namespace
