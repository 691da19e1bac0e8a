// The base of every control of a window.
//
// Conventions of the whole layer (application, windows, controls, menus):
// - Properties are pairs of methods: a getter named like the property (Left(),
//   Text(), ListIndex()) and a setter with the prefix Set (SetLeft(), SetText(),
//   SetListIndex()). Indexed properties take the index first: List(row),
//   Cell(row, column), SetCell(row, column, text).
// - Positions and sizes are in pixels in the coordinates of the window's content
//   area, whatever container a control lies in.
// - Events of a control are public std::function members named exactly like the
//   event (Action, Change, Open, MouseDown, Paint, ...). The window binds its
//   handler to them by name: `button->Action = [this] { SaveButton_Action(); };`.
//   Every element of a control array may be bound to the same handler.
// - The layer raises an event by calling the protected virtual Event_<Name>, always
//   inside the exception boundary (event.h). Its default calls the bound handler, if
//   any, and otherwise returns the neutral result (false). A subclass that handles
//   an event itself overrides Event_<Name> and may call the handler in turn.
// - Windows and the application are subclassed by the program, so their own events
//   are the protected virtuals Event_Open, Event_Close, Event_Activate, ... only.
// - Checked lookups throw fw::NilObjectException, fw::OutOfBoundsException or
//   fw::TypeMismatchException (platform/framework/core/exceptions.h).
// - Texts are UTF-8; comparisons are exact and case-sensitive.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/framework/layout.h"

namespace fw {

class Picture;
class Window;

namespace detail {
struct ControlPrivate;  // the Qt side, in control_p.h
}

class Control {
 public:
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // Name and element index: a control that is no element of a control array has the
  // index -1. Both are fixed once the control is added to its window.
  const std::string& Name() const;
  int Index() const;
  void SetIndex(int index);

  // The window the control was added to; nullptr before that.
  fw::Window* Window() const;
  // The containing page panel, tab panel or group box; nullptr for the window.
  Control* Container() const;
  // The page or tab of the container the control lies on; -1 for every page.
  int Page() const;
  // Puts the control into `container` (which must be a container and belong to the
  // same window) on `page`. The control keeps its window coordinates.
  void SetContainer(Control* container, int page = -1);
  // True for page panels, tab panels and group boxes.
  virtual bool IsContainer() const { return false; }

  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  Rect Bounds() const;
  void SetLeft(int left);
  void SetTop(int top);
  void SetWidth(int width);
  void SetHeight(int height);
  // Moving or resizing a container carries its contents along, by their locks.
  void SetBounds(int left, int top, int width, int height);
  // Where the control shows. A control that shows a text (edit field, pop-up menu,
  // static text) takes at least the room its style needs to show it whole: it grows
  // beyond its bounds where they are too small for that under the style, the font and
  // the scale in use, and nowhere else. The bounds stay as set, and locks follow them.
  // An edit field grows in height to a line of its font and in width to its width
  // hint, never for its text; what stands right of it on its row then moves over.
  Rect ShownBounds() const;

  bool LockLeft() const;
  bool LockTop() const;
  bool LockRight() const;
  bool LockBottom() const;
  LockEdges Locks() const;
  void SetLockLeft(bool on);
  void SetLockTop(bool on);
  void SetLockRight(bool on);
  void SetLockBottom(bool on);
  void SetLocks(const LockEdges& locks);

  // The control's own flags; a control is shown only while it, every container above
  // it and their current pages show it.
  bool Enabled() const;
  void SetEnabled(bool on);
  bool Visible() const;
  void SetVisible(bool on);
  // True while the control is actually shown on screen (window visible included).
  bool IsShown() const;

  // Font size in points; 0 is the system's default size.
  int TextSize() const;
  void SetTextSize(int points);
  bool Bold() const;
  void SetBold(bool on);
  bool Italic() const;
  void SetItalic(bool on);

  // Place in the keyboard focus order among the controls of the same container.
  int TabIndex() const;
  void SetTabIndex(int index);
  void SetFocus();
  bool HasFocus() const;

  // Help tag (tool tip); empty for none.
  std::string HelpTag() const;
  void SetHelpTag(const std::string& text);

  // The pointer's position in window coordinates.
  int MouseX() const;
  int MouseY() const;

  // Redraw the control. Both leave the drawing to the event loop's next pass, which
  // draws once whatever changed until then: a handler that asks for a redraw and
  // changes more afterwards (a selection followed by a save) draws once, not twice.
  void Refresh();
  void Invalidate();
  // The control as it draws itself now, at its shown size, for checks of what it shows.
  virtual std::shared_ptr<Picture> Snapshot();

  // Raised once when the window has created all its controls, before the window's
  // own Open event.
  std::function<void()> Open;

  // For the framework and for control kinds built on this base.
  detail::ControlPrivate& Private() const { return *d_; }

 protected:
  explicit Control(std::unique_ptr<detail::ControlPrivate> d);

  virtual void Event_Open();
  // Called after the control's rectangle changed (programmatically or by its locks).
  virtual void Event_Moved() {}

 private:
  friend struct detail::ControlPrivate;
  std::unique_ptr<detail::ControlPrivate> d_;
};

}  // namespace fw
