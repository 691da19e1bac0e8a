// Controls that show a text take the room their style needs to show it whole: their
// bounds stay as set, and they show larger where the bounds are too small under the
// style, the font and the scale in use; an edit field's size never follows its text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>
#include <QStyleFactory>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/framework/application.h"
#include "platform/framework/control_p.h"
#include "platform/framework/controls.h"
#include "platform/framework/toolkit_testing.h"
#include "platform/framework/window.h"

namespace {

constexpr char kPort[] = "25022";
constexpr char kCaption[] = "Version: ";

class Form : public fw::Window {
 protected:
  void Layout() override {
    SetWidth(400);
    SetHeight(300);
  }
};

class TextFitTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = fw::StyleAskedForAndMissing(); !missing.empty())
      GTEST_SKIP() << "the style " << missing << " is not installed";
    form_ = fw::Window::Create<Form>();
  }
  void TearDown() override {
    if (!form_) return;
    form_->Close();
    form_.reset();
    fw::ProcessEvents();
  }
  template <class T>
  T& Put(const std::string& name, fw::Rect rect) {
    auto control = std::make_shared<T>();
    form_->AddControl(control, name);
    control->SetBounds(rect.left, rect.top, rect.width, rect.height);
    return *control;
  }
  // The width of `text` in a new control's font, the cursor's pixel included.
  static int TextWidth(const std::string& text) {
    return QFontMetrics(QApplication::font()).horizontalAdvance(QString::fromStdString(text)) + 1;
  }
  std::shared_ptr<Form> form_;
};

// A field's size is its bounds' whatever its text: one exactly as wide as its text, or
// a few pixels short of it, scrolls the text as a longer one does, and the caption
// beside it stays where it stands.
TEST_F(TextFitTest, AFieldKeepsItsSizeWhateverItsTextAndTheCaptionBesideItStays) {
  const int width = TextWidth(kPort);
  auto& port = Put<fw::EditField>("Port", {20, 20, width, 22});
  auto& caption = Put<fw::StaticText>("Caption", {20 + width, 21, 80, 20});
  caption.SetText(kCaption);
  const fw::Rect empty = port.ShownBounds();
  const fw::Rect beside = caption.ShownBounds();
  EXPECT_EQ(empty.left, 20);
  EXPECT_EQ(empty.width, width);
  EXPECT_EQ(beside.left, 20 + width);
  for (const char* text : {"2", "250", "2502", kPort, "250222", "2502222222", "jpqg", ""}) {
    SCOPED_TRACE(text);
    port.SetText(text);
    EXPECT_EQ(port.Bounds(), (fw::Rect{20, 20, width, 22}));
    EXPECT_EQ(port.ShownBounds(), empty);
    EXPECT_EQ(caption.ShownBounds(), beside);
    EXPECT_EQ(fw::TextNotShownWhole(port), "");
    EXPECT_EQ(fw::TextNotShownWhole(caption), "");
  }
}

// A field with a width hint shows the hint whole under every style: where its bounds
// are too narrow for it, it shows wider to the right, and what stands right of it on its
// row (a caption, a button) moves right by as much, while what stands left of it or on
// another row stays. As the window widens the field less, the row moves less; it never
// follows the field's text.
TEST_F(TextFitTest, AFieldShowsItsWidthHintWholeAndItsRowMovesAlong) {
  form_->SetMinWidth(100);
  // Its text alone: too narrow for any style's frame and margins.
  const int width = TextWidth(kPort);
  // Made before the field, what stands beside it follows a resize first.
  auto& caption = Put<fw::StaticText>("Caption", {100 + width, 21, 62, 20});
  caption.SetText(kCaption);
  auto& button = Put<fw::PushButton>("Button", {100 + width + 67, 20, 60, 20});
  auto& label = Put<fw::StaticText>("Label", {20, 21, 70, 20});
  label.SetText("Port: ");
  auto& port = Put<fw::EditField>("Port", {100, 20, width, 22});
  auto& below = Put<fw::EditField>("Below", {100 + width, 60, 80, 22});
  port.SetLocks({true, false, true, false});
  caption.SetLocks({false, false, true, false});
  button.SetLocks({false, false, true, false});
  port.SetWidthHint(kPort);
  port.SetText(kPort);
  const fw::Rect label_shown = label.ShownBounds();
  const fw::Rect below_shown = below.ShownBounds();

  const int grown = port.ShownBounds().width - width;
  EXPECT_GT(grown, 0);
  // Wider by: nothing, less than the field grew, as much, more.
  for (const int wider : {0, grown / 2, grown, 100, 0}) {
    SCOPED_TRACE("wider by " + std::to_string(wider));
    form_->SetWidth(400 + wider);
    ASSERT_EQ(port.Width(), width + wider);
    const int shift = std::max(0, grown - wider);
    for (const char* text : {kPort, "", "2", "2222", "6553565535", "jpqg", kPort}) {
      SCOPED_TRACE(text);
      port.SetText(text);
      const fw::Rect shown = port.ShownBounds();
      EXPECT_EQ(shown.left, 100);
      EXPECT_EQ(shown.width, width + wider + shift);
      EXPECT_EQ(caption.ShownBounds().left, caption.Left() + shift);
      EXPECT_EQ(button.ShownBounds().left, button.Left() + shift);
      EXPECT_EQ(label.ShownBounds(), label_shown);
      EXPECT_EQ(below.ShownBounds(), below_shown);
      EXPECT_EQ(fw::TextNotShownWhole(caption), "");
      // Each shows where it says it does.
      const fw::Control* row[] = {&caption, &button, &label, &port, &below};
      for (const fw::Control* control : row) {
        SCOPED_TRACE(control->Name());
        EXPECT_EQ(fw::ToolkitBounds(*control), control->ShownBounds());
      }
    }
    port.SetText(kPort);
    EXPECT_EQ(fw::LineTextNotShownWhole(port), "");
    port.SetText("2222");
    EXPECT_EQ(fw::LineTextNotShownWhole(port), "");
  }
}

// A text wider than the field's bounds scrolls in it, as in any field: the field does
// not grow for it.
TEST_F(TextFitTest, ATextWiderThanItsFieldScrolls) {
  auto& field = Put<fw::EditField>("Field", {20, 20, 60, 22});
  field.SetText("a text far wider than sixty pixels of any font");
  EXPECT_EQ(field.ShownBounds().width, 60);
}

// One line that is too low for its font shows higher about its middle; captions grow
// the way their text is aligned.
TEST_F(TextFitTest, TextsGrowAboutTheirMiddleAndAwayFromTheirAlignedEdge) {
  auto& low = Put<fw::EditField>("Low", {20, 100, 150, 6});
  low.SetText("gjpqy");
  const fw::Rect higher = low.ShownBounds();
  EXPECT_GT(higher.height, 6);
  EXPECT_LE(std::abs((higher.top + higher.height / 2) - 103), 1);
  EXPECT_EQ(fw::TextNotShownWhole(low), "");

  struct Case {
    const char* name;
    int alignment;
  } cases[] = {{"Left", fw::StaticText::kLeft},
               {"Right", fw::StaticText::kRight},
               {"Centre", fw::StaticText::kCenter}};
  int top = 140;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& text = Put<fw::StaticText>(c.name, {100, top, 10, 20});
    top += 30;
    text.SetTextAlign(c.alignment);
    text.SetText("Escape Char: ");
    const fw::Rect shown = text.ShownBounds();
    EXPECT_EQ(fw::TextNotShownWhole(text), "");
    if (c.alignment == fw::StaticText::kLeft) {
      EXPECT_EQ(shown.left, 100);
    } else if (c.alignment == fw::StaticText::kRight) {
      EXPECT_EQ(shown.left + shown.width, 110);
    } else {
      EXPECT_LE(std::abs(shown.left + shown.width / 2 - 105), 1);
    }
  }
}

// Several lines take the height their wrapping needs, from the top of their box down,
// where the design puts their first line.
TEST_F(TextFitTest, SeveralLinesTakeTheHeightTheirWrappingNeedsBelowTheirTop) {
  auto& hint = Put<fw::StaticText>("Hint", {20, 100, 120, 20});
  hint.SetMultiLine(true);
  hint.SetText("Start import by clicking Import button.\rNo items will be removed.\r");
  const fw::Rect shown = hint.ShownBounds();
  EXPECT_EQ(shown.left, 20);
  EXPECT_EQ(shown.top, 100);
  EXPECT_EQ(shown.width, 120);
  EXPECT_GT(shown.height, 20);
  EXPECT_EQ(fw::TextNotShownWhole(hint), "");
}

// A pop-up menu shows its widest row whole, whichever row is chosen: it grows to the
// right, and the caption beside it shows from the pop-up's right edge on.
TEST_F(TextFitTest, APopupMenuShowsItsWidestRowWholeAndTheCaptionBesideItGivesWay) {
  const int width = TextWidth("Terminator");
  auto& popup = Put<fw::PopupMenu>("Popup", {20, 20, width, 20});
  auto& caption = Put<fw::StaticText>("Caption", {20 + width, 20, 80, 20});
  caption.SetText(kCaption);
  for (const char* row : {"Auto", "Terminator", "X11"}) popup.AddRow(row);
  popup.SetListIndex(0);
  EXPECT_EQ(fw::TextNotShownWhole(popup), "");
  const fw::Rect shown = popup.ShownBounds();
  EXPECT_GT(shown.width, popup.Width());
  EXPECT_EQ(shown.left, 20);
  EXPECT_EQ(caption.ShownBounds().left, shown.left + shown.width);
  EXPECT_EQ(fw::TextNotShownWhole(caption), "");
  for (int row : {1, 2}) {
    popup.SetListIndex(row);
    EXPECT_EQ(popup.ShownBounds(), shown);
  }
}

// A style chosen while the program runs is measured anew: its frames and margins may
// need more room than the last one's.
TEST_F(TextFitTest, AnotherStyleIsFittedAnew) {
  const QString other = QStyleFactory::keys().contains(QStringLiteral("Adwaita"))
                            ? QStringLiteral("Adwaita")
                            : QStringLiteral("Windows");
  const QString before = QApplication::style()->name();
  const int width = TextWidth(kPort);
  auto& port = Put<fw::EditField>("Port", {20, 20, width, 22});
  port.SetText(kPort);
  QApplication::setStyle(other);
  EXPECT_EQ(fw::TextNotShownWhole(port), "") << other.toStdString();
  QApplication::setStyle(before);
  EXPECT_EQ(fw::TextNotShownWhole(port), "") << before.toStdString();
}

// The tests above run again under each style of PORTULAN_TEST_STYLES. make test installs
// every one of them first (scripts/deps.sh), so none is skipped there for a style that
// could not be installed.
TEST(StyleTestsTest, EachStyleTheyRunUnderIsInstalledHere) {
  const QStringList installed = QStyleFactory::keys();
  for (const QString& style : QStringLiteral(PORTULAN_TEST_STYLES).split(u',')) {
    EXPECT_TRUE(installed.contains(style, Qt::CaseInsensitive))
        << style.toStdString()
        << " is not installed here; installed: " << installed.join(u' ').toStdString();
  }
}

}  // namespace
