// The about window: its controls, the height its set-up gives with and without the
// credits, the credits' tag mark-up, File > Close, and the credits file read once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/AboutWindow.h"
#include "app/App.h"
#include "app/AppCredits.h"
#include "app/MenuBar1.h"
#include "platform/framework/application.h"
#include "platform/framework/controls.h"
#include "platform/framework/core/folder_item.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// A credits file of the test's own in a scratch Resources folder, read afresh.
class CreditsTest : public ::testing::Test {
 protected:
  // Points the credits at the scratch folder and clears the cache flag and text, so each test
  // starts as if nothing had been read yet; otherwise text cached by an earlier test would come
  // back instead of this test's file.
  void SetUp() override {
    Credits::SetResourcesFolderForTesting(resources_.path().string());
    Credits::loaded = false;
    Credits::permaText.clear();
  }
  // Restores the default resources folder with std::nullopt and clears the cache again, so tests
  // in other fixtures never see this test's credits.
  void TearDown() override {
    Credits::SetResourcesFolderForTesting(std::nullopt);
    Credits::loaded = false;
    Credits::permaText.clear();
  }
  // Writes AppCredits.txt in the scratch folder but leaves Credits::loaded alone; a test that
  // wants the new bytes read must clear the flag itself.
  void WriteCredits(const std::string& bytes) const {
    testsupport::WriteFile(resources_.path() / "AppCredits.txt", bytes);
  }
  testsupport::TempDir resources_{"portulan-credits"};
};

// Covers the empty text, CR, LF and CRLF endings, and a mix with mark-up and a two-byte UTF-8
// character; each must come back byte for byte, with no line ending converted.
TEST_F(CreditsTest, TheTextIsReturnedExactlyAsStored) {
  const std::string cases[] = {"", "one\rtwo\r", "one\ntwo\n", "one\r\ntwo\r\n",
                               "<b>mixed</b>\r\n\n\r\xc2\xa9 end"};
  for (const auto& text : cases) {
    // Without this reset, the first case's empty text would stay cached and be returned for every
    // later case.
    Credits::loaded = false;
    WriteCredits(text);
    EXPECT_EQ(Credits::AppCredits(), text);
  }
}

// Once a read has happened, changing or even deleting the file leaves the cached "first" in place.
TEST_F(CreditsTest, OnlyTheFirstCallReads) {
  WriteCredits("first");
  EXPECT_EQ(Credits::AppCredits(), "first");
  EXPECT_TRUE(Credits::loaded);
  WriteCredits("changed");
  EXPECT_EQ(Credits::AppCredits(), "first");
  fs::remove(resources_.path() / "AppCredits.txt");
  EXPECT_EQ(Credits::AppCredits(), "first");
}

// Runs twice: first with the folder present but no file, then with the folder set to a path named
// none that the test never creates. In both runs the result is empty, the cache counts as loaded,
// and a file written afterwards is ignored.
TEST_F(CreditsTest, AMissingFileStaysMissingForTheRun) {
  for (const bool folder_there : {true, false}) {
    Credits::loaded = false;
    if (!folder_there) Credits::SetResourcesFolderForTesting(resources_.File("none"));
    EXPECT_EQ(Credits::AppCredits(), "");
    EXPECT_TRUE(Credits::loaded);
    WriteCredits("added later");
    EXPECT_EQ(Credits::AppCredits(), "");
    // Removes the file written above, so the second run starts again with no credits file.
    fs::remove(resources_.path() / "AppCredits.txt");
  }
}

// Reaches the mark-up directly.
class MarkupWindow : public AboutWindow {
 public:
  using AboutWindow::SetCreditsFieldText;
};

class AboutWindowTest : public CreditsTest {
 protected:
  void TearDown() override {
    // Closes every window, from the last index down to the first, then processes events so the
    // closes take effect before the base fixture clears the credits cache.
    for (int i = fw::WindowCount() - 1; i >= 0; --i) fw::WindowAt(i)->Close();
    fw::ProcessEvents();
    CreditsTest::TearDown();
  }
  fw::EditField& CreditsField(fw::Window& window) const {
    return window.Get<fw::EditField>("EditAppCredits");
  }
};

// One code per shown character: "." plain, "b" bold, "i" italic, "B" bold and italic,
// "|" a line break (which has no style of its own); and the characters' sizes (0 for a
// line break).
struct Styles {
  std::string codes;
  std::vector<int> sizes;
};

// Selects each of the first `characters` positions one at a time and reads the field's style
// there. A selected "\r" gives '|' and size 0; any other character gives its style code and its
// text size. For example, "a word rest" with "word" bold gives "..bbbb.....".
Styles StylesOf(fw::EditField& field, int characters) {
  Styles styles;
  for (int at = 0; at < characters; ++at) {
    field.SetSelStart(at);
    field.SetSelLength(1);
    if (field.SelText() == "\r") {
      styles.codes += '|';
      styles.sizes.push_back(0);
      continue;
    }
    const bool bold = field.SelBold(), italic = field.SelItalic();
    styles.codes += bold && italic ? 'B' : bold ? 'b' : italic ? 'i' : '.';
    styles.sizes.push_back(field.SelTextSize());
  }
  return styles;
}

// Tags switch bold and italic independently instead of nesting. In "<b>a<i>b</b>c</i>d", the </b>
// ends bold while italic stays on, giving "bBi.". Nested sizes step back one level: the inner
// </font> returns to 10, giving 12,10,14,10,10. " 16.9px" reads as 16.
TEST_F(AboutWindowTest, MarkupBecomesStyledText) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;  // as the field gives it back: lines end with CR
    std::string codes;
    std::vector<int> sizes;  // empty: every character 12
  };
  const Case cases[] = {
      {"bold", "a <b>word</b> rest", "a word rest", "..bbbb.....", {}},
      {"name then words", "<b class=\"x\">A</b>B", "AB", "b.", {}},
      {"italic", "x<i>y</i>z", "xyz", ".i.", {}},
      {"bold and italic overlapping", "<b>a<i>b</b>c</i>d", "abcd", "bBi.", {}},
      {"unknown tags only go", "a<u>b</u><br>c", "abc", "...", {}},
      {"names are exact", "<B>x</B>y", "xy", "..", {}},
      {"size", "a<font size=\"18\">b</font>c", "abc", "...", {12, 18, 12}},
      {"nested sizes keep one level",
       "a<font size=\"10\">b<font size=\"14\">c</font>d</font>e",
       "abcde",
       ".....",
       {12, 10, 14, 10, 10}},
      {"a closing size first", "a</font>b", "ab", "..", {}},
      {"a size that is no number", "<font size=\"big\">x</font>y", "xy", "..", {}},
      {"a size without quotes", "<font size=18>x</font>y", "xy", "..", {}},
      {"a fractional size", "<font size=\" 16.9px\">x</font>y", "xy", "..", {16, 12}},
      {"an unclosed tag stays and ends the mark-up", "a<b>b<c", "ab<c", ".bbb", {}},
      {"a tag runs to the first closing bracket", "a<b>b<c</b>d", "abd", ".bb", {}},
      {"a lone closing bracket stays", "a>b<i>c</i>", "a>bc", "...i", {}},
      {"a tag at the very end", "ab<b>", "ab", "..", {}},
      {"CR lines", "one\r<b>two</b>\rthree", "one\rtwo\rthree", "...|bbb|.....", {}},
      {"LF lines", "one\n<b>two</b>\nthree", "one\rtwo\rthree", "...|bbb|.....", {}},
      {"CRLF lines", "one\r\n<b>two</b>\r\nthree", "one\rtwo\rthree", "...|bbb|.....", {}},
      {"characters, not bytes",
       "\xc3\xa9<b>\xf0\x9f\x98\x80x</b>y",
       "\xc3\xa9\xf0\x9f\x98\x80xy",
       ".bb.",
       {}},
  };
  auto window = fw::Window::Create<MarkupWindow>();
  auto& field = CreditsField(*window);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    window->SetCreditsFieldText(c.text, true);
    EXPECT_EQ(field.Text(), c.shown);
    const auto styles = StylesOf(field, static_cast<int>(c.codes.size()));
    EXPECT_EQ(styles.codes, c.codes);
    std::vector<int> sizes = c.sizes;
    // When no sizes are given, the expected sizes are built from the codes. For example,
    // "...|bbb|....." becomes 12,12,12,0,12,12,12,0 and then 12 five times.
    if (sizes.empty()) {
      for (char code : c.codes) sizes.push_back(code == '|' ? 0 : 12);
    }
    EXPECT_EQ(styles.sizes, sizes);
  }
  // Without the mark-up the text stays as it is, in the field's own style.
  window->SetCreditsFieldText("<b>raw</b>", false);
  EXPECT_EQ(field.Text(), "<b>raw</b>");
  // All ten characters of "<b>raw</b>" are plain: the tags are shown as text, not applied.
  EXPECT_EQ(StylesOf(field, 10).codes, "..........");
}

// With 41 lines of text, applying the mark-up must leave the field scrolled to the top with an
// empty selection.
TEST_F(AboutWindowTest, AfterTheMarkupTheFirstLineShowsAndNothingIsSelected) {
  auto window = fw::Window::Create<MarkupWindow>();
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + "\n";
  window->SetCreditsFieldText(text + "<b>last</b>", true);
  auto& field = CreditsField(*window);
  EXPECT_EQ(field.ScrollPosition(), 0);
  EXPECT_EQ(field.SelLength(), 0);
}

TEST_F(AboutWindowTest, ControlsAndTheHeightsOfTheTwoSetUps) {
  WriteCredits("<b>Credits</b>");
  auto window = AboutWindow::Shared();
  EXPECT_EQ(window->Title(), "");
  EXPECT_TRUE(window->CloseBox());
  EXPECT_FALSE(window->MinimizeBox());
  EXPECT_FALSE(window->ZoomBox());
  EXPECT_FALSE(window->Resizable());
  EXPECT_EQ(window->Placement(), fw::Window::kPlacementMainScreen);
  EXPECT_EQ(window->Width(), 284);
  EXPECT_EQ(window->Height(), 353);
  struct Control {
    const char* name;
    fw::Rect rect;
  };
  const Control design[] = {
      {"AppIconCanvas", {110, 8, 64, 64}},      {"StatAppName", {20, 86, 244, 16}},
      {"StatAppVersion", {20, 112, 244, 12}},   {"EditAppCredits", {0, 171, 284, 128}},
      {"StatAppCopyright", {20, 307, 244, 42}},
  };
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(design[i].name);
    EXPECT_EQ(window->ControlAt(i)->Name(), design[i].name);
    EXPECT_EQ(window->ControlAt(i)->Bounds(), design[i].rect);
  }
  auto& credits = CreditsField(*window);
  EXPECT_EQ(credits.Locks(), (fw::LockEdges{true, true, true, true}));
  EXPECT_TRUE(credits.ReadOnly());
  EXPECT_TRUE(credits.MultiLine());
  EXPECT_EQ(credits.TextSize(), 12);
  auto& name = window->Get<fw::StaticText>("StatAppName");
  EXPECT_TRUE(name.Bold());
  EXPECT_EQ(name.TextSize(), 14);
  EXPECT_EQ(name.TextAlign(), fw::StaticText::kCenter);
  EXPECT_TRUE(window->Get<fw::StaticText>("StatAppCopyright").MultiLine());

  auto& copyright = window->Get<fw::Control>("StatAppCopyright");
  struct SetUp {
    bool credits;
    int height;
    bool field_shown;
    int copyright_top;
  };
  // With, without, and with the credits again: the field follows the window's height.
  for (const SetUp s :
       {SetUp{true, 326, true, 280}, SetUp{false, 178, false, 132}, SetUp{true, 326, true, 280}}) {
    SCOPED_TRACE(s.credits);
    window->Show(s.credits);
    EXPECT_EQ(window->Height(), s.height);
    EXPECT_EQ(credits.Visible(), s.field_shown);
    EXPECT_EQ(copyright.Top(), s.copyright_top);
    EXPECT_EQ(window->Get<fw::StaticText>("StatAppName").Text(), "Portulan");
    EXPECT_EQ(window->Get<fw::StaticText>("StatAppVersion").Text(), "1.0.0r2");
    EXPECT_EQ(window->Get<fw::StaticText>("StatAppCopyright").Text(),
              "\xc2\xa9 2026 The Portulan developers");
  }
  // The field is locked to all four edges, so it shrinks along with the window: the design height
  // of 353 becomes 326, and the field's 128 becomes 128 − 27 = 101.
  EXPECT_EQ(credits.Bounds(), (fw::Rect{0, 171, 284, 101}));
  EXPECT_EQ(credits.Text(), "Credits");
  credits.SetSelStart(0);
  credits.SetSelLength(1);
  // The first character is bold, so the file's "<b>Credits</b>" went through the mark-up rather
  // than being shown as text.
  EXPECT_TRUE(credits.SelBold());
}

TEST_F(AboutWindowTest, WithoutACreditsFileTheFieldIsEmptyInTheSameGeometry) {
  // No credits file is written, yet the field is still shown and the window gets the same 326
  // height as with credits.
  auto window = AboutWindow::Shared();
  window->Show(true);
  EXPECT_EQ(CreditsField(*window).Text(), "");
  EXPECT_TRUE(CreditsField(*window).Visible());
  EXPECT_EQ(window->Height(), 326);
}

TEST_F(AboutWindowTest, TheIconCanvasDrawsTheApplicationsIcon) {
  // Points the application's identity at the tree's icon folder, so the canvas has an icon to
  // draw.
  fw::SetApplicationIdentity("Portulan", App::kApplicationId,
                             fw::FolderItem(std::string(PORTULAN_TREE) + "/Resources/Icons"));
  auto window = AboutWindow::Shared();
  auto picture = window->Get<fw::Canvas>("AppIconCanvas").Snapshot();
  ASSERT_EQ(picture->Width(), 64);
  // The top byte of a pixel is its alpha: fully transparent at the corner and fully opaque on the
  // icon's face.
  EXPECT_EQ(picture->Pixel(0, 0) >> 24, 0u);     // a rounded corner
  EXPECT_EQ(picture->Pixel(32, 4) >> 24, 255u);  // the icon's face
  auto own = fw::Picture::Open(std::string(PORTULAN_TREE) + "/Resources/Icons/64.png");
  ASSERT_TRUE(own);
  for (const auto& [x, y] : {std::pair{32, 4}, {20, 44}, {32, 32}, {50, 12}})
    EXPECT_EQ(picture->Pixel(x, y), own->Pixel(x, y)) << x << "," << y;
}

// The About command shows the window with its credits, the same one while it is open;
// File > Close closes it while it is in front, and the next About makes a new one.
TEST_F(AboutWindowTest, AboutCommandAndFileClose) {
  WriteCredits("Thanks");
  App app;
  app.SetMenuBar(MenuBar1::Shared());
  // The About command reports that it handled the action, and the window it shows reads its
  // credits from the file written above.
  EXPECT_TRUE(app._AboutApplication_Action());
  auto first = AboutWindow::Shared();
  EXPECT_EQ(CreditsField(*first).Text(), "Thanks");
  EXPECT_EQ(first->Height(), 326);
  // After the window is shown without credits, a second About returns the same window, back at
  // full height and in front.
  first->Show(false);
  EXPECT_TRUE(app._AboutApplication_Action());
  EXPECT_EQ(AboutWindow::Shared(), first);
  EXPECT_EQ(first->Height(), 326);
  EXPECT_EQ(fw::FrontWindow(), first);

  // File > Close closes the front About window, so the next About makes a new window.
  EXPECT_TRUE(fw::DoMenuCommand("FileClose"));
  EXPECT_TRUE(first->Closed());
  EXPECT_TRUE(app._AboutApplication_Action());
  EXPECT_NE(AboutWindow::Shared(), first);
  // Releases the shared menu bar, so later tests do not find this one.
  MenuBar1::ReleaseShared();
}

}  // namespace
