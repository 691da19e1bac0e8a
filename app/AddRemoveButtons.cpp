/*
 * Draws the add button from its pictures and turns mouse presses into Add and Remove calls. A
 * press marks the zone under the pointer as pressed. Dragging keeps it pressed only while the
 * pointer stays inside the height over an enabled zone. Releasing over an enabled zone calls that
 * zone's std::function. Every state change redraws at once through Update.
 */
#include "app/AddRemoveButtons.h"

namespace {

constexpr int kAddZoneEnd = 23;  // the add zone is 0 < x < 23

// Stands in for a picture that is missing or unreadable, so the button stays visible
// and usable: a framed plus sign.
void DrawFallback(fw::Graphics& g, bool pressed) {
  // The pressed state gets a different fill from the resting one.
  g.SetForeColor(pressed ? 0x808080 : 0xE8E8E8);
  g.FillRect(0, 0, 23, 21);
  g.SetForeColor(0x606060);
  g.DrawRect(0, 0, 23, 21);
  g.SetForeColor(0x202020);
  g.FillRect(7, 10, 9, 1);
  g.FillRect(11, 6, 1, 9);
}

}  // namespace

AddRemoveButtons::AddRemoveButtons() {
  SetAcceptFocus(false);
  SetEraseBackground(true);
}

void AddRemoveButtons::SetAddEnabled(bool on) {
  mAddEnabled = on;
  Update();
}

void AddRemoveButtons::SetRemoveEnabled(bool on) {
  mRemoveEnabled = on;
  Update();
}

void AddRemoveButtons::PushAdd() {
  if (Add) Add();
}

void AddRemoveButtons::PushRemove() {
  if (Remove) Remove();
}

int AddRemoveButtons::ZoneAt(int x) const {
  // A disabled zone reports 0, so it can neither show pressed nor fire; x 0 belongs to no zone.
  if (x > 0 && x < kAddZoneEnd) return mAddEnabled ? 1 : 0;
  if (x >= kAddZoneEnd && x < Width()) return mRemoveEnabled ? 2 : 0;
  return 0;
}

void AddRemoveButtons::Draw(fw::Graphics& g) const {
  g.ClearRect(0, 0, Width(), Height());
  // Only the add zone has a pressed picture; while the remove zone is pressed, the add button
  // draws as at rest.
  if (mButton == 1) {
    if (PicAddPressed) {
      g.DrawPicture(PicAddPressed.get(), 0, 0);
    } else {
      DrawFallback(g, true);
    }
    return;
  }
  const auto& picture = mAddEnabled && Enabled() ? PicAdd : PicAddDisabled;
  if (picture) {
    g.DrawPicture(picture.get(), 0, 0);
  } else if (mAddEnabled && Enabled()) {
    DrawFallback(g, false);
  }
}

void AddRemoveButtons::Update() {
  auto g = Graphics();
  Draw(*g);
}

void AddRemoveButtons::Event_Open() {
  // Both buttons are enabled as the control opens, before the base Open runs.
  mAddEnabled = true;
  mRemoveEnabled = true;
  fw::Canvas::Event_Open();
}

void AddRemoveButtons::Event_Paint(fw::Graphics& /*g*/) { Update(); }

bool AddRemoveButtons::Event_MouseDown(int x, int /*y*/) {
  mButton = ZoneAt(x);
  Update();
  return true;
}

void AddRemoveButtons::Event_MouseDrag(int x, int y) {
  // Leaving the height drops the pressed look, and coming back restores it.
  mButton = y > 0 && y < Height() ? ZoneAt(x) : 0;
  Update();
}

void AddRemoveButtons::Event_MouseUp(int x, int y) {
  if (y > 0 && y < Height()) {
    switch (ZoneAt(x)) {
      case 1:
        if (Add) Add();
        break;
      case 2:
        if (Remove) Remove();
        break;
      default:
        break;
    }
  }
  mButton = 0;
  Update();
}
