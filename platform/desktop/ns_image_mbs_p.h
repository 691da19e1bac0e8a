// Inside the desktop layer only: the toolkit image behind NSImageMBS.
#pragma once

#include <QImage>

#include "platform/desktop/ns_image_mbs.h"

namespace desktop {

struct NSImageMBS::Impl {
  QImage image;
};

}  // namespace desktop
