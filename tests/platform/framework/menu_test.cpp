/*
 * Exercises the framework's menu layer on Qt: a model of named MenuItems, handlers registered by
 * name on the application and the active window, and an enabling cycle that decides which items
 * may run. MenuTest builds one application with a File and Edit bar and application handlers, plus
 * one MenuWindow with its own handlers and a flag controlling whether FileOpen gets enabled. Every
 * handler and enabling hook appends to g_calls, so tests assert on the exact order of calls.
 * Commands arrive through DoMenuCommand, Qt key clicks or Qt menu signals, and each path is
 * checked to run the enabling cycle first. Further tests cover where application-menu items are
 * shown on Linux, the standard editing commands, exception containment, pop-up menus, tree
 * integrity and shortcut translation.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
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

// Log shared by every handler in this file, in call order. MenuTest::SetUp clears it, and tests
// clear it again before the step they check.
std::vector<std::string> g_calls;

// Builds a named item; a text of "-" makes a separator. An item built with auto_enable false stays
// disabled unless an enabling handler turns it on, as FileOpen shows below.
std::shared_ptr<fw::MenuItem> Item(const std::string& name, const std::string& text,
                                   const std::string& shortcut, bool auto_enable) {
  auto item = std::make_shared<fw::MenuItem>();
  item->SetName(name);
  item->SetAutoEnable(auto_enable);
  item->SetText(text);
  item->SetKeyboardShortcut(shortcut);
  return item;
}

// File holds five items with the separator at index 3, and only FileOpen and FileSave start
// without auto-enable; the Qt tests index actions by these positions.
std::shared_ptr<fw::MenuBar> MakeBar() {
  auto bar = std::make_shared<fw::MenuBar>();
  auto file = Item("FileMenu", "&File", "", true);
  bar->Append(file);
  file->Append(Item("FileOpen", "&Open", "Cmd+O", false));
  file->Append(Item("FileSave", "&Save", "Cmd+S", false));
  file->Append(Item("FileClose", "&Close", "Cmd+W", true));
  file->Append(Item("UntitledSeparator2", "-", "", true));
  file->Append(Item("FileImport", "&Import", "Cmd+i", true));
  auto edit = Item("EditMenu", "&Edit", "", true);
  bar->Append(edit);
  edit->Append(Item("EditCopy", "Copy", "Cmd+C", true));
  edit->Append(Item("EditCut", "Cut", "Cmd+X", true));
  edit->Append(Item("EditPaste", "Paste", "Cmd+V", true));
  return bar;
}

// open_enabled decides whether this window's enabling handler turns FileOpen on. close_result is
// what its FileClose handler returns, and therefore whether the application's FileClose handler
// also runs.
class MenuWindow : public fw::Window {
 public:
  bool open_enabled = false;
  bool close_result = false;

 protected:
  void Layout() override {
    SetWidth(300);
    SetHeight(200);
  }
  void CreateControls() override {
    auto field = Add(std::make_shared<fw::EditField>(), "Field");
    field->SetBounds(10, 10, 200, 22);
    auto box = Add(std::make_shared<fw::CheckBox>(), "Box");
    box->SetBounds(10, 40, 200, 20);
  }
  // Only FileOpen and FileClose get window handlers; FileImport falls through to the application.
  void AddMenuHandlers() override {
    AddMenuHandler("FileOpen", fw::kMenuHandlerSignature, [this] {
      g_calls.push_back("window FileOpen");
      return true;
    });
    AddMenuHandler("FileClose", fw::kMenuHandlerSignature, [this] {
      g_calls.push_back("window FileClose");
      return close_result;
    });
  }
  void Event_EnableMenuItems() override {
    g_calls.push_back("window EnableMenuItems");
    if (open_enabled) MenuBar()->FindItem("FileOpen")->SetEnabled(true);
  }
};

class TestApp : public fw::Application {
 protected:
  void Event_EnableMenuItems() override { g_calls.push_back("app EnableMenuItems"); }
};

class MenuTest : public testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    app_ = std::make_unique<TestApp>();
    app_->SetMenuBar(MakeBar());
    for (const char* name : {"FileClose", "FileImport", "FileOpen"}) {
      // The name is copied into the closure; capturing the loop variable by reference would leave
      // it dangling once the loop ends.
      app_->AddMenuHandler(name, fw::kMenuHandlerSignature, [n = std::string(name)] {
        g_calls.push_back("app " + n);
        return true;
      });
    }
    window_ = fw::Window::Create<MenuWindow>();
    fw::ProcessEvents();
  }
  // Teardown runs in reverse of SetUp: close and drop the window, process pending events, then
  // destroy the application last.
  void TearDown() override {
    window_->Close();
    window_.reset();
    fw::ProcessEvents();
    app_.reset();
  }

  std::unique_ptr<TestApp> app_;
  std::shared_ptr<MenuWindow> window_;
};

TEST_F(MenuTest, ItemsAreFoundByNameSeparatorsToo) {
  auto bar = app_->MenuBar();
  // FindItem searches nested menus, separators included, and returns nullptr for an unknown name.
  // Item(5) indexes only the bar's two top-level menus, so it throws.
  ASSERT_NE(bar->FindItem("UntitledSeparator2"), nullptr);
  EXPECT_TRUE(bar->FindItem("UntitledSeparator2")->IsSeparator());
  EXPECT_EQ(bar->FindItem("FileImport")->KeyboardShortcut(), "Cmd+i");
  EXPECT_EQ(bar->FindItem("Nothing"), nullptr);
  EXPECT_EQ(bar->Child("FileMenu")->Child("FileSave")->Text(), "&Save");
  EXPECT_THROW(bar->Item(5), fw::OutOfBoundsException);
}

TEST_F(MenuTest, HandlerNeedsTheSignatureText) {
  // The signature must match kMenuHandlerSignature character for character, with two spaces inside
  // the parentheses. No space and one space are both rejected, by the application and the window
  // alike.
  EXPECT_THROW(app_->AddMenuHandler("FileOpen", "() as Boolean", [] { return true; }),
               fw::TypeMismatchException);
  EXPECT_THROW(window_->AddMenuHandler("FileOpen", "( ) as Boolean", [] { return true; }),
               fw::TypeMismatchException);
  EXPECT_EQ(std::string(fw::kMenuHandlerSignature), "(  ) as Boolean");
}

TEST_F(MenuTest, ActiveWindowIsAskedBeforeTheApplication) {
  struct Case {
    const char* item;
    bool window_result;
    std::vector<std::string> handlers;
  };
  // A window handler returning true stops dispatch, false passes the command on to the
  // application, and an item with no window handler goes straight to the application.
  // DoMenuCommand reports true in all three cases.
  const Case cases[] = {
      {"FileClose", true, {"window FileClose"}},
      {"FileClose", false, {"window FileClose", "app FileClose"}},
      {"FileImport", false, {"app FileImport"}},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    window_->close_result = c.window_result;
    EXPECT_TRUE(fw::DoMenuCommand(c.item));
    std::vector<std::string> handlers;
    // Enabling-cycle entries are filtered out, so only the handler order is compared.
    for (auto& call : g_calls)
      if (call.find("EnableMenuItems") == std::string::npos) handlers.push_back(call);
    EXPECT_EQ(handlers, c.handlers) << c.item;
  }
}

TEST_F(MenuTest, EnablingCycleRunsFirstAndDropsDisabledItems) {
  // FileOpen does not enable itself: the window's enabling handler decides.
  window_->open_enabled = false;
  // With FileOpen left disabled, DoMenuCommand still runs the whole enabling cycle, window then
  // application, and then returns false without calling any handler.
  EXPECT_FALSE(fw::DoMenuCommand("FileOpen"));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"window EnableMenuItems", "app EnableMenuItems"}));
  g_calls.clear();
  window_->open_enabled = true;
  // Once enabled, the window's handler runs and returns true, so the application's FileOpen
  // handler is never reached.
  EXPECT_TRUE(fw::DoMenuCommand("FileOpen"));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"window EnableMenuItems", "app EnableMenuItems",
                                               "window FileOpen"}));
  // An item enabled by a previous cycle is reset by the next one.
  window_->open_enabled = false;
  g_calls.clear();
  EXPECT_FALSE(fw::DoMenuCommand("FileOpen"));
  // FileOpen is not auto-enabled, so the new cycle turns it off again when the window's handler
  // leaves it alone.
  EXPECT_FALSE(app_->MenuBar()->FindItem("FileOpen")->Enabled());
}

TEST_F(MenuTest, ShortcutOnADisabledItemDoesNothing) {
  // Key clicks go to this Qt frame, so it is made the active window first.
  QMainWindow* frame = window_->Private().frame;
  QApplication::setActiveWindow(frame);
  fw::ProcessEvents();
  ASSERT_TRUE(window_->IsActive());

  window_->open_enabled = false;
  QTest::keyClick(frame, Qt::Key_O, Qt::ControlModifier);
  // A shortcut on a disabled item still triggers exactly one enabling cycle but no handler.
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "window FileOpen"), 0);
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "window EnableMenuItems"), 1);

  g_calls.clear();
  window_->open_enabled = true;
  QTest::keyClick(frame, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"window EnableMenuItems", "app EnableMenuItems",
                                               "window FileOpen"}));

  // "Cmd+i" is Ctrl+I.
  g_calls.clear();
  // MenuWindow has no FileImport handler, so the application's handler runs.
  QTest::keyClick(frame, Qt::Key_I, Qt::ControlModifier);
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "app FileImport"), 1);
}

TEST_F(MenuTest, MenuTextsAndShortcutsReachTheMenuBar) {
  QMainWindow* frame = window_->Private().frame;
  // actions[0] is File, and its five actions follow MakeBar's order: index 0 is Open, 1 Save, 2
  // Close and 3 the separator.
  auto actions = frame->menuBar()->actions();
  ASSERT_EQ(actions.size(), 2);
  EXPECT_EQ(actions[0]->text(), "&File");
  auto items = actions[0]->menu()->actions();
  ASSERT_EQ(items.size(), 5);
  EXPECT_EQ(items[1]->shortcut(), QKeySequence("Ctrl+S"));
  EXPECT_TRUE(items[3]->isSeparator());
  // Opening the menu runs the enabling cycle and shows its outcome; closing it leaves
  // every action ready for its shortcut again.
  g_calls.clear();
  window_->open_enabled = false;
  // aboutToShow runs the enabling cycle, leaving Open, which is not auto-enabled, disabled and
  // Close enabled. aboutToHide enables every action again, leaving the check to the cycle each
  // shortcut runs.
  emit actions[0]->menu()->aboutToShow();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"window EnableMenuItems", "app EnableMenuItems"}));
  EXPECT_FALSE(items[0]->isEnabled());
  EXPECT_TRUE(items[2]->isEnabled());
  emit actions[0]->menu()->aboutToHide();
  EXPECT_TRUE(items[0]->isEnabled());
  // A changed text shows after the next sync.
  app_->MenuBar()->FindItem("FileMenu")->SetText("&Datei");
  fw::ProcessEvents();
  EXPECT_EQ(frame->menuBar()->actions()[0]->text(), "&Datei");
}

// Linux has no application menu: About goes to the end of Help after a separator,
// Preferences and Quit to the ends of their menus; the model keeps its order.
TEST(MenuPlacementTest, ApplicationMenuItemsGoWhereLinuxProgramsKeepThem) {
  // File gets Quit in the middle; Edit gets Preferences, then About and its separator; Help gets
  // one item. The shown bar moves Quit to the end of File, keeps Preferences last in Edit, and
  // ends Help with the separator and About.
  auto bar = std::make_shared<fw::MenuBar>();
  auto menu = [&](const char* name, const char* text) {
    auto m = Item(name, text, "", true);
    bar->Append(m);
    return m;
  };
  auto file = menu("FileMenu", "&File");
  file->Append(Item("FileOpen", "&Open", "Cmd+O", true));
  auto quit = std::make_shared<fw::QuitMenuItem>("&Quit");
  quit->SetName("FileQuit");
  file->Append(quit);
  file->Append(Item("FileClose", "&Close", "Cmd+W", true));
  auto edit = menu("EditMenu", "&Edit");
  edit->Append(Item("EditCopy", "Copy", "Cmd+C", true));
  edit->Append(Item("UntitledSeparator", "-", "", true));
  auto prefs = std::make_shared<fw::PrefsMenuItem>("Preferences");
  prefs->SetName("EditPreferences");
  prefs->SetKeyboardShortcut("Cmd+,");
  edit->Append(prefs);
  auto about = std::make_shared<fw::AppleMenuItem>("&About Portulan");
  about->SetName("AboutApplication");
  edit->Append(about);
  auto about_separator = std::make_shared<fw::AppleMenuItem>("-");
  about_separator->SetName("UntitledSeparator1");
  edit->Append(about_separator);
  auto help = menu("HelpMenu", "&Help");
  help->Append(Item("HelpLicense", "License", "", true));

  class Plain : public fw::Window {};
  auto window = fw::Window::Create<Plain>();
  window->SetMenuBar(bar);
  // Each shown line is an item's text, indented two spaces under its menu and followed by its
  // translated shortcut if it has one.
  EXPECT_EQ(fw::ShownMenuBar(*window),
            (std::vector<std::string>{"&File", "  &Open Ctrl+O", "  &Close Ctrl+W", "  &Quit",
                                      "&Edit", "  Copy Ctrl+C", "  -", "  Preferences Ctrl+,",
                                      "&Help", "  License", "  -", "  &About Portulan"}));
  EXPECT_EQ(edit->Count(), 5);  // the model is as declared

  // The moved item still carries out its command.
  std::vector<std::string> ran;
  window->AddMenuHandler("AboutApplication", fw::kMenuHandlerSignature, [&] {
    ran.push_back("about");
    return true;
  });
  // Help is the third top-level action; its last action is the relocated About item, triggered
  // directly.
  QMenu* shown_help = window->Private().frame->menuBar()->actions()[2]->menu();
  shown_help->actions().back()->trigger();
  EXPECT_EQ(ran, (std::vector<std::string>{"about"}));

  // Without application-menu items, Help stays as declared.
  edit->Remove(4);
  edit->Remove(3);
  window->SetMenuBar(nullptr);
  window->SetMenuBar(bar);
  EXPECT_EQ(fw::ShownMenuBar(*window).back(), "  License");
  window->Close();
  fw::ProcessEvents();
}

TEST_F(MenuTest, StandardEditingCommandsActOnTheFocusedField) {
  std::string clipboard;
  // The clipboard goes to a local string. The hooks are cleared at the end because the lambdas
  // capture that local by reference.
  fw::Clipboard::SetHooks([&] { return clipboard; },
                          [&](const std::string& text) { clipboard = text; });
  QApplication::setActiveWindow(window_->Private().frame);
  auto& field = window_->Get<fw::EditField>("Field");
  field.SetFocus();
  fw::ProcessEvents();
  ASSERT_TRUE(field.HasFocus());
  field.SetText("secret");
  field.SelectAll();
  EXPECT_TRUE(fw::DoMenuCommand("EditCopy"));
  EXPECT_EQ(clipboard, "secret");

  clipboard.clear();
  // In password mode, Copy and Cut leave the clipboard empty and the text untouched.
  field.SetPassword(true);
  field.SelectAll();
  fw::DoMenuCommand("EditCopy");
  fw::DoMenuCommand("EditCut");
  EXPECT_EQ(clipboard, "");
  EXPECT_EQ(field.Text(), "secret");

  field.SetPassword(false);  // switched back at run time
  field.SelectAll();
  // Cut now copies and empties the field, and Paste restores the text from the hook-backed
  // clipboard.
  fw::DoMenuCommand("EditCut");
  EXPECT_EQ(clipboard, "secret");
  EXPECT_EQ(field.Text(), "");
  fw::DoMenuCommand("EditPaste");
  EXPECT_EQ(field.Text(), "secret");
  fw::Clipboard::SetHooks(nullptr, nullptr);
}

// The standard editing items act on the focused text field, so each is enabled only
// where it would do something there: never while, say, the tree has the focus (an Undo
// after a deleted row would undo nothing).
TEST_F(MenuTest, StandardEditingItemsAreEnabledOnlyWhereTheyAct) {
  // SetUp builds a fresh bar for each test, so these three items exist only for this test.
  auto edit = app_->MenuBar()->FindItem("EditMenu");
  edit->Append(Item("EditUndo", "Undo", "Cmd+Z", true));
  edit->Append(Item("EditClear", "Delete", "", true));
  edit->Append(Item("EditSelectAll", "Select All", "Cmd+A", true));
  QApplication::setActiveWindow(window_->Private().frame);
  auto& field = window_->Get<fw::EditField>("Field");
  using Names = std::vector<std::string>;
  // Runs one enabling cycle and lists the editing items it left enabled, in the fixed order the
  // expected lists follow.
  auto enabled = [&] {
    fw::EnableMenuItems();
    Names names;
    for (const char* name :
         {"EditUndo", "EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"}) {
      if (app_->MenuBar()->FindItem(name)->Enabled()) names.push_back(name);
    }
    return names;
  };
  struct Case {
    const char* what;
    std::function<void()> set_up;
    Names enabled;
  };
  // Text set by SetText does not enable Undo; only typed text does. A read-only field allows only
  // Copy and Select All, and a password field never allows Cut or Copy.
  const Case cases[] = {
      {"focus outside a text field",
       [&] {
         field.SetText("text");
         window_->Get<fw::CheckBox>("Box").SetFocus();
       },
       {}},
      {"an empty field", [&] { field.SetFocus(); }, {"EditPaste"}},
      {"text typed, nothing selected",
       [&] {
         field.SetFocus();
         fw::ProcessEvents();
         ASSERT_TRUE(field.HasFocus());
         // keyClicks types into Qt's focus widget, which the assertion above makes the field.
         QTest::keyClicks(QApplication::focusWidget(), "abc");
       },
       {"EditUndo", "EditPaste", "EditSelectAll"}},
      {"text selected",
       [&] {
         field.SetText("text");
         field.SetFocus();
         field.SelectAll();
       },
       {"EditCut", "EditCopy", "EditPaste", "EditClear", "EditSelectAll"}},
      {"text selected in a read-only field",
       [&] {
         field.SetText("text");
         field.SetReadOnly(true);
         field.SetFocus();
         field.SelectAll();
       },
       {"EditCopy", "EditSelectAll"}},
      {"text selected in a password field",
       [&] {
         field.SetText("text");
         field.SetPassword(true);
         field.SetFocus();
         field.SelectAll();
       },
       {"EditPaste", "EditClear", "EditSelectAll"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The field is shared across cases, so each case starts from an editable, non-password, empty
    // field.
    field.SetReadOnly(false);
    field.SetPassword(false);
    field.SetText("");
    c.set_up();
    fw::ProcessEvents();
    EXPECT_EQ(enabled(), c.enabled);
  }
  // A disabled item's command does nothing, by menu or shortcut alike.
  field.SetText("kept");
  window_->Get<fw::CheckBox>("Box").SetFocus();
  // With the check box focused both items are disabled, so the commands return false and the field
  // keeps its text.
  EXPECT_FALSE(fw::DoMenuCommand("EditSelectAll"));
  EXPECT_FALSE(fw::DoMenuCommand("EditUndo"));
  EXPECT_EQ(field.Text(), "kept");
}

TEST_F(MenuTest, ThrowingHandlerIsContained) {
  std::vector<std::string> caught;
  // An exception escaping a handler goes to this callback instead of out of DoMenuCommand. The
  // callback captures a local vector, so it is cleared at the end.
  fw::SetUnhandledExceptionHandler(
      [&](std::exception_ptr e) { caught.push_back(fw::ExceptionMessage(e)); });
  window_->AddMenuHandler("FileClose", fw::kMenuHandlerSignature,
                          []() -> bool { throw std::runtime_error("handler failed"); });
  g_calls.clear();
  EXPECT_TRUE(fw::DoMenuCommand("FileClose"));  // the application's handler still runs
  EXPECT_EQ(caught, (std::vector<std::string>{"handler failed"}));
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "app FileClose"), 1);
  fw::SetUnhandledExceptionHandler(nullptr);
}

TEST(PopUpMenuTest, HookChoosesAnItemOrNone) {
  auto base = std::make_shared<fw::MenuItem>();
  // The second constructor argument becomes the item's Tag, checked below.
  base->Append(std::make_shared<fw::MenuItem>("Add folder", 0));
  base->Append(std::make_shared<fw::MenuItem>("Add connection", 1));
  // PopUp returns whatever item the hook returns, with nullptr meaning nothing was chosen. The
  // hook is reset at the end so it does not reach later tests.
  fw::SetPopUpHook([](fw::MenuItem& menu) { return menu.Item(1); });
  auto chosen = base->PopUp();
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->Tag(), 1);
  EXPECT_EQ(chosen->Text(), "Add connection");
  fw::SetPopUpHook([](fw::MenuItem&) { return nullptr; });
  EXPECT_EQ(base->PopUp(), nullptr);
  fw::SetPopUpHook(nullptr);
}

TEST(MenuItemTest, TreeStaysATree) {
  auto a = std::make_shared<fw::MenuItem>("a");
  auto b = std::make_shared<fw::MenuItem>("b");
  a->Append(b);
  // Appending an ancestor or an item that already has a parent throws. Appending null and
  // inserting past the single child throw too.
  EXPECT_THROW(b->Append(a), fw::RuntimeException);
  EXPECT_THROW(a->Append(b), fw::RuntimeException);
  EXPECT_THROW(a->Append(nullptr), fw::NilObjectException);
  EXPECT_THROW(a->Insert(3, std::make_shared<fw::MenuItem>()), fw::OutOfBoundsException);
  // Removing the child detaches it and clears its parent.
  a->Remove(0);
  EXPECT_EQ(b->Parent(), nullptr);
}

TEST(ShortcutTest, ShortcutTextsBecomeQtKeySequences) {
  // Cmd becomes Ctrl and Opt becomes Alt, a lowercase key letter is upper-cased, punctuation keys
  // are kept, and an empty text stays empty.
  const std::pair<const char*, const char*> cases[] = {
      {"Cmd+O", "Ctrl+O"},
      {"Cmd+i", "Ctrl+I"},
      {"Cmd+,", "Ctrl+,"},
      {"Cmd+?", "Ctrl+?"},
      {"Cmd+Shift+z", "Ctrl+Shift+Z"},
      {"", ""},
      {"Opt+Cmd+X", "Alt+Ctrl+X"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(fw::PortableShortcut(in), out) << in;
}

}  // namespace
