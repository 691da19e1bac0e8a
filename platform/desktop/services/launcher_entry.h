// The Dock menu on a Linux desktop. While a Dock listener listens, the application
// publishes a launcher entry (com.canonical.Unity.LauncherEntry) on the session bus
// whose "quicklist" property names a DBusMenu object (com.canonical.dbusmenu); docks
// that show launcher quicklists (Ubuntu's dock, Plank, ...) show that menu on the
// application's launcher. Whenever a dock reads the menu's layout, the listener is
// asked for the Dock menu anew; a clicked item reaches its ProcessCommand with the
// item's command identifier. Labels are shown as written. Without a session bus nothing
// is published and nothing fails: the model works as before.
#pragma once

#include <optional>
#include <string>

namespace desktop {

// Docks match the entry to the application by its desktop file.
inline constexpr char kLauncherAppURI[] = "application://org.portulan.Portulan.desktop";
inline constexpr char kLauncherEntryInterface[] = "com.canonical.Unity.LauncherEntry";
inline constexpr char kDBusMenuInterface[] = "com.canonical.dbusmenu";

struct LauncherEntryAddress {
  std::string bus_name;    // the application's unique name on the session bus
  std::string entry_path;  // the launcher entry object (Query, Update)
  std::string menu_path;   // the quicklist's DBusMenu object
};

// Where the entry is published now; nothing while it is not.
std::optional<LauncherEntryAddress> PublishedLauncherEntry();

}  // namespace desktop
