// The real program, started as a person starts it: headless, with a scratch
// configuration folder, from a runnable tree of its own where a test damages the
// identity library.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/framework/core/shell.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

const fs::path kTree = PORTULAN_TREE;

// A runnable tree in a scratch folder: the program and, unless told otherwise, its
// identity library.
class ProgramTree {
 public:
  ProgramTree() {
    fs::create_directories(scratch_.path() / "tree" / "bin");
    fs::create_directories(scratch_.path() / "tree" / "lib");
    fs::create_directories(scratch_.path() / "config");
    // A copy, not a link: the program finds its tree from its own resolved path.
    fs::copy_file(kTree / "bin" / "portulan", Program());
  }

  std::string Program() const { return (scratch_.path() / "tree" / "bin" / "portulan").string(); }
  std::string Library() const {
    return (scratch_.path() / "tree" / "lib" / "libstampwell.so.1").string();
  }
  std::string Config() const { return (scratch_.path() / "config").string(); }

  // Runs the program headless until it ends by itself (or a minute passed).
  fw::ShellResult Run() const {
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", Config());
    testsupport::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    fw::ShellOptions options;
    options.timeout = std::chrono::seconds(60);
    return fw::Shell::Execute({Program()}, options);
  }

 private:
  testsupport::TempDir scratch_{"portulan-program"};
};

// Whatever is wrong with the identity library, the program says why on its standard
// error and ends with status 1, also where no dialog can be seen.
TEST(Program, BrokenIdentityLibraryEndsWithTheReason) {
  const std::string whole = testsupport::ReadFile(kTree / "lib" / "libstampwell.so.1");
  ASSERT_FALSE(whole.empty());
  struct Case {
    const char* name;
    std::string library;  // empty: no library at all
  } cases[] = {
      {"missing", ""},
      {"cut short", whole.substr(0, whole.size() / 2)},
      {"no library", "not a library\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramTree tree;
    if (!c.library.empty()) testsupport::WriteFile(tree.Library(), c.library);
    const fw::ShellResult result = tree.Run();
    ASSERT_TRUE(result.started);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.output.find("Portulan cannot start"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(tree.Library()), std::string::npos) << result.output;
    EXPECT_TRUE(fs::is_empty(tree.Config()));
  }
}

}  // namespace
