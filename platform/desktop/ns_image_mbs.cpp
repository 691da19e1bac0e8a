/*
 * Builds the toolkit image behind NSImageMBS by copying a picture pixel by pixel into an ARGB32
 * QImage. When a usable mask is given, it is converted to greyscale, scaled to the picture's size,
 * and lowers each pixel's alpha by its brightness. The accessors read that QImage, which stays
 * null without a usable picture.
 */
#include "platform/desktop/ns_image_mbs.h"

#include "platform/desktop/ns_image_mbs_p.h"
#include "platform/framework/graphics.h"

namespace desktop {
namespace {

QImage ToImage(const fw::Picture& picture) {
  QImage image(picture.Width(), picture.Height(), QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    // Each value from Pixel is stored as a QRgb as is, with no conversion.
    for (int x = 0; x < image.width(); ++x) row[x] = picture.Pixel(x, y);
  }
  return image;
}

}  // namespace

NSImageMBS::NSImageMBS() : impl_(std::make_unique<Impl>()) {}

NSImageMBS::NSImageMBS(const fw::Picture* picture, const fw::Picture* mask)
    : impl_(std::make_unique<Impl>()) {
  // Without a picture with area, impl_->image stays a null QImage, so IsEmpty is true and width
  // and height are 0.
  if (picture == nullptr || picture->Width() <= 0 || picture->Height() <= 0) return;
  QImage image = ToImage(*picture);
  if (mask != nullptr && mask->Width() > 0 && mask->Height() > 0) {
    QImage grey = ToImage(*mask)
                      .convertToFormat(QImage::Format_Grayscale8)
                      .scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (int y = 0; y < image.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      const uchar* m = grey.constScanLine(y);
      for (int x = 0; x < image.width(); ++x) {
        // Example: an opaque pixel (alpha 255) under mask grey 64 gets 255*191/255 = 191. A white
        // mask value (255) gives 0, and black (0) keeps the pixel's own alpha.
        const int alpha = qAlpha(row[x]) * (255 - m[x]) / 255;
        row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), alpha);
      }
    }
  }
  impl_->image = image;
}

NSImageMBS::~NSImageMBS() = default;

bool NSImageMBS::IsEmpty() const { return impl_->image.isNull(); }

double NSImageMBS::width() const { return impl_->image.width(); }

double NSImageMBS::height() const { return impl_->image.height(); }

}  // namespace desktop
