/*
 * Keeps each control's Qt widget in step with the layer's own state: ControlPrivate holds the
 * designed bounds, locks, flags and font, and most setters of Control write that state and then
 * push it to the widget. Geometry runs SetRect, then ApplyGeometry, then ShownRect, which may
 * shift the widget along its row, inset it by its lead and grow it past its bounds by what
 * content_size measures; the window is then asked to recheck covered texts and to make room. Shown
 * and enabled states come from the control's own flags and those of every container above it, and
 * each change walks down through contents. Container links are kept both ways, so SetContainer and
 * the destructor both edit the container's contents list.
 */
#include "platform/framework/control.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFont>
#include <QImage>
#include <algorithm>

#include "platform/framework/control_p.h"
#include "platform/framework/core/exceptions.h"
#include "platform/framework/event.h"
#include "platform/framework/graphics_p.h"
#include "platform/framework/window.h"
#include "platform/framework/window_p.h"

namespace fw {
namespace detail {

// Widgets start hidden; UpdateShown shows one only once the control has a window and its flags and
// containers allow it.
ControlPrivate::ControlPrivate(QWidget* w) : widget(w) {
  if (widget) widget->hide();
}

ControlPrivate::~ControlPrivate() {
  // The window's widgets may already be gone with the toolkit at the end of the run.
  if (!widget || !QApplication::instance()) return;
  // The control is half destroyed: nothing its widgets say may reach it any more.
  widget->blockSignals(true);
  for (QObject* child : widget->findChildren<QObject*>()) child->blockSignals(true);
  // The QPointer reads null once Qt has deleted the widget elsewhere, which the check above relies
  // on; deleting it here also deletes its Qt children.
  delete widget.data();
}

namespace {

// An event filter whose Qt parent is the watched object, so it is deleted with it; it reports
// every event and consumes none.
class EventWatcher : public QObject {
 public:
  EventWatcher(QObject* watched, std::function<void(QEvent*)> on_event)
      : QObject(watched), on_event_(std::move(on_event)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    on_event_(event);
    // The base eventFilter returns false, so the event always goes on to the watched object.
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void(QEvent*)> on_event_;
};

}  // namespace

// Example: bounds 10,20,80,22 with a need of 100×30 and grow direction 0 give width 100 moved left
// by 10 to x 0, and height 30 moved up by 4 to y 16 unless keeps_top says true.
QRect ControlPrivate::ShownRect() {
  // Negative sizes count as zero, so a rectangle never has a negative width or height.
  QRect rect(bounds.left, bounds.top, std::max(0, bounds.width), std::max(0, bounds.height));
  if (window) rect.moveLeft(rect.left() + window->Private().RowShift(*this));
  // The lead is clamped to the width, so the left edge never passes the right: a lead of 30 on a
  // 20-wide rect leaves it 0 wide at its old right edge.
  if (lead > 0) rect.setLeft(rect.left() + std::min(lead, rect.width()));
  // While fitting is set, a refit asked for from inside content_size gets the plain rect instead
  // of measuring again, so measuring cannot recurse.
  if (!content_size || !widget || fitting) return rect;
  fitting = true;
  const QSize need = content_size(rect.size());
  fitting = false;
  if (need.width() > rect.width()) {
    const int extra = need.width() - rect.width();
    // A kind that sets no grow_direction grows to the right, keeping its left edge.
    const int direction = grow_direction ? grow_direction() : 1;
    rect.setWidth(need.width());
    if (direction < 0) rect.moveLeft(rect.left() - extra);
    // Integer halving puts an odd extra pixel on the right: an extra of 5 moves the left edge by 2
    // and the right by 3.
    if (direction == 0) rect.moveLeft(rect.left() - extra / 2);
  }
  if (need.height() > rect.height()) {
    const int extra = need.height() - rect.height();
    rect.setHeight(need.height());
    // Without keeps_top, or when it says false, the extra height is split above and below; an odd
    // spare pixel goes below.
    if (!keeps_top || !keeps_top()) rect.moveTop(rect.top() - extra / 2);
  }
  return rect;
}

void ControlPrivate::ApplyGeometry() {
  // Returns while ShownRect is measuring, so a refit raised by the measurement does not start a
  // second one.
  if (!widget || fitting) return;
  const QRect rect = ShownRect();
  // Only a real change of the widget's geometry makes the window recheck which static texts it
  // covers.
  if (widget->geometry() != rect) {
    widget->setGeometry(rect);
    if (window && content_size) window->Private().ClearCoveredTexts();
  }
  // Also where only the bounds changed: growing less in wider bounds, the control moves
  // its row along less.
  if (window && makes_room) window->Private().MakeRoomBeside(*this);
}

void WatchEvents(QObject* watched, std::function<void(QEvent*)> on_event) {
  // Nothing removes a watcher earlier: the filter and its callback live exactly as long as the
  // watched object.
  watched->installEventFilter(new EventWatcher(watched, std::move(on_event)));
}

void ControlPrivate::RefitOnStyleChange() {
  // Another style or font: the control measures again.
  if (widget)
    WatchEvents(widget, [this](QEvent* event) {
      const auto type = event->type();
      // Polish comes when the style first prepares the widget, so the first measure under the real
      // style also refits.
      if (type == QEvent::StyleChange || type == QEvent::FontChange || type == QEvent::Polish)
        Refit();
    });
}

// Recurses to the top container. A control on page 2 of a container showing page 1 is hidden; a
// control with page -1, a current page of -1 or a container without current_page shows on any
// page.
bool ControlPrivate::ShownByContainers() const {
  if (!container) return true;
  const ControlPrivate& c = container->Private();
  if (!c.visible || !c.ShownByContainers()) return false;
  if (page < 0 || !c.current_page) return true;
  int shown = c.current_page();
  return shown < 0 || shown == page;
}

// Pages play no part here: only the enabled flag of every container above counts.
bool ControlPrivate::EnabledByContainers() const {
  if (!container) return true;
  const ControlPrivate& c = container->Private();
  return c.enabled && c.EnabledByContainers();
}

void ControlPrivate::UpdateShown() {
  // Without a window the widget is never touched, so it stays hidden whatever the flags say; the
  // children are still visited.
  if (widget && window) widget->setVisible(visible && ShownByContainers());
  for (Control* child : contents) child->Private().UpdateShown();
}

void ControlPrivate::UpdateEnabled() {
  if (widget) widget->setEnabled(enabled && EnabledByContainers());
  for (Control* child : contents) child->Private().UpdateEnabled();
}

void ControlPrivate::ApplyFont() {
  if (!widget) return;
  // Starts from the application font every time, so size, bold and italic replace earlier settings
  // instead of adding to them; text_size 0 keeps the application font's size.
  QFont font = QApplication::font();
  // Sizes are design pixels, as the layouts are: a 13 fills a 13-pixel line whatever
  // the screen's resolution, so text keeps its place in rows of fixed height.
  if (text_size > 0) font.setPixelSize(text_size);
  font.setBold(bold);
  font.setItalic(italic);
  widget->setFont(font);
  // The measure of a text depends on its font, so the widget is fitted again.
  Refit();
}

void ControlPrivate::PageChanged() {
  // The container's own visibility is unchanged; each child recomputes its own and recurses into
  // its contents.
  for (Control* child : contents) child->Private().UpdateShown();
}

// Children follow the change, not the new rect: each gets FollowResize of its own bounds and locks
// with dx, dy, dw and dh, and the recursion carries deeper contents the same way. A container
// widened by 40 passes dw 40 to each child.
void ControlPrivate::SetRect(const Rect& rect) {
  const Rect before = bounds;
  bounds = rect;
  ApplyGeometry();
  const int dx = rect.left - before.left, dy = rect.top - before.top;
  const int dw = rect.width - before.width, dh = rect.height - before.height;
  // Setting the same bounds moves no child and raises no Moved event; only ApplyGeometry above
  // still runs.
  if (dx || dy || dw || dh) {
    for (Control* child : contents) {
      ControlPrivate& c = child->Private();
      c.SetRect(FollowResize(c.bounds, c.locks, dx, dy, dw, dh));
    }
    if (owner) RaiseEvent([this] { owner->Event_Moved(); });
  }
}

void ControlPrivate::RaiseOpen() {
  // Relies on owner being set, which the Control constructor does first.
  RaiseEvent([this] { owner->Event_Open(); });
}

}  // namespace detail

Control::Control(std::unique_ptr<detail::ControlPrivate> d) : d_(std::move(d)) {
  // owner is set before anything else so that events raised through this part reach the control.
  d_->owner = this;
  d_->ApplyFont();
}

Control::~Control() {
  // Unlinks both ways: the container forgets this control, and each child loses its container
  // pointer, so neither side keeps a pointer to the destroyed control.
  if (d_->container) {
    auto& siblings = d_->container->Private().contents;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  for (Control* child : d_->contents) child->Private().container = nullptr;
}

const std::string& Control::Name() const { return d_->name; }
int Control::Index() const { return d_->index; }
void Control::SetIndex(int index) {
  // Once the control is in a window the index can no longer change.
  if (d_->window) throw RuntimeException("The index of a control is fixed once it is added");
  d_->index = index;
}

Window* Control::Window() const { return d_->window; }
Control* Control::Container() const { return d_->container; }
int Control::Page() const { return d_->page; }

void Control::SetContainer(Control* container, int page) {
  // All checks run before any state changes, so a rejected call leaves the control where it was.
  if (container == this) throw RuntimeException("A control cannot contain itself");
  if (container && !container->IsContainer())
    throw TypeMismatchException(container->Name() + " is not a container");
  if (container && container->Window() != d_->window)
    throw RuntimeException("A container must belong to the same window");
  // Walking up from the new container catches deeper cycles: putting A into B throws when B
  // already lies somewhere inside A.
  for (Control* up = container; up; up = up->Container()) {
    if (up == this) throw RuntimeException("A control cannot lie inside its own contents");
  }
  if (d_->container) {
    auto& siblings = d_->container->Private().contents;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  d_->container = container;
  // Leaving every container also resets the page to -1.
  d_->page = container ? page : -1;
  // Its row there may move it along.
  d_->ApplyGeometry();
  // The move may uncover or cover static texts, so the window rechecks them.
  if (d_->window) d_->window->Private().ClearCoveredTexts();
  if (container) {
    container->Private().contents.push_back(this);
    // Stack above the container so that it never covers its contents.
    if (d_->widget) d_->widget->raise();
  }
  // Shown and enabled states are recomputed from the new chain of containers, for this control and
  // its contents.
  d_->UpdateShown();
  d_->UpdateEnabled();
}

int Control::Left() const { return d_->bounds.left; }
int Control::Top() const { return d_->bounds.top; }
int Control::Width() const { return d_->bounds.width; }
int Control::Height() const { return d_->bounds.height; }
Rect Control::Bounds() const { return d_->bounds; }
// Each single-edge setter goes through SetBounds, so contents follow and Moved is raised as for a
// full move.
void Control::SetLeft(int left) { SetBounds(left, Top(), Width(), Height()); }
void Control::SetTop(int top) { SetBounds(Left(), top, Width(), Height()); }
void Control::SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
void Control::SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }
void Control::SetBounds(int left, int top, int width, int height) {
  d_->SetRect(Rect{left, top, width, height});
}

bool Control::LockLeft() const { return d_->locks.left; }
bool Control::LockTop() const { return d_->locks.top; }
bool Control::LockRight() const { return d_->locks.right; }
bool Control::LockBottom() const { return d_->locks.bottom; }
LockEdges Control::Locks() const { return d_->locks; }
// A lock only changes how this control follows its container's next move or resize; nothing moves
// now.
void Control::SetLockLeft(bool on) { d_->locks.left = on; }
void Control::SetLockTop(bool on) { d_->locks.top = on; }
void Control::SetLockRight(bool on) { d_->locks.right = on; }
void Control::SetLockBottom(bool on) { d_->locks.bottom = on; }
void Control::SetLocks(const LockEdges& locks) { d_->locks = locks; }

bool Control::Enabled() const { return d_->enabled; }
void Control::SetEnabled(bool on) {
  d_->enabled = on;
  d_->UpdateEnabled();
}
bool Control::Visible() const { return d_->visible; }
void Control::SetVisible(bool on) {
  d_->visible = on;
  d_->UpdateShown();
}
// Unlike Visible, this is the widget's own visibility, which is false while any parent widget or
// the window is hidden.
bool Control::IsShown() const { return d_->widget && d_->widget->isVisible(); }

int Control::TextSize() const { return d_->text_size; }
// ApplyFont uses the value as a pixel size; 0 keeps the application font's size.
void Control::SetTextSize(int points) {
  d_->text_size = points;
  d_->ApplyFont();
}
bool Control::Bold() const { return d_->bold; }
void Control::SetBold(bool on) {
  d_->bold = on;
  d_->ApplyFont();
}
bool Control::Italic() const { return d_->italic; }
void Control::SetItalic(bool on) {
  d_->italic = on;
  d_->ApplyFont();
}

int Control::TabIndex() const { return d_->tab_index; }
void Control::SetTabIndex(int index) {
  d_->tab_index = index;
  // Before the control is added the order is only stored; the window rebuilds its focus chain once
  // the control has one.
  if (d_->window) d_->window->Private().UpdateFocusChain();
}
void Control::SetFocus() {
  if (d_->widget) d_->widget->setFocus(Qt::OtherFocusReason);
}
bool Control::HasFocus() const {
  if (!d_->widget) return false;
  QWidget* focus = QApplication::focusWidget();
  // Also true when a child widget of the control has the focus.
  return focus && (focus == d_->widget || d_->widget->isAncestorOf(focus));
}

std::string Control::HelpTag() const {
  return d_->widget ? d_->widget->toolTip().toStdString() : std::string();
}
void Control::SetHelpTag(const std::string& text) {
  if (d_->widget) d_->widget->setToolTip(QString::fromStdString(text));
}

// Both read 0 before the control is added to a window.
int Control::MouseX() const { return d_->window ? d_->window->MouseX() : 0; }
int Control::MouseY() const { return d_->window ? d_->window->MouseY() : 0; }

void Control::Refresh() {
  if (d_->widget) d_->widget->update();
}
void Control::Invalidate() {
  if (d_->widget) d_->widget->update();
}

Rect Control::ShownBounds() const {
  // The result may be larger than Bounds and offset from it, as ShownRect grows and shifts the
  // widget.
  const QRect shown = d_->ShownRect();
  return {shown.x(), shown.y(), shown.width(), shown.height()};
}

std::shared_ptr<Picture> Control::Snapshot() {
  const Rect shown = ShownBounds();
  // Renders at the shown size, not the designed one, with background and child widgets included.
  return detail::RenderedPicture(d_->widget, shown.width, shown.height,
                                 QWidget::DrawWindowBackground | QWidget::DrawChildren);
}

void Control::Event_Open() {
  // The default just calls the bound handler; without one the event does nothing.
  if (Open) Open();
}

}  // namespace fw
