#include "import/ImportWindow.h"

#include <algorithm>
#include <string>

#include "catalogue/AppStrings.h"
#include "catalogue/Controller.h"
#include "import/JellyfisshImport.h"
#include "import/TelnetLauncherImport.h"
#include "platform/framework/application.h"
#include "platform/framework/controls.h"
#include "platform/framework/menu.h"
#include "platform/framework/services.h"

namespace {

constexpr int kRowTelnetLauncher = 0;
constexpr int kRowJellyfish = 1;
// The window's height while the password group shows.
constexpr int kHeightWithPasswords = 320;
// The password group's top, as designed.
constexpr int kGroupTop = 150;
// Both hints' text size.
constexpr int kHintTextSize = 11;

constexpr fw::LockEdges kNone{};
constexpr fw::LockEdges kTopBottom{false, true, false, true};
constexpr fw::LockEdges kBottom{false, false, false, true};

template <class T>
std::shared_ptr<T> Put(fw::Window& window, std::shared_ptr<T> control, const std::string& name,
                       fw::Rect rect, fw::LockEdges locks, int focus,
                       fw::Control* container = nullptr) {
  window.AddControl(control, name);
  control->SetBounds(rect.left, rect.top, rect.width, rect.height);
  control->SetLocks(locks);
  if (container) control->SetContainer(container);
  control->SetTabIndex(focus);
  return control;
}

}  // namespace

std::shared_ptr<ImportWindow> ImportWindow::Shared() {
  static fw::SharedWindow<ImportWindow> shared;
  return shared();
}

void ImportWindow::Layout() {
  SetTitle("Import");
  SetWidth(300);
  SetHeight(329);
  SetCloseBox(true);
  SetMinimizeBox(true);
  SetZoomBox(false);
  SetResizable(false);
  SetPlacement(kPlacementParentWindowScreen);
  SetVisible(true);
}

void ImportWindow::CreateControls() {
  fw::Window& w = *this;

  auto popup =
      Put(w, std::make_shared<fw::PopupMenu>(), "ImportPopupMenu", {20, 14, 260, 20}, kNone, 0);
  popup->AddRow("TelnetLauncher");
  popup->AddRow("Jellyfish");
  popup->SetListIndex(kRowTelnetLauncher, false);
  popup->Open = [this] { ImportPopupMenu_Open(); };
  popup->Change = [this] { ImportPopupMenu_Change(); };

  auto hint =
      Put(w, std::make_shared<fw::StaticText>(), "StaticText2", {20, 52, 260, 79}, kNone, 1);
  hint->SetMultiLine(true);
  hint->SetTextSize(kHintTextSize);

  auto group =
      Put(w, std::make_shared<fw::Canvas>(), "Canvas1", {20, kGroupTop, 260, 137}, kTopBottom, 2);
  auto box = Put(w, std::make_shared<fw::CheckBox>(), "CheckBox1", {21, 151, 250, 20}, kNone, 0,
                 group.get());
  box->SetCaption(Controller::kLangImportPasswords());
  box->SetValue(false, false);
  auto passwordHint = Put(w, std::make_shared<fw::StaticText>(), "StaticText1", {43, 175, 237, 108},
                          kNone, 1, group.get());
  passwordHint->SetMultiLine(true);
  passwordHint->SetTextSize(kHintTextSize);
  passwordHint->SetText(Controller::kLangImportPasswordsHint());

  auto button =
      Put(w, std::make_shared<fw::PushButton>(), "PushButton1", {110, 297, 80, 20}, kBottom, 3);
  button->SetCaption("Import");
  button->SetDefault(true);
  button->MouseDown = [this](int x, int y) { return PushButton1_MouseDown(x, y); };

  auto wheel = Put(w, std::make_shared<fw::ProgressWheel>(), "ProgressWheel1", {88, 299, 16, 16},
                   kBottom, 4);
  wheel->SetVisible(false);
}

void ImportWindow::AddMenuHandlers() {
  AddMenuHandler("FileClose", fw::kMenuHandlerSignature, [this] { return _FileClose_Action(); });
}

void ImportWindow::Event_Open() {
  auto& hint = Get<fw::StaticText>("StaticText1");
  hint.SetText(AppStrings::ReplaceAppStrings(hint.Text()));
}

void ImportWindow::ImportPopupMenu_Open() {
  // Choosing the chosen row again reports no change here: run the handling directly,
  // once, for the row chosen at creation.
  ImportPopupMenu_Change();
}

void ImportWindow::ImportPopupMenu_Change() {
  auto& popup = Get<fw::PopupMenu>("ImportPopupMenu");
  const int row = popup.ListIndex();
  if (row == kRowTelnetLauncher) {
    Import = std::make_shared<TelnetLauncherImport>();
  } else if (row == kRowJellyfish) {
    Import = std::make_shared<JellyfisshImport>();
  }
  if (!Import) throw fw::NilObjectException("No importer for the chosen row");

  // The hint first: what stands below it follows how it shows.
  auto& hint = Get<fw::StaticText>("StaticText2");
  hint.SetText(Controller::FillIn(Controller::kLangImportHint(), popup.Text()));
  // Where the font makes the hint show taller than designed (it keeps its top), the
  // password group and the button move down by as much and the window grows with them.
  const fw::Rect shown = hint.ShownBounds();
  const int taller = std::max(0, shown.top + shown.height - (hint.Top() + hint.Height()));

  auto& group = Get<fw::Canvas>("Canvas1");
  if (Import->CanImportPasswords) {
    group.SetVisible(true);
    SetHeight(kHeightWithPasswords + taller);
    // The window's height set the group's bottom; its top goes below the hint.
    const int bottom = group.Top() + group.Height();
    group.SetBounds(group.Left(), kGroupTop + taller, group.Width(), bottom - (kGroupTop + taller));
  } else {
    group.SetVisible(false);
    SetHeight(kHeightWithPasswords - group.Height() - 20 + taller);
  }
}

bool ImportWindow::PushButton1_MouseDown(int /*x*/, int /*y*/) {
  auto& wheel = Get<fw::ProgressWheel>("ProgressWheel1");
  wheel.SetVisible(true);
  bool failed = false;
  const std::shared_ptr<fw::TreeViewNode> last_root = Import ? Import->RootNode : nullptr;
  try {
    const bool passwords = Get<fw::CheckBox>("CheckBox1").Value();
    if (!Import) throw fw::NilObjectException("No importer chosen");
    Import->Process(passwords);
  } catch (...) {
    // Whatever went wrong, the user gets the one message; what was added stays.
    failed = true;
  }
  // A run that made its root folder before it failed left entries in the tree: a
  // dock must not go on showing the catalogue without them.
  if (failed && Import && Import->RootNode != last_root) {
    try {
      Controller::NotifyConnectionsPlacedUnsaved();
    } catch (...) {
      // The message below is all the user hears of this import.
    }
  }
  if (failed) fw::MsgBox(Controller::kLangImportError());
  wheel.SetVisible(false);
  return false;
}

bool ImportWindow::_FileClose_Action() {
  Close();
  return false;
}
