// The application's one menu bar: File, Edit and Help, each item with its name, text,
// shortcut ("Cmd" is Ctrl) and automatic enabling. Handlers are bound by item name
// elsewhere (App, the windows).
#pragma once

#include <memory>

#include "platform/framework/menu.h"

class MenuBar1 : public fw::MenuBar {
 public:
  // Builds the three menus.
  MenuBar1();

  // The one instance, made on the first call.
  static std::shared_ptr<MenuBar1> Shared();
  // Lets the one instance go (at the program's end); the next Shared() makes a new one.
  static void ReleaseShared();

 protected:
  virtual void Untitled0();  // File
  virtual void Untitled1();  // Edit
  virtual void Untitled2();  // Help

 private:
  void AddMenu(const char* name, const std::string& text);
  // Appends `item` to the menu named `menu`; NilObjectException when there is none.
  void AddItem(const char* menu, std::shared_ptr<fw::MenuItem> item, const char* name,
               bool auto_enable, const std::string& text, const char* shortcut);
  void AddSeparator(const char* menu, std::shared_ptr<fw::MenuItem> item, const char* name);
};
