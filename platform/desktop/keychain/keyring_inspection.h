// Tests only: looks at and places items on the Secret Service from outside the keychain
// classes, the way other programs see and leave them, so tests can check the stored format
// without speaking to libsecret themselves. The program never calls these.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/keychain/keyring_backend.h"

namespace desktop::testing {

// A stored item as any program sees it.
struct KeyringItem {
  std::string label;
  std::map<std::string, std::string> attributes;  // the service's own ones (xdg:schema) too
  std::string secret;                             // empty when it could not be loaded

  // The value of an attribute; empty when the item has none (an empty comment is left out).
  std::string Attribute(const std::string& name) const;
};

// The collections an item can be placed in by alias.
enum class KeyringCollection { kDefault, kSession };

// Every generic item of service and account, whatever its comment or collection, with
// its secret.
KeyringStatus ListGenericItems(const std::string& service, const std::string& account,
                               std::vector<KeyringItem>* items);

// Stores a generic item in collection beside those of service and account, replacing only
// one with the very same attributes (comment included), as the service's own store does.
KeyringStatus AddGenericItem(KeyringCollection collection, const std::string& service,
                             const std::string& account, const std::string& password,
                             const GenericPasswordInfo& info);

// Stores a generic item in the collection at the D-Bus object path `collection`.
KeyringStatus AddGenericItemTo(const std::string& collection, const std::string& service,
                               const std::string& account, const std::string& password,
                               const GenericPasswordInfo& info);

// A collection of its own, made unlocked with `password` and without any prompt, for
// tests that lock and unlock it while others use the default one; its D-Bus object path
// goes to `path`. gnome-keyring only.
KeyringStatus CreateCollection(const std::string& label, const std::string& password,
                               std::string* path);
// Locks the collection at `path`, as the desktop does after a while or on request.
KeyringStatus LockCollection(const std::string& path);
// Unlocks it with its password, without a prompt. gnome-keyring only.
KeyringStatus UnlockCollection(const std::string& path, const std::string& password);
// Removes the collection with everything in it.
KeyringStatus DeleteCollection(const std::string& path);
// Marks the file of the collection at `path` as changed on disk, as a copy from a backup
// or a second daemon does, so that gnome-keyring reads it again at the next request. A
// locked collection read again shows its items by hashed attributes only, until it is
// unlocked. kFailed when there is no such file. gnome-keyring only.
KeyringStatus TouchCollectionFile(const std::string& path);

// Owns the Secret Service's name on the session bus and never answers, as a hung keyring
// daemon does, counting the calls it swallows. After Answer() it replies to every call
// with an error instead, as a service that answers again does. Needs a bus of its own:
// the name must be free.
class SilentSecretService {
 public:
  SilentSecretService();
  ~SilentSecretService();
  SilentSecretService(const SilentSecretService&) = delete;
  SilentSecretService& operator=(const SilentSecretService&) = delete;

  // Whether it got the name.
  bool Owned() const;
  // Calls it received so far.
  int Calls() const;
  void Answer();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Sees the calls this process makes to the Secret Service, as a bus monitor sees them:
// for each, "Interface.Method" without the "org.freedesktop." prefix
// ("Secret.Service.SearchItems"), a property's name after a Set or Get
// ("DBus.Properties.Set Label"). Needs a bus that lets a client monitor (the private
// test session's does).
class SecretServiceCalls {
 public:
  SecretServiceCalls();
  ~SecretServiceCalls();
  SecretServiceCalls(const SecretServiceCalls&) = delete;
  SecretServiceCalls& operator=(const SecretServiceCalls&) = delete;

  // Whether it watches.
  bool Watching() const;
  // The calls seen since the last Take, once every call made before is seen.
  std::vector<std::string> Take();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Stores a network password in the default collection as other programs do; key.protocol
// and key.port are the item's own values here.
KeyringStatus AddInternetPassword(const InternetPasswordKey& key, const std::string& password);

// Removes every network password of server; kOk also when there was none.
KeyringStatus DeleteInternetPasswords(const std::string& server);

}  // namespace desktop::testing
