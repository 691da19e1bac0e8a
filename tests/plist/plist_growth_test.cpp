// A save, and the next start's load, grow in proportion to the text saved, however many
// of its characters are coded, also in the plistutil a binary catalogue's save runs:
// counted in instructions under callgrind (growth/), which gives the same numbers on
// every machine, never timed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>

#include "platform/framework/core/shell.h"
#include "plist_test_util.h"

using namespace plisttest;

namespace {

// The instructions the probe's save and load of `count` times `unit` took, with those of
// the plistutil it runs; 0 when the run failed.
std::uint64_t CountedInstructions(const std::string& mode, const std::string& unit,
                                  std::size_t count) {
  TempDir dir;
  const std::filesystem::path counts = dir.path() / "counts";
  std::filesystem::create_directory(counts);
  fw::ShellOptions options;
  options.timeout = std::chrono::minutes(4);
  const fw::ShellResult run =
      fw::Shell::Execute({"valgrind", "--tool=callgrind", "--vgdb=no", "--trace-children=yes",
                          "--callgrind-out-file=" + (counts / "%p").string(), PLIST_GROWTH_PROBE,
                          mode, unit, std::to_string(count), dir.path().string()},
                         options);
  EXPECT_TRUE(run.started) << "valgrind is needed (scripts/deps.sh installs it)";
  EXPECT_EQ(run.exit_status, 0) << run.output;
  std::uint64_t total = 0;
  for (const auto& file : std::filesystem::directory_iterator(counts)) {
    std::istringstream lines(ReadFile(file.path()));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("totals: ", 0) == 0) total += std::stoull(line.substr(8));
    }
  }
  EXPECT_GT(total, 0u) << "no counts in " << counts;
  return run.exit_status == 0 ? total : 0;
}

}  // namespace

// Four times the text takes about four times the work (the fixed part of a save makes
// it a little less); work that grows with the square of the coded characters takes
// some sixteen times.
TEST(SaveGrowth, SaveAndLoadGrowInProportionToTheText) {
  struct Case {
    const char* mode;
    const char* unit;
    std::size_t count;
  };
  // A line of a pasted log ends in CR, as the program keeps line breaks.
  const Case cases[] = {
      {"text", "<", 20000},       {"text", ">", 20000},     {"text", "&", 20000},
      {"text", "a<b>&c\r", 4000}, {"binary", "<", 20000},   {"binary", ">", 20000},
      {"binary", "&", 20000},     {"binary", "]]>", 10000}, {"binary", "a<b>&c\r", 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " \"" + c.unit + "\"");
    const std::uint64_t once = CountedInstructions(c.mode, c.unit, c.count);
    const std::uint64_t four = CountedInstructions(c.mode, c.unit, 4 * c.count);
    ASSERT_GT(once, 0u);
    const double ratio = static_cast<double>(four) / static_cast<double>(once);
    EXPECT_LT(ratio, 6.0) << once << " instructions for " << c.count << ", " << four << " for "
                          << 4 * c.count;
  }
}
