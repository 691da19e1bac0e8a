/*
 * Runs real programs through fw::Shell and checks the result: arguments reach the program
 * untouched, the exit status and error output come back, a missing program or empty argument list
 * is reported as not started, large output arrives whole, and a set hook stands in for running
 * anything.
 */
#include "platform/framework/core/shell.h"

#include <gtest/gtest.h>

namespace {

// Clears the hook when the test ends, so later tests run real programs again.
struct HookGuard {
  ~HookGuard() { fw::Shell::SetHook(nullptr); }
};

TEST(Shell, RunsProgramWithArgumentsVerbatim) {
  // Nothing here may be interpreted by a shell.
  fw::ShellResult r = fw::Shell::Execute({"printf", "%s|", "a b", "$(echo no)", "*", ";x"});
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.output, "a b|$(echo no)|*|;x|");
}

TEST(Shell, ExitStatusErrorOutputAndEmptyInput) {
  // The child's input is empty, so cat ends at once; the error output then shows up in r.output.
  fw::ShellResult r = fw::Shell::Execute({"sh", "-c", "cat; echo err >&2; exit 3"});
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.output, "err\n");
}

TEST(Shell, MissingProgram) {
  EXPECT_FALSE(fw::Shell::Execute({"no-such-program-here"}).started);
  EXPECT_FALSE(fw::Shell::Execute({"/nonexistent/bin/tool"}).started);
  EXPECT_FALSE(fw::Shell::Execute({}).started);
}

TEST(Shell, LargeOutputIsCapturedWhole) {
  fw::ShellResult r = fw::Shell::Execute({"head", "-c", "300000", "/dev/zero"});
  EXPECT_EQ(r.output.size(), 300000u);
}

TEST(Shell, HookReplacesExecution) {
  HookGuard guard;
  std::vector<std::string> seen;
  fw::Shell::SetHook([&](const std::vector<std::string>& argv) {
    seen = argv;
    fw::ShellResult r;
    r.started = true;
    r.exit_status = 7;
    return r;
  });
  // The hook gets argv as given and its result is returned, so nothing is run.
  EXPECT_EQ(fw::Shell::Execute({"rm", "-rf", "/"}).exit_status, 7);
  EXPECT_EQ(seen, (std::vector<std::string>{"rm", "-rf", "/"}));
}

}  // namespace
