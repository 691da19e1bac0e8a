// The application object: handles activation and the application-level menu
// commands (About, Help, Preferences, Import, Feedback, Website, License).
#pragma once

#include <optional>
#include <string>

#include "platform/framework/application.h"

class App : public fw::Application {
 public:
  // The application's id: its desktop entry's name, also where docks and window
  // managers look for it.
  static constexpr char kApplicationId[] = "org.portulan.Portulan";

  // The text of Edit > Delete.
  static std::string kEditClear();

  // Menu handlers, bound by item name at start-up; each returns true (handled).
  virtual bool _AboutApplication_Action();
  virtual bool _HelpApplicationHelp_Action();
  virtual bool _EditPreferences_Action();
  virtual bool _FileImport_Action();
  virtual bool _HelpFeedback_Action();
  virtual bool _HelpWebsite_Action();
  virtual bool _HelpLicense_Action();

  // The file URL of the document `name` in the bundle's Resources folder.
  static std::string ResourceURL(const std::string& name);
  // The Help menu's documents, as HTML: every desktop with a web browser shows them,
  // while many have nothing that opens the RTF they are written in.
  static constexpr char kHelpDocument[] = "Readme.html";
  static constexpr char kLicenseDocument[] = "License.html";
  // Tests put the Resources folder elsewhere; nullopt gives the executable's own again.
  static void SetResourcesFolderForTesting(std::optional<std::string> folder);

 protected:
  // Makes sure the main window exists after every activation.
  void Event_Activate() override;
};
