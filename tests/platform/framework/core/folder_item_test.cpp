#include "platform/framework/core/folder_item.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace {

class FolderItemTest : public ::testing::Test {
 protected:
  void Write(const fw::FolderItem& f, const std::string& bytes) {
    testsupport::WriteFile(f.Path(), bytes);
  }
  std::string Read(const fw::FolderItem& f) { return testsupport::ReadFile(f.Path()); }
  testsupport::TempDir scratch_{"folderitem"};
  fw::FolderItem dir_{scratch_.path().string()};
};

TEST_F(FolderItemTest, NamesAndParents) {
  fw::FolderItem f("/a/b/c.plist");
  EXPECT_EQ(f.Name(), "c.plist");
  EXPECT_EQ(f.Parent().Path(), "/a/b");
  EXPECT_EQ(f.Parent().Child("c.plist temp").Path(), "/a/b/c.plist temp");
  EXPECT_EQ(fw::FolderItem("/a/b/").Name(), "b");
  EXPECT_EQ(fw::FolderItem("/x").Parent().Path(), "/");
  EXPECT_EQ(fw::FolderItem("/").Child("x").Path(), "/x");
  EXPECT_EQ(fw::FolderItem("rel.txt").AbsolutePath(),
            std::filesystem::current_path().string() + "/rel.txt");
}

TEST_F(FolderItemTest, ExistsDeleteAndCopy) {
  fw::FolderItem src = dir_.Child("src");
  fw::FolderItem dst = dir_.Child("dst");
  EXPECT_FALSE(src.Exists());
  EXPECT_TRUE(src.Delete());  // already gone
  Write(src, std::string("bytes\0and more", 14));
  Write(dst, "old");
  EXPECT_TRUE(src.Exists());
  EXPECT_FALSE(src.IsFolder());
  EXPECT_TRUE(dir_.IsFolder());
  EXPECT_TRUE(src.CopyFileTo(dst));
  EXPECT_EQ(Read(dst), std::string("bytes\0and more", 14));
  EXPECT_EQ(src.ReadPrefix(5), "bytes");
  EXPECT_EQ(src.ReadPrefix(100).size(), 14u);
  EXPECT_FALSE(dir_.Child("none").CopyFileTo(dst));
  EXPECT_EQ(Read(dst), std::string("bytes\0and more", 14));
  EXPECT_FALSE(src.CopyFileTo(dir_.Child("src/below")));  // a file is no folder
  EXPECT_TRUE(src.Delete());
  EXPECT_FALSE(src.Exists());
}

TEST_F(FolderItemTest, TextFiles) {
  fw::FolderItem f = dir_.Child("t.txt");
  auto out = f.CreateAsTextFile();
  out->WriteLine("hello");
  out->Close();
  auto in = f.OpenAsTextFile();
  EXPECT_EQ(in->ReadLine(), "hello");
  EXPECT_EQ(dir_.OpenAsTextFile(), nullptr);
  EXPECT_EQ(dir_.Child("none").OpenAsTextFile(), nullptr);
}

TEST_F(FolderItemTest, PreferencesFolderFollowsXdgConfigHome) {
  testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", "/some/config");
  EXPECT_EQ(fw::FolderItem::PreferencesFolder().Path(), "/some/config");
  xdg.Set("relative");  // not absolute: ignored
  const char* home = getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    EXPECT_EQ(fw::FolderItem::PreferencesFolder().Path(),
              fw::FolderItem(home).Child(".config").Path());
  }
}

TEST_F(FolderItemTest, ExecutableAndResources) {
  fw::FolderItem exe = fw::FolderItem::ExecutableFile();
  EXPECT_TRUE(exe.Exists());
  EXPECT_EQ(exe.Name(), "test_framework_core");
  EXPECT_EQ(fw::FolderItem::ResourcesFolder().Path(),
            exe.Parent().Parent().Child("Resources").Path());
}

}  // namespace
