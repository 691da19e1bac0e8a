// What reaches the disk, in order, when a file is saved, watched from outside the
// program (io_order/): a new file replaces or joins the old ones only after all its
// data was synced, so that a crash never leaves a cut-off file under the real name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/framework/core/shell.h"
#include "plist_test_util.h"

using namespace plisttest;

namespace {

struct Event {
  std::string what;  // write, sync or place
  std::string file;  // device:inode
  std::string path;  // the name a place gave
};

std::vector<Event> ReadLog(const std::string& path) {
  std::vector<Event> events;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    Event e;
    fields >> e.what >> e.file;
    std::getline(fields >> std::ws, e.path);
    events.push_back(e);
  }
  return events;
}

// Runs the probe with the recorder; empty when it failed.
std::vector<Event> Watch(const TempDir& dir, const std::vector<std::string>& args) {
  const std::string log = dir.File("io.log");
  // The loader splits LD_PRELOAD at blanks and colons, which the build's path may hold:
  // the recorder is named from the folder the probe starts in.
  const std::filesystem::path preload = IO_ORDER_PRELOAD;
  std::vector<std::string> argv = {"env",
                                   "-C",
                                   preload.parent_path().string(),
                                   "LD_PRELOAD=./" + preload.filename().string(),
                                   "PORTULAN_IO_LOG=" + log,
                                   PLIST_SAVE_PROBE};
  argv.insert(argv.end(), args.begin(), args.end());
  const fw::ShellResult run = fw::Shell::Execute(argv);
  EXPECT_EQ(run.exit_status, 0) << run.output;
  std::vector<Event> events = ReadLog(log);
  std::remove(log.c_str());
  return events;
}

// Where the file now under `target` got there: its data was synced after its last
// write and before that.
::testing::AssertionResult SyncedBeforePlaced(const std::vector<Event>& events,
                                              const std::string& target) {
  std::size_t placed = events.size();
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].what == "place" && events[i].path == target) placed = i;
  }
  if (placed == events.size()) return ::testing::AssertionFailure() << "nothing put at " << target;
  const std::string& file = events[placed].file;
  bool written = false, synced = false;
  for (std::size_t i = 0; i < placed; ++i) {
    if (events[i].file != file) continue;
    if (events[i].what == "write") {
      written = true;
      synced = false;
    } else if (events[i].what == "sync") {
      synced = true;
    }
  }
  if (!written) return ::testing::AssertionFailure() << "no write of what was put at " << target;
  if (!synced)
    return ::testing::AssertionFailure() << target << " took its name before its data was synced";
  return ::testing::AssertionSuccess();
}

void MakeBinary(const TempDir& dir, const std::string& name) {
  WriteFile(dir.File("src.xml"), kDefaultHead + "\t<key>a</key>\n\t<string>x</string>\n" + kTail);
  const fw::ShellResult r = fw::Shell::Execute(
      {"plistutil", "-i", dir.File("src.xml"), "-o", dir.File(name), "-f", "bin"});
  ASSERT_EQ(r.exit_status, 0) << r.output;
  std::remove(dir.File("src.xml").c_str());
}

}  // namespace

TEST(SaveOrder, NewFilesAreSyncedBeforeTheyTakeTheirName) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named new files" : "unnamed new files");
    std::vector<std::string> how;
    if (named) how.push_back("named");
    {
      SCOPED_TRACE("text document");
      TempDir dir;
      WriteFile(dir.File("p.plist"),
                kDefaultHead + "\t<key>a</key>\n\t<string>x</string>\n" + kTail);
      std::vector<std::string> args = {"save", dir.File("p.plist")};
      args.insert(args.end(), how.begin(), how.end());
      EXPECT_TRUE(SyncedBeforePlaced(Watch(dir, args), dir.File("p.plist")));
      EXPECT_NE(ReadFile(dir.File("p.plist")).find("<string>changed</string>"), std::string::npos);
    }
    {
      SCOPED_TRACE("binary document");
      TempDir dir;
      MakeBinary(dir, "p.plist");
      std::vector<std::string> args = {"save", dir.File("p.plist")};
      args.insert(args.end(), how.begin(), how.end());
      EXPECT_TRUE(SyncedBeforePlaced(Watch(dir, args), dir.File("p.plist")));
      EXPECT_EQ(fw::FolderItem(dir.File("p.plist")).ReadPrefix(8), "bplist00");
      TestDoc back{fw::FolderItem(dir.File("p.plist"))};
      EXPECT_EQ(back.root->GetString("a"), "changed");
      back.Cleanup();
    }
    {
      SCOPED_TRACE("copy to a new name");
      TempDir dir;
      WriteFile(dir.File("p.plist"), std::string(300000, 'x'));
      std::vector<std::string> args = {"copy", dir.File("p.plist"), dir.File("p.plist.damaged")};
      args.insert(args.end(), how.begin(), how.end());
      EXPECT_TRUE(SyncedBeforePlaced(Watch(dir, args), dir.File("p.plist.damaged")));
      EXPECT_EQ(ReadFile(dir.File("p.plist.damaged")).size(), 300000u);
    }
  }
}
