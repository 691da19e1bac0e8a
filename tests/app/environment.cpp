// Test set-up shared by every test of this program: the toolkit headless, a scratch
// preferences folder, an in-memory keyring, the real identifier plug-in from the
// runnable tree, and the main window reached through its shared accessor.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>

#include "app/Startup.h"
#include "app/Window1.h"
#include "catalogue/MainWindow.h"
#include "platform/desktop/keychain/memory_backend.h"
#include "platform/framework/core/plugin_binder.h"
#include "platform/framework/toolkit_testing.h"
#include "tests/support/test_support.h"

namespace {

class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    fw::StartToolkitForTests();
    scratch_.emplace("portulan-app-test");
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", scratch_->path().c_str(), 1), 0);
    desktop::SetKeyringBackendForTesting(std::make_shared<desktop::MemoryKeyringBackend>());
    const std::string error = Startup::BindPluginMethods(
        fw::PluginBinder::Load(std::string(PORTULAN_TREE) + "/lib/libstampwell.so.1"));
    ASSERT_EQ(error, "");
    Controller::SetMainWindowAccessor(
        [] { return std::shared_ptr<fw::Window>(Window1::Shared()); });
  }

  void TearDown() override { scratch_.reset(); }

 private:
  std::optional<testsupport::TempDir> scratch_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace
