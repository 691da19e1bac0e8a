// A reference to a file or folder by path; the file need not exist.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/core/text_stream.h"

namespace fw {

class FolderItem {
 public:
  FolderItem() = default;
  explicit FolderItem(std::string path);

  bool Exists() const;
  bool IsFolder() const;
  // The last component of the path ("" for "/").
  std::string Name() const;
  // The path made absolute against the working directory (not resolving links).
  std::string AbsolutePath() const;
  const std::string& Path() const { return path_; }
  // The absolute path with symbolic links, "." and ".." resolved: of the item when it
  // exists, else of its folder with the name added, else as AbsolutePath().
  std::string ResolvedPath() const;
  // The containing folder; the item itself for "/".
  FolderItem Parent() const;
  // The item `name` inside this folder. `name` is one path component.
  FolderItem Child(std::string_view name) const;

  // Removes a file or an empty folder. True when it is gone afterwards.
  bool Delete() const;
  // Copies this regular file's bytes to `destination`, replacing it all-or-nothing (a new
  // file beside it, synced, then renamed over it). False, with `destination`
  // unchanged, on any failure. A new copy gets the source's permissions less the
  // umask; a replaced destination keeps its own, but never wider than the source's.
  bool CopyFileTo(const FolderItem& destination) const;
  // Copies this regular file's bytes to `destination` only where nothing is, not even a
  // link (which is never followed): the copy appears whole under that name or not at
  // all. False on any failure, with errno EEXIST when the name is taken. The copy gets
  // the source's permissions less the umask, and its group as far as this process may
  // give it (TextOutputStream::SetGroup). Both are reached as TrustedPlace reaches them.
  bool CopyFileToNew(const FolderItem& destination) const;
  // The same from and to places already reached (`destination` not followed).
  static bool CopyFileToNew(const TrustedPlace& source, const TrustedPlace& destination);
  // Writes this regular file's bytes to `out`, which the caller commits; false when the
  // file could not be read (a failed write shows in `out`).
  bool AppendTo(TextOutputStream& out) const;
  // Whether the regular file `other` holds exactly the bytes of this regular file. A
  // link at `other` is not followed: it holds nothing of its own.
  bool HoldsSameBytesAs(const FolderItem& other) const;
  // The same for places already reached (a link at `other`'s name is not followed).
  static bool HoldsSameBytes(const TrustedPlace& file, const TrustedPlace& other);
  // Whether anything at all is at this path: a link to nothing counts.
  bool NameTaken() const;
  // What the symbolic link at this path holds, as written in it; empty when there is no
  // link here.
  std::string LinkTarget() const;
  // Where the symbolic link at this path leads in the end, through any links after it:
  // the first path on the way that is no link (whether anything is there or not),
  // absolute; empty when there is no link here or the links go round.
  std::string LinkChainEnd() const;
  // Where temporary folders go, in the order tried: $TMPDIR when it is absolute and
  // reached through nothing another account could change, then /tmp.
  static std::vector<std::string> TemporaryFolders();
  // A new folder only this user may enter (0700) in the first of TemporaryFolders() where
  // one can be made, named "<prefix>-" and six random characters; an empty item when
  // none could be made.
  static FolderItem MakePrivateTemporaryFolder(std::string_view prefix);
  // Removes the files in this folder (links themselves, never what they lead to), then
  // the folder. True when the folder is gone afterwards.
  bool DeleteFolderAndFiles() const;
  // The same removal of files in the folder open as `folder`, which stays open; folders
  // inside are left, and so is the folder.
  static void RemoveFilesIn(int folder);
  // Makes this folder and the missing ones above it, each new one with `mode` (less
  // the umask); folders that exist keep theirs. True when it is a folder afterwards.
  // Only folders the path names are made, reached as TrustedPlace reaches them.
  bool CreateFolders(unsigned mode) const;

  // A new name for a temporary file beside the file `file_name`, in a form no person
  // or other program picks by chance: "<file_name>.portulan-tmp-" and sixteen letters
  // and digits, the last four a check of the rest.
  static std::string TemporaryNameFor(std::string_view file_name);
  // Whether `name` is exactly such a name for `file_name`, check included.
  static bool IsTemporaryNameFor(std::string_view name, std::string_view file_name);
  // In this folder itself (reached as TrustedPlace reaches it), removes this user's
  // regular files (links are not followed) that carry a temporary name of one of
  // `file_names`: what writes a crash cut short left. One walk and one listing for all.
  // Only for a caller that knows nobody writes those files now.
  void RemoveAbandonedFiles(std::initializer_list<std::string_view> file_names) const;
  // The file's first `count` bytes (fewer when it is shorter; empty when unreadable or
  // no regular file).
  std::string ReadPrefix(std::size_t count) const;

  // A new text file here, replacing an existing one. Nothing when it cannot be made.
  std::unique_ptr<TextOutputStream> CreateAsTextFile() const;
  // Nothing when it cannot be opened for reading or is no regular file.
  std::unique_ptr<TextInputStream> OpenAsTextFile() const;

  // Mac file type and creator codes have no counterpart here.
  void SetMacTypeAndCreator(std::string_view /*type*/, std::string_view /*creator*/) const {}

  // $XDG_CONFIG_HOME, or ~/.config when that is unset or not absolute.
  static FolderItem PreferencesFolder();
  // The running program's file (/proc/self/exe).
  static FolderItem ExecutableFile();
  // The bundle's resources: the executable's folder's parent's child "Resources".
  static FolderItem ResourcesFolder();

  bool operator==(const FolderItem&) const = default;

 private:
  std::string path_;
};

}  // namespace fw
