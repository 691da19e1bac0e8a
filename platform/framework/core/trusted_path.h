// Files reached through nothing that another account could change.
//
// A path is resolved from "/" one name at a time, each folder held open and never
// looked up by its path again. A symbolic link is followed only when it is the
// person's own or root's (as the kernel's protected_symlinks does in sticky folders),
// and a folder is gone through only when nobody but the person and root may change
// what is in it, or when it is a folder that a group of the person's shares. What is
// then read or written there goes through the open folder, so that a folder renamed or
// swapped for a link meanwhile cannot send it elsewhere.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace fw {

// The name of the account `uid`, or its number when it has none.
std::string UserName(uid_t uid);

// Something on the way to a file that another account could change: nothing is read
// or written through it.
struct Untrusted {
  enum class Kind { kLink, kFolder, kFile };
  Kind kind = Kind::kFolder;
  // Where it is, absolute, as it was reached.
  std::string path;
  // The account that owns it; empty when it is another's only as a group's or
  // everybody's to change.
  std::string account;
  // The group whose other members may change it, when that is why.
  std::string group;
  // Everybody may change it.
  bool everybody = false;
  // Found by root, which goes through nothing and works on nothing of another account's.
  bool by_root = false;

  // For messages: what it is and whose, as in "a link that belongs to the account b".
  std::string What() const;
  // The same after the path in quotation marks: "\"/srv/team/x\", a link that ...".
  std::string Describe() const;
};

// A name in a folder reached through nothing another account could change, the folder
// held open; or why there is none.
class TrustedPlace {
 public:
  struct Options {
    // A link at the last name is followed (when trusted), so that the place is where it
    // leads; otherwise the link itself is the place.
    bool follow_last = true;
    // Folders named in the path itself that are missing are made (with folder_mode,
    // less the umask) and gone into; folders named only in a link are never made.
    bool make_folders = false;
    unsigned folder_mode = 0700;
  };

  // Resolves `path` (made absolute against the working folder). A link is followed
  // only when its owner is this process's user or root, at most 40 in all (ELOOP). A
  // folder on the way must be this user's or root's, and may be written by others only
  // when it is sticky, by its group only when the group has no member but this user
  // and root; or it is a folder a group of this user's shares (set-group-ID, the group
  // may write, others may not) whose owner is a member. Root meets no such shared
  // folder, and as root the item itself (when followed) must be root's too: root never
  // works on another account's files. A path that ends in "." or ".." is the folder
  // itself, named ".". Nothing at the last name is no failure.
  static TrustedPlace Open(const std::string& path, const Options& options);
  static TrustedPlace Open(const std::string& path);

  TrustedPlace() = default;
  ~TrustedPlace();
  TrustedPlace(TrustedPlace&& other) noexcept;
  TrustedPlace& operator=(TrustedPlace&& other) noexcept;
  TrustedPlace(const TrustedPlace&) = delete;
  TrustedPlace& operator=(const TrustedPlace&) = delete;

  bool ok() const { return folder_ >= 0; }
  // The folder, open with O_PATH: for the *at() calls.
  int folder() const { return folder_; }
  const std::string& name() const { return name_; }
  // The folder's absolute path and the item's, as resolved: for messages and keys.
  const std::string& folder_path() const { return folder_path_; }
  std::string path() const;
  // When not ok: what another account could change, if that is why.
  const std::optional<Untrusted>& untrusted() const { return untrusted_; }
  // When not ok: the system's error number (EACCES when untrusted).
  int error() const { return error_; }

  // The name `name` in the same folder (no walk again); not ok when this is not.
  TrustedPlace Sibling(const std::string& name) const;
  // What is at the name itself, a link not followed; nullopt (errno set) when nothing
  // is, or this place is not ok.
  std::optional<struct stat> Stat() const;
  // Whether anything at all is at the name: a link to nothing counts.
  bool NameTaken() const { return Stat().has_value(); }

 private:
  int folder_ = -1;
  std::string name_;
  std::string folder_path_;
  std::optional<Untrusted> untrusted_;
  int error_ = 0;
};

}  // namespace fw
