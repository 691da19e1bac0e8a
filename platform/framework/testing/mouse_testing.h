// A user's mouse gestures on a control, for test programs outside platform/: the
// toolkit's own test events, so the control reacts as it does to a real mouse.
#pragma once

namespace fw {
class Control;
}

namespace fw::testing {

// Presses the left button at (from_x, from_y), moves to (to_x, to_y) and releases it
// there, all in the control's own coordinates. A drag the control starts on the way is
// carried to the end point and dropped there, as the system's drag loop would carry it
// (a headless run has none). True when a drag was started and its drop taken.
bool MouseDrag(Control& control, int from_x, int from_y, int to_x, int to_y);

}  // namespace fw::testing
