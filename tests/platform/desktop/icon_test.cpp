/*
 * Checks the desktop icon helpers against real images. Each call must give a picture and a mask of
 * exactly the asked size, and with at least one visible pixel. At every pixel the mask's grey must
 * equal 255 minus the picture's alpha. Icons looked up by type code, a zero size, the bundle
 * folder, a folder path and the executable file are all covered.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/desktop/icon_mbs.h"
#include "platform/framework/core/folder_item.h"
#include "platform/framework/graphics.h"

namespace desktop {
namespace {

// The mask must say exactly where the picture shows, and the picture must show
// something.
void ExpectIcon(const std::shared_ptr<fw::Picture>& picture,
                const std::shared_ptr<fw::Picture>& mask, int size) {
  ASSERT_NE(picture, nullptr);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(picture->Width(), size);
  EXPECT_EQ(picture->Height(), size);
  EXPECT_EQ(mask->Width(), size);
  EXPECT_EQ(mask->Height(), size);
  int visible = 0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Alpha is the top byte of the picture pixel and grey is the low byte of the mask pixel. An
      // opaque pixel (alpha 255) needs grey 0, and a fully transparent one needs 255.
      const std::uint32_t alpha = picture->Pixel(x, y) >> 24;
      const std::uint32_t grey = mask->Pixel(x, y) & 0xFF;
      ASSERT_EQ(grey, 255 - alpha) << "at " << x << "," << y;
      visible += alpha > 0 ? 1 : 0;
    }
  }
  EXPECT_GT(visible, 0);
}

TEST(IconMBS, SystemIconsAtTheAskedSize) {
  struct Case {
    const char* type;
    int size;
  };
  const Case cases[] = {{"ofld", 16}, {"docu", 16}, {"fldr", 32}, {"zzzz", 16}, {"docu", 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.size));
    std::shared_ptr<fw::Picture> picture, mask;
    // Every code and size pair, the last code included, must report success and fill both pictures
    // at exactly that size.
    EXPECT_TRUE(IconMBS(c.type, "macs").IconFamily()->GetIconImage(c.size, picture, mask));
    ExpectIcon(picture, mask, c.size);
  }
}

TEST(IconMBS, NoSizeGivesNothingAndLeavesTheArguments) {
  auto before = std::make_shared<fw::Picture>(1, 1);
  std::shared_ptr<fw::Picture> picture = before, mask;
  // Size 0 returns false and leaves picture pointing at the earlier object and mask still null.
  EXPECT_FALSE(IconMBS("ofld", "macs").IconFamily()->GetIconImage(0, picture, mask));
  EXPECT_EQ(picture, before);
  EXPECT_EQ(mask, nullptr);
}

TEST(IconMBS, BundleFolderAndItsIcon) {
  const fw::FolderItem bundle = BundleFolderMBS();
  // The bundle folder must be two levels above the executable file.
  EXPECT_EQ(bundle.AbsolutePath(),
            fw::FolderItem::ExecutableFile().Parent().Parent().AbsolutePath());
  ExpectIcon(IconImageMBS(bundle, 64), IconMaskMBS(bundle, 64), 64);
  ExpectIcon(IconImageMBS(bundle, 16), IconMaskMBS(bundle, 16), 16);
}

TEST(IconMBS, FileAndFolderIcons) {
  // A path that may not exist must still give a full 16-pixel icon, as the executable file does.
  const fw::FolderItem folder(PORTULAN_TEST_DATA);  // need not exist
  const fw::FolderItem file = fw::FolderItem::ExecutableFile();
  for (const auto& item : {folder, file}) {
    SCOPED_TRACE(item.Path());
    ExpectIcon(IconImageMBS(item, 16), IconMaskMBS(item, 16), 16);
  }
}

}  // namespace
}  // namespace desktop
