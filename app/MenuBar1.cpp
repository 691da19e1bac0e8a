/*
 * Builds the menu bar in its constructor. Untitled0, Untitled1 and Untitled2 each add one top menu
 * with AddMenu, then fill it by looking that menu up by name, so a menu must exist before its
 * items are added. Items carry a name used to bind handlers, an auto-enable flag and a shortcut
 * string; separators are items whose text is "-". A single instance is made lazily by Shared and
 * dropped by ReleaseShared.
 */
#include "app/MenuBar1.h"

#include "app/App.h"
#include "catalogue/ControllerTexts.h"
#include "platform/framework/core/exceptions.h"

namespace {

std::shared_ptr<MenuBar1>& Instance() {
  // A static shared_ptr rather than a static object, so ReleaseShared can reset it and a later
  // Shared builds a new bar.
  static std::shared_ptr<MenuBar1> instance;
  return instance;
}

}  // namespace

MenuBar1::MenuBar1() {
  // The menus are appended in this call order.
  Untitled0();
  Untitled1();
  Untitled2();
}

std::shared_ptr<MenuBar1> MenuBar1::Shared() {
  auto& instance = Instance();
  if (!instance) instance = std::make_shared<MenuBar1>();
  return instance;
}

void MenuBar1::ReleaseShared() { Instance().reset(); }

void MenuBar1::AddMenu(const char* name, const std::string& text) {
  auto menu = std::make_shared<fw::MenuItem>();
  menu->SetName(name);
  menu->SetAutoEnable(true);
  menu->SetText(text);
  // Top menus get an empty shortcut.
  menu->SetKeyboardShortcut("");
  Append(menu);
}

void MenuBar1::AddItem(const char* menu, std::shared_ptr<fw::MenuItem> item, const char* name,
                       bool auto_enable, const std::string& text, const char* shortcut) {
  item->SetName(name);
  item->SetAutoEnable(auto_enable);
  item->SetText(text);
  item->SetKeyboardShortcut(shortcut);
  // Child finds the menu by the name given to AddMenu; a name not yet added throws.
  auto parent = Child(menu);
  if (!parent) throw fw::NilObjectException(std::string("No menu ") + menu);
  // The item is taken by value and moved in, so the menu owns it from here on.
  parent->Append(std::move(item));
}

void MenuBar1::AddSeparator(const char* menu, std::shared_ptr<fw::MenuItem> item,
                            const char* name) {
  item->SetName(name);
  // Separators are always auto-enabled and get no shortcut.
  item->SetAutoEnable(true);
  item->SetText("-");
  auto parent = Child(menu);
  if (!parent) throw fw::NilObjectException(std::string("No menu ") + menu);
  parent->Append(std::move(item));
}

void MenuBar1::Untitled0() {
  using fw::MenuItem;
  AddMenu("FileMenu", Controller::kLangMenuFile());
  // Open and Save are the only items here not auto-enabled.
  AddItem("FileMenu", std::make_shared<MenuItem>(), "FileOpen", false,
          Controller::kLangMenuFileOpen(), "Cmd+O");
  AddItem("FileMenu", std::make_shared<MenuItem>(), "FileSave", false,
          Controller::kLangMenuFileSave(), "Cmd+S");
  AddItem("FileMenu", std::make_shared<MenuItem>(), "FileClose", true,
          Controller::kLangMenuFileClose(), "Cmd+W");
  AddSeparator("FileMenu", std::make_shared<MenuItem>(), "UntitledSeparator2");
  AddItem("FileMenu", std::make_shared<MenuItem>(), "FileImport", true,
          Controller::kLangMenuFileImport(), "Cmd+i");
  AddSeparator("FileMenu", std::make_shared<MenuItem>(), "UntitledSeparator0");
  // Quit is a QuitMenuItem, and its text is a literal rather than a looked-up text.
  AddItem("FileMenu", std::make_shared<fw::QuitMenuItem>(), "FileQuit", true, "&Quit", "Cmd+Q");
}

void MenuBar1::Untitled1() {
  using fw::MenuItem;
  AddMenu("EditMenu", Controller::kLangMenuEdit());
  AddItem("EditMenu", std::make_shared<MenuItem>(), "EditUndo", true,
          Controller::kLangMenuEditUndo(), "Cmd+Z");
  AddSeparator("EditMenu", std::make_shared<MenuItem>(), "UntitledMenu1");
  AddItem("EditMenu", std::make_shared<MenuItem>(), "EditCut", true, Controller::kLangMenuEditCut(),
          "Cmd+X");
  AddItem("EditMenu", std::make_shared<MenuItem>(), "EditCopy", true,
          Controller::kLangMenuEditCopy(), "Cmd+C");
  AddItem("EditMenu", std::make_shared<MenuItem>(), "EditPaste", true,
          Controller::kLangMenuEditPaste(), "Cmd+V");
  // Delete takes its text from App and has no shortcut.
  AddItem("EditMenu", std::make_shared<MenuItem>(), "EditClear", true, App::kEditClear(), "");
  AddSeparator("EditMenu", std::make_shared<MenuItem>(), "UntitledMenu0");
  AddItem("EditMenu", std::make_shared<MenuItem>(), "EditSelectAll", true,
          Controller::kLangMenuEditSelectAll(), "Cmd+A");
  AddSeparator("EditMenu", std::make_shared<MenuItem>(), "UntitledSeparator");
  // Preferences and About use the special classes PrefsMenuItem and AppleMenuItem inside the Edit
  // menu; the separator after them is an AppleMenuItem too.
  AddItem("EditMenu", std::make_shared<fw::PrefsMenuItem>(), "EditPreferences", true,
          Controller::kLangMenuPreferences(), "Cmd+,");
  AddItem("EditMenu", std::make_shared<fw::AppleMenuItem>(), "AboutApplication", true,
          Controller::kLangMenuAboutApplication(), "");
  AddSeparator("EditMenu", std::make_shared<fw::AppleMenuItem>(), "UntitledSeparator1");
}

void MenuBar1::Untitled2() {
  using fw::MenuItem;
  // The Help title is a literal, unlike the File and Edit titles.
  AddMenu("HelpMenu", "&Help");
  AddItem("HelpMenu", std::make_shared<MenuItem>(), "HelpApplicationHelp", true,
          Controller::kLangMenuHelp(), "Cmd+?");
  AddItem("HelpMenu", std::make_shared<MenuItem>(), "HelpLicense", true,
          Controller::kLangMenuHelpLicense(), "");
  AddSeparator("HelpMenu", std::make_shared<MenuItem>(), "UntitledSeparator3");
  AddItem("HelpMenu", std::make_shared<MenuItem>(), "HelpWebsite", true,
          Controller::kLangMenuHelpWebsite(), "");
  AddItem("HelpMenu", std::make_shared<MenuItem>(), "HelpFeedback", true,
          Controller::kLangMenuHelpFeedback(), "");
}
