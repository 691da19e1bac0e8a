#include "platform/framework/core/held_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/framework/core/folder_item.h"
#include "platform/framework/core/trusted_path.h"

namespace fw {

namespace {

// What mkdtemp puts in place of "XXXXXX".
constexpr std::string_view kFolderCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kFolderRandomLength = 6;

bool IsFolderName(std::string_view name, std::string_view prefix) {
  return name.size() == prefix.size() + 1 + kFolderRandomLength &&
         name.substr(0, prefix.size()) == prefix && name[prefix.size()] == '-' &&
         name.find_first_not_of(kFolderCharacters, prefix.size() + 1) == std::string_view::npos;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Takes the lock of the folder `name` in the open folder `parent` when nobody holds it
// and the name still leads to the folder locked: its open descriptor, else -1. With
// `abandoned`, only a folder of this user's with mode 0700.
int LockFolder(int parent, const char* name, bool abandoned) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat held {};
  struct stat named {};
  const bool ours = ::fstat(fd, &held) == 0 && S_ISDIR(held.st_mode) &&
                    (!abandoned || (held.st_uid == ::geteuid() && (held.st_mode & 07777) == 0700));
  // The lock comes before the second look: a folder removed or replaced meanwhile is no
  // longer the one at the name.
  if (!ours || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
      ::fstatat(parent, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(held, named)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

HeldFolder::~HeldFolder() { Release(); }

void HeldFolder::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

FolderItem HeldFolder::Make(std::string_view prefix) {
  // A start that cleans up may take a new folder before its maker holds it; then it
  // removes it, and the maker makes another.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const FolderItem folder = FolderItem::MakePrivateTemporaryFolder(prefix);
    if (folder.Path().empty()) return {};
    const int parent = ::open(folder.Parent().Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return {};
    const int fd = LockFolder(parent, folder.Name().c_str(), false);
    ::close(parent);
    if (fd >= 0) {
      Release();
      fd_ = fd;
      return folder;
    }
  }
  return {};
}

void HeldFolder::RemoveAbandoned(std::string_view prefix) {
  for (const std::string& base : FolderItem::TemporaryFolders()) {
    // Listed through the checked folder itself, never by its path again.
    const TrustedPlace place = TrustedPlace::Open(base + "/.");
    if (!place.ok()) continue;
    const int parent = ::openat(place.folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) continue;
    const int listing = ::dup(parent);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (dir == nullptr) {
      if (listing >= 0) ::close(listing);
      ::close(parent);
      continue;
    }
    while (const dirent* entry = ::readdir(dir)) {
      if (!IsFolderName(entry->d_name, prefix)) continue;
      const int folder = LockFolder(parent, entry->d_name, true);
      if (folder < 0) continue;
      // Folders inside are left, so that the folder stays too.
      FolderItem::RemoveFilesIn(folder);
      ::unlinkat(parent, entry->d_name, AT_REMOVEDIR);
      ::close(folder);
    }
    ::closedir(dir);
    ::close(parent);
  }
}

}  // namespace fw
