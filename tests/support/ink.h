// Where a control's text ink lies in a snapshot of it: the box around its dark pixels,
// so that tests measure what a person sees rather than the toolkit's settings.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/framework/graphics.h"

namespace testsupport {

struct InkBox {
  int left = -1, top = -1, right = -1, bottom = -1;  // inclusive; -1 when no ink
  bool Empty() const { return top < 0; }
  int Width() const { return Empty() ? 0 : right - left + 1; }
};

// The ink of dark text inside the rectangle [x0, x1) × [y0, y1) of `picture` (the
// whole picture by default): opaque pixels darker than any frame or background.
inline InkBox Ink(const fw::Picture& picture, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
  if (x1 < 0) x1 = picture.Width();
  if (y1 < 0) y1 = picture.Height();
  InkBox box;
  for (int y = std::max(0, y0); y < std::min(y1, picture.Height()); ++y) {
    for (int x = std::max(0, x0); x < std::min(x1, picture.Width()); ++x) {
      const std::uint32_t argb = picture.Pixel(x, y);
      const int alpha = argb >> 24, red = (argb >> 16) & 0xff, green = (argb >> 8) & 0xff,
                blue = argb & 0xff;
      if (alpha < 128 || (red * 30 + green * 59 + blue * 11) / 100 >= 96) continue;
      if (box.Empty()) {
        box = {x, y, x, y};
        continue;
      }
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

}  // namespace testsupport
