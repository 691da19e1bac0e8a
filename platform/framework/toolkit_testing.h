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

// Where `window` shows on the screen as the window manager frames it: its title bar and
// borders included (the platform's own frame where no window manager runs).
Rect FrameBounds(const Window& window);

class Control;

// The name of the widget style in use ("Fusion", "Adwaita-Dark", ...), as the toolkit
// knows it.
std::string StyleName();
// The style that QT_STYLE_OVERRIDE asks for when it is not the one in use (not
// installed here); empty otherwise.
std::string StyleAskedForAndMissing();

// Whether `control` shows its text whole where it shows now, measured with its style's
// own metrics and its font: an edit field of one line a line of its text uncut in
// height (the room its style leaves inside its frame and margins; a text wider than the
// field scrolls in it), a pop-up menu its widest row, a static text its text (as
// wrapped, for several lines). Empty when whole; else what is missing.
std::string TextNotShownWhole(const Control& control);

// Where the toolkit shows the widget of `control` now, in window coordinates: the place
// a person sees, which ShownBounds says it should be.
Rect ToolkitBounds(const Control& control);

// Whether the edit field of one line `field` shows its whole text side by side where it
// shows now, none scrolled out: measured with its style's own metrics and its font, the
// room inside its frame and text margins, less the line's own margin on each side,
// against the text's advance and the cursor. Empty when whole; else what is missing.
std::string LineTextNotShownWhole(const Control& field);

}  // namespace fw
