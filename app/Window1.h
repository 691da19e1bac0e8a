// The main window: the add button, the client pop-up menu and the Detail button on
// top, the catalogue tree, and below it the detail pane (a page panel with a
// connection page, a folder page and an empty page). Its controls are found by name;
// the controller relies on the names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/framework/controls.h"
#include "platform/framework/menu.h"
#include "platform/framework/treeview.h"
#include "platform/framework/window.h"

class Window1 : public fw::Window {
 public:
  // Element of the control array "SaveButton": index 0 on the connection page,
  // 1 on the folder page.
  class SaveButton : public fw::PushButton {
   public:
    explicit SaveButton(std::int32_t index);
  };
  // Element of the control array "ConnCmdEditField": element i shows command i + 1.
  class ConnCmdEditField : public fw::EditField {
   public:
    explicit ConnCmdEditField(std::int32_t index);
  };

  // The one main window, created when none is open. During its own construction it
  // already gives the window being built.
  static std::shared_ptr<Window1> Shared();

  // Handlers of the catalogue tree.
  virtual void TreeView1_SelectionChanged();
  virtual void TreeView1_NodeExpanded(const std::shared_ptr<fw::TreeViewNode>& node, int row);
  virtual void TreeView1_NodeCollapsed(const std::shared_ptr<fw::TreeViewNode>& node, int row);
  virtual void TreeView1_NodeDoubleClick(const std::shared_ptr<fw::TreeViewNode>& node, int row);
  virtual void TreeView1_AfterMouseDown(const std::shared_ptr<fw::TreeViewNode>& node, int row);
  virtual bool TreeView1_ConstructContextualMenu(const std::shared_ptr<fw::MenuItem>& base, int x,
                                                 int y);
  virtual bool TreeView1_MouseDown(int x, int y, bool flag);
  virtual bool TreeView1_ContextualMenuAction(const std::shared_ptr<fw::MenuItem>& item);
  virtual void TreeView1_DropObject(const std::shared_ptr<fw::TreeViewNode>& target,
                                    fw::DragItem& drag);
  virtual bool TreeView1_KeyDown(int char_code, int key_code, int modifiers);

  // Handlers of the buttons and pop-ups.
  virtual void DetailButton_Action();
  virtual void AppPopupMenu_Change();
  virtual void SaveButton_Action();
  virtual void BevelButton2_Action();
  virtual void OpenButton_Action();
  virtual void AddRemoveButtons1_Open();
  virtual void AddRemoveButtons1_Add();

  // The items of the window's menu bar, by name.
  std::shared_ptr<fw::MenuItem> HelpMenu() const;
  std::shared_ptr<fw::MenuItem> HelpFeedback() const;
  std::shared_ptr<fw::MenuItem> HelpWebsite() const;
  std::shared_ptr<fw::MenuItem> UntitledSeparator3() const;
  std::shared_ptr<fw::MenuItem> HelpLicense() const;
  std::shared_ptr<fw::MenuItem> HelpApplicationHelp() const;
  std::shared_ptr<fw::MenuItem> EditMenu() const;
  std::shared_ptr<fw::MenuItem> UntitledSeparator1() const;
  std::shared_ptr<fw::MenuItem> AboutApplication() const;
  std::shared_ptr<fw::MenuItem> EditPreferences() const;
  std::shared_ptr<fw::MenuItem> UntitledSeparator() const;
  std::shared_ptr<fw::MenuItem> EditSelectAll() const;
  std::shared_ptr<fw::MenuItem> UntitledMenu0() const;
  std::shared_ptr<fw::MenuItem> EditClear() const;
  std::shared_ptr<fw::MenuItem> EditPaste() const;
  std::shared_ptr<fw::MenuItem> EditCopy() const;
  std::shared_ptr<fw::MenuItem> EditCut() const;
  std::shared_ptr<fw::MenuItem> UntitledMenu1() const;
  std::shared_ptr<fw::MenuItem> EditUndo() const;
  std::shared_ptr<fw::MenuItem> FileMenu() const;
  std::shared_ptr<fw::MenuItem> FileQuit() const;
  std::shared_ptr<fw::MenuItem> UntitledSeparator0() const;
  std::shared_ptr<fw::MenuItem> FileImport() const;
  std::shared_ptr<fw::MenuItem> UntitledSeparator2() const;
  std::shared_ptr<fw::MenuItem> FileClose() const;
  std::shared_ptr<fw::MenuItem> FileSave() const;
  std::shared_ptr<fw::MenuItem> FileOpen() const;

  // File > Open pushes the Open button, File > Save the Save button of the page shown.
  virtual bool _FileOpen_Action();
  virtual bool _FileSave_Action();

 protected:
  void Layout() override;
  void CreateControls() override;
  virtual void _CreateControls0();
  void AddMenuHandlers() override;

  void Event_Open() override;
  void Event_Close() override;
  void Event_EnableMenuItems() override;

 private:
  std::shared_ptr<fw::MenuItem> Item(const char* name) const;
};
