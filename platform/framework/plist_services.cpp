/*
 * Adapts the layer's Clipboard and MsgBox to the property-list library's install points, so that
 * library's clipboard and message-box calls pass through the same hooks as the rest of the layer.
 */
#include "platform/framework/plist_services.h"

#include <memory>
#include <string>

#include "platform/framework/services.h"
#include "plist/plistTypes.h"

namespace fw {
namespace {

class DesktopClipboard : public plistClipboard {
 public:
  std::string GetText() override { return Clipboard::Text(); }
  void SetText(const std::string& text) override { Clipboard::SetText(text); }
};

}  // namespace

void InstallPlistServices() {
  plistClipboard::Install(std::make_shared<DesktopClipboard>());
  plistInstallMessageBox([](const std::string& message) { MsgBox(message); });
}

}  // namespace fw
