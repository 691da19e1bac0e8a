/*
 * Produces square icon pictures and their masks. IconMBS records in a shared IconFamilyMBS where
 * its icon comes from: a type code, a file path or the application bundle. GetIconImage then
 * resolves that source to a toolkit icon, renders it at the requested size and derives the mask
 * from its alpha. Each lookup first checks Style(), so without a QApplication no icon is produced.
 */
#include "platform/desktop/icon_mbs.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include "platform/desktop/icon_mbs_p.h"
#include "platform/framework/graphics.h"
#include "platform/framework/graphics_p.h"

namespace desktop {
namespace {

QStyle* Style() {
  // qobject_cast yields null both when no application exists and when it is only a
  // QCoreApplication, so a console run gets no style.
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  return app != nullptr ? QApplication::style() : nullptr;
}

QIcon Builtin(QStyle::StandardPixmap which) {
  QStyle* style = Style();
  return style != nullptr ? style->standardIcon(which) : QIcon();
}

struct SystemIcon {
  std::string_view type;
  const char* theme_names[2];
  QStyle::StandardPixmap builtin;
};

constexpr SystemIcon kSystemIcons[] = {
    {"ofld", {"folder-open", "folder"}, QStyle::SP_DirOpenIcon},
    {"fldr", {"folder", nullptr}, QStyle::SP_DirIcon},
    {"docu", {"text-x-generic", "x-office-document"}, QStyle::SP_FileIcon},
};
constexpr SystemIcon kGenericFile{
    "", {"application-x-generic", "text-x-generic"}, QStyle::SP_FileIcon};

QIcon SystemIconFor(const std::string& type) {
  // An unknown or empty type code stays on the generic file entry.
  const SystemIcon* entry = &kGenericFile;
  for (const auto& candidate : kSystemIcons)
    if (candidate.type == type) entry = &candidate;
  if (Style() == nullptr) return QIcon();
  // Theme names are tried in order and a null slot is skipped. The built-in pixmap is the last
  // resort.
  for (const char* name : entry->theme_names) {
    if (name == nullptr) continue;
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
    if (!icon.isNull()) return icon;
  }
  return Builtin(entry->builtin);
}

QIcon FileIconFor(const std::string& path) {
  if (Style() == nullptr) return QIcon();
  QFileInfo info(QString::fromStdString(path));
  QAbstractFileIconProvider provider;
  QIcon icon = provider.icon(info);
  if (!icon.isNull()) return icon;
  return Builtin(info.isDir() ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
}

// Exactly size × size: an icon without that size is scaled and centred.
QImage Render(const QIcon& icon, int size) {
  // Asks for the pixmap at device pixel ratio 1 so its pixels match size, though it may come back
  // smaller.
  QImage image = icon.pixmap(QSize(size, size), 1.0).toImage();
  QImage square(size, size, QImage::Format_ARGB32_Premultiplied);
  square.fill(Qt::transparent);
  if (!image.isNull()) {
    QImage scaled = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&square);
    // For example, a 32 request that scales to 32×24 is drawn at (0, 4) on the transparent square.
    painter.drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
  }
  return square;
}

QImage MaskOf(const QImage& picture) {
  QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
  QImage mask(argb.size(), QImage::Format_RGB32);
  for (int y = 0; y < argb.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    auto* out = reinterpret_cast<QRgb*>(mask.scanLine(y));
    for (int x = 0; x < argb.width(); ++x) {
      // Inverts alpha into grey: opaque pixels become black, transparent ones white, and alpha 128
      // gives grey 127.
      const int grey = 255 - qAlpha(in[x]);
      out[x] = qRgb(grey, grey, grey);
    }
  }
  return mask;
}

}  // namespace

QIcon ApplicationIcon() {
  if (Style() == nullptr) return QIcon();
  QIcon icon = QApplication::windowIcon();
  if (icon.isNull()) icon = QIcon::fromTheme(QGuiApplication::desktopFileName());
  if (icon.isNull()) icon = Builtin(QStyle::SP_ComputerIcon);
  return icon;
}

fw::FolderItem BundleFolderMBS() { return fw::FolderItem::ExecutableFile().Parent().Parent(); }

IconMBS::IconMBS(std::string_view type, std::string_view /*creator*/)
    : family_(std::make_shared<IconFamilyMBS>()) {
  family_->source_ = IconFamilyMBS::Source::System;
  family_->type_ = std::string(type);
}

IconMBS::IconMBS(const fw::FolderItem& item) : family_(std::make_shared<IconFamilyMBS>()) {
  // Only the exact bundle folder path takes the application's icon. Any other item, even one
  // inside the bundle, uses its file icon.
  const bool bundle = item.AbsolutePath() == BundleFolderMBS().AbsolutePath();
  family_->source_ = bundle ? IconFamilyMBS::Source::Application : IconFamilyMBS::Source::File;
  family_->path_ = item.AbsolutePath();
}

bool IconFamilyMBS::GetIconImage(int size, std::shared_ptr<fw::Picture>& picture,
                                 std::shared_ptr<fw::Picture>& mask) const {
  if (size <= 0) return false;
  QIcon icon;
  switch (source_) {
    case Source::System:
      icon = SystemIconFor(type_);
      break;
    case Source::File:
      icon = FileIconFor(path_);
      break;
    case Source::Application:
      icon = ApplicationIcon();
      break;
  }
  if (icon.isNull()) return false;
  QImage image = Render(icon, size);
  // The mask is built before image is moved into picture; swapping these lines would mask an
  // emptied image.
  mask = fw::detail::MakePicture(MaskOf(image));
  picture = fw::detail::MakePicture(std::move(image));
  return true;
}

std::shared_ptr<fw::Picture> IconImageMBS(const fw::FolderItem& item, int size) {
  std::shared_ptr<fw::Picture> picture, mask;
  // The result of GetIconImage is ignored, so a failure leaves picture null. Each of these two
  // functions renders the icon anew.
  IconMBS(item).IconFamily()->GetIconImage(size, picture, mask);
  return picture;
}

std::shared_ptr<fw::Picture> IconMaskMBS(const fw::FolderItem& item, int size) {
  std::shared_ptr<fw::Picture> picture, mask;
  IconMBS(item).IconFamily()->GetIconImage(size, picture, mask);
  return mask;
}

}  // namespace desktop
