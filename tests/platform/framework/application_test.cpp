/*
 * Tests the framework's run loop and application model on Qt: start-up followed by the event loop
 * until a quit, termination signals that quit as the quit command does, a failing start-up, the
 * quit menu item, activation of the application and its windows, window size limits, the program's
 * identity on windows and message boxes, tab order, opening URLs, and the clipboard and message
 * hooks the plist library uses. The window and application subclasses append to the global
 * g_events, so one list shows their order, and RunTestApp drives fw::Run and checks that each run
 * ended as after a quit. Tests that create windows outside fw::Run end by quitting an application
 * and processing events.
 */
#include "platform/framework/application.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QMessageBox>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/framework/control_p.h"
#include "platform/framework/controls.h"
#include "platform/framework/core/folder_item.h"
#include "platform/framework/event.h"
#include "platform/framework/plist_services.h"
#include "platform/framework/services.h"
#include "platform/framework/window_p.h"
#include "plist/plistTypes.h"
#include "tests/support/test_support.h"

namespace {

// Shared by the window and application overrides, so one list shows the order of events across
// both; RunTestApp clears it at the start of each run.
std::vector<std::string> g_events;

class MainWindow : public fw::Window {
 protected:
  // Minimum 400 by 64; the geometry test checks the width clamp against this minimum.
  void Layout() override {
    SetTitle("Portulan");
    SetMinWidth(400);
    SetMinHeight(64);
    SetWidth(400);
    SetHeight(664);
    SetCloseBox(false);
  }
  void CreateControls() override {
    // Created in one order, focused in another.
    for (auto [name, tab] : {std::pair{"Third", 3}, {"First", 1}, {"Second", 2}}) {
      auto field = Add(std::make_shared<fw::EditField>(), name);
      field->SetTabIndex(tab);
    }
  }
  void Event_Close() override { g_events.push_back("window Close"); }
};

class TestApp : public fw::Application {
 protected:
  void Event_Activate() override {
    // As the program does: make sure the main window exists.
    g_events.push_back("app Activate");
    // Calling main_window creates the window when none exists and otherwise keeps the open one, as
    // ActivateTest checks.
    main_window();
  }
  void Event_Close() override { g_events.push_back("app Close"); }

 public:
  // Existing() reads the window without creating it.
  fw::SharedWindow<MainWindow> main_window;
};

// Runs the framework with a start-up that makes the test application and its main window,
// then does `more`; checks that it ended as after a quit (status 0, the application
// quitting, no window left). The events, less the application's activation, which may
// come meanwhile as the first window shows.
std::vector<std::string> RunTestApp(const std::function<void()>& more) {
  g_events.clear();
  std::unique_ptr<TestApp> app;
  int argc = 1;
  char name[] = "portulan";
  char* argv[] = {name, nullptr};
  // Run calls the start-up callback, then runs the loop until a quit, and returns the exit status.
  const int status = fw::Run(argc, argv, [&] {
    app = std::make_unique<TestApp>();
    app->main_window();
    more();
  });
  EXPECT_EQ(status, 0);
  // app is filled by the start-up, so a start-up that never created it fails here as well.
  EXPECT_TRUE(app && app->Quitting());
  EXPECT_EQ(fw::WindowCount(), 0);
  // Activation may arrive while the first window shows, at a time that varies, so it is removed
  // before comparing.
  std::erase(g_events, "app Activate");
  return g_events;
}

TEST(RunTest, StartUpThenTheLoopUntilQuit) {
  const auto events = RunTestApp([] {
    g_events.push_back("startup done");
    // Queued, so the lambda runs only once the loop runs, after the start-up has returned.
    QMetaObject::invokeMethod(
        qApp,
        [] {
          g_events.push_back("in loop");
          fw::App().Quit();
        },
        Qt::QueuedConnection);
  });
  // Quit closes the window before the application.
  EXPECT_EQ(events,
            (std::vector<std::string>{"startup done", "in loop", "window Close", "app Close"}));
}

// A kill, the end of the session or Ctrl+C ends the program as the quit command does:
// every window closes (where the program saves), then the application; a message box
// that is open meanwhile is closed first. Afterwards the signals act as before. One the
// program was started with ignored (nohup, a background job of a script) stays ignored.
TEST(RunTest, TerminationSignalsQuitAsTheQuitCommandDoes) {
  // The moment the signal is raised: during the start-up, inside a message box the start-up opens,
  // in the loop, inside a message box opened in the loop, or in the loop with the signal ignored
  // from the start.
  enum class When { kStartUp, kStartUpMessageBox, kLoop, kMessageBox, kIgnored };
  struct Case {
    const char* name;
    int signal;
    When when;
    std::vector<std::string> events;
  } cases[] = {
      {"SIGTERM in the loop",
       SIGTERM,
       When::kLoop,
       {"startup done", "in loop", "window Close", "app Close"}},
      {"SIGHUP in the loop",
       SIGHUP,
       When::kLoop,
       {"startup done", "in loop", "window Close", "app Close"}},
      {"SIGTERM during start-up",
       SIGTERM,
       When::kStartUp,
       {"startup done", "window Close", "app Close"}},
      {"SIGHUP while a message box waits",
       SIGHUP,
       When::kMessageBox,
       {"startup done", "in loop", "box closed", "window Close", "app Close"}},
      {"SIGTERM while a message box of the start-up waits",
       SIGTERM,
       When::kStartUpMessageBox,
       {"box closed", "startup done", "window Close", "app Close"}},
      {"SIGINT in the loop",
       SIGINT,
       When::kLoop,
       {"startup done", "in loop", "window Close", "app Close"}},
      {"SIGINT during start-up",
       SIGINT,
       When::kStartUp,
       {"startup done", "window Close", "app Close"}},
      {"SIGINT while a message box waits",
       SIGINT,
       When::kMessageBox,
       {"startup done", "in loop", "box closed", "window Close", "app Close"}},
      {"SIGINT ignored from the start",
       SIGINT,
       When::kIgnored,
       {"startup done", "in loop", "still running", "window Close", "app Close"}},
      {"SIGHUP ignored from the start",
       SIGHUP,
       When::kIgnored,
       {"startup done", "in loop", "still running", "window Close", "app Close"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // As the program was started: with the signal ignored, or as a shell in the
    // foreground leaves it, whatever this test program was started with.
    struct sigaction start {};
    // The disposition in force before Run; the test program's own is saved in before and put back
    // at the end of each case.
    start.sa_handler = c.when == When::kIgnored ? SIG_IGN : SIG_DFL;
    struct sigaction before {};
    ::sigaction(c.signal, &start, &before);
    const auto events = RunTestApp([&] {
      if (c.when == When::kStartUpMessageBox) {
        QMessageBox box;
        // The timer belongs to the box and fires inside box.exec()'s own loop, so the signal
        // arrives while the box is modal; the box closes first, hence "box closed" before the
        // closes.
        QTimer::singleShot(0, &box, [&] { ::raise(c.signal); });
        box.exec();
        g_events.push_back("box closed");
      }
      g_events.push_back("startup done");
      // Raised before the loop has started; the expected events show that the quit follows once
      // the start-up returns.
      if (c.when == When::kStartUp) ::raise(c.signal);
      // The start-up cases queue no loop work, so the signal alone must end the run.
      if (c.when == When::kStartUp || c.when == When::kStartUpMessageBox) return;
      QMetaObject::invokeMethod(
          qApp,
          [&] {
            g_events.push_back("in loop");
            if (c.when == When::kLoop) {
              ::raise(c.signal);
              return;
            }
            if (c.when == When::kIgnored) {
              ::raise(c.signal);
              // Processing events gives any handling of the raised signal the chance to run; an
              // ignored signal leaves the application running, so the test quits by hand.
              fw::ProcessEvents();
              g_events.push_back(fw::App().Quitting() ? "quitting" : "still running");
              fw::App().Quit();
              return;
            }
            QMessageBox box;
            QTimer::singleShot(0, &box, [&] { ::raise(c.signal); });
            box.exec();
            g_events.push_back("box closed");
          },
          Qt::QueuedConnection);
    });
    EXPECT_EQ(events, c.events);
    struct sigaction now {};
    ::sigaction(c.signal, nullptr, &now);
    // After Run, the disposition is the one set at the start: SIG_DFL, or SIG_IGN when the program
    // began with the signal ignored.
    EXPECT_EQ(now.sa_handler, start.sa_handler);
    ::sigaction(c.signal, &before, nullptr);
  }
}

TEST(RunTest, FailedStartUpIsReportedAndEndsTheProgram) {
  std::vector<std::string> caught;
  fw::SetUnhandledExceptionHandler(
      [&](std::exception_ptr e) { caught.push_back(fw::ExceptionMessage(e)); });
  std::unique_ptr<fw::Application> app;
  int argc = 1;
  char name[] = "portulan";
  char* argv[] = {name, nullptr};
  const int status = fw::Run(argc, argv, [&] {
    app = std::make_unique<fw::Application>();
    // This window, made before the throw, must still be closed by the end of Run.
    fw::Window::Create<MainWindow>();
    throw std::runtime_error("plug-in missing");
  });
  fw::SetUnhandledExceptionHandler(nullptr);
  EXPECT_EQ(status, 0);  // returned at all: no loop waited for a quit
  // The start-up's exception reaches the handler with its message.
  EXPECT_EQ(caught, (std::vector<std::string>{"plug-in missing"}));
  EXPECT_EQ(fw::WindowCount(), 0);
}

TEST(RunTest, QuitItemQuitsWhenNoHandlerTakesIt) {
  fw::Application app;
  auto bar = std::make_shared<fw::MenuBar>();
  auto file = std::make_shared<fw::MenuItem>("&File");
  file->SetName("FileMenu");
  bar->Append(file);
  auto quit = std::make_shared<fw::QuitMenuItem>("&Quit");
  quit->SetName("FileQuit");
  quit->SetKeyboardShortcut("Cmd+Q");
  file->Append(quit);
  app.SetMenuBar(bar);
  auto window = fw::Window::Create<MainWindow>();
  // No handler takes the command, so the quit item quits: the application is quitting and its
  // window is closed.
  EXPECT_TRUE(fw::DoMenuCommand("FileQuit"));
  EXPECT_TRUE(app.Quitting());
  EXPECT_TRUE(window->Closed());
  // Runs the events the quit left pending before the next test.
  fw::ProcessEvents();
}

TEST(ActivateTest, ActivationCreatesTheMainWindowWhenNoneExists) {
  g_events.clear();
  TestApp app;
  // Emitting the state change by hand stands in for the desktop activating the program.
  emit qApp->applicationStateChanged(Qt::ApplicationActive);
  auto first = app.main_window.Existing();
  ASSERT_NE(first, nullptr);
  emit qApp->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_EQ(app.main_window.Existing(), first);  // an open one is kept
  app.Quit();
  // Quitting closes the main window, so Existing is null again.
  EXPECT_EQ(app.main_window.Existing(), nullptr);
  fw::ProcessEvents();
}

class ActivationWindow : public fw::Window {
 public:
  explicit ActivationWindow(std::string name) : name_(std::move(name)) {}

 protected:
  void Event_Activate() override { g_events.push_back(name_ + " Activate"); }
  void Event_Deactivate() override { g_events.push_back(name_ + " Deactivate"); }

 private:
  std::string name_;
};

TEST(ActivateTest, WindowsReportActivationAndTheActiveOneIsInFront) {
  auto a = fw::Window::Create<ActivationWindow>("A");
  auto b = fw::Window::Create<ActivationWindow>("B");
  g_events.clear();
  QApplication::setActiveWindow(a->Private().frame);
  EXPECT_EQ(fw::FrontWindow(), a);
  // Activating B deactivates A before B activates, which fixes the order of the three events.
  QApplication::setActiveWindow(b->Private().frame);
  EXPECT_EQ(fw::FrontWindow(), b);
  EXPECT_TRUE(b->IsActive());
  EXPECT_EQ(g_events, (std::vector<std::string>{"A Activate", "A Deactivate", "B Activate"}));
  a->Close();
  b->Close();
  fw::ProcessEvents();
}

TEST(WindowGeometryTest, SizeLimitsTitleAndPosition) {
  auto window = fw::Window::Create<MainWindow>();
  EXPECT_EQ(window->Title(), "Portulan");
  EXPECT_EQ(window->Width(), 400);
  EXPECT_EQ(window->Height(), 664);
  // The width clamps up to the minimum of 400.
  window->SetWidth(300);  // below the minimum
  EXPECT_EQ(window->Width(), 400);
  // The height clamps down to 32000.
  window->SetHeight(40000);
  EXPECT_EQ(window->Height(), 32000);
  window->SetHeight(500);
  window->SetLeft(40);
  window->SetTop(60);
  EXPECT_EQ(window->Left(), 40);
  EXPECT_EQ(window->Top(), 60);
  EXPECT_EQ(window->Height(), 500);
  window->SetTitle("Other");
  EXPECT_EQ(window->Title(), "Other");
  // An application is made only so that quitting it closes the window made above.
  fw::Application app;
  app.Quit();
  fw::ProcessEvents();
}

// What the desktop knows of the program: its name in every title, its desktop entry,
// and its icon on every window and message box.
TEST(IdentityTest, NameEntryAndIconReachWindowsAndMessageBoxes) {
  QTemporaryDir icons;
  ASSERT_TRUE(icons.isValid());
  // One red PNG per size in a temporary folder, named by size; the identity reads them as the
  // sizes of the application icon.
  for (int size : {16, 32}) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(icons.filePath(QStringLiteral("%1.png").arg(size))));
  }
  fw::SetApplicationIdentity("Portulan", "org.portulan.Portulan",
                             fw::FolderItem(icons.path().toStdString()));
  EXPECT_EQ(QCoreApplication::applicationName(), "Portulan");
  EXPECT_EQ(QGuiApplication::desktopFileName(), "org.portulan.Portulan");
  // No display name of its own (it follows the name): Qt would append one to every
  // window's own title, "Portulan Preferences — Portulan".
  QCoreApplication::setApplicationName("Probe");
  // The display name follows the name when it is not set on its own.
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Probe");
  QCoreApplication::setApplicationName("Portulan");
  EXPECT_EQ(QApplication::windowIcon().availableSizes(), (QList<QSize>{{16, 16}, {32, 32}}));

  auto window = fw::Window::Create<MainWindow>();
  // The main window carries both icon sizes as well.
  EXPECT_EQ(window->Private().frame->windowIcon().availableSizes().size(), 2);

  struct Shown {
    QString title, text;
    bool icon = false;
  } shown;
  // A null hook lets MsgBox show a real QMessageBox.
  fw::SetMessageBoxHook(nullptr);
  QTimer answer;
  // The zero-interval timer fires inside the box's modal loop, records what the box shows and
  // accepts it; while no modal box is active it does nothing.
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    shown = {box->windowTitle(), box->text(), !box->iconPixmap().isNull()};
    box->accept();
  });
  answer.start(0);
  // The text, markup included, must appear as given, with the application's name as the title.
  fw::MsgBox("Saved <b>twice</b>.");
  answer.stop();
  // A hook that shows nothing is put back for the tests that follow.
  fw::SetMessageBoxHook([](const std::string&) {});
  EXPECT_EQ(shown.title, "Portulan");
  EXPECT_EQ(shown.text, "Saved <b>twice</b>.");
  EXPECT_TRUE(shown.icon);

  fw::Application app;
  app.Quit();
  fw::ProcessEvents();
}

TEST(FocusOrderTest, TabIndexDecidesTheOrder) {
  auto window = fw::Window::Create<MainWindow>();
  // WidgetOf gives the Qt widget behind a control found by name.
  auto widget = [&](const char* name) { return fw::detail::WidgetOf(*window->Find(name)); };
  // The chain runs through the fields' inner editors.
  auto next = [](QWidget* w) {
    // A field hands focus to an inner editor through its focus proxy, so the chain is followed
    // from that proxy.
    QWidget* n = w->focusProxy() ? w->focusProxy() : w;
    return n->nextInFocusChain();
  };
  // The next widget in the chain is either the Second field itself or a widget inside it.
  EXPECT_TRUE(widget("Second")->isAncestorOf(next(widget("First"))) ||
              next(widget("First")) == widget("Second"));
  EXPECT_TRUE(widget("Third")->isAncestorOf(next(widget("Second"))) ||
              next(widget("Second")) == widget("Third"));
  fw::Application app;
  app.Quit();
  fw::ProcessEvents();
}

TEST(ShowURLTest, HookOrNothingForInvalidURLs) {
  std::vector<std::string> opened;
  // The hook receives the URL as given, and its true return is what ShowURL returns.
  fw::SetShowURLHook([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  EXPECT_TRUE(fw::ShowURL("file:///opt/Portulan/Resources/Readme.rtf"));
  EXPECT_EQ(opened, (std::vector<std::string>{"file:///opt/Portulan/Resources/Readme.rtf"}));
  fw::SetShowURLHook(nullptr);
  // Without the hook, texts that are no absolute URL never reach the desktop.
  EXPECT_FALSE(fw::ShowURL("Readme.rtf"));
  EXPECT_FALSE(fw::ShowURL(""));
  fw::SetShowURLHook([](const std::string&) { return true; });
}

// xdg-open's word is the only one of a desktop without a program for a URL: its failure
// reaches the caller from the event loop, named as the caller names the URL.
TEST(ShowURLTest, ADesktopWithoutAProgramForTheURLIsReported) {
  if (!std::filesystem::exists("/usr/bin/xdg-open")) GTEST_SKIP() << "needs xdg-utils";
  testsupport::TempDir docs("show-url");
  // The file name has a space, which the first case's URL writes as %20.
  testsupport::WriteFile(docs.path() / "Read me.rtf", "{\\rtf1 hello}");
  // The cases expect xdg-open to end with status 3 under it for a file it finds and with status 2
  // for a missing one.
  testsupport::DesktopWithoutPrograms desktop;
  struct Case {
    std::string url, reason;
  };
  const Case cases[] = {
      {"file://" + docs.File("Read%20me.rtf"),
       "no program on this desktop opens it (xdg-open ended with status 3)"},
      {"file://" + docs.File("missing.rtf"), "it does not exist (xdg-open ended with status 2)"},
      {"https://portulan.org/feedback",
       "no program on this desktop opens it (xdg-open ended with status 3)"},
  };
  fw::SetShowURLHook(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::vector<std::string> reasons;
    // ShowURL returns true once the request is started; the failure arrives later through the
    // callback, naming the URL as "it".
    EXPECT_TRUE(fw::ShowURL(c.url, "it", [&](const std::string& why) { reasons.push_back(why); }));
    // Up to 3000 rounds of 10 ms, about 30 seconds, for xdg-open to end.
    for (int i = 0; i < 3000 && reasons.empty(); ++i) {
      fw::ProcessEvents();
      usleep(10000);
    }
    EXPECT_EQ(reasons, std::vector<std::string>{c.reason});
  }
  // A hook that opens nothing stands for such a desktop too.
  fw::SetShowURLHook([](const std::string&) { return false; });
  std::vector<std::string> reasons;
  // With a hook that returns false, ShowURL returns false, and the callback has already run, since
  // no events are processed before the check.
  EXPECT_FALSE(fw::ShowURL("https://portulan.org", "the page",
                           [&](const std::string& why) { reasons.push_back(why); }));
  EXPECT_EQ(reasons, std::vector<std::string>{"no program on this desktop opens the page"});
  fw::SetShowURLHook([](const std::string&) { return true; });
}

}  // namespace

namespace {

TEST(PlistServicesTest, PropertyListsReachTheClipboardAndMessageBox) {
  std::string clipboard = "old";
  std::string shown;
  // Clipboard reads and writes go to the local string instead of the system clipboard.
  fw::Clipboard::SetHooks([&] { return clipboard; },
                          [&](const std::string& text) { clipboard = text; });
  fw::SetMessageBoxHook([&](const std::string& text) { shown = text; });
  // Connects the plist library's clipboard and message calls to the framework's clipboard and
  // message box.
  fw::InstallPlistServices();
  auto installed = plistClipboard::Installed();
  ASSERT_NE(installed, nullptr);
  // Reading goes through the getter hook, and writing through the setter hook.
  EXPECT_EQ(installed->GetText(), "old");
  installed->SetText("dump");
  EXPECT_EQ(clipboard, "dump");
  plistShowMessage("Not a plist file");
  EXPECT_EQ(shown, "Not a plist file");
  // Clears both clipboard hooks and puts back a message hook that shows nothing.
  fw::Clipboard::SetHooks(nullptr, nullptr);
  fw::SetMessageBoxHook([](const std::string&) {});
}

}  // namespace
