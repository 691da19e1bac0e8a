// Imports the bookmarks of TelnetLauncher from "TelnetLauncher/Preferences" in the
// Preferences folder, and on request their passwords: one root folder, one folder per
// group, each listing its bookmarks in the reverse of their order in the file.
//
// The file is XML whose top-level elements are read as if inside one element `root`;
// of those, only the "Groups" elements count. Each child element of a "Groups" element
// is a group (attribute "name"), each child element of a group a bookmark (attributes
// "name", "login", "server", "port", "type", "encryption").
//
// Passwords are the internet passwords that the keyring holds for a bookmark's user,
// server, protocol (ssh or telnet; any for the others) and port; each one found becomes
// the new connection's own stored password.
#pragma once

#include <cstdint>
#include <string>

#include "import/BaseImport.h"

class TelnetLauncherImport : public BaseImport {
 public:
  TelnetLauncherImport();

  // Imports the file, copying the passwords when `importPasswords` is true. Raises when
  // the file is missing, unreadable or refused by the XML reader (the catalogue then
  // stays as it was), and when the keyring does not store a password (what was added
  // before stays, unsaved). A password not found is no failure.
  void Process(bool importPasswords) override;

  // The port of a keyring search for a port text: its leading decimal number, as far as
  // it goes; 0 (any port) when it starts with none or does not fit 32 bits.
  static std::int32_t PortNumber(const std::string& text);
};
