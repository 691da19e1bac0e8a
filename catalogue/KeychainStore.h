// The keyring store of passwords: one generic password per connection, service
// "Portulan", account the connection's UID, labelled "Portulan: " + Label, comment Notes.
//
// A connection without a UID never touches the keyring: its account would be the empty
// text, which is no connection's own, so nothing is read, written or deleted for it.
#pragma once

#include <memory>
#include <string>

#include "catalogue/Connection.h"

namespace Controller {

// The keyring service of every password: "Portulan".
std::string GetKeychainServiceName();

// Replaces the stored password of the connection's UID by password (the empty text is
// stored too), with the connection's label and notes. Raises fw::KeyChainException when
// the keyring does not store it; the password stored before is then kept.
void SavePasswordToKeychain(const std::shared_ptr<Connection>& connection,
                            const std::string& password);

// The password stored for account (a UID), or the empty text when there is none or the
// keyring fails. Never raises.
std::string GetPasswordFromKeychain(const std::string& account);

// Removes the stored password of the connection's UID, if any. Never raises.
void DeletePasswordFromKeychain(const std::shared_ptr<Connection>& connection);

}  // namespace Controller
