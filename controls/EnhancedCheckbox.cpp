#include "controls/EnhancedCheckbox.h"

EnhancedCheckbox::EnhancedCheckbox() = default;

void EnhancedCheckbox::Event_Action() {
  ++reports_;
  const bool pass = fireActionEvent;
  fireActionEvent = true;
  if (pass) fw::CheckBox::Event_Action();
}

void EnhancedCheckbox::Value(bool fire, bool value) {
  fireActionEvent = fire;
  const std::uint64_t before = reports_;
  SetValue(value, true);
  // Setting the value it already has reports nothing: the next click still counts.
  if (reports_ == before) fireActionEvent = true;
}
