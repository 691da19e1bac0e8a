// The application object, the event loop and the shared window accessors.
// Conventions: see control.h.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/framework/menu.h"
#include "platform/framework/window.h"

namespace fw {

class FolderItem;

class Application {
 public:
  // The new object becomes the application object (one at a time).
  Application();
  virtual ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  std::shared_ptr<fw::MenuBar> MenuBar() const;
  // Also the menu bar of every window that has none of its own.
  void SetMenuBar(std::shared_ptr<fw::MenuBar> bar);

  void AddMenuHandler(const std::string& item_name, const std::string& signature,
                      std::function<bool()> handler);
  const MenuHandlers& Handlers() const;

  // Closes every open window, front to back, raising CancelClose(true) on each first
  // (true from any of them stops the quit) and then each Close; then the
  // application's Close event, and the event loop ends. Quitting() is true from the
  // start of a quit until a window cancels it.
  void Quit();
  bool Quitting() const;

 protected:
  virtual void Event_Activate() {}
  virtual void Event_Deactivate() {}
  // Part of every enabling cycle, after the active window's.
  virtual void Event_EnableMenuItems() {}
  virtual void Event_Close() {}

 private:
  friend struct ApplicationAccess;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The application object; nullptr when none exists.
Application* CurrentApplication();
// The same, checked: NilObjectException when none exists.
Application& App();

// Runs the program: makes the toolkit, runs `startup` once inside the exception
// boundary, then the event loop until the application quits. An exception escaping
// `startup` goes to the unhandled-exception handler, and then the program ends
// without entering the loop. The result is the exit status. `argc` and `argv` must
// outlive the call. Meanwhile SIGTERM, SIGHUP and SIGINT (a kill, the end of the
// session, Ctrl+C) quit as the quit command does (Application::Quit): a message box or
// pop-up menu open then is closed first, and the quit waits until the loop runs;
// afterwards they act as before. One that was ignored when Run began (nohup, a
// background job of a script) stays ignored. Once the loop has ended, the key claimed
// with ClaimSingleInstance is let go of.
int Run(int& argc, char** argv, const std::function<void()>& startup);

// True from the moment the application is to quit (Quitting(), or a termination
// signal that will quit it has come) until a window stops the quit.
bool QuitUnderWay();

// True while a quit under way waits for an answer in a window of the program: a
// message box that a window's Close event shows, say.
bool QuitWaitsForAnswer();

// How the desktop knows the program; call it once the toolkit runs (in the start-up
// routine), before the first window. `name` titles every message box and every window
// without a title of its own, and is the window class that window managers see; `id` is the name of
// the program's desktop entry, so that docks match its windows to its launcher; the PNG pictures in
// `icon_folder` (one per size) are the icon of every window, message box and tray item. Without
// pictures there the desktop theme's icon named `id` is taken.
void SetApplicationIdentity(const std::string& name, const std::string& id,
                            const FolderItem& icon_folder);

// Handles the events waiting now (for tests and long operations).
void ProcessEvents();

// Open windows, front (most recently active) first.
int WindowCount();
std::shared_ptr<Window> WindowAt(int position);  // OutOfBoundsException
// The active window: the front one; nullptr when no window is open.
std::shared_ptr<Window> FrontWindow();

// Runs the enabling cycle: every item of the active window's menu bar (else the
// application's) is set to its AutoEnable, the standard editing items (EditUndo,
// EditCut, EditCopy, EditPaste, EditClear, EditSelectAll) only where they would act on
// the focused text field, then the active window's EnableMenuItems event runs, then
// the application's.
void EnableMenuItems();
// Carries out a menu command as if the item were chosen: the enabling cycle, then a
// disabled or unknown item is dropped; otherwise the active window's handler, then
// the application's, until one returns true; then the standard behaviour of the
// quit item and the editing items (EditUndo, EditCut, EditCopy, EditPaste,
// EditClear, EditSelectAll on the focused field). True when something handled it.
bool DoMenuCommand(const std::string& item_name);

// A window that exists once, created on first use and again after it closed.
template <class W>
class SharedWindow {
 public:
  std::shared_ptr<W> operator()() {
    auto window = window_.lock();
    if (!window || window->Closed()) {
      window = Window::Create<W>();
      window_ = window;
    }
    return window;
  }
  // The window when it is open, else nullptr; creates nothing.
  std::shared_ptr<W> Existing() const {
    auto window = window_.lock();
    return window && !window->Closed() ? window : nullptr;
  }

 private:
  std::weak_ptr<W> window_;
};

}  // namespace fw
