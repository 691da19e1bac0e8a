// The program's localizable texts: each is looked up under "Controller." and its name,
// with the English default given here. Nothing is cached: a call looks up again.
#pragma once

#include <string>

namespace Controller {

std::string kLangUntitledFolder();
std::string kLangUntitledConnection();
std::string kLangDuplicateOf();
std::string kLangAddFolder();
std::string kLangAddConnection();
std::string kLangEditFolder();
std::string kLangDeleteFolder();
std::string kLangOpenConnection();
std::string kLangEditConnection();
std::string kLangDuplicateConnection();
std::string kLangDeleteConnection();
std::string kLangNewSessionWith();
std::string kLangDetail();
std::string kLangSave();
std::string kLangLabel();
std::string kLangNotes();
std::string kLangOpen();
std::string kLangAddress();
std::string kLangUser();
std::string kLangDirectory();
std::string kLangPassword();
std::string kLangCommands();
std::string kLangPort();
std::string kLangVersion();
std::string kLangEncryption();
std::string kLangEscapeCharacter();
std::string kLangPreferences();
std::string kLangPrefsStatusMenu();
std::string kLangPrefsTabGeneral();
std::string kLangPrefsDockMenu();
std::string kLangType();
std::string kLangImportRootFolder();
std::string kLangImportPasswords();
std::string kLangImportPasswordsHint();
std::string kLangImportError();
std::string kLangImportHint();
std::string kLangMenuAboutApplication();
std::string kLangMenuPreferences();
std::string kLangMenuFileOpen();
std::string kLangMenuFileSave();
std::string kLangMenuFileImport();
std::string kLangMenuFileClose();
std::string kLangMenuHelp();
std::string kLangMenuFile();
std::string kLangMenuEdit();
std::string kLangMenuEditUndo();
std::string kLangMenuEditCut();
std::string kLangMenuEditCopy();
std::string kLangMenuEditPaste();
std::string kLangMenuEditSelectAll();
std::string kLangMenuHelpLicense();
std::string kLangMenuHelpWebsite();
std::string kLangMenuHelpFeedback();

// `text` with its first "%s" replaced by `value` (a text without one is kept as it is).
std::string FillIn(std::string text, const std::string& value);

}  // namespace Controller
