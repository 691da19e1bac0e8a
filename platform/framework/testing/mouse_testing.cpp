#include "platform/framework/testing/mouse_testing.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <memory>

#include "platform/framework/control.h"
#include "platform/framework/control_p.h"
#include "platform/framework/treeview_p.h"

namespace fw::testing {

namespace {

constexpr int kSteps = 8;

QPoint Between(QPoint from, QPoint to, int step) { return from + (to - from) * step / kSteps; }

// What the system's drag loop does with a drag over `target`: enter, follow the
// pointer, then drop where the last move was accepted, else leave.
bool CarryDrag(QWidget* target, const QMimeData& data, QPoint from, QPoint to) {
  QDragEnterEvent enter(from, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  bool accepted = false;
  for (int step = 0; step <= kSteps; ++step) {
    QDragMoveEvent move(Between(from, to, step), Qt::MoveAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    accepted = move.isAccepted();
  }
  if (!accepted) {
    QDragLeaveEvent leave;
    QApplication::sendEvent(target, &leave);
    return false;
  }
  QDropEvent drop(QPointF(to), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

}  // namespace

bool MouseDrag(Control& control, int from_x, int from_y, int to_x, int to_y) {
  QWidget* widget = detail::WidgetOf(control);
  QWidget* target = widget;
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) target = area->viewport();
  const QPoint from = target->mapFrom(widget, QPoint(from_x, from_y));
  const QPoint to = target->mapFrom(widget, QPoint(to_x, to_y));

  bool dragged = false;
  bool dropped = false;
  QPoint at = from;
  detail::SetTreeDragHook([&](const QMimeData& data) {
    dragged = true;
    dropped = CarryDrag(target, data, at, to);
  });
  QTest::mousePress(target, Qt::LeftButton, {}, from);
  // The hand first moves sideways far enough to start a drag, so that a drop close to
  // the press (even on the pressed row) still happens; once the drag runs, the drag
  // loop has the pointer until the button comes up.
  const int side = QApplication::startDragDistance() + 2;
  const QPoint wobble = from + QPoint(from.x() + side < target->width() ? side : -side, 0);
  for (int step = 1; step <= kSteps && !dragged; ++step) {
    at = Between(from, wobble, step);
    QTest::mouseMove(target, at);
  }
  for (int step = 1; step <= kSteps && !dragged; ++step) {
    at = Between(wobble, to, step);
    QTest::mouseMove(target, at);
  }
  QTest::mouseRelease(target, Qt::LeftButton, {}, to);
  detail::SetTreeDragHook(nullptr);
  return dragged && dropped;
}

}  // namespace fw::testing
