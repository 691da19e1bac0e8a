// Value types and outside services used by the property-list classes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// A date and time by its local calendar fields.
struct plistDate {
  int year = 0;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;

  // The current local date and time.
  static plistDate Now();
  bool operator==(const plistDate&) const = default;
};

// Red, green and blue, 0 to 255 each. The default is black.
struct plistColor {
  int red = 0;
  int green = 0;
  int blue = 0;
  bool operator==(const plistColor&) const = default;
};

// The system clipboard's text, as the dump operations need it. The GUI layer
// installs the real one; without one installed the dumps do nothing.
class plistClipboard {
 public:
  virtual ~plistClipboard() = default;
  virtual std::string GetText() = 0;
  virtual void SetText(const std::string& text) = 0;

  static void Install(std::shared_ptr<plistClipboard> clipboard);
  static std::shared_ptr<plistClipboard> Installed();
};

// Shows a node's failure to the user when the document's `debug` is on. The GUI
// layer installs a modal message box; without one nothing is shown.
using plistMessageBox = std::function<void(const std::string& message)>;
void plistInstallMessageBox(plistMessageBox show);
// Shows `message` through the installed message box, if any.
void plistShowMessage(const std::string& message);
