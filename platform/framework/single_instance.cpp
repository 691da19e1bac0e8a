#include "platform/framework/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/framework/event.h"

namespace fw {
namespace {

constexpr std::string_view kRequest = "activate\n";
constexpr std::string_view kAnswer = "ok\n";
// How long a later start waits for the holder to listen, and then to answer.
constexpr int kConnectTries = 30;
constexpr int kConnectPauseMs = 100;
constexpr int kAnswerMs = 3000;
// How long the holder waits for a request once a later start has connected.
constexpr int kRequestMs = 500;

// The key's file names, stable between builds (FNV-1a).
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

// In the user's private runtime folder ($XDG_RUNTIME_DIR, which Qt checks is the user's
// own and closed to others); empty when there is none.
std::string BasePath(const std::string& key) {
  const std::string folder =
      QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString();
  if (folder.empty()) return {};
  return folder + "/portulan-" + Hashed(key);
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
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

// Reads until `expected` came whole, something else came, or `ms` passed.
bool Receive(int fd, std::string_view expected, int ms) {
  std::string got;
  while (got.size() < expected.size()) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, ms) <= 0) return false;
    char buffer[16];
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, expected.size() - got.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got.append(buffer, static_cast<std::size_t>(n));
    if (expected.compare(0, got.size(), got) != 0) return false;
  }
  return true;
}

bool Send(int fd, std::string_view text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

struct Holder {
  int lock = -1;
  int listener = -1;
  std::string socket;
  std::function<void()> activate;
};

Holder* holder = nullptr;

void RemoveSocket() {
  if (holder != nullptr && !holder->socket.empty()) ::unlink(holder->socket.c_str());
}

void Answer() {
  const int client = ::accept4(holder->listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return;
  const bool asked = SameUser(client) && Receive(client, kRequest, kRequestMs);
  if (asked) Send(client, kAnswer);
  ::close(client);
  if (asked && holder->activate) RaiseEvent([] { holder->activate(); });
}

void Listen(const std::string& path) {
  sockaddr_un address{};
  if (!FillAddress(path, &address)) return;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  // What is there was left by a holder that ended: the lock is ours now.
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 4) != 0) {
    ::close(fd);
    return;
  }
  holder->listener = fd;
  holder->socket = path;
  std::atexit(RemoveSocket);
  // Lives as long as the program, like the holder.
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, [] { Answer(); });
}

InstanceClaim AskHolder(const std::string& path) {
  sockaddr_un address{};
  if (!FillAddress(path, &address)) return InstanceClaim::kUnreachable;
  // The holder may have taken the key a moment ago and not listen yet.
  for (int attempt = 0; attempt < kConnectTries; ++attempt) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return InstanceClaim::kUnreachable;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      const bool answered = SameUser(fd) && Send(fd, kRequest) && Receive(fd, kAnswer, kAnswerMs);
      ::close(fd);
      return answered ? InstanceClaim::kForwarded : InstanceClaim::kUnreachable;
    }
    ::close(fd);
    ::usleep(kConnectPauseMs * 1000);
  }
  return InstanceClaim::kUnreachable;
}

}  // namespace

std::string SingleInstanceSocket(const std::string& key) {
  const std::string base = BasePath(key);
  return base.empty() ? base : base + ".socket";
}

InstanceClaim ClaimSingleInstance(const std::string& key, std::function<void()> activate) {
  if (holder != nullptr) return InstanceClaim::kFirst;
  const std::string base = BasePath(key);
  if (base.empty()) return InstanceClaim::kFirst;
  const int lock =
      ::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) return InstanceClaim::kFirst;
  // Held until this process ends, however it ends; no child inherits it.
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    ::close(lock);
    if (!held) return InstanceClaim::kFirst;
    return AskHolder(base + ".socket");
  }
  holder = new Holder;
  holder->lock = lock;
  holder->activate = std::move(activate);
  Listen(base + ".socket");
  return InstanceClaim::kFirst;
}

}  // namespace fw
