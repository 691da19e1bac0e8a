// The import window: a pop-up menu of import sources, the import hint, the password
// group (shown only for an importer that can copy passwords) and the Import button,
// which runs the chosen importer and reports any failure with one fixed message.
#pragma once

#include <memory>

#include "import/BaseImport.h"
#include "platform/framework/window.h"

class ImportWindow : public fw::Window {
 public:
  // The one import window, created (and shown) when none is open.
  static std::shared_ptr<ImportWindow> Shared();

  // The importer of the chosen row: a new one at every change of the pop-up menu.
  std::shared_ptr<BaseImport> Import;

  virtual void ImportPopupMenu_Open();
  // Makes the importer of the chosen row and lays the window out for it.
  virtual void ImportPopupMenu_Change();
  // Runs the import at the press (the button's action starts nothing, so neither do
  // Return nor Enter); false lets the button track the press as usual. A run that fails
  // after making its root folder leaves its entries in the tree, unsaved, and tells the
  // Dock menu of them.
  virtual bool PushButton1_MouseDown(int x, int y);
  // File > Close while the window is in front: closes it.
  virtual bool _FileClose_Action();

 protected:
  void Layout() override;
  void CreateControls() override;
  void AddMenuHandlers() override;
  void Event_Open() override;
};
