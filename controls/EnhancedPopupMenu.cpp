#include "controls/EnhancedPopupMenu.h"

EnhancedPopupMenu::EnhancedPopupMenu() = default;

void EnhancedPopupMenu::Event_Change() {
  ++reports_;
  const bool pass = fireChangeEvent;
  // Re-armed before the handler runs, so an assignment inside it is judged afresh.
  fireChangeEvent = true;
  if (pass) fw::PopupMenu::Event_Change();
}

void EnhancedPopupMenu::ListIndex(bool fire, std::int32_t index) {
  fireChangeEvent = fire;
  const std::uint64_t before = reports_;
  try {
    SetListIndex(index, true);
  } catch (...) {
    fireChangeEvent = true;
    throw;
  }
  // An assignment that changed nothing reported nothing: its silence must not fall
  // on the user's next choice.
  if (reports_ == before) fireChangeEvent = true;
}

void EnhancedPopupMenu::ListText(bool fire, const std::string& text) {
  for (int i = 0; i < ListCount(); ++i) {
    if (List(i) == text) {
      ListIndex(fire, i);
      return;
    }
  }
  fireChangeEvent = true;
}

bool EnhancedPopupMenu::TextExists(const std::string& text) const {
  for (int i = 0; i < ListCount(); ++i) {
    if (List(i) == text) return true;
  }
  return false;
}
