// The standard controls. Conventions: see control.h.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/framework/control.h"
#include "platform/framework/graphics.h"

namespace fw {

// A push button. Return and Escape never press it, not even the default button, which
// is only drawn as such.
class PushButton : public Control {
 public:
  PushButton();
  ~PushButton() override;
  std::string Caption() const;
  void SetCaption(const std::string& caption);
  bool Default() const;
  void SetDefault(bool on);
  // Presses the button as a click does: raises Action.
  void Push();

  std::function<void()> Action;
  // Raised when the mouse button goes down on the button, at (x, y) in the button's
  // own coordinates, before the button tracks the press. True takes the press: the
  // button then neither tracks it nor raises Action.
  std::function<bool(int x, int y)> MouseDown;

 protected:
  virtual void Event_Action();
  virtual bool Event_MouseDown(int x, int y);

 private:
  friend struct PushButtonAccess;
};

// A bevel button: a push button (type 0) or a toggle button (type 1) whose Value is
// its pressed state. Takes no keyboard focus.
class BevelButton : public Control {
 public:
  enum ButtonType { kPush = 0, kToggle = 1 };
  BevelButton();
  std::string Caption() const;
  void SetCaption(const std::string& caption);
  int Type() const;
  void SetType(int type);
  bool Value() const;
  void SetValue(bool pressed);
  void Push();

  std::function<void()> Action;

 protected:
  virtual void Event_Action();
};

// An edit field, single or multi-line. Text keeps line breaks as carriage returns
// (code 13), whatever the field shows. A multi-line field always shows its vertical
// scroll bar, and never a horizontal one: its lines wrap. A password field masks its characters and
// refuses copy and cut while it does. A field keeps its size whatever its text: a text
// wider than it scrolls; only a style whose frame and margins leave less than a line
// of its font makes it show higher, and only its width hint wider (see
// Control::ShownBounds).
class EditField : public Control {
 public:
  EditField();
  ~EditField() override;

  std::string Text() const;
  void SetText(const std::string& text);
  bool MultiLine() const;
  void SetMultiLine(bool on);
  bool Password() const;
  void SetPassword(bool on);
  // A text a field of one line always shows whole, whatever is typed (the longest
  // value it is made for); empty for none. Where the bounds are narrower than the
  // style, font and scale in use need for it, the field shows wider to the right, and
  // what stands right of it on its row (same container and page) moves right by as
  // much, so the row keeps its gaps.
  std::string WidthHint() const;
  void SetWidthHint(const std::string& text);
  // Most characters the field takes; 0 for no limit.
  int LimitText() const;
  void SetLimitText(int characters);
  bool ReadOnly() const;
  void SetReadOnly(bool on);
  // Styled text: bold, italic and size per character. A new text (SetText) shows in
  // the field's own style.
  bool Styled() const;
  void SetStyled(bool on);

  // Selection, in characters (not bytes) from 0. SetSelStart(-1) leaves nothing
  // selected. The selection's text size is in the same unit as TextSize; setting 0
  // gives the field's own size, sizes above 1000 show as 1000.
  int SelStart() const;
  void SetSelStart(int start);
  int SelLength() const;
  void SetSelLength(int length);
  std::string SelText() const;
  void SetSelText(const std::string& text);
  bool SelBold() const;
  void SetSelBold(bool on);
  bool SelItalic() const;
  void SetSelItalic(bool on);
  int SelTextSize() const;
  void SetSelTextSize(int size);
  // First line shown, from 0.
  int ScrollPosition() const;
  void SetScrollPosition(int line);

  // The standard editing commands on this field.
  bool CanUndo() const;  // an edit of the user's is there to undo
  void Undo();
  void Cut();
  void Copy();
  void Paste();
  void Clear();  // deletes the selection
  void SelectAll();

  // Raised after every change of the text (typing or assignment).
  std::function<void()> TextChange;

 protected:
  virtual void Event_TextChange();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A static text, always shown as plain text (no markup is interpreted). One line is
// centred in the control's height, as the text of an edit field or pop-up menu of
// about that height is, so that a caption and the control beside it at the same top
// show their texts on one line; several lines start at the top. Carriage returns
// (alone or before a line feed) break lines as line feeds do, except one that ends the
// text; Text gives the text as it was set. A text too large for its bounds under the
// style and font in use shows larger than them (see Control::ShownBounds): one line as
// wide as its text, several as high as their wrapping at the bounds' width needs, from
// the bounds' top down.
class StaticText : public Control {
 public:
  enum Alignment { kLeft = 0, kCenter = 1, kRight = 2 };
  StaticText();
  std::string Text() const;
  void SetText(const std::string& text);
  // The same as Text.
  std::string Caption() const { return Text(); }
  void SetCaption(const std::string& text) { SetText(text); }
  bool MultiLine() const;
  void SetMultiLine(bool on);
  int TextAlign() const;
  void SetTextAlign(int alignment);

 private:
  std::string text_;
};

class CheckBox : public Control {
 public:
  CheckBox();
  std::string Caption() const;
  void SetCaption(const std::string& caption);
  bool Value() const;
  // Raises Action when the value changes; with `raise_action` false this assignment's
  // own report is dropped (the user's next click still reports).
  void SetValue(bool on, bool raise_action = true);

  // Raised when the value changes, by the user or by an assignment.
  std::function<void()> Action;

 protected:
  virtual void Event_Action();

 private:
  int suppress_ = 0;
};

// Radio buttons of one container (and page) form one group: one of them is on.
class RadioButton : public Control {
 public:
  RadioButton();
  std::string Caption() const;
  void SetCaption(const std::string& caption);
  bool Value() const;
  void SetValue(bool on);

  std::function<void()> Action;

 protected:
  virtual void Event_Action();
};

// A pop-up menu of rows; the row text "-" (or AddSeparator) makes a separator row,
// which counts as a row.
class PopupMenu : public Control {
 public:
  PopupMenu();
  void AddRow(const std::string& text);
  void AddSeparator();
  void InsertRow(int row, const std::string& text);
  void RemoveRow(int row);  // OutOfBoundsException
  void DeleteAllRows();
  int ListCount() const;
  // Text of a row; OutOfBoundsException.
  std::string List(int row) const;
  int RowTag(int row) const;
  void SetRowTag(int row, int tag);
  // The selected row, -1 for none.
  int ListIndex() const;
  // Selects a row (-1 for none); OutOfBoundsException. Change is raised at once when
  // the selection changes; with `raise_change` false this assignment's own report is
  // dropped, and the user's next choice still reports.
  void SetListIndex(int row, bool raise_change = true);
  // Text of the selected row; empty for none.
  std::string Text() const;

  // Raised synchronously when the selected row changes: a user's choice or an
  // assignment.
  std::function<void()> Change;

 protected:
  virtual void Event_Change();

 private:
  int suppress_ = 0;
};

// A list of rows with one or more columns.
class ListBox : public Control {
 public:
  ListBox();
  int ColumnCount() const;
  void SetColumnCount(int columns);
  bool HasHeading() const;
  void SetHasHeading(bool on);
  void SetHeading(int column, const std::string& text);
  void AddRow(const std::string& text);
  void InsertRow(int row, const std::string& text);
  void RemoveRow(int row);
  void DeleteAllRows();
  int ListCount() const;
  // Text of a row's first column.
  std::string List(int row) const;
  std::string Cell(int row, int column) const;
  void SetCell(int row, int column, const std::string& text);
  int ListIndex() const;
  void SetListIndex(int row);
  std::string Text() const;

  // Raised when the selection changes.
  std::function<void()> Change;
  std::function<void(int row)> DoubleClick;

 protected:
  virtual void Event_Change();
  virtual void Event_DoubleClick(int row);

 private:
  void CheckRow(int row) const;
  void CheckCell(int row, int column) const;
};

// A drawing surface; mouse positions are in its own coordinates. A repaint shows the
// backdrop, then what was drawn through Graphics() outside Paint, then runs Paint.
// A canvas may also hold controls, as a group without a frame: hidden, it hides them.
class Canvas : public Control {
 public:
  Canvas();
  ~Canvas() override;
  bool IsContainer() const override { return true; }
  // Draws on the canvas outside Paint; shown at the next repaint.
  std::unique_ptr<fw::Graphics> Graphics();
  std::shared_ptr<Picture> Backdrop() const;
  void SetBackdrop(std::shared_ptr<Picture> picture);
  bool AcceptFocus() const;
  void SetAcceptFocus(bool on);
  bool EraseBackground() const;
  void SetEraseBackground(bool on);
  // The canvas as it shows now (backing picture and Paint), for checks.
  std::shared_ptr<Picture> Snapshot() override;

  std::function<void(fw::Graphics& g)> Paint;
  // True takes the press: MouseDrag and MouseUp follow.
  std::function<bool(int x, int y)> MouseDown;
  std::function<void(int x, int y)> MouseDrag;
  std::function<void(int x, int y)> MouseUp;

 protected:
  virtual void Event_Paint(fw::Graphics& g);
  virtual bool Event_MouseDown(int x, int y);
  virtual void Event_MouseDrag(int x, int y);
  virtual void Event_MouseUp(int x, int y);

 private:
  friend struct CanvasAccess;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A line, horizontal or vertical by its shape.
class Separator : public Control {
 public:
  Separator();
};

// An activity indicator.
class ProgressWheel : public Control {
 public:
  ProgressWheel();
};

// Pages of controls, one shown at a time; draws nothing and takes no clicks itself.
class PagePanel : public Control {
 public:
  PagePanel();
  bool IsContainer() const override { return true; }
  int PageCount() const;
  void SetPageCount(int pages);
  // The page shown; setting it shows that page's controls.
  int Value() const;
  void SetValue(int page);  // OutOfBoundsException

  std::function<void()> Change;

 protected:
  virtual void Event_Change();

 private:
  int pages_ = 1;
  int value_ = 0;
};

// Tabs of controls; the user picks the tab.
class TabPanel : public Control {
 public:
  TabPanel();
  bool IsContainer() const override { return true; }
  void Append(const std::string& title);
  int PageCount() const;
  std::string Caption(int tab) const;
  void SetCaption(int tab, const std::string& title);
  int Value() const;
  void SetValue(int tab);  // OutOfBoundsException

  std::function<void()> Change;

 protected:
  virtual void Event_Change();
};

// A frame with an optional caption around controls.
class GroupBox : public Control {
 public:
  GroupBox();
  bool IsContainer() const override { return true; }
  std::string Caption() const;
  void SetCaption(const std::string& caption);
};

}  // namespace fw
