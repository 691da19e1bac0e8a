#include "catalogue/KeychainStore.h"

#include "platform/desktop/keychain/keychain.h"
#include "platform/desktop/keychain/keychain_mbs.h"
#include "platform/desktop/keychain/keyring_queue.h"

namespace Controller {
namespace {

bool HasIdentity(const std::shared_ptr<Connection>& connection) {
  return connection != nullptr && !connection->UID.empty();
}

std::shared_ptr<fw::KeyChainItem> ItemFor(const std::string& account) {
  auto item = std::make_shared<fw::KeyChainItem>();
  item->ServiceName = GetKeychainServiceName();
  item->AccountName = account;
  return item;
}

std::shared_ptr<desktop::KeyChainRequestMBS> RequestFor(const Connection& connection) {
  auto request = std::make_shared<desktop::KeyChainRequestMBS>();
  request->AccountName = connection.UID;
  request->ServiceName = GetKeychainServiceName();
  return request;
}

desktop::GenericPasswordInfo InfoOf(const Connection& connection) {
  return {"Portulan: " + connection.Label, connection.Notes};
}

// The connection the detail pane shows, and the password the keyring gave for it then;
// nothing for a password that could not be read.
struct Shown {
  std::string uid;
  std::optional<std::string> password;

  void Set(const std::string& shown_uid, std::optional<std::string> shown_password) {
    if (password) desktop::WipeString(*password);
    uid = shown_uid;
    password = std::move(shown_password);
  }
};

Shown& TheShown() {
  static Shown shown;
  return shown;
}

}  // namespace

std::string GetKeychainServiceName() { return "Portulan"; }

void SavePasswordToKeychain(const std::shared_ptr<Connection>& connection,
                            const std::string& password) {
  if (!HasIdentity(connection)) return;
  auto request = RequestFor(*connection);
  request->Password = password;
  // No delete beforehand: the item there takes the new password in place, or a new one
  // replaces the older only once it is stored, so a keyring that refuses leaves the old
  // password readable. Its exception is the caller's.
  desktop::KeyChainManagerMBS().StoreGenericPassword(request, InfoOf(*connection), true);
}

void SaveDetailPaneToKeychain(const std::shared_ptr<Connection>& connection,
                              const std::string& typed, bool relabel) {
  if (!HasIdentity(connection)) return;
  Shown& shown = TheShown();
  const bool asShown = shown.uid == connection->UID && shown.password && *shown.password == typed;
  auto request = RequestFor(*connection);
  desktop::KeyChainManagerMBS manager;
  if (asShown) {
    // The keyring holds this password already: at most the item's label and comment.
    if (relabel) manager.RelabelGenericPassword(request, InfoOf(*connection));
    return;
  }
  request->Password = typed;
  manager.StoreGenericPassword(request, InfoOf(*connection), relabel);
  // What the keyring now gives back for the connection shown.
  if (shown.uid == connection->UID) shown.Set(connection->UID, typed);
}

std::string GetPasswordFromKeychain(const std::string& account) {
  // A missing item, a locked keyring or any other failure reads as no password.
  return ReadPasswordFromKeychain(account).value_or(std::string());
}

std::optional<std::string> ReadPasswordFromKeychain(const std::string& account) {
  if (account.empty()) return std::string();
  auto item = ItemFor(account);
  try {
    return fw::DefaultKeyChain()->FindPassword(item);
  } catch (const fw::KeyChainException& e) {
    if (e.Status() == desktop::KeyringStatus::kNotFound) return std::string();
  } catch (...) {
  }
  return std::nullopt;
}

std::string PasswordForDetailPane(const std::string& uid) {
  std::optional<std::string> password = ReadPasswordFromKeychain(uid);
  const std::string shown = password.value_or(std::string());
  TheShown().Set(uid, std::move(password));
  return shown;
}

bool PasswordNotRead(const std::string& uid) {
  const Shown& shown = TheShown();
  return !uid.empty() && uid == shown.uid && !shown.password;
}

void DeletePasswordFromKeychain(const std::shared_ptr<Connection>& connection) {
  if (!HasIdentity(connection)) return;
  auto item = ItemFor(connection->UID);
  try {
    // Found and deleted in one: a password that cannot be read is not deleted either.
    fw::DefaultKeyChain()->DeletePassword(*item);
  } catch (...) {
    // Nothing stored, or the keyring failed: nothing to report.
  }
}

void DeletePasswordsFromKeychainLater(std::vector<std::string> uids) {
  if (uids.empty()) return;
  desktop::RunKeyringJobLater([uids = std::move(uids)] {
    for (const std::string& uid : uids) {
      auto gone = std::make_shared<Connection>();
      gone->UID = uid;
      DeletePasswordFromKeychain(gone);
    }
  });
}

void FinishDeletingPasswords() { desktop::FinishKeyringJobs(); }

}  // namespace Controller
