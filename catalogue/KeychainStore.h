// The keyring store of passwords: one generic password per connection, service
// "Portulan", account the connection's UID, labelled "Portulan: " + Label, comment Notes.
//
// A connection without a UID never touches the keyring: its account would be the empty
// text, which is no connection's own, so nothing is read, written or deleted for it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/Connection.h"

namespace Controller {

// The keyring service of every password: "Portulan".
std::string GetKeychainServiceName();

// Replaces the stored password of the connection's UID by password (the empty text is
// stored too), with the connection's label and notes. Raises fw::KeyChainException when
// the keyring does not store it; the password stored before is then kept.
void SavePasswordToKeychain(const std::shared_ptr<Connection>& connection,
                            const std::string& password);

// What the detail pane's Save writes to the keyring for the connection it shows, with
// `typed` in its password field: the password, only when it is not the one the keyring
// gave back when the pane showed the connection (PasswordForDetailPane; a password that
// could not be read then shows as the empty field, which is no password to store), and
// the item's label and comment whenever they may differ from what the item holds, as the
// pane's read and this program's writes since found or left it. So a Save that changes
// neither writes nothing, and a connection without a password gets no item for its empty
// field. Without a password to write, an item whose label and comment are unknown is read
// again first: one that cannot be read without unlocking is left as it is. Raises as
// SavePasswordToKeychain.
void SaveDetailPaneToKeychain(const std::shared_ptr<Connection>& connection,
                              const std::string& typed);

// The password stored for account (a UID), or the empty text when there is none or the
// keyring fails. Never raises.
std::string GetPasswordFromKeychain(const std::string& account);

// The same, but telling "could not read it" (nothing: a locked, refusing, silent or absent
// keyring) from "no password" (the empty text). Never raises, never asks to unlock.
std::optional<std::string> ReadPasswordFromKeychain(const std::string& account);

// The password the detail pane shows for the connection of `uid`: the stored one, or the
// empty text when none is stored or it could not be read. Remembers which, and the item's
// label and comment, for SaveDetailPaneToKeychain.
std::string PasswordForDetailPane(const std::string& uid);

// Removes the stored password of the connection's UID, if any. Never raises.
void DeletePasswordFromKeychain(const std::shared_ptr<Connection>& connection);

// Removes the stored passwords of these UIDs as DeletePasswordFromKeychain does, in the
// background: the caller does not wait for the keyring, however long it takes over them.
void DeletePasswordsFromKeychainLater(std::vector<std::string> uids);
// Waits until the passwords handed to DeletePasswordsFromKeychainLater are gone.
void FinishDeletingPasswords();

}  // namespace Controller
