#include "platform/framework/core/text_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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

// Whether a replacing write may replace the file `st` at `place`: the user may write it,
// and it is not marked read-only for everybody. Root never replaces another account's.
bool MayReplace(const TrustedPlace& place, const struct stat& st) {
  if ((st.st_mode & 0222) == 0) return false;
  if (::geteuid() == 0) return st.st_uid == 0;
  // As access() judges it, never through a link put there meanwhile.
  if (::faccessat(place.folder(), place.name().c_str(), W_OK, AT_SYMLINK_NOFOLLOW) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  return ::faccessat(place.folder(), place.name().c_str(), W_OK, 0) == 0;
}

std::string Inside(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// Flags of the open of a file to be read: not blocking on the open itself, as a FIFO
// would wait for a writer that never comes.
constexpr int kReadOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

// `fd`, just opened with kReadOpenFlags, when it is a regular file, then blocking again;
// otherwise closed, and -1 (EINVAL). -1 for -1.
int KeepRegularFile(int fd) {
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

}  // namespace

// ---------------------------------------------------------------- TextInputStream

int OpenRegularFile(const std::string& path) {
  return KeepRegularFile(::open(path.c_str(), kReadOpenFlags));
}

int OpenRegularFile(const TrustedPlace& place) {
  if (!place.ok()) {
    errno = place.error() != 0 ? place.error() : EBADF;
    return -1;
  }
  return KeepRegularFile(
      ::openat(place.folder(), place.name().c_str(), kReadOpenFlags | O_NOFOLLOW));
}

std::unique_ptr<TextInputStream> TextInputStream::Open(const std::string& path) {
  int fd = OpenRegularFile(path);
  if (fd < 0) return nullptr;
  return std::unique_ptr<TextInputStream>(new TextInputStream(fd));
}

std::unique_ptr<TextInputStream> TextInputStream::Open(const TrustedPlace& place) {
  int fd = OpenRegularFile(place);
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

std::uint64_t TextInputStream::Length() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

bool TextInputStream::Rewind() {
  if (fd_ < 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return false;
  pos_ = end_ = 0;
  at_end_ = false;
  read_error_ = false;
  line_ending_ = {};
  return true;
}

bool TextInputStream::WriteRestTo(TextOutputStream& out) {
  while (!EndOfFile()) {
    out.Write(std::string_view(buffer_.data() + pos_, end_ - pos_));
    pos_ = end_;
  }
  return !read_error_;
}

std::string TextInputStream::ReadLine() {
  std::string line;
  ReadLine(line);
  return line;
}

// --------------------------------------------------------------- TextOutputStream

std::unique_ptr<TextOutputStream> TextOutputStream::Create(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  return std::unique_ptr<TextOutputStream>(new TextOutputStream(fd, path));
}

std::unique_ptr<TextOutputStream> TextOutputStream::CreateReplacing(const std::string& path) {
  return CreateReplacingLimited(path, 0600, 07777);
}

std::unique_ptr<TextOutputStream> TextOutputStream::CreateReplacingLimited(const std::string& path,
                                                                           unsigned new_mode,
                                                                           unsigned limit) {
  // A symbolic link is followed, so the file is replaced where it really lives instead of
  // the link turning into a regular file; but only a link nobody else could change.
  const TrustedPlace place = TrustedPlace::Open(path);
  if (!place.ok()) {
    errno = place.error();
    return nullptr;
  }
  mode_t mode = static_cast<mode_t>(new_mode);
  std::optional<gid_t> group;
  if (const std::optional<struct stat> st = place.Stat()) {
    // A link put at the name since it was resolved leads who knows where.
    if (S_ISLNK(st->st_mode)) {
      errno = ELOOP;
      return nullptr;
    }
    if (!MayReplace(place, *st)) {
      errno = EACCES;
      return nullptr;
    }
    mode = st->st_mode & static_cast<mode_t>(limit) & 07777;
    group = st->st_gid;
  } else if (errno != ENOENT) {
    return nullptr;
  }
  auto out = CreateBeside(place, mode, true);
  if (out && group) out->SetGroup(*group);
  return out;
}

void TextOutputStream::SetGroup(gid_t group) {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_gid == group) return;
  if (::fchown(fd_, static_cast<uid_t>(-1), group) != 0) return;
  // A new group clears the set-ID bits.
  (void)!::fchmod(fd_, st.st_mode & 07777);
}

std::unique_ptr<TextOutputStream> TextOutputStream::CreateNew(const std::string& path,
                                                              unsigned mode) {
  // The path as given: a link there is a taken name, never a way elsewhere.
  return CreateNew(TrustedPlace::Open(path, {.follow_last = false}), mode);
}

std::unique_ptr<TextOutputStream> TextOutputStream::CreateNew(const TrustedPlace& place,
                                                              unsigned mode) {
  if (!place.ok()) {
    errno = place.error();
    return nullptr;
  }
  return CreateBeside(place, mode & 07777, false);
}

std::unique_ptr<TextOutputStream> TextOutputStream::CreateBeside(const TrustedPlace& place,
                                                                 unsigned mode, bool replace) {
  if (place.name() == "." || place.name() == "..") {
    errno = EISDIR;
    return nullptr;
  }
  // The stream keeps the folder open for its commit.
  const int folder = ::fcntl(place.folder(), F_DUPFD_CLOEXEC, 0);
  if (folder < 0) return nullptr;
  const auto give_up = [folder] {
    const int error = errno;
    ::close(folder);
    errno = error;
    return nullptr;
  };
  // Unnamed until the commit links it, so a crash part way leaves nothing behind.
  if (use_unnamed_files && ::access("/proc/self/fd", X_OK) == 0) {
    int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        ::close(fd);
        return give_up();
      }
      return std::unique_ptr<TextOutputStream>(
          new TextOutputStream(fd, place, folder, {}, replace));
    }
  }
  // A file system without unnamed files: a named one beside the target.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = FolderItem::TemporaryNameFor(place.name());
    int fd =
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return give_up();
    }
    // Given its final mode before anything is written to it (0600 is subject to the
    // umask).
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
      ::close(fd);
      ::unlinkat(folder, name.c_str(), 0);
      return give_up();
    }
    return std::unique_ptr<TextOutputStream>(
        new TextOutputStream(fd, place, folder, std::move(name), replace));
  }
  return give_up();
}

void TextOutputStream::UseUnnamedFilesForTesting(bool use) { use_unnamed_files = use; }

TextOutputStream::TextOutputStream(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
  buffer_.reserve(kWriteChunk);
}

TextOutputStream::TextOutputStream(int fd, const TrustedPlace& place, int folder,
                                   std::string temporary, bool replace)
    : fd_(fd),
      folder_(folder),
      target_(place.name()),
      folder_path_(place.folder_path()),
      temporary_(std::move(temporary)),
      replace_(replace) {
  if (!temporary_.empty()) path_ = Inside(folder_path_, temporary_);
  buffer_.reserve(kWriteChunk);
}

TextOutputStream::~TextOutputStream() {
  Close();
  if (folder_ >= 0) {
    if (!committed_ && !temporary_.empty()) ::unlinkat(folder_, temporary_.c_str(), 0);
    ::close(folder_);
  }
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
  if (folder_ >= 0 && written_ - writeback_started_ >= kWritebackPiece) {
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
  if (folder_ < 0 || committed_) return false;
  Sync();
  const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
  // Everything by name in the folder held open since the target was resolved.
  const auto sync_folder = [this] {
    const int fd = ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
  };
  if (!replace_) {
    // A link never replaces what is at its new name, nor follows a link there.
    if (!failed_) {
      const int linked =
          temporary_.empty()
              ? ::linkat(AT_FDCWD, proc.c_str(), folder_, target_.c_str(), AT_SYMLINK_FOLLOW)
              : ::linkat(folder_, temporary_.c_str(), folder_, target_.c_str(), 0);
      if (linked != 0) Fail();
    }
    Close();
    if (failed_) return false;
    committed_ = true;
    if (!temporary_.empty()) ::unlinkat(folder_, temporary_.c_str(), 0);
    sync_folder();
    return true;
  }
  if (temporary_.empty() && !failed_) {
    // The unnamed file gets a name only now, for the moment until the rename.
    for (int attempt = 0; attempt < 100 && temporary_.empty(); ++attempt) {
      std::string name = FolderItem::TemporaryNameFor(target_);
      if (::linkat(AT_FDCWD, proc.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temporary_ = std::move(name);
        path_ = Inside(folder_path_, temporary_);
      } else if (errno != EEXIST) {
        break;
      }
    }
    if (temporary_.empty()) Fail();
  }
  Close();
  if (failed_) return false;
  if (::renameat(folder_, temporary_.c_str(), folder_, target_.c_str()) != 0) {
    Fail();
    return false;
  }
  committed_ = true;
  sync_folder();
  return true;
}

}  // namespace fw
