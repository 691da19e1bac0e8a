// Pictures and drawing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace fw {

class FolderItem;

namespace detail {
struct PictureData;
struct GraphicsData;
}  // namespace detail

class Graphics;

// An image with transparency. Loaded from a file of any format the toolkit reads
// (PNG, TIFF, JPEG, ...).
class Picture {
 public:
  // A transparent picture of the given size.
  Picture(int width, int height);
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  // nullptr when the file is missing or holds no readable image.
  static std::shared_ptr<Picture> Open(const FolderItem& file);
  static std::shared_ptr<Picture> Open(const std::string& path);

  int Width() const;
  int Height() const;
  // ARGB of one pixel; 0 outside the picture.
  std::uint32_t Pixel(int x, int y) const;
  // Draws into the picture.
  std::unique_ptr<fw::Graphics> Graphics();

  detail::PictureData& Data() const { return *data_; }

 private:
  Picture();
  std::unique_ptr<detail::PictureData> data_;
};

// Draws on a picture or a canvas. Colours are 0xRRGGBB.
class Graphics {
 public:
  explicit Graphics(std::unique_ptr<detail::GraphicsData> data);
  ~Graphics();
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;

  int Width() const;
  int Height() const;

  std::uint32_t ForeColor() const;
  void SetForeColor(std::uint32_t rgb);
  int TextSize() const;
  void SetTextSize(int points);
  bool Bold() const;
  void SetBold(bool on);

  // Makes the rectangle transparent (the control's background shows).
  void ClearRect(int x, int y, int width, int height);
  void FillRect(int x, int y, int width, int height);
  void DrawRect(int x, int y, int width, int height);
  void DrawLine(int x1, int y1, int x2, int y2);
  // `y` is the baseline.
  void DrawString(const std::string& text, int x, int y);
  // The whole picture at its natural size.
  void DrawPicture(const Picture* picture, int x, int y);
  // Part of the picture scaled into the destination rectangle.
  void DrawPicture(const Picture* picture, int x, int y, int width, int height, int src_x,
                   int src_y, int src_width, int src_height);

 private:
  std::unique_ptr<detail::GraphicsData> data_;
};

}  // namespace fw
