/*
 * Backs Picture and Graphics with Qt. A Picture keeps a QImage in its private data. A Graphics
 * draws through a QPainter that either borrows a widget's painter or owns one opened on a
 * picture's image. Every drawing call checks for a painter first, so a Graphics made for an empty
 * picture draws nothing. Colours travel as 0xRRGGBB and get full opacity only when they are turned
 * into a QColor, while text size and boldness are applied on each DrawString.
 */
#include "platform/framework/graphics.h"

#include <QApplication>
#include <QImageReader>
#include <algorithm>

#include "platform/framework/core/folder_item.h"
#include "platform/framework/graphics_p.h"

namespace fw {

namespace detail {

// `owned` stays empty here, so the borrowed painter must outlive the returned Graphics.
std::unique_ptr<Graphics> MakeGraphics(QPainter* painter, int width, int height, bool on_widget) {
  auto data = std::make_unique<GraphicsData>();
  data->painter = painter;
  data->width = width;
  data->height = height;
  data->on_widget = on_widget;
  return std::make_unique<Graphics>(std::move(data));
}

std::unique_ptr<Graphics> MakeGraphics(QImage* image) {
  auto data = std::make_unique<GraphicsData>();
  // The owned painter stays active on `image` until the Graphics is destroyed; `painter` points at
  // it, so the drawing code treats both cases alike.
  data->owned = std::make_unique<QPainter>(image);
  data->painter = data->owned.get();
  data->width = image->width();
  data->height = image->height();
  return std::make_unique<Graphics>(std::move(data));
}

std::shared_ptr<Picture> MakePicture(QImage image) {
  // Made at 0x0, which leaves the image null, then replaced by the given image.
  auto picture = std::make_shared<Picture>(0, 0);
  picture->Data().image = std::move(image);
  return picture;
}

std::shared_ptr<Picture> RenderedPicture(QWidget* widget, int width, int height,
                                         QWidget::RenderFlags flags) {
  // Clamped so a zero or negative size still gives a usable image; for example (0, 20) becomes
  // 1x20.
  QImage image(std::max(1, width), std::max(1, height), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  if (widget) widget->render(&image, QPoint(), QRegion(), flags);
  return MakePicture(std::move(image));
}

}  // namespace detail

Picture::Picture() : data_(std::make_unique<detail::PictureData>()) {}

Picture::Picture(int width, int height) : Picture() {
  // A zero or negative side leaves the image null, so Width and Height report 0 and Graphics draws
  // nothing.
  if (width > 0 && height > 0) {
    data_->image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    data_->image.fill(Qt::transparent);
  }
}

Picture::~Picture() = default;

std::shared_ptr<Picture> Picture::Open(const FolderItem& file) { return Open(file.Path()); }

std::shared_ptr<Picture> Picture::Open(const std::string& path) {
  QImageReader reader(QString::fromStdString(path));
  QImage image = reader.read();
  if (image.isNull()) return nullptr;
  return detail::MakePicture(std::move(image));
}

int Picture::Width() const { return data_->image.width(); }
int Picture::Height() const { return data_->image.height(); }

std::uint32_t Picture::Pixel(int x, int y) const {
  // valid() checks bounds, so (-1, 0) or (Width(), 0) return 0 instead of reading outside the
  // image.
  if (!data_->image.valid(x, y)) return 0;
  return data_->image.pixel(x, y);
}

std::unique_ptr<Graphics> Picture::Graphics() {
  // A null image cannot take a painter, so the Graphics returned has no painter and measures 0x0.
  if (data_->image.isNull()) return detail::MakeGraphics(nullptr, 0, 0, false);
  return detail::MakeGraphics(&data_->image);
}

Graphics::Graphics(std::unique_ptr<detail::GraphicsData> data) : data_(std::move(data)) {}
Graphics::~Graphics() = default;

int Graphics::Width() const { return data_->width; }
int Graphics::Height() const { return data_->height; }

std::uint32_t Graphics::ForeColor() const { return data_->fore_color; }
// Masks off any alpha byte; for example 0x80FF0000 is stored as 0xFF0000.
void Graphics::SetForeColor(std::uint32_t rgb) { data_->fore_color = rgb & 0xFFFFFF; }
int Graphics::TextSize() const { return data_->text_size; }
void Graphics::SetTextSize(int points) { data_->text_size = points; }
bool Graphics::Bold() const { return data_->bold; }
void Graphics::SetBold(bool on) { data_->bold = on; }

namespace {
// Sets alpha to 0xFF, so every colour is drawn opaque.
QColor Color(std::uint32_t rgb) { return QColor::fromRgb(rgb | 0xFF000000u); }
}  // namespace

void Graphics::ClearRect(int x, int y, int width, int height) {
  QPainter* p = data_->painter;
  if (!p) return;
  // On a widget, eraseRect fills with the painter's background. On an image, Clear mode makes the
  // pixels fully transparent, and the previous mode is restored so later drawing blends again.
  if (data_->on_widget) {
    p->eraseRect(x, y, width, height);
    return;
  }
  const auto mode = p->compositionMode();
  p->setCompositionMode(QPainter::CompositionMode_Clear);
  p->fillRect(x, y, width, height, Qt::transparent);
  p->setCompositionMode(mode);
}

void Graphics::FillRect(int x, int y, int width, int height) {
  if (data_->painter) data_->painter->fillRect(x, y, width, height, Color(data_->fore_color));
}

void Graphics::DrawRect(int x, int y, int width, int height) {
  if (!data_->painter) return;
  data_->painter->setPen(Color(data_->fore_color));
  data_->painter->setBrush(Qt::NoBrush);
  // A one-pixel pen outlines width+1 by height+1 pixels, hence the minus one: a 10x10 call
  // outlines exactly 10x10 pixels.
  data_->painter->drawRect(x, y, width - 1, height - 1);
}

void Graphics::DrawLine(int x1, int y1, int x2, int y2) {
  if (!data_->painter) return;
  data_->painter->setPen(Color(data_->fore_color));
  data_->painter->drawLine(x1, y1, x2, y2);
}

void Graphics::DrawString(const std::string& text, int x, int y) {
  if (!data_->painter) return;
  QFont font = QApplication::font();
  // A size of zero or below keeps the application font's own size.
  if (data_->text_size > 0) font.setPixelSize(data_->text_size);  // design pixels, as controls
  font.setBold(data_->bold);
  data_->painter->setFont(font);
  data_->painter->setPen(Color(data_->fore_color));
  data_->painter->drawText(x, y, QString::fromStdString(text));
}

void Graphics::DrawPicture(const Picture* picture, int x, int y) {
  // Nothing is drawn without a painter, without a picture, or for a picture whose image is null.
  if (!data_->painter || !picture || picture->Data().image.isNull()) return;
  data_->painter->drawImage(x, y, picture->Data().image);
}

void Graphics::DrawPicture(const Picture* picture, int x, int y, int width, int height, int src_x,
                           int src_y, int src_width, int src_height) {
  if (!data_->painter || !picture || picture->Data().image.isNull()) return;
  // The source rectangle is scaled to the destination; for example a 10x10 source drawn into 20x20
  // is doubled.
  data_->painter->drawImage(QRect(x, y, width, height), picture->Data().image,
                            QRect(src_x, src_y, src_width, src_height));
}

}  // namespace fw
