#include "platform/framework/core/trusted_path.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace fw {

namespace {

// As many links as the system follows in one path.
constexpr int kMaxLinks = 40;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Calls `lookup`, a getpw*_r or getgr*_r call given the entry, buffer and result, with a
// buffer as large as the entry needs, then `each` with the entry; false when none was
// found.
template <typename Entry, typename Lookup>
bool WithEntry(const Lookup& lookup, const std::function<void(const Entry&)>& each) {
  std::vector<char> buffer(4096);
  for (;;) {
    Entry entry{};
    Entry* found = nullptr;
    const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1u << 24)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr) return false;
    each(*found);
    return true;
  }
}

// Calls `each` with the account's entry; false when there is none.
bool WithUser(uid_t uid, const std::function<void(const passwd&)>& each) {
  return WithEntry<passwd>(
      [uid](passwd* entry, char* buffer, std::size_t size, passwd** found) {
        return ::getpwuid_r(uid, entry, buffer, size, found);
      },
      each);
}

// Calls `each` with the group's entry; false when there is none.
bool WithGroup(gid_t gid, const std::function<void(const group&)>& each) {
  return WithEntry<group>(
      [gid](group* entry, char* buffer, std::size_t size, group** found) {
        return ::getgrgid_r(gid, entry, buffer, size, found);
      },
      each);
}

std::string GroupName(gid_t gid) {
  std::string name = std::to_string(gid);
  WithGroup(gid, [&](const group& g) { name = g.gr_name; });
  return name;
}

std::optional<uid_t> UserId(const char* name) {
  std::optional<uid_t> uid;
  WithEntry<passwd>(
      [name](passwd* entry, char* buffer, std::size_t size, passwd** found) {
        return ::getpwnam_r(name, entry, buffer, size, found);
      },
      [&](const passwd& user) { uid = user.pw_uid; });
  return uid;
}

// Whether every account of the group `gid` is one of `allowed`: those it lists, and
// those whose primary group it is (the whole account list is read for them, as sshd
// does for a group-writable home). False when the group is not known.
bool OnlyMembersAre(gid_t gid, const std::vector<uid_t>& allowed) {
  const auto fine = [&](uid_t uid) {
    return std::find(allowed.begin(), allowed.end(), uid) != allowed.end();
  };
  bool only = true;
  if (!WithGroup(gid, [&](const group& g) {
        for (char** member = g.gr_mem; member != nullptr && *member != nullptr; ++member) {
          const std::optional<uid_t> uid = UserId(*member);
          if (!uid || !fine(*uid)) only = false;
        }
      })) {
    return false;
  }
  if (!only) return false;
  // One listing at a time in the whole process.
  static std::mutex listing;
  const std::lock_guard<std::mutex> hold(listing);
  const auto next = [](passwd* entry, char* buffer, std::size_t size, passwd** found) {
    return ::getpwent_r(entry, buffer, size, found);
  };
  const auto judge = [&](const passwd& user) { only = user.pw_gid != gid || fine(user.pw_uid); };
  ::setpwent();
  // Each account in turn, until there is none more or one is not allowed.
  while (only && WithEntry<passwd>(next, judge)) {
  }
  ::endpwent();
  return only;
}

// Whether the account `uid` belongs to the group `gid`, as its primary group or listed.
bool MemberOf(uid_t uid, gid_t gid) {
  std::string name;
  bool primary = false;
  if (!WithUser(uid, [&](const passwd& user) {
        primary = user.pw_gid == gid;
        name = user.pw_name;
      })) {
    return false;
  }
  if (primary) return true;
  bool listed = false;
  WithGroup(gid, [&](const group& g) {
    for (char** member = g.gr_mem; member != nullptr && *member != nullptr; ++member)
      listed = listed || name == *member;
  });
  return listed;
}

// The process's own user and groups, as the kernel checks permissions.
struct Person {
  uid_t uid = ::geteuid();
  std::vector<gid_t> groups;

  Person() {
    groups.push_back(::getegid());
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
      std::vector<gid_t> more(static_cast<std::size_t>(count));
      const int got = ::getgroups(count, more.data());
      if (got > 0) groups.insert(groups.end(), more.begin(), more.begin() + got);
    }
  }
  bool In(gid_t gid) const { return std::find(groups.begin(), groups.end(), gid) != groups.end(); }
};

// `path`, a `kind` that belongs to the account `uid`.
Untrusted OwnedBy(Untrusted::Kind kind, const std::string& path, uid_t uid) {
  Untrusted why;
  why.kind = kind;
  why.path = path;
  why.account = UserName(uid);
  return why;
}

// Why the folder with status `st` at `path` may not be gone through; nothing when it may.
std::optional<Untrusted> JudgeFolder(const struct stat& st, const std::string& path,
                                     const Person& me) {
  const mode_t mode = st.st_mode;
  // A folder a group of the person's shares: any member may change it, and each trusts
  // the others with it. Root shares none: it would work there for all of them.
  const bool shared = (mode & (S_ISGID | S_IWGRP | S_IWOTH)) == (S_ISGID | S_IWGRP);
  if (shared && me.uid != 0 && me.In(st.st_gid) &&
      (st.st_uid == me.uid || st.st_uid == 0 || MemberOf(st.st_uid, st.st_gid))) {
    return std::nullopt;
  }
  Untrusted why;
  why.path = path;
  if (st.st_uid != me.uid && st.st_uid != 0)
    return OwnedBy(Untrusted::Kind::kFolder, path, st.st_uid);
  // Others may add names here, but change none that is not theirs.
  if ((mode & S_ISVTX) != 0) return std::nullopt;
  if ((mode & S_IWOTH) != 0) {
    why.everybody = true;
    return why;
  }
  if ((mode & S_IWGRP) != 0 && !OnlyMembersAre(st.st_gid, {me.uid, 0})) {
    why.group = GroupName(st.st_gid);
    return why;
  }
  return std::nullopt;
}

// What the link `fd` (O_PATH) holds.
std::optional<std::string> LinkText(int fd) {
  std::vector<char> text(256);
  for (;;) {
    const ssize_t n = ::readlinkat(fd, "", text.data(), text.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < text.size())
      return std::string(text.data(), static_cast<std::size_t>(n));
    text.resize(text.size() * 2);
  }
}

// One name of a path still to go, and whether the path itself named it (only such
// folders are made) rather than a link.
struct Step {
  std::string name;
  bool named = true;
};

// Puts the names of `text` in front of what is still to go.
void PutInFront(std::deque<Step>& todo, const std::string& text, bool named) {
  std::vector<Step> steps;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t slash = text.find('/', at);
    if (slash == std::string::npos) slash = text.size();
    if (slash > at) steps.push_back({text.substr(at, slash - at), named});
    at = slash + 1;
  }
  todo.insert(todo.begin(), steps.begin(), steps.end());
}

std::string Joined(const std::vector<std::string>& names) {
  if (names.empty()) return "/";
  std::string path;
  for (const std::string& name : names) path.append("/").append(name);
  return path;
}

std::string Inside(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::vector<char> cwd(4096);
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return "/" + path;
    cwd.resize(cwd.size() * 2);
  }
  return Inside(cwd.data(), path);
}

}  // namespace

std::string UserName(uid_t uid) {
  std::string name = std::to_string(uid);
  WithUser(uid, [&](const passwd& user) { name = user.pw_name; });
  return name;
}

std::string Untrusted::What() const {
  std::string text = kind == Kind::kLink ? "a link" : kind == Kind::kFolder ? "a folder" : "a file";
  if (!account.empty()) return text + " that belongs to the account " + account;
  if (everybody) return text + " that everybody may change";
  return text + " that the members of the group " + group + " may change";
}

std::string Untrusted::Describe() const { return "\"" + path + "\", " + What(); }

TrustedPlace TrustedPlace::Open(const std::string& path) { return Open(path, Options{}); }

TrustedPlace TrustedPlace::Open(const std::string& path, const Options& options) {
  TrustedPlace place;
  const Person me;
  const auto fail = [&place](int error) {
    place.error_ = error;
    return std::move(place);
  };
  const auto mark = [&place, &me](Untrusted why) {
    why.by_root = me.uid == 0;
    place.untrusted_ = std::move(why);
    place.error_ = EACCES;
  };
  const auto refuse = [&place, &mark](Untrusted why) {
    mark(std::move(why));
    return std::move(place);
  };
  // The folders from "/" down to the one the walk is in, open, and their names.
  std::vector<Descriptor> folders;
  std::vector<std::string> names;
  // Starts at "/" (again, for an absolute link); false, the place failed, when it cannot.
  const auto start_at_root = [&]() {
    folders.clear();
    names.clear();
    Descriptor root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (root.get() < 0 || ::fstat(root.get(), &st) != 0) {
      place.error_ = errno;
      return false;
    }
    if (auto why = JudgeFolder(st, "/", me)) {
      mark(std::move(*why));
      return false;
    }
    folders.push_back(std::move(root));
    return true;
  };
  if (!start_at_root()) return place;

  std::deque<Step> todo;
  PutInFront(todo, Absolute(path), true);
  int links = 0;
  while (!todo.empty()) {
    const Step step = todo.front();
    todo.pop_front();
    const bool last = todo.empty();
    if (step.name == "." || step.name == "..") {
      if (step.name == ".." && folders.size() > 1) {
        folders.pop_back();
        names.pop_back();
      }
      continue;
    }
    const int here = folders.back().get();
    const std::string at = Inside(Joined(names), step.name);
    Descriptor item(::openat(here, step.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (item.get() < 0) {
      if (errno != ENOENT) return fail(errno);
      if (last) {
        // Nothing there yet: the place where it will be.
        place.name_ = step.name;
        break;
      }
      if (!step.named || !options.make_folders) return fail(ENOENT);
      if (::mkdirat(here, step.name.c_str(), static_cast<mode_t>(options.folder_mode)) != 0 &&
          errno != EEXIST) {
        return fail(errno);
      }
      item = Descriptor(::openat(here, step.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      if (item.get() < 0) return fail(errno);
    }
    struct stat st {};
    if (::fstat(item.get(), &st) != 0) return fail(errno);
    if (S_ISLNK(st.st_mode) && !(last && !options.follow_last)) {
      if (st.st_uid != me.uid && st.st_uid != 0)
        return refuse(OwnedBy(Untrusted::Kind::kLink, at, st.st_uid));
      if (++links > kMaxLinks) return fail(ELOOP);
      const std::optional<std::string> text = LinkText(item.get());
      if (!text || text->empty()) return fail(text ? ENOENT : errno);
      PutInFront(todo, *text, false);
      if (text->front() == '/' && !start_at_root()) return place;
      // A link to "/" leads to a folder, not to a name in one.
      if (todo.empty()) break;
      continue;
    }
    if (last) {
      if (options.follow_last && me.uid == 0 && st.st_uid != 0) {
        return refuse(
            OwnedBy(S_ISDIR(st.st_mode) ? Untrusted::Kind::kFolder : Untrusted::Kind::kFile, at,
                    st.st_uid));
      }
      place.name_ = step.name;
      break;
    }
    if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
    if (auto why = JudgeFolder(st, at, me)) return refuse(*why);
    folders.push_back(std::move(item));
    names.push_back(step.name);
  }
  // A path that ends in a folder (".", "..", "/") names the folder itself.
  if (place.name_.empty()) place.name_ = ".";
  place.folder_path_ = Joined(names);
  place.folder_ = folders.back().release();
  place.error_ = 0;
  return place;
}

TrustedPlace::~TrustedPlace() {
  if (folder_ >= 0) ::close(folder_);
}

TrustedPlace::TrustedPlace(TrustedPlace&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)),
      name_(std::move(other.name_)),
      folder_path_(std::move(other.folder_path_)),
      untrusted_(std::move(other.untrusted_)),
      error_(other.error_) {}

TrustedPlace& TrustedPlace::operator=(TrustedPlace&& other) noexcept {
  if (this != &other) {
    if (folder_ >= 0) ::close(folder_);
    folder_ = std::exchange(other.folder_, -1);
    name_ = std::move(other.name_);
    folder_path_ = std::move(other.folder_path_);
    untrusted_ = std::move(other.untrusted_);
    error_ = other.error_;
  }
  return *this;
}

std::string TrustedPlace::path() const {
  return name_ == "." ? folder_path_ : Inside(folder_path_, name_);
}

TrustedPlace TrustedPlace::Sibling(const std::string& name) const {
  TrustedPlace sibling;
  sibling.error_ = error_;
  sibling.untrusted_ = untrusted_;
  if (folder_ < 0) return sibling;
  sibling.folder_ = ::fcntl(folder_, F_DUPFD_CLOEXEC, 0);
  if (sibling.folder_ < 0) {
    sibling.error_ = errno;
    return sibling;
  }
  sibling.name_ = name;
  sibling.folder_path_ = folder_path_;
  return sibling;
}

std::optional<struct stat> TrustedPlace::Stat() const {
  struct stat st {};
  if (folder_ < 0) {
    errno = error_ != 0 ? error_ : EBADF;
    return std::nullopt;
  }
  if (::fstatat(folder_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return st;
}

}  // namespace fw
