#include "platform/framework/toolkit_testing.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

#include "platform/framework/services.h"
#include "platform/framework/window.h"
#include "platform/framework/window_p.h"

namespace fw {

void StartToolkitForTests() {
  if (QApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "portulan-tests";
    static char* argv[] = {name, nullptr};
    // Lives for the whole test program; Qt expects no second one.
    new QApplication(argc, argv);
  }
  QApplication::setQuitOnLastWindowClosed(false);
  // A message box would wait for a click that never comes.
  SetMessageBoxHook([](const std::string&) {});
  SetShowURLHook([](const std::string&) { return true; });
}

std::vector<std::string> ShownMenuBar(const Window& window) {
  detail::WindowPrivate& d = window.Private();
  std::vector<std::string> lines;
  if (!d.frame) return lines;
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
  screens.removeAll(main);
  if (main) screens.prepend(main);
  for (QScreen* screen : screens) {
    const QRect area = screen->availableGeometry();
    areas.push_back({area.x(), area.y(), area.width(), area.height()});
  }
  return areas;
}

}  // namespace fw
