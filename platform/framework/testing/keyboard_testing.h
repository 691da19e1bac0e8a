// A user's typing into a control, for test programs outside platform/: the toolkit's
// own key events, so the control reacts as it does to a real keyboard.
#pragma once

#include <string>

namespace fw {
class Control;
}

namespace fw::testing {

// Gives `control` the keyboard focus and types `text` (UTF-8) into it, one key press
// and release per character, each handled before the next.
void TypeText(Control& control, const std::string& text);

}  // namespace fw::testing
