// One bookmark of the catalogue. A plain record: the password is never held here, it
// lives in the keyring under the account `UID`.
#pragma once

#include <string>
#include <vector>

class Connection {
 public:
  // Given before the connection comes into the catalogue tree, never changed there: the
  // tree's count of identities follows the tree, not the records.
  std::string UID;
  std::string Address;
  std::string User;
  std::string Label;
  std::string Notes;
  std::string Directory;
  std::vector<std::string> Commands;
  std::string Port;
  std::string Version;
  std::string Encryption;
  std::string EscapeChar;
  std::string Type;
};
