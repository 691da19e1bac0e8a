// Every edit field, pop-up menu and static text of the main, preferences and import
// windows shows its text whole under the widget style and scale in use, measured with
// the style's own metrics, and none covers a control that stands clear of it by design;
// an edit field keeps its width, and nothing changes size while a person types.
// ctest runs these cases once per style people use (where installed) and at twice the
// scale (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/PreferencesWindow.h"
#include "import/ImportWindow.h"
#include "main_window_fixture.h"
#include "platform/framework/testing/keyboard_testing.h"
#include "platform/framework/toolkit_testing.h"
#include "tests/support/ink.h"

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
    if (auto field = std::dynamic_pointer_cast<const fw::EditField>(control)) {
      // A field may show higher for its style's frame, never wider but for its width
      // hint: a longer text scrolls.
      EXPECT_EQ(control->ShownBounds().left, control->Left());
      if (field->WidthHint().empty()) {
        EXPECT_EQ(control->ShownBounds().width, control->Width());
      } else {
        EXPECT_GE(control->ShownBounds().width, control->Width());
      }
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
    const int version_left = version.ShownBounds().left;
    // Only the port field's hint may widen it, and so move the Version caption.
    if (field.WidthHint().empty()) {
      EXPECT_EQ(field.ShownBounds().width, field.Width());
    }
    const std::string text = c.text;
    for (size_t typed = 1; typed <= text.size(); ++typed) {
      fw::testing::TypeText(field, text.substr(typed - 1, 1));
      ASSERT_EQ(field.Text(), text.substr(0, typed));
      EXPECT_EQ(Changed(before, ShownPlaces(*window_)), std::vector<std::string>{})
          << "after " << typed << " characters";
      EXPECT_EQ(version.ShownBounds().left, version_left) << "after " << typed << " characters";
      EXPECT_EQ(fw::TextNotShownWhole(field), "");
    }
  }
}

// Where `text` shows in `field`: the box of the pixels that differ from the field shown
// empty, so that light text on a dark style counts as dark text on a light one.
testsupport::InkBox TextInk(fw::EditField& field, const std::string& text) {
  field.SetText("");
  const auto empty = field.Snapshot();
  field.SetText(text);
  const auto shown = field.Snapshot();
  testsupport::InkBox box;
  if (shown->Width() != empty->Width() || shown->Height() != empty->Height()) return box;
  for (int y = 0; y < shown->Height(); ++y) {
    for (int x = 0; x < shown->Width(); ++x) {
      if (shown->Pixel(x, y) == empty->Pixel(x, y)) continue;
      if (box.Empty()) box = {x, y, x, y};
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

// The port field shows the highest port and a common one whole: measured with the
// style's metrics, and drawn as wide as in the wide directory field. Where the style
// needs more than the 47 pixels laid out, the field shows wider, and "Version:" and its
// menu stand right of it with the gaps laid out, inside the tab, at the window's
// narrowest width and wider; a window wide enough moves nothing. Under Fusion, which the
// window was laid out for, the row shows as laid out.
TEST_F(WindowTextsTest, PortFieldShowsAPortWholeAndItsRowMovesAlong) {
  auto& port = Field("ConnPortEditField");
  auto& wide = Field("ConnDirEditField");
  auto& tabs = window_->Get<fw::TabPanel>("TabPanel1");
  Pages().SetValue(0);
  tabs.SetValue(1);
  ASSERT_TRUE(port.IsShown());
  for (const int width : {400, 402, 405, 410, 500, 400}) {
    SCOPED_TRACE("window " + std::to_string(width) + " wide");
    window_->SetWidth(width);
    ASSERT_EQ(window_->Width(), width);
    const fw::Rect shown = port.ShownBounds();
    EXPECT_EQ(shown.left, port.Left());
    const int grown = shown.left + shown.width - (port.Left() + port.Width());
    EXPECT_GE(grown, 0);
    if (width == 500 || fw::StyleName() == "fusion") {
      EXPECT_EQ(grown, 0);
    }
    EXPECT_EQ(fw::ToolkitBounds(port), shown);
    for (const char* name : {"StaticText14", "ConnVersionPopupMenu"}) {
      SCOPED_TRACE(name);
      const auto& beside = window_->Get<fw::Control>(name);
      EXPECT_EQ(beside.ShownBounds().left - beside.Left(), grown);
      EXPECT_EQ(fw::ToolkitBounds(beside), beside.ShownBounds());
    }
    const fw::Rect menu = window_->Get<fw::Control>("ConnVersionPopupMenu").ShownBounds();
    EXPECT_LE(menu.left + menu.width, tabs.Left() + tabs.Width());
    for (const char* text : {"65535", "2222"}) {
      SCOPED_TRACE(text);
      const auto whole = TextInk(wide, text);
      const auto ink = TextInk(port, text);
      EXPECT_EQ(fw::LineTextNotShownWhole(port), "");
      ASSERT_FALSE(whole.Empty());
      EXPECT_EQ(ink.Width(), whole.Width());
      ExpectTextsWholeAndClear(*window_);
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
