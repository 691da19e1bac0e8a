#include "platform/framework/testing/keyboard_testing.h"

#include <QApplication>
#include <QTest>

#include "platform/framework/control.h"
#include "platform/framework/control_p.h"

namespace fw::testing {

void TypeText(Control& control, const std::string& text) {
  QWidget* target = detail::WidgetOf(control);
  if (!target) return;
  // A control's widget may pass the focus on (an edit field to its line).
  while (target->focusProxy()) target = target->focusProxy();
  target->setFocus(Qt::OtherFocusReason);
  for (const QChar character : QString::fromStdString(text)) {
    QTest::keyClicks(target, QString(character));
    QApplication::processEvents();
  }
}

}  // namespace fw::testing
