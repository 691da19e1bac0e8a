/*
 * Reads the source's XML bookmark file into the catalogue under one new root folder, grouping
 * bookmarks into folders by their group field. Process parses the whole file first, then adds the
 * root, then walks each bookmark in turn. A map from group text to folder node sends a group met
 * again back to the folder made at its first appearance. FinishImport ends the run after the last
 * bookmark.
 */
#include "import/JellyfisshImport.h"

#include <map>
#include <string>

#include "catalogue/Controller.h"
#include "import/XmlExtensions.h"
#include "platform/framework/core/exceptions.h"
#include "platform/framework/core/folder_item.h"
#include "platform/framework/treeview.h"
#include "platform/framework/xml/xml_document.h"

namespace {

// Positions of a bookmark's child elements; kGroup is the highest, so a bookmark with kGroup + 1
// fields has every one of them.
enum Field : std::size_t {
  kLabel = 0,
  kUser = 1,
  kAddress = 2,
  kProtocol = 3,
  kEncryption = 4,
  kPort = 15,
  kGroup = 28,
};

}  // namespace

JellyfisshImport::JellyfisshImport() { CanImportPasswords = false; }

void JellyfisshImport::Process(bool /*importPasswords*/) {
  using XmlExtensions::Elements;
  using XmlExtensions::Text;

  const fw::FolderItem file =
      fw::FolderItem::PreferencesFolder().Child("JellyFiSSH").Child("jellyfiSSHr12_bm.xml");
  fw::XmlDocument xml;
  std::map<std::string, std::shared_ptr<fw::TreeViewNode>> groups;

  // Nothing reaches the catalogue before the whole file is read and parsed.
  xml.LoadXml(file);
  AddRootFolder("JellyfiSSH");

  const auto lists = Elements(*xml.DocumentElement());
  if (lists.empty()) throw fw::NilObjectException("The bookmark file holds no bookmark list");
  for (const auto& bookmark : Elements(*lists.front())) {
    const auto fields = Elements(*bookmark);
    // Example: 28 fields give indices 0 to 27, so fields[kGroup] would be out of range; the check
    // raises before any field of that bookmark is read.
    if (fields.size() <= kGroup) {
      throw fw::OutOfBoundsException("A bookmark has " + std::to_string(fields.size()) +
                                     " fields, fewer than " + std::to_string(kGroup + 1));
    }

    const std::string group = StoredText(Text(fields[kGroup]));
    // Setting CurrentNode sends the next AddConnection into the group's existing folder; the key
    // is the text after StoredText, so groups equal after it share one folder.
    if (auto known = groups.find(group); known != groups.end()) {
      CurrentNode = known->second;
    } else {
      auto folder = Controller::GetNewConnectionFolder();
      folder->Label = group;
      AddFolder(folder);
      // The node current after AddFolder is the new folder, kept so later bookmarks of this group
      // reuse it.
      groups[group] = CurrentNode;
    }

    auto conn = Controller::GetNewConnection();
    conn->Label = StoredText(Text(fields[kLabel]));
    conn->User = StoredText(Text(fields[kUser]));
    conn->Address = StoredText(Text(fields[kAddress]));
    conn->Port = StoredText(Text(fields[kPort]));
    const std::string protocol = Lowercase(Text(fields[kProtocol]));
    // The protocol text is lower-cased first, so "SSH 2" matches too; an unknown protocol leaves
    // Type and Version as GetNewConnection made them.
    if (protocol == "ssh 1") {
      conn->Type = "SSH";
      conn->Version = "1";
    } else if (protocol == "ssh 2") {
      conn->Type = "SSH";
      conn->Version = "2";
    } else if (protocol == "sftp") {
      conn->Type = "SFTP";
    } else if (protocol == "ftp") {
      conn->Type = "FTP";
    } else if (protocol == "telnet") {
      conn->Type = "Telnet";
    }
    const std::string encryption = Lowercase(Text(fields[kEncryption]));
    // Only an encryption name that EncryptionOffered accepts is stored; otherwise the connection
    // keeps the one it was made with.
    if (EncryptionOffered(encryption)) conn->Encryption = encryption;
    AddConnection(conn, false);
  }

  FinishImport();
}
