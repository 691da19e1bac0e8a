/*
 * Keeps the process-wide clipboard and message box in function-local statics, so each install
 * replaces the previous one and every later lookup sees it. It also builds the current local date
 * from the C clock.
 */
#include "plist/plistTypes.h"

#include <ctime>
#include <utility>

namespace {

std::shared_ptr<plistClipboard>& ClipboardSlot() {
  static std::shared_ptr<plistClipboard> clipboard;
  return clipboard;
}

plistMessageBox& MessageBoxSlot() {
  static plistMessageBox show;
  return show;
}

}  // namespace

plistDate plistDate::Now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r counts the year from 1900 and the month from 0, hence the offsets on the next
  // line.
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

void plistClipboard::Install(std::shared_ptr<plistClipboard> clipboard) {
  ClipboardSlot() = std::move(clipboard);
}

std::shared_ptr<plistClipboard> plistClipboard::Installed() { return ClipboardSlot(); }

void plistInstallMessageBox(plistMessageBox show) { MessageBoxSlot() = std::move(show); }

void plistShowMessage(const std::string& message) {
  // Without an installed box the message is dropped.
  if (MessageBoxSlot()) MessageBoxSlot()(message);
}
