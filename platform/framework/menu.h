// Menus: the menu bar model, menu items found by name, transient pop-up menus and the
// menu handlers bound by item name.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fw {

// The signature text every menu handler is bound with (two blanks inside).
inline constexpr const char kMenuHandlerSignature[] = "(  ) as Boolean";

class MenuItem : public std::enable_shared_from_this<MenuItem> {
 public:
  enum class Kind { Plain, Quit, Preferences, ApplicationMenu };

  MenuItem();
  explicit MenuItem(std::string text, int tag = 0);
  virtual ~MenuItem();
  MenuItem(const MenuItem&) = delete;
  MenuItem& operator=(const MenuItem&) = delete;

  virtual Kind ItemKind() const { return Kind::Plain; }

  const std::string& Name() const { return name_; }
  void SetName(std::string name);
  // "&" marks the mnemonic letter; the text "-" makes a separator.
  const std::string& Text() const { return text_; }
  void SetText(std::string text);
  bool IsSeparator() const { return text_ == "-"; }
  // "Cmd+O" style; "Cmd" stands for Ctrl. Empty for none.
  const std::string& KeyboardShortcut() const { return shortcut_; }
  void SetKeyboardShortcut(std::string shortcut);
  bool AutoEnable() const { return auto_enable_; }
  void SetAutoEnable(bool on) { auto_enable_ = on; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  bool Checked() const { return checked_; }
  void SetChecked(bool on);
  int Tag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }

  // Children, in order.
  void Append(std::shared_ptr<MenuItem> item);
  void Insert(int position, std::shared_ptr<MenuItem> item);
  void Remove(int position);
  int Count() const { return static_cast<int>(items_.size()); }
  // Throws OutOfBoundsException.
  std::shared_ptr<MenuItem> Item(int position) const;
  // The direct child named `name`; nullptr when there is none.
  std::shared_ptr<MenuItem> Child(const std::string& name) const;
  // This item or any item below it named `name` (depth first); nullptr when none.
  std::shared_ptr<MenuItem> FindItem(const std::string& name);
  MenuItem* Parent() const { return parent_; }

  // Pops the children up as a menu at the pointer; the chosen item, or nullptr when
  // the menu was dismissed.
  std::shared_ptr<MenuItem> PopUp();

  // Bumped by every change that shows; lets views rebuild lazily.
  unsigned long long Revision() const;

 private:
  void Touch();

  std::string name_;
  std::string text_;
  std::string shortcut_;
  bool auto_enable_ = true;
  bool enabled_ = true;
  bool checked_ = false;
  int tag_ = 0;
  unsigned long long revision_ = 0;
  MenuItem* parent_ = nullptr;
  std::vector<std::shared_ptr<MenuItem>> items_;
};

// Quits the application; shown at the end of its menu.
class QuitMenuItem : public MenuItem {
 public:
  using MenuItem::MenuItem;
  Kind ItemKind() const override { return Kind::Quit; }
};

// The preferences item; shown at the end of its menu.
class PrefsMenuItem : public MenuItem {
 public:
  using MenuItem::MenuItem;
  Kind ItemKind() const override { return Kind::Preferences; }
};

// An item of the application menu; Linux has none, so it is shown at the end of the
// last menu (Help), after a separator.
class AppleMenuItem : public MenuItem {
 public:
  using MenuItem::MenuItem;
  Kind ItemKind() const override { return Kind::ApplicationMenu; }
};

// A menu bar: its children are the menus, theirs the items.
class MenuBar : public MenuItem {
 public:
  MenuBar() = default;
};

// Handlers bound by item name, each with kMenuHandlerSignature.
class MenuHandlers {
 public:
  // Throws TypeMismatchException when `signature` is not kMenuHandlerSignature.
  void Add(const std::string& item_name, const std::string& signature,
           std::function<bool()> handler);
  void Remove(const std::string& item_name);
  bool Has(const std::string& item_name) const;
  // Runs the handler inside the exception boundary; false when there is none, when it
  // returns false or when it throws.
  bool Invoke(const std::string& item_name) const;

 private:
  std::vector<std::pair<std::string, std::function<bool()>>> handlers_;
};

// The Qt portable key-sequence text of a shortcut text: "Cmd+O" -> "Ctrl+O",
// "Cmd+i" -> "Ctrl+I", "Opt+" -> "Alt+". Empty stays empty.
std::string PortableShortcut(const std::string& shortcut);

// Tests replace the pop-up's modal run: the hook gets the menu's base item and
// returns the chosen item or nullptr. An empty hook restores the real pop-up.
void SetPopUpHook(std::function<std::shared_ptr<MenuItem>(MenuItem& base)> hook);

}  // namespace fw
