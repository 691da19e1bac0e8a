// The framework's keychain: find a generic password by service and account, and delete
// the item found. It sits beside the kit's keychain classes (same store, same items) but
// keeps the framework's namespace, fw, like the framework's other classes.
//
// Unlike the kit, the framework raises: a missing item, a locked or absent keyring, a
// refused access or a timeout all raise KeyChainException, for the caller to catch.
#pragma once

#include <memory>
#include <string>

#include "platform/desktop/keychain/keyring_backend.h"
#include "platform/framework/core/exceptions.h"

namespace fw {

class KeyChainException : public RuntimeException {
 public:
  KeyChainException(const std::string& message, desktop::KeyringStatus status)
      : RuntimeException(message), mStatus(status) {}
  explicit KeyChainException(desktop::KeyringStatus status)
      : KeyChainException(desktop::KeyringStatusText(status), status) {}

  desktop::KeyringStatus Status() const { return mStatus; }

 private:
  desktop::KeyringStatus mStatus;
};

// Names a generic password by service and account. KeyChain::FindPassword makes it refer
// to the stored item it found; Delete then removes that item.
class KeyChainItem {
 public:
  std::string ServiceName;
  std::string AccountName;

  // Removes the stored item this item refers to. Raises KeyChainException when it refers
  // to none (never found, or already deleted) or the keyring fails.
  void Delete();

 private:
  friend class KeyChain;
  bool mRefers = false;
  std::string mFoundService;
  std::string mFoundAccount;
};

class KeyChain {
 public:
  // The password of the item whose service and account match item's; item then refers
  // to it. Raises KeyChainException on any failure, a missing item included.
  std::string FindPassword(KeyChainItem& item);
  // The same; a nil item raises NilObjectException.
  std::string FindPassword(const std::shared_ptr<KeyChainItem>& item);
  // FindPassword and then Delete of the item found, in one: nothing is removed when the
  // item cannot be read without unlocking. Raises as they do.
  void DeletePassword(KeyChainItem& item);
};

// The user's default keychain.
std::shared_ptr<KeyChain> DefaultKeyChain();

}  // namespace fw
