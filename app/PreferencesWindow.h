// The preferences window: one "General" tab with the two menu display options. Made
// invisible on first use (when the main window opens); closing it only hides it and
// brings the main window forward, unless the application is quitting. While it is the
// active window, Edit > Preferences is checked and closes it, as File > Close does.
#pragma once

#include <memory>

#include "platform/framework/window.h"

class PreferencesWindow : public fw::Window {
 public:
  // The one preferences window, made (invisible) when none exists.
  static std::shared_ptr<PreferencesWindow> Shared();

  // The user ticked or cleared a box: the option follows.
  virtual void StatusMenuCheckBox_Action();
  virtual void DockMenuCheckBox_Action();

  // File > Close and Edit > Preferences while this window is in front: close it.
  virtual bool _FileClose_Action();
  virtual bool _EditPreferences_Action();

 protected:
  void Layout() override;
  void CreateControls() override;
  virtual void _CreateControls0();
  void AddMenuHandlers() override;

  void Event_Deactivate() override;
  void Event_Activate() override;
  void Event_EnableMenuItems() override;
  void Event_Open() override;
  bool Event_CancelClose(bool app_quitting) override;

  virtual void Init();

  // True once the window has opened.
  bool Inited = false;

 private:
  void CheckPreferencesItem(bool on) const;
};

// Window attributes that another desktop has; nothing to change on Linux.
namespace CarbonDeclares {
void ChangeWindowAttributes(fw::Window& window, int set, int clear);
}
