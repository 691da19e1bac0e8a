// Starts the toolkit headless once for every test of this program.
#include <gtest/gtest.h>

#include "platform/framework/toolkit_testing.h"

namespace {

class ToolkitEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { fw::StartToolkitForTests(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

}  // namespace
