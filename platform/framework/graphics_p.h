// The Qt side of pictures and drawing. Private to the layer.
#pragma once

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <memory>

#include "platform/framework/graphics.h"

namespace fw::detail {

struct PictureData {
  QImage image;
  // The picture as an icon, shared by everything that shows it; made again once the
  // image has changed (its cache key with it).
  QIcon icon;
  qint64 icon_key = 0;
};

struct GraphicsData {
  // Draws on `painter` (owned when `owned` is set) over a surface of the given size.
  QPainter* painter = nullptr;
  std::unique_ptr<QPainter> owned;
  int width = 0;
  int height = 0;
  bool on_widget = false;  // clearing shows the widget's background
  std::uint32_t fore_color = 0;
  int text_size = 0;
  bool bold = false;
};

std::unique_ptr<Graphics> MakeGraphics(QPainter* painter, int width, int height, bool on_widget);
std::unique_ptr<Graphics> MakeGraphics(QImage* image);
std::shared_ptr<Picture> MakePicture(QImage image);
// `widget` (none: nothing) drawn with `flags` on a transparent picture of the given size,
// at least one pixel each way.
std::shared_ptr<Picture> RenderedPicture(QWidget* widget, int width, int height,
                                         QWidget::RenderFlags flags);

}  // namespace fw::detail
