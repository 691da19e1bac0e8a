// Inside the desktop layer only: who hears of changes to any status-bar menu model.
#pragma once

namespace desktop {

// Called on every change of a menu or item (on the thread that made it).
void SetMenuModelObserver(void (*observer)());

}  // namespace desktop
