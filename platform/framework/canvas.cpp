/*
 * Provides a drawing surface with mouse events. Canvas owns a CanvasWidget that paints three
 * layers: the backdrop picture, then a persistent backing image, then whatever the Paint event
 * draws. Graphics() draws through the painter of the paint under way while Paint runs; otherwise
 * it draws into the backing image and asks for a repaint. Mouse presses, drags and releases reach
 * the Canvas events through CanvasAccess, each run inside RaiseEvent.
 */
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include "platform/framework/control_p.h"
#include "platform/framework/controls.h"
#include "platform/framework/event.h"
#include "platform/framework/graphics_p.h"

namespace fw {

// Lets the widget call the protected Event_ methods of Canvas.
struct CanvasAccess {
  static void Paint(Canvas& c, Graphics& g) {
    RaiseEvent([&] { c.Event_Paint(g); });
  }
  static bool MouseDown(Canvas& c, int x, int y) {
    return RaiseEvent([&] { return c.Event_MouseDown(x, y); }, false);
  }
  static void MouseDrag(Canvas& c, int x, int y) {
    RaiseEvent([&] { c.Event_MouseDrag(x, y); });
  }
  static void MouseUp(Canvas& c, int x, int y) {
    RaiseEvent([&] { c.Event_MouseUp(x, y); });
  }
};

namespace {

class CanvasWidget : public QWidget {
 public:
  // Cleared by ~Canvas, so events that come after the Canvas is gone do nothing.
  Canvas* owner = nullptr;
  QImage backing;
  std::shared_ptr<Picture> backdrop;
  // True only after MouseDown returned true; until the left button is released, drags go to the
  // canvas.
  bool tracking = false;
  bool erase = true;
  QPainter* painting = nullptr;  // the painter of the paint under way

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (backdrop && !backdrop->Data().image.isNull()) p.drawImage(0, 0, backdrop->Data().image);
    if (!backing.isNull()) p.drawImage(0, 0, backing);
    if (owner) {
      auto g = detail::MakeGraphics(&p, width(), height(), true);
      // Graphics() picks this painter up while Paint runs.
      painting = &p;
      CanvasAccess::Paint(*owner, *g);
      painting = nullptr;
    }
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (!owner || e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    const QPoint at = e->position().toPoint();
    tracking = CanvasAccess::MouseDown(*owner, at.x(), at.y());
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!owner || !tracking) return;
    const QPoint at = e->position().toPoint();
    CanvasAccess::MouseDrag(*owner, at.x(), at.y());
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Releasing any other button leaves the drag under way.
    if (!owner || !tracking || e->button() != Qt::LeftButton) return;
    tracking = false;
    const QPoint at = e->position().toPoint();
    CanvasAccess::MouseUp(*owner, at.x(), at.y());
  }
};

}  // namespace

struct Canvas::Impl {
  CanvasWidget* widget = nullptr;
};

Canvas::Canvas()
    : Control(detail::ControlPrivate::Make(new CanvasWidget)), impl_(std::make_unique<Impl>()) {
  impl_->widget = static_cast<CanvasWidget*>(detail::WidgetOf(*this));
  impl_->widget->owner = this;
  impl_->widget->setFocusPolicy(Qt::NoFocus);
}

Canvas::~Canvas() {
  if (auto* w = static_cast<CanvasWidget*>(detail::WidgetOf(*this))) w->owner = nullptr;
}

std::unique_ptr<Graphics> Canvas::Graphics() {
  CanvasWidget* w = impl_->widget;
  // During Paint this draws on the screen directly; asking for another repaint
  // there would repaint forever.
  if (w->painting) return detail::MakeGraphics(w->painting, w->width(), w->height(), true);
  // A zero-sized canvas still gets a usable 1×1 image.
  const int width = std::max(1, Width()), height = std::max(1, Height());
  // A resize copies the old image to the top left: growing from 100×50 to 200×80 keeps the drawing
  // in the top-left 100×50 and leaves the rest transparent.
  if (w->backing.size() != QSize(width, height)) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (!w->backing.isNull()) {
      QPainter copy(&image);
      copy.drawImage(0, 0, w->backing);
    }
    w->backing = std::move(image);
  }
  // Drawing into the backing shows only after this repaint.
  w->update();
  return detail::MakeGraphics(&w->backing);
}

std::shared_ptr<Picture> Canvas::Backdrop() const { return impl_->widget->backdrop; }
void Canvas::SetBackdrop(std::shared_ptr<Picture> picture) {
  impl_->widget->backdrop = std::move(picture);
  impl_->widget->update();
}
// The constructor turns focus off, so a canvas takes no focus until SetAcceptFocus(true).
bool Canvas::AcceptFocus() const { return impl_->widget->focusPolicy() != Qt::NoFocus; }
void Canvas::SetAcceptFocus(bool on) {
  impl_->widget->setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
}
bool Canvas::EraseBackground() const { return impl_->widget->erase; }
void Canvas::SetEraseBackground(bool on) { impl_->widget->erase = on; }

std::shared_ptr<Picture> Canvas::Snapshot() {
  return detail::RenderedPicture(impl_->widget, Width(), Height(), QWidget::DrawChildren);
}

void Canvas::Event_Paint(fw::Graphics& g) {
  if (Paint) Paint(g);
}
// Without a handler the press starts no drag.
bool Canvas::Event_MouseDown(int x, int y) { return MouseDown ? MouseDown(x, y) : false; }
void Canvas::Event_MouseDrag(int x, int y) {
  if (MouseDrag) MouseDrag(x, y);
}
void Canvas::Event_MouseUp(int x, int y) {
  if (MouseUp) MouseUp(x, y);
}

}  // namespace fw
