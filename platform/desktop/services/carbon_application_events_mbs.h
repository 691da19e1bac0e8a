// The application events of the Dock: the request for the Dock tile's menu and the
// processing of a menu command. On Linux the Dock menu is published as the launcher's
// quicklist (launcher_entry.h) while a listener listens; docks that show quicklists
// raise these events. DockSimulator raises them as a dock would, for tests.
#pragma once

#include <cstdint>
#include <string>

namespace desktop {

class MenuMBS;

class CarbonApplicationEventsMBS {
 public:
  CarbonApplicationEventsMBS() = default;
  CarbonApplicationEventsMBS(const CarbonApplicationEventsMBS&) = delete;
  CarbonApplicationEventsMBS& operator=(const CarbonApplicationEventsMBS&) = delete;
  virtual ~CarbonApplicationEventsMBS();

  // From now on this object receives the events (the last listener wins), and the
  // Dock menu is published for docks on the session bus. True.
  bool Listen();
  bool IsListening() const;

  // The menu ApplicationGetDockTileMenu gives has changed. Docks that keep the menu they
  // read and only follow what it signals (Plank asks nothing when its menu opens) are
  // sent the new one now. Nothing before a dock has read the menu, nor while another
  // listener listens.
  void MenuChanged();

  // The four characters of a four-character code (as StringFromOSTypeMBS).
  static std::string CreateTypeStringWithOSType(std::int32_t code);

 protected:
  // A menu command. `command_id` is the chosen item's command identifier; `kind` is
  // 0 for a command of a menu item, other values for other commands. True when the
  // command was handled; the base handles nothing.
  virtual bool ProcessCommand(std::int32_t attributes, std::int32_t command_id,
                              std::int32_t menu_handle, std::int32_t kind);
  // The Dock asks for the tile's menu: the Handle() of the menu to show, or 0 for
  // none. The menu must stay alive while the Dock shows it.
  virtual std::int32_t ApplicationGetDockTileMenu();

 private:
  friend class DockSimulator;
  friend class LauncherEntry;
  // The listener now; nothing when none listens.
  static CarbonApplicationEventsMBS* Current();
};

// Raises the events as the Dock does, on the calling thread. Whatever a handler
// throws reaches the caller.
class DockSimulator {
 public:
  static bool HasListener();
  // Asks the listener for the Dock menu; the menu its handle stands for, or nothing
  // (no listener, handle 0 or a stale handle). Valid until the next request.
  static const MenuMBS* RequestMenu();
  // Chooses the menu item carrying `command_id`: ProcessCommand(0, command_id, 0, 0).
  // The handler's result; false with no listener.
  static bool ChooseCommand(std::int32_t command_id);
  // Any command, with all four values as given.
  static bool SendCommand(std::int32_t attributes, std::int32_t command_id,
                          std::int32_t menu_handle, std::int32_t kind);
};

}  // namespace desktop
