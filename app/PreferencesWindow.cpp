/*
 * Creates the preferences window: one tab holding two checkboxes whose Action handlers pass the
 * ticked state to Controller. At program load it registers an accessor through which Controller
 * reaches this window. While the window is active, or while menus are being enabled, it checks
 * Edit > Preferences in its menu bar. It clears that check on deactivation and on close. Unless
 * the application is quitting, closing only hides the window.
 */
#include "app/PreferencesWindow.h"

#include "app/MenuBar1.h"
#include "catalogue/Controller.h"
#include "catalogue/ControllerTexts.h"
#include "controls/EnhancedCheckbox.h"
#include "platform/framework/application.h"
#include "platform/framework/controls.h"
#include "platform/framework/menu.h"

namespace {

constexpr int kTabGeneral = 0;

}  // namespace

namespace CarbonDeclares {
// Does nothing; Event_Open is its only caller.
void ChangeWindowAttributes(fw::Window&, int, int) {}
}  // namespace CarbonDeclares

std::shared_ptr<PreferencesWindow> PreferencesWindow::Shared() {
  static fw::SharedWindow<PreferencesWindow> shared;
  return shared();
}

namespace {

// The controller writes the option boxes and the title through this; every program
// that holds this window gets it before its start-up runs.
[[maybe_unused]] const bool kInstalledForController = [] {
  // Runs during static initialisation, before main; Shared is called only when Controller invokes
  // the accessor.
  Controller::SetPreferencesWindowAccessor(
      [] { return std::shared_ptr<fw::Window>(PreferencesWindow::Shared()); });
  return true;
}();

}  // namespace

void PreferencesWindow::Layout() {
  SetMenuBar(MenuBar1::Shared());
  SetTitle(Controller::kLangPreferences());
  SetMinWidth(64);
  SetMinHeight(64);
  SetMaxWidth(32000);
  SetMaxHeight(32000);
  SetWidth(476);
  SetHeight(228);
  SetCloseBox(true);
  SetResizable(false);
  SetZoomBox(false);
  SetMinimizeBox(true);
  // The window starts hidden; Show makes it visible.
  SetVisible(false);
}

void PreferencesWindow::CreateControls() { _CreateControls0(); }

void PreferencesWindow::_CreateControls0() {
  auto tabs = Add(std::make_shared<fw::TabPanel>(), "TabPanel1");
  tabs->SetBounds(20, 4, 436, 204);
  tabs->Append(Controller::kLangPrefsTabGeneral());
  // Both checkboxes are placed on this tab through SetContainer.
  tabs->SetValue(kTabGeneral);
  tabs->SetTabIndex(0);

  auto status = Add(std::make_shared<EnhancedCheckbox>(), "StatusMenuCheckBox");
  status->SetBounds(42, 56, 311, 20);
  status->SetContainer(tabs.get(), kTabGeneral);
  status->SetCaption(Controller::kLangPrefsStatusMenu());
  status->SetTabIndex(0);
  status->Action = [this] { StatusMenuCheckBox_Action(); };

  auto dock = Add(std::make_shared<EnhancedCheckbox>(), "DockMenuCheckBox");
  dock->SetBounds(42, 76, 311, 20);
  dock->SetContainer(tabs.get(), kTabGeneral);
  dock->SetCaption(Controller::kLangPrefsDockMenu());
  dock->SetTabIndex(1);
  dock->Action = [this] { DockMenuCheckBox_Action(); };
}

void PreferencesWindow::AddMenuHandlers() {
  AddMenuHandler("FileClose", fw::kMenuHandlerSignature, [this] { return _FileClose_Action(); });
  AddMenuHandler("EditPreferences", fw::kMenuHandlerSignature,
                 [this] { return _EditPreferences_Action(); });
}

void PreferencesWindow::StatusMenuCheckBox_Action() {
  Controller::SetStatusMenuVisible(Get<EnhancedCheckbox>("StatusMenuCheckBox").Value());
  // After the value is passed on, the window is shown again.
  Show();
}

void PreferencesWindow::DockMenuCheckBox_Action() {
  Controller::SetDockMenuVisible(Get<EnhancedCheckbox>("DockMenuCheckBox").Value());
}

bool PreferencesWindow::_FileClose_Action() {
  Close();
  return true;
}

// Edit > Preferences in this window closes it, the same way File > Close does.
bool PreferencesWindow::_EditPreferences_Action() { return _FileClose_Action(); }

void PreferencesWindow::CheckPreferencesItem(bool on) const {
  auto bar = MenuBar();
  // Nothing happens when the window has no menu bar or the bar has no such item.
  if (auto item = bar ? bar->FindItem("EditPreferences") : nullptr) item->SetChecked(on);
}

void PreferencesWindow::Event_Activate() { CheckPreferencesItem(true); }

void PreferencesWindow::Event_Deactivate() { CheckPreferencesItem(false); }

void PreferencesWindow::Event_EnableMenuItems() { CheckPreferencesItem(true); }

void PreferencesWindow::Event_Open() {
  CarbonDeclares::ChangeWindowAttributes(*this, 0, 1000);
  Init();
}

// Returning true cancels the close. When not quitting, the window is only hidden and the main
// window is shown. When quitting, false lets the close go on. The Preferences check is cleared
// either way.
bool PreferencesWindow::Event_CancelClose(bool app_quitting) {
  CheckPreferencesItem(false);
  SetVisible(false);
  if (!app_quitting) Controller::MainWindow()->Show();
  return !app_quitting;
}

// Called from Event_Open.
void PreferencesWindow::Init() { Inited = true; }
