// Small helpers that several test programs share: files as bytes, scratch folders,
// environment variables set for a while, stand-in programs that record how they were
// started, random names, and the check for the private test keyring.
#pragma once

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// The whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Replaces the file with `bytes`.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// What the folder holds, sorted: each name with its owner and what is there (a link's
// text, a file's bytes, "(other)" for anything else), so that a test sees any change.
std::vector<std::string> Holdings(const std::filesystem::path& folder);

// A fresh private folder "<parent>/<prefix>-XXXXXX", removed with all it holds when the
// object goes. Throws std::runtime_error when the folder cannot be made.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix,
                   const std::filesystem::path& parent = std::filesystem::temp_directory_path());
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` inside the folder.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Sets an environment variable for the life of the object and puts back the old value
// (or removes the variable again when it had none).
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void Set(const std::string& value) const;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Runs `body` as an ordinary user, who, unlike root, meets every file's permissions.
// Not as root, it runs right here. As root, it runs in a child process of a
// single-threaded test program as the user "nobody" (65534), to whom `dir` and all in it
// are given first, with a TMPDIR of its own; the child prints the body's failures and
// they fail the calling test, as does anything it left in that TMPDIR.
// False, with nothing run, when "nobody" cannot reach `dir`: the caller skips
// (kNoOrdinaryUser).
[[nodiscard]] bool AsOrdinaryUser(const std::filesystem::path& dir,
                                  const std::function<void()>& body);

inline constexpr const char* kNoOrdinaryUser =
    "runs as root, and the user nobody cannot reach the scratch folder";

// While it lives, the calling thread reaches files by their permission bits alone, as
// an ordinary user does: root's overrides of them leave its effective capabilities.
// Without them (an ordinary user) nothing changes.
class OrdinaryFileAccess {
 public:
  OrdinaryFileAccess();
  ~OrdinaryFileAccess();
  OrdinaryFileAccess(const OrdinaryFileAccess&) = delete;
  OrdinaryFileAccess& operator=(const OrdinaryFileAccess&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
  bool lowered_ = false;
};

// Runs `body` in a child process of a single-threaded test program in which no file may
// grow past `max_bytes`, as on a full disk: a write past it fails with EFBIG. What `body`
// returned, or -1 when the child did not end normally.
int WithFileSizeLimit(std::uint64_t max_bytes, const std::function<int()>& body);

// A binary property list of one dictionary whose key "a" holds an array of `references`
// references to one text of `length` (below 65536) letters "x": small on the disk, and
// `references` times the text in its XML form. With `last_length`, the array ends in one
// reference more, to a text of that many (below 65536) letters "y".
std::string ExpandingBinaryPlist(std::size_t references, std::size_t length,
                                 std::optional<std::size_t> last_length = std::nullopt);

// `digits` random upper-case hex digits: names of their own for tests that run in
// parallel on shared state.
std::string RandomHex(int digits);

// Waits up to 30 seconds for `done` to say true; false when it never did.
bool WaitUntil(const std::function<bool()>& done);

// Waits up to 30 seconds for `path` to exist; false when it never did.
bool WaitFor(const std::filesystem::path& path);

// Waits up to 30 seconds for the folder `dir` to be empty; false when it never was.
bool WaitUntilEmpty(const std::filesystem::path& dir);

// Waits up to 30 seconds for the file `path` to hold `text`; false when it never did.
bool WaitForText(const std::filesystem::path& path, const std::string& text);

// Stand-in programs: shell scripts in `bin` (the test's PATH) that each record their
// arguments, NUL-separated, in "<rec>/<name>.argv" and their environment in
// "<rec>/<name>.env". The argv record appears only once complete.
class FakePrograms {
 public:
  FakePrograms(std::filesystem::path bin, std::filesystem::path rec);

  // A program `name` that runs `before`, records, then runs `after`. The scripts see
  // the record folder as $R and their own name as $N.
  void Add(const std::string& name, const std::string& before, const std::string& after = "") const;

  // The stand-ins of a launch: the terminals x-terminal-emulator, xterm and terminator,
  // which run what follows their -e or -x, its output to "<rec>/<terminal>.out" and its
  // exit status to "<rec>/<terminal>.status"; the clients ssh (answering -Q cipher and
  // -Q protocol-version), sftp, telnet and xdg-open; lftp, which copies what it reads
  // on descriptor 3 to "<rec>/lftp.input"; sshpass, which copies the first line of the
  // descriptor it is given with -d (kSshpassReads) to "<rec>/sshpass.password" and runs
  // the rest; and ssh-keygen, which answers -F with a known key for any host.
  void AddLaunchPrograms() const;

  // The line of a stand-in sshpass that reads the password as sshpass does.
  static constexpr const char* kSshpassReads =
      "eval \"/usr/bin/head -n 1 <&$2\" >\"$R/sshpass.part-password\"\n"
      "/bin/mv \"$R/sshpass.part-password\" \"$R/sshpass.password\"\n";

  // The arguments `name` was started with. Programs may start detached, so this waits
  // for the record; "<name never started>" when none appears.
  std::vector<std::string> Recorded(const std::string& name) const;

  // Forgets every record.
  void ClearRecords() const;

  // The full path of stand-in `name`.
  std::string Bin(const std::string& name) const { return (bin_ / name).string(); }

 private:
  std::filesystem::path bin_, rec_;
};

// The environment of a desktop on which the real xdg-open finds no program for anything
// and ends with status 3: data and configuration folders of `dir` (made here, empty but
// for the system's MIME database, as on any desktop), no display, no desktop named, and
// a web browser that fails. As NAME=value entries.
std::vector<std::string> DesktopWithoutProgramsEnv(const std::filesystem::path& dir);

// That environment for this process, for the life of the object.
class DesktopWithoutPrograms {
 public:
  DesktopWithoutPrograms();
  DesktopWithoutPrograms(const DesktopWithoutPrograms&) = delete;
  DesktopWithoutPrograms& operator=(const DesktopWithoutPrograms&) = delete;

 private:
  TempDir dir_{"no-programs"};
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// A throw-away account of the tests: its name, user and primary group, and the shared
// group it is a member of.
struct Account {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  gid_t shared_group = 0;
};

// The account `name`, a member of the group `group`; both are made when missing (root
// only) and stay for later runs. nullopt when they are not there and cannot be made.
std::optional<Account> TestAccount(const std::string& name, const std::string& group);

// Two throw-away accounts who share a group: pt-locks-a and pt-locks-b, members of
// pt-locks-g.
struct People {
  Account a;
  Account b;
};

// Them (TestAccount); nullopt when this process is not root, which alone makes them and
// becomes them, or when they cannot be made.
std::optional<People> TestPeople();

// In a child process before exec: becomes `account` (its groups, then its user) with
// the file mode mask `mask`. False when that failed.
bool BecomeAccount(const Account& account, mode_t mask);

// Whether this process runs inside the test session with its private keyring
// (scripts/with-test-session.sh sets PORTULAN_TEST_KEYRING=1).
bool HasPrivateTestKeyring();

inline constexpr const char* kNeedsTestKeyring =
    "Needs the private test keyring: run through `make test` or "
    "`dbus-run-session -- bash scripts/with-test-session.sh <binary>`";

}  // namespace testsupport

// Skips the current test (use in SetUp or the test body) outside the test session, so
// that no test ever touches the user's own keyring.
#define TESTSUPPORT_SKIP_WITHOUT_TEST_KEYRING() \
  if (::testsupport::HasPrivateTestKeyring()) { \
  } else                                        \
    GTEST_SKIP() << ::testsupport::kNeedsTestKeyring
