#include "platform/framework/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScreen>
#include <algorithm>

#include "platform/framework/application.h"
#include "platform/framework/control_p.h"
#include "platform/framework/event.h"
#include "platform/framework/menu_p.h"
#include "platform/framework/window_p.h"

namespace fw::detail {

// The content area: reports its size changes so that controls follow their locks.
class ContentWidget : public QWidget {
 public:
  explicit ContentWidget(WindowPrivate* d) : d_(d) {}

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    d_->ContentResized(event->size().width(), event->size().height());
  }

 private:
  WindowPrivate* d_;
};

class WindowWidget : public QMainWindow {
 public:
  explicit WindowWidget(WindowPrivate* d) : d_(d) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    // Closing by the program or a quit has already run its events.
    if (d_->closing || d_->closed) return event->accept();
    if (!d_->DoClose(false, true)) return event->ignore();
    event->accept();
  }
  void changeEvent(QEvent* event) override {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || d_->closed) return;
    if (isActiveWindow()) {
      // Qt may tell the new window first; the one losing the focus reports first.
      for (int i = 0; i < WindowCount(); ++i) {
        WindowPrivate& other = WindowAt(i)->Private();
        if (&other != d_ && other.active_reported) {
          other.active_reported = false;
          other.RaiseDeactivate();
        }
      }
      BringToFront(d_->owner);
      d_->SyncMenuBar();
      if (!d_->active_reported) {
        d_->active_reported = true;
        d_->RaiseActivate();
      }
    } else if (d_->active_reported) {
      d_->active_reported = false;
      d_->RaiseDeactivate();
    }
  }

 private:
  WindowPrivate* d_;
};

WindowPrivate::WindowPrivate(Window* w) : owner(w) {
  EnsureToolkit();
  frame = new WindowWidget(this);
  content = new ContentWidget(this);
  frame->setCentralWidget(content);
  frame->setAttribute(Qt::WA_DeleteOnClose, false);
}

WindowPrivate::~WindowPrivate() {
  closed = true;  // no event reaches a window being destroyed
  // Controls go first: their widgets are children of the content area.
  controls.clear();
  if (frame && QApplication::instance()) delete frame.data();
}

void WindowPrivate::RaiseOpen() {
  RaiseEvent([this] { owner->Event_Open(); });
}
bool WindowPrivate::RaiseCancelClose(bool quitting) {
  return RaiseEvent([&] { return owner->Event_CancelClose(quitting); }, false);
}
void WindowPrivate::RaiseClose() {
  RaiseEvent([this] { owner->Event_Close(); });
}
void WindowPrivate::RaiseActivate() {
  RaiseEvent([this] { owner->Event_Activate(); });
}
void WindowPrivate::RaiseDeactivate() {
  RaiseEvent([this] { owner->Event_Deactivate(); });
}
void WindowPrivate::RaiseEnableMenuItems() {
  RaiseEvent([this] { owner->Event_EnableMenuItems(); });
}

bool WindowPrivate::DoClose(bool quitting, bool by_user) {
  if (closed || closing) return true;
  if (by_user && !close_box && !quitting) {
    // Some window managers offer a close button whatever the window says. It cannot
    // close this window; minimised, it at least does not seem to hang.
    if (frame && minimize_box) frame->showMinimized();
    return false;
  }
  if (RaiseCancelClose(quitting)) return false;
  closing = true;
  RaiseClose();
  closed = true;
  closing = false;
  if (frame) frame->hide();
  UnregisterWindow(owner);
  return true;
}

void WindowPrivate::ContentResized(int w, int h) {
  if (w == width && h == height) return;
  const int dw = w - width, dh = h - height;
  width = w;
  height = h;
  for (auto& control : controls) {
    ControlPrivate& c = control->Private();
    if (c.container) continue;  // follows its container
    c.SetRect(FollowResize(c.bounds, c.locks, 0, 0, dw, dh));
  }
  if (constructed) RaiseEvent([this] { owner->Event_Resized(); });
}

namespace {

// The two stand on one row: their designed heights overlap.
bool SameRow(const Rect& a, const Rect& b) {
  return a.top < b.top + std::max(1, b.height) && b.top < a.top + std::max(1, a.height);
}

// `right` stands right of `left` as designed, clear of it.
bool RightOf(const Rect& right, const Rect& left) {
  return right.left >= left.left + std::max(0, left.width);
}

}  // namespace

int WindowPrivate::RowShift(const ControlPrivate& control) const {
  int shift = 0;
  for (const auto& other : controls) {
    const ControlPrivate& o = other->Private();
    if (&o == &control || !o.makes_room || !o.widget || o.container != control.container ||
        o.page != control.page || !SameRow(o.bounds, control.bounds) ||
        !RightOf(control.bounds, o.bounds))
      continue;
    const int beyond =
        o.widget->geometry().right() + 1 - (o.bounds.left + std::max(0, o.bounds.width));
    shift = std::max(shift, beyond);
  }
  return shift;
}

void WindowPrivate::MakeRoomBeside(const ControlPrivate& grown) {
  for (const auto& other : controls) {
    ControlPrivate& o = other->Private();
    if (&o == &grown || o.container != grown.container || o.page != grown.page ||
        !SameRow(o.bounds, grown.bounds) || !RightOf(o.bounds, grown.bounds))
      continue;
    o.Refit();
  }
}

void WindowPrivate::ClearCoveredTexts() {
  if (clearing) return;
  clearing = true;
  for (auto& text : controls) {
    ControlPrivate& t = text->Private();
    if (!t.gives_way) continue;
    const QRect designed(t.bounds.left, t.bounds.top, t.bounds.width, t.bounds.height);
    // Where the text begins now: as designed, or moved along its row.
    const int left = designed.left() + RowShift(t);
    int lead = 0;
    for (auto& other : controls) {
      ControlPrivate& o = other->Private();
      if (&o == &t || !o.content_size || !o.widget || o.container != t.container ||
          o.page != t.page)
        continue;
      const QRect other_designed(o.bounds.left, o.bounds.top, o.bounds.width, o.bounds.height);
      if (other_designed.intersects(designed)) continue;
      const QRect shown = o.widget->geometry();
      const bool same_row = shown.top() <= designed.bottom() && designed.top() <= shown.bottom();
      if (same_row && shown.left() <= left && shown.right() >= left)
        lead = std::max(lead, shown.right() + 1 - left);
    }
    if (lead != t.lead) {
      t.lead = lead;
      t.Refit();
    }
  }
  clearing = false;
}

void WindowPrivate::ApplyFrameFlags() {
  if (!frame) return;
  Qt::WindowFlags flags =
      Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
  if (close_box) flags |= Qt::WindowCloseButtonHint;
  if (minimize_box) flags |= Qt::WindowMinimizeButtonHint;
  if (zoom_box && resizable) flags |= Qt::WindowMaximizeButtonHint;
  const bool was_visible = frame->isVisible();
  frame->setWindowFlags(flags);
  if (was_visible) frame->show();
}

void WindowPrivate::ApplySizeLimits() {
  if (!content) return;
  if (resizable) {
    content->setMinimumSize(min_width, min_height);
    content->setMaximumSize(max_width, max_height);
  } else {
    content->setFixedSize(width, height);
  }
  // The window manager reads the limits of the frame: a frame of fixed size is one it
  // neither resizes nor maximises.
  if (!frame || !frame->layout()) return;
  frame->layout()->setSizeConstraint(resizable ? QLayout::SetDefaultConstraint
                                               : QLayout::SetFixedSize);
  if (resizable) frame->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void WindowPrivate::ApplyGeometry() {
  if (!frame) return;
  ApplySizeLimits();
  // The frame takes its limits from its contents only when its layout runs: without
  // this a fixed-size window could not shrink.
  if (frame->layout()) frame->layout()->activate();
  const int bar = MenuBarHeight();
  frame->setGeometry(left, top - bar, width, height + bar);
  content->resize(width, height);
}

int WindowPrivate::MenuBarHeight() const {
  const QWidget* bar = frame ? frame->menuWidget() : nullptr;
  if (!bar || !bar->isVisibleTo(frame)) return 0;
  // As the frame's layout measures it: the bar's height for the width, not less than the
  // bar may shrink to. Its size hint can be less: the Windows style keeps a pixel below
  // the bar that only the height for a width counts, and each new geometry of the frame
  // would take that pixel from the content area.
  int height = bar->heightForWidth(std::max(width, bar->minimumWidth()));
  if (height < 0) height = bar->sizeHint().height();
  int least = bar->minimumSizeHint().height();
  if (!(bar->sizePolicy().verticalPolicy() & QSizePolicy::ShrinkFlag))
    least = std::max(least, bar->sizeHint().height());
  if (bar->minimumHeight() > 0) least = bar->minimumHeight();
  return std::clamp(height, least, std::max(least, bar->maximumHeight()));
}

void WindowPrivate::Place() {
  if (placed) return;
  placed = true;
  if (placement != Window::kPlacementMainScreen &&
      placement != Window::kPlacementParentWindowScreen)
    return;
  QScreen* screen = nullptr;
  for (int i = 0; placement == Window::kPlacementParentWindowScreen && i < WindowCount() && !screen;
       ++i) {
    WindowPrivate& other = WindowAt(i)->Private();
    if (&other != this && other.frame && other.frame->isVisible()) screen = other.frame->screen();
  }
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  left = area.x() + (area.width() - width) / 2;
  top = area.y() + (area.height() - height) / 2;
}

void WindowPrivate::KeepTitleInArea() {
  // Until the window system shows the window, its frame is not known.
  if (title_area.isEmpty() || !frame || !frame->windowHandle() ||
      !frame->windowHandle()->isExposed())
    return;
  const QRect area = title_area;
  title_area = QRect();
  // The frame as the window manager draws it, its title bar and borders included: the
  // content's top goes that far below the area's top at least, else where it was put.
  const QRect outer = frame->windowHandle()->frameGeometry();
  const int above = owner->Top() - outer.top();
  const int below = outer.bottom() - (owner->Top() + height - 1);
  const int top = std::max(title_top, area.top() + above);
  // Moved down, the frame reaches no further past the area's bottom than it did where it
  // was put (a window shrunk to the area not at all): the window becomes shorter.
  const int past_before =
      title_fits ? 0 : std::max(0, title_top + height - 1 + below - area.bottom());
  const int past_after = std::max(0, top + height - 1 + below - area.bottom());
  if (past_after > past_before) owner->SetHeight(height - (past_after - past_before));
  if (owner->Top() != top) owner->SetTop(top);
}

std::shared_ptr<MenuBar> WindowPrivate::EffectiveMenuBar() const {
  if (menu_bar) return menu_bar;
  if (Application* app = CurrentApplication()) return app->MenuBar();
  return nullptr;
}

void WindowPrivate::SyncMenuBar() {
  if (!frame) return;
  auto bar = EffectiveMenuBar();
  const unsigned long long revision = bar ? bar->Revision() : 0;
  if (bar == built_bar && revision == built_revision) return;
  built_bar = bar;
  built_revision = revision;
  if (!bar) {
    if (frame->menuWidget()) frame->menuBar()->clear();
    return;
  }
  BuildMenuBar(frame->menuBar(), bar);
}

void WindowPrivate::UpdateFocusChain() {
  // Depth first: the controls of a container follow it, each level by TabIndex.
  std::vector<QWidget*> chain;
  std::function<void(Control*)> walk = [&](Control* container) {
    std::vector<Control*> level;
    if (container) {
      level = container->Private().contents;
    } else {
      for (auto& c : controls)
        if (!c->Container()) level.push_back(c.get());
    }
    std::stable_sort(level.begin(), level.end(),
                     [](Control* a, Control* b) { return a->TabIndex() < b->TabIndex(); });
    for (Control* c : level) {
      if (QWidget* w = c->Private().widget; w && w->focusPolicy() != Qt::NoFocus)
        chain.push_back(w);
      if (c->IsContainer()) walk(c);
    }
  };
  walk(nullptr);
  for (size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

}  // namespace fw::detail

namespace fw {

Window::Window() : d_(std::make_unique<detail::WindowPrivate>(this)) {}

Window::~Window() = default;

void Window::Construct() {
  auto self = shared_from_this();
  detail::RegisterWindow(self);
  RaiseEvent([this] {
    Layout();
    CreateControls();
  });
  d_->UpdateFocusChain();
  RaiseEvent([this] { AddMenuHandlers(); });
  for (size_t i = 0; i < d_->controls.size(); ++i) {
    auto control = d_->controls[i];  // Open may add controls
    control->Private().RaiseOpen();
  }
  d_->constructed = true;
  d_->SyncMenuBar();
  d_->ApplyGeometry();
  d_->RaiseOpen();
  if (d_->visible && !d_->closed) Show();
}

std::string Window::Title() const { return d_->title; }
void Window::SetTitle(const std::string& title) {
  d_->title = title;
  if (d_->frame) d_->frame->setWindowTitle(QString::fromStdString(title));
}

int Window::Left() const {
  if (d_->frame && d_->frame->isVisible()) return d_->content->mapToGlobal(QPoint(0, 0)).x();
  return d_->left;
}
int Window::Top() const {
  if (d_->frame && d_->frame->isVisible()) return d_->content->mapToGlobal(QPoint(0, 0)).y();
  return d_->top;
}
int Window::Width() const { return d_->width; }
int Window::Height() const { return d_->height; }

void Window::SetLeft(int left) {
  d_->left = left;
  d_->top = Top();
  d_->ApplyGeometry();
}
void Window::SetTop(int top) {
  d_->left = Left();
  d_->top = top;
  d_->ApplyGeometry();
}
void Window::SetWidth(int width) {
  width = std::clamp(width, d_->min_width, std::max(d_->min_width, d_->max_width));
  d_->left = Left();
  d_->top = Top();
  d_->ContentResized(width, d_->height);
  d_->ApplyGeometry();
}
void Window::SetHeight(int height) {
  height = std::clamp(height, d_->min_height, std::max(d_->min_height, d_->max_height));
  d_->left = Left();
  d_->top = Top();
  d_->ContentResized(d_->width, height);
  d_->ApplyGeometry();
}

int Window::MinWidth() const { return d_->min_width; }
int Window::MinHeight() const { return d_->min_height; }
int Window::MaxWidth() const { return d_->max_width; }
int Window::MaxHeight() const { return d_->max_height; }
void Window::SetMinWidth(int width) {
  d_->min_width = width;
  d_->ApplySizeLimits();
}
void Window::SetMinHeight(int height) {
  d_->min_height = height;
  d_->ApplySizeLimits();
}
void Window::SetMaxWidth(int width) {
  d_->max_width = width;
  d_->ApplySizeLimits();
}
void Window::SetMaxHeight(int height) {
  d_->max_height = height;
  d_->ApplySizeLimits();
}

bool Window::CloseBox() const { return d_->close_box; }
void Window::SetCloseBox(bool on) {
  d_->close_box = on;
  d_->ApplyFrameFlags();
}
bool Window::MinimizeBox() const { return d_->minimize_box; }
void Window::SetMinimizeBox(bool on) {
  d_->minimize_box = on;
  d_->ApplyFrameFlags();
}
bool Window::ZoomBox() const { return d_->zoom_box; }
void Window::SetZoomBox(bool on) {
  d_->zoom_box = on;
  d_->ApplyFrameFlags();
}
bool Window::Resizable() const { return d_->resizable; }
void Window::SetResizable(bool on) {
  d_->resizable = on;
  d_->ApplyFrameFlags();
  d_->ApplySizeLimits();
}

namespace {

// How many pixels two spans [a, a + a_length) and [b, b + b_length) share; 64-bit, as a
// stored position may lie near the ends of int.
qint64 Shared(qint64 a, qint64 a_length, qint64 b, qint64 b_length) {
  return std::max<qint64>(0, std::min(a + a_length, b + b_length) - std::max(a, b));
}

}  // namespace

void Window::KeepOnScreen() {
  const QList<QScreen*> screens = QGuiApplication::screens();
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screens.isEmpty() || !screen) return;
  const int bar = d_->MenuBarHeight();
  d_->left = Left();
  d_->top = Top();
  // The screen the window is on: the one that shows most of it, menu bar included.
  qint64 shown = 0;
  for (QScreen* s : screens) {
    const QRect area = s->availableGeometry();
    const qint64 common =
        Shared(d_->left, d_->width, area.x(), area.width()) *
        Shared(qint64(d_->top) - bar, qint64(d_->height) + bar, area.y(), area.height());
    if (common > shown) {
      shown = common;
      screen = s;
    }
  }
  const QRect area = screen->availableGeometry();
  const bool larger = d_->width > area.width() || d_->height > area.height() - bar;
  if (d_->width > area.width()) SetWidth(area.width());
  if (d_->height > area.height() - bar) SetHeight(area.height() - bar);
  d_->title_fits = larger;
  if (shown == 0 || larger) {
    // Shrunk to the screen, it goes wholly onto it; on no screen, onto the main one: each
    // as near as it gets to where it was.
    d_->left =
        std::clamp(d_->left, area.left(), std::max(area.left(), area.right() + 1 - d_->width));
    d_->top = std::clamp(d_->top, area.top() + bar,
                         std::max(area.top() + bar, area.bottom() + 1 - d_->height));
    d_->ApplyGeometry();
  }
  // The window manager's title bar goes above the menu bar: neither may stay above the
  // area, or the window cannot be moved. The title bar's height is known once it shows.
  d_->title_area = area;
  d_->title_top = d_->top;
  if (d_->top - bar < area.top()) {
    d_->top = area.top() + bar;
    d_->ApplyGeometry();
  }
  d_->KeepTitleInArea();
}

int Window::Placement() const { return d_->placement; }
void Window::SetPlacement(int placement) { d_->placement = placement; }

bool Window::Visible() const { return d_->visible; }
void Window::SetVisible(bool on) {
  if (on) return Show();
  Hide();
}

void Window::Show() {
  d_->visible = true;
  if (!d_->constructed || d_->closed || !d_->frame) return;
  d_->SyncMenuBar();
  if (!d_->frame->isVisible()) {
    d_->Place();
    d_->ApplyGeometry();
  }
  // A minimized window comes back too.
  if (d_->frame->isMinimized())
    d_->frame->setWindowState(d_->frame->windowState() & ~Qt::WindowMinimized);
  d_->frame->show();
  if (QWindow* handle = d_->frame->windowHandle(); handle && handle != d_->watched) {
    // Shown by the window system, framed by the window manager.
    detail::WatchEvents(handle, [d = d_.get(), handle](QEvent* event) {
      if (event->type() == QEvent::Expose && handle->isExposed()) d->KeepTitleInArea();
    });
    d_->watched = handle;
  }
  d_->frame->raise();
  d_->frame->activateWindow();
  detail::BringToFront(this);
}

void Window::Hide() {
  d_->visible = false;
  if (!d_->frame) return;
  // Shown again, the window comes back where the user left it.
  if (d_->frame->isVisible()) {
    d_->left = Left();
    d_->top = Top();
  }
  d_->frame->hide();
}

void Window::Close() {
  if (d_->DoClose(CurrentApplication() && CurrentApplication()->Quitting(), false) && d_->frame) {
    d_->frame->hide();
  }
}

bool Window::Closed() const { return d_->closed; }
bool Window::IsActive() const { return d_->frame && d_->frame->isActiveWindow(); }
void Window::Refresh() {
  if (d_->frame) d_->frame->update();
}

namespace {
const QPoint* pointer_at = nullptr;
QPoint PointerPos() { return pointer_at ? *pointer_at : QCursor::pos(); }
}  // namespace

detail::PointerAt::PointerAt(QPoint global) : previous_(pointer_at), global_(global) {
  pointer_at = &global_;
}
detail::PointerAt::~PointerAt() { pointer_at = previous_; }

int Window::MouseX() const {
  return d_->content ? d_->content->mapFromGlobal(PointerPos()).x() : 0;
}
int Window::MouseY() const {
  return d_->content ? d_->content->mapFromGlobal(PointerPos()).y() : 0;
}

std::shared_ptr<fw::MenuBar> Window::MenuBar() const { return d_->EffectiveMenuBar(); }
void Window::SetMenuBar(std::shared_ptr<fw::MenuBar> bar) {
  d_->menu_bar = std::move(bar);
  d_->SyncMenuBar();
}

void Window::AddMenuHandler(const std::string& item_name, const std::string& signature,
                            std::function<bool()> handler) {
  d_->handlers.Add(item_name, signature, std::move(handler));
}
const MenuHandlers& Window::Handlers() const { return d_->handlers; }

void Window::AddControl(std::shared_ptr<Control> control, const std::string& name) {
  if (!control) throw NilObjectException("No control to add as " + name);
  detail::ControlPrivate& c = control->Private();
  if (c.window) throw RuntimeException("Control " + name + " belongs to a window already");
  if (control->Index() >= 0 && Find(name, control->Index()))
    throw RuntimeException("Control " + name + "(" + std::to_string(control->Index()) +
                           ") exists already");
  c.name = name;
  c.window = this;
  d_->controls.push_back(control);
  if (c.widget) {
    c.widget->setParent(d_->content);
    c.ApplyGeometry();
  }
  c.UpdateShown();
  c.UpdateEnabled();
  if (d_->constructed) d_->UpdateFocusChain();
}

std::shared_ptr<Control> Window::Find(const std::string& name) const {
  std::shared_ptr<Control> found;
  for (auto& c : d_->controls) {
    if (c->Name() != name) continue;
    if (!found || c->Index() < found->Index()) found = c;
  }
  return found;
}

std::shared_ptr<Control> Window::Find(const std::string& name, int index) const {
  for (auto& c : d_->controls) {
    if (c->Name() == name && c->Index() == index) return c;
  }
  return nullptr;
}

int Window::ControlCount() const { return static_cast<int>(d_->controls.size()); }

std::shared_ptr<Control> Window::ControlAt(int position) const {
  if (position < 0 || position >= ControlCount())
    throw OutOfBoundsException("No control at " + std::to_string(position));
  return d_->controls[position];
}

std::shared_ptr<Control> Window::FocusControl() const {
  QWidget* focus = QApplication::focusWidget();
  if (!focus) return nullptr;
  for (auto& c : d_->controls) {
    QWidget* w = c->Private().widget;
    if (w && (w == focus || w->isAncestorOf(focus))) return c;
  }
  return nullptr;
}

}  // namespace fw
