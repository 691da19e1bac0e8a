/*
 * Gives each localizable text of the program through fw::LocalizedText, under its name prefixed
 * with "Controller.", with the English wording here as the default. Every accessor builds its key
 * and looks it up again at each call; nothing is held between calls. Texts holding "%s" are
 * completed by FillIn. "{AppName}" is returned as it stands, because nothing in this code replaces
 * it.
 */
#include "catalogue/ControllerTexts.h"

#include "platform/framework/core/localized_text.h"

namespace Controller {
namespace {

std::string Text(const char* name, const char* english_default) {
  // For example, Text("kLangSave", "Save") looks up "Controller.kLangSave" and falls back to
  // "Save".
  return fw::LocalizedText(std::string("Controller.") + name, english_default);
}

}  // namespace

std::string kLangUntitledFolder() { return Text("kLangUntitledFolder", "Untitled Folder"); }
std::string kLangUntitledConnection() {
  return Text("kLangUntitledConnection", "Untitled Connection");
}
// FillIn puts the source label in place of %s: with "Web" this gives "Duplicate of Web".
std::string kLangDuplicateOf() { return Text("kLangDuplicateOf", "Duplicate of %s"); }
std::string kLangAddFolder() { return Text("kLangAddFolder", "Add folder"); }
std::string kLangAddConnection() { return Text("kLangAddConnection", "Add connection"); }
std::string kLangEditFolder() { return Text("kLangEditFolder", "Edit Folder"); }
std::string kLangDeleteFolder() { return Text("kLangDeleteFolder", "Delete Folder"); }
std::string kLangOpenConnection() { return Text("kLangOpenConnection", "Open Connection"); }
std::string kLangEditConnection() { return Text("kLangEditConnection", "Edit Connection"); }
std::string kLangDuplicateConnection() {
  return Text("kLangDuplicateConnection", "Duplicate Connection");
}
std::string kLangDeleteConnection() { return Text("kLangDeleteConnection", "Delete Connection"); }
std::string kLangNewSessionWith() { return Text("kLangNewSessionWith", "New session with: "); }
std::string kLangDetail() { return Text("kLangDetail", "Detail"); }
std::string kLangSave() { return Text("kLangSave", "Save"); }
std::string kLangLabel() { return Text("kLangLabel", "Label: "); }
std::string kLangNotes() { return Text("kLangNotes", "Notes: "); }
std::string kLangOpen() { return Text("kLangOpen", "Open"); }
std::string kLangAddress() { return Text("kLangAddress", "Address: "); }
std::string kLangUser() { return Text("kLangUser", "User: "); }
std::string kLangDirectory() { return Text("kLangDirectory", "Directory: "); }
std::string kLangPassword() { return Text("kLangPassword", "Password: "); }
std::string kLangCommands() { return Text("kLangCommands", "Commands: "); }
std::string kLangPort() { return Text("kLangPort", "Port: "); }
std::string kLangVersion() { return Text("kLangVersion", "Version: "); }
std::string kLangEncryption() { return Text("kLangEncryption", "Encryption: "); }
std::string kLangEscapeCharacter() { return Text("kLangEscapeCharacter", "Escape Char: "); }
// The {AppName} placeholder comes back unreplaced, like those in the menu and hint texts.
std::string kLangPreferences() { return Text("kLangPreferences", "{AppName} Preferences"); }
std::string kLangPrefsStatusMenu() {
  return Text("kLangPrefsStatusMenu", "Display connections in Status Menu");
}
std::string kLangPrefsTabGeneral() { return Text("kLangPrefsTabGeneral", "General"); }
std::string kLangPrefsDockMenu() {
  return Text("kLangPrefsDockMenu", "Display connections in Dock Menu");
}
std::string kLangType() { return Text("kLangType", "Type: "); }
// FillIn with "X" gives "X Import".
std::string kLangImportRootFolder() { return Text("kLangImportRootFolder", "%s Import"); }
std::string kLangImportPasswords() { return Text("kLangImportPasswords", "Import Passwords"); }
std::string kLangImportPasswordsHint() {
  return Text("kLangImportPasswordsHint",
              "Passwords are stored in Keychain. {AppName} will scan keychains for imported items. "
              "As {AppName} hasn't access for passwords for those items, Keychain dialog will "
              "appear for each item. You have to click Allow once or Always Allow in dialogs.");
}
std::string kLangImportError() {
  return Text(
      "kLangImportError",
      "Files required by import were not found or an error occured during their processing.");
}
std::string kLangImportHint() {
  return Text("kLangImportHint",
              "Start import by clicking Import button."
              "\r"
              "No items will be removed or overwritten by import."
              "\r"
              "New folder with name of importing application will be created. This folder contains "
              "imported items."
              "\r"
              "\r"
              "You can repeat same import as much possible."
              "\r");
}
std::string kLangMenuAboutApplication() {
  return Text("kLangMenuAboutApplication", "&About {AppName}");
}
std::string kLangMenuPreferences() { return Text("kLangMenuPreferences", "Preferences"); }
std::string kLangMenuFileOpen() { return Text("kLangMenuFileOpen", "&Open"); }
std::string kLangMenuFileSave() { return Text("kLangMenuFileSave", "&Save"); }
std::string kLangMenuFileImport() { return Text("kLangMenuFileImport", "&Import"); }
std::string kLangMenuFileClose() { return Text("kLangMenuFileClose", "&Close"); }
std::string kLangMenuHelp() { return Text("kLangMenuHelp", "{AppName} &Help"); }
std::string kLangMenuFile() { return Text("kLangMenuFile", "&File"); }
std::string kLangMenuEdit() { return Text("kLangMenuEdit", "&Edit"); }
std::string kLangMenuEditUndo() { return Text("kLangMenuEditUndo", "Undo"); }
std::string kLangMenuEditCut() { return Text("kLangMenuEditCut", "Cut"); }
std::string kLangMenuEditCopy() { return Text("kLangMenuEditCopy", "Copy"); }
std::string kLangMenuEditPaste() { return Text("kLangMenuEditPaste", "Paste"); }
std::string kLangMenuEditSelectAll() { return Text("kLangMenuEditSelectAll", "Select All"); }
std::string kLangMenuHelpLicense() { return Text("kLangMenuHelpLicense", "License"); }
std::string kLangMenuHelpWebsite() { return Text("kLangMenuHelpWebsite", "{AppName} on the Web"); }
std::string kLangMenuHelpFeedback() { return Text("kLangMenuHelpFeedback", "{AppName} Feedback"); }

// Only the first "%s" is replaced, and the scan does not run again. So "%s and %s" with "A" gives
// "A and %s", and a value that itself contains "%s" stays as it is. `text` is taken by value, so
// the caller's string is not changed.
std::string FillIn(std::string text, const std::string& value) {
  if (auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, value);
  return text;
}

}  // namespace Controller
