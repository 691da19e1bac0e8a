#include "platform/framework/toolkit_testing.h"

#include <QApplication>

#include "platform/framework/services.h"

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

}  // namespace fw
