#include "catalogue/KeychainStore.h"

#include "platform/desktop/keychain/keychain.h"
#include "platform/desktop/keychain/keychain_mbs.h"
#include "platform/desktop/keychain/keyring_backend.h"
#include "platform/desktop/keychain/keyring_queue.h"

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

std::shared_ptr<desktop::KeyChainRequestMBS> RequestFor(const Connection& connection) {
  auto request = std::make_shared<desktop::KeyChainRequestMBS>();
  request->AccountName = connection.UID;
  request->ServiceName = GetKeychainServiceName();
  return request;
}

desktop::GenericPasswordInfo InfoOf(const Connection& connection) {
  return {"Portulan: " + connection.Label, connection.Notes};
}

// What the keyring holds for account, as far as a read without unlocking tells.
struct Held {
  std::optional<std::string> password;  // nothing: could not be read; "" also for no item
  bool item = false;                    // the password came from an item
  std::optional<desktop::GenericPasswordInfo> labels;  // that item's label and comment

  ~Held() {
    if (password) desktop::WipeString(*password);
  }
};

Held ReadHeld(const std::string& account) {
  Held held;
  std::string password;
  const desktop::KeyringStatus status = desktop::ActiveKeyringBackend()->ReadGenericAndInfo(
      GetKeychainServiceName(), account, &password, &held.labels);
  if (status == desktop::KeyringStatus::kOk) {
    held.password = std::move(password);
    held.item = true;
  } else if (status == desktop::KeyringStatus::kNotFound) {
    held.password = std::string();
  }
  desktop::WipeString(password);
  return held;
}

// The connection the detail pane shows, and what the keyring held for it: the password it
// gave back then (nothing: it could not be read), and the item's label and comment as the
// last read or write of this program found or left them.
struct Shown {
  enum class Labels { kUnknown, kNoItem, kKnown };

  std::string uid;
  std::optional<std::string> password;
  Labels state = Labels::kUnknown;
  desktop::GenericPasswordInfo labels;

  void Set(const std::string& shown_uid, std::optional<std::string> shown_password) {
    if (password) desktop::WipeString(*password);
    uid = shown_uid;
    password = std::move(shown_password);
    state = Labels::kUnknown;
  }
  // What a read found about the item's label and comment.
  void Learn(const Held& held) {
    if (held.item && held.labels) {
      Know(*held.labels);
    } else {
      state = held.password && !held.item ? Labels::kNoItem : Labels::kUnknown;
    }
  }
  void Know(const desktop::GenericPasswordInfo& info) {
    state = Labels::kKnown;
    labels = info;
  }
  bool Holds(const desktop::GenericPasswordInfo& info) const {
    return state == Labels::kKnown && labels.label == info.label && labels.comment == info.comment;
  }
};

Shown& TheShown() {
  static Shown shown;
  return shown;
}

}  // namespace

std::string GetKeychainServiceName() { return "Portulan"; }

void SavePasswordToKeychain(const std::shared_ptr<Connection>& connection,
                            const std::string& password) {
  if (!HasIdentity(connection)) return;
  auto request = RequestFor(*connection);
  request->Password = password;
  // No delete beforehand: the item there takes the new password in place, or a new one
  // replaces the older only once it is stored, so a keyring that refuses leaves the old
  // password readable. Its exception is the caller's.
  desktop::KeyChainManagerMBS().StoreGenericPassword(request, InfoOf(*connection), true);
}

void SaveDetailPaneToKeychain(const std::shared_ptr<Connection>& connection,
                              const std::string& typed) {
  if (!HasIdentity(connection)) return;
  Shown& shown = TheShown();
  // Saved without having been shown: nothing is known about its item.
  if (shown.uid != connection->UID) shown.Set(connection->UID, std::nullopt);
  const desktop::GenericPasswordInfo wanted = InfoOf(*connection);
  auto request = RequestFor(*connection);
  desktop::KeyChainManagerMBS manager;
  // A password that could not be read shows as the empty field: only a typed one is new.
  const bool new_password = shown.password ? *shown.password != typed : !typed.empty();
  if (!new_password) {
    // An item whose label and comment are unknown is asked about first, so that one
    // that cannot be reached without unlocking is left alone and nobody is asked.
    if (shown.state == Shown::Labels::kUnknown) shown.Learn(ReadHeld(connection->UID));
    if (shown.state != Shown::Labels::kKnown || shown.Holds(wanted)) return;
    try {
      manager.RelabelGenericPassword(request, wanted);
    } catch (...) {
      shown.state = Shown::Labels::kUnknown;
      throw;
    }
    shown.Know(wanted);
    return;
  }
  request->Password = typed;
  try {
    // Label and comment go with the password unless the item holds them already; a new
    // item gets them anyway.
    manager.StoreGenericPassword(request, wanted, !shown.Holds(wanted));
  } catch (...) {
    // Part of it may have been written: the item's label and comment are unknown now.
    shown.state = Shown::Labels::kUnknown;
    throw;
  }
  // What the keyring now gives back for the connection shown, and holds as its labels.
  shown.Set(connection->UID, typed);
  shown.Know(wanted);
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

std::string PasswordForDetailPane(const std::string& uid) {
  Shown& shown = TheShown();
  if (uid.empty()) {
    shown.Set(uid, std::string());
    return std::string();
  }
  Held held = ReadHeld(uid);
  shown.Set(uid, held.password);
  shown.Learn(held);
  return held.password.value_or(std::string());
}

void DeletePasswordFromKeychain(const std::shared_ptr<Connection>& connection) {
  if (!HasIdentity(connection)) return;
  auto item = ItemFor(connection->UID);
  try {
    // Found and deleted in one: a password that cannot be read is not deleted either.
    fw::DefaultKeyChain()->DeletePassword(*item);
  } catch (...) {
    // Nothing stored, or the keyring failed: nothing to report.
  }
}

void DeletePasswordsFromKeychainLater(std::vector<std::string> uids) {
  if (uids.empty()) return;
  desktop::RunKeyringJobLater([uids = std::move(uids)] {
    for (const std::string& uid : uids) {
      auto gone = std::make_shared<Connection>();
      gone->UID = uid;
      DeletePasswordFromKeychain(gone);
    }
  });
}

void FinishDeletingPasswords() { desktop::FinishKeyringJobs(); }

}  // namespace Controller
