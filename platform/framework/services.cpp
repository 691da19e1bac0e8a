#include "platform/framework/services.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QIcon>
#include <QMessageBox>
#include <QString>
#include <QUrl>

namespace fw {
namespace {

constexpr int kMessageIconSize = 48;

std::function<void(const std::string&)>& MessageBoxHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}
std::function<bool(const std::string&)>& UrlHook() {
  static std::function<bool(const std::string&)> hook;
  return hook;
}
std::function<std::string()>& ClipboardGet() {
  static std::function<std::string()> hook;
  return hook;
}
std::function<void(const std::string&)>& ClipboardSet() {
  static std::function<void(const std::string&)> hook;
  return hook;
}
}  // namespace

void MsgBox(const std::string& text) {
  if (auto& hook = MessageBoxHook()) return hook(text);
  if (!qApp) return;
  // Titled with the application's name and showing its icon, as the desktop's own
  // alerts do.
  QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(),
                  QString::fromStdString(text), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  if (const QIcon icon = QApplication::windowIcon(); !icon.isNull())
    box.setIconPixmap(icon.pixmap(QSize(kMessageIconSize, kMessageIconSize)));
  box.exec();
}

bool MsgBoxWhereSeen(const std::string& text) {
  if (!MessageBoxHook()) {
    if (!qApp) return false;
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
      return false;
    }
  }
  MsgBox(text);
  return true;
}

void SetMessageBoxHook(std::function<void(const std::string&)> hook) {
  MessageBoxHook() = std::move(hook);
}

bool ShowURL(const std::string& url) {
  if (auto& hook = UrlHook()) return hook(url);
  QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  if (!parsed.isValid() || parsed.isRelative()) return false;
  return QDesktopServices::openUrl(parsed);
}

void SetShowURLHook(std::function<bool(const std::string&)> hook) { UrlHook() = std::move(hook); }

std::string Clipboard::Text() {
  if (auto& hook = ClipboardGet()) return hook();
  if (!qApp) return {};
  return QGuiApplication::clipboard()->text().toStdString();
}

void Clipboard::SetText(const std::string& text) {
  if (auto& hook = ClipboardSet()) return hook(text);
  if (!qApp) return;
  QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

void Clipboard::SetHooks(std::function<std::string()> get,
                         std::function<void(const std::string&)> set) {
  ClipboardGet() = std::move(get);
  ClipboardSet() = std::move(set);
}

}  // namespace fw
