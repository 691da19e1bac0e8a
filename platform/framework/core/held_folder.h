// Private temporary folders (FolderItem::MakePrivateTemporaryFolder) that a process holds
// for as long as it keeps them, by an flock on an open descriptor of the folder: a later
// start tells those that a killed process left behind, with whatever they hold, from
// those still in use.
#pragma once

#include <string_view>

#include "platform/framework/core/folder_item.h"

namespace fw {

class HeldFolder {
 public:
  HeldFolder() = default;
  // Lets go of the folder; removing it is the owner's business.
  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  // A new private temporary folder "<prefix>-" and six characters, held before anything
  // is put in it; the folder held before is let go. An empty item when none could be
  // made.
  FolderItem Make(std::string_view prefix);

  // Removes, in $TMPDIR and in /tmp, the folders "<prefix>-" and six characters that are
  // this user's (mode 0700, real folders, never links) and that no process holds, with
  // the files in them: what processes that were killed left.
  static void RemoveAbandoned(std::string_view prefix);

 private:
  void Release();

  int fd_ = -1;
};

}  // namespace fw
