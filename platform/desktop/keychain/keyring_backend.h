// The store behind the keychain classes. The program uses the Secret Service through
// libsecret; tests may swap in the in-memory store to make the keyring fail on purpose.
//
// Generic passwords are identified by service and account only: label and comment are
// data of the item, so changing them never makes a second item. Internet passwords are
// matched by account, server, protocol and port; an empty protocol and port 0 match any.
//
// Backends never throw; every operation answers a status. Secrets pass only through the
// out-parameters and arguments given here and are never logged.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace desktop {

enum class KeyringStatus {
  kOk,
  kNotFound,       // no item matches
  kLocked,         // the collection or item is locked and was not unlocked
  kAccessRefused,  // the service refused the request
  kTimeout,        // no answer within the bound
  kUnavailable,    // no session bus or no Secret Service
  kFailed,         // anything else
};

// A short English description of a status, safe to show (holds no secret).
const char* KeyringStatusText(KeyringStatus status);

struct GenericPasswordInfo {
  std::string label;
  std::string comment;
};

// An internet password's keys, with the protocol in the network schema's words ("ssh",
// "telnet", ...).
struct InternetPasswordKey {
  std::string account;
  std::string server;
  std::string protocol;   // empty: any protocol
  std::int32_t port = 0;  // 0: any port
};

class KeyringBackend {
 public:
  virtual ~KeyringBackend() = default;

  // Whether an item of service and account exists; fills its label and comment. Never
  // asks the user to unlock anything.
  virtual KeyringStatus FindGeneric(const std::string& service, const std::string& account,
                                    GenericPasswordInfo* info) = 0;
  // The password of the item of service and account. Never asks to unlock: a locked item
  // answers kLocked.
  virtual KeyringStatus ReadGeneric(const std::string& service, const std::string& account,
                                    std::string* password) = 0;
  // ReadGeneric, and with kOk the label and comment of the item read in `info`, which stays
  // empty when they could not be had. This default asks FindGeneric for them; a backend
  // may do it with fewer calls.
  virtual KeyringStatus ReadGenericAndInfo(const std::string& service, const std::string& account,
                                           std::string* password,
                                           std::optional<GenericPasswordInfo>* info);
  // Replaces every item of service and account by one new item in the default collection.
  // The new item is made first and the older ones removed only after it; a store that
  // fails leaves the items stored before in place.
  virtual KeyringStatus StoreGeneric(const std::string& service, const std::string& account,
                                     const std::string& password,
                                     const GenericPasswordInfo& info) = 0;
  // Sets label and comment of the item of service and account; kNotFound when none.
  virtual KeyringStatus UpdateGeneric(const std::string& service, const std::string& account,
                                      const GenericPasswordInfo& info) = 0;
  // The item of service and account takes `password` (when given) and, with `relabel`,
  // `info`; without an item, one is made with both (only when a password is given:
  // kNotFound otherwise). Where exactly one unlocked item is there, only what is given is
  // set on it, in place. The same failures and outcomes as StoreGeneric and UpdateGeneric.
  // This default does what they do; a backend may do it with fewer calls.
  virtual KeyringStatus WriteGeneric(const std::string& service, const std::string& account,
                                     const std::string* password, const GenericPasswordInfo& info,
                                     bool relabel);
  // Removes every item of service and account; kNotFound when there was none.
  virtual KeyringStatus DeleteGeneric(const std::string& service, const std::string& account) = 0;
  // Removes the items of service and account as a ReadGeneric followed by a DeleteGeneric
  // does: only when one of them can be read without unlocking (the ReadGeneric status
  // otherwise). This default does just that; a backend may do it with fewer calls.
  virtual KeyringStatus RemoveReadableGeneric(const std::string& service,
                                              const std::string& account);
  // The password of an internet item matching key. Never asks to unlock.
  virtual KeyringStatus ReadInternet(const InternetPasswordKey& key, std::string* password) = 0;
};

// The backend in use: the libsecret one unless a test chose another.
std::shared_ptr<KeyringBackend> ActiveKeyringBackend();

// Tests only: makes every keychain class use backend; nullptr goes back to libsecret.
// The keyring queue's jobs handed over before run first.
void SetKeyringBackendForTesting(std::shared_ptr<KeyringBackend> backend);

// Overwrites the characters of text before it is cleared, so a secret does not linger in
// freed memory.
void WipeString(std::string& text);

}  // namespace desktop
