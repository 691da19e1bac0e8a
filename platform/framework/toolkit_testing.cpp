/*
 * Gives test programs a headless toolkit and reads back what the toolkit actually shows: the menu
 * bar as text lines, screen areas, window frames, the style in use, and whether a control's text
 * fits. StartToolkitForTests creates the one QApplication and replaces the message-box and URL
 * hooks with no-ops, so it has to run before any window exists. The fit checks go through
 * TextNotShownWhole and LineTextNotShownWhole, which pick a measurer by widget type. Each measurer
 * rebuilds the style option the widget paints with and compares the pixels the font needs against
 * the room it gets. The result is empty when the text fits, else a sentence made by Missing.
 */
#include "platform/framework/toolkit_testing.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "platform/framework/control_p.h"
#include "platform/framework/controls.h"
#include "platform/framework/services.h"
#include "platform/framework/window.h"
#include "platform/framework/window_p.h"

namespace fw {

void StartToolkitForTests() {
  // Only the first call creates the application. Later calls find instance() set and only reset
  // the quit flag and the hooks, which is what makes the function idempotent.
  if (QApplication::instance() == nullptr) {
    // QApplication keeps references to argc and argv for as long as it lives, so they are statics
    // rather than locals of this call.
    static int argc = 1;
    static char name[] = "portulan-tests";
    static char* argv[] = {name, nullptr};
    // Lives for the whole test program; Qt expects no second one.
    new QApplication(argc, argv);
  }
  // Tests open and close windows freely, and closing the last one must not end the event loop.
  QApplication::setQuitOnLastWindowClosed(false);
  // A message box would wait for a click that never comes.
  SetMessageBoxHook([](const std::string&) {});
  // The URL hook reports success without opening anything, so code that checks the result goes on
  // as if a browser had opened.
  SetShowURLHook([](const std::string&) { return true; });
}

std::vector<std::string> ShownMenuBar(const Window& window) {
  detail::WindowPrivate& d = window.Private();
  std::vector<std::string> lines;
  // A window with no frame widget has no menu bar to show, and the list stays empty.
  if (!d.frame) return lines;
  // The bar is brought up to date with the window's menus first, so the lines show the present
  // state and not the last sync.
  d.SyncMenuBar();
  for (QAction* menu_action : d.frame->menuBar()->actions()) {
    lines.push_back(menu_action->text().toStdString());
    if (!menu_action->menu()) continue;
    for (QAction* action : menu_action->menu()->actions()) {
      if (action->isSeparator()) {
        lines.push_back("  -");
        continue;
      }
      std::string line = "  " + action->text().toStdString();
      // PortableText spells a shortcut the same way on every host, for example "Ctrl+O", so
      // expected lines in tests do not depend on the platform.
      if (!action->shortcut().isEmpty())
        line += " " + action->shortcut().toString(QKeySequence::PortableText).toStdString();
      lines.push_back(line);
    }
  }
  return lines;
}

std::vector<Rect> ScreenAreas() {
  std::vector<Rect> areas;
  QList<QScreen*> screens = QGuiApplication::screens();
  QScreen* main = QGuiApplication::primaryScreen();
  // Removing the primary screen and putting it back at the front makes it first, while the other
  // screens keep the toolkit's order. With no primary screen the list stays as the toolkit gives
  // it.
  screens.removeAll(main);
  if (main) screens.prepend(main);
  for (QScreen* screen : screens) {
    const QRect area = screen->availableGeometry();
    areas.push_back({area.x(), area.y(), area.width(), area.height()});
  }
  return areas;
}

Rect FrameBounds(const Window& window) {
  detail::WindowPrivate& d = window.Private();
  if (!d.frame) return {};
  // Only a shown window's handle knows the frame the window manager added. A hidden window falls
  // back to the widget geometry, which leaves out the title bar and borders.
  const QRect outer = d.frame->windowHandle() && d.frame->isVisible()
                          ? d.frame->windowHandle()->frameGeometry()
                          : d.frame->geometry();
  return {outer.x(), outer.y(), outer.width(), outer.height()};
}

std::string StyleName() {
  return QApplication::style() ? QApplication::style()->name().toStdString() : std::string();
}

std::string StyleAskedForAndMissing() {
  // An unset or empty variable gives an empty result. The name is compared without case, so an
  // asked "fusion" and a "Fusion" in use count as the same style.
  const QString asked = qEnvironmentVariable("QT_STYLE_OVERRIDE");
  if (asked.isEmpty() ||
      QString::fromStdString(StyleName()).compare(asked, Qt::CaseInsensitive) == 0)
    return {};
  return asked.toStdString();
}

namespace {

// Example: Missing("the text's width", 120, 96) gives "the text's width needs 120 pixels and has
// 96".
std::string Missing(const char* what, int needed, int has) {
  return std::string(what) + " needs " + std::to_string(needed) + " pixels and has " +
         std::to_string(has);
}

// Where a line edit of `size` paints its text: the style's contents rectangle less the
// text margins.
QRect LineContents(const QLineEdit* line, QSize size) {
  QStyleOptionFrame option;
  option.initFrom(line);
  // The rectangle starts at the origin with the given size, so a field can be measured at a size
  // it does not have yet.
  option.rect = QRect(QPoint(0, 0), size);
  // The frame width counts only for a framed line. A frameless one gets its contents from the
  // whole rectangle.
  option.lineWidth = line->hasFrame()
                         ? line->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, line)
                         : 0;
  option.state |= QStyle::State_Sunken;
  // Subtracting the margins shrinks each side by its own margin, giving the rectangle the text is
  // painted in.
  return line->style()->subElementRect(QStyle::SE_LineEditContents, &option, line) -
         line->textMargins();
}

// The height for the text of a line edit as it paints it. Its width is the field's own:
// a longer text scrolls.
std::string LineNotWhole(const QLineEdit* line, QSize size) {
  const QRect contents = LineContents(line, size);
  const QFontMetrics metrics(line->font());
  // Only the height can be short. A text wider than the field scrolls, so its width is not checked
  // here.
  if (metrics.height() > contents.height())
    return Missing("the text's height", metrics.height(), contents.height());
  return {};
}

// The width for the text of a line edit as it paints it, less the line's own two pixels
// on each side, against the text and the cursor.
std::string LineWidthNotWhole(const QLineEdit* line, QSize size) {
  // Example: contents 100 pixels wide leave 96 pixels of room.
  const int room = LineContents(line, size).width() - 2 * 2;
  // Rounding up means a text 95.2 pixels wide counts as 96 and is not treated as fitting by
  // rounding down.
  const int text = static_cast<int>(std::ceil(
                       QFontMetricsF(line->font()).horizontalAdvance(line->displayText()))) +
                   line->style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, line);
  if (text > room) return Missing("the text's width", text, room);
  return {};
}

std::string PopupNotWhole(const QComboBox* box) {
  QStyleOptionComboBox option;
  option.initFrom(box);
  // The box is measured as if it were not editable, so the edit-field rectangle is the area where
  // the current row's text paints.
  option.editable = false;
  option.frame = box->hasFrame();
  option.subControls = QStyle::SC_All;
  const QRect area =
      box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
  const QFontMetrics metrics(box->font());
  int widest = 0;
  // Every row is measured, not only the current one, because any row can be chosen and shown. An
  // empty box has a widest text of 0.
  for (int row = 0; row < box->count(); ++row)
    widest = std::max(widest, metrics.horizontalAdvance(box->itemText(row)));
  // The row's text keeps a pixel from each side.
  if (widest + 2 > area.width()) return Missing("the widest row", widest + 2, area.width());
  if (metrics.height() > area.height())
    return Missing("a row's height", metrics.height(), area.height());
  return {};
}

std::string LabelNotWhole(const QLabel* label) {
  const QRect contents = label->contentsRect();
  if (label->wordWrap()) {
    // Wrapped text cannot be too wide. The label's own height for its current width gives the
    // height it needs, checked against its full height.
    const int needed = label->heightForWidth(label->width());
    if (needed > label->height())
      return Missing("the wrapped text's height", needed, label->height());
    return {};
  }
  const QFontMetrics metrics(label->font());
  int widest = 0;
  // Unwrapped text is split at explicit line breaks. The widest line sets the width, and the line
  // count times the line height sets the height: three lines of 15 pixels need 45.
  const QStringList lines = label->text().split(QLatin1Char('\n'));
  for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
  // A negative indent adds nothing to the width.
  const int indent = std::max(0, label->indent());
  if (widest + indent > contents.width())
    return Missing("the text's width", widest + indent, contents.width());
  const int height = metrics.height() * static_cast<int>(lines.size());
  if (height > contents.height()) return Missing("the text's height", height, contents.height());
  return {};
}

}  // namespace

std::string TextNotShownWhole(const Control& control) {
  QWidget* widget = detail::WidgetOf(control);
  if (!widget) return "no widget";
  // Polishing first applies the style and font the widget will paint with, so the measurements use
  // those.
  widget->ensurePolished();
  // Labels are checked first, then combo boxes, then edit fields. Any other control gives "no text
  // to measure".
  if (auto* label = qobject_cast<QLabel*>(widget)) return LabelNotWhole(label);
  if (auto* box = qobject_cast<QComboBox*>(widget)) return PopupNotWhole(box);
  if (dynamic_cast<const EditField*>(&control)) {
    auto* field = static_cast<const EditField*>(&control);
    // A multi-line field counts as whole without being measured.
    if (field->MultiLine()) return {};
    // The line fills the field.
    if (auto* line = widget->findChild<QLineEdit*>()) return LineNotWhole(line, widget->size());
  }
  return "no text to measure";
}

Rect ToolkitBounds(const Control& control) {
  QWidget* widget = detail::WidgetOf(control);
  if (!widget) return {};
  // The geometry is relative to the widget's parent.
  const QRect r = widget->geometry();
  return {r.x(), r.y(), r.width(), r.height()};
}

std::string LineTextNotShownWhole(const Control& field) {
  QWidget* widget = detail::WidgetOf(field);
  auto* edit = dynamic_cast<const EditField*>(&field);
  // A missing widget, a control that is not an edit field, and a multi-line field all give the
  // same message.
  if (!widget || !edit || edit->MultiLine()) return "no edit field of one line";
  widget->ensurePolished();
  auto* line = widget->findChild<QLineEdit*>();
  if (!line) return "no line";
  // Unlike TextNotShownWhole, this checks the text's width against the field.
  return LineWidthNotWhole(line, widget->size());
}

}  // namespace fw
