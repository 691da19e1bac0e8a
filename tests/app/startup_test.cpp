// Start-up: binding the identifier plug-in from the runnable tree, the clear failure
// when it cannot be bound, the whole start-up run by the framework, and the
// application object's menu handlers.
#include "app/Startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/MenuBar1.h"
#include "app/PreferencesWindow.h"
#include "app/Window1.h"
#include "catalogue/Controller.h"
#include "import/ImportWindow.h"
#include "launch/BaseApp.h"
#include "platform/framework/application.h"
#include "platform/framework/core/exceptions.h"
#include "platform/framework/event.h"
#include "platform/framework/services.h"
#include "tests/support/test_support.h"

namespace {

// A launch whose script run fails.
class FailingLaunch : public BaseApp {
 public:
  void _Process() override { throw fw::RuntimeException("the script did not run"); }
};

const std::string kStampwell = std::string(PORTULAN_TREE) + "/lib/libstampwell.so.1";

// What the test environment installs, put back after a test took it away.
void RestoreEnvironment() {
  ASSERT_EQ(Startup::BindPluginMethods(fw::PluginBinder::Load(kStampwell)), "");
  Controller::SetMainWindowAccessor([] { return std::shared_ptr<fw::Window>(Window1::Shared()); });
  fw::SetUnhandledExceptionHandler(nullptr);
  fw::SetMessageBoxHook([](const std::string&) {});
}

TEST(StartupTest, BindsGenerateGUIDFromTheRunnableTree) {
  ASSERT_EQ(Startup::BindPluginMethods(fw::PluginBinder::Load(kStampwell)), "");
  const auto a = Controller::GetNewConnection();
  const auto b = Controller::GetNewConnection();
  EXPECT_TRUE(std::regex_match(a->UID, std::regex("[0-9A-Fa-f]{32}"))) << a->UID;
  EXPECT_NE(a->UID, b->UID);
}

TEST(StartupTest, APluginThatCannotBeBoundGivesAReasonAndBindsNothing) {
  struct Case {
    const char* what;
    std::string path;
  };
  const Case cases[] = {
      {"missing library", "/nonexistent/lib/libstampwell.so.1"},
      {"relative path", "lib/libstampwell.so.1"},
      {"library that is no plug-in", "/lib/x86_64-linux-gnu/libm.so.6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Controller::SetGuidMaker(nullptr);
    EXPECT_NE(Startup::BindPluginMethods(fw::PluginBinder::Load(c.path)), "");
    // No maker: a new connection is refused rather than made without identity.
    EXPECT_THROW(Controller::GetNewConnection(), fw::RuntimeException);
  }
  RestoreEnvironment();
}

// The test program has no plug-in beside it, so the real start-up cannot bind: one
// message, no application object, no event loop, and a failure for the exit status.
TEST(StartupTest, StartupWithoutThePluginTellsTheUserOnceAndEnds) {
  std::vector<std::string> messages;
  fw::SetMessageBoxHook([&](const std::string& text) { messages.push_back(text); });
  int argc = 1;
  char name[] = "portulan";
  char* argv[] = {name, nullptr};

  fw::Run(argc, argv, Startup::StartupRoutine);

  EXPECT_TRUE(Startup::Failed());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Portulan cannot start: ", 0), 0u) << messages[0];
  EXPECT_NE(messages[0].find("libstampwell.so.1"), std::string::npos) << messages[0];
  EXPECT_EQ(fw::CurrentApplication(), nullptr);
  Startup::Finalize();
  RestoreEnvironment();
}

// The whole start-up inside the framework, quitting at its end instead of entering the
// event loop.
TEST(StartupTest, StartupMakesTheApplicationWithItsMenuBarHandlersAndMainWindow) {
  int argc = 1;
  char name[] = "portulan";
  char* argv[] = {name, nullptr};
  bool checked = false;
  std::shared_ptr<Window1> opened;
  std::shared_ptr<PreferencesWindow> prefs;

  fw::Run(argc, argv, [&] {
    Startup::StartWith(fw::PluginBinder::Load(kStampwell));
    auto& app = fw::App();
    EXPECT_EQ(app.MenuBar(), MenuBar1::Shared());
    for (const char* item : {"AboutApplication", "HelpApplicationHelp", "EditPreferences",
                             "FileImport", "HelpFeedback", "HelpWebsite", "HelpLicense"}) {
      EXPECT_TRUE(app.Handlers().Has(item)) << item;
    }
    EXPECT_FALSE(app.Handlers().Has("FileOpen"));
    opened = Window1::Shared();
    EXPECT_EQ(fw::WindowAt(0), opened);
    EXPECT_EQ(Controller::MainWindow(), opened);
    // Opening filled the client pop-up menu.
    EXPECT_GT(opened->Get<fw::PopupMenu>("AppPopupMenu").ListCount(), 0);
    // A failed launch reaches the user as one message.
    std::vector<std::string> messages;
    fw::SetMessageBoxHook([&](const std::string& text) { messages.push_back(text); });
    FailingLaunch launch;
    launch.Process(std::make_shared<Connection>(), "", "Terminal");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("the script did not run"), std::string::npos) << messages[0];
    EXPECT_FALSE(BaseApp::Running);
    // The preferences window open at quit does not stop the quit.
    prefs = PreferencesWindow::Shared();
    EXPECT_EQ(prefs->Title(), "Portulan Preferences");
    prefs->Show();
    checked = true;
    app.Quit();
  });

  EXPECT_TRUE(checked);
  ASSERT_TRUE(prefs);
  EXPECT_TRUE(prefs->Closed());
  EXPECT_FALSE(prefs->Visible());
  EXPECT_FALSE(Startup::Failed());
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->Closed());
  Startup::Finalize();
  EXPECT_EQ(fw::CurrentApplication(), nullptr);
  RestoreEnvironment();
}

// On a desktop where nothing opens them, the help documents and pages say so, through
// the real xdg-open. This test program's tree has no Resources folder: its documents are
// missing, which is said too.
TEST(AppTest, HelpDocumentsAndPagesThatNothingOpensAreReported) {
  if (!std::filesystem::exists("/usr/bin/xdg-open")) GTEST_SKIP() << "needs xdg-utils";
  testsupport::DesktopWithoutPrograms desktop;
  std::vector<std::string> messages;
  fw::SetMessageBoxHook([&](const std::string& text) { messages.push_back(text); });
  fw::SetShowURLHook(nullptr);
  App app;
  struct Case {
    const char* what;
    bool (App::*handler)();
    std::string message;
  };
  const Case cases[] = {
      {"help", &App::_HelpApplicationHelp_Action,
       "\"Readme.html\" could not be opened: it does not exist (xdg-open ended with status 2)."},
      {"licence", &App::_HelpLicense_Action,
       "\"License.html\" could not be opened: it does not exist (xdg-open ended with status "
       "2)."},
      {"website", &App::_HelpWebsite_Action,
       "\"https://portulan.org\" could not be opened: no program on this desktop opens it "
       "(xdg-open ended with status 3)."},
      {"feedback", &App::_HelpFeedback_Action,
       "\"https://portulan.org/feedback\" could not be opened: no program on this desktop "
       "opens it (xdg-open ended with status 3)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    EXPECT_TRUE((app.*c.handler)());
    for (int i = 0; i < 3000 && messages.empty(); ++i) {
      fw::ProcessEvents();
      usleep(10000);
    }
    EXPECT_EQ(messages, std::vector<std::string>{c.message});
  }
  fw::SetShowURLHook([](const std::string&) { return true; });
  RestoreEnvironment();
}

// On a desktop with a web browser and no program for RTF, the real xdg-open hands the
// help documents that the build put in the runnable tree to the browser.
TEST(AppTest, HelpDocumentsOpenInTheDesktopsWebBrowser) {
  if (!std::filesystem::exists("/usr/bin/xdg-open")) GTEST_SKIP() << "needs xdg-utils";
  testsupport::DesktopWithoutPrograms desktop;
  testsupport::TempDir browser_dir("browser");
  const std::string opened = browser_dir.File("opened");
  const std::string browser = browser_dir.File("browser");
  testsupport::WriteFile(browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" >>'" + opened + "'\n");
  std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
  const std::string data = std::getenv("XDG_DATA_HOME"), config = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::create_directories(data + "/applications");
  testsupport::WriteFile(data + "/applications/test-browser.desktop",
                         "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" + browser +
                             " %u\nMimeType=text/html;x-scheme-handler/http;"
                             "x-scheme-handler/https;\n");
  testsupport::WriteFile(config + "/mimeapps.list",
                         "[Default Applications]\ntext/html=test-browser.desktop\n"
                         "x-scheme-handler/http=test-browser.desktop\n"
                         "x-scheme-handler/https=test-browser.desktop\n");
  // xdg-open asks for programs only where there is a display; it never connects to it.
  testsupport::ScopedEnv display("DISPLAY", ":0");
  const std::string resources = std::string(PORTULAN_TREE) + "/Resources";
  App::SetResourcesFolderForTesting(resources);
  std::vector<std::string> messages;
  fw::SetMessageBoxHook([&](const std::string& text) { messages.push_back(text); });
  fw::SetShowURLHook(nullptr);
  const auto wait = [&] {
    for (int i = 0; i < 3000 && messages.empty() && !std::filesystem::exists(opened); ++i) {
      fw::ProcessEvents();
      usleep(10000);
    }
  };

  // Nothing on this desktop opens the documents as they are written.
  fw::ShowURL(App::ResourceURL("Readme.rtf"), "it",
              [&](const std::string& reason) { messages.push_back(reason); });
  wait();
  EXPECT_EQ(messages, std::vector<std::string>{
                          "no program on this desktop opens it (xdg-open ended with status 3)"});
  EXPECT_FALSE(std::filesystem::exists(opened));

  App app;
  struct Case {
    const char* what;
    bool (App::*handler)();
    const char* file;
    const char* content;
  } cases[] = {
      {"help", &App::_HelpApplicationHelp_Action, "Readme.html", "<p><b>Getting started</b></p>"},
      {"licence", &App::_HelpLicense_Action, "License.html",
       "<p>Copyright (c) 2026 The Portulan developers</p>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    std::filesystem::remove(opened);
    EXPECT_TRUE((app.*c.handler)());
    wait();
    EXPECT_EQ(messages, std::vector<std::string>{});
    std::string handed = testsupport::ReadFile(opened);
    if (!handed.empty() && handed.back() == '\n') handed.pop_back();
    if (handed.rfind("file://", 0) == 0) handed.erase(0, 7);
    EXPECT_TRUE(std::filesystem::equivalent(handed, resources + "/" + c.file)) << handed;
    EXPECT_EQ(std::filesystem::path(handed).extension(), ".html");
    const std::string page = testsupport::ReadFile(handed);
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find(c.content), std::string::npos) << page;
  }
  App::SetResourcesFolderForTesting(std::nullopt);
  fw::SetShowURLHook([](const std::string&) { return true; });
  RestoreEnvironment();
}

TEST(AppTest, MenuHandlersOpenTheirDocumentsAndPagesAndAreHandled) {
  std::vector<std::string> opened;
  fw::SetShowURLHook([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  App app;
  struct Case {
    const char* what;
    bool (App::*handler)();
    std::string url;  // empty: opens nothing
  };
  const std::string resources = App::ResourceURL("");
  const Case cases[] = {
      {"help", &App::_HelpApplicationHelp_Action, resources + "Readme.html"},
      {"licence", &App::_HelpLicense_Action, resources + "License.html"},
      {"website", &App::_HelpWebsite_Action, "https://portulan.org"},
      {"feedback", &App::_HelpFeedback_Action, "https://portulan.org/feedback"},
      {"preferences", &App::_EditPreferences_Action, ""},
      {"import", &App::_FileImport_Action, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    opened.clear();
    EXPECT_TRUE((app.*c.handler)());
    EXPECT_EQ(opened, c.url.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.url});
  }
  EXPECT_EQ(resources.rfind("file:///", 0), 0u) << resources;
  EXPECT_NE(resources.find("/Resources/"), std::string::npos) << resources;
  fw::SetShowURLHook([](const std::string&) { return true; });
  // Preferences showed the preferences window, Import the import window.
  auto prefs = PreferencesWindow::Shared();
  EXPECT_TRUE(prefs->Visible());
  prefs->Hide();
  auto import = ImportWindow::Shared();
  EXPECT_TRUE(import->Visible());
  import->Close();
}

}  // namespace
