// How the controller and the preferences store reach the main window: through its
// shared accessor, which the application installs at start-up (tests install a window
// of their own with the same named controls). Controls are then found by name.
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

}  // namespace Controller
