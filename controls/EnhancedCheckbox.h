// A check box whose value the program can set without the window hearing of it. The
// window binds `Action` as for any check box; it runs for the user's clicks and for
// assignments made with `fire` true.
#pragma once

#include <cstdint>

#include "platform/framework/controls.h"

class EnhancedCheckbox : public fw::CheckBox {
 public:
  EnhancedCheckbox();

  using fw::CheckBox::Value;
  // Sets the value; with `fire` false the window is not told.
  virtual void Value(bool fire, bool value);

 protected:
  // Passes the action report on unless a silent assignment caused it.
  void Event_Action() override;

 private:
  // Whether the next action report reaches the window. False until the first report.
  bool fireActionEvent = false;
  std::uint64_t reports_ = 0;
};
