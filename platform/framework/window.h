// Windows: one top-level window of the program with its controls and menu handlers.
// Conventions: see control.h.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/framework/control.h"
#include "platform/framework/core/exceptions.h"
#include "platform/framework/menu.h"

namespace fw {

namespace detail {
struct WindowPrivate;  // the Qt side, in window_p.h
}

class Window : public std::enable_shared_from_this<Window> {
 public:
  // Makes a window of class W and builds it: Layout, CreateControls, AddMenuHandlers,
  // the Open event of every control, the window's Open event; then shows it when it
  // is Visible. The window counts as open until it closes.
  template <class W, class... Args>
  static std::shared_ptr<W> Create(Args&&... args) {
    static_assert(std::is_base_of_v<Window, W>);
    auto window = std::make_shared<W>(std::forward<Args>(args)...);
    window->Construct();
    return window;
  }

  Window();
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  std::string Title() const;
  void SetTitle(const std::string& title);

  // Position of the content area on the screen and its size.
  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetLeft(int left);
  void SetTop(int top);
  void SetWidth(int width);
  void SetHeight(int height);
  int MinWidth() const;
  int MinHeight() const;
  int MaxWidth() const;
  int MaxHeight() const;
  void SetMinWidth(int width);
  void SetMinHeight(int height);
  void SetMaxWidth(int width);
  void SetMaxHeight(int height);

  // Frame flags; set them in Layout. A window that is not resizable tells the window
  // manager its size is fixed.
  bool CloseBox() const;
  void SetCloseBox(bool on);
  bool MinimizeBox() const;
  void SetMinimizeBox(bool on);
  bool ZoomBox() const;
  void SetZoomBox(bool on);
  bool Resizable() const;
  void SetResizable(bool on);

  // Where the window first appears: at Left and Top, centred on the main screen, or
  // centred on the screen of its parent, the window in front when it is first shown
  // (the main screen without one).
  enum PlacementKind {
    kPlacementDefault = 0,
    kPlacementMainScreen = 2,
    kPlacementParentWindowScreen = 3
  };
  int Placement() const;
  void SetPlacement(int placement);
  // Brings a window that a stored geometry put where no one can use it back within the
  // screens' available area (without panels): larger than the area of the screen that
  // shows most of it, it shrinks to that area (never below its minimum size) and moves
  // wholly onto it; shown on no screen at all, it moves onto the main screen; each time
  // as near as it gets to where it was. A window no larger than the screen that shows
  // it, or part of it, keeps its place and size, except that its top edge, the window
  // manager's title bar included, never stays above that area: the window moves down
  // (once it shows framed, when the title bar's height is known), and where that would
  // push its bottom off the area it becomes as much shorter, down to its minimum.
  void KeepOnScreen();

  bool Visible() const;
  void SetVisible(bool on);
  // Makes the window visible (also when minimized) and brings it to the front.
  void Show();
  // Shown again, the window is where it was when hidden.
  void Hide();
  // Raises CancelClose(false) (true keeps the window) and Close, then closes it. A
  // window without close box refuses only the user's request, not this call; one that
  // a window manager offers to close all the same is minimised by that request.
  void Close();
  bool Closed() const;
  bool IsActive() const;
  void Refresh();

  // The pointer's position in window coordinates.
  int MouseX() const;
  int MouseY() const;

  // The menu bar shown while the window is active.
  std::shared_ptr<fw::MenuBar> MenuBar() const;
  void SetMenuBar(std::shared_ptr<fw::MenuBar> bar);
  // Binds a handler to the menu item `item_name`; see MenuHandlers::Add.
  void AddMenuHandler(const std::string& item_name, const std::string& signature,
                      std::function<bool()> handler);
  const MenuHandlers& Handlers() const;

  // Adds a control under `name`; the elements of a control array are added under the
  // array's name, each with its own Index.
  void AddControl(std::shared_ptr<Control> control, const std::string& name);
  template <class T>
  std::shared_ptr<T> Add(std::shared_ptr<T> control, const std::string& name) {
    AddControl(control, name);
    return control;
  }

  // Lookup by name (for an array: its element of lowest index) and by array element.
  // nullptr when the window holds no such control.
  std::shared_ptr<Control> Find(const std::string& name) const;
  std::shared_ptr<Control> Find(const std::string& name, int index) const;
  // Checked lookups: NilObjectException when absent, TypeMismatchException when the
  // control is no T.
  template <class T>
  T& Get(const std::string& name) const {
    return Checked<T>(Find(name), name);
  }
  template <class T>
  T& Get(const std::string& name, int index) const {
    return Checked<T>(Find(name, index), name + "(" + std::to_string(index) + ")");
  }

  // Controls in the order they were added.
  int ControlCount() const;
  std::shared_ptr<Control> ControlAt(int position) const;  // OutOfBoundsException
  // The control with the keyboard focus; nullptr when none has it.
  std::shared_ptr<Control> FocusControl() const;

  detail::WindowPrivate& Private() const { return *d_; }

 protected:
  // Construction steps, in this order.
  virtual void Layout() {}
  virtual void CreateControls() {}
  virtual void AddMenuHandlers() {}

  // Events.
  virtual void Event_Open() {}
  virtual bool Event_CancelClose(bool /*app_quitting*/) { return false; }
  virtual void Event_Close() {}
  virtual void Event_Activate() {}
  virtual void Event_Deactivate() {}
  virtual void Event_EnableMenuItems() {}
  virtual void Event_Resized() {}

 private:
  friend struct detail::WindowPrivate;
  void Construct();

  template <class T>
  static T& Checked(const std::shared_ptr<Control>& control, const std::string& what) {
    if (!control) throw NilObjectException("No control " + what);
    auto* typed = dynamic_cast<T*>(control.get());
    if (!typed) throw TypeMismatchException("Control " + what + " is of another kind");
    return *typed;
  }

  std::unique_ptr<detail::WindowPrivate> d_;
};

}  // namespace fw
