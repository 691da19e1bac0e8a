// An item of the system status bar (the tray) with a picture and a menu; pointed at,
// it shows the application's name. Where the desktop has no system tray (or runs
// headless), the item works as a model and nothing is shown.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/ns_image_mbs.h"
#include "platform/desktop/ns_menu_mbs.h"

namespace desktop {

class NSStatusItemMBS {
 public:
  NSStatusItemMBS();
  ~NSStatusItemMBS();
  NSStatusItemMBS(const NSStatusItemMBS&) = delete;
  NSStatusItemMBS& operator=(const NSStatusItemMBS&) = delete;

  // Puts the item into the status bar with the given length. True when a system tray
  // shows it; false when there is none (the item still works as a model, and on X11 a
  // tray that starts later shows it).
  bool CreateMenu(float length);
  // Takes the item out of the status bar; menu() reads nothing afterwards.
  void Close();
  bool IsInStatusBar() const;
  // Really visible in a system tray.
  bool IsShown() const;
  float length() const;

  // The menu shown on a click; nothing while the item has none.
  std::shared_ptr<NSMenuMBS> menu() const;
  void setMenu(std::shared_ptr<NSMenuMBS> menu);
  std::shared_ptr<NSImageMBS> image() const;
  void setImage(std::shared_ptr<NSImageMBS> image);
  bool HighlightMode() const;
  void setHighlightMode(bool on);

  // For tests: the toolkit menu as it would be shown now, one line per entry,
  // indented two blanks per submenu level: the toolkit text (an "&" appears as "&&"),
  // then " [disabled]" for a disabled entry and " >" for one with a submenu.
  // Empty when there is no toolkit (no application object) or no menu.
  std::vector<std::string> ToolkitMenuOutline() const;
  // For tests: triggers the toolkit entry at `path` (positions from 0, one per
  // level) as a click does. False when there is no such entry.
  bool TriggerToolkitEntry(const std::vector<int>& path);
  // For tests and benchmarks: every item in the status bar keeps its toolkit menu as
  // one shown in a tray does, also where no tray can show it (headless).
  static void SetActAsShownForTesting(bool on);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace desktop
