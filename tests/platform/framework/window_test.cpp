/*
 * Tests the fw window framework built on Qt. TestWindow appends each overridden construction and
 * close step to the shared g_log, so tests can compare their exact order. The fixture clears that
 * log before each test. Afterwards it closes every window still open and runs the event loop, so
 * no window carries over into the next test. Other tests read the Qt frame and content widgets
 * through Private() to check geometry, placement, menu-bar sizing, the close and quit protocol,
 * page panels and the exception boundary.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/framework/application.h"
#include "platform/framework/control_p.h"
#include "platform/framework/controls.h"
#include "platform/framework/event.h"
#include "platform/framework/services.h"
#include "platform/framework/toolkit_testing.h"
#include "platform/framework/window_p.h"

namespace {

// Shared by every window and handler in a test; tests that only care about later events clear it
// again after Create, dropping the construction entries.
std::vector<std::string> g_log;

class LoggingButton : public fw::PushButton {
 public:
  // Setting the index before Add makes the two buttons added under "SaveButton" elements 0 and 1
  // of one array instead of a duplicate name; the log entries come from the Open handler assigned
  // in CreateControls, not from this class.
  explicit LoggingButton(int index) { SetIndex(index); }
};

// A small window like the program's: controls by name, an array sharing a handler.
class TestWindow : public fw::Window {
 public:
  // Returned by Event_CancelClose: true vetoes both Close and Quit, and must be reset before
  // TearDown or the window stays open.
  bool refuse_close = false;
  // Element indices in the order their Action ran.
  std::vector<int> pushed;

 protected:
  void Layout() override {
    g_log.push_back("Layout");
    SetTitle("Test");
    SetWidth(300);
    SetHeight(200);
  }
  void CreateControls() override {
    g_log.push_back("CreateControls");
    auto label = Add(std::make_shared<fw::StaticText>(), "Caption");
    // Markup on purpose: StaticTextIsPlainText checks that the label shows these characters
    // literally.
    label->SetText("<b>plain</b>");
    for (int i = 0; i < 2; ++i) {
      auto button = Add(std::make_shared<LoggingButton>(i), "SaveButton");
      // index = i copies the loop counter, so each element's handler passes its own 0 or 1 to the
      // one shared SaveButton_Action.
      button->Action = [this, index = i] { SaveButton_Action(index); };
      // Control Open handlers fire after AddMenuHandlers and before the window's own Event_Open,
      // in element order.
      button->Open = [index = i] {
        g_log.push_back("Open SaveButton(" + std::to_string(index) + ")");
      };
    }
    Add(std::make_shared<fw::EditField>(), "Field");
  }
  void AddMenuHandlers() override { g_log.push_back("AddMenuHandlers"); }
  void Event_Open() override { g_log.push_back("Open window"); }
  // quitting is true only when the request comes from Application::Quit; returning true cancels
  // the close.
  bool Event_CancelClose(bool quitting) override {
    g_log.push_back(std::string("CancelClose ") + (quitting ? "quitting" : "not quitting"));
    return refuse_close;
  }
  void Event_Close() override { g_log.push_back("Close"); }

 private:
  void SaveButton_Action(int index) { pushed.push_back(index); }
};

class WindowTest : public testing::Test {
 protected:
  void SetUp() override { g_log.clear(); }
  void TearDown() override {
    // Counts down because a closed window leaves the list, so the indices below i stay valid;
    // ProcessEvents then lets closed windows be released.
    for (int i = fw::WindowCount() - 1; i >= 0; --i) fw::WindowAt(i)->Close();
    fw::ProcessEvents();
  }
};

TEST_F(WindowTest, ConstructionRunsItsStepsInOrder) {
  // Create runs Layout, CreateControls, AddMenuHandlers and the Open events, then shows the window
  // in front.
  auto window = fw::Window::Create<TestWindow>();
  EXPECT_EQ(g_log,
            (std::vector<std::string>{"Layout", "CreateControls", "AddMenuHandlers",
                                      "Open SaveButton(0)", "Open SaveButton(1)", "Open window"}));
  EXPECT_TRUE(window->Visible());
  EXPECT_EQ(fw::FrontWindow(), window);
}

TEST_F(WindowTest, LookupByNameAndElement) {
  auto window = fw::Window::Create<TestWindow>();
  // Without an index Find returns element 0; a control not in an array has index -1.
  EXPECT_EQ(window->Find("SaveButton", 1)->Index(), 1);
  EXPECT_EQ(window->Find("SaveButton")->Index(), 0);
  EXPECT_EQ(window->Find("Caption")->Index(), -1);
  EXPECT_EQ(window->Find("Missing"), nullptr);
  EXPECT_EQ(window->Find("SaveButton", 2), nullptr);
  // Get returns a typed reference and throws where Find would give nullptr; TypeMismatchException
  // covers a wrong requested type.
  EXPECT_EQ(window->Get<fw::StaticText>("Caption").Text(), "<b>plain</b>");
  EXPECT_THROW(window->Get<fw::StaticText>("Missing"), fw::NilObjectException);
  EXPECT_THROW(window->Get<fw::PushButton>("SaveButton", 5), fw::NilObjectException);
  EXPECT_THROW(window->Get<fw::EditField>("Caption"), fw::TypeMismatchException);
  // Valid positions are 0 through ControlCount() - 1.
  EXPECT_THROW(window->ControlAt(window->ControlCount()), fw::OutOfBoundsException);
  EXPECT_THROW(window->ControlAt(-1), fw::OutOfBoundsException);
}

TEST_F(WindowTest, ElementsOfAnArrayShareOneHandler) {
  auto window = fw::Window::Create<TestWindow>();
  // Push runs Action directly; pushing 1 before 0 shows the shared handler sees each element's own
  // index.
  window->Get<fw::PushButton>("SaveButton", 1).Push();
  window->Get<fw::PushButton>("SaveButton", 0).Push();
  EXPECT_EQ(window->pushed, (std::vector<int>{1, 0}));
}

TEST_F(WindowTest, AddingAControlTwiceOrAnElementTwiceFails) {
  auto window = fw::Window::Create<TestWindow>();
  // Element 1 of "SaveButton" already exists; the next two calls re-add an added control under a
  // new name and move an added element to a new index.
  EXPECT_THROW(window->AddControl(std::make_shared<LoggingButton>(1), "SaveButton"),
               fw::RuntimeException);
  EXPECT_THROW(window->AddControl(window->Find("Caption"), "Other"), fw::RuntimeException);
  EXPECT_THROW(window->Find("SaveButton")->SetIndex(4), fw::RuntimeException);
}

TEST_F(WindowTest, StaticTextIsPlainText) {
  auto window = fw::Window::Create<TestWindow>();
  // qobject_cast yields nullptr if the underlying widget is not a QLabel, caught by the ASSERT.
  auto* label = qobject_cast<QLabel*>(fw::detail::WidgetOf(*window->Find("Caption")));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

class CentredWindow : public fw::Window {
 protected:
  void Layout() override {
    SetLeft(5);
    SetTop(5);
    SetWidth(284);
    SetHeight(353);
    // This placement overrides the Left and Top of 5 set above, when the window first shows.
    SetPlacement(kPlacementMainScreen);
  }
};

TEST_F(WindowTest, MainScreenPlacementCentresTheWindowWhenItFirstShows) {
  auto window = fw::Window::Create<CentredWindow>();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // Integer centring inside the available area, e.g. x 0, width 1920 gives 0 + (1920 - 284) / 2 =
  // 818.
  EXPECT_EQ(window->Left(), area.x() + (area.width() - 284) / 2);
  EXPECT_EQ(window->Top(), area.y() + (area.height() - 353) / 2);
  // Once shown, the window stays where it is put.
  window->SetLeft(7);
  window->Hide();
  window->Show();
  EXPECT_EQ(window->Left(), 7);
  window->Close();
}

// A window of fixed size that is made lower (or higher) takes the new height on the
// screen too, not only in its contents.
TEST_F(WindowTest, FixedSizeWindowFollowsANewHeight) {
  auto window = fw::Window::Create<CentredWindow>();
  window->SetResizable(false);
  QMainWindow* frame = window->Private().frame;
  // Whatever the frame adds to the 353-pixel content, measured once; the loop expects it unchanged
  // at every height.
  const int bar = frame->height() - 353;
  // Lower, lower again, then higher than the start.
  for (int height : {326, 178, 400}) {
    window->SetHeight(height);
    // Lets Qt apply the resize before the frame is measured.
    fw::ProcessEvents();
    EXPECT_EQ(window->Height(), height);
    EXPECT_EQ(frame->height(), height + bar);
  }
  window->Close();
}

// The window manager learns from the frame's limits that a window of fixed size can be
// neither resized nor maximised: the frame is as small as it is large, menu bar or not,
// also after a new size; a resizable window keeps room to grow.
TEST_F(WindowTest, AFixedSizeWindowTellsTheWindowManagerItsSizeIsFixed) {
  struct Case {
    const char* what;
    bool menu_bar;
    bool resizable;
  };
  const Case cases[] = {
      {"fixed, with a menu bar", true, false},
      {"fixed, without a menu bar", false, false},
      {"resizable", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto window = fw::Window::Create<CentredWindow>();
    if (c.menu_bar) {
      auto bar = std::make_shared<fw::MenuBar>();
      bar->Append(std::make_shared<fw::MenuItem>("&File"));
      bar->Item(0)->Append(std::make_shared<fw::MenuItem>("&Close"));
      window->SetMenuBar(bar);
    }
    window->SetResizable(c.resizable);
    QMainWindow* frame = window->Private().frame;
    // Checked at the starting height and again after a change, since the limits must follow the
    // new size.
    for (int height : {353, 200}) {
      window->SetHeight(height);
      fw::ProcessEvents();
      if (c.resizable) {
        EXPECT_GT(frame->maximumHeight(), frame->height());
        EXPECT_GT(frame->maximumWidth(), frame->width());
      } else {
        // Minimum equal to maximum equal to the current size is what marks the frame as fixed.
        EXPECT_EQ(frame->minimumSize(), frame->size());
        EXPECT_EQ(frame->maximumSize(), frame->size());
      }
    }
    window->Close();
  }
}

// A resizable window under its menu bar keeps the size it is given, whatever moves or
// resizes it and whatever widget style draws the bar (ctest runs this once per style):
// its content area is as large as asked, and the frame as high as that and the menu bar
// as laid out. The Windows style keeps a pixel below its menu bar that the bar's size
// hint leaves out.
class WindowSizeTest : public WindowTest {
 protected:
  void SetUp() override {
    // Skips when a style was requested for this run but is not installed, rather than testing the
    // wrong style.
    if (const std::string missing = fw::StyleAskedForAndMissing(); !missing.empty())
      GTEST_SKIP() << "the style " << missing << " is not installed";
    WindowTest::SetUp();
  }
};

// Like the program's main window: a menu bar of its own before it first shows.
class MenuWindow : public CentredWindow {
 protected:
  void Layout() override {
    CentredWindow::Layout();
    auto bar = std::make_shared<fw::MenuBar>();
    for (const char* menu : {"&File", "&Edit", "&Help"}) {
      bar->Append(std::make_shared<fw::MenuItem>(menu));
      // Count() - 1 is the menu just appended, so each top menu gets its own Close item.
      bar->Item(bar->Count() - 1)->Append(std::make_shared<fw::MenuItem>("&Close"));
    }
    SetMenuBar(bar);
  }
};

TEST_F(WindowSizeTest, AResizableWindowKeepsItsSizeUnderItsMenuBar) {
  struct Step {
    const char* what;
    std::function<void(fw::Window&)> act;
    int width, height;
  };
  // Expected sizes are cumulative: moves and hide/show must keep the width and height set by
  // earlier steps.
  const Step steps[] = {
      {"shown", [](fw::Window&) {}, 284, 353},
      {"moved left", [](fw::Window& w) { w.SetLeft(w.Left() + 30); }, 284, 353},
      {"moved down", [](fw::Window& w) { w.SetTop(w.Top() + 40); }, 284, 353},
      {"moved up", [](fw::Window& w) { w.SetTop(w.Top() - 20); }, 284, 353},
      {"kept on screen", [](fw::Window& w) { w.KeepOnScreen(); }, 284, 353},
      {"made wider", [](fw::Window& w) { w.SetWidth(400); }, 400, 353},
      {"made higher", [](fw::Window& w) { w.SetHeight(500); }, 400, 500},
      {"hidden and shown",
       [](fw::Window& w) {
         w.Hide();
         w.Show();
       },
       400, 500},
      {"moved again", [](fw::Window& w) { w.SetLeft(w.Left() - 10); }, 400, 500},
  };
  auto window = fw::Window::Create<MenuWindow>();
  ASSERT_TRUE(window->Resizable());
  QMainWindow* frame = window->Private().frame;
  QWidget* content = window->Private().content;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act(*window);
    // Geometry from moves and resizes settles only after the event loop runs.
    fw::ProcessEvents();
    EXPECT_EQ(window->Width(), step.width);
    EXPECT_EQ(window->Height(), step.height);
    EXPECT_EQ(content->width(), step.width);
    EXPECT_EQ(content->height(), step.height);
    ASSERT_TRUE(frame->menuWidget());
    // QRect::bottom() is the last row of the bar, so the content starts one row below it.
    EXPECT_EQ(content->y(), frame->menuWidget()->geometry().bottom() + 1);
    // The frame holds exactly the content plus the menu bar, e.g. 500 + 30 = 530 for a 30-pixel
    // bar after "made higher".
    EXPECT_EQ(frame->height(), step.height + frame->menuWidget()->height());
  }
  window->Close();
}

// Moved by the user (the window manager moves the frame), hidden and shown again while
// the program runs: the window comes back where it was left.
TEST_F(WindowTest, AHiddenWindowComesBackWhereItWasLeft) {
  auto window = fw::Window::Create<CentredWindow>();
  QMainWindow* frame = window->Private().frame;
  // Moving the QMainWindow directly stands for a move by the window manager, bypassing SetLeft and
  // SetTop; Left and Top must still pick it up.
  frame->move(frame->pos() + QPoint(150, -90));
  fw::ProcessEvents();
  const int left = window->Left(), top = window->Top();
  // Two rounds so the kept position also survives repeated hiding.
  for (int round = 0; round < 2; ++round) {
    window->Hide();
    fw::ProcessEvents();
    window->Show();
    fw::ProcessEvents();
    EXPECT_EQ(window->Left(), left);
    EXPECT_EQ(window->Top(), top);
  }
  window->Close();
}

class PlacedWindow : public fw::Window {
 protected:
  void Layout() override {
    SetWidth(300);
    SetHeight(172);
    SetLeft(5);
    SetTop(7);
    // Unlike CentredWindow this centres on the screen of the window in front, again ignoring Left
    // and Top.
    SetPlacement(kPlacementParentWindowScreen);
  }
};

// Centred on the screen of the window in front (here the only screen) when first
// shown; afterwards it stays where it is.
TEST_F(WindowTest, PlacementCentresOnTheParentsScreen) {
  auto parent = fw::Window::Create<TestWindow>();
  auto window = fw::Window::Create<PlacedWindow>();
  EXPECT_EQ(window->Placement(), fw::Window::kPlacementParentWindowScreen);
  QWidget* frame = window->Private().frame;
  const QRect area = parent->Private().frame->screen()->availableGeometry();
  EXPECT_EQ(frame->geometry().center().x(), area.center().x());
  // Horizontal centre must match exactly; the vertical centre may differ by one pixel.
  EXPECT_NEAR(frame->geometry().center().y(), area.center().y(), 1);
  window->Hide();
  window->SetLeft(40);
  window->Show();
  // A Left set while hidden is kept on Show; the centring happens only on first show.
  EXPECT_EQ(window->Private().left, 40);
}

TEST_F(WindowTest, CloseRaisesCancelCloseThenClose) {
  auto window = fw::Window::Create<TestWindow>();
  // Drops construction entries so only the close events remain.
  g_log.clear();
  window->refuse_close = true;
  // Refused: CancelClose is logged but Close is not, and the window stays open.
  window->Close();
  EXPECT_FALSE(window->Closed());
  window->refuse_close = false;
  window->Close();
  EXPECT_TRUE(window->Closed());
  EXPECT_EQ(g_log, (std::vector<std::string>{"CancelClose not quitting", "CancelClose not quitting",
                                             "Close"}));
  // A closed window leaves the window list at once, though it is released only later.
  EXPECT_EQ(fw::WindowCount(), 0);
}

class NoCloseBoxWindow : public TestWindow {
 protected:
  void Layout() override {
    TestWindow::Layout();
    SetCloseBox(false);
  }
};

TEST_F(WindowTest, WindowWithoutCloseBoxClosesOnlyByQuitting) {
  // Quit needs a live Application; its scope ends with the test.
  fw::Application app;
  auto window = fw::Window::Create<NoCloseBoxWindow>();
  g_log.clear();
  // The user's (or the system's) request to close, from a window manager that offers a
  // close button all the same: the window cannot close, so it goes out of the way
  // (minimised) rather than seem not to answer.
  window->Private().frame->close();
  fw::ProcessEvents();
  EXPECT_FALSE(window->Closed());
  EXPECT_TRUE(g_log.empty());
  // SetCloseBox(false) removes the close-button hint, yet the frame's close() can still arrive.
  EXPECT_FALSE(window->Private().frame->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(window->Private().frame->isMinimized());
  EXPECT_TRUE(window->Visible());
  // Show restores a window minimised by a refused close.
  window->Show();
  EXPECT_FALSE(window->Private().frame->isMinimized());
  // Without a minimise box there is nowhere to go: the request changes nothing.
  window->SetMinimizeBox(false);
  window->Private().frame->close();
  fw::ProcessEvents();
  EXPECT_FALSE(window->Closed());
  EXPECT_FALSE(window->Private().frame->isMinimized());

  // Quitting overrides the missing close box: CancelClose with quitting set, then Close.
  app.Quit();
  EXPECT_TRUE(app.Quitting());
  EXPECT_TRUE(window->Closed());
  EXPECT_EQ(g_log, (std::vector<std::string>{"CancelClose quitting", "Close"}));
}

TEST_F(WindowTest, QuitStopsWhenAWindowRefuses) {
  fw::Application app;
  auto first = fw::Window::Create<TestWindow>();
  auto second = fw::Window::Create<TestWindow>();
  second->refuse_close = true;
  g_log.clear();
  // All windows are asked first; one refusal cancels the whole quit.
  app.Quit();
  EXPECT_FALSE(app.Quitting());
  EXPECT_FALSE(first->Closed());
  EXPECT_FALSE(second->Closed());
  // Nothing closed before every window had agreed.
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "Close"), 0);
  // Reset so TearDown's Close can close this window.
  second->refuse_close = false;
}

TEST_F(WindowTest, QuitClosesEveryWindowRaisingClose) {
  fw::Application app;
  auto first = fw::Window::Create<TestWindow>();
  auto second = fw::Window::Create<TestWindow>();
  g_log.clear();
  app.Quit();
  EXPECT_TRUE(first->Closed());
  EXPECT_TRUE(second->Closed());
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "Close"), 2);
  EXPECT_EQ(fw::WindowCount(), 0);
}

TEST_F(WindowTest, SharedAccessorCreatesOnFirstUseAndAfterClose) {
  // Existing() returns the current window or nullptr without creating; calling the accessor
  // creates one on first use.
  fw::SharedWindow<TestWindow> accessor;
  EXPECT_EQ(accessor.Existing(), nullptr);
  auto first = accessor();
  EXPECT_EQ(accessor(), first);
  int opens = static_cast<int>(std::count(g_log.begin(), g_log.end(), "Open window"));
  EXPECT_EQ(opens, 1);
  // After Close the accessor does not return the closed window but creates and opens a new one.
  first->Close();
  auto second = accessor();
  EXPECT_NE(second, first);
  EXPECT_FALSE(second->Closed());
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "Open window"), 2);
}

TEST_F(WindowTest, ClosedWindowIsReleasedLater) {
  std::weak_ptr<TestWindow> weak;
  {
    auto window = fw::Window::Create<TestWindow>();
    weak = window;
    window->Close();
  }
  EXPECT_FALSE(weak.expired());  // still held until the loop runs
  // The event loop drops the framework's last reference to the closed window.
  fw::ProcessEvents();
  EXPECT_TRUE(weak.expired());
}

// Containers: a page panel shows the controls of its current page only, and never
// covers or takes clicks from controls outside it.
class PanelWindow : public fw::Window {
 protected:
  void Layout() override {
    SetWidth(400);
    SetHeight(300);
  }
  void CreateControls() override {
    auto outside = Add(std::make_shared<fw::PushButton>(), "Outside");
    outside->SetBounds(10, 10, 100, 30);
    auto panel = Add(std::make_shared<fw::PagePanel>(), "Panel");
    // Three pages, but only pages 0 and 1 get controls, so page 2 shows nothing.
    panel->SetPageCount(3);
    panel->SetBounds(0, 0, 400, 300);  // lies over the button
    for (int page = 0; page < 2; ++page) {
      auto field = std::make_shared<fw::EditField>();
      field->SetIndex(page);
      Add(field, "Field");
      field->SetBounds(150, 100, 100, 22);
      // The second argument picks the page of the panel the field belongs to.
      field->SetContainer(panel.get(), page);
    }
    auto group = Add(std::make_shared<fw::GroupBox>(), "Group");
    group->SetBounds(150, 150, 200, 100);
    group->SetContainer(panel.get(), 1);
    auto inner = Add(std::make_shared<fw::CheckBox>(), "Inner");
    inner->SetBounds(160, 170, 100, 20);
    // No page for a group box: Inner is shown only while the group's page 1 is current.
    inner->SetContainer(group.get());
  }
};

TEST_F(WindowTest, PagePanelShowsTheControlsOfItsPage) {
  auto window = fw::Window::Create<PanelWindow>();
  auto& panel = window->Get<fw::PagePanel>("Panel");
  auto& field0 = window->Get<fw::EditField>("Field", 0);
  auto& field1 = window->Get<fw::EditField>("Field", 1);
  auto& inner = window->Get<fw::CheckBox>("Inner");
  struct Row {
    int page;
    bool field0, field1, inner;
  };
  // Returning to page 0 at the end checks that switching back restores earlier visibility.
  for (const Row& row : {Row{0, true, false, false}, Row{1, false, true, true},
                         Row{2, false, false, false}, Row{0, true, false, false}}) {
    panel.SetValue(row.page);
    EXPECT_EQ(field0.IsShown(), row.field0) << "page " << row.page;
    EXPECT_EQ(field1.IsShown(), row.field1) << "page " << row.page;
    EXPECT_EQ(inner.IsShown(), row.inner) << "page " << row.page;
    EXPECT_TRUE(field1.Visible());  // the control's own flag stays
  }
  // Pages run from 0 to SetPageCount() - 1, here 0 to 2.
  EXPECT_THROW(panel.SetValue(3), fw::OutOfBoundsException);
  panel.SetValue(1);
  // Hiding the panel hides its descendants; showing it again brings back only those on the current
  // page 1.
  panel.SetVisible(false);
  EXPECT_FALSE(field1.IsShown());
  EXPECT_FALSE(inner.IsShown());
  panel.SetVisible(true);
  EXPECT_TRUE(inner.IsShown());
}

TEST_F(WindowTest, PagePanelNeverTakesClicksFromControlsOutsideIt) {
  auto window = fw::Window::Create<PanelWindow>();
  QWidget* content = window->Private().content;
  QWidget* button = fw::detail::WidgetOf(*window->Find("Outside"));
  // (50, 25) lies within the button's bounds (10..110, 10..40) even though the panel's 400 by 300
  // bounds cover it.
  EXPECT_EQ(content->childAt(QPoint(50, 25)), button);
  // Empty space of the panel belongs to the window, not to the panel.
  EXPECT_EQ(content->childAt(QPoint(50, 200)), nullptr);
}

TEST_F(WindowTest, ContainerChecks) {
  auto window = fw::Window::Create<PanelWindow>();
  auto field = window->Find("Field", 0);
  auto group = window->Find("Group");
  // An edit field is not a container.
  EXPECT_THROW(group->SetContainer(field.get()), fw::TypeMismatchException);
  // Group already lies inside Panel, so this would put the panel inside its own descendant.
  EXPECT_THROW(window->Find("Panel")->SetContainer(group.get()), fw::RuntimeException);
}

// The exception boundary.
class ThrowingWindow : public fw::Window {
 protected:
  void CreateControls() override {
    auto button = Add(std::make_shared<fw::PushButton>(), "Boom");
    // A framework exception from Action; the check box below throws an int, which is not a
    // std::exception.
    button->Action = [] { throw fw::NilObjectException("nothing there"); };
    auto box = Add(std::make_shared<fw::CheckBox>(), "Box");
    box->Action = [] { throw 42; };
  }
  // Thrown while Create runs; Create must still return a usable window.
  void Event_Open() override { throw std::runtime_error("open failed"); }
};

TEST_F(WindowTest, EscapingExceptionsReachTheOneHandlerAndTheProgramGoesOn) {
  std::vector<std::string> caught;
  // The handler gets the exception_ptr; ExceptionMessage gives "unknown exception" for the int.
  fw::SetUnhandledExceptionHandler(
      [&](std::exception_ptr e) { caught.push_back(fw::ExceptionMessage(e)); });
  auto window = fw::Window::Create<ThrowingWindow>();
  window->Get<fw::PushButton>("Boom").Push();
  // Through a real click as well.
  qobject_cast<QAbstractButton*>(fw::detail::WidgetOf(*window->Find("Boom")))->click();
  // Changing the value runs the check box's Action, which throws the int.
  window->Get<fw::CheckBox>("Box").SetValue(true);
  // Restores the default so later events do not call a handler that captures the local caught.
  fw::SetUnhandledExceptionHandler(nullptr);
  EXPECT_EQ(caught, (std::vector<std::string>{"open failed", "nothing there", "nothing there",
                                              "unknown exception"}));
  EXPECT_FALSE(window->Closed());
}

TEST_F(WindowTest, DefaultHandlerShowsAMessageAndAThrowingHandlerIsContained) {
  std::string shown;
  // The default handler reports through this hook instead of a real message box.
  fw::SetMessageBoxHook([&](const std::string& text) { shown = text; });
  fw::RaiseEvent([] { throw fw::OutOfBoundsException("row 9"); });
  EXPECT_NE(shown.find("row 9"), std::string::npos);
  fw::SetMessageBoxHook([](const std::string&) {});

  // A handler that itself throws; RaiseEvent must still contain it.
  fw::SetUnhandledExceptionHandler([](std::exception_ptr) { throw std::logic_error("again"); });
  EXPECT_NO_THROW(fw::RaiseEvent([] { throw std::runtime_error("first"); }));
  // When the callable throws, RaiseEvent returns the given fallback, here -7.
  EXPECT_EQ(fw::RaiseEvent([]() -> int { throw 1; }, -7), -7);
  fw::SetUnhandledExceptionHandler(nullptr);
}

TEST(ApplicationTest, AppAccessorIsChecked) {
  // No Application exists yet: CurrentApplication is nullptr and App() throws; once app leaves
  // scope it is nullptr again.
  EXPECT_EQ(fw::CurrentApplication(), nullptr);
  EXPECT_THROW(fw::App(), fw::NilObjectException);
  {
    fw::Application app;
    EXPECT_EQ(&fw::App(), &app);
  }
  EXPECT_EQ(fw::CurrentApplication(), nullptr);
}

}  // namespace
