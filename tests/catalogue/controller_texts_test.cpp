/*
 * Checks the Controller's localized texts. With no translation lookup installed, each text in the
 * table must come back as its exact English default. With a lookup installed, each text must
 * return whatever the lookup gives for the key "Controller." followed by the entry's name. It must
 * ask the lookup again on every call, and it falls back to English when the lookup answers
 * std::nullopt. The fixture clears the lookup after every test, so one test's lookup never reaches
 * the next one.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "catalogue/ControllerTexts.h"
#include "platform/framework/core/localized_text.h"

namespace {

// One table row. The name labels failures and also forms the lookup key, text produces the string,
// and english is the exact string expected when nothing is translated.
struct TextCase {
  const char* name;
  // A plain function pointer with no arguments; every call runs the lookup afresh, as the caching
  // check below shows.
  std::string (*text)();
  const char* english;
};

// Each text's name and English default, as the program must show them (trailing blanks
// and carriage returns included).
const TextCase kTexts[] = {
    {"kLangUntitledFolder", &Controller::kLangUntitledFolder, "Untitled Folder"},
    {"kLangUntitledConnection", &Controller::kLangUntitledConnection, "Untitled Connection"},
    {"kLangDuplicateOf", &Controller::kLangDuplicateOf, "Duplicate of %s"},
    {"kLangAddFolder", &Controller::kLangAddFolder, "Add folder"},
    {"kLangAddConnection", &Controller::kLangAddConnection, "Add connection"},
    {"kLangEditFolder", &Controller::kLangEditFolder, "Edit Folder"},
    {"kLangDeleteFolder", &Controller::kLangDeleteFolder, "Delete Folder"},
    {"kLangOpenConnection", &Controller::kLangOpenConnection, "Open Connection"},
    {"kLangEditConnection", &Controller::kLangEditConnection, "Edit Connection"},
    {"kLangDuplicateConnection", &Controller::kLangDuplicateConnection, "Duplicate Connection"},
    {"kLangDeleteConnection", &Controller::kLangDeleteConnection, "Delete Connection"},
    {"kLangNewSessionWith", &Controller::kLangNewSessionWith, "New session with: "},
    {"kLangDetail", &Controller::kLangDetail, "Detail"},
    {"kLangSave", &Controller::kLangSave, "Save"},
    {"kLangLabel", &Controller::kLangLabel, "Label: "},
    {"kLangNotes", &Controller::kLangNotes, "Notes: "},
    {"kLangOpen", &Controller::kLangOpen, "Open"},
    {"kLangAddress", &Controller::kLangAddress, "Address: "},
    {"kLangUser", &Controller::kLangUser, "User: "},
    {"kLangDirectory", &Controller::kLangDirectory, "Directory: "},
    {"kLangPassword", &Controller::kLangPassword, "Password: "},
    {"kLangCommands", &Controller::kLangCommands, "Commands: "},
    {"kLangPort", &Controller::kLangPort, "Port: "},
    {"kLangVersion", &Controller::kLangVersion, "Version: "},
    {"kLangEncryption", &Controller::kLangEncryption, "Encryption: "},
    {"kLangEscapeCharacter", &Controller::kLangEscapeCharacter, "Escape Char: "},
    {"kLangPreferences", &Controller::kLangPreferences, "{AppName} Preferences"},
    {"kLangPrefsStatusMenu", &Controller::kLangPrefsStatusMenu,
     "Display connections in Status Menu"},
    {"kLangPrefsTabGeneral", &Controller::kLangPrefsTabGeneral, "General"},
    {"kLangPrefsDockMenu", &Controller::kLangPrefsDockMenu, "Display connections in Dock Menu"},
    {"kLangType", &Controller::kLangType, "Type: "},
    {"kLangImportRootFolder", &Controller::kLangImportRootFolder, "%s Import"},
    {"kLangImportPasswords", &Controller::kLangImportPasswords, "Import Passwords"},
    {"kLangImportPasswordsHint", &Controller::kLangImportPasswordsHint,
     "Passwords are stored in Keychain. {AppName} will scan keychains for imported items. As "
     "{AppName} hasn't access for passwords for those items, Keychain dialog will appear for each "
     "item. You have to click Allow once or Always Allow in dialogs."},
    {"kLangImportError", &Controller::kLangImportError,
     "Files required by import were not found or an error occured during their processing."},
    {"kLangImportHint", &Controller::kLangImportHint,
     "Start import by clicking Import button."
     "\r"
     "No items will be removed or overwritten by import."
     "\r"
     "New folder with name of importing application will be created. This folder contains imported "
     "items."
     "\r"
     "\r"
     "You can repeat same import as much possible."
     "\r"},
    {"kLangMenuAboutApplication", &Controller::kLangMenuAboutApplication, "&About {AppName}"},
    {"kLangMenuPreferences", &Controller::kLangMenuPreferences, "Preferences"},
    {"kLangMenuFileOpen", &Controller::kLangMenuFileOpen, "&Open"},
    {"kLangMenuFileSave", &Controller::kLangMenuFileSave, "&Save"},
    {"kLangMenuFileImport", &Controller::kLangMenuFileImport, "&Import"},
    {"kLangMenuFileClose", &Controller::kLangMenuFileClose, "&Close"},
    {"kLangMenuHelp", &Controller::kLangMenuHelp, "{AppName} &Help"},
    {"kLangMenuFile", &Controller::kLangMenuFile, "&File"},
    {"kLangMenuEdit", &Controller::kLangMenuEdit, "&Edit"},
    {"kLangMenuEditUndo", &Controller::kLangMenuEditUndo, "Undo"},
    {"kLangMenuEditCut", &Controller::kLangMenuEditCut, "Cut"},
    {"kLangMenuEditCopy", &Controller::kLangMenuEditCopy, "Copy"},
    {"kLangMenuEditPaste", &Controller::kLangMenuEditPaste, "Paste"},
    {"kLangMenuEditSelectAll", &Controller::kLangMenuEditSelectAll, "Select All"},
    {"kLangMenuHelpLicense", &Controller::kLangMenuHelpLicense, "License"},
    {"kLangMenuHelpWebsite", &Controller::kLangMenuHelpWebsite, "{AppName} on the Web"},
    {"kLangMenuHelpFeedback", &Controller::kLangMenuHelpFeedback, "{AppName} Feedback"},
};

class ControllerTextsTest : public ::testing::Test {
 protected:
  // The lookup is shared state set through a free function. Resetting it to nullptr after each
  // test restores the untranslated behaviour that the English-default test relies on.
  void TearDown() override { fw::SetTranslationLookup(nullptr); }
};

// Pins the table's size, so a text added to or dropped from the table without changing this count
// fails here.
TEST_F(ControllerTextsTest, ThereAreFiftyThree) { EXPECT_EQ(std::size(kTexts), 53u); }

TEST_F(ControllerTextsTest, WithoutTranslationsEachTextIsItsEnglishDefault) {
  // Streaming c.name into the failure message names the row that differs.
  for (const auto& c : kTexts) EXPECT_EQ(c.text(), c.english) << c.name;
}

TEST_F(ControllerTextsTest, EachTextIsLookedUpUnderControllerAndItsName) {
  std::vector<std::string> asked;
  // The lookup records each key it is asked for and answers "translated " plus that key. For
  // kLangSave, for example, it is asked "Controller.kLangSave" and the text becomes "translated
  // Controller.kLangSave".
  fw::SetTranslationLookup([&asked](const std::string& key) -> std::optional<std::string> {
    asked.push_back(key);
    return "translated " + key;
  });
  for (const auto& c : kTexts) {
    const std::string key = std::string("Controller.") + c.name;
    EXPECT_EQ(c.text(), "translated " + key);
    // ASSERT stops this test before asked.back() could be called on an empty vector.
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), key);
  }
  // Nothing is cached: every call asks again.
  asked.clear();
  Controller::kLangSave();
  Controller::kLangSave();
  EXPECT_EQ(asked.size(), 2u);
}

TEST_F(ControllerTextsTest, ALookupThatKnowsOnlySomeKeysLeavesTheOthersEnglish) {
  // Only one key is known here; std::nullopt means no translation, so every other text must keep
  // its English default.
  fw::SetTranslationLookup([](const std::string& key) -> std::optional<std::string> {
    if (key == "Controller.kLangSave") return "Sichern";
    return std::nullopt;
  });
  EXPECT_EQ(Controller::kLangSave(), "Sichern");
  // "Controller.kLangOpen" gets std::nullopt from this lookup, so the English "Open" comes back.
  EXPECT_EQ(Controller::kLangOpen(), "Open");
}

}  // namespace
