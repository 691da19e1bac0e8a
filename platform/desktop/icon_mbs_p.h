// Inside the desktop layer only: the application's icon as a toolkit icon.
#pragma once

#include <QIcon>

namespace desktop {

// The window icon the application set, else the theme's icon named like the
// application's desktop entry, else a built-in one; null without a GUI.
QIcon ApplicationIcon();

}  // namespace desktop
