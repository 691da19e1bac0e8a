/*
 * Wraps the active keyring backend in the kit's request, item and manager classes. Manager calls
 * take names and password from a shared request, call the backend, and hand back items that
 * remember service, account and info for a later SetString, Update or Delete. Lookups turn failure
 * into null, while writes raise.
 */
#include "platform/desktop/keychain/keychain_mbs.h"

#include <utility>

#include "platform/framework/core/exceptions.h"

namespace desktop {

std::string NetworkProtocolFromCode(const std::string& code) {
  std::string word = code;
  while (!word.empty() && word.back() == ' ') word.pop_back();
  if (word == "teln") return "telnet";
  if (word == "htps") return "https";
  return word;
}

KeyChainRequestMBS::~KeyChainRequestMBS() { WipeString(Password); }

KeyChainItemMBS::KeyChainItemMBS(Kind kind, std::string service, std::string account,
                                 GenericPasswordInfo info)
    : mKind(kind),
      mService(std::move(service)),
      mAccount(std::move(account)),
      mInfo(std::move(info)) {}

bool KeyChainItemMBS::SetString(const std::string& tag, const std::string& text) {
  // Internet items are built with no service and are read only, so setting attributes on them is
  // refused.
  if (mKind != Kind::kGeneric) return false;
  if (tag == "labl") {
    mInfo.label = text;
    return true;
  }
  if (tag == "icmt") {
    mInfo.comment = text;
    return true;
  }
  return false;
}

void KeyChainItemMBS::Update() {
  if (mKind != Kind::kGeneric) {
    throw fw::KeyChainException("Internet passwords are read only", KeyringStatus::kFailed);
  }
  const KeyringStatus status = ActiveKeyringBackend()->UpdateGeneric(mService, mAccount, mInfo);
  if (status != KeyringStatus::kOk) throw fw::KeyChainException(status);
}

void KeyChainItemMBS::Delete() {
  if (mKind != Kind::kGeneric) {
    throw fw::KeyChainException("Internet passwords are read only", KeyringStatus::kFailed);
  }
  const KeyringStatus status = ActiveKeyringBackend()->DeleteGeneric(mService, mAccount);
  // kNotFound is accepted, so deleting an item already removed elsewhere does not raise.
  if (status != KeyringStatus::kOk && status != KeyringStatus::kNotFound) {
    throw fw::KeyChainException(status);
  }
}

std::shared_ptr<KeyChainItemMBS> KeyChainManagerMBS::FindGenericPassword(
    const std::shared_ptr<KeyChainRequestMBS>& request) {
  if (!request) throw fw::NilObjectException();
  GenericPasswordInfo info;
  // Every status other than kOk, a locked keyring included, yields null rather than an exception.
  if (ActiveKeyringBackend()->FindGeneric(request->ServiceName, request->AccountName, &info) !=
      KeyringStatus::kOk) {
    return nullptr;
  }
  return std::shared_ptr<KeyChainItemMBS>(new KeyChainItemMBS(
      KeyChainItemMBS::Kind::kGeneric, request->ServiceName, request->AccountName, info));
}

std::shared_ptr<KeyChainItemMBS> KeyChainManagerMBS::AddGenericPassword(
    const std::shared_ptr<KeyChainRequestMBS>& request) {
  if (!request) throw fw::NilObjectException();
  // The new item's label is the service name and its comment is empty, matching what the returned
  // item holds for a later Update.
  const GenericPasswordInfo info{request->ServiceName, ""};
  const KeyringStatus status = ActiveKeyringBackend()->StoreGeneric(
      request->ServiceName, request->AccountName, request->Password, info);
  if (status != KeyringStatus::kOk) throw fw::KeyChainException(status);
  return std::shared_ptr<KeyChainItemMBS>(new KeyChainItemMBS(
      KeyChainItemMBS::Kind::kGeneric, request->ServiceName, request->AccountName, info));
}

void KeyChainManagerMBS::StoreGenericPassword(const std::shared_ptr<KeyChainRequestMBS>& request,
                                              const GenericPasswordInfo& info, bool relabel) {
  if (!request) throw fw::NilObjectException();
  const KeyringStatus status = ActiveKeyringBackend()->WriteGeneric(
      request->ServiceName, request->AccountName, &request->Password, info, relabel);
  if (status != KeyringStatus::kOk) throw fw::KeyChainException(status);
}

void KeyChainManagerMBS::RelabelGenericPassword(const std::shared_ptr<KeyChainRequestMBS>& request,
                                                const GenericPasswordInfo& info) {
  if (!request) throw fw::NilObjectException();
  const KeyringStatus status = ActiveKeyringBackend()->WriteGeneric(
      request->ServiceName, request->AccountName, nullptr, info, true);
  // A missing item is not an error here: with no password given there is nothing to create.
  if (status != KeyringStatus::kOk && status != KeyringStatus::kNotFound) {
    throw fw::KeyChainException(status);
  }
}

std::shared_ptr<KeyChainItemMBS> KeyChainManagerMBS::FindInternetPassword(
    const std::shared_ptr<KeyChainRequestMBS>& request) {
  if (!request) throw fw::NilObjectException();
  const InternetPasswordKey key{request->AccountName, request->ServerAddress,
                                NetworkProtocolFromCode(request->Protocol), request->Port};
  std::string password;
  if (ActiveKeyringBackend()->ReadInternet(key, &password) != KeyringStatus::kOk) {
    // A failed read may have left partial text, which is wiped before returning null.
    WipeString(password);
    return nullptr;
  }
  // The request's previous password is wiped before the found one replaces it.
  WipeString(request->Password);
  request->Password = std::move(password);
  return std::shared_ptr<KeyChainItemMBS>(
      new KeyChainItemMBS(KeyChainItemMBS::Kind::kInternet, "", request->AccountName, {}));
}

}  // namespace desktop
