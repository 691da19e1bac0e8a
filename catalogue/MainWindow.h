// How the controller and the preferences store reach the program's windows: through
// accessors the windows' layer installs (tests install a main window of their own with
// the same named controls). Controls are then found by name.
#pragma once

#include <functional>
#include <memory>

namespace fw {
class Window;
}

namespace Controller {

using MainWindowAccessor = std::function<std::shared_ptr<fw::Window>()>;

void SetMainWindowAccessor(MainWindowAccessor accessor);

// The main window; raises fw::NilObjectException when no accessor is installed or
// it gives no window.
std::shared_ptr<fw::Window> MainWindow();

// The preferences window, made (invisible) when none exists; installed by the
// preferences window itself when the program starts.
void SetPreferencesWindowAccessor(MainWindowAccessor accessor);

// The preferences window; nullptr in a program that has none.
std::shared_ptr<fw::Window> SharedPreferencesWindow();

}  // namespace Controller
