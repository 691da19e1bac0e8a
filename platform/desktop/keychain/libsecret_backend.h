// The keyring on the Secret Service (gnome-keyring, KWallet, ...) through libsecret.
//
// Generic items live in the schema "org.portulan.Portulan.GenericPassword" with the
// attributes service, account and comment (comment only when not empty); the item label
// is the item's label. Searches use service and account only. Internet items are read
// from the standard network schema "org.gnome.keyring.NetworkPassword" (user, server,
// protocol, port).
//
// Every call is synchronous but bounded: a timer cancels it when the keyring hangs. The
// keyring must answer each call within the short answer limit, since the window waits
// meanwhile; only an unlock prompt, which the person sees, may take the longer prompt
// limit. Reads never ask to unlock, so a locked keyring reads as locked at once; writes
// may let the service ask the person to unlock.
//
// A keyring that once did not answer in time is not waited for again: every call
// answers kTimeout at once, while a background probe asks it now and then, until it is
// seen answering.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/desktop/keychain/keyring_backend.h"

namespace desktop {

namespace libsecret {
class Deadline;
}

class LibsecretKeyringBackend : public KeyringBackend {
 public:
  static constexpr std::chrono::milliseconds kDefaultAnswerLimit{2000};
  static constexpr std::chrono::milliseconds kDefaultPromptLimit{30000};
  static constexpr std::chrono::milliseconds kDefaultProbeInterval{2000};

  explicit LibsecretKeyringBackend(
      std::chrono::milliseconds answer_limit = kDefaultAnswerLimit,
      std::chrono::milliseconds prompt_limit = kDefaultPromptLimit,
      std::chrono::milliseconds probe_interval = kDefaultProbeInterval);
  ~LibsecretKeyringBackend() override;
  LibsecretKeyringBackend(const LibsecretKeyringBackend&) = delete;
  LibsecretKeyringBackend& operator=(const LibsecretKeyringBackend&) = delete;

  KeyringStatus FindGeneric(const std::string& service, const std::string& account,
                            GenericPasswordInfo* info) override;
  KeyringStatus ReadGeneric(const std::string& service, const std::string& account,
                            std::string* password) override;
  // As ReadGeneric, and one call more for the label and comment.
  KeyringStatus ReadGenericAndInfo(const std::string& service, const std::string& account,
                                   std::string* password,
                                   std::optional<GenericPasswordInfo>* info) override;
  KeyringStatus StoreGeneric(const std::string& service, const std::string& account,
                             const std::string& password, const GenericPasswordInfo& info) override;
  KeyringStatus UpdateGeneric(const std::string& service, const std::string& account,
                              const GenericPasswordInfo& info) override;
  // One search, then one call for each thing to set on the one item there, or one call
  // making a new item in the default collection; anything else (several items, locked
  // ones, a collection to unlock or make) as StoreGeneric and UpdateGeneric.
  KeyringStatus WriteGeneric(const std::string& service, const std::string& account,
                             const std::string* password, const GenericPasswordInfo& info,
                             bool relabel) override;
  KeyringStatus DeleteGeneric(const std::string& service, const std::string& account) override;
  // One search, then one call for each item, where no item is locked.
  KeyringStatus RemoveReadableGeneric(const std::string& service,
                                      const std::string& account) override;
  KeyringStatus ReadInternet(const InternetPasswordKey& key, std::string* password) override;

 private:
  // ReadGeneric; with `info`, also the item's label and comment.
  KeyringStatus Read(const std::string& service, const std::string& account, std::string* password,
                     std::optional<GenericPasswordInfo>* info);
  // A call's answer deadline ran out: from now on the keyring counts as silent.
  void Noted(const libsecret::Deadline& answer);
  // The background probe of a silent keyring.
  void Watch();

  std::chrono::milliseconds answer_limit_;
  std::chrono::milliseconds prompt_limit_;
  std::chrono::milliseconds probe_interval_;
  std::atomic<bool> silent_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread watcher_;
};

// The name of the schema of generic items.
inline constexpr const char* kGenericPasswordSchemaName = "org.portulan.Portulan.GenericPassword";

}  // namespace desktop
