// The real program, started as a person starts it: headless, with a scratch
// configuration folder, from a runnable tree of its own where a test damages the
// identity library.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/Startup.h"
#include "platform/framework/core/shell.h"
#include "platform/framework/single_instance.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

const fs::path kTree = PORTULAN_TREE;

// A runnable tree in a scratch folder: the program and, unless told otherwise, its
// identity library.
class ProgramTree {
 public:
  ProgramTree() {
    fs::create_directories(scratch_.path() / "tree" / "bin");
    fs::create_directories(scratch_.path() / "tree" / "lib");
    fs::create_directories(scratch_.path() / "config");
    // A copy, not a link: the program finds its tree from its own resolved path.
    fs::copy_file(kTree / "bin" / "portulan", Program());
  }

  std::string Program() const { return (scratch_.path() / "tree" / "bin" / "portulan").string(); }
  std::string Library() const {
    return (scratch_.path() / "tree" / "lib" / "libstampwell.so.1").string();
  }
  std::string Config() const { return (scratch_.path() / "config").string(); }

  // Runs the program headless until it ends by itself (or a minute passed).
  fw::ShellResult Run() const {
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", Config());
    testsupport::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    fw::ShellOptions options;
    options.timeout = std::chrono::seconds(60);
    return fw::Shell::Execute({Program()}, options);
  }

 private:
  testsupport::TempDir scratch_{"portulan-program"};
};

// How a copy of the program starts besides its configuration folder: what more its new
// process does first (become another user, say), where its standard error goes, and
// the pipes to its standard input and output.
struct StartAs {
  std::function<void()> more;
  std::string errors;
  int input = -1;
  int output = -1;
};

// A copy of the program running in the background with a configuration folder of its
// own, the termination signals as a shell in the foreground leaves them; killed when the
// object goes.
class RunningProgram {
 public:
  RunningProgram(const std::string& program, const std::string& config, const StartAs& as = {}) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      for (const int signal : {SIGTERM, SIGHUP, SIGINT}) ::signal(signal, SIG_DFL);
      if (as.input >= 0) ::dup2(as.input, STDIN_FILENO);
      if (as.output >= 0) ::dup2(as.output, STDOUT_FILENO);
      if (!as.errors.empty()) {
        const int errors =
            ::open(as.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (errors < 0 || ::dup2(errors, STDERR_FILENO) < 0) ::_exit(126);
      }
      if (as.more) as.more();
      ::close_range(3, ~0U, 0);
      ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~RunningProgram() { Kill(); }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool Running() {
    if (pid_ <= 0) return false;
    if (::waitpid(pid_, &status_, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
  }
  void Signal(int signal) const { ::kill(pid_, signal); }
  // Its process id while it runs, or until it was seen to end.
  pid_t Pid() const { return pid_; }
  // Waits until it ended by itself (killing it after 30 seconds); its wait status.
  int Wait() {
    if (!testsupport::WaitUntil([&] { return !Running(); })) Kill();
    return status_;
  }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// How a start that ended by itself went.
struct Ended {
  int status = -1;  // the exit status; -1 when it did not exit
  std::string errors;
};

// Starts the program and waits for its end: its status and what it said on standard
// error.
Ended RunToEnd(const std::string& program, const std::string& config, StartAs as = {}) {
  testsupport::TempDir scratch("portulan-errors");
  // Whoever the program runs as may write it.
  fs::permissions(scratch.path(), fs::perms::all, fs::perm_options::replace);
  as.errors = scratch.File("stderr");
  RunningProgram start(program, config, as);
  const int status = start.Wait();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testsupport::ReadFile(as.errors)};
}

constexpr const char* kBroughtForward =
    "Portulan is already running; its window was brought forward.\n";

// The process that listens on the socket at `path`, however long the path (reached
// through its open folder); nullopt when nobody does, or it takes no more connections
// now. Not the file's identity: a socket made after the last one went may well get its
// inode number.
std::optional<pid_t> ListenerOf(const fs::path& path) {
  const int folder = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const std::string via =
      "/proc/self/fd/" + std::to_string(folder) + "/" + path.filename().string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  via.copy(address.sun_path, sizeof address.sun_path - 1);
  // Never waits at a listener that is stuck with a full queue.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  std::optional<pid_t> listener;
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0) {
    listener = peer.pid;
  }
  ::close(fd);
  ::close(folder);
  return listener;
}

bool Listening(const fs::path& path) { return ListenerOf(path).has_value(); }

// The key the program claims for a configuration folder: its catalogue file.
std::string InstanceKeyFor(const std::string& config) {
  testsupport::ScopedEnv env("XDG_CONFIG_HOME", config);
  return Startup::InstanceKey();
}

// Two starts on one catalogue make one running copy: the second asks the first to come
// forward, says so and ends, so only one process ever writes the catalogue. Other catalogues run
// side by side, and a copy killed outright frees its catalogue for the next start.
TEST(Program, ASecondStartOnTheSameCatalogueBringsTheFirstForwardAndEnds) {
  ProgramTree tree;
  testsupport::WriteFile(tree.Library(),
                         testsupport::ReadFile(kTree / "lib" / "libstampwell.so.1"));
  testsupport::TempDir otherConfig("portulan-other");
  const std::string socket = fw::SingleInstanceSocket(InstanceKeyFor(tree.Config()));
  const std::string otherSocket =
      fw::SingleInstanceSocket(InstanceKeyFor(otherConfig.path().string()));
  ASSERT_FALSE(socket.empty());
  ASSERT_NE(socket, otherSocket);

  RunningProgram first(tree.Program(), tree.Config());
  ASSERT_TRUE(testsupport::WaitFor(socket));
  // Said on standard error, where a script that started it looks.
  const Ended second = RunToEnd(tree.Program(), tree.Config());
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.errors, kBroughtForward);
  EXPECT_TRUE(first.Running());

  RunningProgram other(tree.Program(), otherConfig.path().string());
  EXPECT_TRUE(testsupport::WaitFor(otherSocket));
  EXPECT_TRUE(other.Running());
  EXPECT_TRUE(first.Running());

  // Killed outright, the first leaves its socket behind, where nobody listens.
  first.Kill();
  ASSERT_TRUE(fs::exists(socket));
  ASSERT_FALSE(Listening(socket));
  RunningProgram next(tree.Program(), tree.Config());
  bool listening = false;
  for (int attempt = 0; attempt < 300 && !listening; ++attempt) {
    listening = Listening(socket);
    if (!listening) ::usleep(100000);
  }
  ASSERT_TRUE(listening);
  fw::ShellResult again = tree.Run();
  EXPECT_EQ(again.exit_status, 0) << again.output;
  EXPECT_TRUE(next.Running());
}

// Started without XDG_RUNTIME_DIR (after `su -`, or over ssh), the program says nothing
// about it: the lock goes to runtime-<user> in TMPDIR, made for it, only the user's; a
// later start finds the running copy there, also where the catalogue's folder cannot
// hold the lock.
TEST(Program, AStartWithoutARuntimeFolderSaysNothingOfItAndStillRunsOneCopy) {
  ProgramTree tree;
  testsupport::WriteFile(tree.Library(),
                         testsupport::ReadFile(kTree / "lib" / "libstampwell.so.1"));
  // Others may write in it (sticky, as /tmp is): no lock beside the catalogue.
  fs::permissions(tree.Config(), fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
  testsupport::TempDir tmp("portulan-no-runtime");
  const passwd* user = ::getpwuid(::geteuid());
  ASSERT_NE(user, nullptr);
  const fs::path runtime = tmp.path() / ("runtime-" + std::string(user->pw_name));
  StartAs as;
  as.more = [tmp = tmp.path().string()] {
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", tmp.c_str(), 1);
  };
  as.errors = tmp.File("first-errors");
  const fs::path socket =
      runtime / fs::path(fw::SingleInstanceSocket(InstanceKeyFor(tree.Config()))).filename();

  RunningProgram first(tree.Program(), tree.Config(), as);
  ASSERT_TRUE(testsupport::WaitFor(socket)) << testsupport::ReadFile(as.errors);
  EXPECT_EQ(fs::status(runtime).permissions(), fs::perms::owner_all);
  const Ended second = RunToEnd(tree.Program(), tree.Config(), as);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.errors, kBroughtForward);
  EXPECT_TRUE(first.Running());
  first.Signal(SIGTERM);
  const int ended = first.Wait();
  EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << ended;
  // The headless platform says that it cannot raise the window; nothing else is said.
  EXPECT_EQ(testsupport::ReadFile(as.errors).find("XDG_RUNTIME_DIR"), std::string::npos)
      << testsupport::ReadFile(as.errors);
}

// Whatever the length of the runtime folder's path, a later start reaches the running
// copy, or says exactly why it cannot run: a copy holds the catalogue but does not
// answer, or no place can hold the lock at all. It never runs beside another copy.
TEST(Program, ALaterStartThatCannotReachTheRunningCopySaysWhyAndEnds) {
  enum class Holder { kProgram, kSilent, kNoPlace };
  struct Case {
    const char* what;
    Holder holder;
    bool long_runtime;
    int status;
    const char* says;
  } cases[] = {
      {"the running program", Holder::kProgram, false, 0, ""},
      {"the running program, a long runtime folder", Holder::kProgram, true, 0, ""},
      {"a silent holder of the lock", Holder::kSilent, false, 1, "but does not answer"},
      {"a silent holder, a long runtime folder", Holder::kSilent, true, 1, "but does not answer"},
      {"no place for the lock", Holder::kNoPlace, false, 1, "cannot make sure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramTree tree;
    testsupport::WriteFile(tree.Library(),
                           testsupport::ReadFile(kTree / "lib" / "libstampwell.so.1"));
    testsupport::TempDir scratch("portulan-runtime");
    const fs::path runtime = scratch.path() / (c.long_runtime ? std::string(200, 'r') : "run");
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    testsupport::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.string());
    const std::string socket = fw::SingleInstanceSocket(InstanceKeyFor(tree.Config()));
    ASSERT_EQ(socket.rfind(runtime.string(), 0), 0u);

    std::optional<RunningProgram> first;
    int lock = -1;
    std::optional<testsupport::ScopedEnv> tmpdir;
    switch (c.holder) {
      case Holder::kProgram:
        first.emplace(tree.Program(), tree.Config());
        ASSERT_TRUE(testsupport::WaitFor(socket));
        break;
      case Holder::kSilent: {
        const std::string path = socket.substr(0, socket.rfind('.')) + ".lock";
        lock = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
        break;
      }
      case Holder::kNoPlace: {
        // No runtime folder (nor the toolkit's fallback in TMPDIR), and a catalogue folder
        // that others may write in (sticky, as /tmp is, so it is still gone through).
        testsupport::WriteFile(scratch.path() / "none", "");
        runtime_env.Set((scratch.path() / "none").string());
        tmpdir.emplace("TMPDIR", scratch.path().string());
        const passwd* user = ::getpwuid(::geteuid());
        ASSERT_NE(user, nullptr);
        testsupport::WriteFile(scratch.path() / ("runtime-" + std::string(user->pw_name)), "");
        fs::permissions(tree.Config(), fs::perms::all | fs::perms::sticky_bit,
                        fs::perm_options::replace);
        break;
      }
    }
    const fw::ShellResult later = tree.Run();
    EXPECT_FALSE(later.timed_out);
    EXPECT_EQ(later.exit_status, c.status) << later.output;
    if (*c.says != '\0') {
      EXPECT_NE(later.output.find(c.says), std::string::npos) << later.output;
      EXPECT_NE(later.output.find(InstanceKeyFor(tree.Config())), std::string::npos)
          << later.output;
    }
    if (first) {
      EXPECT_TRUE(first->Running());
    } else {
      // It never got as far as the catalogue.
      EXPECT_FALSE(fs::exists(fs::path(tree.Config()) / "org.portulan.Portulan.plist"));
    }
    if (lock >= 0) ::close(lock);
  }
}

// Ended from outside (a kill, the end of the session, Ctrl+C), the program quits as
// File > Quit does: it saves a last time, which here makes the catalogue file, and
// removes its socket.
TEST(Program, TerminationSignalsQuitAsTheQuitCommandDoes) {
  ProgramTree tree;
  testsupport::WriteFile(tree.Library(),
                         testsupport::ReadFile(kTree / "lib" / "libstampwell.so.1"));
  const std::string socket = fw::SingleInstanceSocket(InstanceKeyFor(tree.Config()));
  const fs::path catalogue = fs::path(tree.Config()) / "org.portulan.Portulan.plist";
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(::sigabbrev_np(signal));
    fs::remove(catalogue);
    RunningProgram program(tree.Program(), tree.Config());
    ASSERT_TRUE(testsupport::WaitFor(socket));
    ASSERT_FALSE(fs::exists(catalogue));
    program.Signal(signal);
    const int status = program.Wait();
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(testsupport::ReadFile(catalogue).find("<key>Win</key>"), std::string::npos);
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(catalogue.string() + ".socket")));
  }
}

// Whatever is wrong with the identity library, the program says why on its standard
// error and ends with status 1, also where no dialog can be seen.
TEST(Program, BrokenIdentityLibraryEndsWithTheReason) {
  const std::string whole = testsupport::ReadFile(kTree / "lib" / "libstampwell.so.1");
  ASSERT_FALSE(whole.empty());
  struct Case {
    const char* name;
    std::string library;  // empty: no library at all
  } cases[] = {
      {"missing", ""},
      {"cut short", whole.substr(0, whole.size() / 2)},
      {"no library", "not a library\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramTree tree;
    if (!c.library.empty()) testsupport::WriteFile(tree.Library(), c.library);
    const fw::ShellResult result = tree.Run();
    ASSERT_TRUE(result.started);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.output.find("Portulan cannot start"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(tree.Library()), std::string::npos) << result.output;
    EXPECT_TRUE(fs::is_empty(tree.Config()));
  }
}

// How many connections wait to be taken at the listening socket `path`, as the kernel's
// socket diagnostics tell; -1 when no such socket listens.
int WaitingConnections(const fs::path& path) {
  struct stat file {};
  if (::stat(path.c_str(), &file) != 0) return -1;
  const int diag = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (diag < 0) return -1;
  struct {
    nlmsghdr header;
    unix_diag_req request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.request.sdiag_family = AF_UNIX;
  ask.request.udiag_states = 1u << 10;  // listening
  ask.request.udiag_show = UDIAG_SHOW_VFS | UDIAG_SHOW_RQLEN;
  int waiting = -1;
  bool done = ::send(diag, &ask, sizeof ask, 0) != static_cast<ssize_t>(sizeof ask);
  alignas(nlmsghdr) char buffer[16384];
  while (!done) {
    const ssize_t n = ::recv(diag, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    int left = static_cast<int>(n);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left)) {
      if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR) {
        done = true;
        break;
      }
      const auto* socket = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
      int length = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof *socket));
      std::optional<unix_diag_vfs> vfs;
      std::optional<std::uint32_t> queued;
      for (auto* attribute = reinterpret_cast<const rtattr*>(socket + 1); RTA_OK(attribute, length);
           attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == UNIX_DIAG_VFS)
          vfs = *static_cast<const unix_diag_vfs*>(RTA_DATA(attribute));
        if (attribute->rta_type == UNIX_DIAG_RQLEN)
          queued = static_cast<const unix_diag_rqlen*>(RTA_DATA(attribute))->udiag_rqueue;
      }
      // The kernel gives the device in its own coding: major above the low 20 bits.
      if (vfs && vfs->udiag_vfs_ino == static_cast<std::uint32_t>(file.st_ino) &&
          makedev(vfs->udiag_vfs_dev >> 20, vfs->udiag_vfs_dev & 0xfffff) == file.st_dev &&
          queued) {
        waiting = static_cast<int>(*queued);
      }
    }
  }
  ::close(diag);
  return waiting;
}

// The program with a keyring that answers a call only when the test lets its account
// through (held_keyring/portulan_held_keyring.cpp): it deletes the first entry once it
// runs.
class HeldProgram {
 public:
  HeldProgram(const std::string& program, const std::string& config) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    program_.emplace(program, config, StartAs{{}, {}, in[0], out[1]});
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~HeldProgram() {
    if (input_ >= 0) ::close(input_);
    if (output_ >= 0) ::close(output_);
  }
  HeldProgram(const HeldProgram&) = delete;
  HeldProgram& operator=(const HeldProgram&) = delete;

  RunningProgram& Process() { return *program_; }

  // Waits until the keyring is asked about `account` ("keyring <what> <account>"), and
  // gives every line said until then; empty when it ended, or said nothing for 30
  // seconds.
  std::string AskedAbout(const std::string& account) {
    std::string said;
    for (;;) {
      if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
        const std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        said += line + "\n";
        if (line.size() > account.size() &&
            line.compare(line.size() - account.size() - 1, std::string::npos, " " + account) == 0) {
          return said;
        }
        continue;
      }
      pollfd wait{output_, POLLIN, 0};
      if (::poll(&wait, 1, 30000) <= 0) return "";
      char chunk[256];
      const ssize_t n = ::read(output_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // The keyring answers every call about `account` from now on.
  void LetThrough(const std::string& account) const {
    const std::string line = account + "\n";
    (void)!::write(input_, line.data(), line.size());
  }

 private:
  std::optional<RunningProgram> program_;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
};

// A catalogue of two connections, "gone" and then "kept", with the identities given.
std::string TwoConnections(const std::string& gone, const std::string& kept) {
  std::string entries;
  for (const auto& [label, uid] : {std::pair{"gone", gone}, {"kept", kept}}) {
    entries += std::string("\t\t<dict>\n") + "\t\t\t<key>Address</key>\n\t\t\t<string>" + label +
               ".example</string>\n\t\t\t<key>Label</key>\n\t\t\t<string>" + label +
               "</string>\n\t\t\t<key>UID</key>\n\t\t\t<string>" + uid + "</string>\n\t\t</dict>\n";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
         "\t<key>Connections</key>\n\t<array>\n" +
         entries + "\t</array>\n</dict>\n</plist>\n";
}

// A start that comes while the running copy quits is not taken for a copy brought
// forward: it waits for the other's end and runs instead. Here the quit (a kill, at the
// end of the session, say) and the start come while the keyring holds the window (the
// detail pane reads the password of the entry selected after a delete), and the
// passwords of the deleted entry still hold the quitting copy after its event loop.
TEST(Program, AStartWhileTheRunningCopyQuitsRunsOnceItHasLetGo) {
  ProgramTree tree;
  testsupport::WriteFile(tree.Library(),
                         testsupport::ReadFile(kTree / "lib" / "libstampwell.so.1"));
  const std::string held = (fs::path(tree.Program()).parent_path() / "portulan-held").string();
  fs::copy_file(PORTULAN_HELD_KEYRING, held);
  const std::string gone = testsupport::RandomHex(32);
  const std::string kept = testsupport::RandomHex(32);
  const fs::path catalogue = fs::path(tree.Config()) / "org.portulan.Portulan.plist";
  testsupport::WriteFile(catalogue, TwoConnections(gone, kept));
  const std::string socket = fw::SingleInstanceSocket(InstanceKeyFor(tree.Config()));

  HeldProgram quitting(held, tree.Config());
  const std::string asked = quitting.AskedAbout(kept);
  ASSERT_NE(asked, "") << "the window never read the password of the entry selected next";
  EXPECT_EQ(asked.find(gone), std::string::npos) << asked;
  // Only looked at: a connection now would wait at it as the later start's request.
  ASSERT_TRUE(fs::exists(socket));

  quitting.Process().Signal(SIGTERM);
  RunningProgram later(tree.Program(), tree.Config());
  // Its request waits at the quitting copy, which cannot take it yet.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return WaitingConnections(socket) > 0; }));
  quitting.LetThrough(kept);

  // The deleted entry's password is on its way: the quitting copy waits for it.
  EXPECT_NE(quitting.AskedAbout(gone), "");
  // Meanwhile the later start holds the catalogue: it listens where the other did.
  const bool runs =
      testsupport::WaitUntil([&] { return !later.Running() || ListenerOf(socket) == later.Pid(); });
  ASSERT_TRUE(runs);
  ASSERT_TRUE(later.Running()) << "the later start ended: " << later.Wait();
  // It takes requests: the connections that found it have been taken.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return WaitingConnections(socket) == 0; }));
  EXPECT_TRUE(quitting.Process().Running());
  const Ended again = RunToEnd(tree.Program(), tree.Config());
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.errors, kBroughtForward);

  quitting.LetThrough(gone);
  const int ended = quitting.Process().Wait();
  EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << ended;
  // It quit as File > Quit does: the catalogue holds what it had after the delete.
  const std::string saved = testsupport::ReadFile(catalogue);
  EXPECT_EQ(saved.find(gone), std::string::npos) << saved;
  EXPECT_NE(saved.find(kept), std::string::npos) << saved;
  later.Signal(SIGTERM);
  const int status = later.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Waits until the process `pid` has taken the signal sent to it: it is pending no more.
bool SignalTaken(pid_t pid, int signal) {
  const std::string status = "/proc/" + std::to_string(pid) + "/status";
  return testsupport::WaitUntil([&] {
    const std::string text = testsupport::ReadFile(status);
    for (const char* field : {"\nSigPnd:", "\nShdPnd:"}) {
      const std::size_t at = text.find(field);
      if (at == std::string::npos) return false;
      const unsigned long long pending =
          std::stoull(text.substr(at + std::strlen(field)), nullptr, 16);
      if ((pending >> (signal - 1)) & 1) return false;
    }
    return true;
  });
}

// A start that comes while the running copy's quit waits for an answer in its window
// (its last save failed: the catalogue was made read-only meanwhile) says so on standard
// error, in one line, rather than wait in silence for as long as nobody answers. Ctrl+C
// or a kill end it at once meanwhile; once the box is answered and that copy has ended,
// it runs.
TEST(Program, AStartWhileTheRunningCopysQuitWaitsForAnAnswerSaysSo) {
  const std::string asking =
      "The running Portulan is ending but waits for an answer in its window; this start "
      "waits until it has ended.\n";
  struct Case {
    const char* what;
    int signal;  // 0: the box is answered
  } cases[] = {
      {"the box answered", 0},
      {"SIGTERM", SIGTERM},
      {"SIGINT", SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramTree tree;
    testsupport::WriteFile(tree.Library(),
                           testsupport::ReadFile(kTree / "lib" / "libstampwell.so.1"));
    const fs::path catalogue = fs::path(tree.Config()) / "org.portulan.Portulan.plist";
    const std::string saved =
        TwoConnections(testsupport::RandomHex(32), testsupport::RandomHex(32));
    testsupport::WriteFile(catalogue, saved);
    const std::string socket = fw::SingleInstanceSocket(InstanceKeyFor(tree.Config()));

    RunningProgram holder(tree.Program(), tree.Config());
    ASSERT_TRUE(testsupport::WaitFor(socket));
    // Never replaced, also not by root.
    fs::permissions(catalogue, fs::perms::owner_read | fs::perms::group_read,
                    fs::perm_options::replace);
    holder.Signal(SIGTERM);
    // Taken, it is quitting: a start now is not brought forward.
    ASSERT_TRUE(SignalTaken(holder.Pid(), SIGTERM));

    testsupport::TempDir scratch("portulan-errors");
    StartAs as;
    as.errors = scratch.File("stderr");
    RunningProgram later(tree.Program(), tree.Config(), as);
    EXPECT_TRUE(testsupport::WaitForText(as.errors, asking)) << testsupport::ReadFile(as.errors);
    EXPECT_EQ(testsupport::ReadFile(as.errors), asking);
    if (c.signal != 0) {
      later.Signal(c.signal);
      const int status = later.Wait();
      EXPECT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), c.signal) << ::sigabbrev_np(WTERMSIG(status));
      EXPECT_TRUE(holder.Running());
    }

    // The box is answered; here, where nobody sees it, as a termination signal closes it.
    holder.Signal(SIGTERM);
    const int ended = holder.Wait();
    EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << ended;
    EXPECT_EQ(testsupport::ReadFile(catalogue), saved);
    if (c.signal != 0) continue;

    // Meanwhile the later start holds the catalogue: it listens where the other did.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return !later.Running() || ListenerOf(socket) == later.Pid(); }));
    ASSERT_TRUE(later.Running()) << "the later start ended: " << later.Wait();
    EXPECT_EQ(testsupport::ReadFile(as.errors), asking);
    fs::permissions(catalogue, fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    later.Signal(SIGTERM);
    const int status = later.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

// Where members of a group start on the catalogue they share: a scratch folder every
// account may pass through to what is theirs, a copy of the runnable tree they may all
// start, and "team", a folder the group shares (root's, set-group-ID, 02770) holding a
// catalogue of two connections, one member's and the group's to write.
struct SharedCatalogue {
  testsupport::TempDir scratch{"portulan-people", "/tmp"};
  std::string program = (scratch.path() / "tree" / "bin" / "portulan").string();
  fs::path team = scratch.path() / "team";
  fs::path catalogue = team / "org.portulan.Portulan.plist";

  // `person`'s own runtime, home, temporary and other folder here, made when missing.
  fs::path FolderOf(const testsupport::Account& person) const {
    const fs::path own = scratch.path() / person.name;
    fs::create_directories(own);
    if (::chown(own.c_str(), person.uid, person.gid) != 0 || ::chmod(own.c_str(), 0700) != 0)
      throw std::runtime_error("cannot give " + own.string() + " to " + person.name);
    return own;
  }
  // A start as `person` with those folders and no session bus.
  StartAs As(const testsupport::Account& person) const {
    StartAs start;
    start.more = [own = FolderOf(person), &person, scratch = scratch.path()] {
      for (const char* name :
           {"XDG_RUNTIME_DIR", "HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"})
        ::setenv(name, own.c_str(), 1);
      ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (scratch / "no-bus").string()).c_str(),
               1);
      if (!testsupport::BecomeAccount(person, 022)) ::_exit(125);
    };
    return start;
  }
  // Where `person`'s start listens.
  fs::path SocketOf(const testsupport::Account& person) const {
    return scratch.path() / person.name /
           fs::path(fw::SingleInstanceSocket(catalogue.string())).filename();
  }
};

// Makes `scene` for `person`'s catalogue; to be called through ASSERT_NO_FATAL_FAILURE.
void MakeSharedCatalogue(const testsupport::Account& person, const SharedCatalogue& scene) {
  fs::permissions(scene.scratch.path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::replace);
  // The members run the program from here: open to them whatever the umask of the run.
  const fs::path tree = scene.scratch.path() / "tree";
  for (const fs::path& folder : {tree, tree / "bin", tree / "lib"}) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(0755), fs::perm_options::replace);
  }
  fs::copy_file(kTree / "bin" / "portulan", scene.program);
  fs::copy_file(kTree / "lib" / "libstampwell.so.1", tree / "lib" / "libstampwell.so.1");
  fs::create_directory(scene.team);
  ASSERT_EQ(::chown(scene.team.c_str(), 0, person.shared_group), 0);
  ASSERT_EQ(::chmod(scene.team.c_str(), 02770), 0);
  testsupport::WriteFile(scene.catalogue,
                         TwoConnections(testsupport::RandomHex(32), testsupport::RandomHex(32)));
  ASSERT_EQ(::chown(scene.catalogue.c_str(), person.uid, person.shared_group), 0);
  ASSERT_EQ(::chmod(scene.catalogue.c_str(), 0660), 0);
}

// People who share the folder of their catalogue (their group's, set-group-ID, the
// catalogue the group's to write) run one copy between them: another person's start
// says who has it open and ends with status 1, where the holder's own start brings it
// forward; once the holder has ended the other person's start runs.
TEST(Program, PeopleWhoShareACatalogueRunOneCopyBetweenThem) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: starts the program as two other users";
  const std::optional<testsupport::People> people = testsupport::TestPeople();
  if (!people) {
    GTEST_SKIP() << "the accounts pt-locks-a and pt-locks-b in the group pt-locks-g could not "
                    "be made";
  }
  const testsupport::Account& a = people->a;
  const testsupport::Account& b = people->b;
  const SharedCatalogue scene;
  ASSERT_NO_FATAL_FAILURE(MakeSharedCatalogue(a, scene));
  const std::string& program = scene.program;
  const fs::path& team = scene.team;
  const fs::path& catalogue = scene.catalogue;

  const StartAs as_a = scene.As(a);
  const StartAs as_b = scene.As(b);
  const fs::path socket_a = scene.SocketOf(a);
  const fs::path socket_b = scene.SocketOf(b);

  RunningProgram holder(program, team.string(), as_a);
  ASSERT_TRUE(testsupport::WaitFor(socket_a));
  const Ended other = RunToEnd(program, team.string(), as_b);
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.errors.find("\"" + catalogue.string() +
                              "\": it is open in Portulan elsewhere, run by pt-locks-a."),
            std::string::npos)
      << other.errors;
  const Ended own = RunToEnd(program, team.string(), as_a);
  EXPECT_EQ(own.status, 0);
  EXPECT_EQ(own.errors, kBroughtForward);
  EXPECT_TRUE(holder.Running());

  holder.Signal(SIGTERM);
  const int ended = holder.Wait();
  EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << ended;
  RunningProgram next(program, team.string(), as_b);
  EXPECT_TRUE(testsupport::WaitFor(socket_b));
  EXPECT_TRUE(next.Running());
  const Ended first_again = RunToEnd(program, team.string(), as_a);
  EXPECT_EQ(first_again.status, 1);
  EXPECT_NE(first_again.errors.find("run by pt-locks-b."), std::string::npos) << first_again.errors;
}

using testsupport::Holdings;

// Each member of a group that shares the folder of its catalogue loads it and saves it
// when quitting, and it stays the group's to share. Once a member has put a link of their
// own to a file of another member's in its place (a fake authorized_keys here), that
// member's start says which link it will not go through and whose it is, and ends with
// status 1: the file the link leads to stays as it was, and nothing is copied aside,
// locked or made in the shared folder. So does a start on another member's folder.
TEST(Program, AMemberDoesNotStartThroughAnotherMembersLinkInTheSharedFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: starts the program as two other users";
  const std::optional<testsupport::People> people = testsupport::TestPeople();
  if (!people) {
    GTEST_SKIP() << "the accounts pt-locks-a and pt-locks-b in the group pt-locks-g could not "
                    "be made";
  }
  const testsupport::Account& a = people->a;
  const testsupport::Account& b = people->b;
  const SharedCatalogue scene;
  ASSERT_NO_FATAL_FAILURE(MakeSharedCatalogue(a, scene));
  const testsupport::TempDir& scratch = scene.scratch;
  const std::string& program = scene.program;
  const fs::path& team = scene.team;
  const fs::path& catalogue = scene.catalogue;

  auto own = [&](const testsupport::Account& person) { return scene.FolderOf(person); };
  auto as = [&](const testsupport::Account& person) { return scene.As(person); };
  const fs::path keys = own(a) / "authorized_keys";
  const std::string key = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI pt-locks-a\n";
  testsupport::WriteFile(keys, key);
  ASSERT_EQ(::chown(keys.c_str(), a.uid, a.gid), 0);
  ASSERT_EQ(::chmod(keys.c_str(), 0600), 0);

  for (const testsupport::Account* member : {&a, &b}) {
    SCOPED_TRACE(member->name);
    RunningProgram running(program, team.string(), as(*member));
    ASSERT_TRUE(testsupport::WaitFor(scene.SocketOf(*member)));
    running.Signal(SIGTERM);
    const int ended = running.Wait();
    EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << ended;
    // Saved on the way out, by the member, for the group.
    const std::string saved = testsupport::ReadFile(catalogue);
    for (const char* kept : {"<string>gone</string>", "<string>kept</string>", "<key>Win</key>"})
      EXPECT_NE(saved.find(kept), std::string::npos) << saved;
    struct stat st {};
    ASSERT_EQ(::lstat(catalogue.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, member->uid);
    EXPECT_EQ(st.st_gid, a.shared_group);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
  }

  fs::remove(catalogue);
  fs::create_symlink(keys, catalogue);
  ASSERT_EQ(::lchown(catalogue.c_str(), b.uid, b.gid), 0);
  const std::vector<std::string> shared = Holdings(team);
  const std::vector<std::string> home = Holdings(scratch.path() / a.name);
  const Ended refused = RunToEnd(program, team.string(), as(a));
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.errors.find("Portulan cannot open your catalogue \"" + catalogue.string() +
                                "\": it is a link that belongs to the account pt-locks-b. Portulan "
                                "neither reads nor writes your catalogue through what another "
                                "account could change. Remove or replace that link"),
            std::string::npos)
      << refused.errors;
  EXPECT_EQ(testsupport::ReadFile(keys), key);
  EXPECT_EQ(Holdings(team), shared);
  EXPECT_EQ(Holdings(scratch.path() / a.name), home);

  // Nor through a configuration folder of another account's.
  const fs::path theirs = own(b);
  const std::string theirCatalogue = (theirs / "org.portulan.Portulan.plist").string();
  testsupport::WriteFile(theirCatalogue, TwoConnections(testsupport::RandomHex(32), "kept"));
  ASSERT_EQ(::chown(theirCatalogue.c_str(), b.uid, b.gid), 0);
  ASSERT_EQ(::chmod(theirs.c_str(), 0755), 0);
  const std::vector<std::string> before = Holdings(theirs);
  const Ended elsewhere = RunToEnd(program, theirs.string(), as(a));
  EXPECT_EQ(elsewhere.status, 1);
  EXPECT_NE(elsewhere.errors.find("Portulan cannot open your catalogue \"" + theirCatalogue +
                                  "\": the way to it goes through \"" + theirs.string() +
                                  "\", a folder that belongs to the account pt-locks-b. "),
            std::string::npos)
      << elsewhere.errors;
  EXPECT_NE(elsewhere.errors.find("Set XDG_CONFIG_HOME to a folder of your own"),
            std::string::npos);
  EXPECT_EQ(Holdings(theirs), before);
  EXPECT_EQ(Holdings(scratch.path() / a.name), home);
}

// Started by root on another account's configuration, Portulan says whose it is and how
// to start it as that account, and ends with status 1 having made, read and changed
// nothing: no configuration folder, no lock, no copy, whether the way goes through the
// account's folder or through a link of the account's in root's own folder, which leads
// to a file of root's.
TEST(Program, RootDoesNotStartOnAnotherAccountsCatalogue) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, with another account's configuration";
  const auto a = testsupport::TestAccount("pt-locks-a", "pt-locks-g");
  if (!a) GTEST_SKIP() << "the test account pt-locks-a could not be made";
  ProgramTree tree;
  testsupport::WriteFile(tree.Library(),
                         testsupport::ReadFile(kTree / "lib" / "libstampwell.so.1"));
  testsupport::TempDir scratch("portulan-root", "/tmp");
  const fs::path home = scratch.path() / "home-a";
  const fs::path rootFile = scratch.path() / "root-file";
  const fs::path runtime = scratch.path() / "run";
  const std::string catalogue = TwoConnections(testsupport::RandomHex(32), "kept");
  struct Case {
    const char* what;
    fs::path config;
    std::function<void()> make;
    std::string says;
  };
  const Case cases[] = {
      {"the account's configuration folder", home,
       [&] {
         testsupport::WriteFile(home / "org.portulan.Portulan.plist", catalogue);
         const fs::path file = home / "org.portulan.Portulan.plist";
         ASSERT_EQ(::chown(file.c_str(), a->uid, a->gid), 0);
       },
       "the way to it goes through \"" + home.string() +
           "\", a folder that belongs to the account pt-locks-a"},
      {"in the account's folder, not made yet", home / ".config", [] {},
       "the way to it goes through \"" + home.string() +
           "\", a folder that belongs to the account pt-locks-a"},
      {"the account's link in root's folder to a file of root's", tree.Config(),
       [&] {
         const fs::path link = fs::path(tree.Config()) / "org.portulan.Portulan.plist";
         fs::create_symlink(rootFile, link);
         ASSERT_EQ(::lchown(link.c_str(), a->uid, a->gid), 0);
       },
       "it is a link that belongs to the account pt-locks-a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home);
    fs::remove_all(runtime);
    for (const auto& entry : fs::directory_iterator(tree.Config())) fs::remove_all(entry.path());
    fs::create_directory(home);
    ASSERT_EQ(::chown(home.c_str(), a->uid, a->gid), 0);
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    testsupport::WriteFile(rootFile, catalogue);
    c.make();
    const std::vector<std::string> theirs = Holdings(home);
    const std::vector<std::string> roots = Holdings(tree.Config());
    StartAs as;
    as.more = [&] { ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1); };
    const Ended refused = RunToEnd(tree.Program(), c.config.string(), as);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(
        refused.errors.find("Portulan does not run as root on another account's catalogue \"" +
                            (c.config / "org.portulan.Portulan.plist").string() + "\": " + c.says +
                            ". Start Portulan as pt-locks-a instead (sudo -u pt-locks-a "
                            "portulan)"),
        std::string::npos)
        << refused.errors;
    EXPECT_EQ(Holdings(home), theirs);
    EXPECT_EQ(Holdings(tree.Config()), roots);
    EXPECT_TRUE(fs::is_empty(runtime));
    EXPECT_EQ(testsupport::ReadFile(rootFile), catalogue);
  }
}

}  // namespace
