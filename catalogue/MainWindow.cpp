/*
 * Keeps two window accessors as function-local statics; the setters replace them, and each request
 * calls them anew. The main window must exist, while the preferences window may be missing.
 */
#include "catalogue/MainWindow.h"

#include "platform/framework/core/exceptions.h"
#include "platform/framework/window.h"

namespace Controller {
namespace {

MainWindowAccessor& Accessor() {
  static MainWindowAccessor accessor;
  return accessor;
}

MainWindowAccessor& PreferencesAccessor() {
  static MainWindowAccessor accessor;
  return accessor;
}

}  // namespace

void SetMainWindowAccessor(MainWindowAccessor accessor) { Accessor() = std::move(accessor); }

std::shared_ptr<fw::Window> MainWindow() {
  std::shared_ptr<fw::Window> window;
  // An installed accessor that gives no window also raises.
  if (Accessor()) window = Accessor()();
  if (!window) throw fw::NilObjectException("The main window is not available");
  return window;
}

void SetPreferencesWindowAccessor(MainWindowAccessor accessor) {
  PreferencesAccessor() = std::move(accessor);
}

std::shared_ptr<fw::Window> SharedPreferencesWindow() {
  return PreferencesAccessor() ? PreferencesAccessor()() : nullptr;
}

}  // namespace Controller
