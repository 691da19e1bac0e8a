/*
 * Reads the source's preference file as XML, adds one folder per group under a new root and, when
 * asked, looks up each bookmark's password in the keyring. Process builds a group's connections
 * into a vector first, then adds them from last to first, running the keyring search right after
 * each AddConnection. One keychain manager serves every search of the run. PortNumber turns a port
 * text into the number a search takes.
 */
#include "import/TelnetLauncherImport.h"

#include <memory>
#include <vector>

#include "catalogue/Controller.h"
#include "import/XmlExtensions.h"
#include "platform/desktop/keychain/keychain_mbs.h"
#include "platform/framework/core/folder_item.h"
#include "platform/framework/xml/xml_document.h"

namespace {

// One row per recognised lower-cased type attribute: the connection's Type and, where given, its
// Version.
struct TypeRow {
  const char* type;  // the lower-cased "type" attribute
  const char* Type;
  const char* Version;  // nullptr: left as made
};

constexpr TypeRow kTypes[] = {
    {"ssh1", "SSH", "1"},   {"ssh2", "SSH", "2"},    {"sftp1", "SFTP", "1"},
    {"sftp2", "SFTP", "2"}, {"ftp", "FTP", nullptr}, {"telnet", "Telnet", nullptr},
};

}  // namespace

TelnetLauncherImport::TelnetLauncherImport() { CanImportPasswords = true; }

std::int32_t TelnetLauncherImport::PortNumber(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  // The value is 64-bit so one more digit cannot overflow before the check: " 22abc" gives 22, "x"
  // gives 0, and "3000000000" passes INT32_MAX at its tenth digit and gives 0.
  std::int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
    if (value > INT32_MAX) return 0;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

void TelnetLauncherImport::Process(bool importPasswords) {
  using XmlExtensions::Elements;

  const fw::FolderItem file =
      fw::FolderItem::PreferencesFolder().Child("TelnetLauncher").Child("Preferences");
  fw::XmlDocument xml;
  std::vector<std::shared_ptr<Connection>> connections;
  desktop::KeyChainManagerMBS keychain;

  // Nothing reaches the catalogue before the whole file is read and parsed. It is
  // decoded as any XML file is (so its own declaration goes), then its top-level
  // elements are taken as the children of one element.
  const std::string text = fw::ReadXmlText(file);
  // Wrapping gives the file's several top-level elements the single document element an XML
  // document needs.
  xml.LoadXml("<root>" + text + "</root>");
  AddRootFolder("TelnetLauncher");

  // Top-level elements not named "Groups" are skipped, so the file may hold other settings beside
  // them.
  for (const auto& groups : Elements(*xml.DocumentElement())) {
    if (groups->Name() != "Groups") continue;
    for (const auto& group : Elements(*groups)) {
      auto folder = Controller::GetNewConnectionFolder();
      folder->Label = StoredText(group->GetAttribute("name"));
      AddFolder(folder);

      // The vector is reused for each group; clearing it keeps an earlier group's bookmarks out of
      // this folder.
      connections.clear();
      for (const auto& bookmark : Elements(*group)) {
        auto conn = Controller::GetNewConnection();
        conn->Label = StoredText(bookmark->GetAttribute("name"));
        conn->User = StoredText(bookmark->GetAttribute("login"));
        conn->Address = StoredText(bookmark->GetAttribute("server"));
        conn->Port = StoredText(bookmark->GetAttribute("port"));
        const std::string type = Lowercase(bookmark->GetAttribute("type"));
        // No break is needed: the rows' type texts all differ, so at most one matches; with none,
        // Type stays as made.
        for (const auto& row : kTypes) {
          if (type != row.type) continue;
          conn->Type = row.Type;
          if (row.Version != nullptr) conn->Version = row.Version;
        }
        const std::string encryption = Lowercase(bookmark->GetAttribute("encryption"));
        if (EncryptionOffered(encryption)) conn->Encryption = encryption;
        connections.push_back(conn);
      }

      // The folder lists the group's bookmarks last first.
      for (auto it = connections.rbegin(); it != connections.rend(); ++it) {
        const auto& conn = *it;
        AddConnection(conn, false);
        if (!importPasswords) continue;
        auto request = std::make_shared<desktop::KeyChainRequestMBS>();
        request->AccountName = conn->User;
        request->ServerAddress = conn->Address;
        const std::string lower_type = Lowercase(conn->Type);
        request->Protocol = lower_type == "ssh" ? "ssh " : lower_type == "telnet" ? "telnet" : "";
        request->Port = PortNumber(conn->Port);
        // On a match the password is read back from the request and stored for the new connection;
        // a miss adds nothing.
        if (keychain.FindInternetPassword(request)) {
          Controller::SavePasswordToKeychain(conn, request->Password);
        }
      }
    }
  }

  FinishImport();
}
