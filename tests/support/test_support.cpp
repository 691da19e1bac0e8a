/*
 * Carries out the shared test helpers with plain POSIX calls and gtest. Scratch folders,
 * environment overrides and capability changes are undone by destructors, while the work that must
 * run as another user or under a file size limit runs in a forked child whose exit status carries
 * the outcome back. The fake programs are shell scripts that write each record to a ".part" file
 * and then rename it, so Recorded and the Wait helpers, all built on one polling loop, see only
 * finished records. Test accounts are looked up first and made with the system tools only when
 * missing.
 */
#include "tests/support/test_support.h"

#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

// A file that cannot be opened gives a null buffer, whose insertion sets a fail bit on `text` and
// leaves it empty.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream truncates the file and closes it at the end of the statement; failures go
// unreported.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// lstat rather than stat, so a link reports its own owner; should lstat fail, the zeroed `st`
// reports owner 0. An entry reads like "name 1000 -> target".
std::vector<std::string> Holdings(const fs::path& folder) {
  std::vector<std::string> held;
  for (const auto& entry : fs::directory_iterator(folder)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    held.push_back(entry.path().filename().string() + " " + std::to_string(st.st_uid) + " " +
                   (fs::is_symlink(entry.symlink_status())
                        ? "-> " + fs::read_symlink(entry.path()).string()
                    : fs::is_regular_file(entry.symlink_status()) ? ReadFile(entry.path())
                                                                  : std::string("(other)")));
  }
  // Directory order is unspecified, so sorting keeps two listings of the same contents equal.
  std::sort(held.begin(), held.end());
  return held;
}

TempDir::TempDir(const std::string& prefix, const fs::path& parent) {
  std::string pattern = (parent / (prefix + "-XXXXXX")).string();
  // mkdtemp fills in the XXXXXX of `pattern` in place, so afterwards `pattern` names the folder it
  // made.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a scratch folder " + pattern + ": " +
                             std::strerror(errno));
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing, even when the folder is already
  // gone.
  fs::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(const std::string& name, const std::string& value) : name_(name) {
  // An unset variable leaves `old_` empty, so the destructor removes the variable instead of
  // setting it to "".
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  Set(value);
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

void ScopedEnv::Set(const std::string& value) const { ::setenv(name_.c_str(), value.c_str(), 1); }

namespace {

// Failed parts of the running test so far; 0 outside a test. Read before and after the body, so
// only the body's own failures count.
int FailedParts() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) return 0;
  const ::testing::TestResult* result = test->result();
  int failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i) {
    if (result->GetTestPartResult(i).failed()) ++failed;
  }
  return failed;
}

}  // namespace

bool AsOrdinaryUser(const fs::path& dir, const std::function<void()>& body) {
  if (::geteuid() != 0) {
    body();
    return true;
  }
  constexpr uid_t kNobody = 65534;
  constexpr int kUnreachable = 77;
  // A TMPDIR the user may write: the test's own is root's, and what the body put in /tmp
  // instead would be left there unseen.
  TempDir tmp("nobody-tmp");
  // Buffered output is flushed before fork so that the child does not print it a second time.
  std::fflush(nullptr);
  // `tmp` belongs to the parent: the child leaves through _exit, which runs no destructors, so
  // only the parent removes the folder.
  const pid_t child = ::fork();
  if (child < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return true;
  }
  if (child == 0) {
    std::error_code ignored;
    (void)::lchown(tmp.path().c_str(), kNobody, kNobody);
    (void)::lchown(dir.c_str(), kNobody, kNobody);
    // lchown changes links themselves, never their targets; errors while walking are ignored.
    for (auto it = fs::recursive_directory_iterator(dir, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      (void)::lchown(it->path().c_str(), kNobody, kNobody);
    }
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    // Groups and gid are dropped before the uid, because once the process is nobody it may no
    // longer change them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      std::fprintf(stderr, "cannot become nobody: %s\n", std::strerror(errno));
      std::fflush(nullptr);
      ::_exit(1);
    }
    // Checked after the switch, so it reflects nobody's own permissions; this exit code is the
    // only one that makes the parent return false.
    if (::access(dir.c_str(), R_OK | W_OK | X_OK) != 0) ::_exit(kUnreachable);
    const int before = FailedParts();
    body();
    // E.g. 2 failures before and 3 after give 1, and the child exits with 1.
    const int failed = FailedParts() - before;
    std::fflush(nullptr);
    ::_exit(failed == 0 ? 0 : 1);
  }
  int status = 0;
  // waitpid is retried while a signal interrupts it.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kUnreachable) return false;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "what ran as the user nobody failed (see above)";
  std::error_code ignored;
  // Anything the body left in its TMPDIR fails the test, even when the body itself passed.
  for (const auto& left : fs::directory_iterator(tmp.path(), ignored))
    ADD_FAILURE() << "what ran as the user nobody left " << left.path() << " in its TMPDIR";
  return true;
}

OrdinaryFileAccess::OrdinaryFileAccess() {
  // On failure `lowered_` stays false and the destructor changes nothing.
  if (::syscall(SYS_capget, &header_, saved_) != 0) return;
  __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
  // Both capabilities sit in the low 32 bits, hence entry 0 only. Only the effective set is
  // cleared; the permitted set keeps them, so the destructor can raise them again.
  lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
  lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
}

OrdinaryFileAccess::~OrdinaryFileAccess() {
  // capset acts on the calling thread, so the object should be destroyed on the thread that made
  // it.
  if (lowered_) ::syscall(SYS_capset, &header_, saved_);
}

int WithFileSizeLimit(std::uint64_t max_bytes, const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // Ignored, the signal leaves the failed write to report EFBIG.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(max_bytes);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
    // Only the low 8 bits of the exit status reach the parent, so `body` should return 0 to 255.
    const int result = body();
    std::fflush(nullptr);
    ::_exit(result);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ExpandingBinaryPlist(std::size_t references, std::size_t length,
                                 std::optional<std::size_t> last_length) {
  // The low `bytes` bytes of `value`, most significant first: bigEndian(258, 2) gives the bytes 1
  // and 2.
  auto bigEndian = [](std::uint64_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xff);
    return out;
  };
  // The array's count in its header includes the extra reference to the "y" text.
  const std::size_t entries = references + (last_length ? 1 : 0);
  std::vector<std::string> objects = {
      std::string("\xD1\x01\x02", 3),  // the dictionary {object 1: object 2}
      std::string("\x51") + "a",       // the key "a"
      std::string("\xAF\x12") + bigEndian(entries, 4) + std::string(references, '\x03') +
          (last_length ? "\x04" : ""),
      std::string("\x5F\x11") + bigEndian(length, 2) + std::string(length, 'x'),
  };
  if (last_length) {
    objects.push_back(std::string("\x5F\x11") + bigEndian(*last_length, 2) +
                      std::string(*last_length, 'y'));
  }
  std::string file = "bplist00";
  std::vector<std::uint64_t> offsets;
  // Each offset is taken before its object is appended. With references 2, length 1 and no last
  // text, the objects take 3, 2, 8 and 5 bytes after the 8-byte header, at offsets 8, 11, 13 and
  // 21.
  for (const std::string& object : objects) {
    offsets.push_back(file.size());
    file += object;
  }
  // The offset table starts right after the objects: 26 in that example.
  const std::uint64_t table = file.size();
  for (const std::uint64_t offset : offsets) file += bigEndian(offset, 4);
  // The trailer: offsets of 4 bytes, references of 1, the objects, the top one, the table.
  file += std::string(6, '\0') + '\x04' + '\x01' + bigEndian(objects.size(), 8) + bigEndian(0, 8) +
          bigEndian(table, 8);
  return file;
}

std::string RandomHex(int digits) {
  std::random_device device;
  // Seeded afresh on every call; a `digits` of zero or below gives "".
  std::mt19937_64 bits(device());
  const char* hex = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < digits; ++i) text += hex[bits() % 16];
  return text;
}

namespace {

// Polls every 10 ms, 3000 times at most.
template <typename Done>
bool Poll(Done done) {
  // 3000 rounds of 10 ms put the bound at about 30 seconds plus the time `done` itself takes.
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    ::usleep(10000);
  }
  return false;
}

}  // namespace

bool WaitUntil(const std::function<bool()>& done) { return Poll(done); }

bool WaitFor(const fs::path& path) {
  return Poll([&] { return fs::exists(path); });
}

bool WaitUntilEmpty(const fs::path& dir) {
  return Poll([&] { return fs::is_empty(dir); });
}

bool WaitForText(const fs::path& path, const std::string& text) {
  // A missing file reads as empty, so this keeps waiting rather than failing.
  return Poll([&] { return ReadFile(path).find(text) != std::string::npos; });
}

FakePrograms::FakePrograms(fs::path bin, fs::path rec)
    : bin_(std::move(bin)), rec_(std::move(rec)) {}

void FakePrograms::Add(const std::string& name, const std::string& before,
                       const std::string& after) const {
  const fs::path path = bin_ / name;
  // $R and $N sit inside single quotes, so neither the record path nor `name` may contain a single
  // quote.
  std::ofstream(path) << "#!/bin/sh\nR='" << rec_.string() << "'\nN='" << name << "'\n"
                      << before
                      << "printf '%s\\0' \"$@\" > \"$R/$N.part\"\n"
                         "/usr/bin/env -0 > \"$R/$N.env\"\n"
                         "/bin/mv \"$R/$N.part\" \"$R/$N.argv\"\n"
                      << after;
  ::chmod(path.c_str(), 0755);
}

// For "xterm -T t -e ssh host" the terminal skips to -e and runs "ssh host", writing its output
// and then its status.
void FakePrograms::AddLaunchPrograms() const {
  // What runs in the terminal writes to "<name>.out"; its exit status goes to
  // "<name>.status" once it has ended.
  const std::string run_rest =
      "while [ $# -gt 0 ]; do a=$1; shift; case $a in -e|-x) break;; esac; done\n"
      "\"$@\" >\"$R/$N.out\" 2>&1\necho $? >\"$R/$N.part-status\"\n"
      "/bin/mv \"$R/$N.part-status\" \"$R/$N.status\"\n";
  for (const char* t : {"x-terminal-emulator", "xterm", "terminator"}) Add(t, "", run_rest);
  for (const char* c : {"sftp", "telnet", "xdg-open"}) Add(c, "");
  // lftp reads its commands from descriptor 3.
  Add("lftp", "",
      "if [ -e /proc/self/fd/3 ]; then /bin/cat <&3 >\"$R/lftp.part-input\";"
      " /bin/mv \"$R/lftp.part-input\" \"$R/lftp.input\"; fi\n");
  // With -Q it answers and exits before recording, so such a call leaves no argv record.
  Add("ssh",
      "if [ \"$1\" = -Q ]; then\n"
      "  case \"$2\" in cipher) printf 'aes128-ctr\\naes256-ctr\\n';;"
      " protocol-version) printf '2\\n';; esac\n  exit 0\nfi\n");
  // "sshpass -d 5 ssh host" reads the first line of descriptor 5, drops "-d 5" and execs "ssh
  // host".
  Add("sshpass", "", std::string(kSshpassReads) + "shift 2\nexec \"$@\"\n");
  // Knows the key of every host; records nothing, like ssh -Q.
  Add("ssh-keygen",
      "if [ \"$1\" = -F ]; then\n"
      "  printf '# Host %s found: line 1\\n%s ssh-ed25519 AAAAC3Nz\\n' \"$2\" \"$2\"\n  exit 0\n"
      "fi\nexit 1\n");
}

std::vector<std::string> FakePrograms::Recorded(const std::string& name) const {
  const fs::path path = rec_ / (name + ".argv");
  if (!WaitFor(path)) return {"<" + name + " never started>"};
  const std::string text = ReadFile(path);
  std::vector<std::string> args;
  std::size_t start = 0;
  // Each argument ends in a NUL, so no empty trailing element appears; a program started with no
  // arguments gives an empty vector.
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
    args.push_back(text.substr(start, end - start));
  }
  return args;
}

void FakePrograms::ClearRecords() const {
  // A program of the last case may still be writing a record.
  for (int i = 0; i < 100; ++i) {
    std::error_code busy;
    fs::remove_all(rec_, busy);
    if (!busy) break;
    ::usleep(10000);
  }
  fs::create_directories(rec_);
}

std::vector<std::string> DesktopWithoutProgramsEnv(const fs::path& dir) {
  for (const char* sub : {"home", "data", "config", "shared"}) fs::create_directories(dir / sub);
  // Where xdg-mime asks `mimetype` (libfile-mimeinfo-perl, which xdg-utils recommends)
  // for a file's type, that reads the MIME database from the data folders: the system's
  // stays in sight, without the programs registered beside it. A folder of its own, so
  // that nothing written to the data home reaches the system's.
  std::error_code ignored;
  // The error is ignored, so a second call on the same folder, which finds the link there, does
  // not throw.
  fs::create_directory_symlink("/usr/share/mime", dir / "shared" / "mime", ignored);
  const std::string data = (dir / "data").string(), config = (dir / "config").string();
  return {"PATH=/usr/bin:/bin",        "HOME=" + (dir / "home").string(),
          "XDG_DATA_HOME=" + data,     "XDG_DATA_DIRS=" + data + ":" + (dir / "shared").string(),
          "XDG_CONFIG_HOME=" + config, "XDG_CONFIG_DIRS=" + config,
          "BROWSER=/bin/false",        "DISPLAY=",
          "WAYLAND_DISPLAY=",          "XDG_CURRENT_DESKTOP=",
          "DESKTOP_SESSION=",          "KDE_FULL_SESSION=",
          "GNOME_DESKTOP_SESSION_ID="};
}

DesktopWithoutPrograms::DesktopWithoutPrograms() {
  for (const auto& entry : DesktopWithoutProgramsEnv(dir_.path())) {
    const std::size_t equals = entry.find('=');
    // Split at the first '='; entries such as "DISPLAY=" set the variable to the empty string
    // rather than removing it.
    env_.push_back(std::make_unique<ScopedEnv>(entry.substr(0, equals), entry.substr(equals + 1)));
  }
}

bool HasPrivateTestKeyring() {
  // Only the exact value "1" counts.
  const char* session = std::getenv("PORTULAN_TEST_KEYRING");
  return session != nullptr && std::string(session) == "1";
}

namespace {

// Runs a system tool to its end; its exit status, -1 when it could not run.
int RunTool(std::vector<std::string> argv) {
  std::vector<char*> args;
  // `argv` is taken by value, so these writable pointers stay valid until the spawn. posix_spawn
  // does not search PATH: args[0] must be a full path.
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<Account> FindAccount(const std::string& name, const std::string& group_name) {
  const passwd* user = ::getpwnam(name.c_str());
  const struct group* shared = ::getgrnam(group_name.c_str());
  if (user == nullptr || shared == nullptr) return std::nullopt;
  bool member = false;
  // Only names listed as members count; having the group as primary group alone does not.
  for (char** m = shared->gr_mem; *m != nullptr; ++m) member = member || name == *m;
  if (!member) return std::nullopt;
  return Account{name, user->pw_uid, user->pw_gid, shared->gr_gid};
}

}  // namespace

std::optional<Account> TestAccount(const std::string& name, const std::string& group) {
  // Test programs that run at the same time may make them at once: the tools then wait
  // for each other's lock or find the account made, so a few rounds settle it.
  for (int round = 0; round < 20; ++round) {
    // Tool failures are not checked here: the next lookup decides, and the final one after 20
    // rounds gives the answer.
    if (auto account = FindAccount(name, group)) return account;
    // Without root the tools cannot help, so one failed lookup ends it.
    if (::geteuid() != 0) return std::nullopt;
    if (::getgrnam(group.c_str()) == nullptr) RunTool({"/usr/sbin/groupadd", group});
    if (::getpwnam(name.c_str()) == nullptr) {
      RunTool({"/usr/sbin/useradd", "-M", "-s", "/usr/sbin/nologin", "-G", group, name});
    } else {
      // The user exists but is not yet in the group, so it is added with -a to keep its other
      // groups.
      RunTool({"/usr/sbin/usermod", "-a", "-G", group, name});
    }
  }
  return FindAccount(name, group);
}

std::optional<People> TestPeople() {
  if (::geteuid() != 0) return std::nullopt;
  auto a = TestAccount("pt-locks-a", "pt-locks-g");
  auto b = TestAccount("pt-locks-b", "pt-locks-g");
  if (!a || !b) return std::nullopt;
  return People{*a, *b};
}

bool BecomeAccount(const Account& account, mode_t mask) {
  ::umask(mask);
  // The && chain stops at the first failure; the user id changes last, since afterwards the groups
  // could no longer be changed.
  return ::initgroups(account.name.c_str(), account.gid) == 0 && ::setgid(account.gid) == 0 &&
         ::setuid(account.uid) == 0;
}

}  // namespace testsupport
