// Which links and folders a path is resolved through: the person's own and root's, and
// folders that nobody else may change or that a group of the person's shares; never
// another account's. Walks as the test accounts run in a child process that becomes the
// account (root only).
#include "platform/framework/core/trusted_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// What a walk came to: where it resolved to, or why not.
struct Outcome {
  std::string path;       // the resolved path, when it went through
  int error = 0;          // else the system's error number
  std::string untrusted;  // and what another account could change, described

  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  if (o.error == 0) {
    *os << "through to " << o.path;
  } else {
    *os << "error " << std::strerror(o.error) << (o.untrusted.empty() ? "" : ": ") << o.untrusted;
  }
}

Outcome Through(const std::string& path) { return {path, 0, ""}; }
Outcome Failing(int error) { return {"", error, ""}; }
Outcome Refused(const std::string& why) { return {"", EACCES, why}; }

Outcome Walk(const std::string& path, const fw::TrustedPlace::Options& options = {}) {
  const fw::TrustedPlace place = fw::TrustedPlace::Open(path, options);
  if (place.ok()) return Through(place.path());
  return {"", place.error(), place.untrusted() ? place.untrusted()->Describe() : ""};
}

class TrustedPathTest : public ::testing::Test {
 protected:
  std::string At(const std::string& name) const { return scratch_.File(name); }
  void Folder(const std::string& name, mode_t mode) const {
    fs::create_directory(At(name));
    ASSERT_EQ(::chmod(At(name).c_str(), mode), 0);
  }
  void Link(const std::string& name, const std::string& to) const {
    fs::create_symlink(to, At(name));
  }

  testsupport::TempDir scratch_{"trusted-path"};
};

// The person's own links lead on, absolute or relative, to files or folders, as do
// root's (the system's /bin on Debian); a folder everybody may write is gone through
// only when sticky, as /tmp is. Links go round at most 40 times.
TEST_F(TrustedPathTest, ThePersonsOwnLinksAndFoldersAreGoneThrough) {
  testsupport::WriteFile(At("file"), "x");
  Folder("sub", 0700);
  testsupport::WriteFile(At("sub/inner"), "y");
  Link("absolute", At("file"));
  Link("relative", "file");
  Link("to-folder", "sub");
  Link("round", "round");
  // c0 -> c1 -> ... -> c40 -> file: 41 links from c0, 40 from c1.
  for (int i = 0; i <= 40; ++i) {
    Link("c" + std::to_string(i), i == 40 ? "file" : "c" + std::to_string(i + 1));
  }
  Folder("open", 0777);
  Folder("sticky", 01777);
  const std::string canonical = fs::canonical(scratch_.path()).string();
  struct Case {
    const char* what;
    std::string path;
    fw::TrustedPlace::Options options;
    Outcome expected;
  };
  const Case cases[] = {
      {"a file", At("file"), {}, Through(canonical + "/file")},
      {"an absolute link of the person's", At("absolute"), {}, Through(canonical + "/file")},
      {"a relative link", At("relative"), {}, Through(canonical + "/file")},
      {"a link to a folder on the way",
       At("to-folder/inner"),
       {},
       Through(canonical + "/sub/inner")},
      {"up and down again", At("sub/../file"), {}, Through(canonical + "/file")},
      {"the link itself", At("absolute"), {.follow_last = false}, Through(canonical + "/absolute")},
      {"a folder itself", At("sub/."), {}, Through(canonical + "/sub")},
      {"nothing there yet", At("sub/new"), {}, Through(canonical + "/sub/new")},
      {"a link to itself", At("round"), {}, Failing(ELOOP)},
      {"40 links", At("c1"), {}, Through(canonical + "/file")},
      {"41 links", At("c0"), {}, Failing(ELOOP)},
      {"a file on the way", At("file/below"), {}, Failing(ENOTDIR)},
      {"a folder everybody may write",
       At("open/x"),
       {},
       Refused("\"" + canonical + "/open\", a folder that everybody may change")},
      {"a sticky folder everybody may write", At("sticky/x"), {}, Through(canonical + "/sticky/x")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Walk(c.path, c.options), c.expected);
  }
  // Debian's /bin is root's link to usr/bin, and /bin/sh root's link to dash.
  struct stat bin {};
  ASSERT_EQ(::lstat("/bin", &bin), 0);
  EXPECT_TRUE(S_ISLNK(bin.st_mode) && bin.st_uid == 0);
  EXPECT_EQ(Walk("/bin/sh"), Through(fs::canonical("/bin/sh").string()));
}

// A folder missing on the way is made only where the path itself names it, private to
// the person whatever the umask allows; one that a link names (a sync folder not
// mounted) is left missing.
TEST_F(TrustedPathTest, MissingFoldersAreMadeOnlyWhereThePathNamesThem) {
  const mode_t saved = ::umask(022);
  Link("unmounted", At("gone"));
  Link("catalogue", "gone/catalogue.plist");
  const fw::TrustedPlace::Options make{.make_folders = true};
  const std::string canonical = fs::canonical(scratch_.path()).string();
  EXPECT_EQ(Walk(At("new/deeper/file"), make), Through(canonical + "/new/deeper/file"));
  for (const char* made : {"new", "new/deeper"}) {
    struct stat st {};
    ASSERT_EQ(::lstat(At(made).c_str(), &st), 0) << made;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << made;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
  }
  EXPECT_EQ(Walk(At("other/file")), Failing(ENOENT));
  EXPECT_FALSE(fs::exists(At("other")));
  EXPECT_EQ(Walk(At("unmounted/file"), make), Failing(ENOENT));
  EXPECT_EQ(Walk(At("catalogue"), make), Failing(ENOENT));
  EXPECT_FALSE(fs::exists(fs::symlink_status(At("gone"))));
  ::umask(saved);
}

// ---- Other accounts (root only)

// The walk of `path` as `account` (root itself when none), in a child process that
// becomes it.
Outcome WalkAs(const testsupport::Account* account, const std::string& path) {
  if (account == nullptr) return Walk(path);
  int pipe[2];
  if (::pipe(pipe) != 0) return Failing(errno);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    if (!testsupport::BecomeAccount(*account, 022)) ::_exit(2);
    const Outcome o = Walk(path);
    const std::string text = std::to_string(o.error) + "\n" + o.path + "\n" + o.untrusted;
    const bool written =
        ::write(pipe[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(written ? 0 : 3);
  }
  ::close(pipe[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the walk as " << account->name;
  Outcome o;
  const std::size_t first = text.find('\n');
  const std::size_t second = text.find('\n', first + 1);
  if (first == std::string::npos || second == std::string::npos) return Failing(EIO);
  o.error = std::stoi(text.substr(0, first));
  o.path = text.substr(first + 1, second - first - 1);
  o.untrusted = text.substr(second + 1);
  return o;
}

// Nobody goes through another account's link, nor a folder that another account may
// change: one of theirs, or one a group with other members may write; a group's shared
// folder (set-group-ID, the group may write, others may not) is gone through by its
// members, whoever of them owns it. Root goes through nothing of another account's, no
// shared folder either, and works on no other account's file.
TEST_F(TrustedPathTest, AnotherAccountsLinksAndFoldersAreNeverGoneThrough) {
  const std::optional<testsupport::People> people = testsupport::TestPeople();
  if (!people) GTEST_SKIP() << "needs root and the test accounts pt-locks-a and pt-locks-b";
  const testsupport::Account& a = people->a;
  const testsupport::Account& b = people->b;
  // Where the accounts may pass through to what is theirs.
  testsupport::TempDir scene("trusted-path-people", "/tmp");
  ASSERT_EQ(::chmod(scene.path().c_str(), 0711), 0);
  const auto at = [&](const std::string& name) { return scene.File(name); };
  const auto folder = [&](const std::string& name, uid_t uid, gid_t gid, mode_t mode) {
    fs::create_directory(at(name));
    ASSERT_EQ(::chown(at(name).c_str(), uid, gid), 0);
    ASSERT_EQ(::chmod(at(name).c_str(), mode), 0);
    testsupport::WriteFile(at(name + "/x"), "x");
  };
  const auto link = [&](const std::string& name, const std::string& to, uid_t uid, gid_t gid) {
    fs::create_symlink(to, at(name));
    ASSERT_EQ(::lchown(at(name).c_str(), uid, gid), 0);
  };
  folder("a-home", a.uid, a.gid, 0700);
  link("a-link", at("a-home/x"), a.uid, a.gid);
  link("b-link", at("a-home/x"), b.uid, b.gid);
  link("root-link", at("a-home/x"), 0, 0);
  folder("b-folder", b.uid, b.gid, 0755);
  folder("group-writable", a.uid, a.shared_group, 0770);
  folder("private-group", a.uid, a.gid, 0770);
  folder("shared-by-b", b.uid, a.shared_group, 02770);
  folder("shared-by-root", 0, a.shared_group, 02770);
  link("shared-by-root/b-link", at("a-home/x"), b.uid, b.gid);
  folder("b-private-shared", b.uid, b.gid, 02770);
  folder("sticky", 0, 0, 01777);
  link("sticky/b-link", at("a-home/x"), b.uid, b.gid);
  link("sticky/a-link", at("a-home/x"), a.uid, a.gid);
  folder("root-folder", 0, 0, 0755);
  testsupport::WriteFile(at("root-folder/a-file"), "a");
  ASSERT_EQ(::chown(at("root-folder/a-file").c_str(), a.uid, a.gid), 0);
  link("root-folder/a-link", at("root-folder/x"), a.uid, a.gid);

  const auto of = [&](const std::string& name, const std::string& what, const std::string& whose) {
    return Refused("\"" + at(name) + "\", a " + what + " that belongs to the account " + whose);
  };
  const auto group = [&](const std::string& name) {
    return Refused("\"" + at(name) +
                   "\", a folder that the members of the group pt-locks-g may change");
  };
  struct Case {
    const char* what;
    const testsupport::Account* as;  // nullptr: root
    std::string path;
    Outcome expected;
  };
  const Case cases[] = {
      {"the person's own link", &a, at("a-link"), Through(at("a-home/x"))},
      {"root's link", &a, at("root-link"), Through(at("a-home/x"))},
      {"another account's link", &a, at("b-link"), of("b-link", "link", "pt-locks-b")},
      {"another account's folder", &a, at("b-folder/x"), of("b-folder", "folder", "pt-locks-b")},
      {"a folder a group with another member may write", &a, at("group-writable/x"),
       group("group-writable")},
      {"a folder only the person's own group may write", &a, at("private-group/x"),
       Through(at("private-group/x"))},
      {"a shared folder of another member's", &a, at("shared-by-b/x"),
       Through(at("shared-by-b/x"))},
      {"a shared folder of root's", &a, at("shared-by-root/x"), Through(at("shared-by-root/x"))},
      {"another member's link in a shared folder", &a, at("shared-by-root/b-link"),
       of("shared-by-root/b-link", "link", "pt-locks-b")},
      {"a shared folder of a group the person is not in", &a, at("b-private-shared/x"),
       of("b-private-shared", "folder", "pt-locks-b")},
      {"another account's link in a sticky folder", &a, at("sticky/b-link"),
       of("sticky/b-link", "link", "pt-locks-b")},
      {"the person's link in a sticky folder", &a, at("sticky/a-link"), Through(at("a-home/x"))},
      {"root in an account's folder", nullptr, at("a-home/x"),
       of("a-home", "folder", "pt-locks-a")},
      {"root through an account's link", nullptr, at("root-folder/a-link"),
       of("root-folder/a-link", "link", "pt-locks-a")},
      {"root on an account's file", nullptr, at("root-folder/a-file"),
       of("root-folder/a-file", "file", "pt-locks-a")},
      {"root in a shared folder", nullptr, at("shared-by-root/x"), group("shared-by-root")},
      {"root in a folder of its own", nullptr, at("root-folder/x"), Through(at("root-folder/x"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WalkAs(c.as, c.path), c.expected);
  }
}

}  // namespace
