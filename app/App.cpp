#include "app/App.h"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "app/AboutWindow.h"
#include "app/PreferencesWindow.h"
#include "app/Window1.h"
#include "catalogue/AppStrings.h"
#include "import/ImportWindow.h"
#include "platform/framework/core/folder_item.h"
#include "platform/framework/core/localized_text.h"
#include "platform/framework/services.h"

namespace {

// The maker's feedback web page.
constexpr char kFeedbackPage[] = "https://portulan.org/feedback";

std::optional<std::string>& ResourcesFolderForTesting() {
  static std::optional<std::string> folder;
  return folder;
}

// Percent-encodes a path for a file URL; only unreserved characters and "/" stay.
std::string EncodePath(const std::string& path) {
  std::string out;
  for (unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      out += escaped;
    }
  }
  return out;
}

// Hands a document or page to the desktop; tells the person when nothing opens it.
void OpenOnDesktop(const std::string& url, const std::string& name) {
  fw::ShowURL(url, "it", [name](const std::string& reason) {
    fw::MsgBox("\"" + name + "\" could not be opened: " + reason + ".");
  });
}

}  // namespace

std::string App::kEditClear() { return fw::LocalizedText("App.kEditClear", "&Delete"); }

std::string App::ResourceURL(const std::string& name) {
  const std::string folder =
      ResourcesFolderForTesting().value_or(fw::FolderItem::ResourcesFolder().AbsolutePath());
  return "file://" + EncodePath(folder + "/" + name);
}

void App::SetResourcesFolderForTesting(std::optional<std::string> folder) {
  ResourcesFolderForTesting() = std::move(folder);
}

bool App::_AboutApplication_Action() {
  AboutWindow::Shared()->Show(true);
  return true;
}

bool App::_HelpApplicationHelp_Action() {
  OpenOnDesktop(ResourceURL(kHelpDocument), kHelpDocument);
  return true;
}

bool App::_EditPreferences_Action() {
  PreferencesWindow::Shared()->Show();
  return true;
}

// An open import window only comes to the front, as it is.
bool App::_FileImport_Action() {
  ImportWindow::Shared()->Show();
  return true;
}

bool App::_HelpFeedback_Action() {
  OpenOnDesktop(kFeedbackPage, kFeedbackPage);
  return true;
}

bool App::_HelpWebsite_Action() {
  OpenOnDesktop(AppStrings::AppURL(), AppStrings::AppURL());
  return true;
}

bool App::_HelpLicense_Action() {
  OpenOnDesktop(ResourceURL(kLicenseDocument), kLicenseDocument);
  return true;
}

void App::Event_Activate() {
  // Only asking makes the accessor create the window when none is open.
  static_cast<void>(Window1::Shared()->Visible());
}
