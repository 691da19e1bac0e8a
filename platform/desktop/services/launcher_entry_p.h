// Inside the desktop layer only: the listener's side of the launcher entry.
#pragma once

#include <cstdint>
#include <string>

namespace desktop {

class LauncherEntry {
 public:
  // Publishes the entry for the current listener when it is not yet published (main
  // thread). Nothing without a session bus.
  static void Publish();
  // Withdraws it (main thread).
  static void Withdraw();
  // Publishes the listener's menu anew when it differs from the one shown, once a dock
  // has read it (main thread).
  static void MenuChanged();

  // The events raised to the current listener inside the exception boundary: the
  // Dock menu's handle (0 for none), and a chosen command.
  static std::int32_t RequestMenu();
  static void ChooseCommand(std::int32_t command_id, std::int32_t menu_handle);

  // The DBusMenu label that shows `text` as written: "_" marks no access key and tabs
  // or line breaks are no layout.
  static std::string MenuLabel(const std::string& text);
};

}  // namespace desktop
