/*
 * Keeps a KeyChainItem bound to the service and account it was found under. FindPassword records
 * them, while Delete and DeletePassword clear the binding. Every keyring failure becomes a
 * KeyChainException carrying the status.
 */
#include "platform/desktop/keychain/keychain.h"

namespace fw {

void KeyChainItem::Delete() {
  if (!mRefers) throw KeyChainException(desktop::KeyringStatus::kNotFound);
  const desktop::KeyringStatus status =
      desktop::ActiveKeyringBackend()->DeleteGeneric(mFoundService, mFoundAccount);
  if (status != desktop::KeyringStatus::kOk) throw KeyChainException(status);
  // Cleared only on success, so a second Delete raises kNotFound.
  mRefers = false;
}

std::string KeyChain::FindPassword(KeyChainItem& item) {
  std::string password;
  const desktop::KeyringStatus status =
      desktop::ActiveKeyringBackend()->ReadGeneric(item.ServiceName, item.AccountName, &password);
  if (status != desktop::KeyringStatus::kOk) throw KeyChainException(status);
  item.mRefers = true;
  item.mFoundService = item.ServiceName;
  item.mFoundAccount = item.AccountName;
  return password;
}

std::string KeyChain::FindPassword(const std::shared_ptr<KeyChainItem>& item) {
  if (!item) throw NilObjectException();
  return FindPassword(*item);
}

void KeyChain::DeletePassword(KeyChainItem& item) {
  const desktop::KeyringStatus status =
      desktop::ActiveKeyringBackend()->RemoveReadableGeneric(item.ServiceName, item.AccountName);
  if (status != desktop::KeyringStatus::kOk) throw KeyChainException(status);
  item.mRefers = false;
}

std::shared_ptr<KeyChain> DefaultKeyChain() {
  static const auto keychain = std::make_shared<KeyChain>();
  return keychain;
}

}  // namespace fw
