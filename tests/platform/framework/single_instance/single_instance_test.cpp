// One holder per key between real processes, whatever sits at the lock's path, how long
// the runtime folder's path is, or whether a start has a runtime folder at all; a start
// that finds no place for the lock says so; a holder that is ending is waited for, and the
// waiting start says why and is ended at once by a termination signal; a slow client
// holds up no one; people who share a catalogue's folder run one copy between them; and
// only the holder's own user is answered.
#include "platform/framework/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Where a start finds its runtime folder. Without XDG_RUNTIME_DIR, or when it names no
// private folder, it falls back on runtime-<user> in TMPDIR.
enum class Runtime {
  kOwn,     // XDG_RUNTIME_DIR: a folder of its own
  kLong,    // the same, with a path far too long for a socket address
  kNone,    // unset, and runtime-<user> in TMPDIR is a file: none
  kOthers,  // unset, and runtime-<user> in TMPDIR was made by another user
};

// A scratch catalogue folder and runtime folders for one case.
class Scene {
 public:
  Scene() {
    fs::create_directories(config_);
    fs::create_directories(tmp_none_);
    testsupport::WriteFile(tmp_none_ / ("runtime-" + UserName()), "");
    for (const fs::path& folder : {own_, long_, tmp_others_ / ("runtime-" + UserName())}) {
      fs::create_directories(folder);
      fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    }
  }

  std::string Key() const { return Beside(); }
  std::string Beside() const { return (config_ / "catalogue.plist").string(); }
  const fs::path& Config() const { return config_; }

  // The environment a probe starts with.
  void Apply(Runtime runtime) const {
    ::setenv("TMPDIR", (runtime == Runtime::kOthers ? tmp_others_ : tmp_none_).c_str(), 1);
    switch (runtime) {
      case Runtime::kOwn:
        ::setenv("XDG_RUNTIME_DIR", own_.c_str(), 1);
        break;
      case Runtime::kLong:
        ::setenv("XDG_RUNTIME_DIR", long_.c_str(), 1);
        break;
      case Runtime::kNone:
      case Runtime::kOthers:
        ::unsetenv("XDG_RUNTIME_DIR");
        break;
    }
  }

  // The lock's and the socket's paths in a start's own runtime folder.
  std::string Socket() const {
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", own_.string());
    return fw::SingleInstanceSocket(Key());
  }
  std::string Lock() const {
    const std::string socket = Socket();
    return socket.substr(0, socket.size() - std::string(".socket").size()) + ".lock";
  }

  // Gives the folder runtime-<user> in TMPDIR to another user; false when this process
  // may not.
  bool GiveAwayTmpRuntime() const {
    return ::chown((tmp_others_ / ("runtime-" + UserName())).c_str(), 65534, 65534) == 0;
  }

  fs::path Elsewhere() const { return scratch_.path() / "elsewhere"; }

 private:
  static std::string UserName() {
    const passwd* user = ::getpwuid(::geteuid());
    return user ? user->pw_name : "";
  }

  testsupport::TempDir scratch_{"single-instance"};
  fs::path config_ = scratch_.path() / "config";
  fs::path own_ = scratch_.path() / "run";
  fs::path long_ = scratch_.path() / std::string(200, 'r');
  fs::path tmp_none_ = scratch_.path() / "tmp-none";
  fs::path tmp_others_ = scratch_.path() / "tmp-others";
};

// A probe running in the background; what it says is read line by line.
class Probe {
 public:
  Probe(const Scene& scene, Runtime runtime)
      : Probe([&] { scene.Apply(runtime); }, SINGLE_INSTANCE_PROBE, scene.Key(), scene.Beside()) {}

  // `program` on `key` beside `beside`, started after `setup` has run in the new process;
  // with a `mode` ("run") when one is given.
  Probe(const std::function<void()>& setup, const std::string& program, const std::string& key,
        const std::string& beside, const std::string& mode = "") {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      setup();
      ::execl(program.c_str(), program.c_str(), key.c_str(), beside.c_str(),
              mode.empty() ? nullptr : mode.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~Probe() { End(); }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  // The next line it says; empty when it ended, or said nothing for 30 seconds.
  std::string Line() {
    for (;;) {
      if (const std::size_t end = said_.find('\n'); end != std::string::npos) {
        std::string line = said_.substr(0, end);
        said_.erase(0, end + 1);
        return line;
      }
      pollfd wait{output_, POLLIN, 0};
      if (::poll(&wait, 1, 30000) <= 0) return "";
      char buffer[256];
      const ssize_t n = ::read(output_, buffer, sizeof buffer);
      if (n <= 0) return "";
      said_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // Sends a byte: a holder lets go of the key and stays.
  void Release() { (void)!::write(input_, "q", 1); }

  // Sends a byte: one run as the program opens or closes its dialog's loop.
  void Dialog() { (void)!::write(input_, "d", 1); }

  void Signal(int signal) const { ::kill(pid_, signal); }

  // Stops it, as a process busy elsewhere that takes no request, until Resume.
  void Stop() const {
    ::kill(pid_, SIGSTOP);
    int status = 0;
    ::waitpid(pid_, &status, WUNTRACED);
  }
  void Resume() const { ::kill(pid_, SIGCONT); }

  bool Running() {
    if (pid_ <= 0 || ended_) return false;
    if (::waitpid(pid_, &status_, WNOHANG) == 0) return true;
    ended_ = true;
    return false;
  }

  // Waits until it ended by itself (killing it after 30 seconds); its wait status.
  int Wait() {
    if (!testsupport::WaitUntil([&] { return !Running(); }) && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
      ended_ = true;
    }
    return status_;
  }

  // Closes its input, which ends a holder, and waits for it.
  void End() {
    if (pid_ <= 0) return;
    ::close(input_);
    if (!ended_) ::waitpid(pid_, &status_, 0);
    ::close(output_);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string said_;
};

// What a later start says.
std::string Start(const Scene& scene, Runtime runtime) { return Probe(scene, runtime).Line(); }

enum class Plant { kNothing, kFolderAtLock, kLinkAtLock, kFolderAtSocket };

TEST(SingleInstance, OneHolderWhateverTheRuntimeFolderHoldsOrWhetherThereIsOne) {
  struct Case {
    const char* what;
    Plant plant;
    Runtime holder;
    Runtime later;
  } cases[] = {
      {"a runtime folder of its own", Plant::kNothing, Runtime::kOwn, Runtime::kOwn},
      {"a folder at the lock's path", Plant::kFolderAtLock, Runtime::kOwn, Runtime::kOwn},
      {"a symbolic link at the lock's path", Plant::kLinkAtLock, Runtime::kOwn, Runtime::kOwn},
      {"a folder at the socket's path", Plant::kFolderAtSocket, Runtime::kOwn, Runtime::kOwn},
      {"no runtime folder", Plant::kNothing, Runtime::kNone, Runtime::kNone},
      {"another user's runtime folder in TMPDIR", Plant::kNothing, Runtime::kOthers,
       Runtime::kOthers},
      {"a holder without runtime folder, a later start with one", Plant::kNothing, Runtime::kNone,
       Runtime::kOwn},
      {"a holder with runtime folder, a later start without", Plant::kNothing, Runtime::kOwn,
       Runtime::kNone},
      {"a runtime folder too long for a socket address", Plant::kNothing, Runtime::kLong,
       Runtime::kLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    if ((c.holder == Runtime::kOthers || c.later == Runtime::kOthers) &&
        !scene.GiveAwayTmpRuntime()) {
      std::cout << "Skipped \"" << c.what << "\": only root may give a folder away\n";
      continue;
    }
    switch (c.plant) {
      case Plant::kNothing:
        break;
      case Plant::kFolderAtLock:
        fs::create_directory(scene.Lock());
        break;
      case Plant::kLinkAtLock:
        fs::create_symlink(scene.Elsewhere(), scene.Lock());
        break;
      case Plant::kFolderAtSocket:
        fs::create_directory(scene.Socket());
        break;
    }

    Probe holder(scene, c.holder);
    ASSERT_EQ(holder.Line(), "first");
    EXPECT_EQ(Start(scene, c.later), "forwarded");
    EXPECT_EQ(holder.Line(), "activated 1");
    EXPECT_EQ(Start(scene, c.holder), "forwarded");
    EXPECT_EQ(holder.Line(), "activated 2");
    holder.End();
    // Free again once the holder ended.
    EXPECT_EQ(Start(scene, c.later), "first");

    // Nothing planted was written through or removed.
    EXPECT_FALSE(fs::exists(scene.Elsewhere()));
    if (c.plant == Plant::kFolderAtLock) {
      EXPECT_TRUE(fs::is_directory(scene.Lock()));
    }
    if (c.plant == Plant::kFolderAtSocket) {
      EXPECT_TRUE(fs::is_directory(scene.Socket()));
    }
  }
}

// A holder that lets go of the key at its end, while it still finishes other work, is
// no holder any more: a later start runs as the first, and the key's files are its own.
TEST(SingleInstance, AKeyLetGoOfIsFreeBeforeItsHolderEnds) {
  for (const Runtime runtime : {Runtime::kOwn, Runtime::kNone}) {
    SCOPED_TRACE(runtime == Runtime::kOwn ? "with a runtime folder" : "without");
    Scene scene;
    Probe holder(scene, runtime);
    ASSERT_EQ(holder.Line(), "first");
    holder.Release();
    ASSERT_EQ(holder.Line(), "released");
    Probe later(scene, runtime);
    EXPECT_EQ(later.Line(), "first");
    EXPECT_EQ(Start(scene, runtime), "forwarded");
    EXPECT_EQ(later.Line(), "activated 1");
  }
}

// Counts the times a file is opened: the lock, which a later start opens each time it
// tries to take the key.
class Opens {
 public:
  explicit Opens(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    ::inotify_add_watch(fd_, path.c_str(), IN_OPEN);
  }
  ~Opens() { ::close(fd_); }
  Opens(const Opens&) = delete;
  Opens& operator=(const Opens&) = delete;

  // How many since the last time asked.
  int New() {
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
      for (const char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if ((event->mask & IN_OPEN) != 0) ++opens;
        at += sizeof *event + event->len;
      }
    }
    return opens;
  }

 private:
  int fd_;
};

// A holder that said it is ending and then, busy with its end (a last save, or a keyring
// call once its dialog has closed), keeps silent beyond a later start's wait for an
// answer, is still waited for: the later start runs once it has let go of the key,
// instead of saying that it does not answer and leaving nobody running.
TEST(SingleInstance, AnEndingHolderThatFallsSilentIsWaitedFor) {
  Scene scene;
  // Beside nothing: in the runtime folder alone, one socket to ask.
  Probe holder(
      [&] {
        scene.Apply(Runtime::kOwn);
        ::signal(SIGTERM, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
      },
      SINGLE_INSTANCE_PROBE, scene.Key(), "", "run");
  ASSERT_EQ(holder.Line(), "first");
  // A dialog is open when the quit comes: the quit waits for it, and says so meanwhile.
  holder.Dialog();
  ASSERT_EQ(holder.Line(), "waiting");
  holder.Signal(SIGTERM);
  ASSERT_EQ(holder.Line(), "quitting");

  Opens lock(scene.Lock());
  Probe later([&] { scene.Apply(Runtime::kOwn); }, SINGLE_INSTANCE_PROBE, scene.Key(), "");
  // Told that the holder is ending, it comes to take the key again.
  int opens = 0;
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    opens += lock.New();
    return opens >= 2 || !later.Running();
  }));
  ASSERT_TRUE(later.Running()) << later.Line();

  holder.Stop();
  lock.New();
  // Tried after the holder fell silent, it got no answer, and tried again.
  opens = 0;
  const bool waited = testsupport::WaitUntil([&] {
    opens += lock.New();
    return opens >= 2 || !later.Running();
  });
  holder.Resume();
  ASSERT_TRUE(waited);
  holder.Dialog();
  EXPECT_EQ(later.Line(), "first");
  EXPECT_EQ(holder.Line(), "released");
}

// The termination signals as a shell in the foreground leaves them to what it starts.
void AsFromAShell() {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) ::signal(signal, SIG_DFL);
}

// A holder whose end waits for an answer in its window (a message box of its last save,
// say), which may be long in coming, tells a later start so: the start says why it
// waits, at once, and runs once the box is answered and the key let go of. Meanwhile it
// holds nothing, and Ctrl+C, a kill or the end of the session end it at once, as they
// end any program, not after the holder's end it would first wait for.
TEST(SingleInstance, AStartWaitingForAHolderThatAsksInItsWindowSaysSoAndCanBeEnded) {
  struct Case {
    const char* what;
    int signal;  // 0: the box is answered
  } cases[] = {
      {"the box answered", 0},
      {"SIGTERM", SIGTERM},
      {"SIGINT", SIGINT},
      {"SIGHUP", SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    auto start = [&] {
      scene.Apply(Runtime::kOwn);
      AsFromAShell();
    };
    Probe holder(start, SINGLE_INSTANCE_PROBE, scene.Key(), scene.Beside(), "box");
    ASSERT_EQ(holder.Line(), "first");
    ASSERT_EQ(holder.Line(), "running");
    holder.Signal(SIGTERM);
    ASSERT_EQ(holder.Line(), "asking");

    Probe later(start, SINGLE_INSTANCE_PROBE, scene.Key(), scene.Beside(), "tell");
    EXPECT_EQ(later.Line(), "waits: asking");
    if (c.signal == 0) {
      holder.Dialog();
      EXPECT_EQ(holder.Line(), "released");
      EXPECT_EQ(later.Line(), "first");
      const int status = later.Wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      continue;
    }
    later.Signal(c.signal);
    const int status = later.Wait();
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), c.signal) << ::sigabbrev_np(WTERMSIG(status));
    EXPECT_EQ(later.Line(), "");
    // The holder still asks, and ends once answered.
    EXPECT_TRUE(holder.Running());
    holder.Dialog();
    EXPECT_EQ(holder.Line(), "released");
  }
}

// A holder whose end takes longer than a moment (a loop that its quit waits for) is
// waited for, not in silence: after a few seconds the later start says that it waits
// for the holder's end, and it runs once the key is let go of.
TEST(SingleInstance, AStartWaitingLongForAnEndingHolderSaysSo) {
  Scene scene;
  auto start = [&] {
    scene.Apply(Runtime::kOwn);
    AsFromAShell();
  };
  Probe holder(start, SINGLE_INSTANCE_PROBE, scene.Key(), scene.Beside(), "run");
  ASSERT_EQ(holder.Line(), "first");
  holder.Dialog();
  ASSERT_EQ(holder.Line(), "waiting");
  holder.Signal(SIGTERM);
  ASSERT_EQ(holder.Line(), "quitting");

  Probe later(start, SINGLE_INSTANCE_PROBE, scene.Key(), scene.Beside(), "tell");
  EXPECT_EQ(later.Line(), "waits: ending");
  EXPECT_TRUE(holder.Running());
  holder.Dialog();
  EXPECT_EQ(holder.Line(), "released");
  EXPECT_EQ(later.Line(), "first");
}

// Without a runtime folder, and with a catalogue folder others may write in, no place
// can hold the lock: the start says so rather than run beside another copy.
TEST(SingleInstance, NoPlaceForTheLockIsSaid) {
  for (const fs::perms mode :
       {fs::perms::owner_all | fs::perms::group_all, fs::perms::all | fs::perms::sticky_bit}) {
    SCOPED_TRACE(static_cast<int>(mode));
    Scene scene;
    fs::permissions(scene.Config(), mode, fs::perm_options::replace);
    EXPECT_EQ(Start(scene, Runtime::kNone), "nolock");
    EXPECT_TRUE(fs::is_empty(scene.Config()));
  }
}

// A client that sends its request slowly neither keeps the holder from answering another
// start meanwhile, nor gets an answer once the holder's one deadline for it has passed.
TEST(SingleInstance, ASlowClientHoldsUpNoOneAndIsCutOff) {
  Scene scene;
  Probe holder(scene, Runtime::kOwn);
  ASSERT_EQ(holder.Line(), "first");

  // Through its open folder: TMPDIR, and so the runtime folder, may be long.
  const fs::path socket = scene.Socket();
  const int folder = ::open(socket.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const std::string via =
      "/proc/self/fd/" + std::to_string(folder) + "/" + socket.filename().string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(via.size(), sizeof address.sun_path);
  via.copy(address.sun_path, via.size());
  const int slow = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(slow, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(folder);
  std::atomic<bool> started = false;
  std::string answer;
  std::thread client([&] {
    // A byte at a time, each well within the old per-byte wait, all far beyond one
    // deadline for the whole request.
    for (const char byte : std::string("activate\n")) {
      ::send(slow, &byte, 1, MSG_NOSIGNAL);
      started = true;
      ::usleep(400000);
    }
    pollfd wait{slow, POLLIN, 0};
    char buffer[16];
    if (::poll(&wait, 1, 5000) > 0) {
      const ssize_t n = ::read(slow, buffer, sizeof buffer);
      if (n > 0) answer.assign(buffer, static_cast<std::size_t>(n));
    }
  });
  while (!started) ::usleep(1000);
  EXPECT_EQ(Start(scene, Runtime::kOwn), "forwarded");
  EXPECT_EQ(holder.Line(), "activated 1");
  client.join();
  ::close(slow);
  EXPECT_EQ(answer, "");
  EXPECT_EQ(Start(scene, Runtime::kOwn), "forwarded");
  EXPECT_EQ(holder.Line(), "activated 2");
}

// Started under the umask 000, the holder still lets only its own user connect: its
// sockets, beside the catalogue and in the runtime folder, are its user's alone.
TEST(SingleInstance, TheSocketsAreTheirUsersAloneWhateverTheUmask) {
  Scene scene;
  fs::permissions(scene.Config(),
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace);
  Probe holder(
      [&] {
        scene.Apply(Runtime::kOwn);
        ::umask(0);
      },
      SINGLE_INSTANCE_PROBE, scene.Key(), scene.Beside());
  ASSERT_EQ(holder.Line(), "first");
  for (const std::string& socket : {scene.Socket(), scene.Beside() + ".socket"}) {
    SCOPED_TRACE(socket);
    struct stat st {};
    ASSERT_EQ(::lstat(socket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  EXPECT_EQ(Start(scene, Runtime::kOwn), "forwarded");
  EXPECT_EQ(holder.Line(), "activated 1");
}

// ---- Several people (root only)

// Connects to the socket at `path`, through its folder (the path may be long); the
// connected descriptor, or -1 with errno set.
int ConnectTo(const fs::path& path) {
  const int folder = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return -1;
  const std::string via =
      "/proc/self/fd/" + std::to_string(folder) + "/" + path.filename().string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  via.copy(address.sun_path, sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int result = fd;
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    result = -1;
  }
  const int error = errno;
  ::close(folder);
  errno = error;
  return result;
}

using testsupport::People;

// The people, made when missing; nullopt with the reason where they cannot take part.
std::optional<People> ThePeople(std::string* why) {
  if (::geteuid() != 0) {
    *why = "needs root: starts the program as two other users";
    return std::nullopt;
  }
  std::optional<People> people = testsupport::TestPeople();
  if (!people) {
    *why = "the accounts pt-locks-a and pt-locks-b in the group pt-locks-g could not be made";
  }
  return people;
}

#define SKIP_WITHOUT_PEOPLE(people)                               \
  std::string why_no_people;                                      \
  const std::optional<People> people = ThePeople(&why_no_people); \
  if (!people) GTEST_SKIP() << why_no_people

// Folders for starts of several people, where each may reach what is theirs: each one's
// runtime folder and one where a start finds none, a copy of the probe they may all
// run, and the catalogue's folder, as the case makes it.
class PeopleScene {
 public:
  explicit PeopleScene(const People& people) {
    fs::permissions(scratch_.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::replace);
    fs::copy_file(SINGLE_INSTANCE_PROBE, Probe());
    fs::permissions(Probe(),
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
    for (const testsupport::Account* person : {&people.a, &people.b}) {
      for (const fs::path& folder : {Runtime(*person), NoRuntime(*person)}) {
        fs::create_directory(folder);
        Give(folder, *person, person->gid, 0700);
      }
      // The fallback in TMPDIR is a file: no runtime folder at all.
      const fs::path fallback = NoRuntime(*person) / ("runtime-" + person->name);
      testsupport::WriteFile(fallback, "");
      Give(fallback, *person, person->gid, 0600);
    }
  }

  // Makes the catalogue's folder, `owner`'s and `group`'s with `folder_mode`, and the
  // catalogue in it with `file_mode`.
  void MakeCatalogue(const testsupport::Account& owner, gid_t group, mode_t folder_mode,
                     mode_t file_mode) const {
    fs::create_directory(Folder());
    Give(Folder(), owner, group, folder_mode);
    testsupport::WriteFile(Key(), "");
    Give(Key(), owner, group, file_mode);
  }

  fs::path Folder() const { return scratch_.path() / "catalogues"; }
  std::string Key() const { return (Folder() / "catalogue.plist").string(); }
  std::string Probe() const { return (scratch_.path() / "probe").string(); }

  // Where `person`'s own start listens in their runtime folder.
  fs::path RuntimeSocket(const testsupport::Account& person) const {
    const fs::path own = scratch_.path() / "run-root";
    fs::create_directories(own);
    fs::permissions(own, fs::perms::owner_all, fs::perm_options::replace);
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", own.string());
    return Runtime(person) / fs::path(fw::SingleInstanceSocket(Key())).filename();
  }

  // What `person` starts the probe with: their own runtime folder or none, `mask`.
  std::function<void()> As(const testsupport::Account& person, bool runtime,
                           mode_t mask = 022) const {
    return [this, &person, runtime, mask] {
      if (runtime) {
        ::setenv("XDG_RUNTIME_DIR", Runtime(person).c_str(), 1);
      } else {
        ::unsetenv("XDG_RUNTIME_DIR");
      }
      ::setenv("TMPDIR", NoRuntime(person).c_str(), 1);
      if (!testsupport::BecomeAccount(person, mask)) {
        std::cout << "could not become " << person.name << std::endl;
        ::_exit(126);
      }
    };
  }

  // What a start of `person`'s says.
  std::string Start(const testsupport::Account& person, bool runtime = true) const {
    ::Probe probe(As(person, runtime), Probe(), Key(), Key());
    return probe.Line();
  }

 private:
  static void Give(const fs::path& path, const testsupport::Account& owner, gid_t group,
                   mode_t mode) {
    // In this order: a change of owner may clear the set-group-ID bit.
    if (::chown(path.c_str(), owner.uid, group) != 0 || ::chmod(path.c_str(), mode) != 0)
      throw std::runtime_error("cannot give " + path.string() + " to " + owner.name);
  }
  fs::path Runtime(const testsupport::Account& person) const {
    return scratch_.path() / ("run-" + person.name);
  }
  fs::path NoRuntime(const testsupport::Account& person) const {
    return scratch_.path() / ("tmp-" + person.name);
  }

  // Where every account may pass through to what is theirs.
  testsupport::TempDir scratch_{"single-instance-people", "/tmp"};
};

// Two people whose catalogue lies in a folder their group shares (set-group-ID, theirs
// to write, the catalogue too) run one copy between them: the other's start says who
// has it open, and never asks that copy anything; the holder's own later starts still
// bring it forward, also one without a runtime folder. The lock there is one every
// member may take, whatever the umask of whoever made it.
TEST(SingleInstance, PeopleWhoShareACatalogueFolderRunOneCopyBetweenThem) {
  SKIP_WITHOUT_PEOPLE(people);
  struct Case {
    const char* what;
    mode_t folder_mode;
    mode_t holder_mask;
  } cases[] = {
      {"a folder of the group", 02770, 022},
      {"the same with the sticky bit, the holder's umask 077", 03770, 077},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PeopleScene scene(*people);
    scene.MakeCatalogue(people->a, people->a.shared_group, c.folder_mode, 0660);

    Probe holder(scene.As(people->a, true, c.holder_mask), scene.Probe(), scene.Key(), scene.Key());
    ASSERT_EQ(holder.Line(), "first");
    EXPECT_EQ(scene.Start(people->b), "elsewhere pt-locks-a");
    struct stat lock {};
    EXPECT_EQ(::lstat((scene.Key() + ".lock").c_str(), &lock), 0);
    EXPECT_TRUE(S_ISREG(lock.st_mode));
    EXPECT_EQ(lock.st_gid, people->a.shared_group);
    EXPECT_NE(lock.st_mode & S_IRGRP, 0u);

    EXPECT_EQ(scene.Start(people->a), "forwarded");
    EXPECT_EQ(holder.Line(), "activated 1");
    EXPECT_EQ(scene.Start(people->a, false), "forwarded");
    EXPECT_EQ(holder.Line(), "activated 2");
    holder.End();

    Probe other(scene.As(people->b, true), scene.Probe(), scene.Key(), scene.Key());
    EXPECT_EQ(other.Line(), "first");
    EXPECT_EQ(scene.Start(people->a), "elsewhere pt-locks-b");
  }
}

// In the group's folder the lock is taken only on a file of the group: a link there is
// not followed, nor is a file of another group locked; then no copy can be sure to be
// the only one, and the start says so.
TEST(SingleInstance, ASharedFolderLockIsTakenOnlyOnAFileOfTheGroup) {
  SKIP_WITHOUT_PEOPLE(people);
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "a symbolic link at the lock's path" : "a file of another group there");
    PeopleScene scene(*people);
    scene.MakeCatalogue(people->a, people->a.shared_group, 02770, 0660);
    const fs::path lock = scene.Key() + ".lock";
    const fs::path elsewhere = scene.Folder() / "elsewhere";
    if (link) {
      fs::create_symlink(elsewhere, lock);
    } else {
      testsupport::WriteFile(lock, "");
      // Root's, of root's group (the folder would give it the shared group).
      ASSERT_EQ(::chown(lock.c_str(), 0, 0), 0);
      ASSERT_EQ(::chmod(lock.c_str(), 0666), 0);
    }
    EXPECT_EQ(scene.Start(people->b), "nolock");
    EXPECT_FALSE(fs::exists(elsewhere));
  }
}

// A running copy answers only a start of its own user: a request of anyone else gets
// no answer and brings nothing forward. Also under the umask 000 the socket beside the
// catalogue is its user's alone, where the folder lets others in.
TEST(SingleInstance, OnlyTheHoldersOwnUserIsAnswered) {
  SKIP_WITHOUT_PEOPLE(people);
  PeopleScene scene(*people);
  scene.MakeCatalogue(people->a, people->a.gid, 0755, 0600);
  Probe holder(scene.As(people->a, true, 0), scene.Probe(), scene.Key(), scene.Key());
  ASSERT_EQ(holder.Line(), "first");

  const fs::path beside = scene.Key() + ".socket";
  for (const fs::path& socket : {scene.RuntimeSocket(people->a), beside}) {
    SCOPED_TRACE(socket.string());
    struct stat st {};
    ASSERT_EQ(::lstat(socket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
    // This process is root: another user, whom no file mode keeps out.
    const int fd = ConnectTo(socket);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    // Turned away at once, it may find the connection closed before it sends.
    (void)::send(fd, "activate\n", 9, MSG_NOSIGNAL);
    std::string answer;
    char buffer[16];
    pollfd wait{fd, POLLIN, 0};
    while (::poll(&wait, 1, 30000) > 0) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    EXPECT_EQ(answer, "");
  }

  // The other person cannot even connect beside the catalogue.
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!testsupport::BecomeAccount(people->b, 022)) ::_exit(3);
    const int fd = ConnectTo(beside);
    ::_exit(fd >= 0 ? 0 : errno == EACCES ? 1 : 2);
  }
  int status = -1;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "0: connected, 2: another failure, 3: no such person";

  EXPECT_EQ(scene.Start(people->a), "forwarded");
  EXPECT_EQ(holder.Line(), "activated 1");
}

}  // namespace
