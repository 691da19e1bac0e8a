// Documents that several accounts can reach: a folder a group shares, and root with an
// account's folder. A document is read and saved only through what nobody else could
// change, also while another account swaps a folder on the way for a link, many times a
// millisecond. Runs as root, which becomes the test accounts in child processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plist_test_util.h"

using namespace plisttest;

namespace {

namespace fs = std::filesystem;

constexpr const char* kNeedsPeople =
    "needs root, to be the test accounts pt-locks-a and pt-locks-b of the group pt-locks-g";

int WaitFor(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

int FailedParts() {
  const ::testing::TestResult* result =
      ::testing::UnitTest::GetInstance()->current_test_info()->result();
  int failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i)
    failed += result->GetTestPartResult(i).failed() ? 1 : 0;
  return failed;
}

// Runs `body` as `account` in a child process; its failures fail the calling test.
void As(const testsupport::Account& account, const std::function<void()>& body) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!testsupport::BecomeAccount(account, 022)) ::_exit(2);
    const int before = FailedParts();
    body();
    std::fflush(nullptr);
    ::_exit(FailedParts() == before ? 0 : 1);
  }
  const int status = WaitFor(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "what ran as " << account.name << " failed (see above)";
}

// A scene every account may pass through to what is theirs, each item given its owner
// and mode.
class Scene {
 public:
  Scene() { ::chmod(dir_.path().c_str(), 0711); }
  std::string At(const std::string& name) const { return dir_.File(name); }
  void Folder(const std::string& name, uid_t uid, gid_t gid, mode_t mode) const {
    fs::create_directory(At(name));
    Give(name, uid, gid, mode);
  }
  void File(const std::string& name, const std::string& bytes, uid_t uid, gid_t gid,
            mode_t mode) const {
    WriteFile(At(name), bytes);
    Give(name, uid, gid, mode);
  }
  void Link(const std::string& name, const std::string& to, uid_t uid, gid_t gid) const {
    fs::create_symlink(to, At(name));
    if (::lchown(At(name).c_str(), uid, gid) != 0) throw std::runtime_error("lchown " + name);
  }
  // The names in a folder of the scene.
  std::vector<std::string> Names(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(At(folder)))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  void Give(const std::string& name, uid_t uid, gid_t gid, mode_t mode) const {
    // In this order: a change of owner may clear the set-group-ID bit.
    if (::chown(At(name).c_str(), uid, gid) != 0 || ::chmod(At(name).c_str(), mode) != 0)
      throw std::runtime_error("cannot give " + name);
  }
  testsupport::TempDir dir_{"plist-people", "/tmp"};
};

const std::string kCatalogue =
    kDefaultHead + "\t<key>Label</key>\n\t<string>ours</string>\n" + kTail;
const std::string kKeys = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI the-persons-own-key\n";

// In a folder a group shares, each member reads and saves the catalogue there, and it
// stays the group's to share. Once another member has put a link of theirs to a file of
// the person's in its place, the person's document reads nothing through it and saves
// nothing: the file it led to stays as it was, and nothing is made in the shared folder.
TEST(OtherAccounts, AMembersLinkInASharedFolderIsNeitherReadNorWrittenThrough) {
  const std::optional<testsupport::People> people = testsupport::TestPeople();
  if (!people) GTEST_SKIP() << kNeedsPeople;
  const testsupport::Account& a = people->a;
  const testsupport::Account& b = people->b;
  Scene scene;
  scene.Folder("team", 0, a.shared_group, 02770);
  scene.File("team/catalogue.plist", kCatalogue, a.uid, a.shared_group, 0660);
  scene.Folder("a-home", a.uid, a.gid, 0700);
  scene.File("a-home/authorized_keys", kKeys, a.uid, a.gid, 0600);
  const std::string catalogue = scene.At("team/catalogue.plist");

  for (const testsupport::Account* member : {&a, &b}) {
    SCOPED_TRACE(member->name);
    const std::string label = member->name;
    As(*member, [&] {
      TestDoc doc{fw::FolderItem(catalogue)};
      ASSERT_FALSE(doc.error) << doc.errorMessage;
      EXPECT_EQ(doc.root->GetString("Label"), a.name == label ? "ours" : a.name);
      doc.root->SetString("Label", label);
      doc.Save(true);
      EXPECT_FALSE(doc.error) << doc.errorMessage;
    });
    EXPECT_NE(ReadFile(catalogue).find("<string>" + label + "</string>"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(catalogue.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, member->uid);
    EXPECT_EQ(st.st_gid, a.shared_group);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
  }

  As(b, [&] {
    ASSERT_EQ(::unlink(catalogue.c_str()), 0);
    ASSERT_EQ(::symlink(scene.At("a-home/authorized_keys").c_str(), catalogue.c_str()), 0);
  });
  As(a, [&] {
    TestDoc doc{fw::FolderItem(catalogue)};
    EXPECT_TRUE(doc.error);
    EXPECT_TRUE(doc.keepsFile());
    EXPECT_NE(doc.errorMessage.find("\"" + catalogue + "\", a link that belongs to the account " +
                                    b.name),
              std::string::npos)
        << doc.errorMessage;
    EXPECT_EQ(doc.root->count(), 0);
    doc.root->SetString("Label", "written through the link");
    doc.Save(true);
    EXPECT_TRUE(doc.error);
  });
  EXPECT_EQ(ReadFile(scene.At("a-home/authorized_keys")), kKeys);
  EXPECT_EQ(scene.Names("team"), std::vector<std::string>{"catalogue.plist"});
  EXPECT_EQ(scene.Names("a-home"), std::vector<std::string>{"authorized_keys"});
}

// Another account that owns a folder on the way swaps it with a link of its own to a
// folder that holds a file of the same name, as fast as it can, while saves go on: no
// save ever lands in that folder. For a member of a shared folder with another member's
// folder in it, and for root with an account's folder (which root goes through not at
// all).
TEST(OtherAccounts, SavesNeverLandWhereAFolderSwappedForALinkLeads) {
  const std::optional<testsupport::People> people = testsupport::TestPeople();
  if (!people) GTEST_SKIP() << kNeedsPeople;
  const testsupport::Account& a = people->a;
  const testsupport::Account& b = people->b;
  constexpr int kSaves = 300;
  struct Case {
    const char* what;
    const testsupport::Account* saver;    // nullptr: root
    const testsupport::Account* swapper;  // owns the folder on the way
    std::function<void(const Scene&)> make;
    bool saved;  // whether saves land in the folder swapped (else none is made)
  };
  const auto protect = [](const Scene& scene, uid_t uid, gid_t gid) {
    scene.Folder("protected", uid, gid, 0700);
    scene.File("protected/catalogue.plist", kKeys, uid, gid, 0600);
  };
  const Case cases[] = {
      {"a member, another member's folder in the shared folder", &a, &b,
       [&](const Scene& scene) {
         scene.Folder("way", 0, a.shared_group, 02770);
         scene.Folder("way/sub", b.uid, a.shared_group, 02770);
         scene.File("way/sub/catalogue.plist", kCatalogue, a.uid, a.shared_group, 0660);
         protect(scene, a.uid, a.gid);
         scene.Link("way/away", scene.At("protected"), b.uid, b.gid);
       },
       true},
      {"root, an account's configuration folder", nullptr, &a,
       [&](const Scene& scene) {
         scene.Folder("way", a.uid, a.gid, 0755);
         scene.Folder("way/sub", a.uid, a.gid, 0755);
         scene.File("way/sub/catalogue.plist", kCatalogue, a.uid, a.gid, 0644);
         protect(scene, 0, 0);
         scene.Link("way/away", scene.At("protected"), a.uid, a.gid);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    c.make(scene);
    const std::string catalogue = scene.At("way/sub/catalogue.plist");
    // The swapper starts once the document is loaded, and says when it has swapped once.
    int go[2], swapped[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(swapped), 0);
    std::fflush(nullptr);
    const pid_t swapper = ::fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
      if (!testsupport::BecomeAccount(*c.swapper, 022)) ::_exit(2);
      char byte = 0;
      if (::read(go[0], &byte, 1) != 1) ::_exit(3);
      const std::string folder = scene.At("way/sub"), link = scene.At("way/away");
      for (bool told = false;; ::usleep(500)) {
        if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) != 0)
          ::_exit(4);
        if (!told) told = ::write(swapped[1], "s", 1) == 1;
      }
    }
    const auto saves = [&] {
      // Loaded once, then saved again and again, as the program does.
      TestDoc doc{fw::FolderItem(catalogue)};
      char byte = 0;
      ASSERT_EQ(::write(go[1], "g", 1), 1);
      ASSERT_EQ(::read(swapped[0], &byte, 1), 1) << "the swapper never swapped";
      for (int i = 0; i < kSaves; ++i) {
        doc.root->SetString("Saved", std::to_string(i));
        doc.Save(true);
      }
    };
    if (c.saver != nullptr) {
      As(*c.saver, saves);
    } else {
      saves();
    }
    ::kill(swapper, SIGKILL);
    const int status = WaitFor(swapper);
    for (const int fd : {go[0], go[1], swapped[0], swapped[1]}) ::close(fd);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the swapper stopped swapping: " << status;
    EXPECT_EQ(ReadFile(scene.At("protected/catalogue.plist")), kKeys);
    EXPECT_EQ(scene.Names("protected"), std::vector<std::string>{"catalogue.plist"});
    // The folder swapped, under whichever name it was left.
    const std::string real = fs::is_symlink(scene.At("way/sub")) ? "way/away" : "way/sub";
    EXPECT_EQ(scene.Names(real), std::vector<std::string>{"catalogue.plist"});
    EXPECT_EQ(
        ReadFile(scene.At(real + "/catalogue.plist")).find("<key>Saved</key>") != std::string::npos,
        c.saved);
  }
}

}  // namespace
