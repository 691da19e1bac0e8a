#include "platform/framework/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/framework/application.h"
#include "platform/framework/application_p.h"
#include "platform/framework/core/trusted_path.h"
#include "platform/framework/event.h"

namespace fw {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kRequest = "activate\n";
constexpr std::string_view kAnswer = "ok\n";
// The holder is ending: the later start waits for the key instead.
constexpr std::string_view kEnding = "quitting\n";
// The same, and its end waits for an answer in its window, maybe long.
constexpr std::string_view kAsking = "quitting asks\n";
constexpr std::size_t kLongestAnswer = 16;
// How long a later start waits for the holder to listen, and then to answer.
constexpr int kConnectTries = 30;
constexpr int kConnectPauseMs = 100;
constexpr int kAnswerMs = 3000;
// The holder's one deadline for a whole request, counted from the connection.
constexpr std::chrono::milliseconds kRequestTime{500};
// Requests read at a time; a start beyond them is turned away and says so.
constexpr std::size_t kMaxRequests = 8;
// How long a later start waits for an ending holder before it says so.
constexpr std::chrono::seconds kQuietWait{2};

// The key's file names in the runtime folder, stable between builds (FNV-1a).
std::string Hashed(const std::string& key) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : key) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// A folder that may hold the lock, and the name of the lock and socket there (without
// their ".lock" and ".socket"). The folder stays open, so that a socket there is
// reached through the descriptor when its path is too long for a socket address.
struct Place {
  std::string folder;
  std::string name;
  int fd = -1;  // O_PATH
  // A folder the group shares: the lock there is the group's, and must be taken.
  bool shared = false;
  gid_t group = 0;
};

std::optional<Place> OpenPlace(const std::string& folder, const std::string& name) {
  const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return Place{folder, name, fd};
}

void ClosePlaces(std::vector<Place>& places) {
  for (Place& place : places) ::close(place.fd);
  places.clear();
}

// The user's private runtime folder: the one XDG_RUNTIME_DIR names, as the toolkit
// checks it (the user's own, closed to others; else the toolkit's fallback, or none).
// Where it is unset (a `su -` or ssh login), "runtime-<user>" in TMPDIR (else /tmp),
// where the toolkit looks too, but chosen here, as the toolkit says so every time: made
// when missing; none when something else is there (a link, another's folder, one that
// others may enter).
std::string RuntimeFolder() {
  if (const char* own = std::getenv("XDG_RUNTIME_DIR"); own != nullptr && *own != '\0')
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString();
  std::string base = "/tmp";
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && tmp[0] == '/') base = tmp;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string folder = (base == "/" ? "" : base) + "/runtime-" + UserName(::geteuid());
  if (::mkdir(folder.c_str(), 0700) == 0) return folder;
  struct stat st {};
  if (errno != EEXIST || ::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_uid != ::geteuid() || (st.st_mode & 0777) != 0700)
    return {};
  return folder;
}

// The folder of `beside`, when it is this user's and no one else may write in it, or
// when a group shares it (set-group-ID, the group may write, others may not) and the
// file there is a regular file of that group that the group may write. Reached through
// nothing another account could change, and used through the folder so reached.
std::optional<Place> BesidePlace(const std::string& beside) {
  // A new account may have none yet (0700, as the XDG base-directory rules ask).
  const TrustedPlace folder =
      TrustedPlace::Open(beside, {.follow_last = false, .make_folders = true});
  if (!folder.ok() || folder.name() == ".") return std::nullopt;
  const int fd = ::fcntl(folder.folder(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<Place> place = Place{folder.folder_path(), folder.name(), fd};
  struct stat st {};
  if (::fstat(place->fd, &st) == 0 && (st.st_mode & S_IWOTH) == 0) {
    if (st.st_uid == ::geteuid() && (st.st_mode & S_IWGRP) == 0) return place;
    struct stat file {};
    if ((st.st_mode & (S_ISGID | S_IWGRP)) == (S_ISGID | S_IWGRP) &&
        ::fstatat(place->fd, place->name.c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(file.st_mode) && file.st_gid == st.st_gid && (file.st_mode & S_IWGRP) != 0) {
      place->shared = true;
      place->group = st.st_gid;
      return place;
    }
  }
  ::close(place->fd);
  return std::nullopt;
}

// The lock file at `place`, open; -1 when what is there is no regular file of this user
// (a folder, a link, another's file) or it cannot be made. In a shared place a file of
// the place's group will do, and one of this user's is given to the group to lock.
int OpenLock(const Place& place) {
  const std::string name = place.name + ".lock";
  const int fd =
      ::openat(place.fd, name.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
               place.shared ? 0640 : 0600);
  if (fd < 0) return -1;
  struct stat st {};
  const bool own = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
  const bool groups = place.shared && S_ISREG(st.st_mode) && st.st_gid == place.group;
  if (!own && !groups) {
    ::close(fd);
    return -1;
  }
  if (own && place.shared) {
    // Whatever the umask, and wherever the file was made: the others must open it too.
    if (st.st_gid != place.group) (void)!::fchown(fd, static_cast<uid_t>(-1), place.group);
    if ((st.st_mode & S_IRGRP) == 0) (void)!::fchmod(fd, (st.st_mode & 07777) | S_IRGRP);
  }
  return fd;
}

// The socket's address at `place`: its path, or, when that is too long for an address,
// the same file reached through the open folder.
bool SocketAddress(const Place& place, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  const std::string name = place.name + ".socket";
  std::string path = place.folder + "/" + name;
  if (path.size() >= sizeof address->sun_path)
    path = "/proc/self/fd/" + std::to_string(place.fd) + "/" + name;
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.data(), path.size());
  return true;
}

// Only a process of this user may ask, or answer.
bool SameUser(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
}

// What the holder answered: a whole line; empty when it closed the connection without
// a word; nullopt when it said something else, or nothing before `ms` passed.
std::optional<std::string> Receive(int fd, int ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  std::string got;
  while (got.empty() || got.back() != '\n') {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || got.size() >= kLongestAnswer) return std::nullopt;
    pollfd wait{fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buffer[kLongestAnswer];
    const ssize_t n = ::read(fd, buffer, kLongestAnswer - got.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (got.empty()) return std::string();
      return std::nullopt;
    }
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

bool Send(int fd, std::string_view text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
         static_cast<ssize_t>(text.size());
}

// ---- the holder

// A later start's request, read as it comes while the event loop goes on.
struct Request {
  int fd = -1;
  std::string got;
  QSocketNotifier* notifier = nullptr;
};

struct Listener {
  Place place;
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  // Goes with the toolkit, when that ends first.
  QPointer<QSocketNotifier> notifier;
};

struct Holder {
  std::vector<int> locks;
  std::vector<Listener> listeners;
  std::list<Request> requests;
  std::function<void()> activate;
};

Holder* holder = nullptr;

// Removes the sockets, each only while it is still the one this process made.
void RemoveSockets() {
  if (holder == nullptr) return;
  for (const Listener& listener : holder->listeners) {
    const std::string name = listener.place.name + ".socket";
    struct stat st {};
    if (::fstatat(listener.place.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISSOCK(st.st_mode) && st.st_dev == listener.device && st.st_ino == listener.inode) {
      ::unlinkat(listener.place.fd, name.c_str(), 0);
    }
  }
}

std::list<Request>::iterator Find(const Request* request) {
  return std::find_if(holder->requests.begin(), holder->requests.end(),
                      [&](const Request& r) { return &r == request; });
}

void Drop(std::list<Request>::iterator it) {
  it->notifier->setEnabled(false);
  it->notifier->deleteLater();
  ::close(it->fd);
  holder->requests.erase(it);
}

// Takes what the client has sent so far. A whole request is answered; a wrong one, or
// one still short when the deadline is seen (`last`), is dropped.
void ReadRequest(const Request* request, bool last) {
  const auto it = Find(request);
  if (it == holder->requests.end()) return;
  while (it->got.size() < kRequest.size()) {
    char buffer[16];
    const std::size_t want = kRequest.size() - it->got.size();
    const ssize_t n = ::read(it->fd, buffer, std::min(sizeof buffer, want));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) return Drop(it);
    it->got.append(buffer, static_cast<std::size_t>(n));
    if (kRequest.compare(0, it->got.size(), it->got) != 0) return Drop(it);
  }
  if (it->got.size() < kRequest.size()) {
    if (last) Drop(it);
    return;
  }
  // A program on its way out would bring forward nothing that stays: the later start
  // is to run instead.
  const bool ending = QuitUnderWay();
  Send(it->fd, !ending ? kAnswer : QuitWaitsForAnswer() ? kAsking : kEnding);
  Drop(it);
  if (!ending && holder->activate) RaiseEvent([] { holder->activate(); });
}

void Accept(int listener) {
  for (;;) {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) return;
    if (!SameUser(client) || holder->requests.size() >= kMaxRequests) {
      ::close(client);
      continue;
    }
    Request& request = holder->requests.emplace_back();
    request.fd = client;
    request.notifier = new QSocketNotifier(client, QSocketNotifier::Read);
    const Request* self = &request;
    QObject::connect(request.notifier, &QSocketNotifier::activated,
                     [self] { ReadRequest(self, false); });
    // The notifier is the timer's context: a request dropped before goes with it.
    QTimer::singleShot(kRequestTime, request.notifier, [self] { ReadRequest(self, true); });
    // A start sends its request at once: mostly it is here already.
    ReadRequest(self, false);
  }
}

// Whoever may write the socket file may connect: only its owner, whatever the umask
// (under 000 the socket would be anyone's). Set before anyone can connect, on the file
// itself, not through a link put there meanwhile; `st` gets the socket's identity.
bool OnlyOwnerConnects(const Place& place, const std::string& name, struct stat* st) {
  const int fd = ::openat(place.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool done = ::fstat(fd, st) == 0 && S_ISSOCK(st->st_mode) && st->st_uid == ::geteuid();
  if (done) {
    const std::string via = "/proc/self/fd/" + std::to_string(fd);
    done = ::chmod(via.c_str(), 0600) == 0;
    // Without /proc: by name, and kept only when the name is still that socket.
    struct stat now {};
    if (!done && errno == ENOENT)
      done = ::fchmodat(place.fd, name.c_str(), 0600, 0) == 0 &&
             ::fstatat(place.fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
             now.st_dev == st->st_dev && now.st_ino == st->st_ino;
  }
  ::close(fd);
  return done;
}

// Listens beside a lock this process holds; false when it cannot.
bool Listen(const Place& place) {
  sockaddr_un address{};
  if (!SocketAddress(place, &address)) return false;
  const std::string name = place.name + ".socket";
  // A socket here was left by a holder that ended: the lock is ours now. Anything else
  // is not ours to remove, and no one listens here.
  struct stat st {};
  if (::fstatat(place.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISSOCK(st.st_mode)) return false;
    ::unlinkat(place.fd, name.c_str(), 0);
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      !OnlyOwnerConnects(place, name, &st) || ::listen(fd, static_cast<int>(kMaxRequests)) != 0) {
    ::close(fd);
    return false;
  }
  // Lives as long as the program, like the holder, or until the key is let go of.
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, [fd] { Accept(fd); });
  holder->listeners.push_back(Listener{place, fd, st.st_dev, st.st_ino, notifier});
  return true;
}

// ---- a later start

// What came of asking the holder.
enum class Reply {
  kForwarded,  // it came forward
  kEnding,     // it is quitting: the key is free soon
  kAsking,     // it is quitting once it has an answer in its window
  kSilent,     // it took the request and said nothing, or something else
  kNobody,     // nobody of this user listens: it may not listen yet, or have just ended
  kElsewhere,  // another user's process holds the shared place
};

// Asks the holder through each socket of this user's. Another user's socket is never
// talked to: at the shared place whose lock is taken, its owner tells who holds it.
Reply AskHolder(const std::vector<Place>& places, const Place& taken, std::string* who) {
  bool silent = false;
  std::optional<uid_t> other;
  for (const Place& place : places) {
    const std::string name = place.name + ".socket";
    struct stat st {};
    if (::fstatat(place.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(st.st_mode))
      continue;
    if (st.st_uid != ::geteuid()) {
      if (place.shared && place.fd == taken.fd) other = st.st_uid;
      continue;
    }
    sockaddr_un address{};
    if (!SocketAddress(place, &address)) continue;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    std::optional<std::string> answer = std::string();
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        SameUser(fd) && Send(fd, kRequest)) {
      answer = Receive(fd, kAnswerMs);
    }
    ::close(fd);
    if (answer == kAnswer) return Reply::kForwarded;
    if (answer == kEnding) return Reply::kEnding;
    if (answer == kAsking) return Reply::kAsking;
    if (!answer) silent = true;
  }
  if (silent) return Reply::kSilent;
  if (other) {
    if (who != nullptr) *who = UserName(*other);
    return Reply::kElsewhere;
  }
  return Reply::kNobody;
}

}  // namespace

void ReleaseSingleInstance() {
  if (holder == nullptr) return;
  // While the toolkit lives, its notifiers go before their descriptors do.
  for (Listener& listener : holder->listeners) delete listener.notifier.data();
  if (QCoreApplication::instance() != nullptr) {
    for (const Request& request : holder->requests) delete request.notifier;
  }
  RemoveSockets();
  for (const Listener& listener : holder->listeners) {
    ::close(listener.fd);
    ::close(listener.place.fd);
  }
  for (const Request& request : holder->requests) ::close(request.fd);
  for (const int lock : holder->locks) ::close(lock);
  delete holder;
  holder = nullptr;
}

std::string SingleInstanceSocket(const std::string& key) {
  const std::string folder = RuntimeFolder();
  return folder.empty() ? folder : folder + "/portulan-" + Hashed(key) + ".socket";
}

InstanceClaim ClaimSingleInstance(const std::string& key, const std::string& beside,
                                  std::function<void()> activate, std::string* holder_user,
                                  std::function<void(InstanceWait)> waiting) {
  if (holder != nullptr) return InstanceClaim::kFirst;
  std::vector<Place> places;
  if (const std::string runtime = RuntimeFolder(); !runtime.empty()) {
    if (auto place = OpenPlace(runtime, "portulan-" + Hashed(key))) places.push_back(*place);
  }
  if (!beside.empty()) {
    if (auto place = BesidePlace(beside)) places.push_back(*place);
  }

  // Rounds in which nobody answered; a holder that is ending is waited for.
  int unanswered = 0;
  // Once the holder said it is ending, its silence is its end under way (a last save, a
  // keyring call): the key is free once that is done.
  bool ending = false;
  // What the start was told it waits for, and since when the holder is ending without
  // asking anything.
  std::optional<InstanceWait> told;
  bool quiet = false;
  Clock::time_point quiet_since;
  // Waiting, the start holds nothing yet: Ctrl+C or a kill need not wait for the key.
  std::optional<detail::EndOnQuitSignals> interruptible;
  for (;;) {
    std::vector<int> locks;
    std::vector<int> held;
    const Place* taken = nullptr;
    bool shared_failed = false;
    for (const Place& place : places) {
      const int lock = OpenLock(place);
      // Held until this process ends, however it ends; no child inherits it.
      if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0) {
        locks.push_back(lock);
        held.push_back(place.fd);
        continue;
      }
      const bool busy = lock >= 0 && errno == EWOULDBLOCK;
      if (lock >= 0) ::close(lock);
      if (busy) {
        taken = &place;
        break;
      }
      // Only the shared lock keeps the group's copies apart.
      if (place.shared) shared_failed = true;
    }
    if (taken == nullptr) {
      interruptible.reset();
      if (locks.empty() || shared_failed) {
        for (int l : locks) ::close(l);
        ClosePlaces(places);
        return InstanceClaim::kNoLock;
      }
      holder = new Holder;
      holder->locks = std::move(locks);
      holder->activate = std::move(activate);
      for (const Place& place : places) {
        const bool locked = std::find(held.begin(), held.end(), place.fd) != held.end();
        // The folder of a socket stays open: the socket is removed through it at the end.
        if (!locked || !Listen(place)) ::close(place.fd);
      }
      std::atexit(RemoveSockets);
      return InstanceClaim::kFirst;
    }
    for (int l : locks) ::close(l);
    if (!interruptible) interruptible.emplace();

    // The holder may have taken the key a moment ago and not listen yet, or be ending.
    const Reply reply = AskHolder(places, *taken, holder_user);
    if (reply == Reply::kEnding || reply == Reply::kAsking) ending = true;
    if (reply == Reply::kNobody && ++unanswered >= kConnectTries) {
      // A shared place's holder that never listens there is still somebody else's.
      const bool shared = taken->shared;
      ClosePlaces(places);
      return shared ? InstanceClaim::kElsewhere : InstanceClaim::kUnreachable;
    }
    const bool wait = reply == Reply::kNobody || reply == Reply::kEnding ||
                      reply == Reply::kAsking || (ending && reply == Reply::kSilent);
    if (wait && ending) {
      // An answer in the holder's window may be long in coming: said at once. Its end
      // otherwise takes a moment, and is said only when it takes longer.
      const bool asking = reply == Reply::kAsking;
      if (!asking && !quiet) quiet_since = Clock::now();
      quiet = !asking;
      const InstanceWait why = asking ? InstanceWait::kAsking : InstanceWait::kEnding;
      if ((asking || Clock::now() - quiet_since >= kQuietWait) && told != why) {
        told = why;
        if (waiting) waiting(why);
      }
    }
    if (!wait) {
      ClosePlaces(places);
      switch (reply) {
        case Reply::kForwarded:
          return InstanceClaim::kForwarded;
        case Reply::kElsewhere:
          return InstanceClaim::kElsewhere;
        default:
          return InstanceClaim::kUnreachable;
      }
    }
    ::usleep(kConnectPauseMs * 1000);
  }
}

}  // namespace fw
