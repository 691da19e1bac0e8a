#include "platform/desktop/ns_status_item_mbs.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <algorithm>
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
  std::unique_ptr<QMenu> qmenu;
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
      (void)context.release();
    }
  }

  bool KeptShown() const { return tray || (act_as_shown && in_bar && qmenu); }

  bool EnsureToolkitMenu() {
    if (qmenu) return true;
    if (!HaveWidgets()) return false;
    context = std::make_unique<QObject>();
    qmenu = std::make_unique<QMenu>();
    // A long catalogue scrolls in one column instead of spreading in columns past the
    // screen's edge; the submenus, its children, take this too.
    qmenu->setStyleSheet(QStringLiteral("QMenu { menu-scrollable: 1; }"));
    QObject::connect(qmenu.get(), &QMenu::aboutToShow, context.get(), [this] { EnsureBuilt(); });
    return true;
  }

  void EnsureBuilt() {
    if (!qmenu) return;
    if (built && built_for == menu.get() && built_generation == MenuModelGeneration()) return;
    for (QMenu* sub : qmenu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) sub->deleteLater();
    qmenu->clear();
    std::vector<const NSMenuMBS*> path;
    if (menu) Fill(*qmenu, *menu, path);
    built = true;
    built_for = menu.get();
    built_generation = MenuModelGeneration();
  }

  static void Fill(QMenu& target, const NSMenuMBS& model, std::vector<const NSMenuMBS*>& path) {
    path.push_back(&model);
    for (int i = 0; i < model.numberOfItems(); ++i) {
      std::shared_ptr<NSMenuItemMBS> item = model.Item(i);
      QAction* action = nullptr;
      auto sub = item->submenu();
      // A submenu that contains its own ancestor would never end; it shows as a
      // plain entry.
      if (sub && std::find(path.begin(), path.end(), sub.get()) == path.end()) {
        QMenu* child = target.addMenu(ToolkitText(item->Title()));
        Fill(*child, *sub, path);
        action = child->menuAction();
      } else {
        action = target.addAction(ToolkitText(item->Title()));
        if (!sub) {
          std::weak_ptr<NSMenuItemMBS> weak = item;
          QObject::connect(action, &QAction::triggered, action, [weak] {
            if (auto chosen = weak.lock()) chosen->PerformAction();
          });
        }
      }
      action->setEnabled(item->Enabled());
    }
    path.pop_back();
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
  struct Walker {
    std::vector<std::string>& out;
    void Walk(const QMenu& menu, int depth) {
      for (QAction* action : menu.actions()) {
        std::string line(static_cast<std::size_t>(depth) * 2, ' ');
        line += action->text().toStdString();
        if (!action->isEnabled()) line += " [disabled]";
        if (QMenu* sub = action->menu()) {
          out.push_back(line + " >");
          Walk(*sub, depth + 1);
        } else {
          out.push_back(line);
        }
      }
    }
  } walker{lines};
  walker.Walk(*impl_->qmenu, 0);
  return lines;
}

bool NSStatusItemMBS::TriggerToolkitEntry(const std::vector<int>& path) {
  if (!impl_->qmenu || !impl_->menu || path.empty()) return false;
  impl_->EnsureBuilt();
  QMenu* menu = impl_->qmenu.get();
  QAction* action = nullptr;
  for (std::size_t level = 0; level < path.size(); ++level) {
    if (menu == nullptr) return false;
    const auto actions = menu->actions();
    if (path[level] < 0 || path[level] >= actions.size()) return false;
    action = actions[path[level]];
    menu = action->menu();
  }
  if (!action->isEnabled()) return false;
  action->trigger();
  return true;
}

}  // namespace desktop
