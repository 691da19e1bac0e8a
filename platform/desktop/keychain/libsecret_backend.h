// The keyring on the Secret Service (gnome-keyring, KWallet, ...) through libsecret.
//
// Generic items live in the schema "org.portulan.Portulan.GenericPassword" with the
// attributes service, account and comment (comment only when not empty); the item label
// is the item's label. Searches use service and account only. Internet items are read
// from the standard network schema "org.gnome.keyring.NetworkPassword" (user, server,
// protocol, port).
//
// Every call is synchronous but bounded: a timer cancels it when the keyring hangs.
// Reads never ask to unlock, so a locked keyring reads as locked at once; writes may let
// the service ask the user once to unlock, bounded by the longer write limit.
#pragma once

#include <chrono>

#include "platform/desktop/keychain/keyring_backend.h"

namespace desktop {

class LibsecretKeyringBackend : public KeyringBackend {
 public:
  static constexpr std::chrono::milliseconds kDefaultReadLimit{5000};
  static constexpr std::chrono::milliseconds kDefaultWriteLimit{30000};

  explicit LibsecretKeyringBackend(std::chrono::milliseconds read_limit = kDefaultReadLimit,
                                   std::chrono::milliseconds write_limit = kDefaultWriteLimit);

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
  std::chrono::milliseconds read_limit_;
  std::chrono::milliseconds write_limit_;
};

// The name of the schema of generic items.
inline constexpr const char* kGenericPasswordSchemaName = "org.portulan.Portulan.GenericPassword";

}  // namespace desktop
