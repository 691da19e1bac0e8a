/*
 * Tests fw::FolderItem, a path value whose pure path arithmetic needs no disk and whose file
 * operations act on the disk, inside a fresh scratch folder for each test. The fixture owns a
 * TempDir and wraps its path in dir_, so each test builds its paths as children of dir_. Bytes are
 * written and read back through the testsupport helpers rather than through FolderItem, so
 * FolderItem is checked against a separate route to the disk. Tests that change the umask or
 * environment put them back before they return.
 */
#include "platform/framework/core/folder_item.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/test_support.h"

namespace {

class FolderItemTest : public ::testing::Test {
 protected:
  void Write(const fw::FolderItem& f, const std::string& bytes) {
    testsupport::WriteFile(f.Path(), bytes);
  }
  std::string Read(const fw::FolderItem& f) { return testsupport::ReadFile(f.Path()); }
  // scratch_ must stay declared before dir_: members are initialized in declaration order, and
  // dir_ reads scratch_.path().
  testsupport::TempDir scratch_{"folderitem"};
  fw::FolderItem dir_{scratch_.path().string()};
};

TEST_F(FolderItemTest, NamesAndParents) {
  // None of these paths has to exist; Name, Parent and Child only work on the text.
  fw::FolderItem f("/a/b/c.plist");
  EXPECT_EQ(f.Name(), "c.plist");
  EXPECT_EQ(f.Parent().Path(), "/a/b");
  EXPECT_EQ(f.Parent().Child("c.plist temp").Path(), "/a/b/c.plist temp");
  // A trailing slash is ignored, so "/a/b/" names "b" rather than an empty string.
  EXPECT_EQ(fw::FolderItem("/a/b/").Name(), "b");
  // The parent of a top-level item is the root itself, and a child of the root gets no doubled
  // slash.
  EXPECT_EQ(fw::FolderItem("/x").Parent().Path(), "/");
  EXPECT_EQ(fw::FolderItem("/").Child("x").Path(), "/x");
  // A relative path is resolved against the process's current directory at the time of the call.
  EXPECT_EQ(fw::FolderItem("rel.txt").AbsolutePath(),
            std::filesystem::current_path().string() + "/rel.txt");
}

TEST_F(FolderItemTest, ExistsDeleteAndCopy) {
  fw::FolderItem src = dir_.Child("src");
  fw::FolderItem dst = dir_.Child("dst");
  EXPECT_FALSE(src.Exists());
  EXPECT_TRUE(src.Delete());  // already gone
  // The explicit length of 14 keeps the embedded NUL; built from the literal alone, the string
  // would stop at it and hold only "bytes".
  Write(src, std::string("bytes\0and more", 14));
  // dst already has content, so the copy below must replace it and not append to it.
  Write(dst, "old");
  EXPECT_TRUE(src.Exists());
  EXPECT_FALSE(src.IsFolder());
  EXPECT_TRUE(dir_.IsFolder());
  EXPECT_TRUE(src.CopyFileTo(dst));
  EXPECT_EQ(Read(dst), std::string("bytes\0and more", 14));
  // ReadPrefix(n) returns at most n bytes; asking for more than the file holds returns all 14
  // rather than failing.
  EXPECT_EQ(src.ReadPrefix(5), "bytes");
  EXPECT_EQ(src.ReadPrefix(100).size(), 14u);
  // A copy from a missing source fails and leaves dst exactly as the earlier copy made it, as the
  // next line checks.
  EXPECT_FALSE(dir_.Child("none").CopyFileTo(dst));
  EXPECT_EQ(Read(dst), std::string("bytes\0and more", 14));
  EXPECT_FALSE(src.CopyFileTo(dir_.Child("src/below")));  // a file is no folder
  EXPECT_TRUE(src.Delete());
  EXPECT_FALSE(src.Exists());
}

// A copy to a new name lands only where nothing is: never over a file or a folder,
// never through a link, whether it leads somewhere or nowhere.
TEST_F(FolderItemTest, CopyToANewNameNeverReplacesNorFollowsALink) {
  // The source is set to 0600 so the copy's mode can be checked against a known value after the
  // copy.
  fw::FolderItem src = dir_.Child("src");
  Write(src, "damaged");
  ::chmod(src.Path().c_str(), 0600);
  std::filesystem::create_directory(dir_.Child("elsewhere").Path());
  // theirs lies in another folder, so a copy that followed a link would be seen overwriting it;
  // nowhere is never created, so a link to it dangles.
  const fw::FolderItem theirs = dir_.Child("elsewhere").Child("theirs");
  const fw::FolderItem nowhere = dir_.Child("elsewhere").Child("nowhere");
  Write(theirs, "theirs");
  // plant puts something at the destination name before the copy, and copied is the result
  // expected of CopyFileToNew.
  struct Case {
    const char* name;
    std::function<void(const fw::FolderItem&)> plant;
    bool copied;
  };
  const Case cases[] = {
      {"nothing", [](const fw::FolderItem&) {}, true},
      {"a file", [this](const fw::FolderItem& at) { Write(at, "older copy"); }, false},
      {"a folder", [](const fw::FolderItem& at) { std::filesystem::create_directory(at.Path()); },
       false},
      {"a link to a file",
       [&](const fw::FolderItem& at) { std::filesystem::create_symlink(theirs.Path(), at.Path()); },
       false},
      {"a link to nothing",
       [&](const fw::FolderItem& at) {
         std::filesystem::create_symlink(nowhere.Path(), at.Path());
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own destination name, so plants cannot interfere with each other, and all
    // of them remain for the final count of seven entries: src, elsewhere and the five copies.
    const fw::FolderItem copy = dir_.Child(std::string("copy of ") + c.name);
    c.plant(copy);
    // NameTaken is read before the copy, so it reports what the plant left, and it must agree with
    // whether the copy is refused.
    const bool taken = copy.NameTaken();
    // errno is cleared first, so the EEXIST check shows that CopyFileToNew itself set it when it
    // refused.
    errno = 0;
    EXPECT_EQ(src.CopyFileToNew(copy), c.copied);
    EXPECT_EQ(taken, !c.copied);
    if (c.copied) {
      EXPECT_EQ(Read(copy), "damaged");
      struct stat st {};
      // lstat, not stat, so the mode checked belongs to the entry itself even if it were a link.
      ASSERT_EQ(::lstat(copy.Path().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u);
    } else {
      EXPECT_EQ(errno, EEXIST);
    }
  }
  // After all cases the planted items are untouched: the older file keeps its bytes, the link is
  // still a link, theirs is not overwritten, and nothing was created at the dangling link's
  // target.
  EXPECT_EQ(Read(dir_.Child("copy of a file")), "older copy");
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.Child("copy of a link to a file").Path()));
  EXPECT_EQ(Read(theirs), "theirs");
  // symlink_status does not follow links, so this is true only when nothing of any kind is at
  // nowhere.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(nowhere.Path())));
  // A destination whose folder does not exist fails; the copy does not create the folder.
  EXPECT_FALSE(src.CopyFileToNew(dir_.Child("missing").Child("copy")));
  // Nothing of the copies is left beside them.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 7);
}

// The folders a file needs are made where missing, private to the person; folders
// that exist keep their mode.
// Files hold the same bytes only when every byte is the same, wherever they differ; a
// link holds nothing of its own, and neither does a folder or nothing at all.
TEST_F(FolderItemTest, SameBytesAreEveryByte) {
  namespace fs = std::filesystem;
  // big is 200004 bytes, and lateChange differs from it only at offset 150000, far from both ends.
  const std::string big = std::string(200000, 'a') + "tail";
  std::string lateChange = big;
  lateChange[150000] = 'b';
  struct Case {
    const char* name;
    std::string other;                          // the other file's bytes
    std::function<void(const fs::path&)> make;  // else the other file is made so
    bool same;
  };
  const Case cases[] = {
      {"the same bytes", big, nullptr, true},
      {"the last byte differs", big.substr(0, big.size() - 1) + "X", nullptr, false},
      {"a byte past the first piece differs", lateChange, nullptr, false},
      {"one byte more", big + "\n", nullptr, false},
      {"one byte less", big.substr(1), nullptr, false},
      {"a link to the same bytes", "",
       [this](const fs::path& p) { fs::create_symlink(dir_.Child("mine").Path(), p); }, false},
      {"a folder", "", [](const fs::path& p) { fs::create_directory(p); }, false},
      {"nothing", "", [](const fs::path&) {}, false},
  };
  Write(dir_.Child("mine"), big);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fw::FolderItem other = dir_.Child("other");
    // remove_all clears whatever the previous case left at other, including a folder or a link,
    // before this case makes its own.
    fs::remove_all(other.Path());
    if (c.make) {
      c.make(other.Path());
    } else {
      Write(other, c.other);
    }
    EXPECT_EQ(dir_.Child("mine").HoldsSameBytesAs(other), c.same);
  }
  Write(dir_.Child("empty"), "");
  Write(dir_.Child("empty too"), "");
  // Two empty files hold the same bytes.
  EXPECT_TRUE(dir_.Child("empty").HoldsSameBytesAs(dir_.Child("empty too")));
  // Comparing a missing item with itself is false, so the same path on both sides does not count
  // as a match.
  EXPECT_FALSE(dir_.Child("none").HoldsSameBytesAs(dir_.Child("none")));
}

TEST_F(FolderItemTest, CreateFoldersMakesWhatIsMissingPrivate) {
  // The umask is fixed so the modes checked below do not depend on the umask the tests were
  // started with.
  const mode_t saved = ::umask(022);
  ::chmod(dir_.Path().c_str(), 0755);
  const fw::FolderItem deep = dir_.Child("a").Child("b").Child("c");
  // One call makes a, b and c, each missing level of the chain.
  EXPECT_TRUE(deep.CreateFolders(0700));
  for (const fw::FolderItem& made : {dir_.Child("a"), dir_.Child("a").Child("b"), deep}) {
    struct stat st {};
    ASSERT_EQ(::stat(made.Path().c_str(), &st), 0) << made.Path();
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u) << made.Path();
  }
  struct stat st {};
  ASSERT_EQ(::stat(dir_.Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_TRUE(deep.CreateFolders(0700));  // there already
  Write(dir_.Child("file"), "x");
  // A path that names an existing file fails, and so does a path below a file.
  EXPECT_FALSE(dir_.Child("file").CreateFolders(0700));
  EXPECT_FALSE(dir_.Child("file").Child("below").CreateFolders(0700));
  ::umask(saved);
}

// A private working folder is made in TMPDIR, or in /tmp when TMPDIR is unset, not
// absolute or cannot take it; it is this user's alone whatever the umask, and goes with
// the files and links in it (never what a link leads to).
TEST_F(FolderItemTest, PrivateTemporaryFolderAndItsRemoval) {
  namespace fs = std::filesystem;
  // tmp is a usable TMPDIR; "not a folder" is a file used both as an unusable TMPDIR and as a link
  // target that must survive the removal.
  const fs::path tmp = scratch_.path() / "tmp";
  fs::create_directory(tmp);
  testsupport::WriteFile(scratch_.File("not a folder"), "x");
  struct Case {
    const char* name;
    std::optional<std::string> tmpdir;
    fs::path expected;
  };
  const Case cases[] = {
      {"TMPDIR", tmp.string(), tmp},
      {"unset", std::nullopt, "/tmp"},
      {"relative", "tmp", "/tmp"},
      {"no folder", scratch_.File("not a folder"), "/tmp"},
  };
  // A umask of 0277 takes away the owner's write and search bits, so the 0700 checked below can
  // only come from the mode being set in spite of the umask.
  const mode_t saved = ::umask(0277);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The optional lets the environment be put back right after the folder is made and before the
    // checks, so each case starts from the original TMPDIR.
    std::optional<testsupport::ScopedEnv> env;
    env.emplace("TMPDIR", c.tmpdir.value_or(""));
    // The unset case first sets an empty value through ScopedEnv and then removes the variable, so
    // resetting env is still what puts TMPDIR back.
    if (!c.tmpdir) ::unsetenv("TMPDIR");
    const fw::FolderItem folder = fw::FolderItem::MakePrivateTemporaryFolder("portulan-x");
    env.reset();
    ASSERT_FALSE(folder.Path().empty());
    EXPECT_EQ(fs::path(folder.Path()).parent_path(), c.expected);
    // rfind at position 0 checks only for a prefix: the name must begin with the given text and a
    // hyphen.
    EXPECT_EQ(folder.Name().rfind("portulan-x-", 0), 0u) << folder.Name();
    struct stat st {};
    ASSERT_EQ(::lstat(folder.Path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // The folder must belong to the effective user, the same one that runs the test.
    EXPECT_EQ(st.st_uid, ::geteuid());

    testsupport::WriteFile(folder.Child("copy").Path(), "x");
    fs::create_symlink(scratch_.File("not a folder"), folder.Child("link").Path());
    // The folder goes together with the file and the link inside it, while the link's target
    // outside is read back unchanged.
    EXPECT_TRUE(folder.DeleteFolderAndFiles());
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder.Path())));
    EXPECT_EQ(testsupport::ReadFile(scratch_.File("not a folder")), "x");
  }
  ::umask(saved);
}

TEST_F(FolderItemTest, TextFiles) {
  fw::FolderItem f = dir_.Child("t.txt");
  // Close is called before the file is reopened, so the written line is on disk when it is read.
  auto out = f.CreateAsTextFile();
  out->WriteLine("hello");
  out->Close();
  auto in = f.OpenAsTextFile();
  EXPECT_EQ(in->ReadLine(), "hello");
  // Opening a folder or a missing file yields null rather than a stream.
  EXPECT_EQ(dir_.OpenAsTextFile(), nullptr);
  EXPECT_EQ(dir_.Child("none").OpenAsTextFile(), nullptr);
}

TEST_F(FolderItemTest, PreferencesFolderFollowsXdgConfigHome) {
  // An absolute XDG_CONFIG_HOME is used as the preferences folder as it stands.
  testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", "/some/config");
  EXPECT_EQ(fw::FolderItem::PreferencesFolder().Path(), "/some/config");
  xdg.Set("relative");  // not absolute: ignored
  const char* home = getenv("HOME");
  // The fallback is checked only when HOME is absolute, because otherwise this test has no
  // expected path to compare.
  if (home != nullptr && home[0] == '/') {
    EXPECT_EQ(fw::FolderItem::PreferencesFolder().Path(),
              fw::FolderItem(home).Child(".config").Path());
  }
}

TEST_F(FolderItemTest, ExecutableAndResources) {
  // ExecutableFile is the running test program, whose file name is fixed by the build.
  fw::FolderItem exe = fw::FolderItem::ExecutableFile();
  EXPECT_TRUE(exe.Exists());
  EXPECT_EQ(exe.Name(), "test_framework_core");
  // Resources is a sibling of the folder that holds the executable: for /x/bin/test_framework_core
  // it is /x/Resources.
  EXPECT_EQ(fw::FolderItem::ResourcesFolder().Path(),
            exe.Parent().Parent().Child("Resources").Path());
}

}  // namespace
