// Connects the property-list classes to the desktop: their clipboard and their
// message box become the layer's. Run() does this before the start-up routine.
#pragma once

namespace fw {

void InstallPlistServices();

}  // namespace fw
