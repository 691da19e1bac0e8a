// What a program started through fw::Shell can reach and how long it may run: the
// program lookup, the time and output limits, and the state a child starts in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/core/shell.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Changes PATH and the working folder for one test.
class ShellLimitsTest : public ::testing::Test {
 protected:
  ~ShellLimitsTest() override {
    if (had_path_) {
      ::setenv("PATH", saved_path_.c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
    fs::current_path(saved_cwd_);
  }
  // An executable script `name` in the scratch folder that leaves a mark when run.
  std::string MakeProbe(const std::string& sub, const std::string& name) {
    fs::create_directories(scratch_.path() / sub);
    const std::string path = (scratch_.path() / sub / name).string();
    std::ofstream(path) << "#!/bin/sh\n: > '" << Mark() << "'\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  std::string Mark() const { return scratch_.File("ran"); }

  const char* path_env_ = std::getenv("PATH");
  bool had_path_ = path_env_ != nullptr;
  std::string saved_path_ = path_env_ != nullptr ? path_env_ : "";
  fs::path saved_cwd_ = fs::current_path();
  testsupport::TempDir scratch_{"shelllimits"};
};

TEST_F(ShellLimitsTest, OnlyAbsolutePathEntriesAreSearched) {
  MakeProbe("here", "portulan-probe");
  fs::current_path(scratch_.path() / "here");
  // The empty entry and "." both name the current folder for a shell.
  for (const char* path :
       {":/usr/bin:/bin", "/usr/bin::/bin", "/usr/bin:/bin:", ".:/usr/bin", "here:/bin", ""}) {
    SCOPED_TRACE(path);
    ::setenv("PATH", path, 1);
    if (std::string(path) == "here:/bin") fs::current_path(scratch_.path());
    EXPECT_FALSE(fw::Shell::Execute({"portulan-probe"}).started);
    EXPECT_FALSE(fs::exists(Mark()));
    fs::current_path(scratch_.path() / "here");
  }
  EXPECT_EQ(fw::FindProgramOnPath("portulan-probe", ":.:here"), std::nullopt);
}

TEST_F(ShellLimitsTest, ProgramFoundInAbsoluteEntryRunsByItsPath) {
  const std::string probe = MakeProbe("bin", "portulan-probe");
  EXPECT_EQ(
      fw::FindProgramOnPath("portulan-probe", "/nonexistent:" + (scratch_.path() / "bin").string()),
      probe);
  EXPECT_EQ(fw::FindProgramOnPath("portulan-probe", (scratch_.path() / "bin").string() + "/"),
            probe);
  EXPECT_EQ(fw::FindProgramOnPath("bin/portulan-probe", scratch_.path().string()), std::nullopt);
  ::setenv("PATH", ("/nonexistent::" + (scratch_.path() / "bin").string()).c_str(), 1);
  fw::ShellResult r = fw::Shell::Execute({"portulan-probe"});
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_TRUE(fs::exists(Mark()));
}

TEST_F(ShellLimitsTest, ProgramPastItsTimeIsKilled) {
  fw::ShellOptions options;
  options.timeout = 50ms;
  // The background sleep is in the same process group and goes too.
  fw::ShellResult r = fw::Shell::Execute({"sh", "-c", "sleep 30 & exec sleep 30"}, options);
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_status, -1);
}

TEST_F(ShellLimitsTest, OutputPastTheLimitIsCutAndTheProgramKilled) {
  fw::ShellOptions options;
  options.max_output = 10000;
  fw::ShellResult endless = fw::Shell::Execute({"yes"}, options);
  EXPECT_TRUE(endless.started);
  EXPECT_TRUE(endless.output_cut);
  EXPECT_EQ(endless.exit_status, -1);
  EXPECT_EQ(endless.output.size(), 10000u);

  fw::ShellResult exact = fw::Shell::Execute({"head", "-c", "10000", "/dev/zero"}, options);
  EXPECT_FALSE(exact.output_cut);
  EXPECT_EQ(exact.exit_status, 0);
  EXPECT_EQ(exact.output.size(), 10000u);
}

// A program's output handed to a sink as it comes is held to the same limit, to the
// byte: a program that writes more is killed there, also one whose writing never ends
// and one that writes all at once at its end; its error output goes nowhere. A sink that
// refuses ends the program too. A hook's output goes the same way.
TEST_F(ShellLimitsTest, OutputHandedToASinkIsHeldToTheLimit) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    bool cut;
    std::size_t handed;
  };
  constexpr std::size_t kLimit = 100000;
  const Case cases[] = {
      {"below the limit", {"sh", "-c", "echo err >&2; head -c 99999 /dev/zero"}, false, 99999},
      {"at the limit", {"sh", "-c", "head -c 100000 /dev/zero; echo err >&2"}, false, kLimit},
      {"one byte past it", {"head", "-c", "100001", "/dev/zero"}, true, kLimit},
      {"never ending", {"cat", "/dev/zero"}, true, kLimit},
      // Everything in one write, as a converter that builds its output in memory first.
      {"all at once", {"dd", "if=/dev/zero", "bs=300000", "count=1", "status=none"}, true, kLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fw::ShellOptions options;
    options.max_output = kLimit;
    std::string handed;
    options.output_sink = [&handed](std::string_view bytes) {
      handed.append(bytes);
      return true;
    };
    const fw::ShellResult r = fw::Shell::Execute(c.argv, options);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.output_cut, c.cut);
    EXPECT_EQ(r.exit_status, c.cut ? -1 : 0);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(handed.size(), c.handed);
    EXPECT_EQ(handed.find_first_not_of('\0'), std::string::npos);
  }

  fw::ShellOptions refusing;
  std::size_t calls = 0;
  refusing.output_sink = [&calls](std::string_view) { return ++calls < 3; };
  const fw::ShellResult refused = fw::Shell::Execute({"yes"}, refusing);
  EXPECT_TRUE(refused.output_cut);
  EXPECT_EQ(refused.exit_status, -1);
  EXPECT_EQ(calls, 3u);

  struct HookGuard {
    ~HookGuard() { fw::Shell::SetHook(nullptr); }
  } guard;
  for (const std::size_t size : {kLimit, kLimit + 1}) {
    fw::Shell::SetHook([size](const std::vector<std::string>&) {
      fw::ShellResult r;
      r.started = true;
      r.exit_status = 0;
      r.output = std::string(size, 'h');
      return r;
    });
    fw::ShellOptions options;
    options.max_output = kLimit;
    std::string handed;
    options.output_sink = [&handed](std::string_view bytes) {
      handed.append(bytes);
      return true;
    };
    const fw::ShellResult r = fw::Shell::Execute({"converter"}, options);
    EXPECT_EQ(r.output_cut, size > kLimit);
    EXPECT_EQ(r.exit_status, size > kLimit ? -1 : 0);
    EXPECT_EQ(handed, std::string(kLimit, 'h'));
    EXPECT_EQ(r.output, "");
  }
}

TEST_F(ShellLimitsTest, ChildInheritsNoDescriptorAndACleanSignalState) {
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  ASSERT_EQ(::dup2(leaked, 57), 57);
  fw::ShellResult fds = fw::Shell::Execute({"ls", "/proc/self/fd"});
  ::close(57);
  ::close(leaked);
  std::istringstream listing(fds.output);
  std::set<std::string> seen{std::istream_iterator<std::string>(listing), {}};
  EXPECT_EQ(seen.count("0") + seen.count("1") + seen.count("2"), 3u) << fds.output;
  EXPECT_EQ(seen.count("57"), 0u) << fds.output;

  // Whatever this program blocks or ignores, the child starts with nothing of it.
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &old_mask), 0);
  struct sigaction ignore {
  }, old_action{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGUSR2, &ignore, &old_action), 0);
  fw::ShellResult state = fw::Shell::Execute({"grep", "-E", "^Sig(Blk|Ign):", "/proc/self/status"});
  ::sigaction(SIGUSR2, &old_action, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  std::istringstream lines(state.output);
  std::string name;
  std::string hex[2];
  lines >> name >> hex[0] >> name >> hex[1];
  ASSERT_EQ(name, "SigIgn:") << state.output;
  EXPECT_EQ(std::stoull(hex[0], nullptr, 16), 0u) << state.output;
  // (glibc itself keeps its two internal signals ignored.)
  EXPECT_EQ(std::stoull(hex[1], nullptr, 16) & (1ull << (SIGUSR2 - 1)), 0u) << state.output;
}

}  // namespace
