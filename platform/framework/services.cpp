/*
 * Provides message boxes, URL opening and clipboard text over Qt, each behind a replaceable hook
 * kept in a function-local static. A set hook wins outright; otherwise the Qt path runs, and
 * without a QApplication the call does nothing or returns empty or false. ShowURL reports failure
 * through its result and through the optional `failed` callback, which xdg-open's exit may call
 * later.
 */
#include "platform/framework/services.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QIcon>
#include <QMessageBox>
#include <QProcess>
#include <QString>
#include <QUrl>

#include "platform/framework/core/shell.h"
#include "platform/framework/event.h"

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
  // Without an application object no dialog can be shown, so the message is dropped.
  if (!qApp) return;
  // Titled with the application's name and showing its icon, as the desktop's own
  // alerts do.
  QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(),
                  QString::fromStdString(text), QMessageBox::Ok);
  // Plain text, so markup-like characters in the message show as typed.
  box.setTextFormat(Qt::PlainText);
  if (const QIcon icon = QApplication::windowIcon(); !icon.isNull())
    box.setIconPixmap(icon.pixmap(QSize(kMessageIconSize, kMessageIconSize)));
  box.exec();
}

bool MsgBoxWhereSeen(const std::string& text) {
  // A hook always counts as seen. Without one, the offscreen and minimal platforms have no screen,
  // so nothing is shown and false is returned.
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

bool ShowURL(const std::string& url) { return ShowURL(url, url, nullptr); }

bool ShowURL(const std::string& url, const std::string& what,
             std::function<void(const std::string& reason)> failed) {
  // Copies `failed`, so the process callbacks, which run after this returns, can still report.
  auto report = [failed](const std::string& reason) {
    if (failed) RaiseEvent([&] { failed(reason); });
  };
  auto fail = [&](const std::string& reason) {
    report(reason);
    return false;
  };
  if (auto& hook = UrlHook()) {
    // A hook that returns false is reported as though no program opens the URL.
    return hook(url) || fail("no program on this desktop opens " + what);
  }
  QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
  // StrictMode rejects malformed text, and a relative URL has no scheme to open it by.
  if (!parsed.isValid() || parsed.isRelative()) return fail(what + " is no valid address");
  const auto opener = FindProgram("xdg-open");
  if (!opener) {
    // Without xdg-open, Qt's own opener decides the result.
    return QDesktopServices::openUrl(parsed) || fail("no program on this desktop opens " + what);
  }
  // Watched, not detached: xdg-open's status is the only word of a desktop that has no
  // program for the URL. Nothing owns it, so it is not ended with the program.
  auto* process = new QProcess;
  process->setProgram(QString::fromStdString(*opener));
  process->setArguments({parsed.toString(QUrl::FullyEncoded)});
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  QObject::connect(process, &QProcess::finished, process,
                   [process, report, what](int code, QProcess::ExitStatus status) {
                     if (status == QProcess::CrashExit) {
                       report("xdg-open was ended before it opened " + what);
                     } else if (code != 0) {
                       report(DescribeOpenerFailure(code, what));
                     }
                     process->deleteLater();
                   });
  QObject::connect(process, &QProcess::errorOccurred, process,
                   [process, report, what](QProcess::ProcessError error) {
                     // Only FailedToStart is handled here: the process never ran, so finished will
                     // not come to delete it.
                     if (error != QProcess::FailedToStart) return;
                     report("xdg-open could not be started to open " + what);
                     process->deleteLater();
                   });
  process->start();
  // True only means xdg-open was launched; a later failure arrives through `failed`.
  return true;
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
  // Each side is separate: an empty getter or setter falls back to Qt's clipboard for that
  // direction only.
  ClipboardGet() = std::move(get);
  ClipboardSet() = std::move(set);
}

}  // namespace fw
