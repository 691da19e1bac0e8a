// For test programs outside platform/: starts the toolkit headless once, without
// touching the desktop (message boxes and URL opening are swallowed), so tests can
// drive windows through the layer alone.
#pragma once

#include <string>
#include <vector>

#include "platform/framework/layout.h"

namespace fw {

class Window;

// Idempotent. Call from a test environment's SetUp before any window is made.
void StartToolkitForTests();

// The menu bar `window` shows now: one line per menu with its text, then one line per
// item indented two blanks, its text and, after a blank, its key sequence when it has
// one ("Ctrl+O"); "-" for a separator.
std::vector<std::string> ShownMenuBar(const Window& window);

// The area of each screen that windows may take (without panels), the main screen
// first.
std::vector<Rect> ScreenAreas();

}  // namespace fw
