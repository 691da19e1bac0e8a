// A Dock-style menu: numbered items (from 1) with a text, a command identifier and
// an optional submenu. Linux has no Dock, so nothing is ever shown; the model keeps
// what the program builds so that a Dock request can be answered and tested.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace desktop {

class MenuMBS {
 public:
  MenuMBS() = default;
  MenuMBS(const MenuMBS&) = delete;
  MenuMBS& operator=(const MenuMBS&) = delete;
  ~MenuMBS();

  // Makes the menu anew, empty, with its identifier and title, and gives it a
  // handle. Always succeeds.
  bool NewMenu(std::int32_t menu_id, const std::string& title);
  std::int32_t MenuID() const { return menu_id_; }
  const std::string& Title() const { return title_; }

  // Adds an item at the end. The text is shown as written: no character in it has a
  // special meaning.
  void AppendItem(const std::string& text);
  // The number of items; items are numbered 1 to Count().
  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }

  // Item accessors; a position outside 1..Count() raises fw::OutOfBoundsException.
  const std::string& ItemText(std::int32_t position) const;
  std::int32_t CommandID(std::int32_t position) const;  // 0 when never set
  void SetCommandID(std::int32_t position, std::int32_t command_id);
  std::shared_ptr<MenuMBS> SubMenu(std::int32_t position) const;  // nothing when none
  void SetSubMenu(std::int32_t position, std::shared_ptr<MenuMBS> submenu);

  // The menu's reference for the Dock: 0 before NewMenu, afterwards a number that
  // stands for this menu until it is made anew or destroyed.
  std::int32_t Handle() const { return handle_; }
  // The live menu a handle stands for; nothing for 0 or a stale handle.
  static MenuMBS* FromHandle(std::int32_t handle);

 private:
  struct Item {
    std::string text;
    std::int32_t command_id = 0;
    std::shared_ptr<MenuMBS> submenu;
  };
  const Item& At(std::int32_t position) const;
  Item& At(std::int32_t position);
  void Unregister();

  std::int32_t menu_id_ = 0;
  std::string title_;
  std::int32_t handle_ = 0;
  std::vector<Item> items_;
};

}  // namespace desktop
