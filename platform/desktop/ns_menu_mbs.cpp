/*
 * Implements the status-bar menu model. Every change of a title, enabled state, submenu or item
 * list, and every menu's construction and destruction, ends in Changed, which bumps a process-wide
 * generation counter and calls the one registered observer. Items and menus find each other
 * through weak links set by addItem and setSubmenu. PerformAction passes Action to fw::RaiseEvent,
 * on the application's thread when one exists.
 */
#include "platform/desktop/ns_menu_mbs.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>

#include "platform/desktop/ns_menu_mbs_p.h"
#include "platform/framework/core/exceptions.h"
#include "platform/framework/event.h"

namespace desktop {
namespace {

std::atomic<unsigned long> generation{0};
std::atomic<void (*)()> observer{nullptr};

// The counter is bumped before the observer runs, so an observer reading MenuModelGeneration
// already sees the new value.
void Changed() {
  ++generation;
  if (auto notify = observer.load()) notify();
}

}  // namespace

// Only one observer is kept: a later call replaces the earlier one, and null turns notification
// off.
void SetMenuModelObserver(void (*notify)()) { observer = notify; }

unsigned long MenuModelGeneration() { return generation; }

NSMenuItemMBS::~NSMenuItemMBS() = default;

bool NSMenuItemMBS::CreateMenuItem(const std::string& title, const std::string& key_equivalent) {
  title_ = title;
  key_equivalent_ =
      key_equivalent.empty() ? nullptr : std::make_unique<std::string>(key_equivalent);
  Changed();
  return true;
}

const std::string& NSMenuItemMBS::keyEquivalent() const {
  static const std::string kNone;
  return key_equivalent_ ? *key_equivalent_ : kNone;
}

void NSMenuItemMBS::setTitle(const std::string& title) {
  title_ = title;
  Changed();
}

void NSMenuItemMBS::setEnabled(bool enabled) {
  enabled_ = enabled;
  Changed();
}

void NSMenuItemMBS::setSubmenu(std::shared_ptr<NSMenuMBS> submenu) {
  // The old submenu's back link is cleared only if it still points at this item, so a submenu
  // since given to another item keeps that item as its parent.
  if (submenu_ && submenu_ != submenu && submenu_->parent_item_.lock().get() == this)
    submenu_->parent_item_.reset();
  submenu_ = std::move(submenu);
  if (submenu_) submenu_->parent_item_ = weak_from_this();
  Changed();
}

bool NSMenuItemMBS::PerformAction() {
  if (!enabled_ || submenu_) return false;
  // The item lives until its handler returns, even if the handler rebuilds the menu
  // that held the last reference to it.
  std::shared_ptr<NSMenuItemMBS> self = weak_from_this().lock();
  QCoreApplication* app = QCoreApplication::instance();
  if (app != nullptr && QThread::currentThread() != app->thread()) {
    if (!self) return false;  // nothing would keep it alive until the queue runs
    QMetaObject::invokeMethod(
        app, [self] { fw::RaiseEvent([&] { self->Action(); }); }, Qt::QueuedConnection);
    return true;
  }
  // On the application's thread, or with no application at all, Action runs at once, so capturing
  // this is enough.
  fw::RaiseEvent([this] { Action(); });
  return true;
}

// A menu's creation and destruction count as changes too, so a tray showing it rebuilds when it
// goes.
NSMenuMBS::NSMenuMBS(const std::string& title) : title_(title) { Changed(); }

NSMenuMBS::~NSMenuMBS() { Changed(); }

void NSMenuMBS::addItem(std::shared_ptr<NSMenuItemMBS> item) {
  if (!item) return;
  // An item added to a second menu points back only to the latest one, although both menus hold
  // it.
  item->menu_ = weak_from_this();
  items_.push_back(std::move(item));
  Changed();
}

const std::shared_ptr<NSMenuItemMBS>& NSMenuMBS::Item(int index) const {
  if (index < 0 || index >= numberOfItems())
    throw fw::OutOfBoundsException("Menu item " + std::to_string(index) + " of " +
                                   std::to_string(numberOfItems()));
  return items_[static_cast<std::size_t>(index)];
}

std::shared_ptr<NSMenuMBS> NSMenuMBS::supermenu() const {
  // The result is empty when the item holding this as its submenu is gone or is in no menu.
  auto parent = parent_item_.lock();
  return parent ? parent->menu() : nullptr;
}

}  // namespace desktop
