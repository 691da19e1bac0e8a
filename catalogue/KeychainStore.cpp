#include "catalogue/KeychainStore.h"

#include "platform/desktop/keychain/keychain.h"
#include "platform/desktop/keychain/keychain_mbs.h"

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

}  // namespace

std::string GetKeychainServiceName() { return "Portulan"; }

void SavePasswordToKeychain(const std::shared_ptr<Connection>& connection,
                            const std::string& password) {
  if (!HasIdentity(connection)) return;
  desktop::KeyChainManagerMBS manager;
  auto request = std::make_shared<desktop::KeyChainRequestMBS>();
  request->AccountName = connection->UID;
  request->ServiceName = GetKeychainServiceName();
  request->Password = password;
  // No delete beforehand: the add replaces the older item only once the new one is
  // stored, so a keyring that refuses leaves the old password readable. Its exception is
  // the caller's.
  auto item = manager.AddGenericPassword(request);
  if (!item) return;
  item->SetString("labl", "Portulan: " + connection->Label);
  item->SetString("icmt", connection->Notes);
  item->Update();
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

namespace {
// The connection whose password the detail pane shows empty because it could not be read.
std::string notReadUid;
}  // namespace

std::string PasswordForDetailPane(const std::string& uid) {
  std::optional<std::string> password = ReadPasswordFromKeychain(uid);
  notReadUid = password ? std::string() : uid;
  return password.value_or(std::string());
}

bool PasswordNotRead(const std::string& uid) { return !uid.empty() && uid == notReadUid; }

void DeletePasswordFromKeychain(const std::shared_ptr<Connection>& connection) {
  if (!HasIdentity(connection)) return;
  auto item = ItemFor(connection->UID);
  try {
    std::string found = fw::DefaultKeyChain()->FindPassword(item);  // binds the item
    desktop::WipeString(found);
    item->Delete();
  } catch (...) {
    // Nothing stored, or the keyring failed: nothing to report.
  }
}

}  // namespace Controller
