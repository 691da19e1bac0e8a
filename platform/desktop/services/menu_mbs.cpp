/*
 * Lets a menu be found from a plain number. NewMenu registers the menu under a fresh handle in a
 * mutex-guarded registry, and Unregister (also run by the destructor) removes it. Every item
 * accessor goes through At, which checks the 1-based position.
 */
#include "platform/desktop/services/menu_mbs.h"

#include <map>
#include <mutex>

#include "platform/framework/core/exceptions.h"

namespace desktop {
namespace {

struct Registry {
  std::mutex mutex;
  std::int32_t last = 0;
  std::map<std::int32_t, MenuMBS*> menus;
};

Registry& Menus() {
  static Registry r;
  return r;
}

}  // namespace

MenuMBS::~MenuMBS() { Unregister(); }

void MenuMBS::Unregister() {
  if (handle_ == 0) return;
  auto& r = Menus();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.menus.erase(handle_);
  handle_ = 0;
}

bool MenuMBS::NewMenu(std::int32_t menu_id, const std::string& title) {
  // Drops the old handle first, so a handle given out before a second NewMenu finds nothing
  // afterwards.
  Unregister();
  menu_id_ = menu_id;
  title_ = title;
  items_.clear();
  auto& r = Menus();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Handles are never reused while a run lasts, so a stale one finds nothing.
  if (r.last == INT32_MAX) r.last = 0;
  handle_ = ++r.last;
  r.menus[handle_] = this;
  return true;
}

MenuMBS* MenuMBS::FromHandle(std::int32_t handle) {
  auto& r = Menus();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.menus.find(handle);
  return it == r.menus.end() ? nullptr : it->second;
}

void MenuMBS::AppendItem(const std::string& text) { items_.push_back(Item{text, 0, nullptr}); }

// With three items, position 0 or 4 throws "Menu item 4 of 3" (with the position asked); position
// 1 reads items_[0].
const MenuMBS::Item& MenuMBS::At(std::int32_t position) const {
  if (position < 1 || position > Count())
    throw fw::OutOfBoundsException("Menu item " + std::to_string(position) + " of " +
                                   std::to_string(Count()));
  return items_[static_cast<std::size_t>(position - 1)];
}

MenuMBS::Item& MenuMBS::At(std::int32_t position) {
  // Reuses the const overload's bounds check, so both forms throw alike.
  return const_cast<Item&>(static_cast<const MenuMBS*>(this)->At(position));
}

const std::string& MenuMBS::ItemText(std::int32_t position) const { return At(position).text; }

std::int32_t MenuMBS::CommandID(std::int32_t position) const { return At(position).command_id; }

void MenuMBS::SetCommandID(std::int32_t position, std::int32_t command_id) {
  At(position).command_id = command_id;
}

std::shared_ptr<MenuMBS> MenuMBS::SubMenu(std::int32_t position) const {
  return At(position).submenu;
}

void MenuMBS::SetSubMenu(std::int32_t position, std::shared_ptr<MenuMBS> submenu) {
  At(position).submenu = std::move(submenu);
}

}  // namespace desktop
