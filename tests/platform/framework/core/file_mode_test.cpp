// Who may read the files we write: new files are private, a replaced file keeps its
// mode and group, a copy is never readable by more people than its original, a symbolic
// link is replaced where its file really lives, and root makes nobody's files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>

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

struct Owner {
  uid_t uid;
  gid_t gid;
  bool operator==(const Owner&) const = default;
};

void PrintTo(const Owner& o, std::ostream* os) { *os << o.uid << ":" << o.gid; }

Owner OwnerOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return {st.st_uid, st.st_gid};
}

constexpr const char* kNeedsRoot = "needs root, with another account's files";

// Root run with a person's configuration (sudo -E) makes and replaces nothing of theirs:
// no file in a folder of theirs, and no file of theirs in a folder of root's; nothing
// there is given to anybody. Root's own files keep their group and mode, and so does a
// copy kept aside.
TEST_F(FileModeTest, RootNeverMakesOrReplacesAFileAsAnotherAccount) {
  if (::geteuid() != 0) GTEST_SKIP() << kNeedsRoot;
  const auto person = testsupport::TestAccount("pt-locks-a", "pt-locks-g");
  if (!person) GTEST_SKIP() << "the test account pt-locks-a could not be made";
  const Owner theirs{person->uid, person->gid};
  const Owner shared{person->uid, person->shared_group};
  const Owner rootShared{0, person->shared_group};
  const Owner root{0, 0};
  struct Case {
    const char* name;
    std::optional<Owner> file;  // the file replaced; none: a new file
    Owner folder;
    mode_t mode;
    bool written;
  };
  const Case cases[] = {
      {"the person's private file", theirs, theirs, 0600, false},
      {"the person's file of a group", shared, theirs, 0660, false},
      {"root's file of another group", rootShared, root, 0640, true},
      {"a person's file in root's folder", theirs, root, 0644, false},
      {"a new file in the person's folder", std::nullopt, theirs, 0600, false},
      {"a new file in a folder of a group", std::nullopt, shared, 0600, false},
      {"a new file in root's folder", std::nullopt, root, 0600, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = File("folder");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), c.folder.uid, c.folder.gid), 0);
    const std::string prefs = folder + "/prefs";
    if (c.file) {
      testsupport::WriteFile(prefs, "old\n");
      ASSERT_EQ(::chown(prefs.c_str(), c.file->uid, c.file->gid), 0);
      ASSERT_EQ(::chmod(prefs.c_str(), c.mode), 0);
    }
    auto out = fw::TextOutputStream::CreateReplacing(prefs);
    if (!c.written) {
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(errno, EACCES);
      EXPECT_EQ(testsupport::ReadFile(prefs), c.file ? "old\n" : "");
      if (c.file) {
        EXPECT_EQ(OwnerOf(prefs), *c.file);
      }
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), c.file ? 1 : 0);
      // Nor is anything of theirs copied aside as root's.
      EXPECT_FALSE(fw::FolderItem(prefs).CopyFileToNew(fw::FolderItem(prefs + ".damaged")));
      EXPECT_FALSE(std::filesystem::exists(prefs + ".damaged"));
      continue;
    }
    ASSERT_NE(out, nullptr);
    out->WriteLine("new");
    ASSERT_TRUE(out->Commit());
    const Owner expected = c.file ? *c.file : root;
    EXPECT_EQ(testsupport::ReadFile(prefs), "new\n");
    EXPECT_EQ(OwnerOf(prefs), expected);
    EXPECT_EQ(ModeOf(prefs), c.mode);

    // A copy of it, kept aside as a damaged file is, is root's with the file's group.
    ASSERT_TRUE(fw::FolderItem(prefs).CopyFileToNew(fw::FolderItem(prefs + ".damaged")));
    EXPECT_EQ(OwnerOf(prefs + ".damaged"), expected);
    EXPECT_EQ(ModeOf(prefs + ".damaged"), c.mode & 0755);  // less the umask 022
  }
}

// An ordinary user cannot give a file away, but keeps the group of a file of a group of
// theirs: the file stays the group's to share, also in a folder without set-group-ID.
TEST_F(FileModeTest, OrdinaryUserKeepsTheGroupOfAFileOfTheirGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "runs as root, to be a test account with a group";
  const auto a = testsupport::TestAccount("pt-locks-a", "pt-locks-g");
  const auto b = testsupport::TestAccount("pt-locks-b", "pt-locks-g");
  if (!a || !b) GTEST_SKIP() << "the test accounts pt-locks-a and pt-locks-b could not be made";
  const std::string folder = File("folder");
  std::filesystem::create_directory(folder);
  ASSERT_EQ(::chown(scratch_.path().c_str(), a->uid, a->gid), 0);
  ASSERT_EQ(::chown(folder.c_str(), a->uid, a->gid), 0);
  struct Case {
    const char* file;
    Owner owner;
    Owner expected;
  };
  const Case cases[] = {
      {"own", {a->uid, a->shared_group}, {a->uid, a->shared_group}},
      {"other's", {b->uid, a->shared_group}, {a->uid, a->shared_group}},
  };
  for (const Case& c : cases) {
    const std::string path = folder + "/" + c.file;
    testsupport::WriteFile(path, "old\n");
    ASSERT_EQ(::chown(path.c_str(), c.owner.uid, c.owner.gid), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0660), 0);
  }
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!testsupport::BecomeAccount(*a, 022)) ::_exit(2);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.file);
      const std::string path = folder + "/" + c.file;
      auto out = fw::TextOutputStream::CreateReplacing(path);
      EXPECT_NE(out, nullptr);
      if (!out) continue;
      out->WriteLine("new");
      EXPECT_TRUE(out->Commit());
      EXPECT_EQ(testsupport::ReadFile(path), "new\n");
      EXPECT_EQ(OwnerOf(path), c.expected);
      EXPECT_EQ(ModeOf(path), 0660u);
    }
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "what ran as pt-locks-a failed (see above)";
}

}  // namespace
