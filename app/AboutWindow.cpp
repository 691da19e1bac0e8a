#include "app/AboutWindow.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "app/AppCredits.h"
#include "catalogue/AppStrings.h"
#include "platform/desktop/icon_mbs.h"
#include "platform/framework/application.h"
#include "platform/framework/controls.h"

namespace {

constexpr int kIconSize = 64;
constexpr int kHeightWithCredits = 326;
constexpr int kHeightWithoutCredits = 178;
constexpr int kCopyrightTopWithCredits = 280;
constexpr int kCopyrightTopWithoutCredits = 132;

// Characters (not bytes) of a UTF-8 text, up to byte `end`.
int Characters(const std::string& text, std::string::size_type end = std::string::npos) {
  // Clamping lets npos or an over-long end count the whole text.
  end = std::min(end, text.size());
  return static_cast<int>(std::count_if(text.begin(), text.begin() + end, [](char c) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so each character counts
    // once; a two-byte "é" counts 1.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The number a size field starts with, as a whole number: 0 when it starts with none.
int SizeValue(const std::string& field) {
  // Leading spaces and tabs are skipped here because from_chars skips neither, and it rejects a
  // leading '+', hence the next step.
  auto begin = field.find_first_not_of(" \t");
  if (begin == std::string::npos) return 0;
  if (field[begin] == '+') ++begin;
  double value = 0;
  const auto [end, error] =
      std::from_chars(field.data() + begin, field.data() + field.size(), value);
  // No digits, a value out of double's range, infinity or NaN all give 0.
  if (error != std::errc() || !std::isfinite(value)) return 0;
  constexpr double kLow = std::numeric_limits<int>::min(), kHigh = std::numeric_limits<int>::max();
  // The fraction is dropped toward zero and the value clamped to int's range before the cast, so
  // huge sizes cannot overflow; "14.7pt" gives 14 and "-3" gives -3, since trailing text is
  // ignored.
  return static_cast<int>(std::clamp(std::trunc(value), kLow, kHigh));
}

// The text between the first and the second double quote; empty when there is none.
std::string QuotedField(const std::string& tag) {
  const auto first = tag.find('"');
  if (first == std::string::npos) return {};
  const auto second = tag.find('"', first + 1);
  // With only one quote, the rest of the tag after it is returned; for font size="12" the result
  // is 12.
  return tag.substr(first + 1,
                    second == std::string::npos ? std::string::npos : second - first - 1);
}

}  // namespace

std::shared_ptr<AboutWindow> AboutWindow::Shared() {
  static fw::SharedWindow<AboutWindow> shared;
  return shared();
}

void AboutWindow::Layout() {
  SetTitle("");
  SetWidth(284);
  SetHeight(353);
  SetCloseBox(true);
  SetMinimizeBox(false);
  SetZoomBox(false);
  SetResizable(false);
  SetPlacement(kPlacementMainScreen);
  SetVisible(true);
}

void AboutWindow::CreateControls() { _CreateControls0(); }

void AboutWindow::_CreateControls0() {
  constexpr fw::LockEdges kAll{true, true, true, true};

  // Controls are registered by name, and SetupWindow and SetCreditsFieldText fetch them again with
  // Get<> by these same names, so a rename must change both places.
  auto icon = Add(std::make_shared<fw::Canvas>(), "AppIconCanvas");
  icon->SetBounds(110, 8, kIconSize, kIconSize);
  icon->SetTabIndex(0);
  icon->Paint = [this](fw::Graphics& g) { AppIconCanvas_Paint(g); };

  auto name = Add(std::make_shared<fw::StaticText>(), "StatAppName");
  name->SetBounds(20, 86, 244, 16);
  name->SetTextSize(14);
  name->SetBold(true);
  name->SetTextAlign(fw::StaticText::kCenter);
  name->SetTabIndex(1);

  auto version = Add(std::make_shared<fw::StaticText>(), "StatAppVersion");
  version->SetBounds(20, 112, 244, 12);
  version->SetTextSize(10);
  version->SetTextAlign(fw::StaticText::kCenter);
  version->SetTabIndex(2);

  auto credits = Add(std::make_shared<fw::EditField>(), "EditAppCredits");
  credits->SetMultiLine(true);
  credits->SetBounds(0, 171, 284, 128);
  credits->SetLocks(kAll);
  credits->SetReadOnly(true);
  credits->SetStyled(true);
  credits->SetTextSize(12);
  credits->SetTabIndex(3);

  auto copyright = Add(std::make_shared<fw::StaticText>(), "StatAppCopyright");
  copyright->SetMultiLine(true);
  copyright->SetBounds(20, 307, 244, 42);
  copyright->SetTextSize(10);
  copyright->SetTextAlign(fw::StaticText::kCenter);
  copyright->SetTabIndex(4);
}

void AboutWindow::AddMenuHandlers() {
  AddMenuHandler("FileClose", fw::kMenuHandlerSignature, [this] { return _FileClose_Action(); });
}

bool AboutWindow::_FileClose_Action() {
  Close();
  return true;
}

void AboutWindow::Show(bool useCredits) {
  // Stored before SetupWindow, which reads it.
  UseCredits = useCredits;
  SetupWindow();
  fw::Window::Show();
}

void AboutWindow::SetupWindow() {
  Get<fw::StaticText>("StatAppName").SetText("Portulan");
  Get<fw::StaticText>("StatAppVersion").SetText(AppStrings::AppVersion_Long());
  auto& copyright = Get<fw::StaticText>("StatAppCopyright");
  copyright.SetText(AppStrings::AppCopyright());
  auto& credits = Get<fw::EditField>("EditAppCredits");
  if (UseCredits) {
    // The credits are fetched and styled again on every Show that uses them.
    SetCreditsFieldText(Credits::AppCredits(), true);
    copyright.SetTop(kCopyrightTopWithCredits);
    credits.SetVisible(true);
    SetHeight(kHeightWithCredits);
  } else {
    credits.SetVisible(false);
    copyright.SetTop(kCopyrightTopWithoutCredits);
    SetHeight(kHeightWithoutCredits);
  }
}

void AboutWindow::AppIconCanvas_Paint(fw::Graphics& g) {
  auto picture = desktop::IconImageMBS(desktop::BundleFolderMBS(), kIconSize);
  if (!picture) return;  // no icon without a GUI
  // Draws the whole picture, scaled into the 64 by 64 canvas.
  g.DrawPicture(picture.get(), 0, 0, kIconSize, kIconSize, 0, 0, picture->Width(),
                picture->Height());
}

void AboutWindow::SetCreditsFieldText(const std::string& text, bool markup) {
  auto& field = Get<fw::EditField>("EditAppCredits");
  field.SetText(text);
  // Without markup the tags stay in the field as plain text.
  if (!markup) return;
  int remembered = 0;  // one level of "font" only
  for (;;) {
    // Re-read on every pass, because the previous pass removed a tag and shifted all later
    // offsets.
    const std::string shown = field.Text();
    const auto open = shown.find('<');
    if (open == std::string::npos) break;
    const auto close = shown.find('>', open);
    if (close == std::string::npos) break;
    const std::string tag = shown.substr(open + 1, close - open - 1);
    // The name ends at the first space, so font size="12" gives "font", and the attribute stays in
    // tag for QuotedField.
    const std::string name = tag.substr(0, tag.find(' '));
    // Selection offsets count characters while find returns bytes; in "é<b>" the '<' is at byte 2
    // but character 1, and the tag spans 3 characters.
    const int start = Characters(shown, open);
    const int length = Characters(shown, close + 1) - start;
    field.SetSelStart(start);
    field.SetSelLength(length);
    // Deleting the tag leaves the text after it starting at start; the next selection covers all
    // of that rest.
    field.SetSelText("");
    field.SetSelStart(start);
    // Total characters minus the tag minus what precedes it is the rest: with 20 characters and a
    // 3-character tag at 5, it selects 12.
    field.SetSelLength(Characters(shown) - length - start);
    // An unknown tag name is removed without any styling.
    if (name == "b") {
      field.SetSelBold(true);
    } else if (name == "/b") {
      field.SetSelBold(false);
    } else if (name == "i") {
      field.SetSelItalic(true);
    } else if (name == "/i") {
      field.SetSelItalic(false);
    } else if (name == "font") {
      // The size in force before the tag is kept so /font can restore it; a nested font overwrites
      // it, so only one level comes back.
      remembered = field.SelTextSize();
      field.SetSelTextSize(SizeValue(QuotedField(tag)));
    } else if (name == "/font") {
      field.SetSelTextSize(remembered);
    }
  }
  // The first line in view and nothing selected; the cursor goes first, since moving it
  // scrolls it into view.
  field.SetSelStart(0);
  field.SetSelStart(-1);
  field.SetScrollPosition(0);
}
