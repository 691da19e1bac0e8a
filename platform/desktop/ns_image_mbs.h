// A picture for the status bar, made from a picture and its mask.
#pragma once

#include <memory>

namespace fw {
class Picture;
}

namespace desktop {

class NSImageMBS {
 public:
  // An empty image.
  NSImageMBS();
  // The picture with the mask's transparency: where the mask is black the picture
  // shows, where it is white the picture is transparent, grey is in between. Without
  // a mask (or with one of another size, which is scaled) the picture's own
  // transparency stays. Empty without a picture.
  explicit NSImageMBS(const fw::Picture* picture, const fw::Picture* mask = nullptr);
  ~NSImageMBS();
  NSImageMBS(const NSImageMBS&) = delete;
  NSImageMBS& operator=(const NSImageMBS&) = delete;

  bool IsEmpty() const;
  double width() const;
  double height() const;

  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace desktop
