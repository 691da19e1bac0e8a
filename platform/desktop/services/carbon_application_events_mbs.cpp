/*
 * Keeps one process-wide listener behind a mutex. Listen makes this object the listener and
 * publishes the launcher entry; the destructor withdraws the entry only while this object is still
 * the listener. MenuChanged and DockSimulator read the listener through the same lock and reach
 * its virtual handlers, whose base versions handle nothing and give no menu.
 */
#include "platform/desktop/services/carbon_application_events_mbs.h"

#include <mutex>

#include "platform/desktop/services/launcher_entry_p.h"
#include "platform/desktop/services/menu_mbs.h"
#include "platform/desktop/services/os_type.h"

namespace desktop {
namespace {

std::mutex listener_mutex;
CarbonApplicationEventsMBS* listener = nullptr;

CarbonApplicationEventsMBS* CurrentListener() {
  std::lock_guard<std::mutex> lock(listener_mutex);
  return listener;
}

}  // namespace

CarbonApplicationEventsMBS::~CarbonApplicationEventsMBS() {
  {
    std::lock_guard<std::mutex> lock(listener_mutex);
    // A listener replaced by a later Listen returns here, leaving the entry published for the
    // later listener.
    if (listener != this) return;
    listener = nullptr;
  }
  LauncherEntry::Withdraw();
}

bool CarbonApplicationEventsMBS::Listen() {
  {
    std::lock_guard<std::mutex> lock(listener_mutex);
    listener = this;
  }
  LauncherEntry::Publish();
  return true;
}

CarbonApplicationEventsMBS* CarbonApplicationEventsMBS::Current() { return CurrentListener(); }

// True only for the latest object that called Listen and has not been destroyed.
bool CarbonApplicationEventsMBS::IsListening() const { return CurrentListener() == this; }

void CarbonApplicationEventsMBS::MenuChanged() {
  if (IsListening()) LauncherEntry::MenuChanged();
}

std::string CarbonApplicationEventsMBS::CreateTypeStringWithOSType(std::int32_t code) {
  return StringFromOSTypeMBS(code);
}

bool CarbonApplicationEventsMBS::ProcessCommand(std::int32_t, std::int32_t, std::int32_t,
                                                std::int32_t) {
  return false;
}

std::int32_t CarbonApplicationEventsMBS::ApplicationGetDockTileMenu() { return 0; }

bool DockSimulator::HasListener() { return CurrentListener() != nullptr; }

const MenuMBS* DockSimulator::RequestMenu() {
  CarbonApplicationEventsMBS* l = CurrentListener();
  if (l == nullptr) return nullptr;
  // The base handler gives 0. FromHandle finds no menu for 0, because NewMenu only ever registers
  // handles of 1 or more.
  return MenuMBS::FromHandle(l->ApplicationGetDockTileMenu());
}

bool DockSimulator::ChooseCommand(std::int32_t command_id) {
  return SendCommand(0, command_id, 0, 0);
}

bool DockSimulator::SendCommand(std::int32_t attributes, std::int32_t command_id,
                                std::int32_t menu_handle, std::int32_t kind) {
  CarbonApplicationEventsMBS* l = CurrentListener();
  return l != nullptr && l->ProcessCommand(attributes, command_id, menu_handle, kind);
}

}  // namespace desktop
