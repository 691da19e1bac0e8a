// Status-bar menus: a menu of items, an item with a title, an enabled state, an
// optional submenu and an Action event. The model is complete without a desktop;
// NSStatusItemMBS shows it in the system tray when there is one.
//
// Menus and items are held by std::shared_ptr (make them with std::make_shared): a
// menu holds its items, an item holds its submenu, and a submenu finds its
// supermenu through weak links, so no cycle keeps them alive.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace desktop {

class NSMenuMBS;

class NSMenuItemMBS : public std::enable_shared_from_this<NSMenuItemMBS> {
 public:
  NSMenuItemMBS() = default;
  NSMenuItemMBS(const NSMenuItemMBS&) = delete;
  NSMenuItemMBS& operator=(const NSMenuItemMBS&) = delete;
  virtual ~NSMenuItemMBS();

  // Makes the item with its title and key equivalent ("" for none). True.
  bool CreateMenuItem(const std::string& title, const std::string& key_equivalent);

  // Shown as written: no character (an "&" included) has a special meaning.
  const std::string& Title() const { return title_; }
  void setTitle(const std::string& title);
  const std::string& keyEquivalent() const;
  bool Enabled() const { return enabled_; }
  void setEnabled(bool enabled);

  // The submenu opened by this item; nothing when it has none.
  const std::shared_ptr<NSMenuMBS>& submenu() const { return submenu_; }
  void setSubmenu(std::shared_ptr<NSMenuMBS> submenu);

  // The menu that holds this item; nothing when none does.
  std::shared_ptr<NSMenuMBS> menu() const { return menu_.lock(); }

  // Chooses the item as the user does: an enabled item without a submenu raises
  // Action on the main thread (at once when called there, else queued to it), inside
  // the framework's exception boundary. True when Action was raised or queued.
  bool PerformAction();

 protected:
  // The user chose the item.
  virtual void Action() {}

 private:
  friend class NSMenuMBS;
  std::string title_;
  // Kept only when there is one: a catalogue's menu has thousands of items and none.
  std::unique_ptr<std::string> key_equivalent_;
  bool enabled_ = true;
  std::shared_ptr<NSMenuMBS> submenu_;
  std::weak_ptr<NSMenuMBS> menu_;
};

class NSMenuMBS : public std::enable_shared_from_this<NSMenuMBS> {
 public:
  explicit NSMenuMBS(const std::string& title = "");
  NSMenuMBS(const NSMenuMBS&) = delete;
  NSMenuMBS& operator=(const NSMenuMBS&) = delete;
  ~NSMenuMBS();

  const std::string& Title() const { return title_; }

  // Appends the item (nothing for a null item).
  void addItem(std::shared_ptr<NSMenuItemMBS> item);
  int numberOfItems() const { return static_cast<int>(items_.size()); }
  // The item at `index`, counted from 0; raises fw::OutOfBoundsException outside.
  // The item at `index`, as the menu holds it: copy it to keep it past a change.
  const std::shared_ptr<NSMenuItemMBS>& Item(int index) const;

  // The menu holding the item whose submenu this is; nothing for a top menu.
  std::shared_ptr<NSMenuMBS> supermenu() const;

 private:
  friend class NSMenuItemMBS;
  std::string title_;
  std::vector<std::shared_ptr<NSMenuItemMBS>> items_;
  std::weak_ptr<NSMenuItemMBS> parent_item_;
};

// Increases with every change of any menu or item; the tray compares it to know when
// its shown copy is out of date.
unsigned long MenuModelGeneration();

}  // namespace desktop
