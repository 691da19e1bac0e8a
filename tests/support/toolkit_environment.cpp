// One headless toolkit for the whole test program: linked into test programs whose
// set-up needs nothing more.
#include <gtest/gtest.h>

#include "platform/framework/toolkit_testing.h"

namespace {

class ToolkitEnvironment : public testing::Environment {
 public:
  void SetUp() override { fw::StartToolkitForTests(); }
};

[[maybe_unused]] testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

}  // namespace
