/*
 * Holds the menu tree model and turns it into Qt menus. MenuItem owns its children through shared
 * pointers and keeps a raw parent pointer. Each visible change bumps the revision of the item and
 * all its ancestors, then schedules a menu sync. BuildMenuBar rebuilds a QMenuBar from ShownMenus,
 * which regroups items for Linux. Actions hold only weak references to items and reach
 * DoMenuCommand by item name.
 */
#include "platform/framework/menu.h"

#include <QAction>
#include <QCursor>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <cctype>

#include "platform/framework/application.h"
#include "platform/framework/core/exceptions.h"
#include "platform/framework/event.h"
#include "platform/framework/menu_p.h"
#include "platform/framework/window_p.h"

namespace fw {
namespace {

// An empty hook means PopUp runs the real modal QMenu.
std::function<std::shared_ptr<MenuItem>(MenuItem&)>& PopUpHook() {
  static std::function<std::shared_ptr<MenuItem>(MenuItem&)> hook;
  return hook;
}

}  // namespace

MenuItem::MenuItem() = default;
MenuItem::MenuItem(std::string text, int tag) : text_(std::move(text)), tag_(tag) {}
// Children may outlive this item through other shared pointers; clearing their parent keeps them
// from pointing at freed memory and lets them be inserted elsewhere.
MenuItem::~MenuItem() {
  for (auto& item : items_) item->parent_ = nullptr;
}

void MenuItem::Touch() {
  // Walks up to the root, so a change deep in a menu also changes the revision of the menu bar
  // that contains it.
  for (MenuItem* item = this; item; item = item->parent_) ++item->revision_;
  detail::ScheduleMenuSync();
}

unsigned long long MenuItem::Revision() const { return revision_; }

void MenuItem::SetName(std::string name) { name_ = std::move(name); }
void MenuItem::SetText(std::string text) {
  // Unchanged text returns early: no revision bump and no sync.
  if (text == text_) return;
  text_ = std::move(text);
  Touch();
}
void MenuItem::SetKeyboardShortcut(std::string shortcut) {
  if (shortcut == shortcut_) return;
  shortcut_ = std::move(shortcut);
  Touch();
}
// Enabled and checked states are read whenever a menu opens: no rebuild needed.
void MenuItem::SetEnabled(bool on) { enabled_ = on; }
void MenuItem::SetChecked(bool on) { checked_ = on; }

void MenuItem::Append(std::shared_ptr<MenuItem> item) { Insert(Count(), std::move(item)); }

void MenuItem::Insert(int position, std::shared_ptr<MenuItem> item) {
  if (!item) throw NilObjectException("No menu item to add");
  if (position < 0 || position > Count())
    throw OutOfBoundsException("No menu position " + std::to_string(position));
  // Walks from this item up to the root, so `item` cannot be inserted under itself or under one of
  // its own descendants.
  for (MenuItem* up = this; up; up = up->parent_) {
    if (up == item.get()) throw RuntimeException("A menu cannot contain itself");
  }
  // An item has at most one parent; it must be removed from its menu first.
  if (item->parent_) throw RuntimeException("The menu item belongs to a menu already");
  item->parent_ = this;
  items_.insert(items_.begin() + position, std::move(item));
  Touch();
}

void MenuItem::Remove(int position) {
  if (position < 0 || position >= Count())
    throw OutOfBoundsException("No menu item at " + std::to_string(position));
  items_[position]->parent_ = nullptr;
  items_.erase(items_.begin() + position);
  Touch();
}

std::shared_ptr<MenuItem> MenuItem::Item(int position) const {
  if (position < 0 || position >= Count())
    throw OutOfBoundsException("No menu item at " + std::to_string(position));
  return items_[position];
}

std::shared_ptr<MenuItem> MenuItem::Child(const std::string& name) const {
  for (auto& item : items_) {
    if (item->name_ == name) return item;
  }
  return nullptr;
}

std::shared_ptr<MenuItem> MenuItem::FindItem(const std::string& name) {
  // Depth first, this item before its children, so the first match in that order wins when names
  // repeat.
  if (name_ == name) return shared_from_this();
  for (auto& item : items_) {
    if (auto found = item->FindItem(name)) return found;
  }
  return nullptr;
}

std::shared_ptr<MenuItem> MenuItem::PopUp() {
  // A set hook replaces the whole pop-up, even for an item with no children.
  if (auto& hook = PopUpHook()) return hook(*this);
  if (items_.empty()) return nullptr;
  QMenu menu;
  std::vector<std::pair<QAction*, std::shared_ptr<MenuItem>>> actions;
  for (auto& item : items_) {
    // Submenus are not built here: an item with children shows as a plain action.
    if (item->IsSeparator()) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(detail::MenuText(*item));
    action->setEnabled(item->enabled_);
    if (item->checked_) {
      action->setCheckable(true);
      action->setChecked(true);
    }
    actions.emplace_back(action, item);
  }
  // exec blocks in a nested event loop and gives nullptr on dismissal, which matches no recorded
  // action.
  QAction* chosen = menu.exec(QCursor::pos());
  for (auto& [action, item] : actions) {
    if (action == chosen) return item;
  }
  return nullptr;
}

void MenuHandlers::Add(const std::string& item_name, const std::string& signature,
                       std::function<bool()> handler) {
  if (signature != kMenuHandlerSignature)
    throw TypeMismatchException("Menu handler for " + item_name + " has the signature \"" +
                                signature + "\"");
  // Removing first keeps at most one handler per name; a later Add replaces the earlier one.
  Remove(item_name);
  handlers_.emplace_back(item_name, std::move(handler));
}

void MenuHandlers::Remove(const std::string& item_name) {
  std::erase_if(handlers_, [&](const auto& entry) { return entry.first == item_name; });
}

bool MenuHandlers::Has(const std::string& item_name) const {
  for (auto& entry : handlers_) {
    if (entry.first == item_name) return true;
  }
  return false;
}

bool MenuHandlers::Invoke(const std::string& item_name) const {
  for (auto& entry : handlers_) {
    if (entry.first != item_name) continue;
    // Copied because the handler may call Add or Remove, which would invalidate `entry`.
    auto handler = entry.second;  // the handler may rebind handlers
    return handler && RaiseEvent([&] { return handler(); }, false);
  }
  return false;
}

std::string PortableShortcut(const std::string& shortcut) {
  if (shortcut.empty()) return {};
  std::string out;
  std::string rest = shortcut;
  struct Prefix {
    const char* from;
    const char* to;
  };
  // Each pass consumes one source prefix and emits its target, so "Cmd+Ctrl+O" becomes
  // "Ctrl+Meta+O" without the emitted Ctrl being read again.
  static const Prefix kPrefixes[] = {{"Cmd+", "Ctrl+"}, {"Ctrl+", "Meta+"},  {"Opt+", "Alt+"},
                                     {"Alt+", "Alt+"},  {"Option+", "Alt+"}, {"Shift+", "Shift+"}};
  bool matched = true;
  while (matched) {
    matched = false;
    for (const Prefix& p : kPrefixes) {
      const std::string from = p.from;
      // Strictly longer, so a key must follow: "Shift+" alone matches nothing and is returned
      // unchanged.
      if (rest.size() > from.size() && rest.compare(0, from.size(), from) == 0) {
        out += p.to;
        rest.erase(0, from.size());
        matched = true;
        break;
      }
    }
  }
  // Only a one-character key is upper-cased: "Cmd+i" gives "Ctrl+I", while "F5" stays as written.
  if (rest.size() == 1) {
    rest[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
  }
  return out + rest;
}

void SetPopUpHook(std::function<std::shared_ptr<MenuItem>(MenuItem& base)> hook) {
  PopUpHook() = std::move(hook);
}

namespace detail {

QString MenuText(const MenuItem& item) { return QString::fromStdString(item.Text()); }

namespace {

using Items = std::vector<std::shared_ptr<MenuItem>>;

Items ChildrenOf(const MenuItem& menu) {
  Items items;
  for (int i = 0; i < menu.Count(); ++i) items.push_back(menu.Item(i));
  return items;
}

// Shows the model's enabled, checked and text states while a menu is open; outside
// that every action stays enabled, so that a shortcut always reaches DoMenuCommand,
// which runs the enabling cycle first and drops a disabled item.
void FillMenu(QMenu* menu, const Items& items) {
  using Entries = std::vector<std::pair<QPointer<QAction>, std::weak_ptr<MenuItem>>>;
  // Shared by the show and hide lambdas, which live as long as `menu`; QPointer and weak_ptr let
  // an action or item vanish first without dangling.
  auto entries = std::make_shared<Entries>();
  for (const auto& item : items) {
    if (item->IsSeparator()) {
      menu->addSeparator();
      continue;
    }
    // An item with children becomes a submenu, filled recursively; it gets no action, shortcut or
    // handler of its own.
    if (item->Count() > 0) {
      QMenu* sub = menu->addMenu(MenuText(*item));
      FillMenu(sub, ChildrenOf(*item));
      continue;
    }
    QAction* action = menu->addAction(MenuText(*item));
    action->setShortcut(
        QKeySequence(QString::fromStdString(PortableShortcut(item->KeyboardShortcut()))));
    action->setShortcutContext(Qt::WindowShortcut);
    if (item->ItemKind() == MenuItem::Kind::Quit) action->setMenuRole(QAction::QuitRole);
    if (item->ItemKind() == MenuItem::Kind::Preferences)
      action->setMenuRole(QAction::PreferencesRole);
    // Weak capture: the action of an item that is gone does nothing rather than keeping the item
    // alive.
    std::weak_ptr<MenuItem> weak = item;
    QObject::connect(action, &QAction::triggered, action, [weak] {
      if (auto it = weak.lock()) {
        // The name is copied before the command runs, since the command may change or free the
        // item.
        const std::string name = it->Name();
        RaiseEvent([&] { DoMenuCommand(name); });
      }
    });
    entries->emplace_back(action, weak);
  }
  QObject::connect(menu, &QMenu::aboutToShow, menu, [entries] {
    // The enabling cycle runs first, so the states copied below are current; if the cycle throws,
    // it is reported and the menu still opens.
    RaiseEvent([] { EnableMenuItems(); });
    for (auto& [action, weak] : *entries) {
      auto item = weak.lock();
      if (!action || !item) continue;
      action->setEnabled(item->Enabled());
      action->setCheckable(item->Checked());
      action->setChecked(item->Checked());
      action->setText(MenuText(*item));
    }
  });
  QObject::connect(menu, &QMenu::aboutToHide, menu, [entries] {
    for (auto& entry : *entries) {
      if (entry.first) entry.first->setEnabled(true);
    }
  });
}

}  // namespace

std::vector<std::vector<std::shared_ptr<MenuItem>>> ShownMenus(const MenuBar& model) {
  // Linux has no application menu. What the model puts there goes where Linux
  // programs keep it: its items (About) at the end of the last menu, Help, after a
  // separator; the preferences and quit items each at the end of their own menu.
  // Separators left at an edge or doubled are dropped by the toolkit's menus.
  std::vector<Items> menus;
  Items application;
  // Exactly one list per model menu, in model order, so BuildMenuBar can index it alongside
  // model->Item(i).
  for (int m = 0; m < model.Count(); ++m) {
    Items shown, last;
    for (auto& item : ChildrenOf(*model.Item(m))) {
      switch (item->ItemKind()) {
        case MenuItem::Kind::ApplicationMenu:
          application.push_back(item);
          break;
        case MenuItem::Kind::Preferences:
        case MenuItem::Kind::Quit:
          last.push_back(item);
          break;
        case MenuItem::Kind::Plain:
          shown.push_back(item);
          break;
      }
    }
    // Quit and preferences items keep their order among themselves but follow every plain item of
    // their menu.
    shown.insert(shown.end(), last.begin(), last.end());
    menus.push_back(std::move(shown));
  }
  while (!application.empty() && application.back()->IsSeparator()) application.pop_back();
  while (!application.empty() && application.front()->IsSeparator())
    application.erase(application.begin());
  // With no menus at all, the application items are not shown.
  if (!application.empty() && !menus.empty()) {
    auto separator = std::make_shared<MenuItem>("-");
    menus.back().push_back(separator);
    menus.back().insert(menus.back().end(), application.begin(), application.end());
  }
  return menus;
}

void BuildMenuBar(QMenuBar* bar, const std::shared_ptr<MenuBar>& model) {
  // clear() only removes actions; the menus made by addMenu are children of the bar and would
  // otherwise stay until the bar is destroyed.
  for (QAction* action : bar->actions()) delete action->menu();
  bar->clear();
  const auto shown = ShownMenus(*model);
  for (int i = 0; i < model->Count(); ++i) {
    QMenu* menu = bar->addMenu(MenuText(*model->Item(i)));
    FillMenu(menu, shown[i]);
  }
}

}  // namespace detail
}  // namespace fw
