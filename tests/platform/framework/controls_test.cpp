/*
 * Exercises the framework's controls through the Qt widgets behind them. Form builds one of each
 * control in CreateControls and has every callback write into its public counters and vectors.
 * Each test either calls a control's setters or drives its widget with QTest key and mouse events,
 * then checks what the callbacks recorded. ControlsTest gives each test a fresh Form from
 * Window::Create and reaches a widget by looking up the control's name and passing it to
 * detail::WidgetOf. The tab panel and picture tests manage their own window, or use none.
 */
#include "platform/framework/controls.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <functional>
#include <string>
#include <vector>

#include "platform/framework/application.h"
#include "platform/framework/control_p.h"
#include "platform/framework/services.h"
#include "platform/framework/window_p.h"
#include "tests/support/ink.h"

namespace {

// Test window whose control callbacks only record what happened, so tests can read the results
// from the public fields below. Layout fixes the window at 400 by 400, which the height arithmetic
// in CanvasHoldsControlsAsAGroup depends on.
class Form : public fw::Window {
 public:
  // changes counts the pop-up's Change calls and actions counts the check box's Action calls; the
  // vectors hold event strings in the order they arrived.
  int changes = 0;
  int actions = 0;
  std::vector<std::string> radio_actions;
  std::vector<std::string> mouse;
  std::vector<std::string> button;
  // take_press is what the push button's MouseDown returns. When it is true the handler has taken
  // the press and no Action follows. during_press runs inside that handler, which lets a test
  // release the mouse while the handler is still running.
  bool take_press = false;
  std::function<void()> during_press;

 protected:
  void Layout() override {
    SetWidth(400);
    SetHeight(400);
  }
  void CreateControls() override {
    auto popup = Add(std::make_shared<fw::PopupMenu>(), "Popup");
    popup->SetBounds(10, 10, 150, 22);
    // Adding rows selects nothing, so ListIndex starts at -1 and Text starts empty.
    for (const char* row : {"SSH", "SFTP", "FTP", "Telnet"}) popup->AddRow(row);
    popup->Change = [this] { ++changes; };

    auto box = Add(std::make_shared<fw::CheckBox>(), "Box");
    box->SetBounds(10, 40, 100, 20);
    box->Action = [this] { ++actions; };

    auto group = Add(std::make_shared<fw::GroupBox>(), "Group");
    group->SetBounds(10, 70, 200, 80);
    // Both radios are added under the one name "Radio" and told apart by SetIndex, so Get("Radio",
    // i) finds each. Giving both the same container makes them one group. Each lambda captures i
    // by value, so each button records its own index.
    for (int i = 0; i < 2; ++i) {
      auto radio = std::make_shared<fw::RadioButton>();
      radio->SetIndex(i);
      Add(radio, "Radio");
      radio->SetBounds(20, 80 + 25 * i, 100, 20);
      radio->SetContainer(group.get());
      radio->Action = [this, i] { radio_actions.push_back("Radio(" + std::to_string(i) + ")"); };
    }
    // No container is set here, so this radio is not in the group's set. The radio test checks
    // that clicking Radio(1) leaves it on.
    auto loose = Add(std::make_shared<fw::RadioButton>(), "Loose");
    loose->SetBounds(250, 80, 100, 20);

    auto field = Add(std::make_shared<fw::EditField>(), "Field");
    field->SetBounds(10, 160, 200, 22);
    auto notes = Add(std::make_shared<fw::EditField>(), "Notes");
    notes->SetMultiLine(true);
    notes->SetBounds(10, 190, 200, 60);

    auto canvas = Add(std::make_shared<fw::Canvas>(), "Canvas");
    canvas->SetBounds(250, 160, 23, 21);
    // The canvas is 23 by 21. MouseDown returns x > 0, so a press at x = 0 is not taken and gets
    // no MouseUp, which CanvasMouseInLocalCoordinates checks with a click at (0,5).
    canvas->MouseDown = [this](int x, int y) {
      mouse.push_back("down " + std::to_string(x) + "," + std::to_string(y));
      return x > 0;
    };
    canvas->MouseDrag = [this](int x, int y) {
      mouse.push_back("drag " + std::to_string(x) + "," + std::to_string(y));
    };
    canvas->MouseUp = [this](int x, int y) {
      mouse.push_back("up " + std::to_string(x) + "," + std::to_string(y));
    };

    auto list = Add(std::make_shared<fw::ListBox>(), "List");
    list->SetBounds(10, 260, 200, 100);

    auto push = Add(std::make_shared<fw::PushButton>(), "Button");
    push->SetBounds(250, 10, 80, 20);
    // Records the press with its local coordinates, runs during_press if a test set one, and
    // returns take_press to decide whether the button goes on to track the click.
    push->MouseDown = [this](int x, int y) {
      button.push_back("down " + std::to_string(x) + "," + std::to_string(y));
      if (during_press) during_press();
      return take_press;
    };
    push->Action = [this] { button.push_back("action"); };

    // A canvas holding controls, as a group.
    auto holder = Add(std::make_shared<fw::Canvas>(), "CanvasGroup");
    holder->SetBounds(250, 200, 120, 100);
    // These locks make the group follow the window's height: going from 400 to 350 shrinks it from
    // 100 to 50, as CanvasHoldsControlsAsAGroup checks.
    holder->SetLocks({false, true, false, true});
    auto inner = Add(std::make_shared<fw::CheckBox>(), "Inner");
    // Bounds are in window coordinates and fall inside the holder's rectangle of 250..370 by
    // 200..300. This Top of 205 must stay put when the holder resizes.
    inner->SetBounds(255, 205, 100, 20);
    inner->SetContainer(holder.get());
  }
};

class ControlsTest : public testing::Test {
 protected:
  void SetUp() override { form_ = fw::Window::Create<Form>(); }
  // Closes the window and drops the fixture's reference first, then runs the event loop once, so
  // anything queued by the close is handled before the next test starts.
  void TearDown() override {
    form_->Close();
    form_.reset();
    fw::ProcessEvents();
  }
  // The name passed in must belong to an existing control, because the result of Find is
  // dereferenced without a check.
  QWidget* WidgetOf(const std::string& name) { return fw::detail::WidgetOf(*form_->Find(name)); }
  std::shared_ptr<Form> form_;
};

// The user picks the next row with the keyboard, as in a closed pop-up.
void UserChoosesNextRow(QWidget* popup) { QTest::keyClick(popup, Qt::Key_Down); }

// Trace: SetListIndex(1) moves from -1 to 1 and counts 1. The Down key moves from 1 to 2 and
// counts 2. Assigning 2 again changes nothing, so no third report is made.
TEST_F(ControlsTest, PopupReportsChoicesAndAssignmentsAtOnce) {
  auto& popup = form_->Get<fw::PopupMenu>("Popup");
  EXPECT_EQ(popup.ListIndex(), -1);  // adding rows selects nothing
  EXPECT_EQ(form_->changes, 0);
  EXPECT_EQ(popup.Text(), "");

  popup.SetListIndex(1);
  EXPECT_EQ(form_->changes, 1);
  EXPECT_EQ(popup.Text(), "SFTP");

  UserChoosesNextRow(WidgetOf("Popup"));
  EXPECT_EQ(popup.ListIndex(), 2);
  EXPECT_EQ(form_->changes, 2);

  popup.SetListIndex(2);  // no change, no report
  EXPECT_EQ(form_->changes, 2);
}

TEST_F(ControlsTest, SuppressedAssignmentDoesNotSwallowTheUsersNextChoice) {
  auto& popup = form_->Get<fw::PopupMenu>("Popup");
  // assign -2 stands for a key press by the user. raise is passed as SetListIndex's second
  // argument, and false suppresses Change.
  struct Step {
    const char* what;
    int assign;  // -2: the user picks the next row
    bool raise;
    int expected_changes;
  };
  const Step steps[] = {
      {"silent assignment", 0, false, 0},
      {"user's first choice", -2, true, 1},
      {"silent assignment of the row already shown", 1, false, 1},
      {"user's next choice", -2, true, 2},
      {"reported assignment", 0, true, 3},
  };
  // Trace: a silent 0 leaves the count at 0. The Down key moves to row 1 and counts 1. A silent
  // assignment of 1, already shown, counts nothing. The next Down key moves to row 2 and must
  // still count, giving 2. A reported 0 gives 3. A suppression must not linger to swallow a later
  // event from the user.
  for (const Step& step : steps) {
    if (step.assign == -2) {
      UserChoosesNextRow(WidgetOf("Popup"));
    } else {
      popup.SetListIndex(step.assign, step.raise);
    }
    EXPECT_EQ(form_->changes, step.expected_changes) << step.what;
  }
}

TEST_F(ControlsTest, PopupRowsAndSeparators) {
  auto& popup = form_->Get<fw::PopupMenu>("Popup");
  // The separator is stored as a row reading "-", so four rows, the separator and one more row
  // make six, at indexes 0..5. Index 6 throws for both reading and selecting.
  popup.AddSeparator();
  popup.AddRow("Cyberduck");
  EXPECT_EQ(popup.ListCount(), 6);
  EXPECT_EQ(popup.List(4), "-");
  EXPECT_EQ(popup.List(5), "Cyberduck");
  EXPECT_THROW(popup.List(6), fw::OutOfBoundsException);
  EXPECT_THROW(popup.SetListIndex(6), fw::OutOfBoundsException);
  // The assignment is silent. DeleteAllRows below must also reset the selection to -1.
  popup.SetListIndex(5, false);
  EXPECT_EQ(popup.Text(), "Cyberduck");
  popup.DeleteAllRows();
  EXPECT_EQ(popup.ListCount(), 0);
  EXPECT_EQ(popup.ListIndex(), -1);
}

TEST_F(ControlsTest, CheckBoxSilentAssignment) {
  auto& box = form_->Get<fw::CheckBox>("Box");
  // The silent set leaves actions at 0. The click at (5,10), inside the 100 by 20 box, toggles the
  // value to false and fires Action once. SetValue(true) then changes the value and reports again,
  // making 2.
  box.SetValue(true, false);
  EXPECT_TRUE(box.Value());
  EXPECT_EQ(form_->actions, 0);
  QTest::mouseClick(WidgetOf("Box"), Qt::LeftButton, {}, QPoint(5, 10));
  EXPECT_FALSE(box.Value());
  EXPECT_EQ(form_->actions, 1);
  box.SetValue(true);
  EXPECT_EQ(form_->actions, 2);
}

TEST_F(ControlsTest, RadioButtonsOfOneContainerFormAGroup) {
  auto& r0 = form_->Get<fw::RadioButton>("Radio", 0);
  auto& r1 = form_->Get<fw::RadioButton>("Radio", 1);
  auto& loose = form_->Get<fw::RadioButton>("Loose");
  // Loose has no Action, so it adds nothing to radio_actions. r0 records "Radio(0)", then the
  // click on r1 records "Radio(1)" and clears r0.
  loose.SetValue(true);
  r0.SetValue(true);
  QTest::mouseClick(fw::detail::WidgetOf(r1), Qt::LeftButton, {}, QPoint(5, 10));
  EXPECT_FALSE(r0.Value());
  EXPECT_TRUE(r1.Value());
  EXPECT_TRUE(loose.Value());  // another container, another group
  EXPECT_EQ(form_->radio_actions, (std::vector<std::string>{"Radio(0)", "Radio(1)"}));
}

TEST_F(ControlsTest, EditFieldStoresLineBreaksAsCarriageReturns) {
  auto& notes = form_->Get<fw::EditField>("Notes");
  struct Case {
    const char* given;
    const char* stored;
  };
  // "\n" and "\r\n" are each stored as one "\r", a trailing "\r" is kept, and empty text stays
  // empty.
  for (const Case& c :
       {Case{"a\rb", "a\rb"}, Case{"a\nb", "a\rb"}, Case{"a\r\nb\r", "a\rb\r"}, Case{"", ""}}) {
    notes.SetText(c.given);
    EXPECT_EQ(notes.Text(), c.stored) << c.given;
  }
  // Typing Return in a multi-line field starts a line, stored as CR.
  notes.SetText("x");
  // The multi-line field's widget holds a QTextEdit child, and keys are sent to that child
  // directly.
  auto* edit = WidgetOf("Notes")->findChild<QTextEdit*>();
  ASSERT_NE(edit, nullptr);
  edit->moveCursor(QTextCursor::End);
  QTest::keyClick(edit, Qt::Key_Return);
  QTest::keyClicks(edit, "y");
  EXPECT_EQ(notes.Text(), "x\ry");
  // Switching to one line keeps the text.
  notes.SetMultiLine(false);
  EXPECT_EQ(notes.Text(), "x\ry");
}

TEST_F(ControlsTest, EditFieldLengthLimit) {
  for (const char* name : {"Field", "Notes"}) {
    auto& field = form_->Get<fw::EditField>(name);
    // A limit of 1 keeps only "a" of the typed "abc". A limit of 0 lifts it, so "bc" is added to
    // make "abc". The same steps run for the one-line and the multi-line field.
    field.SetLimitText(1);
    field.SetText("");
    // The cast gives both arms of the conditional the type QWidget*. The one-line field's widget
    // holds a QLineEdit instead of a QTextEdit.
    QWidget* target = field.MultiLine()
                          ? static_cast<QWidget*>(WidgetOf(name)->findChild<QTextEdit*>())
                          : WidgetOf(name)->findChild<QLineEdit*>();
    QTest::keyClicks(target, "abc");
    EXPECT_EQ(field.Text(), "a") << name;
    field.SetLimitText(0);
    QTest::keyClicks(target, "bc");
    EXPECT_EQ(field.Text(), "abc") << name;
  }
}

TEST_F(ControlsTest, MaskedFieldRefusesKeyboardCopy) {
  std::string clipboard = "before";
  // The hooks route the clipboard to the local string, so the test can see that Copy and Cut on a
  // masked field leave "before" untouched and do not remove the text.
  fw::Clipboard::SetHooks([&] { return clipboard; },
                          [&](const std::string& text) { clipboard = text; });
  auto& field = form_->Get<fw::EditField>("Field");
  field.SetPassword(true);
  field.SetText("hunter2");
  field.SelectAll();
  field.Copy();
  field.Cut();
  EXPECT_EQ(clipboard, "before");
  EXPECT_EQ(field.Text(), "hunter2");
  auto* line = WidgetOf("Field")->findChild<QLineEdit*>();
  EXPECT_EQ(line->echoMode(), QLineEdit::Password);
  field.SetPassword(false);
  EXPECT_EQ(line->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(field.Text(), "hunter2");
  // Removing the hooks keeps later tests from writing into this local string after it is gone.
  fw::Clipboard::SetHooks(nullptr, nullptr);
}

TEST_F(ControlsTest, StyledSelection) {
  auto& notes = form_->Get<fw::EditField>("Notes");
  notes.SetStyled(true);
  notes.SetText("plain bold");
  // Offsets 6..10 of "plain bold" are "bold". Bold and size 18 go only there, so selecting "plain"
  // at 0..5 reads neither of them.
  notes.SetSelStart(6);
  notes.SetSelLength(4);
  EXPECT_EQ(notes.SelText(), "bold");
  notes.SetSelBold(true);
  notes.SetSelTextSize(18);
  EXPECT_TRUE(notes.SelBold());
  EXPECT_EQ(notes.SelTextSize(), 18);
  notes.SetSelStart(0);
  notes.SetSelLength(5);
  EXPECT_FALSE(notes.SelBold());
  EXPECT_NE(notes.SelTextSize(), 18);
  // A negative start leaves no selection, so its length reads 0.
  notes.SetSelStart(-1);
  EXPECT_EQ(notes.SelLength(), 0);
}

TEST_F(ControlsTest, NewTextShowsInTheFieldsOwnStyle) {
  auto& notes = form_->Get<fw::EditField>("Notes");
  notes.SetStyled(true);
  notes.SetTextSize(12);
  notes.SetText("styled");
  notes.SelectAll();
  notes.SetSelBold(true);
  notes.SetSelItalic(true);
  notes.SetSelTextSize(20);
  // The cursor sits in bold, italic 20-point text here. SetText must still give the new text the
  // field's own style: no bold, no italic, size 12.
  notes.SetSelStart(-1);  // the cursor stays in the styled text
  notes.SetText("plain again");
  notes.SelectAll();
  EXPECT_FALSE(notes.SelBold());
  EXPECT_FALSE(notes.SelItalic());
  EXPECT_EQ(notes.SelTextSize(), 12);
}

TEST_F(ControlsTest, SelectionTextSizesAreTheControlsUnitWithZeroForTheFieldsOwn) {
  auto& notes = form_->Get<fw::EditField>("Notes");
  notes.SetStyled(true);
  notes.SetTextSize(12);
  notes.SetText("abc");
  struct Case {
    int set, read;
  };
  // Each case restyles "b", the second character of "abc". Trace: 18 reads 18; 0 and -3 both mean
  // the field's own size and read 12; 5000 reads 1000; 7 reads 7.
  for (const Case c : {Case{18, 18}, Case{0, 12}, Case{-3, 12}, Case{5000, 1000}, Case{7, 7}}) {
    notes.SetSelStart(1);
    notes.SetSelLength(1);
    notes.SetSelTextSize(c.set);
    EXPECT_EQ(notes.SelTextSize(), c.read) << c.set;
  }
  notes.SetSelStart(0);
  notes.SetSelLength(1);
  EXPECT_EQ(notes.SelTextSize(), 12);  // untouched
}

// Offsets count characters: one for "é" (two bytes) and for a character beyond the
// basic plane (four bytes, two UTF-16 units).
TEST_F(ControlsTest, SelectionOffsetsCountCharacters) {
  for (const char* name : {"Field", "Notes"}) {
    SCOPED_TRACE(name);
    auto& field = form_->Get<fw::EditField>(name);
    field.SetText("\xc3\xa9\xf0\x9f\x98\x80<b>z");
    // By the count in the comment above, the two leading characters take offsets 0 and 1, so "<b>"
    // is offsets 2..4 and "z" is 5. Deleting "<b>" leaves three characters, so a start of 9 is
    // clamped to 3.
    field.SetSelStart(2);
    field.SetSelLength(3);
    EXPECT_EQ(field.SelText(), "<b>");
    EXPECT_EQ(field.SelStart(), 2);
    EXPECT_EQ(field.SelLength(), 3);
    field.SetSelText("");
    EXPECT_EQ(field.Text(), "\xc3\xa9\xf0\x9f\x98\x80z");
    field.SetSelStart(1);
    field.SetSelLength(1);
    EXPECT_EQ(field.SelText(), "\xf0\x9f\x98\x80");
    field.SetSelStart(9);  // beyond the end: the end
    EXPECT_EQ(field.SelStart(), 3);
  }
}

// Measured on what shows: the text of a one-line caption and of the field or pop-up
// menu beside it at the same top stand on one baseline.
TEST_F(ControlsTest, CaptionTextStandsOnTheLineOfTheControlBesideIt) {
  // Adds a caption at x = 220 with the given top, 40 tall when multi-line and 20 otherwise, and
  // returns it so the test can read its snapshot.
  auto caption = [&](const char* name, int top, const char* text, bool multi = false) {
    auto label = form_->Add(std::make_shared<fw::StaticText>(), name);
    label->SetMultiLine(multi);
    label->SetText(text);
    label->SetBounds(220, top, 100, multi ? 40 : 20);
    return label;
  };
  form_->Get<fw::EditField>("Field").SetText("Label");
  form_->Get<fw::PopupMenu>("Popup").SetListIndex(0);  // "SSH"
  form_->Get<fw::CheckBox>("Box").SetFocus();          // no text cursor in the field
  struct Case {
    const char* control;
    const char* text;
  };
  for (const Case c : {Case{"Field", "Label"}, Case{"Popup", "SSH"}}) {
    SCOPED_TRACE(c.control);
    auto& control = *form_->Find(c.control);
    auto label = caption((std::string("CaptionOf") + c.control).c_str(), control.Top(), c.text);
    const auto beside = testsupport::Ink(*control.Snapshot(), 0, 0, control.Width() / 2);
    const auto own = testsupport::Ink(*label->Snapshot());
    ASSERT_FALSE(beside.Empty());
    ASSERT_FALSE(own.Empty());
    // The label is placed at the control's Top. Both the bottom and the top of the drawn text are
    // compared in window coordinates, within 1 pixel, so the glyphs line up at both ends.
    EXPECT_NEAR(label->Top() + own.bottom, control.Top() + beside.bottom, 1);
    EXPECT_NEAR(label->Top() + own.top, control.Top() + beside.top, 1);
  }
  // Several lines start at the top.
  auto notes = caption("Several", 300, "First line", true);
  // The top of a multi-line caption's ink must be within 5 pixels of its top edge.
  EXPECT_LE(testsupport::Ink(*notes->Snapshot()).top, 5);
}

TEST_F(ControlsTest, CanvasMouseInLocalCoordinates) {
  QWidget* canvas = WidgetOf("Canvas");
  QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(1, 5));
  QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(0, 5));  // not taken: no up
  // The click at (1,5) is taken, so down and up are both recorded. The click at (0,5) fails the x
  // > 0 test in MouseDown, so only its down is recorded.
  EXPECT_EQ(form_->mouse, (std::vector<std::string>{"down 1,5", "up 1,5", "down 0,5"}));
}

// The press reaches MouseDown first; the button then tracks it as usual unless the
// handler took it, or the release already happened while the handler ran.
TEST_F(ControlsTest, PushButtonMouseDownComesBeforeTheClick) {
  // qobject_cast yields null when the widget is not a QAbstractButton, and the assertion then
  // stops the test.
  auto* button = qobject_cast<QAbstractButton*>(WidgetOf("Button"));
  ASSERT_NE(button, nullptr);
  struct Case {
    const char* name;
    bool take;
    bool released_during_press;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"Tracked", false, false, {"down 4,6", "action"}},
      {"Taken", true, false, {"down 4,6"}},
      {"ReleasedWhileHandled", false, true, {"down 4,6"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case resets the recorded events and both hooks, so a release lambda from an earlier
    // case cannot run again.
    form_->button.clear();
    form_->take_press = c.take;
    form_->during_press = nullptr;
    if (c.released_during_press) {
      form_->during_press = [button] {
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(4, 6));
      };
    }
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(4, 6));
    // In ReleasedWhileHandled the release was already sent from inside MouseDown, so no second
    // release is sent here. isDown must be false after every case, so no press carries into the
    // next one.
    if (!c.released_during_press) QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(4, 6));
    EXPECT_EQ(form_->button, c.events);
    EXPECT_FALSE(button->isDown());
  }
}

TEST_F(ControlsTest, ReturnNeverPressesAButtonNotEvenTheDefaultOne) {
  auto& push = form_->Get<fw::PushButton>("Button");
  EXPECT_FALSE(push.Default());
  push.SetDefault(true);
  EXPECT_TRUE(push.Default());
  QWidget* button = WidgetOf("Button");
  button->setFocus();
  // Neither Return nor Enter, with focus on the default button, reaches MouseDown or Action. Space
  // records only "action" and no "down", so the keyboard press does not go through MouseDown.
  QTest::keyClick(button, Qt::Key_Return);
  QTest::keyClick(button, Qt::Key_Enter);
  EXPECT_TRUE(form_->button.empty());
  QTest::keyClick(button, Qt::Key_Space);  // the keyboard's own press still works
  EXPECT_EQ(form_->button, std::vector<std::string>{"action"});
}

TEST_F(ControlsTest, CanvasHoldsControlsAsAGroup) {
  auto& group = form_->Get<fw::Canvas>("CanvasGroup");
  auto& inner = form_->Get<fw::CheckBox>("Inner");
  EXPECT_TRUE(group.IsContainer());
  EXPECT_EQ(inner.Container(), &group);
  form_->Show();
  // IsShown depends on the holder's visibility as well as the control's own Visible flag, so
  // hiding the holder hides the inner box without clearing that flag.
  EXPECT_TRUE(inner.IsShown());
  group.SetVisible(false);
  EXPECT_FALSE(inner.IsShown());
  EXPECT_TRUE(inner.Visible());  // its own flag stays
  group.SetVisible(true);
  EXPECT_TRUE(inner.IsShown());
  // Anchored to top and bottom, the group takes the window's change of height; the
  // control inside keeps its place.
  form_->SetHeight(350);
  EXPECT_EQ(group.Height(), 50);
  EXPECT_EQ(inner.Top(), 205);
  form_->SetHeight(400);
  EXPECT_EQ(group.Height(), 100);
}

TEST_F(ControlsTest, StaticTextBreaksLinesAtCarriageReturns) {
  auto text = std::make_shared<fw::StaticText>();
  // Text keeps the string as given. The QLabel shows "\r", "\r\n" and "\n" each as one "\n" and
  // drops the final "\r".
  text->SetText("one\rtwo\r\nthree\nfour\r");
  EXPECT_EQ(text->Text(), "one\rtwo\r\nthree\nfour\r");
  auto* label = qobject_cast<QLabel*>(fw::detail::WidgetOf(*text));
  ASSERT_NE(label, nullptr);
  // The break that ends the text starts no empty line below it.
  EXPECT_EQ(label->text().toStdString(), "one\ntwo\nthree\nfour");
}

TEST_F(ControlsTest, CanvasFollowsADragUntilTheRelease) {
  QWidget* canvas = WidgetOf("Canvas");
  QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(5, 5));
  // While the press is held, the drag is reported even at y = -4, outside the canvas. Once the
  // button is released, a move records nothing.
  QTest::mouseMove(canvas, QPoint(30, -4));
  QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(30, -4));
  QTest::mouseMove(canvas, QPoint(6, 6));  // no press held: no drag
  EXPECT_EQ(form_->mouse, (std::vector<std::string>{"down 5,5", "drag 30,-4", "up 30,-4"}));
}

TEST_F(ControlsTest, CanvasDrawsOutsidePaint) {
  auto& canvas = form_->Get<fw::Canvas>("Canvas");
  auto picture = std::make_shared<fw::Picture>(4, 4);
  {
    // The picture's own Graphics fills all 4 by 4 pixels red before DrawPicture copies it onto the
    // canvas at (0,0).
    auto g = picture->Graphics();
    g->SetForeColor(0xFF0000);
    g->FillRect(0, 0, 4, 4);
  }
  canvas.Graphics()->DrawPicture(picture.get(), 0, 0);
  auto shot = canvas.Snapshot();
  // The mask drops the bits above 0xFFFFFF, so only the red, green and blue parts are compared.
  EXPECT_EQ(shot->Pixel(1, 1) & 0xFFFFFF, 0xFF0000u);
  canvas.Graphics()->ClearRect(0, 0, canvas.Width(), canvas.Height());
  EXPECT_NE(canvas.Snapshot()->Pixel(1, 1) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(ControlsTest, RefreshDrawsOnceInTheEventLoopsNextPass) {
  auto& canvas = form_->Get<fw::Canvas>("Canvas");
  int paints = 0;
  canvas.Paint = [&](fw::Graphics&) { ++paints; };
  // Two passes let any paint pending from creation finish, so before is a settled count.
  fw::ProcessEvents();
  fw::ProcessEvents();
  const int before = paints;
  // Both Refresh calls draw nothing at once; the next pass of the event loop then draws once for
  // the two of them.
  canvas.Refresh();
  canvas.Refresh();
  EXPECT_EQ(paints, before);
  fw::ProcessEvents();
  EXPECT_EQ(paints, before + 1);
}

TEST_F(ControlsTest, CanvasGraphicsInsidePaintDrawsOnTheScreen) {
  auto& canvas = form_->Get<fw::Canvas>("Canvas");
  int paints = 0;
  canvas.Paint = [&](fw::Graphics&) {
    ++paints;
    auto g = canvas.Graphics();  // as a control that redraws itself from Paint does
    g->SetForeColor(0x00FF00);
    g->FillRect(0, 0, 5, 5);
  };
  // The snapshot's green pixel shows that Paint ran during Snapshot, drawing through
  // canvas.Graphics() inside Paint.
  auto shot = canvas.Snapshot();
  EXPECT_EQ(shot->Pixel(2, 2) & 0xFFFFFF, 0x00FF00u);
  const int after_snapshot = paints;
  fw::ProcessEvents();
  // If drawing from Paint queued another repaint, these passes would repaint again each time; at
  // most one extra paint is allowed.
  fw::ProcessEvents();
  // Drawing from Paint asks for no further repaint.
  EXPECT_LE(paints - after_snapshot, 1);
}

// A 3 by 2 blue image is saved as TIFF in a temporary folder and must load with its size and
// colour 0x0000FF. A missing file and a file of plain text both give nullptr.
TEST(PictureTest, LoadsTiffAndRefusesMissingOrBadFiles) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QImage image(3, 2, QImage::Format_ARGB32);
  image.fill(QColor(0, 0, 255));
  const QString tiff = dir.filePath("add.tiff");
  ASSERT_TRUE(image.save(tiff, "TIFF"));
  auto picture = fw::Picture::Open(tiff.toStdString());
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->Width(), 3);
  EXPECT_EQ(picture->Height(), 2);
  EXPECT_EQ(picture->Pixel(0, 0) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(fw::Picture::Open(dir.filePath("missing.tiff").toStdString()), nullptr);
  QFile bad(dir.filePath("bad.tiff"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("not an image");
  bad.close();
  EXPECT_EQ(fw::Picture::Open(bad.fileName().toStdString()), nullptr);
}

TEST_F(ControlsTest, ListBoxRowsAndCells) {
  auto& list = form_->Get<fw::ListBox>("List");
  int changes = 0;
  list.Change = [&] { ++changes; };
  // With two columns, SetCell(0, 1) fills the second column of row 0, and List reads the first
  // column.
  list.SetColumnCount(2);
  list.AddRow("a");
  list.SetCell(0, 1, "a1");
  list.AddRow("b");
  EXPECT_EQ(list.ListCount(), 2);
  EXPECT_EQ(list.Cell(0, 1), "a1");
  EXPECT_EQ(list.List(1), "b");
  EXPECT_EQ(list.ListIndex(), -1);
  list.SetListIndex(1);
  EXPECT_EQ(list.Text(), "b");
  EXPECT_EQ(changes, 1);
  // Column 2 and row 2 are each one past the end, so both throw.
  EXPECT_THROW(list.Cell(0, 2), fw::OutOfBoundsException);
  EXPECT_THROW(list.Cell(2, 0), fw::OutOfBoundsException);
  // -1 clears the selection.
  list.SetListIndex(-1);
  EXPECT_EQ(list.ListIndex(), -1);
}

// Three fields share the name "Field", told apart by index 0..2. Each is placed in a different tab
// through SetContainer's second argument, all at the same bounds.
class TabForm : public fw::Window {
 protected:
  void CreateControls() override {
    auto tabs = Add(std::make_shared<fw::TabPanel>(), "Tabs");
    tabs->SetBounds(0, 0, 300, 200);
    for (const char* title : {"General", "Advanced", "Commands"}) tabs->Append(title);
    for (int tab = 0; tab < 3; ++tab) {
      auto field = std::make_shared<fw::EditField>();
      field->SetIndex(tab);
      Add(field, "Field");
      field->SetBounds(20, 50, 100, 22);
      field->SetContainer(tabs.get(), tab);
    }
  }
};

TEST(TabPanelTest, ShowsTheControlsOfTheCurrentTab) {
  auto window = fw::Window::Create<TabForm>();
  auto& tabs = window->Get<fw::TabPanel>("Tabs");
  EXPECT_EQ(tabs.Value(), 0);
  EXPECT_EQ(tabs.Caption(2), "Commands");
  // Visiting the tabs in the order 0, 2, 1 checks switching both forward and back; only the
  // current tab's field may be shown.
  for (int tab : {0, 2, 1}) {
    tabs.SetValue(tab);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(window->Get<fw::EditField>("Field", i).IsShown(), i == tab) << tab << " " << i;
    }
  }
  // The window coordinates stay as set, whatever the tab widget's own layout.
  EXPECT_EQ(window->Get<fw::EditField>("Field", 1).Top(), 50);
  // Both the control's Top and the Qt widget's own y read 50, even though the field sits inside
  // the tab panel.
  EXPECT_EQ(fw::detail::WidgetOf(window->Get<fw::EditField>("Field", 1))->y(), 50);
  // No fixture runs here, so the test closes the window and processes events itself.
  window->Close();
  fw::ProcessEvents();
}

}  // namespace
