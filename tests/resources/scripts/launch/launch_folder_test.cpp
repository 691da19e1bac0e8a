// The launch's private folder and the writer that hands the password to the terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "resources/scripts/launch/system.h"
#include "tests/support/test_support.h"

namespace launchscript {
namespace {

namespace fs = std::filesystem;

class LaunchFolderTest : public ::testing::Test {
 protected:
  testsupport::TempDir run_{"launch-folder", "/tmp"};
  testsupport::ScopedEnv runtime_{"XDG_RUNTIME_DIR", run_.path().string()};
  LaunchFolder folder_;
  std::string why_;
};

// The writer waits for a reader and writes under one deadline: a reader that opens the
// pipe and never reads cannot keep it, and the password in it, alive.
TEST_F(LaunchFolderTest, WriterGivesUpOnAReaderThatNeverReads) {
  ASSERT_TRUE(folder_.Create(&why_)) << why_;
  ASSERT_TRUE(folder_.MakePasswordPipe(&why_)) << why_;
  int reader = open(folder_.fifo_path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // More than a pipe holds, so that the writer has to wait for the reader.
  std::string password(1 << 20, 'p');
  ASSERT_TRUE(folder_.ServePassword(&password, &why_, 200)) << why_;
  folder_.Release();
  EXPECT_TRUE(password.empty());
  EXPECT_TRUE(testsupport::WaitUntilEmpty(run_.path()));
  close(reader);
}

// Without a reader the writer also takes the plan and the link with it.
TEST_F(LaunchFolderTest, WriterWithoutAReaderRemovesEverything) {
  ASSERT_TRUE(folder_.Create(&why_)) << why_;
  ASSERT_TRUE(folder_.LinkScript("/bin/true", &why_)) << why_;
  ASSERT_TRUE(folder_.WriteExecFile("plan", &why_)) << why_;
  ASSERT_TRUE(folder_.MakePasswordPipe(&why_)) << why_;
  std::string password = "pw";
  ASSERT_TRUE(folder_.ServePassword(&password, &why_, 100)) << why_;
  folder_.Release();
  EXPECT_TRUE(testsupport::WaitUntilEmpty(run_.path()));
}

// Without a password there is no writer; a plan that no terminal takes still goes, and
// with it the link and the folder.
TEST_F(LaunchFolderTest, PlanThatNoTerminalTakesIsRemovedAfterTheDeadline) {
  ASSERT_TRUE(folder_.Create(&why_)) << why_;
  ASSERT_TRUE(folder_.LinkScript("/bin/true", &why_)) << why_;
  ASSERT_TRUE(folder_.WriteExecFile("plan", &why_)) << why_;
  ASSERT_TRUE(folder_.RemoveIfNotTaken(&why_, 100)) << why_;
  folder_.Release();
  EXPECT_TRUE(testsupport::WaitUntilEmpty(run_.path()));
}

}  // namespace
}  // namespace launchscript
