// The add button above the catalogue tree: a canvas drawn from pictures that tracks
// the mouse itself. It has an add zone (x 1 to 22) and, when wider than 23 pixels, a
// remove zone right of it; releasing the mouse over a zone raises its event.
#pragma once

#include <functional>
#include <memory>

#include "platform/framework/controls.h"
#include "platform/framework/graphics.h"

class AddRemoveButtons : public fw::Canvas {
 public:
  AddRemoveButtons();

  // The add button at rest, while it does not react, and while it is held down.
  std::shared_ptr<fw::Picture> PicAdd;
  std::shared_ptr<fw::Picture> PicAddDisabled;
  std::shared_ptr<fw::Picture> PicAddPressed;

  // Raised to the window; Open (of the control base) follows the enabling of both
  // buttons when the control opens.
  std::function<void()> Add;
  std::function<void()> Remove;

  void Update();
  bool AddEnabled() const { return mAddEnabled; }
  bool RemoveEnabled() const { return mRemoveEnabled; }
  void SetAddEnabled(bool on);
  void SetRemoveEnabled(bool on);
  void PushAdd();
  void PushRemove();

  // Which button shows pressed: 0 none, 1 add, 2 remove.
  int PressedButton() const { return mButton; }

  // The canvas events, public so that a press can be replayed.
  void Event_Open() override;
  void Event_Paint(fw::Graphics& g) override;
  bool Event_MouseDown(int x, int y) override;
  void Event_MouseDrag(int x, int y) override;
  void Event_MouseUp(int x, int y) override;

 private:
  // The enabled zone under x: 1 add, 2 remove, 0 neither.
  int ZoneAt(int x) const;
  void Draw(fw::Graphics& g) const;

  int mButton = 0;
  bool mAddEnabled = false;
  bool mRemoveEnabled = false;
};
