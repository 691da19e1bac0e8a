#include "platform/framework/core/text_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/framework/core/folder_item.h"

namespace fw {

namespace {

// Off only in tests of the named files that file systems without unnamed ones need.
std::atomic<bool> use_unnamed_files{true};

constexpr std::size_t kReadChunk = 1 << 16;
constexpr std::size_t kWriteChunk = 1 << 16;
// A replacing stream hands the disk each such piece as it is written, so that the sync
// of the commit waits only for the last one, not for the whole file.
constexpr std::uint64_t kWritebackPiece = std::uint64_t{1} << 20;

std::string FolderOf(const std::string& file_path);

std::optional<std::string> RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string resolved = real;
  std::free(real);
  return resolved;
}

// The file a replacing write of `path` writes: the path with every link resolved, also
// a link to a file not made yet, which is made where the link leads. Nothing (errno
// ENOENT) when a link leads into a folder that is not there: a regular file in the
// link's place would take what belongs elsewhere.
std::optional<std::string> ReplacedPath(const std::string& path) {
  if (auto real = RealPath(path)) return real;
  std::string at = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) return at;  // there, but not resolvable: as it was
      const std::string link = FolderItem(at).LinkTarget();
      if (link.empty()) return at;
      at = link.front() == '/' ? link : FolderOf(at) + "/" + link;
      continue;
    }
    if (errno != ENOENT) return at;
    // Nothing at `at`: made there, in its folder as that really is.
    const std::string name = FolderItem(at).Name();
    const auto folder = RealPath(FolderOf(at));
    if (!folder || name.empty() || name == "." || name == "..") {
      errno = ENOENT;
      return std::nullopt;
    }
    return (*folder == "/" ? "" : *folder) + "/" + name;
  }
  errno = ELOOP;
  return std::nullopt;
}

// Makes the rename of a file durable.
void SyncFolderOf(const std::string& file_path) {
  int fd = ::open(FolderOf(file_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

std::string FolderOf(const std::string& file_path) {
  auto slash = file_path.rfind('/');
  if (slash == 0) return "/";
  if (slash == std::string::npos) return ".";
  return file_path.substr(0, slash);
}

// A name for a temporary file beside `target`, in the same folder.
std::string TemporaryPathFor(const std::string& target) {
  const FolderItem file(target);
  const std::string folder = FolderOf(target);
  return (folder == "/" ? "/" : folder + "/") + FolderItem::TemporaryNameFor(file.Name());
}

}  // namespace

// ---------------------------------------------------------------- TextInputStream

int OpenRegularFile(const std::string& path) {
  // Not blocking on the open itself: a FIFO would wait for a writer that never comes.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::unique_ptr<TextInputStream> TextInputStream::Open(const std::string& path) {
  int fd = OpenRegularFile(path);
  if (fd < 0) return nullptr;
  return std::unique_ptr<TextInputStream>(new TextInputStream(fd));
}

TextInputStream::TextInputStream(int fd) : fd_(fd) { buffer_.resize(kReadChunk); }

TextInputStream::~TextInputStream() { Close(); }

void TextInputStream::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  at_end_ = true;
  pos_ = end_ = 0;
}

bool TextInputStream::Fill() {
  if (at_end_) return false;
  // Keep unread bytes at the front of the buffer.
  if (pos_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
  for (;;) {
    ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) read_error_ = true;
    at_end_ = true;
    return false;
  }
}

bool TextInputStream::EndOfFile() {
  if (pos_ < end_) return false;
  return !Fill();
}

bool TextInputStream::ReadLine(std::string& line) {
  line.clear();
  line_ending_ = {};
  if (EndOfFile()) return false;
  std::size_t scan = pos_;
  for (;;) {
    const char* start = buffer_.data() + scan;
    const char* stop = buffer_.data() + end_;
    const char* hit = start;
    while (hit < stop && *hit != '\n' && *hit != '\r') ++hit;
    if (hit < stop) {
      std::size_t at = static_cast<std::size_t>(hit - buffer_.data());
      line.assign(buffer_.data() + pos_, at - pos_);
      pos_ = at + 1;
      line_ending_ = "\n";
      if (*hit == '\r') {
        line_ending_ = "\r";
        // A CR may be followed by the LF of a CRLF in the next chunk.
        if (pos_ == end_) Fill();
        if (pos_ < end_ && buffer_[pos_] == '\n') {
          ++pos_;
          line_ending_ = "\r\n";
        }
      }
      return true;
    }
    std::size_t consumed = end_ - pos_;
    if (!Fill()) {
      line.assign(buffer_.data() + pos_, end_ - pos_);
      pos_ = end_;
      return true;
    }
    scan = pos_ + consumed;
  }
}

std::string TextInputStream::ReadAll() {
  std::string all;
  while (!EndOfFile()) {
    all.append(buffer_.data() + pos_, end_ - pos_);
    pos_ = end_;
  }
  return all;
}

std::string TextInputStream::ReadLine() {
  std::string line;
  ReadLine(line);
  return line;
}

// --------------------------------------------------------------- TextOutputStream

bool MayReplace(const std::string& path) {
  // The file's own permission counts, not only the folder's: a file marked read-only
  // is never replaced, also not by root.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;
  return (st.st_mode & 0222) != 0 && ::access(path.c_str(), W_OK) == 0;
}

std::unique_ptr<TextOutputStream> TextOutputStream::Create(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  return std::unique_ptr<TextOutputStream>(new TextOutputStream(fd, path, {}));
}

std::unique_ptr<TextOutputStream> TextOutputStream::CreateReplacing(const std::string& path) {
  return CreateReplacing(path, 0600, 07777);
}

std::unique_ptr<TextOutputStream> TextOutputStream::CreateReplacingLimited(const std::string& path,
                                                                           unsigned new_mode,
                                                                           unsigned limit) {
  return CreateReplacing(path, new_mode, limit);
}

std::unique_ptr<TextOutputStream> TextOutputStream::CreateReplacing(const std::string& path,
                                                                    unsigned new_mode,
                                                                    unsigned limit) {
  // A symbolic link is followed, so the file is replaced where it really lives
  // instead of the link turning into a regular file.
  const std::optional<std::string> replaced = ReplacedPath(path);
  if (!replaced) return nullptr;
  const std::string& target = *replaced;
  struct stat st {};
  mode_t mode = static_cast<mode_t>(new_mode);
  std::optional<std::pair<uid_t, gid_t>> owner;
  if (::stat(target.c_str(), &st) == 0) {
    if (!MayReplace(target)) {
      errno = EACCES;
      return nullptr;
    }
    mode = st.st_mode & static_cast<mode_t>(limit) & 07777;
    owner.emplace(st.st_uid, st.st_gid);
  } else if (struct stat folder{}; ::geteuid() == 0 &&
                                   ::stat(FolderOf(target).c_str(), &folder) == 0 &&
                                   folder.st_uid != 0) {
    owner.emplace(folder.st_uid, folder.st_gid);
  }
  auto out = CreateBeside(target, mode, true);
  if (out && owner) out->SetOwner(owner->first, owner->second);
  return out;
}

void TextOutputStream::SetOwner(uid_t owner, gid_t group) {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || (st.st_uid == owner && st.st_gid == group)) return;
  if (::fchown(fd_, owner, group) != 0 && st.st_gid != group) {
    (void)!::fchown(fd_, static_cast<uid_t>(-1), group);
  }
  // A new owner or group clears the set-ID bits.
  (void)!::fchmod(fd_, st.st_mode & 07777);
}

std::unique_ptr<TextOutputStream> TextOutputStream::CreateNew(const std::string& path,
                                                              unsigned mode) {
  // The path as given: a link there is a taken name, never a way elsewhere.
  return CreateBeside(path, mode & 07777, false);
}

std::unique_ptr<TextOutputStream> TextOutputStream::CreateBeside(const std::string& target,
                                                                 unsigned mode, bool replace) {
  // Unnamed until the commit links it, so a crash part way leaves nothing behind.
  if (use_unnamed_files && ::access("/proc/self/fd", X_OK) == 0) {
    int fd = ::open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        ::close(fd);
        return nullptr;
      }
      return std::unique_ptr<TextOutputStream>(new TextOutputStream(fd, {}, target, replace));
    }
  }
  // A file system without unnamed files: a named one beside the target.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = TemporaryPathFor(target);
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    // Given its final mode before anything is written to it (0600 is subject to the
    // umask).
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
      ::close(fd);
      ::unlink(name.c_str());
      return nullptr;
    }
    return std::unique_ptr<TextOutputStream>(new TextOutputStream(fd, name, target, replace));
  }
  return nullptr;
}

void TextOutputStream::UseUnnamedFilesForTesting(bool use) { use_unnamed_files = use; }

TextOutputStream::TextOutputStream(int fd, std::string path, std::string target, bool replace)
    : fd_(fd), path_(std::move(path)), target_(std::move(target)), replace_(replace) {
  buffer_.reserve(kWriteChunk);
}

TextOutputStream::~TextOutputStream() {
  Close();
  if (!target_.empty() && !committed_ && !path_.empty()) ::unlink(path_.c_str());
}

void TextOutputStream::Fail() {
  if (!failed_) error_number_ = errno;
  failed_ = true;
}

bool TextOutputStream::WriteAll(const char* data, std::size_t size) {
  if (fd_ < 0) {
    errno = EBADF;
    Fail();
    return false;
  }
  if (over_limit_ || size > limit_ - std::min(written_, limit_)) {
    errno = EFBIG;
    over_limit_ = true;
    Fail();
    return false;
  }
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      Fail();
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    written_ += static_cast<std::uint64_t>(n);
  }
  if (!target_.empty() && written_ - writeback_started_ >= kWritebackPiece) {
    // Only a start: the data is durable after the sync of the commit, as before.
    ::sync_file_range(fd_, static_cast<off_t>(writeback_started_),
                      static_cast<off_t>(written_ - writeback_started_), SYNC_FILE_RANGE_WRITE);
    writeback_started_ = written_;
  }
  return true;
}

void TextOutputStream::Write(std::string_view text) {
  if (buffer_.size() + text.size() > kWriteChunk) {
    Flush();
    if (text.size() > kWriteChunk) {
      WriteAll(text.data(), text.size());
      return;
    }
  }
  buffer_.append(text);
}

void TextOutputStream::WriteLine(std::string_view line) {
  Write(line);
  if (buffer_.size() + 1 > kWriteChunk) Flush();
  buffer_.push_back('\n');
}

bool TextOutputStream::Flush() {
  if (!buffer_.empty()) {
    WriteAll(buffer_.data(), buffer_.size());
    buffer_.clear();
  }
  return !failed_;
}

bool TextOutputStream::Sync() {
  Flush();
  if (fd_ < 0) errno = EBADF;
  if (fd_ < 0 || ::fsync(fd_) != 0) Fail();
  return !failed_;
}

bool TextOutputStream::Close() {
  if (fd_ >= 0) {
    Flush();
    if (::close(fd_) != 0) Fail();
    fd_ = -1;
  }
  return !failed_;
}

bool TextOutputStream::Commit() {
  if (target_.empty() || committed_) return false;
  Sync();
  const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
  if (!replace_) {
    // A link never replaces what is at its new name, nor follows a link there.
    if (!failed_) {
      const int linked = path_.empty() ? ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, target_.c_str(),
                                                  AT_SYMLINK_FOLLOW)
                                       : ::link(path_.c_str(), target_.c_str());
      if (linked != 0) Fail();
    }
    Close();
    if (failed_) return false;
    committed_ = true;
    if (!path_.empty()) ::unlink(path_.c_str());
    SyncFolderOf(target_);
    return true;
  }
  if (path_.empty() && !failed_) {
    // The unnamed file gets a name only now, for the moment until the rename.
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      std::string name = TemporaryPathFor(target_);
      if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        path_ = std::move(name);
      } else if (errno != EEXIST) {
        break;
      }
    }
    if (path_.empty()) Fail();
  }
  Close();
  if (failed_) return false;
  if (::rename(path_.c_str(), target_.c_str()) != 0) {
    Fail();
    return false;
  }
  committed_ = true;
  SyncFolderOf(target_);
  return true;
}

}  // namespace fw
