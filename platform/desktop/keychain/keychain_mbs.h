// The kit's keychain classes: generic passwords (find, add, label and comment, update,
// delete) and internet passwords (find by account, server, protocol and port), on the
// user's keyring.
//
// Finding never raises: any failure (no item, locked or absent keyring, refused access,
// timeout) finds nothing. Writing raises fw::KeyChainException, so a password that was
// not stored is never taken for stored.
//
// Protocols are given as the four-character codes of the original platform and read in
// the keyring's network-password words (see NetworkProtocolFromCode).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/desktop/keychain/keychain.h"
#include "platform/desktop/keychain/keyring_backend.h"

namespace desktop {

// The network-password protocol word for a four-character protocol code: trailing blanks
// dropped ("ssh " -> "ssh", "ftp " -> "ftp", "sftp", "http"), except "teln" -> "telnet"
// and "htps" -> "https". The word "telnet" itself stays "telnet". An empty or blank code
// gives "", which matches any protocol.
std::string NetworkProtocolFromCode(const std::string& code);

// What to look for or store. The password is wiped when the request goes.
class KeyChainRequestMBS {
 public:
  KeyChainRequestMBS() = default;
  KeyChainRequestMBS(const KeyChainRequestMBS&) = default;
  KeyChainRequestMBS& operator=(const KeyChainRequestMBS&) = default;
  ~KeyChainRequestMBS();

  std::string AccountName;
  std::string ServiceName;
  std::string Password;  // stored by AddGenericPassword; set by FindInternetPassword
  std::string ServerAddress;
  std::string Protocol;   // four-character code, empty for any
  std::int32_t Port = 0;  // 0 for any
};

class KeyChainItemMBS {
 public:
  // Sets an attribute to be written by Update: "labl" the label, "icmt" the comment.
  // Answers False for any other tag and for internet items.
  bool SetString(const std::string& tag, const std::string& text);
  // Writes label and comment to the keyring; raises fw::KeyChainException on failure.
  void Update();
  // Removes the item; an item already gone counts as removed. Raises
  // fw::KeyChainException on failure.
  void Delete();

 private:
  friend class KeyChainManagerMBS;
  enum class Kind { kGeneric, kInternet };
  KeyChainItemMBS(Kind kind, std::string service, std::string account, GenericPasswordInfo info);

  Kind mKind;
  std::string mService;
  std::string mAccount;
  GenericPasswordInfo mInfo;
};

class KeyChainManagerMBS {
 public:
  // The generic item of the request's service and account, or nothing. Does not read
  // the password.
  std::shared_ptr<KeyChainItemMBS> FindGenericPassword(
      const std::shared_ptr<KeyChainRequestMBS>& request);
  // Stores the request's password under its service and account in the default
  // collection, replacing any item there, labelled with the service name. The older item
  // goes only once the new one is stored. Raises fw::KeyChainException when the keyring
  // does not store it; the older item is then kept.
  std::shared_ptr<KeyChainItemMBS> AddGenericPassword(
      const std::shared_ptr<KeyChainRequestMBS>& request);
  // AddGenericPassword, SetString and Update in one, with as few keyring calls as the
  // keyring needs: the item of the request's service and account takes the request's
  // password in place, and `info` as label ("labl") and comment ("icmt") only with
  // `relabel`; without an item, a new one gets both. Raises as AddGenericPassword, and as
  // Update when only the labelling failed (the new password is then stored).
  void StoreGenericPassword(const std::shared_ptr<KeyChainRequestMBS>& request,
                            const GenericPasswordInfo& info, bool relabel);
  // Sets label and comment of the item of the request's service and account, when there
  // is one; the password stays. Raises fw::KeyChainException when the keyring refuses.
  void RelabelGenericPassword(const std::shared_ptr<KeyChainRequestMBS>& request,
                              const GenericPasswordInfo& info);
  // The internet item matching the request's account, server address, protocol and port,
  // with its password put in the request's Password; or nothing.
  std::shared_ptr<KeyChainItemMBS> FindInternetPassword(
      const std::shared_ptr<KeyChainRequestMBS>& request);
};

}  // namespace desktop
