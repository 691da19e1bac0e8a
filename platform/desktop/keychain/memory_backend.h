// A keyring held in memory, for tests: the same matching rules as the Secret Service
// backend, plus failures on demand (locked, access refused, timeout, no keyring, ...).
// Chosen only through SetKeyringBackendForTesting.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "platform/desktop/keychain/keyring_backend.h"

namespace desktop {

enum class KeyringOperation {
  kFindGeneric,
  kReadGeneric,
  kStoreGeneric,
  kUpdateGeneric,
  kDeleteGeneric,
  kReadInternet,
};

class MemoryKeyringBackend : public KeyringBackend {
 public:
  ~MemoryKeyringBackend() override;

  // Every operation answers status until FailAllWith(kOk), touching nothing.
  void FailAllWith(KeyringStatus status);
  // One operation answers status until FailWith(operation, kOk).
  void FailWith(KeyringOperation operation, KeyringStatus status);
  // A store makes its new item and then fails with status while removing the older ones;
  // like the Secret Service backend it then takes the new item back. kOk: no failure.
  void FailStoreCleanupWith(KeyringStatus status);
  // How often an operation was asked for, failed ones included.
  int Calls(KeyringOperation operation) const;

  // Adds a generic item beside any of the same service and account, as another program or
  // an interrupted store may leave them.
  void AddGenericItem(const std::string& service, const std::string& account,
                      const std::string& password, const GenericPasswordInfo& info);
  // Adds an internet item; key.protocol and key.port are the item's own values here.
  void AddInternetPassword(const InternetPasswordKey& key, const std::string& password);
  // How many generic items service and account have (the store keeps it at most one).
  std::size_t GenericCount(const std::string& service, const std::string& account) const;

  KeyringStatus FindGeneric(const std::string& service, const std::string& account,
                            GenericPasswordInfo* info) override;
  KeyringStatus ReadGeneric(const std::string& service, const std::string& account,
                            std::string* password) override;
  KeyringStatus StoreGeneric(const std::string& service, const std::string& account,
                             const std::string& password, const GenericPasswordInfo& info) override;
  KeyringStatus UpdateGeneric(const std::string& service, const std::string& account,
                              const GenericPasswordInfo& info) override;
  KeyringStatus DeleteGeneric(const std::string& service, const std::string& account) override;
  KeyringStatus ReadInternet(const InternetPasswordKey& key, std::string* password) override;

 private:
  struct GenericItem {
    std::string service;
    std::string account;
    std::string password;
    GenericPasswordInfo info;
  };
  struct InternetItem {
    InternetPasswordKey key;
    std::string password;
  };
  static constexpr std::size_t kOperations = 6;

  // Counts the call and answers the injected failure, kOk when there is none.
  KeyringStatus Enter(KeyringOperation operation);
  GenericItem* FindItem(const std::string& service, const std::string& account);
  void EraseItems(const std::string& service, const std::string& account);

  // Calls may come from the keyring queue's thread, as on the real keyring.
  mutable std::recursive_mutex mutex_;
  std::vector<GenericItem> generic_;
  std::vector<InternetItem> internet_;
  KeyringStatus fail_all_ = KeyringStatus::kOk;
  KeyringStatus fail_store_cleanup_ = KeyringStatus::kOk;
  std::array<KeyringStatus, kOperations> fail_{};
  std::array<int, kOperations> calls_{};
};

}  // namespace desktop
