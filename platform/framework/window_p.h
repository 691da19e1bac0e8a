// The Qt side of a window. Private to the layer.
#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWindow>
#include <memory>
#include <string>
#include <vector>

#include "platform/framework/menu.h"
#include "platform/framework/window.h"

class QWidget;
class QMenuBar;

namespace fw::detail {

class WindowWidget;

struct WindowPrivate {
  explicit WindowPrivate(Window* owner);
  ~WindowPrivate();

  Window* owner;
  QPointer<QMainWindow> frame;  // the top-level window
  QPointer<QWidget> content;    // the content area; controls are its children
  std::string title;
  int left = 100, top = 100, width = 300, height = 200;
  int min_width = 64, min_height = 64, max_width = 32000, max_height = 32000;
  bool close_box = true, minimize_box = true, zoom_box = true, resizable = true;
  bool visible = true;
  int placement = Window::kPlacementDefault;
  bool placed = false;  // the first showing has placed the window
  bool constructed = false;
  bool closed = false;
  bool closing = false;
  bool active_reported = false;  // Activate raised, Deactivate not yet
  std::vector<std::shared_ptr<Control>> controls;
  std::shared_ptr<MenuBar> menu_bar;
  MenuHandlers handlers;
  // The menu bar shown and the revision it was built from.
  std::shared_ptr<MenuBar> built_bar;
  unsigned long long built_revision = ~0ull;

  // Events, raised inside the exception boundary.
  void RaiseOpen();
  bool RaiseCancelClose(bool quitting);
  void RaiseClose();
  void RaiseActivate();
  void RaiseDeactivate();
  void RaiseEnableMenuItems();

  // Closes after CancelClose and Close; false when cancelled.
  bool DoClose(bool quitting, bool by_user);
  // The content area changed size to (w, h): controls follow their locks.
  void ContentResized(int w, int h);
  // A control that grew for its content over the left edge of a caption beside it (on
  // the same page of the same container, clear of it as designed) would hide the
  // caption's first letters: the caption shows from the control's right edge on.
  void ClearCoveredTexts();
  bool clearing = false;
  // How far `control` shows right of its bounds because a control that makes room
  // (ControlPrivate::makes_room) stands left of it on its row, clear of it as designed
  // (same container and page, heights overlapping): as far as that control shows
  // beyond its own right edge. The gaps of the row stay as designed.
  int RowShift(const ControlPrivate& control) const;
  // `grown`, which makes room, showed anew: what stands right of it on its row follows.
  void MakeRoomBeside(const ControlPrivate& grown);
  void ApplyFrameFlags();
  void ApplySizeLimits();
  void ApplyGeometry();
  // Before the first showing: puts the window where its placement says.
  void Place();
  // The available area that Window::KeepOnScreen keeps the window in, the top it gave
  // the content area and whether it shrank the window to the area; empty when there is
  // nothing more to do. How high the window manager's title bar is shows only once it
  // has framed the window: then the content goes to that top, or lower where the title
  // bar would be above the area (KeepTitleInArea).
  QRect title_area;
  int title_top = 0;
  bool title_fits = false;
  void KeepTitleInArea();
  QPointer<QWindow> watched;  // the native window whose first showing is watched
  // The height of the menu bar above the content area; 0 when none shows.
  int MenuBarHeight() const;
  // Rebuilds the Qt menu bar when the model changed.
  void SyncMenuBar();
  std::shared_ptr<MenuBar> EffectiveMenuBar() const;
  void UpdateFocusChain();
};

// Registry of open windows, front first.
void RegisterWindow(const std::shared_ptr<Window>& window);
void UnregisterWindow(Window* window);
void BringToFront(Window* window);
// Every open window rebuilds its menu bar soon (coalesced).
void ScheduleMenuSync();
// Makes sure a QApplication exists (tests make their own).
void EnsureToolkit();

// While one lives, MouseX and MouseY of every window give this global point: a drop is
// handled where it happened, wherever the system pointer has gone since.
class PointerAt {
 public:
  explicit PointerAt(QPoint global);
  ~PointerAt();
  PointerAt(const PointerAt&) = delete;
  PointerAt& operator=(const PointerAt&) = delete;

 private:
  const QPoint* previous_;
  QPoint global_;
};

}  // namespace fw::detail
