// Test set-up shared by every test of this program: the toolkit headless, a scratch
// preferences folder, an in-memory keyring, the real identifier plug-in from the
// runnable tree, and the main window reached through its shared accessor.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/Startup.h"
#include "app/Window1.h"
#include "catalogue/MainWindow.h"
#include "platform/desktop/keychain/memory_backend.h"
#include "platform/framework/core/plugin_binder.h"
#include "platform/framework/toolkit_testing.h"

namespace {

class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    fw::StartToolkitForTests();
    char scratch[] = "/tmp/portulan-app-test-XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    scratch_ = scratch;
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", scratch, 1), 0);
    desktop::SetKeyringBackendForTesting(std::make_shared<desktop::MemoryKeyringBackend>());
    const std::string error = Startup::BindPluginMethods(
        fw::PluginBinder::Load(std::string(PORTULAN_TREE) + "/lib/libstampwell.so.1"));
    ASSERT_EQ(error, "");
    Controller::SetMainWindowAccessor(
        [] { return std::shared_ptr<fw::Window>(Window1::Shared()); });
  }

  void TearDown() override {
    std::error_code ignored;
    if (!scratch_.empty()) std::filesystem::remove_all(scratch_, ignored);
  }

 private:
  std::string scratch_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace
