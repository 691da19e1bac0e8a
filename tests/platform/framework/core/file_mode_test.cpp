// Who may read the files we write: new files are private, a replaced file keeps its
// mode, a copy is never readable by more people than its original, and a symbolic
// link is replaced where its file really lives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "platform/framework/core/folder_item.h"
#include "platform/framework/core/text_stream.h"
#include "tests/support/test_support.h"

namespace {

constexpr std::optional<mode_t> kNone;

class FileModeTest : public ::testing::Test {
 protected:
  ~FileModeTest() override { ::umask(saved_umask_); }
  std::string File(const std::string& name) { return scratch_.File(name); }
  void Make(const std::string& name, std::optional<mode_t> mode) {
    if (!mode) return;
    testsupport::WriteFile(File(name), "old\n");
    ASSERT_EQ(::chmod(File(name).c_str(), *mode), 0);
  }
  static mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
  std::size_t FileCount() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(scratch_.path()), {}));
  }

  mode_t saved_umask_ = ::umask(022);
  testsupport::TempDir scratch_{"filemode"};
};

TEST_F(FileModeTest, ReplacingKeepsModeAndMakesNewFilesPrivate) {
  struct Case {
    mode_t umask;
    std::optional<mode_t> existing;
    mode_t expected;
  };
  const Case cases[] = {
      {077, kNone, 0600}, {022, kNone, 0600}, {0, kNone, 0600},  {0277, kNone, 0600},
      {022, 0644, 0644},  {077, 0644, 0644},  {077, 0640, 0640}, {022, 0600, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask << " existing "
                                    << (c.existing ? *c.existing : 0));
    std::filesystem::remove(File("prefs"));
    Make("prefs", c.existing);
    ::umask(c.umask);
    auto out = fw::TextOutputStream::CreateReplacing(File("prefs"));
    ASSERT_NE(out, nullptr);
    out->WriteLine("new");
    ASSERT_TRUE(out->Commit());
    EXPECT_EQ(testsupport::ReadFile(File("prefs")), "new\n");
    EXPECT_EQ(ModeOf(File("prefs")), c.expected);
  }
}

TEST_F(FileModeTest, CopyIsNeverWiderThanItsSource) {
  struct Case {
    mode_t umask;
    mode_t source;
    std::optional<mode_t> destination;
    mode_t expected;
  };
  const Case cases[] = {
      {022, 0600, kNone, 0600},  // the private preferences file stays private
      {022, 0640, kNone, 0640}, {022, 0644, kNone, 0644},
      {077, 0644, kNone, 0600}, {022, 0600, 0644, 0600},  // an older, wider copy is narrowed
      {022, 0644, 0600, 0600},                            // and a narrower one is not widened
      {077, 0644, 0644, 0644},                            // the umask is for new files only
      {022, 0400, kNone, 0400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask << " source " << c.source
                                    << " destination " << (c.destination ? *c.destination : 0));
    std::filesystem::remove(File("copy"));
    std::filesystem::remove(File("source"));
    Make("source", 0600);
    testsupport::WriteFile(File("source"), "hosts\n");
    ASSERT_EQ(::chmod(File("source").c_str(), c.source), 0);
    Make("copy", c.destination);
    ::umask(c.umask);
    ASSERT_TRUE(fw::FolderItem(File("source")).CopyFileTo(fw::FolderItem(File("copy"))));
    EXPECT_EQ(testsupport::ReadFile(File("copy")), "hosts\n");
    EXPECT_EQ(ModeOf(File("copy")), c.expected);
    EXPECT_EQ(ModeOf(File("source")), c.source);
  }
}

TEST_F(FileModeTest, SymbolicLinkIsReplacedWhereItsFileLives) {
  std::filesystem::create_directory(File("real"));
  Make("real/prefs", 0640);
  std::filesystem::create_symlink(File("real/prefs"), File("prefs"));

  auto out = fw::TextOutputStream::CreateReplacing(File("prefs"));
  ASSERT_NE(out, nullptr);
  out->WriteLine("new");
  ASSERT_TRUE(out->Commit());
  EXPECT_TRUE(std::filesystem::is_symlink(File("prefs")));
  EXPECT_EQ(testsupport::ReadFile(File("real/prefs")), "new\n");
  EXPECT_EQ(ModeOf(File("real/prefs")), 0640u);

  testsupport::WriteFile(File("other"), "copied\n");
  ::chmod(File("other").c_str(), 0600);
  ASSERT_TRUE(fw::FolderItem(File("other")).CopyFileTo(fw::FolderItem(File("prefs"))));
  EXPECT_TRUE(std::filesystem::is_symlink(File("prefs")));
  EXPECT_EQ(testsupport::ReadFile(File("real/prefs")), "copied\n");
  EXPECT_EQ(ModeOf(File("real/prefs")), 0600u);
  EXPECT_EQ(FileCount(), 3u);  // real/, prefs, other: no temporary left anywhere
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(File("real")), {}), 1);
}

}  // namespace
