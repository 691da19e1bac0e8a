#include "platform/desktop/ns_status_item_mbs.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QProxyStyle>
#include <QSystemTrayIcon>
#include <set>

#include "platform/desktop/icon_mbs_p.h"
#include "platform/desktop/ns_image_mbs_p.h"
#include "platform/desktop/ns_menu_mbs_p.h"

namespace desktop {
namespace {

// Qt reads "&" as the mnemonic mark (doubled, it shows as written) and a tab as the
// start of a shortcut text; a menu entry is one line.
QString ToolkitText(const std::string& title) {
  QString text = QString::fromStdString(title).replace(QLatin1Char('&'), QLatin1String("&&"));
  for (QChar& c : text) {
    if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
      c = QLatin1Char(' ');
  }
  return text;
}

bool HaveWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// On X11 the toolkit docks the icon into a tray that appears later (a panel started
// after the program), so the icon is made there even while no tray is running.
bool TrayMayAppear() {
  return QSystemTrayIcon::isSystemTrayAvailable() ||
         QGuiApplication::platformName() == QLatin1String("xcb");
}

bool act_as_shown = false;

// A long catalogue scrolls in one column instead of spreading in columns past the
// screen's edge. A style rather than a style sheet: each of a catalogue's many submenus
// would otherwise be polished through the sheet.
class ScrollingMenus : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    if (hint == SH_Menu_Scrollable) return 1;
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }
};

// The toolkit's copy of one menu of the model. A copy is filled when its menu is about
// to show, so that a catalogue of thousands of entries costs nothing until it is
// browsed. A filled copy follows a new model in place while the model keeps its shape
// (the same kind of entry at every place); otherwise it empties, to be filled anew when
// it next shows.
class MenuCopy {
 public:
  // `parent` is the copy whose entry opens this one; nullptr for the top menu, which
  // its owner fills.
  MenuCopy(QMenu* menu, const MenuCopy* parent) : menu_(menu), parent_(parent) {
    if (parent_ != nullptr)
      shown_ = QObject::connect(menu_, &QMenu::aboutToShow, menu_, [this] { Fill(); });
  }
  ~MenuCopy() {
    QObject::disconnect(shown_);
    Empty();
  }
  MenuCopy(const MenuCopy&) = delete;
  MenuCopy& operator=(const MenuCopy&) = delete;

  void Fill() {
    if (filled_) return;
    filled_ = true;
    auto model = model_.lock();
    if (!model) return;
    entries_.reserve(static_cast<std::size_t>(model->numberOfItems()));
    for (int i = 0; i < model->numberOfItems(); ++i) {
      std::shared_ptr<NSMenuItemMBS> item = model->Item(i);
      Entry entry;
      entry.kind = KindOf(*item);
      entry.title = item->Title();
      entry.enabled = item->Enabled();
      if (entry.kind == Kind::kOpens) {
        QMenu* child = menu_->addMenu(ToolkitText(entry.title));
        child->setStyle(menu_->style());
        entry.action = child->menuAction();
        entry.sub = std::make_unique<MenuCopy>(child, this);
        entry.sub->model_ = item->submenu();
      } else {
        entry.action = menu_->addAction(ToolkitText(entry.title));
        if (entry.kind == Kind::kLeaf) {
          entry.chosen = std::make_shared<std::weak_ptr<NSMenuItemMBS>>(item);
          QObject::connect(entry.action, &QAction::triggered, entry.action,
                           [chosen = entry.chosen] {
                             if (auto item = chosen->lock()) item->PerformAction();
                           });
        }
      }
      entry.action->setEnabled(entry.enabled);
      entries_.push_back(std::move(entry));
    }
  }

  // Takes `model` as the menu to copy from now on.
  void Follow(const std::shared_ptr<NSMenuMBS>& model) {
    model_ = model;
    if (!filled_) return;
    if (!model || !SameShape(*model)) {
      Empty();
      return;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      Entry& entry = entries_[i];
      std::shared_ptr<NSMenuItemMBS> item = model->Item(static_cast<int>(i));
      if (entry.title != item->Title()) {
        entry.title = item->Title();
        entry.action->setText(ToolkitText(entry.title));
      }
      if (entry.enabled != item->Enabled()) {
        entry.enabled = item->Enabled();
        entry.action->setEnabled(entry.enabled);
      }
      if (entry.chosen) *entry.chosen = item;
      if (entry.sub) entry.sub->Follow(item->submenu());
    }
  }

  QMenu* menu() const { return menu_; }

  // Calls `visit(action, depth)` for every entry as the user would see it opening every
  // submenu, each submenu's entries right after the entry that opens it.
  template <class F>
  void Walk(F&& visit, int depth = 0) {
    Fill();
    for (Entry& entry : entries_) {
      visit(entry.action, depth);
      if (entry.sub) entry.sub->Walk(visit, depth + 1);
    }
  }

  // The action at `path` (positions from 0, one per level), opening the menus on the
  // way; nullptr when there is none.
  QAction* At(const std::vector<int>& path, std::size_t level = 0) {
    Fill();
    if (level >= path.size() || path[level] < 0 ||
        static_cast<std::size_t>(path[level]) >= entries_.size())
      return nullptr;
    Entry& entry = entries_[static_cast<std::size_t>(path[level])];
    if (level + 1 == path.size()) return entry.action;
    return entry.sub ? entry.sub->At(path, level + 1) : nullptr;
  }

  void Empty() {
    for (Entry& entry : entries_) {
      if (!entry.sub) continue;
      QMenu* child = entry.sub->menu_;
      entry.sub.reset();
      child->deleteLater();
    }
    entries_.clear();
    menu_->clear();
    filled_ = false;
  }

 private:
  // A submenu that holds its own ancestor would never end: its entry shows plain.
  enum class Kind { kLeaf, kOpens, kPlain };

  struct Entry {
    Kind kind = Kind::kLeaf;
    std::string title;
    bool enabled = true;
    QAction* action = nullptr;
    // What a click on a leaf performs; follows the model.
    std::shared_ptr<std::weak_ptr<NSMenuItemMBS>> chosen;
    std::unique_ptr<MenuCopy> sub;
  };

  Kind KindOf(const NSMenuItemMBS& item) const {
    auto sub = item.submenu();
    if (!sub) return Kind::kLeaf;
    for (const MenuCopy* up = this; up != nullptr; up = up->parent_) {
      if (up->model_.lock() == sub) return Kind::kPlain;
    }
    return Kind::kOpens;
  }

  bool SameShape(const NSMenuMBS& model) const {
    if (static_cast<std::size_t>(model.numberOfItems()) != entries_.size()) return false;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (KindOf(*model.Item(static_cast<int>(i))) != entries_[i].kind) return false;
    }
    return true;
  }

  QMenu* menu_;
  const MenuCopy* parent_;
  std::weak_ptr<NSMenuMBS> model_;
  bool filled_ = false;
  std::vector<Entry> entries_;
  QMetaObject::Connection shown_;
};

}  // namespace

struct NSStatusItemMBS::Impl {
  bool in_bar = false;
  float length = 0;
  bool highlight = false;
  std::shared_ptr<NSMenuMBS> menu;
  std::shared_ptr<NSImageMBS> image;

  // The toolkit side: a menu mirroring the model whenever widgets exist, and a tray
  // icon only while a system tray shows the item.
  std::unique_ptr<QObject> context;
  std::unique_ptr<QStyle> style;  // before the menus, which use it until they go
  std::unique_ptr<QMenu> qmenu;
  std::unique_ptr<MenuCopy> copy;  // of `menu` into `qmenu`
  std::unique_ptr<QSystemTrayIcon> tray;
  unsigned long built_generation = 0;
  const NSMenuMBS* built_for = nullptr;
  bool built = false;
  bool rebuild_queued = false;

  // Never destroyed: an item held by a global may go after every local static.
  static std::set<Impl*>& Live() {
    static auto* live = new std::set<Impl*>;
    return *live;
  }

  // A change anywhere in the menus: a shown tray gets its copy rebuilt once the
  // current event is done (never inside a handler that may be running from it).
  static void OnModelChanged() {
    for (Impl* impl : Live()) {
      if (!impl->KeptShown() || impl->rebuild_queued) continue;
      impl->rebuild_queued = true;
      QMetaObject::invokeMethod(
          impl->context.get(),
          [impl] {
            impl->rebuild_queued = false;
            impl->EnsureBuilt();
          },
          Qt::QueuedConnection);
    }
  }

  Impl() {
    Live().insert(this);
    SetMenuModelObserver(&Impl::OnModelChanged);
  }

  ~Impl() {
    Live().erase(this);
    if (QCoreApplication::instance() == nullptr) {
      // The toolkit is already gone at program end; its objects went with it.
      (void)tray.release();
      (void)qmenu.release();
      (void)style.release();
      (void)context.release();
      (void)copy.release();
    }
  }

  bool KeptShown() const { return tray || (act_as_shown && in_bar && qmenu); }

  bool EnsureToolkitMenu() {
    if (qmenu) return true;
    if (!HaveWidgets()) return false;
    context = std::make_unique<QObject>();
    style = std::make_unique<ScrollingMenus>();
    qmenu = std::make_unique<QMenu>();
    qmenu->setStyle(style.get());
    copy = std::make_unique<MenuCopy>(qmenu.get(), nullptr);
    QObject::connect(qmenu.get(), &QMenu::aboutToShow, context.get(), [this] { EnsureBuilt(); });
    return true;
  }

  void EnsureBuilt() {
    if (!qmenu) return;
    if (built && built_for == menu.get() && built_generation == MenuModelGeneration()) return;
    copy->Follow(menu);
    // The top level is always there, ready for a tray to show; submenus fill as they open.
    copy->Fill();
    built = true;
    built_for = menu.get();
    built_generation = MenuModelGeneration();
  }

  QIcon Icon() const {
    if (image && !image->IsEmpty()) return QIcon(QPixmap::fromImage(image->impl().image));
    return ApplicationIcon();
  }

  void ShowInTray() {
    if (!in_bar || !EnsureToolkitMenu()) return;
    if (!TrayMayAppear()) {
      if (act_as_shown) EnsureBuilt();
      return;
    }
    if (!tray) {
      tray = std::make_unique<QSystemTrayIcon>();
      tray->setContextMenu(qmenu.get());
      // A status item opens its menu on a plain click too.
      QObject::connect(tray.get(), &QSystemTrayIcon::activated, context.get(),
                       [this](QSystemTrayIcon::ActivationReason reason) {
                         if (reason != QSystemTrayIcon::Trigger || qmenu->isVisible()) return;
                         EnsureBuilt();
                         qmenu->popup(QCursor::pos());
                       });
    }
    EnsureBuilt();
    tray->setIcon(Icon());
    // Pointed at, the icon says whose it is.
    tray->setToolTip(QCoreApplication::applicationName());
    tray->show();
  }

  void HideFromTray() {
    if (!tray) return;
    tray->hide();
    tray.reset();
  }
};

NSStatusItemMBS::NSStatusItemMBS() : impl_(std::make_unique<Impl>()) {}

NSStatusItemMBS::~NSStatusItemMBS() = default;

bool NSStatusItemMBS::CreateMenu(float length) {
  impl_->in_bar = true;
  impl_->length = length;
  impl_->ShowInTray();
  return IsShown();
}

void NSStatusItemMBS::Close() {
  impl_->HideFromTray();
  impl_->in_bar = false;
  impl_->menu.reset();
  impl_->EnsureBuilt();
}

bool NSStatusItemMBS::IsInStatusBar() const { return impl_->in_bar; }

bool NSStatusItemMBS::IsShown() const {
  return impl_->tray && impl_->tray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

float NSStatusItemMBS::length() const { return impl_->length; }

std::shared_ptr<NSMenuMBS> NSStatusItemMBS::menu() const { return impl_->menu; }

void NSStatusItemMBS::setMenu(std::shared_ptr<NSMenuMBS> menu) {
  impl_->menu = std::move(menu);
  impl_->EnsureToolkitMenu();
  if (impl_->KeptShown()) Impl::OnModelChanged();
}

std::shared_ptr<NSImageMBS> NSStatusItemMBS::image() const { return impl_->image; }

void NSStatusItemMBS::setImage(std::shared_ptr<NSImageMBS> image) {
  impl_->image = std::move(image);
  if (impl_->tray) impl_->tray->setIcon(impl_->Icon());
}

bool NSStatusItemMBS::HighlightMode() const { return impl_->highlight; }

// Trays highlight their items themselves; the setting is kept for the model.
void NSStatusItemMBS::setHighlightMode(bool on) { impl_->highlight = on; }

void NSStatusItemMBS::SetActAsShownForTesting(bool on) { act_as_shown = on; }

std::vector<std::string> NSStatusItemMBS::ToolkitMenuOutline() const {
  std::vector<std::string> lines;
  if (!impl_->qmenu || !impl_->menu) return lines;
  impl_->EnsureBuilt();
  impl_->copy->Walk([&](const QAction* action, int depth) {
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    line += action->text().toStdString();
    if (!action->isEnabled()) line += " [disabled]";
    if (action->menu()) line += " >";
    lines.push_back(line);
  });
  return lines;
}

bool NSStatusItemMBS::TriggerToolkitEntry(const std::vector<int>& path) {
  if (!impl_->qmenu || !impl_->menu || path.empty()) return false;
  impl_->EnsureBuilt();
  QAction* action = impl_->copy->At(path);
  if (action == nullptr || !action->isEnabled()) return false;
  action->trigger();
  return true;
}

}  // namespace desktop
