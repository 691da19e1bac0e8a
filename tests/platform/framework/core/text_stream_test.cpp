#include "platform/framework/core/text_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/framework/core/folder_item.h"
#include "tests/support/test_support.h"
#include "tests/support/unnamed_files.h"

namespace {

class TextStreamTest : public ::testing::Test {
 protected:
  std::string File(const std::string& name) { return scratch_.File(name); }
  void Write(const std::string& name, const std::string& bytes) {
    testsupport::WriteFile(File(name), bytes);
  }
  std::string Read(const std::string& name) { return testsupport::ReadFile(File(name)); }
  std::vector<std::string> Lines(const std::string& bytes) {
    Write("in.txt", bytes);
    auto in = fw::TextInputStream::Open(File("in.txt"));
    std::vector<std::string> lines;
    while (!in->EndOfFile()) lines.push_back(in->ReadLine());
    return lines;
  }
  testsupport::TempDir scratch_{"textstream"};
  std::filesystem::path dir_ = scratch_.path();
};

using V = std::vector<std::string>;

TEST_F(TextStreamTest, LineEndings) {
  struct Case {
    std::string bytes;
    V lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {"a\n\r\nb", {"a", "", "b"}},
      {"\n\n", {"", ""}},
      {"\t<key>x</key>\r\n\t\n", {"\t<key>x</key>", "\t"}},
      {std::string("nul\0byte\n", 9), {std::string("nul\0byte", 8)}},
  };
  for (const auto& c : cases) EXPECT_EQ(Lines(c.bytes), c.lines) << c.bytes;
}

// Each line tells how it ended, so a reader can keep a line break exactly as it was.
TEST_F(TextStreamTest, EachLineTellsItsEnding) {
  Write("in.txt", "a\nb\r\nc\rd");
  auto in = fw::TextInputStream::Open(File("in.txt"));
  V endings;
  std::string line;
  while (in->ReadLine(line)) endings.emplace_back(in->LineEnding());
  EXPECT_EQ(endings, (V{"\n", "\r\n", "\r", ""}));
}

TEST_F(TextStreamTest, LongLinesAndCrLfAcrossBufferBoundaries) {
  // Put a CRLF exactly where a read chunk ends, and lines longer than a chunk.
  for (std::size_t first : {65535u, 65536u, 65537u, 200000u}) {
    std::string a(first, 'a');
    std::string b(70000, 'b');
    EXPECT_EQ(Lines(a + "\r\n" + b + "\r\nc"), (V{a, b, "c"})) << first;
    auto in = fw::TextInputStream::Open(File("in.txt"));
    in->ReadLine();
    EXPECT_EQ(in->LineEnding(), "\r\n") << first;
  }
}

TEST_F(TextStreamTest, ReadAllKeepsEveryByteAfterWhatWasRead) {
  const std::string big(150000, 'x');  // more than one read chunk
  struct Case {
    std::string bytes;
    int lines_first;
    std::string rest;
  };
  const Case cases[] = {
      {"", 0, ""},
      {"a\rb\nc\r\nd", 0, "a\rb\nc\r\nd"},
      {"one\r\ntwo\r\n", 1, "two\r\n"},
      {big + "\r\n" + big, 0, big + "\r\n" + big},
      {std::string("nul\0\n", 5), 0, std::string("nul\0\n", 5)},
  };
  for (const auto& c : cases) {
    Write("in.txt", c.bytes);
    auto in = fw::TextInputStream::Open(File("in.txt"));
    for (int i = 0; i < c.lines_first; ++i) in->ReadLine();
    EXPECT_EQ(in->ReadAll(), c.rest);
    EXPECT_TRUE(in->EndOfFile());
    EXPECT_EQ(in->ReadAll(), "");
  }
}

// A FIFO would block the open and a device would never end: only regular files are read.
TEST_F(TextStreamTest, OnlyRegularFilesAreOpened) {
  ASSERT_EQ(::mkfifo(File("fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", File("zero"));
  std::filesystem::create_directory(File("folder"));
  for (const char* name : {"fifo", "zero", "folder"}) {
    EXPECT_EQ(fw::TextInputStream::Open(File(name)), nullptr) << name;
    EXPECT_EQ(fw::OpenRegularFile(File(name)), -1) << name;
  }
  Write("plain", "x\n");
  std::filesystem::create_symlink(File("plain"), File("link"));
  EXPECT_EQ(fw::TextInputStream::Open(File("link"))->ReadLine(), "x");
}

TEST_F(TextStreamTest, MissingFileAndClose) {
  EXPECT_EQ(fw::TextInputStream::Open(File("none")), nullptr);
  Write("in.txt", "a\nb\n");
  auto in = fw::TextInputStream::Open(File("in.txt"));
  EXPECT_EQ(in->ReadLine(), "a");
  in->Close();
  EXPECT_TRUE(in->EndOfFile());
  EXPECT_EQ(in->ReadLine(), "");
}

TEST_F(TextStreamTest, WriteLinesAndReplaceAllOrNothing) {
  auto out = fw::TextOutputStream::Create(File("o.txt"));
  ASSERT_NE(out, nullptr);
  out->WriteLine("one");
  out->WriteLine(std::string(100000, 'x'));
  out->Write("tail");
  EXPECT_TRUE(out->Close());
  EXPECT_EQ(Read("o.txt"), "one\n" + std::string(100000, 'x') + "\ntail");

  {
    auto replacing = fw::TextOutputStream::CreateReplacing(File("o.txt"));
    replacing->WriteLine("abandoned");
  }  // never committed: the old file stays, the temporary is gone
  EXPECT_EQ(Read("o.txt").substr(0, 4), "one\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);

  auto replacing = fw::TextOutputStream::CreateReplacing(File("o.txt"));
  replacing->WriteLine("new");
  EXPECT_EQ(Read("o.txt").substr(0, 4), "one\n");  // nothing visible before the commit
  EXPECT_TRUE(replacing->Commit());
  EXPECT_EQ(Read("o.txt"), "new\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

// A file of several megabytes goes to the disk while it is written: that changes
// nothing of what the commit gives, nor of the old file when there is no commit.
TEST_F(TextStreamTest, LargeReplacingWritesCommitWholeOrNotAtAll) {
  std::string expected;
  for (int i = 0; expected.size() < (std::size_t{3} << 20) + 12345; ++i)
    expected +=
        "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), 'x') + "\n";
  auto write = [&](fw::TextOutputStream& out) {
    // Pieces of odd sizes, so that the megabyte marks fall inside them.
    for (std::size_t at = 0; at < expected.size(); at += 70001)
      out.Write(std::string_view(expected).substr(at, 70001));
  };
  Write("big.txt", "old\n");
  {
    auto abandoned = fw::TextOutputStream::CreateReplacing(File("big.txt"));
    ASSERT_NE(abandoned, nullptr);
    write(*abandoned);
    ASSERT_TRUE(abandoned->Flush());
  }
  EXPECT_EQ(Read("big.txt"), "old\n");
  auto out = fw::TextOutputStream::CreateReplacing(File("big.txt"));
  ASSERT_NE(out, nullptr);
  write(*out);
  ASSERT_TRUE(out->Commit());
  EXPECT_EQ(Read("big.txt"), expected);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

// The file's own write permission counts, not only the folder's: a read-only file is
// never replaced, by anybody.
TEST_F(TextStreamTest, ReadOnlyFileIsNeverReplaced) {
  Write("ro.txt", "kept\n");
  std::filesystem::permissions(File("ro.txt"), std::filesystem::perms::owner_read |
                                                   std::filesystem::perms::group_read |
                                                   std::filesystem::perms::others_read);
  Write("plain.txt", "new\n");
  EXPECT_EQ(fw::TextOutputStream::CreateReplacing(File("ro.txt")), nullptr);
  EXPECT_FALSE(fw::FolderItem(File("plain.txt")).CopyFileTo(fw::FolderItem(File("ro.txt"))));
  EXPECT_EQ(Read("ro.txt"), "kept\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2);
}

// Until the commit the new contents have no name in the folder, so a crash part way
// leaves nothing behind.
TEST_F(TextStreamTest, UncommittedWritesLeaveNoFileBehind) {
  Write("o.txt", "old\n");
  auto names = [this] {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      found.push_back(e.path().filename().string());
    }
    return found;
  };
  {
    auto replacing = fw::TextOutputStream::CreateReplacing(File("o.txt"));
    ASSERT_NE(replacing, nullptr);
    replacing->WriteLine(std::string(200000, 'x'));
    replacing->Flush();
    EXPECT_EQ(names(), V{"o.txt"});
    EXPECT_TRUE(replacing->Commit());
  }
  EXPECT_EQ(names(), V{"o.txt"});
  EXPECT_EQ(Read("o.txt").size(), 200001u);

  // Killed in the middle of a save.
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    auto replacing = fw::TextOutputStream::CreateReplacing(File("o.txt"));
    if (replacing) {
      replacing->WriteLine(std::string(200000, 'y'));
      replacing->Flush();
    }
    ::raise(SIGKILL);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(names(), V{"o.txt"});
  EXPECT_EQ(Read("o.txt").size(), 200001u);
}

// A link to a file not made yet stays a link: the file is made where it leads, when
// the folder there is; otherwise nothing is made, here or there.
TEST_F(TextStreamTest, ReplacingThroughALinkToAFileNotMadeYet) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::string link_to;  // as written in the link
    std::string made;     // where the file is made, relative to the scratch folder; "": none
  };
  const Case cases[] = {
      {"absolute, folder there", File("there") + "/new.txt", "there/new.txt"},
      {"relative to the link's folder", "there/new.txt", "there/new.txt"},
      {"through a second link", "hop", "there/second.txt"},
      {"through a link to a folder", "to-there/new.txt", "there/new.txt"},
      {"folder not there", File("unmounted") + "/new.txt", ""},
      {"relative, folder not there", "unmounted/new.txt", ""},
      {"link to itself", "link", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "there");
    fs::create_directories(dir_ / "elsewhere");
    fs::create_symlink("there/second.txt", dir_ / "hop");
    fs::create_symlink("there", dir_ / "to-there");
    fs::create_symlink(c.link_to, dir_ / "link");
    // Written from another folder, so that nothing depends on the working folder.
    const fs::path cwd = fs::current_path();
    fs::current_path(dir_ / "elsewhere");
    auto out = fw::TextOutputStream::CreateReplacing(File("link"));
    fs::current_path(cwd);
    if (c.made.empty()) {
      EXPECT_EQ(out, nullptr);
    } else {
      ASSERT_NE(out, nullptr);
      out->WriteLine("new");
      ASSERT_TRUE(out->Commit());
      EXPECT_EQ(Read(c.made), "new\n");
      EXPECT_EQ(Read("link"), "new\n");
    }
    EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
    EXPECT_EQ(fs::read_symlink(dir_ / "link"), c.link_to);
    EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "unmounted")));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 5);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "there"), {}), c.made.empty() ? 0 : 1);
  }
}

TEST_F(TextStreamTest, CreateFailsWhereNothingCanBeCreated) {
  Write("file", "x");
  EXPECT_EQ(fw::TextOutputStream::Create(File("file/sub.txt")), nullptr);
  EXPECT_EQ(fw::TextOutputStream::CreateReplacing(File("file/sub.txt")), nullptr);
}

// A write that fails part way, as on a full disk, replaces nothing and makes nothing,
// and says why: with an unnamed new file, and with the named one of a file system
// without unnamed files.
TEST_F(TextStreamTest, FailedWriteReplacesNothingWithEitherKindOfNewFile) {
  const std::string big(100000, 'x');
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed new file" : "named new file");
    std::optional<testsupport::WithoutUnnamedFiles> named;
    if (!unnamed) named.emplace();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
    Write("o.txt", "old\n");
    Write("big.txt", big);
    enum : int { kFailedAsTheDiskDid, kSaidItWorked, kOtherFailure, kNotMade, kOtherKindOfFile };
    auto full = [&](const std::function<int()>& body) {
      return testsupport::WithFileSizeLimit(4096, body);
    };
    EXPECT_EQ(full([&] {
                auto out = fw::TextOutputStream::CreateReplacing(File("o.txt"));
                if (!out) return kNotMade;
                if (out->path().empty() != unnamed) return kOtherKindOfFile;
                out->WriteLine(big);
                if (out->Commit()) return kSaidItWorked;
                return out->ErrorNumber() == EFBIG ? kFailedAsTheDiskDid : kOtherFailure;
              }),
              kFailedAsTheDiskDid);
    EXPECT_EQ(full([&] {
                if (fw::FolderItem(File("big.txt")).CopyFileTo(fw::FolderItem(File("o.txt"))))
                  return kSaidItWorked;
                return errno == EFBIG ? kFailedAsTheDiskDid : kOtherFailure;
              }),
              kFailedAsTheDiskDid);
    EXPECT_EQ(full([&] {
                if (fw::FolderItem(File("big.txt")).CopyFileToNew(fw::FolderItem(File("new.txt"))))
                  return kSaidItWorked;
                return errno == EFBIG ? kFailedAsTheDiskDid : kOtherFailure;
              }),
              kFailedAsTheDiskDid);
    EXPECT_EQ(Read("o.txt"), "old\n");
    EXPECT_FALSE(std::filesystem::exists(File("new.txt")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2);
  }
}

TEST_F(TextStreamTest, FullDiskIsReportedAndTargetKept) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  auto out = fw::TextOutputStream::Create("/dev/full");
  ASSERT_NE(out, nullptr);
  out->WriteLine(std::string(200000, 'x'));
  EXPECT_FALSE(out->Close());
  EXPECT_TRUE(out->Failed());
  EXPECT_EQ(out->ErrorNumber(), ENOSPC);
}

// A file may be limited in size: it takes every byte up to the limit, and a write past
// it fails, so that the commit replaces nothing.
TEST_F(TextStreamTest, SizeLimitIsKeptToTheByte) {
  struct Case {
    const char* name;
    std::size_t limit;
    bool fits;
  };
  const std::string text = std::string(100000, 'x') + "\n" + std::string(70000, 'y');
  const std::size_t size = text.size() + sizeof "\nafter" - 1;
  const Case cases[] = {
      {"exactly the limit", size, true},
      {"one byte over", size - 1, false},
      {"far over", 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("o.txt", "old\n");
    auto out = fw::TextOutputStream::CreateReplacing(File("o.txt"));
    ASSERT_NE(out, nullptr);
    out->LimitSize(c.limit);
    out->Write(text);
    out->WriteLine("");
    out->Write("after");
    EXPECT_EQ(out->Commit(), c.fits);
    EXPECT_EQ(out->OverLimit(), !c.fits);
    EXPECT_EQ(out->ErrorNumber(), c.fits ? 0 : EFBIG);
    EXPECT_EQ(Read("o.txt"), c.fits ? text + "\nafter" : "old\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
  }
}

}  // namespace
