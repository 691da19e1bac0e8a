// A pop-up menu whose selection the program can set without the window hearing of it,
// and that finds rows by text. The window binds `Change` as for any pop-up; it runs
// for the user's choices and for assignments made with `fire` true.
#pragma once

#include <cstdint>
#include <string>

#include "platform/framework/controls.h"

class EnhancedPopupMenu : public fw::PopupMenu {
 public:
  EnhancedPopupMenu();

  using fw::PopupMenu::ListIndex;
  // Selects row `index` (-1 for none); with `fire` false the window is not told.
  virtual void ListIndex(bool fire, std::int32_t index);
  // Selects the first row whose text equals `text` (exact comparison); when none
  // does, the selection stays.
  virtual void ListText(bool fire, const std::string& text);
  // True when some row's text equals `text`.
  virtual bool TextExists(const std::string& text) const;

 protected:
  // Passes the change report on unless a silent assignment caused it.
  void Event_Change() override;

 private:
  // Whether the next change report reaches the window. False until the first report.
  bool fireChangeEvent = false;
  // Counts change reports, so a setter can tell whether its assignment caused one.
  std::uint64_t reports_ = 0;
};
