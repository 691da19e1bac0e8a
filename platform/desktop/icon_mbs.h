// Icons: the system's folder and document icons by their four-character type and
// creator codes, and the icon of a file or folder (the bundle folder's icon is the
// application's). Taken from the desktop's icon theme, with the toolkit's built-in
// icons when the theme has none, so an icon is always there while the GUI runs.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/framework/core/folder_item.h"

namespace fw {
class Picture;
}

namespace desktop {

// The application's bundle: the folder that holds bin/, lib/ and Resources/ (the
// running executable's folder's parent).
fw::FolderItem BundleFolderMBS();

class IconFamilyMBS {
 public:
  // The icon at `size` × `size` pixels: `picture` with its transparency, and `mask`
  // (black where the picture shows, white where it is transparent). False, with both
  // left as they were, when there is no icon or no GUI to draw it.
  bool GetIconImage(int size, std::shared_ptr<fw::Picture>& picture,
                    std::shared_ptr<fw::Picture>& mask) const;

 private:
  friend class IconMBS;
  enum class Source { System, File, Application };
  Source source_ = Source::System;
  std::string type_;  // the type code of a system icon
  std::string path_;  // the file or folder of a File icon
};

class IconMBS {
 public:
  // A system icon: "ofld"/"macs" the open folder, "fldr"/"macs" the folder,
  // "docu"/"macs" the generic document; any other code the generic file icon.
  IconMBS(std::string_view type, std::string_view creator);
  // The icon the desktop shows for this file or folder.
  explicit IconMBS(const fw::FolderItem& item);

  std::shared_ptr<IconFamilyMBS> IconFamily() const { return family_; }

 private:
  std::shared_ptr<IconFamilyMBS> family_;
};

// The icon of `item` at `size` pixels, with transparency, and its mask; nothing when
// there is no GUI.
std::shared_ptr<fw::Picture> IconImageMBS(const fw::FolderItem& item, int size);
std::shared_ptr<fw::Picture> IconMaskMBS(const fw::FolderItem& item, int size);

}  // namespace desktop
