// One toolkit for the whole test program, and hooks that keep the desktop out.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/framework/event.h"
#include "platform/framework/services.h"

namespace {

class ToolkitEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "test_framework";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // A message box would wait for a click that never comes.
    fw::SetMessageBoxHook([](const std::string&) {});
    fw::SetShowURLHook([](const std::string&) { return true; });
  }
  void TearDown() override {}

 private:
  QApplication* app_ = nullptr;
};

[[maybe_unused]] testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

}  // namespace
